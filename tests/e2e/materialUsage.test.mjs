import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { completeSetup, navigate, PAGE_FORM_HELPERS } from "./appFlows.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";

// Usages of a project in the real window: a quote item of 40 m² whose
// service snapshot plans 0.25 l paint per m² gives the project 10 l of paint;
// the dialog compares what is used with that plan, warns past it and saves
// anyway; the stock follows every save and delete. A second window whose
// desktop asks for reduced motion shows the warning pale and still.

const STAMP = "2026-03-02T08:15:00.000Z";

const SEED = [
  {
    query: `INSERT INTO materials (id, article_number, name, description, unit, purchase_price, freight_percent,
  calculation_purchase_price, material_markup_percent, calculated_sale_price, sale_price, stock_quantity, minimum_stock,
  is_stock_item, supplier, active, created_at, updated_at)
VALUES ('paint', '1000', 'Dispersionsfarbe weiß', '', 'l', 4.2, 0, 4.2, 0, 4.2, 6.5, 30, 5, 1, 'Farbwerk', 1, $1, $1)`,
    values: [STAMP],
  },
  {
    query: `INSERT INTO customers (id, customer_number, customer_type, first_name, last_name, created_at, updated_at)
VALUES ('c-1', 10001, 'private', 'Erika', 'Muster', $1, $1)`,
    values: [STAMP],
  },
  { query: "INSERT INTO quotes (id, quote_number, customer_id, created_at, updated_at) VALUES ('q-1', 1000, 'c-1', $1, $1)", values: [STAMP] },
  {
    query: `INSERT INTO quote_items (id, quote_id, position, description, quantity, unit, unit_price, service_snapshot, created_at, updated_at)
VALUES ('qi-1', 'q-1', 1, 'Wände streichen', 40, 'm²', 9.5, $1, $2, $2)`,
    values: [JSON.stringify({ serviceId: "s-1", name: "Wände streichen", materials: [{ materialId: "paint", quantityPerUnit: 0.25 }] }), STAMP],
  },
  {
    query: `INSERT INTO projects (id, project_number, customer_id, quote_id, title, created_at, updated_at)
VALUES ('p-1', 1000, 'c-1', 'q-1', 'Treppenhaus Muster', $1, $1)`,
    values: [STAMP],
  },
];

const HELPERS = `
${PAGE_FORM_HELPERS}
  const modal = () => document.querySelector(".modal");
`;

const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, scope, text) => run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]);
const fill = (session, scope, values) =>
  run(session, `const root = ${scope}; for (const [k, v] of Object.entries(arguments[0])) setValue(field(root, k), v); return true;`, [values]);

const panelRows = (session) =>
  session.execute(`return [...document.querySelectorAll(".modal .planning-hours-row")].map((row) => row.innerText.replace(/\\s+/g, " ").trim());`);
const warningText = (session) => session.execute(`return document.querySelector(".modal .material-budget-warning")?.textContent ?? null;`);
const warningStyle = (session) =>
  session.execute(`const box = document.querySelector(".modal .material-budget-warning");
    const style = getComputedStyle(box);
    return { animation: style.animationName, background: style.backgroundColor, reduced: matchMedia("(prefers-reduced-motion: reduce)").matches };`);

// The stock as the usage dialog offers it: "1000 – … (<stock> l verfügbar)".
async function offeredStock(session) {
  const label = await session.execute(`return document.querySelector('.modal [role="combobox"]').textContent;`);
  const match = /\(([-\d.]+) l verfügbar\)$/.exec(label);
  assert.ok(match, label);
  return Number(match[1]);
}

// Opens the dialog's project choice with a click and clicks the project.
async function chooseProject(session, text) {
  const projectField = `[...document.querySelectorAll('.modal [role="combobox"]')].find((c) => document.getElementById(c.getAttribute("aria-labelledby"))?.textContent === "Projekt")`;
  await run(session, `${projectField}.click(); return true;`);
  await session.waitFor(`return [...document.querySelectorAll('.modal [role="option"]')].some((o) => o.textContent === ${JSON.stringify(text)});`);
  await run(session, `[...document.querySelectorAll('.modal [role="option"]')].find((o) => o.textContent === arguments[0]).click(); return true;`, [text]);
  await session.waitFor(`return ${projectField}.textContent === ${JSON.stringify(text)};`);
}

async function openDialogForProject(session, quantity) {
  // The button stays disabled until the page's material choice is read.
  await session.waitFor(
    `const action = [...document.querySelectorAll("button")].find((b) => b.textContent.includes("Verbrauch erfassen")); return !!action && !action.disabled;`,
  );
  await press(session, "document", "Verbrauch erfassen");
  await session.waitFor(`return !!document.querySelector(".material-budget-modal");`);
  await chooseProject(session, "1000 – Treppenhaus Muster");
  await fill(session, "modal()", { Menge: quantity });
  await session.waitFor(`return !!document.querySelector(".modal .planning-hours-panel");`);
}

async function saveDialog(session) {
  await press(session, "modal()", "Verbrauch speichern");
  await session.waitFor(`return !document.querySelector(".modal");`);
}

async function startSeeded(profile) {
  const session = await startApp(profile);
  await completeSetup(session);
  await session.runSql(SEED);
  await navigate(session, "Materialverbrauch");
  await session.waitForText("Noch kein Materialverbrauch erfasst.");
  return session;
}

describe("material usage against the quote's plan", () => {
  let profile;
  let session;

  before(async () => {
    profile = makeProfile();
    session = await startSeeded(profile);
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
  });

  it("records 9 l silently, warns at 10.5 l but saves, and gives a deleted usage back to the stock", async () => {
    await openDialogForProject(session, "9");
    assert.equal(await offeredStock(session), 30);
    assert.deepEqual(await panelRows(session), ["Kalkulierte Materialmenge 10 l", "Verbrauchte Menge einschließlich dieser Buchung 9 l"]);
    assert.equal(await warningText(session), null);
    await fill(session, "modal()", { Hinweis: "Wände EG" });
    await saveDialog(session);
    await session.waitForText("1 Buchungen");

    await openDialogForProject(session, "1.5");
    assert.equal(await offeredStock(session), 21);
    await session.waitFor(`return !!document.querySelector(".modal .material-budget-warning");`);
    assert.deepEqual(await panelRows(session), ["Kalkulierte Materialmenge 10 l", "Verbrauchte Menge einschließlich dieser Buchung 10,5 l"]);
    assert.equal(await warningText(session), "⚠ Materialkalkulation überschritten! +0,5 l");
    const style = await warningStyle(session);
    assert.equal(style.animation, "planning-hours-blink");
    await session.screenshot("material-usage-dialog-alert");
    await saveDialog(session);
    await session.waitForText("2 Buchungen");

    const cells = await session.execute(
      `return [...document.querySelectorAll(".table-card tbody tr")].map((row) => [...row.querySelectorAll("td")].slice(1, 5).map((cell) => cell.textContent));`,
    );
    assert.deepEqual(cells.map((row) => row[2]).sort(), ["1.5 l", "9 l"]);
    assert.ok(cells.every((row) => row[0] === "1000 – Dispersionsfarbe weiß" && row[1] === "1000 – Treppenhaus Muster"), JSON.stringify(cells));
    await session.screenshot("material-usage-page");

    // The stock fell by 10.5 in all.
    await press(session, "document", "Verbrauch erfassen");
    await session.waitFor(`return !!document.querySelector(".material-budget-modal");`);
    assert.equal(await offeredStock(session), 19.5);
    await press(session, "modal()", "Abbrechen");

    // Asked first; declined, nothing goes.
    await session.execute(`window.__asked = []; window.confirm = (text) => { window.__asked.push(text); return window.__asked.length > 1; }; return true;`);
    const deleteNine = `[...document.querySelectorAll(".table-card tbody tr")].find((row) => row.textContent.includes("9 l")).querySelector('button[title="Löschen"]').click(); return true;`;
    await session.execute(deleteNine);
    assert.deepEqual(await session.execute(`return window.__asked;`), ["Materialverbrauch wirklich löschen?"]);
    assert.equal(await session.execute(`return document.querySelectorAll(".table-card tbody tr").length;`), 2);
    await session.execute(deleteNine);
    await session.waitForText("1 Buchungen");
    await press(session, "document", "Verbrauch erfassen");
    await session.waitFor(`return !!document.querySelector(".material-budget-modal");`);
    assert.equal(await offeredStock(session), 28.5);
    await press(session, "modal()", "Abbrechen");
  });
});

describe("material usage alert when the desktop asks for reduced motion", () => {
  let profile;
  let session;

  before(async () => {
    profile = makeProfile();
    // WebKitGTK answers prefers-reduced-motion from GTK's animation setting.
    const gtkDir = path.join(profile.env.XDG_CONFIG_HOME, "gtk-3.0");
    fs.mkdirSync(gtkDir, { recursive: true });
    fs.writeFileSync(path.join(gtkDir, "settings.ini"), "[Settings]\ngtk-enable-animations=false\n");
    session = await startSeeded(profile);
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
  });

  it("shows the overrun pale and still", async () => {
    await openDialogForProject(session, "10.5");
    await session.waitFor(`return !!document.querySelector(".modal .material-budget-warning");`);
    assert.equal(await warningText(session), "⚠ Materialkalkulation überschritten! +0,5 l");
    assert.deepEqual(await warningStyle(session), { animation: "none", background: "rgb(254, 226, 226)", reduced: true });
    await session.screenshot("material-usage-dialog-alert-reduced-motion");
    await press(session, "modal()", "Abbrechen");
  });
});
