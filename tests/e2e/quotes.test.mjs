import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { fieldInViewScript, navigate, PAGE_FORM_HELPERS, reachDashboard, startSetUpApp } from "./appFlows.mjs";

// The quote road in the real window: a customer with a building site made on
// the customers page, a catalogue service with a paint line and a material,
// a new quote with the service measured (area, door deduction, free formula),
// a text row and a recalculated material, stored, closed and reopened from
// the list with the same items, rows and totals; a blank title refused, and
// the quote deleted with its items and rows.

const HELPERS = `
${PAGE_FORM_HELPERS}
  const editor = () => document.querySelector(".quote-editor");
  const dialog = (label) => document.querySelector('[role="dialog"][aria-label="' + label + '"]');
  const customerFile = () => document.querySelector(".customer-file");
  const lastRow = () => [...dialog("Aufmaß / Massenberechnung").querySelectorAll(".measurement-row")].at(-1);
  const itemRow = (text) => [...editor().querySelectorAll(".item-row")].find((row) => [...row.querySelectorAll("textarea")].some((t) => t.value.startsWith(text)));
`;

const STAMP = "2026-03-02T08:15:00.000Z";

function run(session, body, args = []) {
  return session.execute(`${HELPERS} ${body}`, args);
}

async function fill(session, scope, values) {
  assert.equal(await run(session, `const root = ${scope}; for (const [l, v] of Object.entries(arguments[0])) setValue(field(root, l), v); return true;`, [values]), true);
}

async function press(session, scope, text) {
  assert.equal(await run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]), true);
}

async function waitScript(session, body) {
  return session.waitFor(`${HELPERS} try { ${body} } catch { return false; }`);
}

function select(session, query, values = []) {
  return session.selectSql(query, values);
}

function itemsShown(session) {
  return run(
    session,
    `return [...editor().querySelectorAll(".item-row")].map((row) => [
       row.querySelector(".item-number").textContent,
       row.querySelector("textarea").value.split("\\n")[0],
       row.querySelector('[aria-label="Menge"]')?.value ?? "",
       row.querySelector(".item-total")?.textContent.replace(/\\u00a0/g, " ") ?? ""]);`,
  );
}

function totalsShown(session) {
  return run(session, `return editor().querySelector(".document-totals").textContent.replace(/\\u00a0/g, " ");`);
}

describe("quotes", () => {
  let app;
  let profile;
  let session;

  before(async () => {
    app = await startSetUpApp();
    ({ profile, session } = app);
  });

  after(() => app?.close());

  it("builds, measures, stores and reopens a quote, refuses a blank title and deletes it with its items and rows", async () => {
    // A customer with a building site, made on the customers page.
    await navigate(session, "Kunden");
    await press(session, "document", "Neuer Kunde");
    await waitScript(session, `return !!customerFile();`);
    await fill(session, "customerFile()", { Vorname: "Erika", Nachname: "Musterfrau", Straße: "Lindenweg", Hausnummer: "12", PLZ: "37073", Ort: "Göttingen" });
    await press(session, "customerFile()", "Speichern");
    await waitScript(session, `return !customerFile().querySelector('[data-tab="addresses"]').disabled;`);
    await run(session, `customerFile().querySelector('[data-tab="addresses"]').click(); return true;`);
    await run(session, `customerFile().querySelector(".submodule-head button").click(); return true;`);
    await waitScript(session, `return !!customerFile().querySelector(".nested-card");`);
    await fill(session, `[...customerFile().querySelectorAll(".nested-card")].at(-1)`, { Art: "site", Bezeichnung: "Wohnung Lindenweg", Straße: "Lindenweg", PLZ: "37073", Ort: "Göttingen" });
    await press(session, `[...customerFile().querySelectorAll(".nested-card")].at(-1)`, "Speichern");
    await session.waitFor(`return true;`);
    const addressStored = async () => (await select(session, "SELECT COUNT(*) AS n FROM customer_addresses WHERE kind = 'site'"))[0].n === 1;
    for (let tries = 0; tries < 100 && !(await addressStored()); tries++) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(await addressStored(), true);
    await run(session, `customerFile().querySelector(".modal-header button").click(); return true;`);

    // A service with a paint line, and a material.
    await session.runSql([
      {
        query: `INSERT INTO materials (id, article_number, name, unit, purchase_price, calculation_purchase_price,
                  calculated_sale_price, sale_price, active, created_at, updated_at)
                VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 1, $9, $9)`,
        values: ["e2e-paint", "4711", "Dispersionsfarbe weiß", "l", 4, 4.4, 5.5, 6, STAMP],
      },
      {
        query: `INSERT INTO materials (id, article_number, name, unit, purchase_price, calculation_purchase_price,
                  calculated_sale_price, sale_price, active, created_at, updated_at)
                VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 1, $9, $9)`,
        values: ["e2e-tape", "4712", "Abdeckband", "Rolle", 8, 8, 9, 9.5, STAMP],
      },
      {
        query: `INSERT INTO service_catalog (id, service_number, name, description, unit, time_per_unit, hourly_rate,
                  material_cost, sale_price, active, created_at, updated_at)
                VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 1, $10, $10)`,
        values: ["e2e-wall", "1000", "Wandflächen streichen", "zweimal, deckend", "m²", 10, 60, 1.1, 14.5, STAMP],
      },
      {
        query: `INSERT INTO service_materials (id, service_id, material_id, quantity_per_unit, created_at, updated_at)
                VALUES ($1, $2, $3, $4, $5, $5)`,
        values: ["e2e-line", "e2e-wall", "e2e-paint", 0.25, STAMP],
      },
    ]);

    await navigate(session, "Angebote");
    await press(session, "document", "Neues Angebot");
    await waitScript(session, `return !!editor();`);
    assert.match(await run(session, `return editor().textContent;`), /Angebot Nr\. 1000/);
    await waitScript(session, `return field(editor(), "Baustelle").options.length === 2;`);
    const site = await run(session, `return field(editor(), "Baustelle").options[1].value;`);
    await fill(session, "editor()", { Bezeichnung: "Renovierung Wohnzimmer", Baustelle: site });

    await press(session, "editor()", "Leistung suchen");
    await waitScript(session, `return dialog("Leistung suchen").textContent.includes("Wandflächen streichen");`);
    await press(session, `dialog("Leistung suchen")`, "Übernehmen");
    await waitScript(session, `return !dialog("Leistung suchen") && !!itemRow("Wandflächen streichen");`);

    await run(session, `button(itemRow("Wandflächen streichen"), "Aufmaß / Massenberechnung").click(); return true;`);
    // Rows can be added once the stored ones are shown.
    await waitScript(session, `return !button(dialog("Aufmaß / Massenberechnung"), "Aufmaßzeile").disabled;`);
    const rows = [
      { Länge: "5", Breite: "2.5" },
      { Berechnung: "wall", Länge: "1.01", Höhe: "2.01", "+ / -": "-1" },
      { Berechnung: "formula", "Freie Formel": "Wand Nord: 3,45*2,60" },
    ];
    for (const [index, values] of rows.entries()) {
      await press(session, `dialog("Aufmaß / Massenberechnung")`, "Aufmaßzeile");
      // The new row must be there before "lastRow()" is filled, or the
      // values land in the row before it.
      await waitScript(session, `return dialog("Aufmaß / Massenberechnung").querySelectorAll(".measurement-row").length === ${index + 1};`);
      for (const [label, value] of Object.entries(values)) await fill(session, "lastRow()", { [label]: value });
    }
    assert.equal(
      await run(session, `return dialog("Aufmaß / Massenberechnung").querySelector(".measurement-sum").textContent;`),
      "Aufmaßsumme19,440 m²",
    );
    await session.screenshot("quotes-measurement");
    await press(session, `dialog("Aufmaß / Massenberechnung")`, "Aufmaß übernehmen");
    await waitScript(session, `return !dialog("Aufmaß / Massenberechnung") && editor().textContent.includes("Aufmaß übernommen: 19,44 m²");`);
    assert.deepEqual(await select(session, "SELECT quote_number, title FROM quotes"), [{ quote_number: 1000, title: "Renovierung Wohnzimmer" }]);

    await press(session, "editor()", "Textzeile");
    await run(session, `setValue([...editor().querySelectorAll('textarea[aria-label="Textzeile"]')].at(-1), "Material für die Vorarbeiten"); return true;`);
    await press(session, "editor()", "Material suchen");
    await waitScript(session, `return dialog("Material suchen").textContent.includes("2 Material(ien) gefunden");`);
    await fill(session, `dialog("Material suchen")`, { Suchen: "abdeck" });
    await waitScript(session, `return dialog("Material suchen").textContent.includes("1 Material(ien) gefunden");`);
    await press(session, `dialog("Material suchen")`, "Übernehmen");
    await waitScript(session, `return !!itemRow("Abdeckband");`);
    await run(session, `button(itemRow("Abdeckband"), "Material kalkulieren").click(); return true;`);
    const panel = `editor().querySelector('[aria-label="Material kalkulieren"]')`;
    // An entry the panel cannot read is taken neither by "Übernehmen" nor,
    // with the panel closed, by "Angebot speichern", which opens it again.
    const refusal = "Position 2: „Einkaufspreis“ ist keine gültige Zahl: „ca. 15“.";
    await session.type('.quote-editor [aria-label="Material kalkulieren"] [aria-label="Einkaufspreis"]', "ca. 15");
    await press(session, panel, "Übernehmen");
    await waitScript(session, `return editor().querySelector(".error-box")?.textContent === ${JSON.stringify(refusal)} && !!${panel};`);
    await press(session, panel, "Schließen");
    await waitScript(session, `return !${panel};`);
    await press(session, "editor()", "Angebot speichern");
    await waitScript(session, `const entry = field(${panel}, "Einkaufspreis"); return document.activeElement === entry && entry.value === "ca. 15";`);
    assert.deepEqual(await select(session, "SELECT COUNT(*) AS n FROM quote_items WHERE description LIKE 'Abdeckband%'"), [{ n: 0 }]);
    await fill(session, panel, { Einkaufspreis: "10", "Fracht %": "5", "Materialaufschlag %": "20" });
    assert.match(await run(session, `return ${panel}.textContent;`), /Kalkulations-EK: 10\.50 €Verkaufspreis: 12\.60 €/);
    await press(session, panel, "Übernehmen");

    const expectedItems = [
      ["1", "Wandflächen streichen", "19,44", "281,88 €"],
      ["", "Material für die Vorarbeiten", "", ""],
      ["2", "Abdeckband", "1", "12,60 €"],
    ];
    const expectedTotals = "Netto294,48 €Mehrwertsteuer55,95 €Brutto350,43 €";
    assert.deepEqual(await itemsShown(session), expectedItems);
    assert.equal(await totalsShown(session), expectedTotals);
    await run(session, `editor().querySelector(".document-items").scrollIntoView({ block: "start" }); return true;`);
    await session.screenshot("quotes-editor");

    await press(session, "editor()", "Angebot speichern");
    await session.waitFor(`return true;`);
    const itemsStored = async () => (await select(session, "SELECT COUNT(*) AS n FROM quote_items"))[0].n === 3;
    for (let tries = 0; tries < 100 && !(await itemsStored()); tries++) await new Promise((resolve) => setTimeout(resolve, 100));
    await press(session, 'document.querySelector(".quote-editor-footer")', "Schließen");
    await waitScript(session, `return !!document.querySelector('[data-quote-id] [aria-label="Angebot öffnen"]');`);
    await session.click('[data-quote-id] [aria-label="Angebot öffnen"]');
    await waitScript(session, `return !!editor() && editor().querySelectorAll(".item-row").length === 3;`);
    assert.deepEqual(await itemsShown(session), expectedItems);
    assert.equal(await totalsShown(session), expectedTotals);
    assert.equal(await run(session, `return field(editor(), "Baustelle").value;`), site);

    await run(session, `button(itemRow("Wandflächen streichen"), "Aufmaß / Massenberechnung").click(); return true;`);
    await waitScript(session, `return dialog("Aufmaß / Massenberechnung").querySelectorAll(".measurement-row").length === 3;`);
    assert.deepEqual(
      await run(session, `return [...dialog("Aufmaß / Massenberechnung").querySelectorAll(".measurement-result strong")].map((n) => n.textContent);`),
      ["12,500", "-2,030", "8,970"],
    );
    await press(session, `dialog("Aufmaß / Massenberechnung")`, "Abbrechen");

    const stored = await select(
      session,
      `SELECT m.sort_order, m.calculation_type, m.result FROM quote_measurements m ORDER BY m.sort_order`,
    );
    assert.deepEqual(stored, [
      { sort_order: 1, calculation_type: "area", result: 12.5 },
      { sort_order: 2, calculation_type: "wall", result: -2.03 },
      { sort_order: 3, calculation_type: "formula", result: 8.97 },
    ]);
    const snapshots = await select(session, "SELECT position, service_snapshot, material_snapshot FROM quote_items ORDER BY position");
    assert.deepEqual(Object.keys(JSON.parse(snapshots[0].service_snapshot)), [
      "serviceId", "name", "unit", "timePerUnit", "hourlyRate", "laborRateProfileId", "laborCost", "equipmentCost",
      "otherCost", "materialCost", "baseCost", "markupPercent", "calculatedPrice", "salePrice", "materials",
    ]);
    assert.deepEqual(Object.keys(JSON.parse(snapshots[2].material_snapshot)), [
      "materialId", "articleNumber", "name", "description", "unit", "purchasePrice", "freightPercent",
      "calculationPurchasePrice", "materialMarkupPercent", "calculatedSalePrice", "salePrice",
    ]);
    assert.equal(JSON.parse(snapshots[2].material_snapshot).salePrice, 10 * 1.05 * 1.2);

    // A blank title is refused and nothing changes.
    await fill(session, "editor()", { Bezeichnung: "  " });
    await press(session, "editor()", "Angebot speichern");
    await waitScript(session, `return editor().textContent.includes("Bitte geben Sie eine Angebotsbezeichnung ein.");`);
    assert.deepEqual(await select(session, "SELECT title FROM quotes"), [{ title: "Renovierung Wohnzimmer" }]);

    // The blank title is unsaved: closing asks, and discarding keeps the stored title.
    await press(session, 'document.querySelector(".quote-editor-footer")', "Schließen");
    await waitScript(session, `return !!document.querySelector('[role="alertdialog"]');`);
    await press(session, `document.querySelector('[role="alertdialog"]')`, "Verwerfen");
    await session.click('[data-quote-id] [aria-label="Angebot löschen"]');
    assert.equal(await session.command("GET", "/alert/text"), "Angebot wirklich löschen?");
    await session.command("POST", "/alert/accept", {});
    await waitScript(session, `return document.body.textContent.includes("Noch keine Angebote vorhanden.");`);
    assert.deepEqual(
      await select(session, "SELECT (SELECT COUNT(*) FROM quotes) AS q, (SELECT COUNT(*) FROM quote_items) AS i, (SELECT COUNT(*) FROM quote_measurements) AS m"),
      [{ q: 0, i: 0, m: 0 }],
    );
  });

  // A quote of a text row and 62 positions, scrolled to position 32: the
  // refused entry of position 38 stands cut at the box's lower edge. Saving
  // names position 38, counted among positions only, and brings the field
  // with its message wholly into view.
  it("names the position of a refused entry and shows the field wholly with its message", async () => {
    const ITEMS = 62;
    await session.runSql([
      {
        query: `INSERT INTO customers (id, customer_number, customer_type, company, last_name, created_at, updated_at)
                VALUES ('c-62', 30062, 'company', 'Wohnanlage Zweiundsechzig', '', $1, $1)`,
        values: [STAMP],
      },
      {
        query: `INSERT INTO quotes (id, quote_number, customer_id, status, title, description, vat_rate, created_at, updated_at)
                VALUES ('q-62', 6200, 'c-62', 'draft', 'Wohnanlage', '', 19, $1, $1)`,
        values: [STAMP],
      },
      {
        query: `INSERT INTO quote_items (id, quote_id, position, item_type, description, quantity, unit, unit_price, created_at, updated_at)
                VALUES ('q62-t', 'q-62', 1, 'text', 'Vorbemerkung', 0, '', 0, $1, $1)`,
        values: [STAMP],
      },
      ...Array.from({ length: ITEMS }, (_, index) => ({
        query: `INSERT INTO quote_items (id, quote_id, position, description, quantity, unit, unit_price, created_at, updated_at)
                VALUES ($1, 'q-62', $2, $3, 1, 'm²', 10, $4, $4)`,
        values: [`q62-${index + 1}`, index + 2, `Wandfläche ${index + 1}`, STAMP],
      })),
    ]);
    // The root reads the customers at start.
    await session.execute(`location.reload(); return true;`);
    await reachDashboard(session);
    await navigate(session, "Angebote");
    await session.waitFor(`return !!document.querySelector('[data-quote-id="q-62"]');`);
    await session.click('[data-quote-id="q-62"] [aria-label="Angebot öffnen"]');
    await waitScript(session, `return !!editor() && !!editor().querySelector('[data-item-id="q62-1"]');`);

    const box = `editor().querySelector(".document-items-scroll")`;
    const quantity = `editor().querySelector('[data-item-id="q62-38"] [aria-label="Menge"]')`;
    const row32 = `editor().querySelector('[data-item-id="q62-32"]')`;
    await run(session, `${box}.scrollTop = 32 * 98; return true;`);
    await waitScript(session, `return !!${row32};`);
    await run(session, `${box}.scrollTop += ${row32}.getBoundingClientRect().top - ${box}.getBoundingClientRect().top - editor().querySelector(".document-items-table thead").offsetHeight; return true;`);
    await waitScript(session, `return !!${quantity};`);
    await run(session, `setValue(${quantity}, "12,5x"); return true;`);
    const problem = "„Menge“ ist keine gültige Zahl: „12,5x“.";
    await waitScript(session, `return ${quantity}.parentElement.querySelector(".field-problem")?.textContent === ${JSON.stringify(problem)};`);
    await run(session, `
      ${box}.scrollTop += ${quantity}.getBoundingClientRect().top - ${box}.getBoundingClientRect().bottom + 12;
      window.scrollTo(0, 0);
      return true;`);
    const inView = fieldInViewScript(box, quantity);
    assert.equal(await run(session, `${inView} return !!entry && !wholly(entry) && !!${row32};`), true, "position 38's field is cut at the box's lower edge before saving");

    await press(session, `editor().querySelector(".quote-editor-footer")`, "Angebot speichern");
    await waitScript(session, `return [...document.querySelectorAll(".error-box")].some((box) => box.textContent === ${JSON.stringify(`Position 38: ${problem}`)});`);
    await waitScript(session, `${inView} return document.activeElement === entry && !!message && wholly(entry) && wholly(message);`);
    await session.screenshot("quotes-refused-field-in-view");
    const stored = await select(session, "SELECT quantity FROM quote_items WHERE quote_id = 'q-62' AND item_type = 'position' ORDER BY position");
    assert.deepEqual(stored.map((entry) => entry.quantity), Array(ITEMS).fill(1));

    // Mended back to what is stored, the quote closes without a question.
    await run(session, `setValue(${quantity}, "1"); return true;`);
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Schließen");
    await waitScript(session, `return !editor();`);
  });

  // Refused entries at positions 50 and 38 of the same quote, typed in that
  // order, with the list and the page scrolled back to the top: the save
  // focuses position 38, the first in the quote, and its refusal box, the
  // field with its message and the sums note all name it and stand in the
  // window together. Mending position 38 takes its refusal away at once.
  it("names and shows the first of two refused positions with the refusal box and the sums note in view", async () => {
    await navigate(session, "Angebote");
    await session.waitFor(`return !!document.querySelector('[data-quote-id="q-62"]');`);
    await session.click('[data-quote-id="q-62"] [aria-label="Angebot öffnen"]');
    await waitScript(session, `return !!editor() && !!editor().querySelector('[data-item-id="q62-1"]');`);

    const box = `editor().querySelector(".document-items-scroll")`;
    const quantity = (position) => `editor().querySelector('[data-item-id="q62-${position}"] [aria-label="Menge"]')`;
    const problem = "„Menge“ ist keine gültige Zahl: „12,5x“.";
    for (const position of [50, 38]) {
      await run(session, `${box}.scrollTop = ${position - 3} * 98; return true;`);
      await waitScript(session, `return !!${quantity(position)};`);
      await run(session, `setValue(${quantity(position)}, "12,5x"); return true;`);
      await waitScript(session, `return ${quantity(position)}.parentElement.querySelector(".field-problem")?.textContent === ${JSON.stringify(problem)};`);
    }
    const note = "Summen unvollständig: „Menge“ in Position 38 ist nicht lesbar.";
    await waitScript(session, `return editor().querySelector(".totals-incomplete")?.textContent === ${JSON.stringify(note)};`);
    await run(session, `${box}.scrollTop = 0; window.scrollTo(0, 0); return true;`);
    // The list has let both rows go, as it has by the time a user's click arrives.
    await waitScript(session, `return !${quantity(38)} && !${quantity(50)};`);

    await press(session, `editor().querySelector(".quote-editor-footer")`, "Angebot speichern");
    const refusal = `[...editor().querySelectorAll(".error-box")].find((shown) => shown.textContent === ${JSON.stringify(`Position 38: ${problem}`)})`;
    await waitScript(session, `return !!${refusal};`);
    const inView = fieldInViewScript(box, quantity(38));
    const together = `${inView}
      const answer = ${refusal}.getBoundingClientRect();
      const sums = editor().querySelector(".totals-incomplete");
      const noted = sums.getBoundingClientRect();
      const inWindow = (rect) => rect.height > 0 && rect.top >= -1 && rect.bottom <= window.innerHeight + 1;
      return { focused: document.activeElement === entry, field: !!message && wholly(entry) && wholly(message),
        box: inWindow(answer) && answer.bottom <= entry.getBoundingClientRect().top + 1, note: sums.textContent === ${JSON.stringify(note)} && inWindow(noted) };`;
    // Waited for, then compared: a failure says which of the four is missing.
    await waitScript(session, `const shown = (() => { ${together} })(); return shown.focused && shown.field && shown.box && shown.note;`).catch(() => {});
    assert.deepEqual(await run(session, together), { focused: true, field: true, box: true, note: true });
    await session.screenshot("quotes-first-of-two-refusals-in-view");

    // Mended, position 38's refusal leaves before any save; the note turns
    // to position 50.
    await run(session, `setValue(${quantity(38)}, "1"); return true;`);
    await waitScript(session, `return !${refusal} && editor().querySelector(".totals-incomplete")?.textContent === "Summen unvollständig: „Menge“ in Position 50 ist nicht lesbar.";`);
    assert.equal(await run(session, `return editor().querySelectorAll(".error-box").length;`), 0);

    await run(session, `${box}.scrollTop = 47 * 98; return true;`);
    await waitScript(session, `return !!${quantity(50)};`);
    await run(session, `setValue(${quantity(50)}, "1"); return true;`);
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Schließen");
    await waitScript(session, `return !editor();`);
  });

  // What a lone surrogate half or a NUL finds, in the host's SQL and across
  // its bridge: what the pickers' rule finds, and no failure. The texts are
  // built in the page, as the keyboard and the clipboard deliver them.
  it("finds for a NUL or a lone surrogate half in the material search what the rule finds", async () => {
    await session.runSql([
      {
        query: `INSERT INTO materials (id, article_number, name, unit, active, created_at, updated_at) VALUES
          ('m-emoji', '7001', 'Farbkarte ' || char(127912), 'Stk.', 1, $1, $1), ('m-nul', '7002', 'Nullbyte' || char(0) || 'Lasur', 'l', 1, $1, $1)`,
        values: [STAMP],
      },
    ]);
    await navigate(session, "Angebote");
    await press(session, "document", "Neues Angebot");
    await waitScript(session, `return !!editor();`);
    await press(session, "editor()", "Material suchen");
    await waitScript(session, `return dialog("Material suchen").textContent.includes("Material(ien) gefunden");`);
    const pickerShows = (count, ids) => `const picker = dialog("Material suchen");
      const ids = [...picker.querySelectorAll("[data-material-id]")].map((entry) => entry.dataset.materialId);
      return JSON.stringify([picker.querySelector(":scope > p.muted")?.textContent, ids]) === ${JSON.stringify(JSON.stringify([count, ids]))};`;
    for (const [codes, count, ids] of [
      [[0xd83c], "1 Material(ien) gefunden", ["m-emoji"]],
      [[0x65, 0, 0x6c], "1 Material(ien) gefunden", ["m-nul"]],
      [[0x65, 0x20, 0xd83c], "1 Material(ien) gefunden", ["m-emoji"]],
      [[0xd800], "0 Material(ien) gefunden", []],
      [[0x61, 0xdc00], "0 Material(ien) gefunden", []],
      [[0], "1 Material(ien) gefunden", ["m-nul"]],
      [[0xdfa8], "1 Material(ien) gefunden", ["m-emoji"]],
    ]) {
      await run(session, `setValue(field(dialog("Material suchen"), "Suchen"), String.fromCharCode(...arguments[0])); return true;`, [codes]);
      await waitScript(session, pickerShows(count, ids));
    }
    assert.ok(!(await session.bodyText()).includes("Ungültige Anfrage an das SQL-Modul."));
  });
});
