import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensureSplitAndRefundTables } from "../../db/ensureChain";
import { ensureIncomingInvoicesTable } from "../../db/ensureTables";
import { STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { listLegacyJournal } from "../accounting/accountParties";
import { createCashBankAccount, createFinanceTransaction, deactivateCashBankAccount } from "../banking/cashBank";
import { saveCashClosing } from "../banking/cashClosings";
import { allocatePayoutPart, bookIncomingInvoicePayment, prepareIncomingPaymentBooking } from "./incomingPayments";
import { count, ensureAllPaymentTables } from "./paymentFixtures";
import { ALLOCATION_OVERTAKEN_TEXT } from "./allocationStatements";
import { NOTHING_TO_ALLOCATE_TEXT } from "./splitPayments";

// A supplier payment on real SQLite: all of it or nothing.

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

async function open(ledgerAccount = ""): Promise<string> {
  t = await openTestDatabase({ migrate: true });
  await ensureAllPaymentTables();
  const db = await getDb();
  await ensureIncomingInvoicesTable(db);
  await ensureSplitAndRefundTables(db);
  await db.execute(
    "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at) VALUES ('in-1', 'ER-77', 'Farbenhandel Süd', '2026-03-01', 84.03, 19, 100, 'open', $1, $1)",
    [STAMP],
  );
  return createCashBankAccount({ name: "Hausbank", accountType: "bank", ledgerAccount });
}

function book(accountId: string, amount: number, openAmount = 100) {
  return bookIncomingInvoicePayment({
    invoiceId: "in-1",
    invoiceNumber: "ER-77",
    supplier: "Farbenhandel Süd",
    openAmount,
    amount,
    bookingDate: "2026-03-12",
    reference: "",
    accountId,
  });
}

async function written(): Promise<Record<string, number>> {
  return {
    movements: await count("SELECT COUNT(*) AS n FROM finance_transactions"),
    allocations: await count("SELECT COUNT(*) AS n FROM payment_allocations"),
    groups: await count("SELECT COUNT(*) AS n FROM payment_split_groups"),
    paid: await count("SELECT COUNT(*) AS n FROM incoming_invoices WHERE status = 'paid'"),
  };
}

describe("booking a supplier payment", () => {
  it("two payments of the whole open amount started together pay the invoice once", async () => {
    const account = await open();
    const outcomes = await Promise.allSettled([book(account, 100), book(account, 100)]);
    expect(outcomes.map((outcome) => outcome.status).sort()).toEqual(["fulfilled", "rejected"]);
    expect(outcomes.find((outcome) => outcome.status === "rejected")).toMatchObject({ reason: { message: ALLOCATION_OVERTAKEN_TEXT } });
    expect(await count("SELECT SUM(allocated_amount) AS n FROM payment_allocations")).toBe(100);
    // The refused payment left no movement behind.
    expect(await written()).toEqual({ movements: 1, allocations: 1, groups: 1, paid: 1 });
  });

  it("pays 120 on 100 open: allocates 100, keeps −120 unreconciled, marks the invoice paid, prepares no row without ledger account", async () => {
    const account = await open();
    const id = await book(account, 120);
    const db = await getDb();
    const [movement] = await db.select<Record<string, unknown>>("SELECT * FROM finance_transactions WHERE id = $1", [id]);
    expect(movement).toMatchObject({
      account_id: account,
      booking_date: "2026-03-12",
      amount: -120,
      text: "Zahlung Eingangsrechnung ER-77",
      reference: "ER-77",
      invoice_id: "in-1",
      invoice_type: "incoming",
      reconciled: 0,
    });
    expect(await count("SELECT allocated_amount AS n FROM payment_allocations WHERE transaction_id = $1", [id])).toBe(100);
    expect(await count("SELECT COUNT(*) AS n FROM payment_split_groups WHERE transaction_id = $1 AND status = 'partial'", [id])).toBe(1);
    expect(await written()).toMatchObject({ paid: 1 });
    expect(await listLegacyJournal("2000-01-01", "2100-01-01")).toEqual([]);
  });

  it("prepares the journal row from the creditor to the account's ledger account", async () => {
    const account = await open("1200");
    const id = await book(account, 40);
    const journal = await listLegacyJournal("2000-01-01", "2100-01-01");
    expect(journal).toHaveLength(1);
    expect(journal[0]).toMatchObject({ documentType: "payment-incoming", documentNumber: "ER-77", creditAccount: "1200", amount: 40 });
    expect(Number(journal[0].debitAccount)).toBeGreaterThan(0);
    expect(await count("SELECT COUNT(*) AS n FROM incoming_invoices WHERE status = 'open'")).toBe(1);
    expect(await count("SELECT reconciled AS n FROM finance_transactions WHERE id = $1", [id])).toBe(1);
    await prepareIncomingPaymentBooking({ supplier: "Farbenhandel Süd", accountId: account, transactionId: id, bookingDate: "2026-03-12", invoiceNumber: "ER-77", amount: 40 });
    expect(await listLegacyJournal("2000-01-01", "2100-01-01")).toHaveLength(1);
  });

  it.each([
    { name: "nothing open", amount: 50, openAmount: 0, account: "ok", message: NOTHING_TO_ALLOCATE_TEXT },
    { name: "amount 0", amount: 0, openAmount: 100, account: "ok", message: "Zahlungsbetrag muss größer als 0 sein." },
    { name: "no account", amount: 50, openAmount: 100, account: "", message: "Bank-/Kassenkonto fehlt." },
    { name: "deactivated account", amount: 50, openAmount: 100, account: "inactive", message: "Bank-/Kassenkonto fehlt." },
  ])("refuses $name and writes nothing", async ({ amount, openAmount, account, message }) => {
    const id = await open();
    if (account === "inactive") await deactivateCashBankAccount(id);
    await expect(book(account === "" ? "" : id, amount, openAmount)).rejects.toThrow(message);
    expect(await written()).toEqual({ movements: 0, allocations: 0, groups: 0, paid: 0 });
  });

  it("pays from a cash box on a day its closing already covers", async () => {
    await open();
    const box = await createCashBankAccount({ name: "Kasse", accountType: "cash" });
    await saveCashClosing({ accountId: box, closingDate: "2026-03-20", openingBalance: 0, income: 0, expense: 0, calculatedBalance: 0, countedBalance: 0, difference: 0 });
    await book(box, 100);
    expect(await written()).toEqual({ movements: 1, allocations: 1, groups: 1, paid: 1 });
  });

  it("leaves nothing when the last write fails, so a retry books the payout once", async () => {
    const account = await open("1200");
    const db = await getDb();
    await db.execute("CREATE TRIGGER refuse_status BEFORE UPDATE ON incoming_invoices BEGIN SELECT RAISE(ABORT, 'Status gesperrt'); END");
    await expect(book(account, 100)).rejects.toThrow(/Status gesperrt/);
    expect(await written()).toEqual({ movements: 0, allocations: 0, groups: 0, paid: 0 });
    expect(await listLegacyJournal("2000-01-01", "2100-01-01")).toEqual([]);
    await db.execute("DROP TRIGGER refuse_status");
    await book(account, 100);
    expect(await written()).toEqual({ movements: 1, allocations: 1, groups: 1, paid: 1 });
  });
});

describe("spreading a payout over supplier invoices", () => {
  // The open amount comes from the page's list, which may be older than a
  // part allocated since: what is open now bounds the part.
  it("allocates nothing more to an invoice paid since the list was read", async () => {
    const account = await open("1200");
    const [first, second] = [
      await createFinanceTransaction({ accountId: account, bookingDate: "2026-03-21", amount: -70, reference: "Sammelzahlung" }),
      await createFinanceTransaction({ accountId: account, bookingDate: "2026-03-22", amount: -60, reference: "Teilzahlung" }),
    ];
    const part = (transactionId: string, total: number, openAmount: number) =>
      allocatePayoutPart(
        { transactionId, transactionTotal: total, amount: total, invoiceId: "in-1", invoiceType: "incoming", openAmount, bookingDate: "2026-03-21" },
        { supplier: "Farbenhandel Süd", accountId: account, bookingDate: "2026-03-21", invoiceNumber: "ER-77" },
      );
    expect((await part(first, -70, 100)).amount).toBe(70);
    // Read when 100 were open; 30 are left.
    expect((await part(second, -60, 100)).amount).toBe(30);
    await expect(part(second, -60, 100)).rejects.toThrow(NOTHING_TO_ALLOCATE_TEXT);
    expect(await count("SELECT SUM(allocated_amount) AS n FROM payment_allocations WHERE invoice_id = 'in-1'")).toBe(100);
    expect((await listLegacyJournal("2000-01-01", "2100-01-01")).map((row) => row.amount)).toEqual([70, 30]);
  });
});
