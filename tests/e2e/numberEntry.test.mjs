import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { navigate, PAGE_FORM_HELPERS, startSetUpApp } from "./appFlows.mjs";

// "2,50" typed key by key, as a user under an English system locale types it,
// into one number field of each area, and read back from the database: a
// field that empties or stores 0 for a decimal comma fails here. A position
// of 999.999.999 × 99.999,99 € is refused in the quote, not by the error view.

const HELPERS = `
${PAGE_FORM_HELPERS}
  const modal = () => document.querySelector(".modal");
  const editor = () => document.querySelector(".quote-editor");
  const customerFile = () => document.querySelector(".customer-file");
`;

const STAMP = "2026-03-02T08:15:00.000Z";
const ERROR_VIEW = "konnte die Ansicht nicht laden";

const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, scope, text) => run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]);
const fill = (session, scope, values) =>
  run(session, `const root = ${scope}; for (const [k, v] of Object.entries(arguments[0])) setValue(field(root, k), v); return true;`, [values]);
const until = (session, body, options) => session.waitFor(`${HELPERS} try { ${body} } catch { return false; }`, options);

// Polls one stored value until it is there; the saves write after the click.
async function stored(session, query, values = []) {
  for (let tries = 0; tries < 100; tries++) {
    const rows = await session.selectSql(query, values);
    if (rows.length > 0) return rows.map((row) => Object.values(row)[0]);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return [];
}

// A new quote of that title with one empty position, open in the editor.
async function quoteWithPosition(session, title) {
  await press(session, "document", "Neues Angebot");
  await until(session, "return !!editor();");
  await fill(session, "editor()", { Bezeichnung: title });
  await press(session, "editor()", "Position");
  await until(session, `return editor().querySelectorAll(".item-row").length === 1;`);
}

// The application reads its customers once at start; one made on the
// customers page reaches the quote editor.
async function customerOnPage(session) {
  await navigate(session, "Kunden");
  await press(session, "document", "Neuer Kunde");
  await until(session, "return !!customerFile();");
  await fill(session, "customerFile()", { Vorname: "Erika", Nachname: "Musterfrau", Straße: "Lindenweg", Hausnummer: "12", PLZ: "37073", Ort: "Göttingen" });
  await press(session, "customerFile()", "Speichern");
  await until(session, `return !customerFile().querySelector('[data-tab="addresses"]').disabled;`);
  await run(session, `customerFile().querySelector(".modal-header button").click(); return true;`);
}

function isoDaysAgo(days) {
  const date = new Date();
  date.setUTCDate(date.getUTCDate() - days);
  return date.toISOString().slice(0, 10);
}

describe("number entry in German notation", () => {
  let app;
  let session;

  before(async () => {
    app = await startSetUpApp();
    ({ session } = app);
    await session.runSql([
      {
        query: "INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at) VALUES ('c-1', 20001, 'company', 'Wohnbau Nord GmbH', $1, $1)",
        values: [STAMP],
      },
      {
        query: "INSERT INTO invoices (id, invoice_number, customer_id, status, vat_rate, invoice_date, due_date, created_at, updated_at) VALUES ('i-1', 1000, 'c-1', 'sent', 19, $1, $1, $2, $2)",
        values: [isoDaysAgo(31), STAMP],
      },
      {
        query: "INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) VALUES ('i-1-1', 'i-1', 1, 1, 100, $1, $1)",
        values: [STAMP],
      },
      { query: "INSERT INTO cash_bank_accounts VALUES ('k-1', 'Hauptkasse', 'cash', '1000', '', 1, $1)", values: [STAMP] },
    ]);
  });

  after(() => app?.close());

  it("stores 2,50 typed into a quote item, a material, a service, a payment, a dunning fee, a cash entry and an incoming invoice", async () => {
    await customerOnPage(session);
    await navigate(session, "Angebote");
    await quoteWithPosition(session, "Treppenhaus");
    await session.type('.quote-editor .item-row [aria-label="Einzelpreis"]', "2,50");
    await session.type('.quote-editor .item-row [aria-label="Menge"]', "12,5");
    await until(session, `return editor().querySelector(".item-total").textContent === "31,25\u00a0€";`);
    await press(session, "editor()", "Angebot speichern");
    assert.deepEqual(await stored(session, "SELECT unit_price || ' × ' || quantity FROM quote_items"), ["2.5 × 12.5"]);

    await navigate(session, "Material");
    await press(session, "document", "Material anlegen");
    await until(session, "return !!modal();");
    await fill(session, "modal()", { Materialbezeichnung: "Tiefgrund" });
    await session.type('.modal [aria-label="Einkaufspreis (€)"]', "2,50");
    await press(session, "modal()", "Material speichern");
    assert.deepEqual(await stored(session, "SELECT purchase_price FROM materials WHERE name = 'Tiefgrund'"), [2.5]);
    await until(session, "return modal() === null;");

    await navigate(session, "Leistungsstamm");
    await until(session, `return document.querySelector(".services-page")?.getAttribute("aria-busy") === "false";`);
    await press(session, "document", "Leistung anlegen");
    await until(session, `return !!document.querySelector(".service-editor");`);
    await fill(session, `document.querySelector(".service-editor")`, { Bezeichnung: "Decke grundieren" });
    await session.type('.service-editor [aria-label="Zeitansatz je Einheit (Min.)"]', "2,50");
    await press(session, `document.querySelector(".service-editor")`, "Leistung speichern");
    assert.deepEqual(await stored(session, "SELECT time_per_unit FROM service_catalog WHERE name = 'Decke grundieren'"), [2.5]);

    await navigate(session, "Offene Posten");
    await until(session, "button(document, '1000').click(); return true;");
    // The proposed level and fee arrive after the dialog opens.
    await until(session, `return field(document.querySelector(".receivables-modal"), "Mahnstufe").value === "3";`);
    await session.type('.receivables-modal [aria-label="Mahngebühr"]', "2,50");
    await press(session, `document.querySelector(".receivables-modal")`, "Mahnung protokollieren");
    assert.deepEqual(await stored(session, "SELECT fee FROM dunning_entries WHERE invoice_id = 'i-1'"), [2.5]);
    await session.type('.receivables-modal [aria-label="Betrag"]', "2,50");
    await press(session, `document.querySelector(".receivables-modal")`, "Zahlung buchen");
    assert.deepEqual(await stored(session, "SELECT amount FROM invoice_payments WHERE invoice_id = 'i-1'"), [2.5]);
    await until(session, "return modal() === null;");

    await navigate(session, "Bank & Kasse");
    await until(session, `return document.querySelector('[aria-label="Konto"]').value === "k-1";`);
    await session.type('[aria-label="Betrag"]', "2,50");
    await run(session, `setValue(document.querySelector('[aria-label="Buchungstext"]'), "Barverkauf"); return true;`);
    await press(session, "document", "Buchen");
    assert.deepEqual(await stored(session, "SELECT amount FROM finance_transactions WHERE text = 'Barverkauf'"), [2.5]);

    await navigate(session, "Rechnungseingang");
    await press(session, "document", "Eingangsrechnung");
    await until(session, "return !!modal();");
    await fill(session, "modal()", { Rechnungsnummer: "L-7", Lieferant: "Farbenwerk Süd", Rechnungsdatum: "2026-02-10" });
    await session.type('.modal [aria-label="Nettobetrag"]', "2,50");
    await press(session, "modal()", "Speichern");
    assert.deepEqual(await stored(session, "SELECT net_amount FROM incoming_invoices WHERE invoice_number = 'L-7'"), [2.5]);
    await press(session, "modal()", "Abbrechen");
    await until(session, "return modal() === null;");
    assert.ok(!(await session.bodyText()).includes(ERROR_VIEW));
  });

  it("refuses a position of 999.999.999 × 99.999,99 € in the quote and keeps the page", async () => {
    await navigate(session, "Angebote");
    await quoteWithPosition(session, "Großauftrag");
    await session.type('.quote-editor .item-row [aria-label="Menge"]', "999999999");
    await session.type('.quote-editor .item-row [aria-label="Einzelpreis"]', "99999,99");
    const refusal = "Position 1: Der Gesamtbetrag ist zu groß (höchstens 999.999.999,99\u00a0€).";
    await until(session, `return editor().querySelector(".document-items [role=alert]").textContent === ${JSON.stringify(refusal)};`);
    await press(session, "editor()", "Angebot speichern");
    await until(session, `return [...document.querySelectorAll(".error-box")].some((box) => box.textContent === ${JSON.stringify(refusal)} && !box.closest(".document-items"));`);
    assert.deepEqual(await session.selectSql("SELECT title FROM quotes WHERE title = 'Großauftrag'"), []);
    assert.ok(!(await session.bodyText()).includes(ERROR_VIEW));
    await session.screenshot("number-entry-refused-position");
  });

  it("refuses 2.500 typed into a quote's quantity, saying how to write either reading, and stores 2500 typed plainly", async () => {
    // The refused position of the test before is dropped with its editor.
    await navigate(session, "Angebote");
    await press(session, `document.querySelector(".quote-editor-footer")`, "Schließen");
    await until(session, `return !!document.querySelector('[role="alertdialog"]');`);
    await press(session, `document.querySelector('[role="alertdialog"]')`, "Verwerfen");
    await until(session, "return !editor();");
    await quoteWithPosition(session, "Fassade Nord");
    await session.type('.quote-editor .item-row [aria-label="Einzelpreis"]', "3");
    await session.type('.quote-editor .item-row [aria-label="Menge"]', "2.500");
    const refusal = "„Menge“: „2.500“ ist nicht eindeutig. Bitte „2,5“ oder „2500“ schreiben.";
    await until(session, `return editor().querySelector(".item-row .field-problem")?.textContent === ${JSON.stringify(refusal)};`);
    await press(session, "editor()", "Angebot speichern");
    await until(session, `return [...document.querySelectorAll(".error-box")].some((box) => box.textContent.includes(${JSON.stringify(refusal)}));`);
    assert.deepEqual(await session.selectSql("SELECT title FROM quotes WHERE title = 'Fassade Nord'"), []);

    await session.type('.quote-editor .item-row [aria-label="Menge"]', "2500");
    await until(session, `return editor().querySelector(".item-total").textContent === "7.500,00\u00a0€";`);
    await press(session, "editor()", "Angebot speichern");
    assert.deepEqual(
      await stored(session, "SELECT i.quantity FROM quote_items i JOIN quotes q ON q.id = i.quote_id WHERE q.title = 'Fassade Nord'"),
      [2500],
    );
  });

  // Typed key by key: a blank inside a number groups thousands only between
  // groups of three digits; "2.500" in the price names both readings.
  it("refuses 25 00 and a price of 2.500, and stores 2 500 and 1 234,50 typed with blanks", async () => {
    await navigate(session, "Angebote");
    await press(session, `document.querySelector(".quote-editor-footer")`, "Schließen");
    await until(session, "return !editor();");
    await quoteWithPosition(session, "Fassade Süd");
    const problemOf = (label) => `return editor().querySelector('.item-row [aria-label="${label}"]').parentElement.querySelector(".field-problem")?.textContent`;
    await session.type('.quote-editor .item-row [aria-label="Menge"]', "25 00");
    await until(session, `${problemOf("Menge")} === "„Menge“ ist keine gültige Zahl: „25 00“. Leerzeichen trennen nur Tausendergruppen („2 500“).";`);
    await session.type('.quote-editor .item-row [aria-label="Einzelpreis"]', "2.500");
    const ambiguous = "„Einzelpreis“: „2.500“ ist nicht eindeutig. Bitte „2,50“ oder „2.500,00“ schreiben.";
    await until(session, `${problemOf("Einzelpreis")} === ${JSON.stringify(ambiguous)};`);
    await press(session, "editor()", "Angebot speichern");
    await until(session, `return [...document.querySelectorAll(".error-box")].some((box) => box.textContent.startsWith("Position 1: „Menge“"));`);
    assert.deepEqual(await session.selectSql("SELECT title FROM quotes WHERE title = 'Fassade Süd'"), []);

    await session.type('.quote-editor .item-row [aria-label="Menge"]', "2 500");
    await session.type('.quote-editor .item-row [aria-label="Einzelpreis"]', "1 234,50");
    await until(session, `return editor().querySelector(".item-total").textContent === "3.086.250,00\u00a0€";`);
    await press(session, "editor()", "Angebot speichern");
    assert.deepEqual(
      await stored(session, "SELECT i.quantity || ' ' || i.unit_price FROM quote_items i JOIN quotes q ON q.id = i.quote_id WHERE q.title = 'Fassade Süd'"),
      ["2500.0 1234.5"],
    );
  });

  // Typed key by key, "12,5x" passes "12,5" and "2.500" passes "2,5" on the
  // way: what was read before the last key must count in no figure.
  it("counts no figure of the measurement or the service calculation from a refused entry", async () => {
    await navigate(session, "Angebote");
    if (await run(session, "return !!editor();")) {
      await press(session, `document.querySelector(".quote-editor-footer")`, "Schließen");
      await until(session, `return !editor() || !!document.querySelector('[role="alertdialog"]');`);
      if (await run(session, `return !!document.querySelector('[role="alertdialog"]');`)) {
        await press(session, `document.querySelector('[role="alertdialog"]')`, "Verwerfen");
      }
      await until(session, "return !editor();");
    }
    await quoteWithPosition(session, "Flur messen");

    const measurement = `document.querySelector('[role="dialog"][aria-label="Aufmaß / Massenberechnung"]')`;
    await press(session, `editor().querySelector(".item-row")`, "Aufmaß / Massenberechnung");
    await until(session, `return !button(${measurement}, "Aufmaßzeile").disabled;`);
    for (const [index, [length, width]] of [["3", "2"], ["12,5x", "2"], ["2.500", "4"]].entries()) {
      await press(session, measurement, "Aufmaßzeile");
      await until(session, `return ${measurement}.querySelectorAll(".measurement-row").length === ${index + 1};`);
      await session.type('.measurement-modal [aria-label="Länge"]', length, index);
      await session.type('.measurement-modal [aria-label="Breite"]', width, index);
    }
    const shown = () =>
      run(
        session,
        `const root = ${measurement};
         return [...root.querySelectorAll(".measurement-result strong"), root.querySelector(".measurement-sum strong"), root.querySelector(".totals-incomplete")]
           .map((node) => node?.textContent ?? null);`,
      );
    await until(session, `return ${measurement}.querySelectorAll(".measurement-row .field-problem").length === 2;`);
    assert.deepEqual(await shown(), ["6,000", "—", "—", "6,000 Stk.", "Summen unvollständig: „Länge“ in Aufmaßzeile 2 ist nicht lesbar."]);
    await press(session, measurement, "Aufmaß übernehmen");
    await until(session, `return ${measurement}.querySelector(".error-box")?.textContent === "„Länge“ ist keine gültige Zahl: „12,5x“.";`);
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM quote_measurements"), [{ n: 0 }]);
    await session.screenshot("number-entry-refused-measurement");
    // As a piece, row 2 reads no Länge: its refusal leaves the field, the box
    // and the sums, and comes back with the area.
    const secondRow = `${measurement}.querySelectorAll(".measurement-row")[1]`;
    await fill(session, secondRow, { Berechnung: "piece" });
    await until(session, `return !${secondRow}.querySelector(".field-problem") && !${measurement}.querySelector(".error-box");`);
    assert.deepEqual(await shown(), ["6,000", "1,000", "—", "7,000 Stk.", "Summen unvollständig: „Länge“ in Aufmaßzeile 3 ist nicht lesbar."]);
    await fill(session, secondRow, { Berechnung: "area" });
    await until(
      session,
      `return field(${secondRow}, "Länge").value === "12,5x" && ${secondRow}.querySelector(".field-problem")?.textContent === "„Länge“ ist keine gültige Zahl: „12,5x“.";`,
    );
    await press(session, measurement, "Abbrechen");
    await until(session, `return !${measurement};`);

    const calculation = `document.querySelector('[role="dialog"][aria-label="Neue Leistung"]')`;
    await press(session, "editor()", "Leistung suchen");
    await until(session, `return !!button(document, "Neue Leistung");`);
    await press(session, "document", "Neue Leistung");
    await until(session, `return !!${calculation};`);
    await run(session, `setValue(field(${calculation}, "Bezeichnung"), "Flur spachteln"); setValue(field(${calculation}, "Lohnkalkulationsansatz"), ""); return true;`);
    for (const [label, entry] of [
      ["Zeitansatz je Einheit (Min.)", "12,5"],
      ["Stunden-Verrechnungssatz (€)", "58,50"],
      ["Betriebsmittelkosten (€)", "0,35"],
      ["Sonstige Kosten (€)", "12,5x"],
      ["Zuschlag (%)", "2.500"],
    ]) {
      await session.type(`.service-calculation-modal [aria-label="${label}"]`, entry);
    }
    const figures = () =>
      run(
        session,
        `const root = ${calculation};
         return [...["Lohnkosten (€)", "Kalkulationsbasis (€)", "Kalkulierter Preis (€)"].map((label) => field(root, label).value),
           root.querySelector(".totals-incomplete")?.textContent ?? null];`,
      );
    await until(session, `return ${calculation}.querySelectorAll(".field-problem").length === 2;`);
    assert.deepEqual(await figures(), ["12,19", "—", "—", "Summen unvollständig: „Sonstige Kosten (€)“ ist nicht lesbar."]);
    await press(session, calculation, "Leistung speichern");
    await until(
      session,
      `return document.activeElement === field(${calculation}, "Sonstige Kosten (€)")
        && ${calculation}.querySelector(".info-box")?.textContent === "„Sonstige Kosten (€)“ ist keine gültige Zahl: „12,5x“.";`,
    );
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM service_catalog WHERE name = 'Flur spachteln'"), [{ n: 0 }]);
    await session.screenshot("number-entry-refused-service-figures");

    await session.type('.service-calculation-modal [aria-label="Sonstige Kosten (€)"]', "12,5");
    await session.type('.service-calculation-modal [aria-label="Zuschlag (%)"]', "2,5");
    await until(session, `return ${calculation}.querySelectorAll(".field-problem").length === 0;`);
    assert.deepEqual(await figures(), ["12,19", "25,04", "25,66", null]);
    await press(session, calculation, "Leistung speichern");
    assert.deepEqual(await stored(session, "SELECT other_cost || ' ' || markup_percent FROM service_catalog WHERE name = 'Flur spachteln'"), ["12.5 2.5"]);
  });
});

// Ctrl and a key, pressed and let go, on the element that has the focus.
async function chord(session, key) {
  const keys = ["\uE009", key];
  await session.command("POST", "/actions", {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: [...keys.map((value) => ({ type: "keyDown", value })), ...keys.reverse().map((value) => ({ type: "keyUp", value }))],
      },
    ],
  });
  await session.command("DELETE", "/actions");
}

// Copies `text` to the desktop's clipboard the way a user copies two cells
// of a column from another document: selected and Ctrl+C. Then pastes it
// with Ctrl+V into the field of `selector`, so the page sees the clipboard
// and the browser's own paste, not a text set by a script.
async function pasteThroughClipboard(session, selector, text) {
  await run(
    session,
    `const source = document.createElement("textarea");
     source.id = "copied-elsewhere";
     source.value = arguments[0];
     document.body.append(source);
     source.focus();
     source.select();
     return true;`,
    [text],
  );
  await chord(session, "c");
  await run(
    session,
    `document.getElementById("copied-elsewhere").remove();
     const target = document.querySelector(arguments[0]);
     target.focus();
     target.select();
     return document.activeElement === target;`,
    [selector],
  );
  await chord(session, "v");
}

// Closes the dialog or editor of `scope`, if open, dropping its changes.
async function closeWithoutSaving(session, scope, text) {
  if (!(await run(session, `return !!${scope};`))) return;
  await press(session, scope, text);
  const asked = `document.querySelector('[role="alertdialog"]')`;
  await until(session, `return !${scope} || !!${asked};`);
  if (await run(session, `return !!${asked};`)) await press(session, asked, "Verwerfen");
  await until(session, `return !${scope};`);
}

describe("pasting into number and date fields through the clipboard", () => {
  let app;
  let session;

  before(async () => {
    app = await startSetUpApp();
    ({ session } = app);
    await customerOnPage(session);
  });

  after(() => app?.close());

  // Two cells of a column, "1" and "250", pasted as one: the browser would
  // make "1 250" of them, a thousands blank; the field refuses what was
  // pasted and counts it in no figure. One cell, ending in its line break,
  // reads as typed.
  it("refuses two cells pasted into a quote's quantity and a material's price, and stores one cell pasted", async () => {
    await navigate(session, "Angebote");
    await quoteWithPosition(session, "Spalte eingefügt");
    const row = ".quote-editor .item-row";
    await session.type(`${row} [aria-label="Einzelpreis"]`, "5,10");
    const shown = () =>
      run(
        session,
        `const quantity = editor().querySelector('.item-row [aria-label="Menge"]');
         return [quantity.value, quantity.parentElement.querySelector(".field-problem")?.textContent ?? null, editor().querySelector(".item-total").textContent];`,
      );
    await pasteThroughClipboard(session, `${row} [aria-label="Menge"]`, "1\n250");
    const refusal = "„Menge“ ist keine gültige Zahl: „1⏎250“. Der eingefügte Text enthält einen Zeilenumbruch (⏎).";
    await until(session, `return !!editor().querySelector(".item-row .field-problem");`);
    assert.deepEqual(await shown(), ["1⏎250", refusal, "—"]);
    await press(session, "editor()", "Angebot speichern");
    await until(session, `return [...document.querySelectorAll(".error-box")].some((box) => box.textContent === ${JSON.stringify(`Position 1: ${refusal}`)});`);
    assert.deepEqual(await session.selectSql("SELECT title FROM quotes WHERE title = 'Spalte eingefügt'"), []);

    await pasteThroughClipboard(session, `${row} [aria-label="Menge"]`, "12,5\n");
    await until(session, `return editor().querySelector(".item-total").textContent === "63,75\u00a0€";`);
    await press(session, "editor()", "Angebot speichern");
    assert.deepEqual(
      await stored(session, "SELECT i.quantity FROM quote_items i JOIN quotes q ON q.id = i.quote_id WHERE q.title = 'Spalte eingefügt'"),
      [12.5],
    );

    await navigate(session, "Material");
    await press(session, "document", "Material anlegen");
    await until(session, "return !!modal();");
    await fill(session, "modal()", { Materialbezeichnung: "Spachtelmasse" });
    // Two cells of a column (a line break between them), then of a row (a tab).
    const pastedCells = [
      ["1\n234", "1⏎234", "einen Zeilenumbruch (⏎)"],
      ["1\t234", "1⇥234", "einen Tabulator (⇥)"],
    ];
    for (const [pasted, shown, what] of pastedCells) {
      await pasteThroughClipboard(session, '.modal [aria-label="Einkaufspreis (€)"]', pasted);
      const refusal = `„Einkaufspreis (€)“ ist keine gültige Zahl: „${shown}“. Der eingefügte Text enthält ${what}.`;
      await until(session, `return field(modal(), "Einkaufspreis (€)").parentElement.querySelector(".field-problem")?.textContent === ${JSON.stringify(refusal)};`);
      assert.equal(await run(session, `return field(modal(), "Einkaufspreis (€)").value;`), shown);
      await press(session, "modal()", "Material speichern");
      await until(session, `return modal().querySelector(".error-box")?.textContent === ${JSON.stringify(refusal)};`);
      assert.deepEqual(await session.selectSql("SELECT name FROM materials WHERE name = 'Spachtelmasse'"), []);
      if (pasted.includes("\n")) await session.screenshot("number-entry-pasted-cells");
    }
    assert.ok(!(await session.bodyText()).includes(ERROR_VIEW));
  });

  // "15.01.⇥2027" is one cell too many for a date: the browser would cut it
  // to the field's ten characters, "15.01.⇥202", and refuse a text nobody
  // wrote; a text longer than a date would be cut into one. The field reads
  // what was pasted whole. A cell with blanks around it reads as typed.
  it("refuses two cells and a text longer than a date pasted into a quote's „Gültig bis“, and stores one cell pasted", async () => {
    await closeWithoutSaving(session, "modal()", "Abbrechen");
    await navigate(session, "Angebote");
    await closeWithoutSaving(session, "editor()", "Schließen");
    await press(session, "document", "Neues Angebot");
    await until(session, "return !!editor();");
    await fill(session, "editor()", { Bezeichnung: "Gültigkeit eingefügt" });
    const validUntil = '.quote-editor [aria-label="Gültig bis"]';
    const problem = `document.querySelector(${JSON.stringify(validUntil)}).parentElement.querySelector(".field-problem")?.textContent ?? null`;
    for (const [pasted, text, refusal] of [
      ["15.01.\t2027", "15.01.⇥2027", "„Gültig bis“ ist kein gültiges Datum: „15.01.⇥2027“. Der eingefügte Text enthält einen Tabulator (⇥)."],
      ["05.03.20261", "05.03.20261", "„Gültig bis“ ist kein gültiges Datum: „05.03.20261“. Bitte als TT.MM.JJJJ eingeben."],
    ]) {
      await pasteThroughClipboard(session, validUntil, pasted);
      // Shown at once: a paste is no half-typed date.
      await until(session, `return ${problem} === ${JSON.stringify(refusal)};`);
      assert.equal(await run(session, `return document.querySelector(arguments[0]).value;`, [validUntil]), text);
      await press(session, "editor()", "Angebot speichern");
      await until(session, `return [...document.querySelectorAll(".error-box")].some((box) => box.textContent === ${JSON.stringify(refusal)});`);
      assert.deepEqual(await session.selectSql("SELECT title FROM quotes WHERE title = 'Gültigkeit eingefügt'"), []);
    }
    await session.screenshot("date-entry-pasted-cells");

    await pasteThroughClipboard(session, validUntil, " 15.01.2027 \n");
    await until(session, `return ${problem} === null;`);
    await press(session, "editor()", "Angebot speichern");
    assert.deepEqual(await stored(session, "SELECT valid_until FROM quotes WHERE title = 'Gültigkeit eingefügt'"), ["2027-01-15"]);
    assert.ok(!(await session.bodyText()).includes(ERROR_VIEW));
  });
});
