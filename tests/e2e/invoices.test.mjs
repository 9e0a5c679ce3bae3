import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { closeCustomerFile, fieldInViewScript, navigate, PAGE_FORM_HELPERS, reachDashboard, startSetUpApp } from "./appFlows.mjs";
import { printedJobText } from "./cups.mjs";
import { PAGE_BRIDGE } from "./webdriver.mjs";

// The invoice road in the real window: a seeded customer and a quote of two
// items (one measured), a new invoice filled from the quote, edited and sent,
// printed to the tests' CUPS queue and saved as PDF, paid in two parts,
// cancelled and corrected, then the outgoing journal filtered, searched and
// exported as CSV and PDF.

const HELPERS = `
${PAGE_FORM_HELPERS}
  const editor = () => document.querySelector(".invoice-editor");
  const dialog = (label) => document.querySelector('[role="dialog"][aria-label="' + label + '"]');
  const printDialog = () => document.querySelector(".print-options-modal");
  const itemRows = () => [...editor().querySelectorAll(".item-row")];
`;

const STAMP = "2026-03-02T08:15:00.000Z";

function run(session, body, args = []) {
  return session.execute(`${HELPERS} ${body}`, args);
}

async function press(session, scope, text) {
  // A click on a button disabled by a running action would be lost.
  await waitScript(session, `return !button(${scope}, arguments[0]).disabled;`.replace("arguments[0]", JSON.stringify(text)));
  assert.equal(await run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]), true);
}

async function fill(session, scope, values) {
  assert.equal(await run(session, `const root = ${scope}; for (const [l, v] of Object.entries(arguments[0])) setValue(field(root, l), v); return true;`, [values]), true);
}

// Types each value into the field of its label with real keystrokes.
async function typeByLabel(session, scope, values) {
  for (const [label, text] of Object.entries(values)) {
    assert.equal(
      await run(session, `document.querySelectorAll("[data-typed-here]").forEach((e) => e.removeAttribute("data-typed-here"));
        field(${scope}, arguments[0]).setAttribute("data-typed-here", ""); return true;`, [label]),
      true,
    );
    await session.type("[data-typed-here]", text);
  }
}

async function waitScript(session, body, options) {
  return session.waitFor(`${HELPERS} try { ${body} } catch { return false; }`, options);
}

function select(session, query, values = []) {
  return session.executeAsync(
    `${PAGE_BRIDGE}
     const db = await callOk("plugin:sql|load", { db: "sqlite:kovarin.db" });
     return callOk("plugin:sql|select", { db, query: arguments[0], values: arguments[1] });`,
    [query, values],
  );
}

async function until(probe, timeoutMs = 20000) {
  const started = Date.now();
  while (Date.now() - started < timeoutMs) {
    if (await probe()) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail("Bedingung nicht erfüllt");
}

const pdfText = (file) => spawnSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" }).stdout;

// Stores a draft invoice for a customer of its own with `items` positions
// (quantity 1 at 10 €, ids `itemId` 1, 2, …) and opens it from the list.
async function openStoredDraft(session, { id, number, customer, title, items, itemId }) {
  await session.runSql([
    {
      query: `INSERT INTO customers (id, customer_number, customer_type, company, last_name, created_at, updated_at)
              VALUES ($1, $2, 'company', $3, '', $4, $4)`,
      values: [`c-${id}`, number, customer, STAMP],
    },
    {
      query: `INSERT INTO invoices (id, invoice_number, customer_id, status, title, vat_rate, invoice_date, due_date, created_at, updated_at)
              VALUES ($1, $2, $3, 'draft', $4, 19, '2026-03-02', '2026-03-16', $5, $5)`,
      values: [id, number, `c-${id}`, title, STAMP],
    },
    ...Array.from({ length: items }, (_, index) => ({
      query: `INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, created_at, updated_at)
              VALUES ($1, $2, $3, $4, 1, 'm²', 10, $5, $5)`,
      values: [`${itemId}${index + 1}`, id, index + 1, `Wandfläche ${index + 1}`, STAMP],
    })),
  ]);
  // The root reads the customers at start.
  await session.execute(`location.reload(); return true;`);
  await reachDashboard(session);
  await navigate(session, "Rechnungen");
  await session.waitFor(`return !!document.querySelector('[data-invoice-id="${id}"]');`);
  await session.click(`[data-invoice-id="${id}"] [aria-label="Rechnung öffnen"]`);
}

describe("invoices", () => {
  let app;
  let profile;
  let session;
  let cups;

  before(async () => {
    app = await startSetUpApp({ cupsQueue: "Rechnung_Test" });
    ({ profile, session, cups } = app);
  });

  after(() => app?.close());

  it("fills, sends, prints, pays, cancels and corrects an invoice, and lists it in the journal", async () => {
    // The customer through its page, so that the root lists it.
    await navigate(session, "Kunden");
    await press(session, "document", "Neuer Kunde");
    await waitScript(session, `return !!document.querySelector(".customer-file");`);
    // Typed key by key, as a user types: three values set in one script right
    // after the file opened were once seen to lose the first one in the page.
    await typeByLabel(session, `document.querySelector(".customer-file")`, { Vorname: "Erika", Nachname: "<Nord>", Ort: "Göttingen" });
    // Each step says whether the typed name is still whole: the file's heading
    // shows what the file holds, then the stored row what was saved.
    assert.equal(await run(session, `return document.querySelector(".customer-file h2").textContent;`), "Erika <Nord>");
    await press(session, `document.querySelector(".customer-file")`, "Speichern");
    await until(async () => (await select(session, "SELECT COUNT(*) AS n FROM customers"))[0].n === 1);
    assert.deepEqual(await select(session, "SELECT first_name, last_name, city FROM customers"), [
      { first_name: "Erika", last_name: "<Nord>", city: "Göttingen" },
    ]);
    await closeCustomerFile(session);
    const [{ id: customerId }] = await select(session, "SELECT id FROM customers");
    await session.runSql([
      {
        query: `INSERT INTO quotes (id, quote_number, customer_id, status, title, description, vat_rate, created_at, updated_at)
                VALUES ('q-1', 500, $2, 'accepted', 'Fassade', '', 19, $1, $1)`,
        values: [STAMP, customerId],
      },
      {
        query: `INSERT INTO quote_items (id, quote_id, position, description, quantity, unit, unit_price, created_at, updated_at)
                VALUES ('qi-1', 'q-1', 1, 'Wand streichen', 12.5, 'm²', 14.5, $1, $1)`,
        values: [STAMP],
      },
      {
        query: `INSERT INTO quote_items (id, quote_id, position, description, quantity, unit, unit_price, created_at, updated_at)
                VALUES ('qi-2', 'q-1', 2, 'Gerüst stellen', 1, 'psch', 250, $1, $1)`,
        values: [STAMP],
      },
      {
        query: `INSERT INTO quote_measurements (id, quote_item_id, sort_order, label, calculation_type, length, width, height, factor, sign, result, created_at, updated_at)
                VALUES ('qm-1', 'qi-1', 1, 'Nordwand', 'area', 5, 2.5, 0, 1, 1, 12.5, $1, $1)`,
        values: [STAMP],
      },
    ]);
    await session.execute(`window.__alerts = []; window.alert = (text) => window.__alerts.push(text); window.confirm = () => true; return true;`);

    await navigate(session, "Rechnungen");
    await press(session, "document", "Neue Rechnung");
    await waitScript(session, `return !!editor();`);
    assert.match(await run(session, `return editor().textContent;`), /Rechnung Nr\. 1000/);
    await fill(session, "editor()", { Rechnungsbezeichnung: "Schlussrechnung Fassade" });
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Angebot übernehmen");
    await waitScript(session, `return dialog("Angebot übernehmen").textContent.includes("Angebot Nr. 500 Fassade");`);
    await press(session, `dialog("Angebot übernehmen")`, "Angebot Nr. 500 Fassade");
    await waitScript(session, `return editor().textContent.includes("Angebot übernommen.") && itemRows().length === 2;`);
    assert.equal((await select(session, "SELECT COUNT(*) AS n FROM invoice_measurements"))[0].n, 1);

    // Two scaffolds instead of one, and a note as text row.
    await run(session, `setValue(itemRows()[1].querySelector('[aria-label="Menge"]'), "2"); return true;`);
    const textRows = await run(session, `return editor().querySelectorAll('textarea[aria-label="Textzeile"]').length;`);
    await press(session, `editor().querySelector(".document-items-toolbar")`, "Textzeile");
    await waitScript(session, `return editor().querySelectorAll('textarea[aria-label="Textzeile"]').length === ${textRows + 1};`);
    await run(session, `setValue([...editor().querySelectorAll('textarea[aria-label="Textzeile"]')].at(-1), "Ausführung im März"); return true;`);
    await fill(session, "editor()", { Status: "sent" });
    const gross = await run(session, `return editor().querySelector(".document-gross strong").textContent.replace(/\\u00a0/g, " ");`);
    assert.equal(gross, "810,69 €"); // (12.5 × 14.5 + 2 × 250) × 1.19
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Rechnung speichern");
    const saved = async () =>
      (await select(session, "SELECT i.status, (SELECT COUNT(*) FROM invoice_items) AS n FROM invoices i WHERE i.invoice_number = 1000"))[0];
    await until(async () => (await saved())?.status === "sent" && (await saved()).n === 3);

    // Printed to the CUPS queue, then saved as PDF.
    await press(session, `editor().querySelector(".quote-editor-footer")`, "PDF / Drucken");
    await waitScript(session, `return !!printDialog();`);
    await waitScript(session, `return field(printDialog(), "Drucker").value === arguments[0];`.replace("arguments[0]", JSON.stringify(cups.queue)), { timeoutMs: 60000 });
    await session.screenshot("invoices-print-dialog");
    await press(session, "printDialog()", "Drucken");
    await waitScript(session, `return !printDialog() && editor().textContent.includes("Rechnung Nr. 1000 wurde an");`, { timeoutMs: 60000 });
    assert.match(await printedJobText(cups.output), /1000/);

    const pdfPath = path.join(profile.home, "Rechnung-1000.pdf");
    fs.writeFileSync(profile.dialogScript, JSON.stringify(pdfPath) + "\n");
    await press(session, `editor().querySelector(".quote-editor-footer")`, "PDF / Drucken");
    await waitScript(session, `return !!printDialog();`);
    await press(session, "printDialog()", "PDF erstellen");
    await waitScript(session, `return editor().textContent.includes("Rechnung Nr. 1000 wurde als PDF gespeichert.");`, { timeoutMs: 60000 });
    assert.match(pdfText(pdfPath).replace(/\u00a0/g, " "), /810,69 €/);

    // A partial payment, then the rest.
    await fill(session, "editor()", { Betrag: "300", Notiz: "Anzahlung" });
    await press(session, "editor()", "Zahlung erfassen");
    await waitScript(session, `return editor().textContent.includes("Offen 510,69");`);
    await fill(session, "editor()", { Betrag: "510.69", Notiz: "Restzahlung" });
    await press(session, "editor()", "Zahlung erfassen");
    await waitScript(session, `return editor().textContent.includes("Offen 0,00");`);
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Schließen");
    await session.click('[data-invoice-id] [aria-label="Rechnung öffnen"]');
    await waitScript(session, `return !!editor() && field(editor(), "Status").value === "paid";`);
    await run(session, `editor().querySelector(".invoice-payments").scrollIntoView({ block: "start" }); return true;`);
    await session.screenshot("invoices-editor-payments");

    // Cancelled, then corrected.
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Stornieren");
    await waitScript(session, `return editor().textContent.includes("Storno – Rechnung Nr. 1001");`);
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Korrektur");
    await waitScript(session, `return editor().textContent.includes("Korrektur – Rechnung Nr. 1002");`);
    // Both new invoices are announced in an alert, not on the page.
    assert.deepEqual(await session.execute(`return window.__alerts;`), [
      "Stornorechnung Nr. 1001 wurde erstellt.",
      "Korrekturrechnung Nr. 1002 wurde als Entwurf angelegt.",
    ]);
    assert.doesNotMatch(await run(session, `return editor().textContent;`), /wurde erstellt|wurde als Entwurf angelegt/);
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Schließen");
    await waitScript(session, `return document.querySelectorAll("[data-invoice-id]").length === 3;`);
    assert.deepEqual(await select(session, "SELECT invoice_number, status FROM invoices ORDER BY invoice_number"), [
      { invoice_number: 1000, status: "paid" },
      { invoice_number: 1001, status: "cancelled" },
      { invoice_number: 1002, status: "draft" },
    ]);
    await session.screenshot("invoices-list");

    // The journal.
    await navigate(session, "Rechnungsausgangsbuch");
    await waitScript(session, `return document.querySelectorAll("[data-journal-invoice]").length === 3;`);
    const today = new Date().toISOString().slice(0, 10);
    await fill(session, "document", { Von: today, Bis: today, Status: "all" });
    await press(session, "document", "Anwenden");
    await waitScript(session, `return document.querySelectorAll("[data-journal-invoice]").length === 3;`);
    await run(session, `setValue(document.querySelector('.invoice-journal-page input[type="search"]'), "storn"); return true;`);
    await waitScript(session, `return document.querySelectorAll("[data-journal-invoice]").length === 2;`);
    await run(session, `document.querySelector('[data-journal-invoice="1000"] button').click(); return true;`);
    await waitScript(session, `return document.querySelector(".invoice-journal-detail").textContent.includes("Anzahlung");`);
    await session.screenshot("invoices-journal");

    const csvPath = path.join(profile.home, "rechnungsausgangsbuch.csv");
    const journalPdf = path.join(profile.home, "rechnungsausgangsbuch.pdf");
    fs.writeFileSync(profile.dialogScript, `${JSON.stringify(csvPath)}\n${JSON.stringify(journalPdf)}\n`);
    await press(session, "document", "CSV exportieren");
    await waitScript(session, `return document.body.textContent.includes("Rechnungsausgangsbuch wurde als CSV gespeichert.");`);
    const read = spawnSync(
      "python3",
      ["-c", "import csv,sys,json; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'))))", csvPath],
      { encoding: "utf8" },
    );
    const csvRows = JSON.parse(read.stdout);
    assert.equal(csvRows.length, 3);
    assert.deepEqual(csvRows.slice(1).map((row) => [row[0], row[2], row[4], row[11]]), [
      // The latest link names the correction; the payment state still says cancelled.
      ["1000", "Erika <Nord>", "Korrigiert durch Nr. 1002", "Storniert"],
      ["1001", "Erika <Nord>", "Storno zu Nr. 1000", "Storniert"],
    ]);

    await press(session, "document", "Drucken / PDF");
    await waitScript(session, `return document.body.textContent.includes("Rechnungsausgangsbuch wurde als PDF gespeichert.");`, { timeoutMs: 60000 });
    const journalText = pdfText(journalPdf);
    const shownDay = today.split("-").reverse().join(".");
    assert.match(journalText, new RegExp(`Zeitraum: ${shownDay.replace(/\./g, "\\.")} bis ${shownDay.replace(/\./g, "\\.")}`));
    assert.match(journalText, /<Nord>/);
    assert.doesNotMatch(journalText, /&lt;/);
  });

  it("lists the 14 positions of a stored invoice, edits the 14th and adds a 15th", async () => {
    await openStoredDraft(session, { id: "inv-14", number: 4000, customer: "Bauhof Vierzehn", title: "Treppenhaus", items: 14, itemId: "ii-" });
    await waitScript(session, `return !!editor() && itemRows().length > 0;`);
    const box = `editor().querySelector(".document-items-scroll")`;
    const shown = await run(session, `return { count: ${box}.dataset.itemCount, height: ${box}.clientHeight, first: itemRows()[0].dataset.itemId };`);
    assert.equal(shown.count, "14");
    assert.ok(shown.height > 100, `Höhe der Positionsliste: ${shown.height}`);
    assert.equal(shown.first, "ii-1");
    await session.screenshot("invoices-stored-items");

    // The last position is reached by scrolling the list and can be changed.
    await run(session, `${box}.scrollTop = ${box}.scrollHeight; return true;`);
    await waitScript(session, `return !!editor().querySelector('[data-item-id="ii-14"]');`);
    await run(session, `setValue(editor().querySelector('[data-item-id="ii-14"] [aria-label="Menge"]'), "3"); return true;`);
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Rechnung speichern");
    await until(async () => (await select(session, "SELECT quantity FROM invoice_items WHERE id = 'ii-14'"))[0]?.quantity === 3);

    // A new position is drawn at the end of the list.
    await press(session, `editor().querySelector(".document-items-toolbar")`, "Position");
    await waitScript(session, `return ${box}.dataset.itemCount === "15" && !!editor().querySelector('tbody[data-index="14"] .item-row');`);
    const added = await run(session, `
      const row = editor().querySelector('tbody[data-index="14"] .item-row').getBoundingClientRect();
      const list = ${box}.getBoundingClientRect();
      return row.height > 0 && row.top >= list.top - 1 && row.bottom <= list.bottom + 1;`);
    assert.equal(added, true);
  });

  // The item box draws only the rows near its view. "12,5x" typed key by key
  // hands "12,5" on before the "x" is refused; the row scrolled away must not
  // take the refusal with it, or the invoice is stored with 12.5.
  it("refuses to save an entry its row could not read after the row was scrolled away, and shows that row", async () => {
    const ITEMS = 60;
    await openStoredDraft(session, { id: "inv-60", number: 4060, customer: "Bauhof Sechzig", title: "Fassade", items: ITEMS, itemId: "i60-" });
    await waitScript(session, `return !!editor() && !!editor().querySelector('[data-item-id="i60-1"]');`);
    const quantity = `editor().querySelector('[data-item-id="i60-1"] [aria-label="Menge"]')`;
    const problem = "„Menge“ ist keine gültige Zahl: „12,5x“.";
    await session.type('.invoice-editor [data-item-id="i60-1"] [aria-label="Menge"]', "12,5x");
    await waitScript(session, `return ${quantity}.parentElement.querySelector(".field-problem")?.textContent === ${JSON.stringify(problem)};`);

    const box = `editor().querySelector(".document-items-scroll")`;
    await run(session, `${box}.scrollTop = ${box}.scrollHeight; return true;`);
    await waitScript(session, `return !!editor().querySelector('[data-item-id="i60-${ITEMS}"]') && !editor().querySelector('[data-item-id="i60-1"]');`);
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Rechnung speichern");
    await waitScript(session, `return [...document.querySelectorAll(".error-box")].some((box) => box.textContent === ${JSON.stringify(`Position 1: ${problem}`)});`);

    // The refused row is back in the box, its text as typed and focused.
    await waitScript(session, `
      const field = ${quantity};
      const row = field.getBoundingClientRect();
      const list = ${box}.getBoundingClientRect();
      return field.value === "12,5x" && document.activeElement === field && row.top >= list.top - 1 && row.bottom <= list.bottom + 1;`);
    await session.screenshot("invoices-refused-row-shown");
    const stored = await select(session, "SELECT quantity FROM invoice_items WHERE invoice_id = 'inv-60' ORDER BY position");
    assert.deepEqual(stored.map((row) => row.quantity), Array(ITEMS).fill(1));
  });

  // "12,5x" typed key by key was read as 12,5 before the "x": no figure shows
  // that guess. The print refused for "ca. 15" names an entry mended before
  // the invoice is stored, so the stored invoice shows no refusal.
  it("shows no figure from a refused quantity, and drops a print refusal once the mended invoice is stored", async () => {
    await openStoredDraft(session, { id: "inv-m", number: 4070, customer: "Treppenhaus Siebzig", title: "Treppenhaus", items: 2, itemId: "im-" });
    const row = (id) => `.invoice-editor [data-item-id="${id}"]`;
    await session.waitFor(`return !!document.querySelector('${row("im-2")} [aria-label="Menge"]');`);
    const figures = `return [
      document.querySelector('${row("im-1")} .item-total').textContent.replace(/\\s+/g, " "),
      document.querySelector(".invoice-editor .document-totals").innerText.replace(/\\s+/g, " ").trim(),
      document.querySelector(".invoice-editor .totals-incomplete")?.textContent ?? null,
      document.querySelector(".invoice-editor .invoice-payment-figures").innerText.replace(/\\s+/g, " ").trim(),
    ];`;
    await session.type(`${row("im-1")} [aria-label="Einzelpreis"]`, "20,10");
    await session.type(`${row("im-1")} [aria-label="Menge"]`, "12,5x");
    await waitScript(session, `return editor().querySelector('${row("im-1")} .field-problem')?.textContent === "„Menge“ ist keine gültige Zahl: „12,5x“.";`);
    assert.deepEqual(await run(session, figures), [
      "—",
      "Netto 10,00 € MwSt. (19 %) 1,90 € Brutto 11,90 €",
      "Summen unvollständig: „Menge“ in Position 1 ist nicht lesbar.",
      "Bezahlt 0,00 € Offen —",
    ]);
    await run(session, `editor().querySelector(".document-totals").scrollIntoView({ block: "center" }); return true;`);
    await session.screenshot("invoices-refused-quantity-sums");

    await session.type(`${row("im-1")} [aria-label="Menge"]`, "ca. 15");
    await press(session, `editor().querySelector(".quote-editor-footer")`, "PDF / Drucken");
    const refusal = "Druckoptionen konnten nicht geöffnet werden: Position 1: „Menge“ ist keine gültige Zahl: „ca. 15“.";
    await waitScript(session, `return [...editor().querySelectorAll(".error-box")].some((box) => box.textContent === ${JSON.stringify(refusal)});`);

    await session.type(`${row("im-1")} [aria-label="Menge"]`, "15");
    await waitScript(session, `return !editor().querySelector(".totals-incomplete");`);
    assert.deepEqual(await run(session, figures), [
      "301,50 €",
      "Netto 311,50 € MwSt. (19 %) 59,19 € Brutto 370,69 €",
      null,
      "Bezahlt 0,00 € Offen 370,69 €",
    ]);
    await press(session, `editor().querySelector(".quote-editor-footer")`, "Rechnung speichern");
    await until(async () => (await select(session, "SELECT quantity FROM invoice_items WHERE id = 'im-1'"))[0]?.quantity === 15);
    await waitScript(session, `return !editor().querySelector(".error-box") && editor().querySelector(".quote-editor-footer button.primary-button").disabled === false;`);
    assert.equal(await run(session, `return !!document.querySelector(".print-options-modal");`), false);
  });

  // Each action's answer replaces the refusals before it: the print refusal
  // of "2.500", mended since, is not left beside the refusal of the save.
  it("shows only the refusal of the last action", async () => {
    await openStoredDraft(session, { id: "inv-r", number: 4080, customer: "Giebel Achtzig", title: "Giebel", items: 1, itemId: "ir-" });
    const row = (id) => `.invoice-editor [data-item-id="${id}"]`;
    await session.waitFor(`return !!document.querySelector('${row("ir-1")} [aria-label="Menge"]');`);
    const boxes = `return [...editor().querySelectorAll(".error-box")].map((box) => box.textContent);`;
    const footer = `editor().querySelector(".quote-editor-footer")`;

    await session.type(`${row("ir-1")} [aria-label="Menge"]`, "2.500");
    await press(session, footer, "PDF / Drucken");
    const printRefusal = "Druckoptionen konnten nicht geöffnet werden: Position 1: „Menge“: „2.500“ ist nicht eindeutig. Bitte „2,5“ oder „2500“ schreiben.";
    await waitScript(session, `return editor().querySelector(".error-box")?.textContent === ${JSON.stringify(printRefusal)};`);
    assert.deepEqual(await run(session, boxes), [printRefusal]);

    await session.type(`${row("ir-1")} [aria-label="Menge"]`, "2500");
    await session.type(`${row("ir-1")} [aria-label="Einzelpreis"]`, "ca. 15");
    await press(session, footer, "Rechnung speichern");
    const saveRefusal = "Position 1: „Einzelpreis“ ist keine gültige Zahl: „ca. 15“.";
    await waitScript(session, `return editor().querySelector(".error-box")?.textContent === ${JSON.stringify(saveRefusal)};`);
    assert.deepEqual(await run(session, boxes), [saveRefusal]);
    await session.screenshot("invoices-last-refusal-only");

    // The measurement taken over stores the mended invoice: no refusal stays.
    await session.type(`${row("ir-1")} [aria-label="Einzelpreis"]`, "15");
    await run(session, `button(document.querySelector('${row("ir-1")}'), "Aufmaß / Massenberechnung").click(); return true;`);
    await waitScript(session, `return !button(dialog("Aufmaß / Massenberechnung"), "Aufmaßzeile").disabled;`);
    await press(session, `dialog("Aufmaß / Massenberechnung")`, "Aufmaßzeile");
    await waitScript(session, `return dialog("Aufmaß / Massenberechnung").querySelectorAll(".measurement-row").length === 1;`);
    await fill(session, `dialog("Aufmaß / Massenberechnung").querySelector(".measurement-row")`, { Länge: "4", Breite: "2,5" });
    await press(session, `dialog("Aufmaß / Massenberechnung")`, "Aufmaß übernehmen");
    await waitScript(session, `return !dialog("Aufmaß / Massenberechnung") && editor().textContent.includes("Aufmaß übernommen");`);
    assert.deepEqual(await run(session, boxes), []);
    await until(async () => (await select(session, "SELECT quantity, unit_price FROM invoice_items WHERE id = 'ir-1'"))[0]?.quantity === 10);
    assert.deepEqual(await select(session, "SELECT quantity, unit_price FROM invoice_items WHERE id = 'ir-1'"), [{ quantity: 10, unit_price: 15 }]);
  });

  // Scrolled to position 32, the refused entry of position 38 stands cut at
  // the box's lower edge: saving names its position and brings the field
  // and its message wholly into view.
  it("names the position of a refused entry and shows the field wholly with its message", async () => {
    await openStoredDraft(session, { id: "inv-62", number: 4090, customer: "Zeile Zweiundsechzig", title: "Wohnanlage", items: 62, itemId: "i62-" });
    await waitScript(session, `return !!editor() && !!editor().querySelector('[data-item-id="i62-1"]');`);
    const box = `editor().querySelector(".document-items-scroll")`;
    const quantity = `editor().querySelector('[data-item-id="i62-38"] [aria-label="Menge"]')`;
    const row32 = `editor().querySelector('[data-item-id="i62-32"]')`;
    // Position 32 at the top of the box, then a little further down, so that
    // position 38's field stands cut at the lower edge.
    await run(session, `${box}.scrollTop = 31 * 98; return true;`);
    await waitScript(session, `return !!${row32};`);
    await run(session, `${box}.scrollTop += ${row32}.getBoundingClientRect().top - ${box}.getBoundingClientRect().top - editor().querySelector(".document-items-table thead").offsetHeight; return true;`);
    await waitScript(session, `return !!${quantity};`);
    await run(session, `setValue(${quantity}, "12,5x"); return true;`);
    const problem = "„Menge“ ist keine gültige Zahl: „12,5x“.";
    await waitScript(session, `return ${quantity}.parentElement.querySelector(".field-problem")?.textContent === ${JSON.stringify(problem)};`);
    await run(session, `
      const list = ${box}.getBoundingClientRect();
      ${box}.scrollTop += ${quantity}.getBoundingClientRect().top - list.bottom + 12;
      window.scrollTo(0, 0);
      return true;`);
    const inView = fieldInViewScript(box, quantity);
    assert.equal(await run(session, `${inView} return !!entry && !wholly(entry) && !!${row32};`), true, "position 38's field is cut at the box's lower edge before saving");

    await press(session, `editor().querySelector(".quote-editor-footer")`, "Rechnung speichern");
    await waitScript(session, `return [...document.querySelectorAll(".error-box")].some((box) => box.textContent === ${JSON.stringify(`Position 38: ${problem}`)});`);
    await waitScript(session, `${inView} return document.activeElement === entry && !!message && wholly(entry) && wholly(message);`);
    await session.screenshot("invoices-refused-field-in-view");
    const stored = await select(session, "SELECT quantity FROM invoice_items WHERE invoice_id = 'inv-62' ORDER BY position");
    assert.deepEqual(stored.map((entry) => entry.quantity), Array(62).fill(1));
  });
});
