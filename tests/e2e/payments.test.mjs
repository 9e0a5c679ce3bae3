import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { completeSetup, navigate, PAGE_FORM_HELPERS, scriptPrompts } from "./appFlows.mjs";
import { localeEnvironment } from "./locales.mjs";
import { makeProfile, startApp, useApp } from "./webdriver.mjs";

// Bank & Kasse and the payment migration in the real window, on the file the
// application itself created.

const STAMP = "2026-03-02T08:15:00.000Z";

const HELPERS = `
${PAGE_FORM_HELPERS}
  const figure = (name) => document.querySelector('[data-figure="' + name + '"]').textContent;
  const control = (label) => document.querySelector('[aria-label="' + label + '"]');
`;

const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, text) => run(session, "button(document, arguments[0]).click(); return true;", [text]);
const figureIs = (session, name, value) =>
  session.waitFor(`${HELPERS} return figure(${JSON.stringify(name)}) === ${JSON.stringify(value)};`);

// The tables of an older installation: payments kept only in invoice_payments.
const OLD_PAYMENTS = [
  "CREATE TABLE IF NOT EXISTS invoice_payments(id TEXT PRIMARY KEY,invoice_id TEXT NOT NULL,amount REAL NOT NULL,payment_date TEXT NOT NULL,reference TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL)",
  "CREATE TABLE IF NOT EXISTS payment_allocations(id TEXT PRIMARY KEY,transaction_id TEXT NOT NULL,invoice_id TEXT NOT NULL,invoice_type TEXT NOT NULL,allocated_amount REAL NOT NULL,allocation_date TEXT NOT NULL,created_at TEXT NOT NULL)",
].map((query) => ({ query }));

const SEED = [
  ...OLD_PAYMENTS,
  {
    query: "INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at) VALUES ('c-1', 10001, 'company', 'Wohnbau Nord GmbH', $1, $1)",
    values: [STAMP],
  },
  {
    query: "INSERT INTO invoices (id, invoice_number, customer_id, status, vat_rate, created_at, updated_at) VALUES ('i-1', 1001, 'c-1', 'sent', 19, $1, $1)",
    values: [STAMP],
  },
  {
    query: "INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) VALUES ('i-1-1', 'i-1', 1, 1, 100, $1, $1)",
    values: [STAMP],
  },
  { query: "INSERT INTO invoice_payments VALUES ('p-1', 'i-1', 50, '2024-05-01', 'Überweisung', '2024-05-01 10:00:00')" },
  { query: "INSERT INTO invoice_payments VALUES ('p-2', 'i-1', 20, '2024-06-01', 'bar', '2024-06-01 10:00:00')" },
];

describe("bank & cash and the payment migration", () => {
  const app = useApp();

  it("creates a bank account through both prompts, books in German notation and deactivates it", async () => {
    const { session } = app;
    await completeSetup(session);
    await navigate(session, "Bank & Kasse");
    await session.waitForText("Zahlungen erfassen und mit offenen Posten abgleichen.");
    await scriptPrompts(session, ["Hausbank", "1200"]);
    await press(session, "Bank");
    await figureIs(session, "accounts", "1");
    assert.match(await run(session, "return control('Konto').selectedOptions[0].textContent;"), /^Hausbank · Bank · .{4}$/);

    for (const [typed, count] of [["12,50", "1"], ["-7,5", "2"]]) {
      await run(session, "setValue(control('Betrag'), arguments[0]); setValue(control('Buchungstext'), 'Test ' + arguments[0]); return true;", [typed]);
      await press(session, "Buchen");
      await figureIs(session, "movements", count);
    }
    assert.equal(await run(session, "return figure('balance');"), "5,00\u00a0€");
    const cells = await run(session, "return [...document.querySelectorAll('tbody tr')].map((r) => [...r.querySelectorAll('td')].map((c) => c.textContent));");
    assert.deepEqual(cells.map((row) => [row[1], row[4], row[5]]).sort(), [
      ["Hausbank", "-7,50\u00a0€", "offen"],
      ["Hausbank", "12,50\u00a0€", "offen"],
    ]);
    await session.screenshot("bank-cash-page");

    await run(session, "setValue(control('Betrag'), 'abc'); return true;");
    await press(session, "Buchen");
    await session.waitForText("„Betrag“ ist keine gültige Zahl: „abc“.");
    assert.equal(await run(session, "return figure('movements');"), "2");

    await scriptPrompts(session, []);
    await press(session, "Konto deaktivieren");
    await figureIs(session, "accounts", "0");
    assert.equal(await run(session, "return figure('movements');"), "2");
  });

  it("takes over two old payments on the first run and none on the second", async () => {
    const { session } = app;
    await session.runSql(SEED);
    await navigate(session, "Zahlungsmigration");
    await press(session, "Migration starten");
    await session.waitForText("2 alte Zahlung(en) in die einheitliche Zahlungszuordnung übernommen.");
    await session.screenshot("payment-migration-page");
    await press(session, "Migration starten");
    await session.waitForText("0 alte Zahlung(en) in die einheitliche Zahlungszuordnung übernommen.");
  });
});

// Under a German desktop locale printf would write "13,21": the booking's
// messages and audit details keep their decimal point.
describe("payment booking under a German locale", () => {
  let profile;
  let session;
  before(async () => {
    profile = makeProfile();
    session = await startApp(profile, localeEnvironment("de_DE.UTF-8", path.join(profile.home, "locale")));
    await completeSetup(session);
  });
  after(async () => {
    await session?.close();
    await profile?.remove();
  });

  it("refuses 20 on the printed 13.21 and records 0.50 with points", async () => {
    await session.runSql([
      ...OLD_PAYMENTS,
      {
        query:
          "CREATE TABLE IF NOT EXISTS invoice_audit_log(id TEXT PRIMARY KEY,invoice_id TEXT NOT NULL,action TEXT NOT NULL,title TEXT NOT NULL,details TEXT NOT NULL,created_at TEXT NOT NULL)",
      },
      ...SEED.slice(2, 4),
      ...[[3.33, 1.5], [1.11, 2.5], [2.21, 1.5]].map(([price, quantity], index) => ({
        query: "INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) VALUES ($1, 'i-1', $2, $3, $4, $5, $5)",
        values: [`item-${index}`, index, quantity, price, STAMP],
      })),
    ]);
    const book = (amount, paymentId) =>
      session.bridge("book_outgoing_invoice_payment", { invoiceId: "i-1", amount, paymentDate: "2026-03-05", reference: "", paymentId });
    assert.deepEqual(await book(20, "p-1"), { error: "Der Zahlungsbetrag überschreitet den offenen Betrag von 13.21 EUR." });
    assert.deepEqual(await book(0.5, "p-2"), { ok: { paymentId: "p-2", paidAmount: 0.5, openAmount: 12.71, status: "partial" } });
    const { ok: db } = await session.bridge("plugin:sql|load", { db: "sqlite:kovarin.db" });
    const rows = await session.bridge("plugin:sql|select", {
      db,
      query: "SELECT details FROM invoice_audit_log WHERE id = 'payment-audit-p-2'",
      values: [],
    });
    assert.deepEqual(rows, { ok: [{ details: "0.50 EUR am 2026-03-05" }] });
  });
});
