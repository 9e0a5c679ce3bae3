import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { navigate, PAGE_FORM_HELPERS, startSetUpApp } from "./appFlows.mjs";
import { atEveryWindowSize, rowAtWindowSize } from "./windowSize.mjs";

// Labour rates and the service catalogue in the real window: the
// journeyman's profile, a new service taking it, a material line refused
// before the first save and stored after it, a mass change of the rate, the
// service list printed to a CUPS queue and saved as PDF, and the profile that
// can no longer be deleted.

const HELPERS = `
${PAGE_FORM_HELPERS}
`;

const SCOPES = {
  page: "document",
  editor: `document.querySelector(".labor-rate-editor")`,
  card: `document.querySelector(".service-editor")`,
  calc: `document.querySelector('[aria-label="Kalkulation Leistung"]')`,
  bulk: `document.querySelector(".service-bulk-modal")`,
  print: `document.querySelector('[aria-label="Leistungsliste drucken"]')`,
};

async function fill(session, scope, values) {
  await session.execute(
    `${HELPERS} const root = ${SCOPES[scope]};
     for (const [label, value] of Object.entries(arguments[0])) setValue(field(root, label), value);
     return true;`,
    [values],
  );
}

async function press(session, scope, text) {
  await session.execute(`${HELPERS} button(${SCOPES[scope]}, arguments[0]).click(); return true;`, [text]);
}

function read(session, scope, label) {
  return session.execute(`${HELPERS} return field(${SCOPES[scope]}, arguments[0]).value;`, [label]);
}

function note(session) {
  return session.execute(`const box = document.querySelector('[role="status"]'); return box ? box.textContent : "";`);
}

async function waitForNote(session, text, scope = "page") {
  return session.waitFor(
    `const boxes = [...${SCOPES[scope]}.querySelectorAll('[role="status"]')];
     return boxes.some((b) => b.textContent.includes(arguments[0])) ? true : false;`.replace("arguments[0]", JSON.stringify(text)),
  );
}

async function pickMaterial(session, scope, search, label, consumption) {
  await fill(session, scope, { "Material suchen": search });
  // The dialog's hits come from a search in the database: wait for this
  // search's hit, not any left from the one before.
  await session.waitFor(
    `${HELPERS} return [...${SCOPES[scope]}.querySelectorAll(".service-hit-buttons button")].some((b) => b.textContent.startsWith(${JSON.stringify(label)}));`,
  );
  await session.execute(
    `const hit = [...${SCOPES[scope]}.querySelectorAll(".service-hit-buttons button")].find((b) => b.textContent.startsWith(arguments[0]));
     hit.click(); return true;`,
    [label],
  );
  await fill(session, scope, { "Verbrauch je m²": consumption });
}

function vkCells(session) {
  return session.execute(
    `return Object.fromEntries([...document.querySelectorAll("[data-service-id]")].map((r) => [r.children[1].textContent, r.children[6].textContent]));`,
  );
}

const STAMP = "2026-03-02T08:15:00.000Z";

describe("services and labour rates", () => {
  let app;
  let profile;
  let session;
  let cups;

  before(async () => {
    app = await startSetUpApp({ cupsQueue: "Leistungsliste_Test" });
    ({ profile, session, cups } = app);
  });

  after(() => app?.close());

  it("prices a service with the journeyman's rate, changes rates in bulk, prints the list and guards the profile", async () => {
    await session.runSql([
      {
        query: `INSERT INTO materials (id, article_number, name, unit, purchase_price, calculation_purchase_price,
                  calculated_sale_price, sale_price, active, created_at, updated_at)
                VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 1, $9, $9)`,
        values: ["e2e-paint", "4711", "Dispersionsfarbe weiß", "l", 4, 4.4, 5.5, 6, STAMP],
      },
    ]);

    // The journeyman's profile: 20 € wage, 80 % burden, 25 % overhead, 10 % profit.
    await navigate(session, "Lohnkalkulation");
    await press(session, "page", "Ansatz anlegen");
    await fill(session, "editor", {
      Bezeichnung: "Geselle",
      "Produktiver Stundenlohn (€)": "20",
      "Lohnnebenkosten (%)": "80",
      "Gemeinkosten (%)": "25",
      "Gewinn / Zuschlag (%)": "10",
    });
    assert.equal(await read(session, "editor", "Kalkulierter Verrechnungssatz (€ / Std.)"), "49,50");
    await session.screenshot("labor-rates-editor");
    await press(session, "editor", "Ansatz speichern");
    await waitForNote(session, "Lohnkalkulationsansatz gespeichert.");
    assert.match(await session.bodyText(), /49,50\s€/);
    await session.screenshot("labor-rates");

    // A new service takes number 1000 and the journeyman's rate.
    await navigate(session, "Leistungsstamm");
    await session.waitFor(`return document.querySelector(".services-page")?.getAttribute("aria-busy") === "false";`);
    await press(session, "page", "Leistung anlegen");
    await session.waitFor(`return !!document.querySelector(".service-editor");`);
    assert.match(await session.execute(`return document.querySelector(".service-editor h2").textContent;`), /Neue Leistung · Nr\. 1000/);
    assert.equal(await read(session, "card", "Stunden-Verrechnungssatz (€)"), "49,5");

    await pickMaterial(session, "card", "dispersion", "4711 · Dispersionsfarbe weiß", "0,25");
    await press(session, "card", "Material hinzufügen");
    await waitForNote(session, "Bitte die neue Leistung zuerst speichern.");

    await fill(session, "card", { Bezeichnung: "<i>Grund & Deck</i>", "Zeitansatz je Einheit (Min.)": "12.5" });
    await press(session, "card", "Leistung speichern");
    await waitForNote(session, "Leistung gespeichert.");
    await pickMaterial(session, "card", "dispersion", "4711 · Dispersionsfarbe weiß", "0,25");
    await press(session, "card", "Material hinzufügen");
    await waitForNote(session, "Materialansatz gespeichert.");
    assert.equal(await read(session, "card", "Materialkosten (€)"), "1,10");
    await session.screenshot("services-card");
    await session.execute(`document.querySelector(".service-editor .service-lines").scrollIntoView({ block: "center" }); return true;`);
    await session.screenshot("services-card-materials");

    await press(session, "page", "Leistung anlegen");
    await fill(session, "card", { Bezeichnung: "Wand streichen", "Zeitansatz je Einheit (Min.)": "6" });
    await press(session, "card", "Leistung speichern");
    await waitForNote(session, "Leistung gespeichert.");
    await press(session, "card", "Schließen");

    // Both saved with their rounded calculated price; a mass change of the
    // rate keeps those sale prices.
    const before = await vkCells(session);
    assert.deepEqual(Object.keys(before).sort(), ["1000", "1001"]);
    await press(session, "page", "Alle auswählen");
    await press(session, "page", "Massenänderung (2)");
    await session.execute(`document.querySelector('[aria-label="Stunden-Verrechnungssatz (€) ändern"]').click(); return true;`);
    await fill(session, "bulk", { "Stunden-Verrechnungssatz (€)": "60" });
    await press(session, "bulk", "2 Leistungen ändern");
    await waitForNote(session, "2 Leistungen geändert.");
    assert.deepEqual(await vkCells(session), before);

    // The calculation window of the first service.
    await session.execute(`[...document.querySelector('[data-service-id]').querySelectorAll("button")].find((b) => b.title === "Kalkulation").click(); return true;`);
    await session.waitFor(`return !!document.querySelector('[aria-label="Kalkulation Leistung"] .service-lines tbody tr');`);
    assert.equal(await read(session, "calc", "Stunden-Verrechnungssatz (€)"), "60");
    await session.screenshot("services-calculation");
    await press(session, "calc", "Abbrechen");

    // The service list on the test queue and as a PDF through the dialog seam.
    await press(session, "page", "Liste drucken");
    await session.waitFor(`return document.querySelector('[aria-label="Leistungsliste drucken"] select')?.value === ${JSON.stringify(cups.queue)};`);
    await press(session, "print", "Drucken");
    const printed = await session.waitFor(
      `const box = ${SCOPES.print}.querySelector('[role="status"]'); return box && !box.textContent.startsWith("Wird") ? box.textContent : false;`,
      { timeoutMs: 60000 },
    );
    assert.match(printed, new RegExp(`^Leistungsliste wurde an ${cups.queue} gesendet\\. `));
    const deadline = Date.now() + 60000;
    while (!(fs.existsSync(cups.output) && fs.statSync(cups.output).size > 0) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 200));
    }
    await new Promise((r) => setTimeout(r, 500));
    assert.match(spawnSync("pdftotext", ["-layout", cups.output, "-"], { encoding: "utf8" }).stdout, /12,5 Min\./);

    const pdfPath = path.join(profile.home, "Documents", "leistungsliste.pdf");
    fs.writeFileSync(profile.dialogScript, JSON.stringify(pdfPath) + "\n");
    await press(session, "print", "Als PDF speichern");
    await waitForNote(session, "Leistungsliste wurde als PDF gespeichert.", "print");
    assert.equal(spawnSync("qpdf", ["--check", pdfPath], { encoding: "utf8" }).status, 0);
    const pdfText = spawnSync("pdftotext", ["-layout", pdfPath, "-"], { encoding: "utf8" }).stdout;
    assert.match(pdfText, /<i>Grund & Deck<\/i>/);
    assert.match(pdfText, /12,5 Min\./);
    assert.match(pdfText, /6 Min\./);
    // Euro amounts right-aligned: both rows end their sale price in the same column.
    const rowEnds = pdfText
      .split("\n")
      .filter((line) => /^\s*100[01]\s/.test(line))
      .map((line) => line.trimEnd().length);
    assert.equal(rowEnds.length, 2);
    assert.equal(rowEnds[0], rowEnds[1]);
    await press(session, "print", "Abbrechen");

    // The profile a service now names cannot be deleted.
    await navigate(session, "Lohnkalkulation");
    await session.waitFor(`return document.body.innerText.includes("Geselle");`);
    await session.execute(`window.confirm = () => true; [...document.querySelectorAll(".labor-rates-table tbody button")].find((b) => b.textContent.trim() === "Löschen").click(); return true;`);
    await waitForNote(session, "Der Lohnkalkulationsansatz wird noch im Leistungsstamm verwendet.");
    assert.match(await session.bodyText(), /Geselle/);
    assert.ok(await note(session));
  });

  it("keeps the names, the figures and every row button of the service and labour-rate lists readable at both window sizes", async () => {
    await session.runSql([
      {
        query: `INSERT INTO service_catalog (id, service_number, name, unit, time_per_unit, hourly_rate, calculated_price,
                  sale_price, active, created_at, updated_at)
                VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 1, $9, $9)`,
        values: ["e2e-wide", "1099", "Fassade komplett mit Gerüst", "Stück", 12.5, 49.5, 987.65, 999.99, STAMP],
      },
    ]);
    await navigate(session, "Lohnkalkulation");
    await navigate(session, "Leistungsstamm");
    await session.waitFor(`return !!document.querySelector('[data-service-id="e2e-wide"]');`);
    const serviceRow = `document.querySelector('[data-service-id="e2e-wide"]')`;
    await atEveryWindowSize(session, async (size) => {
      const shown = await rowAtWindowSize(session, serviceRow, [1, 3, 4, 5, 6]);
      await session.screenshot(`services-list-${size}`);
      assert.deepEqual(
        shown,
        {
          whole: [["1099", true], ["Stück", true], ["12,5 Min.", true], ["987,65\u00a0€", true], ["999,99\u00a0€", true]],
          buttons: [["Bearbeiten", true], ["Kalkulation", true], ["Löschen", true]],
        },
        size,
      );
      // The name may be cut at the minimum width, but never to nothing.
      const nameWidth = await session.execute(`return ${serviceRow}.children[2].clientWidth;`);
      assert.ok(nameWidth >= 40, `Leistung ${nameWidth} px breit bei ${size}`);
    });

    await navigate(session, "Lohnkalkulation");
    await session.waitFor(`return !!document.querySelector(".labor-rates-table tbody tr");`);
    await atEveryWindowSize(session, async (size) => {
      const shown = await rowAtWindowSize(session, `document.querySelector(".labor-rates-table tbody tr")`, [0]);
      await session.screenshot(`labor-rates-${size}`);
      assert.deepEqual(shown, { whole: [["Geselle", true]], buttons: [["Bearbeiten", true], ["Löschen", true]] }, size);
    });
  });
});
