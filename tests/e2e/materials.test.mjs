import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { completeSetup, navigate, PAGE_FORM_HELPERS } from "./appFlows.mjs";
import { printedJobText, startCupsServer } from "./cups.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";

// The materials pages in the real window: 450 generated articles searched,
// paged and selected, the warnings printed on the tests' own CUPS queue and
// saved as PDF, a mass change and a bulk delete with an article a service
// uses; receipts that move stock; the equipment register.

const STAMP = "2026-03-02T08:15:00.000Z";
const COLUMNS = `id, article_number, name, description, unit, purchase_price, freight_percent, calculation_purchase_price,
  material_markup_percent, calculated_sale_price, sale_price, stock_quantity, minimum_stock, is_stock_item, supplier, active,
  created_at, updated_at`;

// 446 plain articles (every 50th low on stock) and four whose numbers test
// the natural order; 1000a and 10000 are low on stock too.
const SEED = [
  {
    query: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 446)
INSERT INTO materials (${COLUMNS})
SELECT printf('gen-%03d', i), CAST(20000 + i AS TEXT), printf('Artikel %d', i), '', 'l', 10, 0, 10, 0, 10, 15,
  CASE WHEN i % 50 = 0 THEN 1 ELSE 30 END, 5, 1, 'Farbwerk', 1, $1, $1 FROM n`,
    values: [STAMP],
  },
  ...[
    ["m-999", "999", "Abdeckband", 5, 30, 10],
    ["m-1000", "1000", "Tiefgrund", 8, 30, 10],
    ["m-1000a", "1000a", "Spachtelmasse", 1234.5, 2, 10],
    ["m-10000", "10000", "<b>Lack & Co</b>", 12.5, 3, 10],
  ].map(([id, number, name, price, stock, minimum]) => ({
    query: `INSERT INTO materials (${COLUMNS}) VALUES ($1, $2, $3, '', 'l', $4, 0, $4, 0, $4, $4, $5, $6, 1, 'Malerbedarf', 1, $7, $7)`,
    values: [id, number, name, price, stock, minimum, STAMP],
  })),
  {
    query: "INSERT INTO service_catalog (id, service_number, name, created_at, updated_at) VALUES ('s-1', 101, 'Grundieren', $1, $1)",
    values: [STAMP],
  },
  {
    query: `INSERT INTO service_materials (id, service_id, material_id, quantity_per_unit, created_at, updated_at)
VALUES ('sm-1', 's-1', 'gen-002', 0.25, $1, $1)`,
    values: [STAMP],
  },
];

const HELPERS = `
${PAGE_FORM_HELPERS}
  const modal = () => document.querySelector(".modal");
  const row = (id) => document.querySelector('tr[data-material-id="' + id + '"]');
`;

const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, scope, text) => run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]);
const fill = (session, scope, values) =>
  run(session, `const root = ${scope}; for (const [k, v] of Object.entries(arguments[0])) setValue(field(root, k), v); return true;`, [values]);
const toolbarText = (session) => session.execute(`return document.querySelector(".table-toolbar .muted").textContent;`);
const shownNumbers = (session) => session.execute(`return [...document.querySelectorAll(".table-card tbody tr td:nth-child(2)")].map((c) => c.textContent);`);
const pagerText = (session) => session.execute(`return document.querySelector(".pager span")?.textContent ?? null;`);

async function searchFor(session, text) {
  await run(session, `setValue(document.querySelector('input[aria-label="Material suchen"]'), arguments[0]); return true;`, [text]);
}

function pdfText(file) {
  const result = spawnSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
  assert.equal(result.status, 0, result.stderr);
  return result.stdout;
}

async function stockShown(session, id) {
  return session.execute(`${HELPERS} return row(arguments[0])?.querySelectorAll("td")[4].textContent ?? null;`, [id]);
}

describe("materials, receipts and equipment", () => {
  let profile;
  let session;
  let cups;

  before(async () => {
    profile = makeProfile();
    cups = await startCupsServer("Lagerliste_Test");
    session = await startApp(profile, { CUPS_SERVER: cups.address });
    await completeSetup(session);
    await session.runSql(SEED);
  });

  // A test that failed with a dialog open leaves it to the next one closed.
  beforeEach(async () => {
    await session.execute(`document.querySelector(".modal .modal-header button")?.click(); return true;`);
  });

  after(async () => {
    await session?.close();
    await cups?.stop();
    await profile?.remove();
  });

  it("searches in natural order, pages, prints and saves the visible warnings, changes and deletes in bulk", async () => {
    await navigate(session, "Material");
    await session.waitFor(`return document.querySelector(".pager span")?.textContent === "Seite 1 / 3 · 450 Artikel";`, { timeoutMs: 30000 });
    assert.deepEqual(
      await session.execute(`return [...document.querySelectorAll(".stat-card strong")].map((n) => n.textContent);`),
      ["450", "450", "10"],
    );
    await session.screenshot("materials-page");

    await run(session, `button(document, "Weiter").click(); return true;`);
    await run(session, `button(document, "Weiter").click(); return true;`);
    assert.equal(await pagerText(session), "Seite 3 / 3 · 450 Artikel");
    await session.waitFor(`return document.querySelector(".list-table").getAttribute("aria-rowcount") === "51";`);
    await run(session, `button(document, "Zurück").click(); return true;`);
    assert.equal(await pagerText(session), "Seite 2 / 3 · 450 Artikel");

    await searchFor(session, "1000");
    await session.waitFor(`return document.querySelector(".table-toolbar .muted").textContent.startsWith("3 Artikel");`);
    assert.deepEqual(await shownNumbers(session), ["1000", "1000a", "10000"]);
    assert.equal(await pagerText(session), null);

    // Every warning selected whatever the search; printed are those it shows.
    await searchFor(session, "");
    await press(session, "document", "Lagerwarnungen auswählen");
    await session.waitFor(`return document.querySelector(".table-toolbar .muted").textContent === "450 Artikel · 10 ausgewählt";`);
    await searchFor(session, "1000");
    await session.waitFor(`return document.querySelector(".table-toolbar .muted").textContent === "3 Artikel · 10 ausgewählt";`);
    await press(session, "document", "Liste drucken");
    await session.waitFor(`return document.querySelector(".modal select")?.value === ${JSON.stringify(cups.queue)};`);
    assert.equal(await session.execute(`return document.querySelector("#material-print-title").textContent;`), "Lagerwarnungen drucken");
    await press(session, "modal()", "Drucken");
    const printed = await session.waitFor(
      `const box = document.querySelector(".modal .info-message"); return box && /^(Lagerwarnungen wurde|Druckfehler)/.test(box.textContent) ? box.textContent : false;`,
      { timeoutMs: 60000 },
    );
    assert.match(printed, new RegExp(`^Lagerwarnungen wurde an ${cups.queue} gesendet\\.`));
    const job = await printedJobText(cups.output);
    assert.match(job, /Lagerwarnungen/);
    assert.match(job, /1000a/);
    assert.match(job, /<b>Lack & Co<\/b>/);
    assert.doesNotMatch(job, /20050|Tiefgrund/);

    const pdfPath = path.join(profile.home, "Documents", "lagerwarnungen.pdf");
    fs.writeFileSync(profile.dialogScript, JSON.stringify(pdfPath) + "\n");
    await press(session, "modal()", "Als PDF speichern");
    await session.waitFor(
      `const box = document.querySelector(".modal .info-message"); return !!box && /^Lagerwarnungen (wurde|konnte)/.test(box.textContent);`,
      { timeoutMs: 60000 },
    );
    assert.equal(await session.execute(`return document.querySelector(".modal .info-message").textContent;`), "Lagerwarnungen wurde als PDF gespeichert.");
    const asked = fs.readFileSync(profile.dialogLog, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    assert.equal(path.basename(asked.at(-1).options.defaultPath), "lagerwarnungen.pdf");
    const info = spawnSync("pdfinfo", [pdfPath], { encoding: "utf8" }).stdout;
    // A4 landscape: 841.89 x 595.28 pt.
    assert.match(info, /Page size:\s+841\.89 x 595\.2\d* pts/);
    assert.equal(spawnSync("qpdf", ["--check", pdfPath]).status, 0);
    const saved = pdfText(pdfPath);
    assert.match(saved, /EK/);
    assert.match(saved, /VK/);
    assert.match(saved, /<b>Lack & Co<\/b>/);
    // Right-aligned: the euro amounts of one column end in the same place.
    const lines = saved.split("\n");
    const lack = lines.find((line) => line.includes("Lack & Co"));
    const spachtel = lines.find((line) => line.includes("Spachtelmasse"));
    assert.ok(lack.includes("12,50 €") && spachtel.includes("1.234,50 €"), saved);
    // pdftotext places characters on a grid: within one place of each other,
    // while left-aligned amounts would end three places apart.
    const end = (line, text) => line.indexOf(text) + text.length;
    assert.ok(Math.abs(end(lack, "12,50 €") - end(spachtel, "1.234,50 €")) <= 1, `${lack}\n${spachtel}`);
    assert.ok(lack.indexOf("12,50 €") - spachtel.indexOf("1.234,50 €") >= 2, `${lack}\n${spachtel}`);
    assert.doesNotMatch(saved, /Tiefgrund|20050/);
    await press(session, "modal()", "Abbrechen");

    // Mass change of the stock of three articles.
    await searchFor(session, "");
    await press(session, "document", "Auswahl aufheben");
    await session.waitFor(`${HELPERS} return !!row("gen-001");`);
    await run(session, `for (const id of ["gen-001", "gen-003", "gen-004"]) row(id).querySelector('input[type="checkbox"]').click(); return true;`);
    await press(session, "document", "Massenänderung (3)");
    await run(session, `
      const tick = [...modal().querySelectorAll(".checkbox-label")].find((l) => l.textContent === " Bestand ändern");
      tick.querySelector("input").click(); return true;`);
    await run(session, `setValue(modal().querySelector('input[aria-label="Bestand ändern"]'), "12.5"); return true;`);
    await session.execute(`window.confirm = () => true; return true;`);
    await press(session, "modal()", "3 Datensätze ändern");
    await session.waitFor(`return document.querySelector(".info-message")?.textContent === "3 Materialien geändert.";`);
    assert.equal(await stockShown(session, "gen-003"), "12.5 l");
    assert.equal(await stockShown(session, "gen-005"), "30 l");

    // Bulk delete of three, one of them used by a service.
    await run(session, `for (const id of ["gen-001", "gen-002", "gen-003"]) row(id).querySelector('input[type="checkbox"]').click(); return true;`);
    await press(session, "document", "Markierte löschen (3)");
    await session.waitFor(`return document.querySelector(".info-message")?.textContent.startsWith("2 Materialien");`);
    assert.equal(
      await session.execute(`return document.querySelector(".info-message").textContent;`),
      "2 Materialien gelöscht. 1 Materialien konnten nicht gelöscht werden, weil sie noch verwendet werden.",
    );
    assert.equal(await toolbarText(session), "448 Artikel · 0 ausgewählt");
    assert.ok(await session.execute(`${HELPERS} return !!row("gen-002");`));
  });

  it("books a receipt of 10, changes it to 4 and moves it, with both stocks right on the materials page", async () => {
    await navigate(session, "Materialzugang");
    await session.waitForText("Noch kein Materialzugang erfasst.");
    // The button is offered once the materials have arrived.
    await session.waitFor(
      `return [...document.querySelectorAll("button")].some((button) => button.textContent.trim() === "Zugang erfassen" && !button.disabled);`,
    );
    await press(session, "document", "Zugang erfassen");
    await session.waitFor(`return !!document.querySelector(".usage-modal");`);
    // Of every active article the open list draws only those near its view.
    await run(session, `document.querySelector('.modal [role="combobox"]').click(); return true;`);
    await session.waitFor(`return !!document.querySelector('.modal [role="option"]');`);
    const [offered, drawn] = await session.execute(`const field = document.querySelector('.modal [role="combobox"]');
      return [Number(field.dataset.entries), document.getElementById(field.getAttribute("aria-controls")).querySelectorAll('[role="option"]').length];`);
    assert.ok(offered >= 400 && drawn > 0 && drawn < 60, `${drawn} von ${offered} gezeichnet`);
    await run(session, `document.querySelector('.modal [role="combobox"]').click(); return true;`);
    await fill(session, "modal()", { "Material suchen": "1000a" });
    await fill(session, "modal()", { Menge: "10", "Referenz / Lieferschein": "LS 4711" });
    await session.screenshot("material-receipt-dialog");
    await press(session, "modal()", "Zugang speichern");
    await session.waitFor(`return !document.querySelector(".modal") && document.body.innerText.includes("LS 4711");`);

    await run(session, `document.querySelector('.table-card tbody tr button[title="Bearbeiten"]').click(); return true;`);
    await fill(session, "modal()", { Menge: "4" });
    await press(session, "modal()", "Zugang speichern");
    await session.waitFor(`return !document.querySelector(".modal") && document.querySelector(".table-card tbody tr td:nth-child(3)").textContent === "4 l";`);

    await run(session, `document.querySelector('.table-card tbody tr button[title="Bearbeiten"]').click(); return true;`);
    await fill(session, "modal()", { "Material suchen": "999" });
    const chosen = `return document.querySelector('.modal [role="combobox"]').textContent;`;
    assert.match(await session.execute(chosen), /^999 – Abdeckband/);
    // Opened, the list stands on the chosen article, in view; Escape closes it
    // and keeps the choice.
    await run(session, `document.querySelector('.modal [role="combobox"]').click(); return true;`);
    await session.waitFor(`return !!document.querySelector('.modal [role="option"][aria-selected="true"]');`);
    assert.deepEqual(
      await session.execute(`const field = document.querySelector('.modal [role="combobox"]');
        const list = document.getElementById(field.getAttribute("aria-controls"));
        const option = list.querySelector('[role="option"][aria-selected="true"]');
        const [box, row] = [list.getBoundingClientRect(), option.getBoundingClientRect()];
        return [option.textContent.startsWith("999 – Abdeckband"), row.top >= box.top && row.bottom <= box.bottom, field.getAttribute("aria-activedescendant") === option.id];`),
      [true, true, true],
    );
    await run(session, `document.querySelector('.modal [role="combobox"]').dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })); return true;`);
    await session.waitFor(`return document.querySelector('.modal [role="combobox"]').getAttribute("aria-expanded") === "false";`);
    assert.match(await session.execute(chosen), /^999 – Abdeckband/);
    await press(session, "modal()", "Zugang speichern");
    await session.waitFor(`return !document.querySelector(".modal") && document.querySelector(".table-card tbody tr td:nth-child(2)").textContent.startsWith("999");`);

    await navigate(session, "Material");
    await session.waitFor(`return !!document.querySelector(".pager");`, { timeoutMs: 30000 });
    for (const [number, id, stock] of [["1000a", "m-1000a", "2 l"], ["999", "m-999", "34 l"]]) {
      await searchFor(session, number);
      await session.waitFor(`${HELPERS} return !!row(arguments[0]);`.replace("arguments[0]", JSON.stringify(id)));
      assert.equal(await stockShown(session, id), stock);
    }
  });

  it("creates equipment from a name with blanks, edits and deletes it", async () => {
    await navigate(session, "Betriebsmittel");
    await session.waitForText("Betriebsmittel anlegen");
    await fill(session, "document.querySelector('.table-card')", { Bezeichnung: "  Airless-Gerät  ", Kategorie: "Maschine", Hersteller: "Wagner" });
    await press(session, "document", "Betriebsmittel speichern");
    await session.waitFor(`return document.querySelectorAll(".booking-table tbody tr").length === 1;`);
    const cells = () => session.execute(`return [...document.querySelectorAll(".booking-table tbody tr td")].slice(0, 6).map((c) => c.textContent);`);
    assert.deepEqual(await cells(), ["Airless-Gerät", "Maschine", "–", "Wagner", "–", "active"]);
    await press(session, "document", "Bearbeiten");
    await fill(session, "document.querySelector('.table-card')", { Kennzeichen: "GÖ-LR 12", Status: "maintenance" });
    await press(session, "document", "Änderungen speichern");
    await session.waitFor(`return document.querySelector(".booking-table tbody tr td:nth-child(6)")?.textContent === "maintenance";`);
    await session.execute(`document.querySelector(".booking-table").scrollIntoView({ block: "end" }); return true;`);
    await session.screenshot("equipment-page");
    await session.execute(`window.confirm = () => true; return true;`);
    await press(session, "document", "Löschen");
    await session.waitFor(`return document.querySelectorAll(".booking-table tbody tr").length === 0;`);
    assert.equal(await session.execute(`return document.querySelector(".einvoice-note").textContent;`), "Betriebsmittel gelöscht.");
  });

  // More articles than one part of the catalogue read, each part's answer
  // large enough to come compressed and be unpacked by the page's worker.
  it("searches a catalogue read in several compressed parts, each article once", async () => {
    await session.runSql([
      {
        query: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000)
INSERT INTO materials (${COLUMNS})
SELECT printf('big-%05d', i), printf('G-%05d', i), printf('Großhandelsartikel %05d Dispersionsfarbe seidenmatt „weiß“ 12,5 l Eimer', i), '', 'l',
  10, 0, 10, 0, 10, 15, 30, 0, 0, 'Großhandel', 1, $1, $1 FROM n`,
        values: [STAMP],
      },
    ]);
    try {
      // The tests before this one leave some of their articles behind.
      const [{ articles }] = await session.selectSql("SELECT count(*) AS articles FROM materials");
      await navigate(session, "Material");
      await searchFor(session, "");
      const pager = `Seite 1 / ${Math.ceil(articles / 200)} · ${articles.toLocaleString("de-DE")} Artikel`;
      await session.waitFor(`return document.querySelector(".pager span")?.textContent === ${JSON.stringify(pager)};`, { timeoutMs: 30000 });
      for (const [text, numbers] of [
        ["G-00001", ["G-00001"]],
        ["artikel 24999", ["G-24999"]],
        ["G-2000", ["G-20000", "G-20001", "G-20002", "G-20003", "G-20004", "G-20005", "G-20006", "G-20007", "G-20008", "G-20009"]],
      ]) {
        await searchFor(session, text);
        await session.waitFor(`return document.querySelector(".table-toolbar .muted").textContent.startsWith(arguments[0]);`.replace("arguments[0]", JSON.stringify(`${numbers.length} Artikel`)));
        assert.deepEqual(await shownNumbers(session), numbers);
      }
      await searchFor(session, "");
    } finally {
      await session.runSql([{ query: "DELETE FROM materials WHERE id LIKE 'big-%'" }]);
    }
  });
});
