import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensureInvoiceAuditTables } from "../../db/ensureTables";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { listLegacyJournal } from "../accounting/accountParties";
import { INVOICE_NOT_OWED_TEXT, NOTHING_OPEN_TEXT, allocateCustomerPayment, rankPaymentMatches, scorePaymentMatch } from "./matching";
import { count, ensureAllPaymentTables, insertAllocation, insertMovement, insertReversal, seedInvoice, seedPaymentCustomer } from "./paymentFixtures";
import { listOpenReceivables, type OpenReceivable } from "./payments";
import { NOTHING_TO_ALLOCATE_TEXT } from "./splitPayments";
import { ALLOCATION_OVERTAKEN_TEXT } from "./allocationStatements";

// Scores on plain records; allocations on real SQLite, where one incoming
// payment is spread over several invoices and never beyond its amount.

function candidate(invoiceNumber: number, openAmount: number, customerName = "Wohnbau Nord GmbH"): OpenReceivable {
  return {
    id: `inv-${invoiceNumber}`,
    invoiceNumber,
    invoiceDate: "2026-03-01",
    dueDate: "2026-03-15",
    status: "sent",
    customerName,
    customerId: "c-1",
    net: openAmount,
    vatRate: 0,
    grossAmount: openAmount,
    paidAmount: 0,
    openAmount,
    overdue: false,
    dunningLevel: 0,
  };
}

describe("match score and ranking", () => {
  it.each([
    { name: "number and exact amount", payment: { amount: 119, reference: "RE 1005" }, c: candidate(1005, 119), score: 170 },
    { name: "amount within 1 only", payment: { amount: 119, reference: "RE 1005" }, c: candidate(1006, 118.5), score: 50 },
    { name: "amount within 10", payment: { amount: -119, text: "" }, c: candidate(7, 112), score: 25 },
    { name: "name in the text, any case", payment: { amount: 5, text: "Überweisung WOHNBAU NORD GMBH" }, c: candidate(3, 500), score: 20 },
    { name: "everything", payment: { amount: 119, reference: "1005", text: "wohnbau nord gmbh" }, c: candidate(1005, 119), score: 190 },
    { name: "nothing", payment: { amount: 119, reference: null, text: null }, c: candidate(1005, 500), score: 0 },
  ])("$name → $score", ({ payment, c, score }) => {
    expect(scorePaymentMatch(payment, c)).toBe(score);
  });

  it("keeps list order on ties and shows the first eight even with score 0", () => {
    const list = Array.from({ length: 10 }, (_, i) => candidate(2000 + i, 1000 + i));
    const ranked = rankPaymentMatches({ amount: 5, reference: "nichts" }, list);
    expect(ranked.map((c) => [c.invoiceNumber, c.matchScore])).toEqual(list.slice(0, 8).map((c) => [c.invoiceNumber, 0]));

    const withHit = [candidate(7, 50), candidate(2, 200), candidate(3, 200), candidate(1000, 300)];
    expect(rankPaymentMatches({ amount: 200, reference: "RE 1000" }, withHit).map((c) => [c.invoiceNumber, c.matchScore])).toEqual([
      [1000, 100],
      [2, 70],
      [3, 70],
      [7, 0],
    ]);
  });
});

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

// Invoices A, B and C of 119 gross each (100 net, 19 %).
async function openWithInvoices(): Promise<void> {
  t = await openTestDatabase({ migrate: true });
  await seedPaymentCustomer();
  await ensureAllPaymentTables();
  await seedInvoice("inv-a", 1000, [[1, 100]]);
  await seedInvoice("inv-b", 1001, [[1, 100]], { due_date: "2026-03-20" });
  await seedInvoice("inv-c", 1002, [[1, 100]], { due_date: "2026-03-25" });
}

function pay(invoiceId: string, amount: number, extra: Partial<Parameters<typeof allocateCustomerPayment>[0]> = {}) {
  return allocateCustomerPayment({
    transactionId: "tx-1",
    invoiceId,
    invoiceGross: 119,
    invoiceNumber: 1000,
    amount,
    bookingDate: "2026-03-10",
    reference: "RE 1000",
    ...extra,
  });
}

describe("allocating a customer payment", () => {
  it("spreads 200 as 119 and 81, refuses a third invoice and then counts as reconciled", async () => {
    await openWithInvoices();
    await insertMovement("tx-1", 200);
    expect(await pay("inv-a", 200)).toEqual({ amount: 119, remainingAfter: 0 });
    expect(await count("SELECT reconciled AS n FROM finance_transactions WHERE id = 'tx-1'")).toBe(0);
    expect(await pay("inv-b", 200)).toEqual({ amount: 81, remainingAfter: 38 });
    await expect(pay("inv-c", 200)).rejects.toThrow(NOTHING_TO_ALLOCATE_TEXT);
    expect(await count("SELECT reconciled AS n FROM finance_transactions WHERE id = 'tx-1'")).toBe(1);
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocations WHERE invoice_id = 'inv-c'")).toBe(0);
    const open = await listOpenReceivables();
    expect(open.map((r) => [r.invoiceNumber, r.openAmount])).toEqual([
      [1001, 38],
      [1002, 119],
    ]);
  });

  it("allocates at most what is open: 40 allocated leaves 60 of 100", async () => {
    await openWithInvoices();
    await insertMovement("tx-1", 500);
    await insertAllocation("al-0", "tx-other", "inv-a", 40);
    expect(await pay("inv-a", 500, { invoiceGross: 100 })).toEqual({ amount: 60, remainingAfter: 0 });
    await expect(pay("inv-a", 500, { invoiceGross: 100 })).rejects.toThrow(NOTHING_OPEN_TEXT);
  });

  it.each([
    ["cancelled meanwhile", "UPDATE invoices SET status = 'cancelled' WHERE id = 'inv-a'"],
    ["reversed by a cancellation invoice", "INSERT INTO invoice_links VALUES ('l-1', 'inv-a', 'inv-c', 'storno', '2026-03-05')"],
    ["replaced by an issued correction invoice", "INSERT INTO invoice_links VALUES ('l-1', 'inv-a', 'inv-c', 'correction', '2026-03-05')"],
    ["deleted meanwhile", "DELETE FROM invoices WHERE id = 'inv-a'"],
  ])("allocates nothing to an invoice %s and leaves the movement open", async (_name, change) => {
    await openWithInvoices();
    await insertMovement("tx-1", 119);
    const db = await getDb();
    await ensureInvoiceAuditTables(db);
    await db.execute(change);
    await expect(pay("inv-a", 119)).rejects.toThrow(INVOICE_NOT_OWED_TEXT);
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocations")).toBe(0);
    expect(await count("SELECT reconciled AS n FROM finance_transactions WHERE id = 'tx-1'")).toBe(0);
    // A correction still being drafted leaves the corrected invoice owed.
    await db.execute("UPDATE invoices SET status = 'draft' WHERE id = 'inv-c'");
    await db.execute("INSERT INTO invoice_links VALUES ('l-2', 'inv-b', 'inv-c', 'correction', '2026-03-05')");
    expect(await pay("inv-b", 119, { invoiceNumber: 1001 })).toEqual({ amount: 119, remainingAfter: 0 });
  });

  it("subtracts reversals: 100 allocated, 40 reversed, allocates 40", async () => {
    await openWithInvoices();
    await insertMovement("tx-1", 300);
    await insertAllocation("al-1", "tx-other", "inv-a", 100);
    await insertReversal("rv-1", "al-1", 40);
    expect(await pay("inv-a", 300, { invoiceGross: 100 })).toEqual({ amount: 40, remainingAfter: 0 });
  });

  it.each([
    ["one movement to two invoices", 100, ["inv-a", "inv-b"], { "inv-a": 100, "inv-b": 100 }],
    ["two movements to one invoice", 119, ["inv-a", "inv-a"], { "inv-a": 119 }],
  ])("started together, %s never allocates more than there is", async (_name, movement, invoices, grossOf) => {
    await openWithInvoices();
    await insertMovement("tx-1", movement);
    await insertMovement("tx-2", movement);
    const moves = invoices[0] === invoices[1] ? ["tx-1", "tx-2"] : ["tx-1", "tx-1"];
    const outcomes = await Promise.allSettled(
      invoices.map((invoiceId, index) =>
        pay(invoiceId, movement, { transactionId: moves[index], invoiceGross: grossOf[invoiceId as keyof typeof grossOf] }),
      ),
    );
    expect(outcomes.map((outcome) => outcome.status).sort()).toEqual(["fulfilled", "rejected"]);
    expect(outcomes.find((outcome) => outcome.status === "rejected")).toMatchObject({ reason: { message: ALLOCATION_OVERTAKEN_TEXT } });
    expect(await count("SELECT SUM(allocated_amount) AS n FROM payment_allocations")).toBe(movement);
  });

  it("prepares the journal row only with both accounts, in the same write", async () => {
    await openWithInvoices();
    await insertMovement("tx-1", 200);
    await pay("inv-a", 200, { bankAccount: "1200", debtorAccount: "" });
    expect(await listLegacyJournal("2000-01-01", "2100-01-01")).toEqual([]);

    const db = await getDb();
    await db.execute("CREATE TRIGGER refuse_journal BEFORE INSERT ON booking_journal BEGIN SELECT RAISE(ABORT, 'Journal gesperrt'); END");
    await expect(pay("inv-b", 200, { invoiceNumber: 1001, bankAccount: "1200", debtorAccount: "10001" })).rejects.toThrow(/Journal gesperrt/);
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocations WHERE invoice_id = 'inv-b'")).toBe(0);
    expect(await count("SELECT reconciled AS n FROM finance_transactions WHERE id = 'tx-1'")).toBe(0);
    await db.execute("DROP TRIGGER refuse_journal");

    expect(await pay("inv-b", 200, { invoiceNumber: 1001, bankAccount: "1200", debtorAccount: "10001", reference: "" })).toEqual({
      amount: 81,
      remainingAfter: 38,
    });
    const journal = await listLegacyJournal("2000-01-01", "2100-01-01");
    expect(journal).toHaveLength(1);
    expect(journal[0]).toMatchObject({
      bookingDate: "2026-03-10",
      documentType: "payment-outgoing",
      documentNumber: "1001",
      text: "Zahlung zu Rechnung 1001",
      debitAccount: "1200",
      creditAccount: "10001",
      amount: 81,
      status: "prepared",
    });
    expect(await count("SELECT reconciled AS n FROM finance_transactions WHERE id = 'tx-1'")).toBe(1);
  });

  it("prepares a journal row for each of two equal parts of one customer's payment", async () => {
    await openWithInvoices();
    await insertMovement("tx-1", 238);
    const accounts = { bankAccount: "1200", debtorAccount: "10001", reference: "" };
    expect(await pay("inv-a", 238, accounts)).toEqual({ amount: 119, remainingAfter: 0 });
    expect(await pay("inv-b", 238, { ...accounts, invoiceNumber: 1001 })).toEqual({ amount: 119, remainingAfter: 0 });
    const journal = await listLegacyJournal("2000-01-01", "2100-01-01");
    expect(journal.map((row) => [row.documentNumber, row.amount]).sort()).toEqual([
      ["1000", 119],
      ["1001", 119],
    ]);
  });
});
