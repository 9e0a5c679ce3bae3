import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { chooseFileInput, completeSetup, navigate, PAGE_FORM_HELPERS, reachDashboard, waitForText } from "./appFlows.mjs";
import { camtStatement, importStatement, openBankImport, SAVINGS_HEADER, windows1252File } from "./bankFiles.mjs";
import { localeEnvironment } from "./locales.mjs";
import { datanorm, tenderXml } from "./tenderFiles.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";

// The program under the system locale of a German desktop, and under an
// English and the plain one: every amount typed, imported, stored, printed
// and exported keeps its cents. Under de_DE the C library reads "153.53" as
// 153 unless the program keeps LC_NUMERIC at "C"; SQLite's JSON functions,
// through which the bank and material imports and the planning board's hours
// pass, read their numbers with it.

const STAMP = "2026-03-02T08:15:00.000Z";

const HELPERS = `${PAGE_FORM_HELPERS}
  const dialog = (selector) => document.querySelector(selector);
  const editor = () => document.querySelector(".quote-editor, .invoice-editor");
  const footer = () => editor().querySelector(".quote-editor-footer");
  const printDialog = () => document.querySelector(".print-options-modal");
  const message = () => document.querySelector(".data-exchange-message")?.textContent ?? "";
`;
const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const until = (session, body, options) => session.waitFor(`${HELPERS} try { ${body} } catch { return false; }`, options);
// Presses a button of a scope once it is enabled: a click on a button that a
// running action disabled would be lost.
async function press(session, scope, text) {
  await until(session, `return !button(${scope}, ${JSON.stringify(text)}).disabled;`);
  await run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]);
}
const pdfText = (file) => execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" }).replace(/\u00a0/g, " ");

// Opens a stored quote or invoice from its list and saves it unchanged.
async function openAndSave(session, opener, rows, saveLabel) {
  await until(session, `return !!document.querySelector(${JSON.stringify(opener)});`);
  await session.click(opener);
  await until(session, `return editor().querySelectorAll(".item-row").length === ${rows};`);
  await press(session, "editor()", saveLabel);
  await until(session, `return !button(footer(), "PDF / Drucken").disabled;`);
}

// Writes the open document through its print options' `action` into `file`,
// which the save dialog answers, and waits for the editor's `done` text.
async function saveThroughPrintDialog({ session, profile }, action, file, done) {
  fs.writeFileSync(profile.dialogScript, `${JSON.stringify(file)}\n`);
  await press(session, "footer()", "PDF / Drucken");
  await until(session, "return !!printDialog();");
  await press(session, "printDialog()", action);
  await until(session, `return document.body.textContent.includes(${JSON.stringify(done)});`, { timeoutMs: 120000 });
  return file;
}

function isoDaysAgo(days) {
  const date = new Date();
  date.setUTCDate(date.getUTCDate() - days);
  return date.toISOString().slice(0, 10);
}

// The Monday of today's week as the planning board computes it.
function currentMonday() {
  const today = new Date();
  const noon = new Date(Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate(), 12));
  noon.setUTCDate(noon.getUTCDate() - ((noon.getUTCDay() + 6) % 7));
  return noon.toISOString().slice(0, 10);
}

// A customer with the address an e-invoice needs; invoices 1001 (50 net) and
// 1002 (79,02 net) that one transfer of 153,53 settles, 1003 overdue for
// dunning, 1004 of 12,5 m² at 20 € to print and export; a quote of 10 units
// of a service calculated at 22,5 minutes each behind a project for the
// planning board.
function seed() {
  const invoice = (id, number, due, [quantity, price]) => [
    {
      query: `INSERT INTO invoices (id, invoice_number, customer_id, status, title, payment_terms, invoice_date, due_date, vat_rate, created_at, updated_at)
              VALUES ($1, $2, 'c-1', 'sent', 'Treppenhaus', '14 Tage ohne Abzug', $3, $3, 19, $4, $4)`,
      values: [id, number, due, STAMP],
    },
    {
      query: `INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, created_at, updated_at)
              VALUES ($1, $2, 1, 'Wände streichen', $3, 'm²', $4, $5, $5)`,
      values: [`${id}-1`, id, quantity, price, STAMP],
    },
  ];
  const setting = (key, value) => ({ query: "INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)", values: [key, value] });
  return [
    {
      query: `INSERT INTO customers (id, customer_number, customer_type, company, street, house_number, postal_code, city, created_at, updated_at)
              VALUES ('c-1', 10001, 'company', 'Wohnbau Nord GmbH', 'Hafenstraße', '3', '20457', 'Hamburg', $1, $1)`,
      values: [STAMP],
    },
    ...invoice("i-a", 1001, isoDaysAgo(-10), [1, 50]),
    ...invoice("i-b", 1002, isoDaysAgo(-10), [1, 79.02]),
    ...invoice("i-d", 1003, isoDaysAgo(31), [1, 100]),
    ...invoice("i-e", 1004, isoDaysAgo(-14), [12.5, 20]),
    setting("company_name", "Malerbetrieb Farbe & Form GmbH"),
    setting("company_street", "Hauptstraße"),
    setting("company_postal_code", "50667"),
    setting("company_city", "Köln"),
    setting("company_vat_id", "DE123456789"),
    {
      query: "INSERT INTO service_catalog (id, service_number, name, time_per_unit, created_at, updated_at) VALUES ('s-1', '900', 'Lackieren', 22.5, $1, $1)",
      values: [STAMP],
    },
    {
      query: "INSERT INTO quotes (id, quote_number, customer_id, title, created_at, updated_at) VALUES ('q-plan', 900, 'c-1', 'Fenster', $1, $1)",
      values: [STAMP],
    },
    {
      query: `INSERT INTO quote_items (id, quote_id, position, description, quantity, unit, service_id, service_snapshot, created_at, updated_at)
              VALUES ('qi-plan', 'q-plan', 1, 'Lackieren', 10, 'Stk', 's-1', $2, $1, $1)`,
      values: [STAMP, JSON.stringify({ serviceId: "s-1", name: "Lackieren", unit: "Stk", timePerUnit: 22.5 })],
    },
    {
      query: "INSERT INTO projects (id, project_number, customer_id, quote_id, status, title, created_at, updated_at) VALUES ('p-1', 1000, 'c-1', 'q-plan', 'active', 'Fenster', $1, $1)",
      values: [STAMP],
    },
    {
      query: "INSERT INTO employees (id, employee_number, first_name, last_name, status, created_at, updated_at) VALUES ('e-1', 100, 'Paul', 'Pinsel', 'active', $1, $1)",
      values: [STAMP],
    },
  ];
}

// A savings bank's CSV with a transfer for invoices 1001 and 1002, a fee and
// a credit, and a camt.053 statement with one debit.
const SAVINGS_CSV = [
  SAVINGS_HEADER,
  '"DE02120300000000202051";"06.01.25";"06.01.25";"GUTSCHR. UEBERWEISUNG";"RE 1001 1002";"";"";"RE-1001-1002";"";"";"";"Wohnbau Nord GmbH";"DE89370400440532013000";"COBADEFFXXX";"153,53";"EUR";"Umsatz gebucht"',
  '"DE02120300000000202051";"07.01.25";"07.01.25";"ENTGELT";"Kontoführung";"";"";"";"";"";"";"";"";"";"-4,90";"EUR";"Umsatz gebucht"',
  '"DE02120300000000202051";"08.01.25";"08.01.25";"GUTSCHR. UEBERWEISUNG";"Anzahlung";"";"";"ANZ-7";"";"";"";"Hausverwaltung Berger";"DE89370400440532013000";"COBADEFFXXX";"119,00";"EUR";"Umsatz gebucht"',
  "",
].join("\r\n");

const CAMT = camtStatement("2025-01-10", [["29.99", "DBIT", "2025-01-09", "E2E-PINSEL", "Pinsel und Rollen"]]);

const FLOWS = {
  async "imports a savings bank CSV and a camt.053 statement with their cents"({ session, profile }) {
    const csv = path.join(profile.home, "Sparkasse_Umsaetze.csv");
    windows1252File(csv, SAVINGS_CSV);
    const camt = path.join(profile.home, "auszug_2025-01.xml");
    fs.writeFileSync(camt, CAMT);
    await openBankImport(session);
    await importStatement(session, csv, "3 neue Umsätze importiert, 0 Dubletten übersprungen.");
    await importStatement(session, camt, "1 neue Umsätze importiert, 0 Dubletten übersprungen.");
    assert.deepEqual(await session.selectSql("SELECT text, amount FROM finance_transactions ORDER BY booking_date"), [
      { text: "RE 1001 1002", amount: 153.53 },
      { text: "Kontoführung", amount: -4.9 },
      { text: "Anzahlung", amount: 119 },
      { text: "Pinsel und Rollen", amount: -29.99 },
    ]);
  },

  async "splits the imported 153,53 over two invoices and settles both to the cent"({ session }) {
    const [{ id }] = await session.selectSql("SELECT id FROM finance_transactions WHERE text = 'RE 1001 1002'");
    await navigate(session, "OP-Abgleich");
    const allocate = async (invoiceId, expected) => {
      await until(session, `return !!document.querySelector('[data-payment-id="${id}"]');`);
      await session.click(`[data-payment-id="${id}"]`);
      await until(session, `return !!document.querySelector('[data-invoice-id="${invoiceId}"]');`);
      await session.click(`[data-invoice-id="${invoiceId}"]`);
      await waitForText(session, ".matching-message", expected);
    };
    // "Restbetrag" is what stays open of the invoice.
    await allocate("i-a", "Zahlung 59,50\u00a0€ zugeordnet. Restbetrag: 0,00\u00a0€.");
    await allocate("i-b", "Zahlung 94,03\u00a0€ zugeordnet. Restbetrag: 0,00\u00a0€.");
    assert.deepEqual(
      await session.selectSql(
        "SELECT invoice_id, allocated_amount FROM payment_allocations WHERE transaction_id = $1 ORDER BY invoice_id",
        [id],
      ),
      [
        { invoice_id: "i-a", allocated_amount: 59.5 },
        { invoice_id: "i-b", allocated_amount: 94.03 },
      ],
    );
  },

  async "takes over a DATANORM file and a priced tender with cent prices"({ session, profile }) {
    await navigate(session, "Datenaustausch");
    const articles = path.join(profile.home, "ARTIKEL.001");
    fs.writeFileSync(articles, datanorm([["310100", "Fassadenfarbe", "1249"], ["310200", "Tiefgrund", "1899"]]));
    await chooseFileInput(session, 'input[type=file][aria-label="Material Import: Datei auswählen"]', articles);
    await until(session, `return document.querySelectorAll(".import-preview tbody tr").length === 2;`);
    assert.match(await run(session, `return document.querySelector(".import-preview").textContent;`), /12,49\u00a0€.*18,99\u00a0€/);
    await press(session, "document", "Alle Treffer auswählen");
    await press(session, "document", "Ausgewählte übernehmen");
    await until(session, `return message().startsWith("Übernommen");`);
    assert.equal(await run(session, "return message();"), "Übernommen: 2, aktualisiert: 0, übersprungen: 0");
    assert.deepEqual(await session.selectSql("SELECT article_number, purchase_price FROM materials ORDER BY article_number"), [
      { article_number: "310100", purchase_price: 12.49 },
      { article_number: "310200", purchase_price: 18.99 },
    ]);

    const tender = path.join(profile.home, "Fassade.x83");
    fs.writeFileSync(tender, tenderXml([["0010", "Wand streichen", "3"], ["0020", "Decke streichen", "2"]]));
    await chooseFileInput(session, 'input[type=file][aria-label="GAEB-Ausschreibung öffnen: Datei auswählen"]', tender);
    await until(session, `return document.querySelectorAll(".tender-table tbody tr").length === 2;`);
    const ordinals = await session.execute(`return [...document.querySelectorAll(".tender-table tbody tr td:first-child")].map((c) => c.textContent);`);
    for (const [index, price] of ["12,49", "18,99"].entries()) {
      await session.type(`input[aria-label="Einheitspreis Position ${ordinals[index]}"]`, price);
    }
    await until(session, `return document.querySelector(".tender-sum strong").textContent === "75,45\u00a0€";`);
    await press(session, "document", "Angebot erstellen");
    await until(session, `return !!document.querySelector(".tender-quote-status");`);
    assert.match(await run(session, "return message();"), /^Angebot Nr\. \d+ wurde aus der GAEB-Ausschreibung erstellt\.$/);
    for (const ordinal of ordinals) await session.click(`input[aria-label="Position ${ordinal} in Leistungsstamm übernehmen"]`);
    await press(session, "document", "Auswahl für Leistungsstamm vorbereiten");
    await until(session, `return document.querySelectorAll(".import-preview tbody tr").length === 2;`);
    await press(session, "document", "Ausgewählte übernehmen");
    await until(session, `return message() === "Übernommen: 2, aktualisiert: 0, übersprungen: 0";`);
    assert.deepEqual(await session.selectSql("SELECT name, sale_price FROM service_catalog WHERE id <> 's-1' ORDER BY name"), [
      { name: "Decke streichen", sale_price: 18.99 },
      { name: "Wand streichen", sale_price: 12.49 },
    ]);
    assert.deepEqual(
      await session.selectSql("SELECT quantity, unit_price FROM quote_items WHERE quote_id <> 'q-plan' ORDER BY position"),
      [
        { quantity: 3, unit_price: 12.49 },
        { quantity: 2, unit_price: 18.99 },
      ],
    );
  },

  async "saves and prints the tender's quote with its totals"(app) {
    const { session, profile } = app;
    const [{ id, quote_number: number }] = await session.selectSql("SELECT id, quote_number FROM quotes WHERE id <> 'q-plan'");
    await navigate(session, "Angebote");
    await openAndSave(session, `[data-quote-id="${id}"] [aria-label="Angebot öffnen"]`, 2, "Angebot speichern");
    const pdf = path.join(profile.home, `Angebot-${number}.pdf`);
    const text = pdfText(await saveThroughPrintDialog(app, "PDF erstellen", pdf, `Angebot Nr. ${number} wurde als PDF gespeichert.`));
    // 3 × 12,49 + 2 × 18,99 net, 19 % VAT.
    for (const figure of ["37,47 €", "37,98 €", "75,45 €", "14,34 €", "89,79 €"]) assert.ok(text.includes(figure), `${figure} fehlt in: ${text}`);
    await press(session, "footer()", "Schließen");
  },

  async "prints an invoice, exports it as e-invoice and books a payment on it"(app) {
    const { session, profile } = app;
    await navigate(session, "Rechnungen");
    await openAndSave(session, '[data-invoice-id="i-e"] [aria-label="Rechnung öffnen"]', 1, "Rechnung speichern");
    const pdf = path.join(profile.home, "Rechnung-1004.pdf");
    const text = pdfText(await saveThroughPrintDialog(app, "PDF erstellen", pdf, "Rechnung Nr. 1004 wurde als PDF gespeichert."));
    for (const figure of ["250,00 €", "47,50 €", "297,50 €"]) assert.ok(text.includes(figure), `${figure} fehlt in: ${text}`);

    const hybrid = path.join(profile.home, "E-Rechnung-1004.pdf");
    await saveThroughPrintDialog(app, "ZUGFeRD E-Rechnung", hybrid, "ZUGFeRD E-Rechnung Nr. 1004 wurde gespeichert.");
    const xml = path.join(profile.home, "factur-x-1004.xml");
    execFileSync("pdfdetach", ["-save", "1", "-o", xml, hybrid]);
    const amount = (name) => execFileSync("xmllint", ["--xpath", `string(//*[local-name()='${name}'])`, xml], { encoding: "utf8" }).trim();
    assert.deepEqual(
      ["ChargeAmount", "BilledQuantity", "LineTotalAmount", "TaxBasisTotalAmount", "TaxTotalAmount", "GrandTotalAmount", "DuePayableAmount"].map(amount),
      ["20.00", "12.5", "250.00", "250.00", "47.50", "297.50", "297.50"],
    );
    await run(session, "printDialog() && button(printDialog(), 'Abbrechen').click(); return true;");
    await until(session, "return !printDialog();");

    await run(session, `setValue(field(editor(), "Betrag"), "97,50"); setValue(field(editor(), "Notiz"), "Anzahlung"); return true;`);
    await press(session, "editor()", "Zahlung erfassen");
    await until(session, `return editor().textContent.includes("Offen 200,00");`);
    assert.deepEqual(await session.selectSql("SELECT amount FROM invoice_payments WHERE invoice_id = 'i-e'"), [{ amount: 97.5 }]);
    await press(session, "footer()", "Schließen");
  },

  async "records a dunning fee of 2,50 and books a payment on the overdue invoice"({ session }) {
    await navigate(session, "Offene Posten");
    await until(session, `return !!button(document, "1003");`);
    await press(session, "document", "1003");
    const modal = `dialog(".receivables-modal")`;
    // The level is proposed before the dunning settings have answered; the
    // fee typed before their default arrives would be overwritten by it.
    await until(session, `return field(${modal}, "Mahnstufe").value !== "" && field(${modal}, "Mahngebühr").value === "10,00";`);
    await run(session, `setValue(field(${modal}, "Mahngebühr"), "2,50"); return true;`);
    await press(session, modal, "Mahnung protokollieren");
    await until(session, `return ${modal}.querySelectorAll(".receivables-dunning-line").length === 1;`);
    assert.deepEqual(await session.selectSql("SELECT fee FROM dunning_entries WHERE invoice_id = 'i-d'"), [{ fee: 2.5 }]);
    await run(session, `setValue(field(${modal}, "Betrag"), "12,34"); return true;`);
    await press(session, modal, "Zahlung buchen");
    await until(session, `return !${modal};`);
    assert.deepEqual(await session.selectSql("SELECT amount FROM invoice_payments WHERE invoice_id = 'i-d'"), [{ amount: 12.34 }]);
  },

  async "plans from a service's 22,5 minutes per unit"({ session }) {
    await navigate(session, "Planung");
    const monday = currentMonday();
    // The buttons stand once the employees are in, and take a click once the projects are too.
    await until(session, `return document.querySelector('tr[data-employee-id="e-1"] td[data-day="${monday}"] .planning-add')?.disabled === false;`);
    await session.click(`tr[data-employee-id="e-1"] td[data-day="${monday}"] .planning-add`);
    await until(session, `return !!dialog(".planning-modal");`);
    // 10 × 22,5 minutes.
    await until(session, `return dialog(".planning-modal .planning-hours-row strong").textContent === "3 Std. 45 Min.";`);
    await press(session, `dialog(".planning-modal")`, "Abbrechen");
  },
};

const ALL = Object.keys(FLOWS);
// A short run under the other locales: the flows whose numbers pass through
// the C library, and one printed document.
const SHORT = ALL.filter((name) => /camt|splits|DATANORM|invoice,|minutes/.test(name));

for (const [locale, flows] of [
  ["de_DE.UTF-8", ALL],
  ["en_US.UTF-8", SHORT],
  ["C.UTF-8", SHORT],
]) {
  describe(`figures under the system locale ${locale}`, () => {
    const app = {};
    before(async () => {
      app.profile = makeProfile();
      app.session = await startApp(app.profile, localeEnvironment(locale, path.join(app.profile.home, "locale")));
      await app.session.setScriptTimeout(180_000);
      await completeSetup(app.session);
      await app.session.runSql(seed());
      // The root loads the customers at start; a reload hands the new one to the pages.
      await app.session.execute("location.reload(); return true;");
      await reachDashboard(app.session);
    });
    after(async () => {
      await app.session?.close();
      await app.profile?.remove();
    });
    for (const name of flows) it(name, () => FLOWS[name](app));
  });
}
