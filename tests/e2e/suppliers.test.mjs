import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { completeSetup, createUser, navigate, PAGE_FORM_HELPERS, scriptPrompts, signIn, waitForDashboard } from "./appFlows.mjs";
import { useApp } from "./webdriver.mjs";

// Suppliers, a payment proposal and its two approvals by two different users
// in the real window; then an incoming invoice paid from a bank account and a
// payout spread over two supplier invoices.

const STAMP = "2026-03-02T08:15:00.000Z";
const APPROVER = { username: "pruefer", displayName: "Paula Prüfer", password: "Vier-Augen-2026!" };

const run = (session, body, args = []) => session.execute(`${PAGE_FORM_HELPERS} ${body}`, args);
const until = (session, body) => session.waitFor(`${PAGE_FORM_HELPERS} ${body}`);

function incomingInvoice(id, number, supplier, gross, dueDate) {
  return {
    query:
      "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, due_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at) VALUES ($1, $2, $3, '2026-03-01', $4, 0, 19, $5, 'open', $6, $6)",
    values: [id, number, supplier, dueDate, gross, STAMP],
  };
}

async function clickButton(session, text, scope = "document") {
  await until(session, `return [...${scope}.querySelectorAll("button")].some((b) => b.textContent.trim() === ${JSON.stringify(text)} && !b.disabled);`);
  await run(session, `button(${scope}, ${JSON.stringify(text)}).click(); return true;`);
}

describe("suppliers and payment proposals", () => {
  const app = useApp();

  it("creates an approver, a supplier and a proposal that two different users approve", async () => {
    const { session } = app;
    await completeSetup(session);

    await createUser(session, APPROVER, "approver");

    // The proposals page brings the incoming invoice table into being on a fresh file.
    await navigate(session, "Zahlungsvorschläge");
    await session.waitForText("Vier-Augen-Freigabe, Sammelzahlung und Exporthistorie.");
    await session.runSql([incomingInvoice("in-1", "ER-2026-17", "  farbenhandel süd ", 1190, "2026-04-15")]);

    await navigate(session, "Lieferanten");
    await session.waitForText("Lieferantenstammdaten einschließlich Bankverbindung und Kreditorenkonto.");
    await clickButton(session, "Lieferant");
    await run(
      session,
      `const values = arguments[0];
       for (const [placeholder, value] of Object.entries(values)) setValue(document.querySelector('input[placeholder="' + placeholder + '"]'), value);
       return true;`,
      [{ Name: "Farbenhandel Süd", Straße: "Hafenweg 3", PLZ: "89073", Ort: "Ulm", IBAN: "DE89370400440532013000", BIC: "COBADEFFXXX", "E-Mail": "info@farben.example", Kreditorenkonto: "70001" }],
    );
    await clickButton(session, "Speichern");
    await session.waitForText("89073 Ulm");
    await session.screenshot("suppliers-page");

    await navigate(session, "Zahlungsvorschläge");
    await session.waitForText("ER-2026-17");
    await clickButton(session, "Vorschlag");
    await session.waitForText("Zahlungsvorschlag aktualisiert.");
    await clickButton(session, "1. Freigabe");
    await session.waitForText("Freigabe erfolgreich gespeichert.");
    await clickButton(session, "2. Freigabe");
    await session.waitForText("Zweite Freigabe muss von einem anderen Benutzer erfolgen.");
    await session.screenshot("payment-proposals-reviewed");
    const [reviewed] = await session.selectSql("SELECT status, amount, iban, bic FROM payment_proposals");
    assert.deepEqual(reviewed, { status: "reviewed", amount: 1190, iban: "DE89370400440532013000", bic: "COBADEFFXXX" });

    await session.clickText(".sidebar-user button", "Abmelden");
    await signIn(session, APPROVER.username, APPROVER.password);
    await waitForDashboard(session);
    await navigate(session, "Zahlungsvorschläge");
    await clickButton(session, "2. Freigabe");
    await session.waitForText("Freigabe erfolgreich gespeichert.");
    await until(session, `return document.querySelector('[aria-label="freigegeben"]') !== null;`);
    await session.screenshot("payment-proposals-approved");
    const approvals = await session.selectSql(
      "SELECT a.stage, u.username FROM payment_approvals a JOIN app_users u ON u.id = a.approver ORDER BY a.stage",
    );
    assert.deepEqual(approvals, [
      { stage: 1, username: "admin" },
      { stage: 2, username: APPROVER.username },
    ]);
    const [approved] = await session.selectSql("SELECT status, approved_at IS NOT NULL AS stamped FROM payment_proposals");
    assert.deepEqual(approved, { status: "approved", stamped: 1 });
  });

  it("pays an incoming invoice from the bank and spreads a payout over two supplier invoices", async () => {
    const { session } = app;
    await navigate(session, "Offene Posten");
    await session.waitForText("Offene Eingangsrechnungen");
    await session.runSql([
      incomingInvoice("in-2", "ER-2026-18", "Lackwerk", 80, "2026-04-20"),
      incomingInvoice("in-3", "ER-2026-19", "Lackwerk", 50, "2026-04-25"),
      { query: "INSERT INTO cash_bank_accounts (id, name, account_type, ledger_account, iban, active, created_at) VALUES ('acc-bank-000001', 'Hausbank', 'bank', '1200', '', 1, $1)", values: [STAMP] },
      { query: "INSERT INTO finance_transactions (id, account_id, booking_date, amount, text, reference, reconciled, created_at) VALUES ('tx-out', 'acc-bank-000001', '2026-03-20', -100, 'Sammelüberweisung', '', 0, $1)", values: [STAMP] },
    ]);
    await navigate(session, "Dashboard");
    await navigate(session, "Offene Posten");
    await session.waitForText("ER-2026-17");
    await clickButton(session, "ER-2026-17");
    await until(session, `return !!document.querySelector(".payable-modal");`);
    await session.screenshot("receivables-incoming-dialog");
    await clickButton(session, "Ausgang verbuchen", 'document.querySelector(".payable-modal")');
    await until(session, `return !document.querySelector(".payable-modal");`);
    const [paid] = await session.selectSql("SELECT status FROM incoming_invoices WHERE id = 'in-1'");
    assert.equal(paid.status, "paid");
    const [movement] = await session.selectSql("SELECT amount, reference FROM finance_transactions WHERE invoice_id = 'in-1'");
    assert.deepEqual(movement, { amount: -1190, reference: "ER-2026-17" });

    await navigate(session, "Zahlungsausgänge");
    await session.waitForText("Sammelüberweisung");
    await scriptPrompts(session, ["80,00", "20"]);
    await run(session, `document.querySelector('[data-payment-id="tx-out"]').click(); return true;`);
    await until(session, `return !document.querySelector('[data-invoice-id="in-2"]').disabled;`);
    await run(session, `document.querySelector('[data-invoice-id="in-2"]').click(); return true;`);
    await session.waitForText("zu ER-2026-18 gebucht. Noch nicht verteilt: 20,00");
    await until(session, `return !document.querySelector('[data-invoice-id="in-3"]').disabled;`);
    await run(session, `document.querySelector('[data-invoice-id="in-3"]').click(); return true;`);
    await session.waitForText("zu ER-2026-19 gebucht. Noch nicht verteilt: 0,00");
    await session.screenshot("outgoing-payments-page");
    const allocations = await session.selectSql(
      "SELECT invoice_id, allocated_amount FROM payment_allocations WHERE transaction_id = 'tx-out' ORDER BY invoice_id",
    );
    assert.deepEqual(allocations, [
      { invoice_id: "in-2", allocated_amount: 80 },
      { invoice_id: "in-3", allocated_amount: 20 },
    ]);
  });
});
