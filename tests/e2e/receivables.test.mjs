import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { completeSetup, navigate, PAGE_FORM_HELPERS } from "./appFlows.mjs";
import { useApp } from "./webdriver.mjs";

// Open items, dunning, payment matching and refunds in the real window, on
// the file the application itself created.

const STAMP = "2026-03-02T08:15:00.000Z";

function isoDaysAgo(days) {
  const date = new Date();
  date.setUTCDate(date.getUTCDate() - days);
  return date.toISOString().slice(0, 10);
}

const HELPERS = `
${PAGE_FORM_HELPERS}
  const figure = (name) => document.querySelector('[data-figure="' + name + '"]').textContent;
  const control = (label) => document.querySelector('[aria-label="' + label + '"]');
  const dialog = () => document.querySelector('.receivables-modal');
  const reversalDialog = () => document.querySelector('.receivables-reversal-modal');
`;

const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const until = (session, body) => session.waitFor(`${HELPERS} ${body}`);

// Invoices 1000 (overdue by 31 days), 1001, and 1002 that a cancellation
// invoice 1003 reverses; each 100 net at 19 %.
function invoiceRows() {
  const rows = [
    {
      query: "INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at) VALUES ('c-1', 10001, 'company', 'Wohnbau Nord GmbH', $1, $1)",
      values: [STAMP],
    },
    {
      query:
        "CREATE TABLE IF NOT EXISTS invoice_links(id TEXT PRIMARY KEY,source_invoice_id TEXT NOT NULL,target_invoice_id TEXT NOT NULL,relation_type TEXT NOT NULL,created_at TEXT NOT NULL)",
    },
  ];
  const invoices = [
    ["i-1000", 1000, "sent", isoDaysAgo(31)],
    ["i-1001", 1001, "sent", isoDaysAgo(-10)],
    ["i-1002", 1002, "sent", isoDaysAgo(5)],
    ["i-1003", 1003, "sent", isoDaysAgo(5)],
  ];
  for (const [id, number, status, due] of invoices) {
    rows.push(
      {
        query: "INSERT INTO invoices (id, invoice_number, customer_id, status, vat_rate, invoice_date, due_date, created_at, updated_at) VALUES ($1, $2, 'c-1', $3, 19, $4, $4, $5, $5)",
        values: [id, number, status, due, STAMP],
      },
      {
        query: "INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) VALUES ($1, $2, 1, 1, $3, $4, $4)",
        values: [`${id}-1`, id, id === "i-1003" ? -100 : 100, STAMP],
      },
    );
  }
  rows.push({ query: "INSERT INTO invoice_links VALUES ('l-1', 'i-1002', 'i-1003', 'storno', $1)", values: [STAMP] });
  return rows;
}

describe("open items, dunning, matching and refunds", () => {
  const app = useApp();

  it("proposes level 3, protocols it once, saves the letter, books and reverses a payment", async () => {
    const { session, profile } = app;
    await completeSetup(session);
    await session.runSql(invoiceRows());
    await navigate(session, "Offene Posten");
    await session.waitForText("Zahlungseingänge erfassen und fällige Rechnungen im Blick behalten.");
    await until(session, "return figure('count') === '2';");
    const listed = await run(session, "return [...document.querySelectorAll('tbody tr')].map((r) => r.querySelector('td').textContent);");
    assert.deepEqual(listed, ["1000", "1001"]);
    await session.waitForText("Zahlungsziel 14 Tage");
    await session.screenshot("receivables-page");

    await run(session, "button(document, '1000').click(); return true;");
    await until(session, "return dialog() && field(dialog(), 'Mahnstufe').value === '3';");
    assert.equal(await run(session, "return field(dialog(), 'Mahngebühr').value;"), "10,00");
    await run(session, "setValue(field(dialog(), 'Notiz'), 'Letzte Erinnerung'); return true;");
    await run(session, "button(dialog(), 'Mahnung protokollieren').click(); return true;");
    // the button reads " Wird protokolliert…" until the lists are reloaded
    await until(
      session,
      "return dialog().querySelectorAll('.receivables-dunning-line').length === 1 && [...dialog().querySelectorAll('button')].some((b) => b.textContent.trim() === 'Mahnung protokollieren');",
    );
    await run(session, "button(dialog(), 'Mahnung protokollieren').click(); return true;");
    await session.waitForText("Diese Mahnung wurde bereits protokolliert.");
    await session.screenshot("receivables-dialog");

    const target = path.join(profile.home, "mahnung-1000.pdf");
    fs.writeFileSync(profile.dialogScript, `${JSON.stringify(target)}\n`);
    await run(session, "button(dialog(), 'Mahnschreiben drucken / PDF').click(); return true;");
    await session.waitForText("Mahnschreiben wurde als PDF gespeichert.", { timeoutMs: 60000 });
    const text = spawnSync("pdftotext", [target, "-"], { encoding: "utf8" }).stdout.replace(/\s+/g, " ");
    for (const expected of ["3. Mahnung", "Mahngebühr: 10,00 €", "Gesamtforderung: 129,00 €", "Notiz: Letzte Erinnerung"]) {
      assert.ok(text.includes(expected), `${expected} fehlt in: ${text}`);
    }
    const asked = fs.readFileSync(profile.dialogLog, "utf8");
    assert.match(asked, /3-Mahnung-Rechnung-1000\.pdf/);

    await run(session, "setValue(field(dialog(), 'Betrag'), '50'); button(dialog(), 'Zahlung buchen').click(); return true;");
    await until(session, "return dialog() === null && figure('open') === '188,00\u00a0€';");
    await run(session, "button(document, '1000').click(); return true;");
    await until(session, "return dialog() && dialog().querySelectorAll('.receivables-payment').length === 1;");
    await run(session, "button(dialog(), 'Zahlung zurücknehmen').click(); return true;");
    await until(session, "return reversalDialog() !== null;");
    assert.equal(await run(session, "return button(reversalDialog(), 'Rücknahme bestätigen').disabled;"), true);
    await run(session, "setValue(field(reversalDialog(), 'Rücknahmebetrag'), '20'); setValue(field(reversalDialog(), 'Grund der Rücknahme'), 'Fehlbuchung'); return true;");
    await session.screenshot("receivables-reversal-dialog");
    await run(session, "button(reversalDialog(), 'Rücknahme bestätigen').click(); return true;");
    await session.screenshot("receivables-reversal-confirmed");
    await until(session, "return reversalDialog() === null && dialog().textContent.includes('zurückgenommen 20,00\u00a0€');");
    await session.waitForText("Grund: Fehlbuchung");
    await session.screenshot("receivables-after-reversal");
    await run(session, "button(dialog(), 'Schließen').click(); return true;");
    await until(session, "return figure('open') === '208,00\u00a0€';");
  });

  it("ranks the invoice named in the reference first, allocates 200 over two invoices and then drops the payment", async () => {
    const { session } = app;
    await navigate(session, "Bank & Kasse");
    await session.waitForText("Zahlungen erfassen und mit offenen Posten abgleichen.");
    await session.runSql([
      { query: "INSERT INTO cash_bank_accounts VALUES ('k-1', 'Hausbank', 'bank', '1200', '', 1, $1)", values: [STAMP] },
      {
        query: "INSERT INTO finance_transactions VALUES ('t-1', 'k-1', $1, 200, 'Gutschrift', 'RE 1000', NULL, NULL, 0, $2)",
        values: [isoDaysAgo(1), STAMP],
      },
    ]);
    await navigate(session, "OP-Abgleich");
    await until(session, "return document.querySelectorAll('[data-payment-id]').length === 1;");
    await run(session, "document.querySelector('[data-payment-id]').click(); return true;");
    await until(session, "return document.querySelectorAll('[data-invoice-id]').length === 2;");
    const first = await run(session, "return document.querySelector('[data-invoice-id]').dataset.invoiceId;");
    assert.equal(first, "i-1000");
    await session.screenshot("payment-matching-page");
    await run(session, "document.querySelector('[data-invoice-id]').click(); return true;");
    await session.waitForText("Zahlung 89,00\u00a0€ zugeordnet. Restbetrag: 0,00\u00a0€.");
    await run(session, "document.querySelector('[data-payment-id]').click(); return true;");
    await until(session, "return document.querySelectorAll('[data-invoice-id]').length === 1;");
    await run(session, "document.querySelector('[data-invoice-id]').click(); return true;");
    await session.waitForText("Zahlung 111,00\u00a0€ zugeordnet. Restbetrag: 8,00\u00a0€.");
    await session.waitForText("Keine ungeklärten Zahlungseingänge.");
  });

  it("records 12,50 and says what is wrong with abc", async () => {
    const { session } = app;
    await navigate(session, "Rückzahlungen");
    await session.waitForText("Finanzielle Rückläufer und Gutschriften separat dokumentieren.");
    await run(session, "setValue(control('Betrag'), '12,50'); setValue(control('Grund / Text'), 'Doppelt bezahlt'); button(document, 'Erfassen').click(); return true;");
    await until(session, "return document.querySelectorAll('tbody tr').length === 1;");
    const cells = await run(session, "return [...document.querySelectorAll('tbody tr td')].map((c) => c.textContent);");
    assert.deepEqual(cells.slice(1), ["Rückzahlung", "Doppelt bezahlt", "12,50\u00a0€"]);
    // The booking date as stored, year-month-day.
    assert.match(cells[0], /^\d{4}-\d{2}-\d{2}$/);
    await run(session, "setValue(control('Betrag'), 'abc'); button(document, 'Erfassen').click(); return true;");
    await session.waitForText("„Betrag“ ist keine gültige Zahl: „abc“.");
    await session.screenshot("refunds-page");
    assert.equal(await run(session, "return document.querySelectorAll('tbody tr').length;"), 1);
  });
});
