import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensurePaymentAndDunningTables } from "../../db/ensureTables";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  ensureAllPaymentTables,
  insertAllocation,
  insertMovement,
  insertOldPayment,
  insertReversal,
  seedInvoice,
  seedPaymentCustomer,
} from "./paymentFixtures";
import { getPaidAmount, reversePaymentAllocation } from "./paymentMaintenance";
import {
  bookCustomerPayment,
  createPaymentAllocation,
  isOverdue,
  listAllocationReversals,
  listInvoiceAllocationReversals,
  listInvoicePaymentHistory,
  listInvoicePayments,
  listOpenReceivables,
  listPaymentsOfInvoices,
  sumAllocatedAmount,
} from "./payments";

// Real SQLite through the Node plugin; the native booking and reversal run in
// the real command tool on the same file.

let t: TestDatabase | null = null;
afterEach(() => {
  setRestoreFlag(restartRequiredKey, false);
  t?.dispose();
  t = null;
});

async function openWithInvoices(): Promise<TestDatabase> {
  t = await openTestDatabase({ migrate: true });
  await seedPaymentCustomer();
  return t;
}

const PAYMENT_COMMANDS = ["book_outgoing_invoice_payment", "reverse_payment_allocation"];
const nativeCalls = (db: TestDatabase) => db.calls.filter((call) => PAYMENT_COMMANDS.includes(call.command));

describe("booking a customer payment", () => {
  const notPositive = "Der Zahlungsbetrag muss größer als 0 sein.";
  const notCents = "Der Zahlungsbetrag darf höchstens zwei Nachkommastellen haben.";
  it.each([
    [0, notPositive],
    [0.005, notPositive],
    [-10, notPositive],
    [Number.NaN, notPositive],
    ["abc", notPositive],
    ["", notPositive],
    [10.004999, notCents],
    ["12.345", notCents],
  ])("refuses %s before any native call", async (amount, message) => {
    const db = await openWithInvoices();
    await expect(bookCustomerPayment("i-1", amount as number, "2026-03-05", "")).rejects.toThrow(message);
    expect(nativeCalls(db)).toEqual([]);
  });

  it("books natively, lists the payment once and passes a refusal on with its text", async () => {
    const db = await openWithInvoices();
    await ensureAllPaymentTables();
    await seedInvoice("i-1", 1001, [[1, 100]]);
    const result = await bookCustomerPayment("i-1", "50", "2026-03-05", "Überweisung");
    expect(result).toEqual({ paymentId: expect.any(String), paidAmount: 50, openAmount: 69, status: "partial" });
    const [call] = nativeCalls(db);
    expect(call.args).toEqual({ invoiceId: "i-1", amount: 50, paymentDate: "2026-03-05", reference: "Überweisung", paymentId: result.paymentId });

    expect(await listInvoicePayments("i-1")).toEqual([
      {
        id: result.paymentId,
        invoiceId: "i-1",
        amount: 50,
        paymentDate: "2026-03-05",
        reference: "Überweisung",
        createdAt: expect.stringMatching(/\+00:00$/),
        allocationId: `manual-payment-${result.paymentId}`,
        reversedAmount: 0,
        reversibleAmount: 50,
      },
    ]);
    expect(await listInvoicePaymentHistory("i-1")).toEqual([
      {
        id: `manual-payment-${result.paymentId}`,
        invoiceId: "i-1",
        amount: 50,
        paymentDate: "2026-03-05",
        reference: "Zahlung erfasst",
        createdAt: expect.any(String),
      },
    ]);
    await expect(bookCustomerPayment("i-1", 70, "2026-03-06", "")).rejects.toThrow(
      "Der Zahlungsbetrag überschreitet den offenen Betrag von 69.00 EUR.",
    );
  });
});

describe("reversing an allocation", () => {
  it("sends null for a missing amount, takes back the rest and shows up in every figure", async () => {
    const db = await openWithInvoices();
    await ensureAllPaymentTables();
    await seedInvoice("i-1", 1001, [[1, 100]]);
    const booked = await bookCustomerPayment("i-1", 119, "2026-03-05", "");
    const allocationId = `manual-payment-${booked.paymentId}`;

    const part = await reversePaymentAllocation({ allocationId, amount: 19, reason: "Teilrückbuchung" });
    expect(part).toMatchObject({ allocationId, reversedAmount: 19, remainingAfter: 100, transactionReconciled: null });
    const rest = await reversePaymentAllocation({ allocationId });
    expect(rest).toMatchObject({ reversedAmount: 100, remainingAfter: 0 });
    expect(nativeCalls(db).at(-1)?.args).toMatchObject({ allocationId, amount: null, reason: null });
    const sent = nativeCalls(db).length;
    for (const amount of [Number.NaN, Number.POSITIVE_INFINITY, 0.004]) {
      await expect(reversePaymentAllocation({ allocationId, amount })).rejects.toThrow("Der Rücknahmebetrag muss größer als 0 sein.");
    }
    expect(nativeCalls(db)).toHaveLength(sent);
    await expect(reversePaymentAllocation({ allocationId, amount: 1 })).rejects.toThrow(
      "Diese Zahlungszuordnung ist bereits vollständig zurückgenommen.",
    );

    const reversals = await listAllocationReversals(allocationId);
    expect(reversals.map((r) => [r.reversedAmount, r.reason]).sort()).toEqual([[100, null], [19, "Teilrückbuchung"]]);
    expect(await listInvoicePayments("i-1")).toMatchObject([{ allocationId, reversedAmount: 119, reversibleAmount: 0 }]);
    expect(await getPaidAmount("i-1", "outgoing")).toBe(0);
    // The booking set 'paid'; the reversal leaves the stored status, while the
    // open amount is back in the open items.
    const db2 = await getDb();
    expect(await db2.select("SELECT status FROM invoices WHERE id = 'i-1'")).toEqual([{ status: "paid" }]);
    expect((await listOpenReceivables()).map((r) => [r.id, r.openAmount])).toEqual([["i-1", 119]]);
  });

  it("lists the reversals of an invoice's allocations by allocation, as each allocation's own list does", async () => {
    await openWithInvoices();
    expect(await listInvoiceAllocationReversals("i-1")).toEqual({});
    await ensureAllPaymentTables();
    await insertAllocation("a-1", "t-1", "i-1", 60);
    await insertAllocation("a-2", "t-2", "i-1", 40);
    await insertAllocation("a-3", "t-3", "i-2", 50);
    await insertAllocation("a-4", "t-4", "i-1", 30, "incoming");
    for (const [id, allocationId, amount] of [["r-1", "a-1", 10], ["r-2", "a-1", 5], ["r-3", "a-2", 40], ["r-4", "a-3", 50], ["r-5", "a-4", 30]] as const) {
      await insertReversal(id, allocationId, amount);
    }
    const byAllocation = await listInvoiceAllocationReversals("i-1");
    expect(Object.keys(byAllocation).sort()).toEqual(["a-1", "a-2"]);
    expect(byAllocation["a-1"]).toEqual(await listAllocationReversals("a-1"));
    expect(byAllocation["a-1"].map((r) => r.id)).toEqual(["r-2", "r-1"]);
    expect(byAllocation["a-2"]).toEqual(await listAllocationReversals("a-2"));
  });
});

describe("payments of an invoice", () => {
  it("list movement allocations beside the booked payments, so that their total is the paid amount of the open items", async () => {
    await openWithInvoices();
    await ensureAllPaymentTables();
    await seedInvoice("i-1", 1001, [[1, 1000]], { vat_rate: 0 });
    await seedInvoice("i-2", 1002, [[1, 1000]], { vat_rate: 0 });
    const booked = await bookCustomerPayment("i-1", 100, "2026-03-05", "Bar");
    // From the bank, 50 of it taken back.
    await insertMovement("tx-1", 400);
    await insertAllocation("a-bank", "tx-1", "i-1", 400);
    await insertReversal("r-1", "a-bank", 50);
    // A migrated payment stands for its own allocation.
    await insertOldPayment("old-1", "i-1", 25);
    await insertAllocation("legacy-payment-old-1", "legacy-old-1", "i-1", 25);
    // Neither another invoice's nor a supplier invoice's allocation.
    await insertAllocation("a-other", "tx-1", "i-2", 30);
    await insertAllocation("a-incoming", "tx-1", "i-1", 70, "incoming");

    const payments = await listInvoicePayments("i-1");
    expect(payments.map((p) => [p.id, p.amount, p.paymentDate, p.reference, p.allocationId, p.reversedAmount, p.reversibleAmount])).toEqual([
      [booked.paymentId, 100, "2026-03-05", "Bar", `manual-payment-${booked.paymentId}`, 0, 100],
      ["a-bank", 400, "2026-03-02", "OP-Zuordnung", "a-bank", 50, 350],
      ["old-1", 25, "2024-05-01", "Alt old-1", null, 0, null],
    ]);
    const total = payments.reduce((sum, p) => sum + Math.max(0, p.amount - p.reversedAmount), 0);
    const [receivable] = await listOpenReceivables();
    expect([total, receivable.paidAmount]).toEqual([475, 475]);

    const ofBoth = await listPaymentsOfInvoices(["i-1", "i-2"]);
    expect(ofBoth.get("i-1")).toEqual(payments);
    expect(ofBoth.get("i-2")).toEqual(await listInvoicePayments("i-2"));
    expect(ofBoth.get("i-2")?.map((p) => [p.id, p.reference])).toEqual([["a-other", "OP-Zuordnung"]]);
  });
});

describe("open receivables", () => {
  it("count every invoice unpaid while the allocation table does not exist", async () => {
    await openWithInvoices();
    await seedInvoice("i-1", 1001, [[2, 50]], { due_date: "2026-03-10" });
    await seedInvoice("i-2", 1002, [[1, 10]], { status: "draft" });
    const db = await getDb();
    expect(await db.select("SELECT name FROM sqlite_master WHERE name = 'payment_allocations'")).toEqual([]);
    expect(await listOpenReceivables()).toEqual([
      {
        id: "i-1",
        invoiceNumber: 1001,
        invoiceDate: "2026-03-01",
        dueDate: "2026-03-10",
        status: "sent",
        customerName: "Wohnbau Nord GmbH",
        customerId: "c-1",
        net: 100,
        vatRate: 19,
        grossAmount: 119,
        paidAmount: 0,
        openAmount: 119,
        overdue: true,
        dunningLevel: 0,
      },
    ]);
  });

  it("subtract reversals, apply the half-cent rule and leave out drafts, cancelled and cancelled originals", async () => {
    await openWithInvoices();
    await ensureAllPaymentTables();
    const db = await getDb();
    // vat 0 keeps gross = net for the figures below
    const cases: [string, number, [number, number][], Record<string, unknown>, () => Promise<void>][] = [
      ["reversed", 1, [[1, 100]], {}, async () => { await insertAllocation("a-1", "t-x", "reversed", 100); await insertReversal("r-1", "a-1", 30); }],
      ["open 0.004", 2, [[1, 100]], {}, () => insertAllocation("a-2", "t-x", "open 0.004", 99.996)],
      ["open 0.006", 3, [[1, 100]], {}, () => insertAllocation("a-3", "t-x", "open 0.006", 99.994)],
      ["draft", 4, [[1, 100]], { status: "draft" }, async () => {}],
      ["cancelled", 5, [[1, -100]], { status: "cancelled" }, async () => {}],
      ["original", 6, [[1, 100]], {}, async () => {
        await db.execute("INSERT INTO invoice_links (id, source_invoice_id, target_invoice_id, relation_type, created_at) VALUES ('l-1', 'original', 'cancelled', 'storno', $1)", [STAMP]);
      }],
      ["corrected", 7, [[1, 100]], {}, async () => {
        await db.execute("INSERT INTO invoice_links (id, source_invoice_id, target_invoice_id, relation_type, created_at) VALUES ('l-2', 'corrected', 'draft', 'correction', $1)", [STAMP]);
      }],
      ["incoming only", 8, [[1, 100]], {}, () => insertAllocation("a-8", "t-x", "incoming only", 100, "incoming")],
      ["over-reversed", 9, [[1, 100]], {}, async () => { await insertAllocation("a-9", "t-x", "over-reversed", 10); await insertReversal("r-9", "a-9", 12); }],
    ];
    for (const [id, number, items, fields, after] of cases) {
      await seedInvoice(id, number, items, { vat_rate: 0, due_date: `2026-04-${String(10 + number)}`, ...fields });
      await after();
    }
    await db.execute("INSERT INTO dunning_entries (id, invoice_id, level, dunning_date, created_at) VALUES ('d-1', 'reversed', 1, '2026-04-20', $1), ('d-2', 'reversed', 2, '2026-05-01', $1)", [STAMP]);

    const open = await listOpenReceivables();
    expect(open.map((r) => [r.id, r.paidAmount, r.openAmount, r.dunningLevel])).toEqual([
      ["reversed", 70, 30, 2],
      ["open 0.006", 99.99, 0.01, 0],
      ["corrected", 0, 100, 0],
      ["incoming only", 0, 100, 0],
      ["over-reversed", 0, 100, 0],
    ]);
  });

  // Lines 4.995, 2.775 and 3.315 print as 5.00, 2.78 and 3.32: gross 13.21,
  // where the unrounded net × 1.19 is 13.19.
  it("take the gross printed on the invoice", async () => {
    await openWithInvoices();
    await ensureAllPaymentTables();
    await seedInvoice("i-1", 1001, [[1.5, 3.33], [2.5, 1.11], [1.5, 2.21]]);
    await insertAllocation("a-1", "t-x", "i-1", 13.19);
    const [row] = await listOpenReceivables();
    expect([row.net, row.grossAmount, Math.round(row.openAmount * 100) / 100]).toEqual([11.1, 13.21, 0.02]);
    await bookCustomerPayment("i-1", 0.02, "2026-03-05", "");
    expect(await listOpenReceivables()).toEqual([]);
  });

  it("call a due date overdue only after the end of that day, local time", () => {
    expect(isOverdue("2026-03-15", new Date(2026, 2, 15, 23, 59, 58))).toBe(false);
    expect(isOverdue("2026-03-15", new Date(2026, 2, 16, 0, 0, 0))).toBe(true);
    expect(isOverdue("", new Date(2030, 0, 1))).toBe(false);
    expect(isOverdue("bald", new Date(2030, 0, 1))).toBe(false);
  });
});

describe("allocations of movements and their reconciled mark", () => {
  it("follows the net allocated amount of each movement", async () => {
    await openWithInvoices();
    await ensureAllPaymentTables();
    const db = await getDb();
    const mark = async (id: string) =>
      (await db.select<{ reconciled: number }>("SELECT reconciled FROM finance_transactions WHERE id = $1", [id]))[0].reconciled;
    const allocate = (transactionId: string, amount: number | string, invoiceType: "outgoing" | "incoming" = "outgoing") =>
      createPaymentAllocation({ transactionId, invoiceId: "i-1", invoiceType, allocatedAmount: amount, allocationDate: "2026-03-02" });

    await insertMovement("t-100", 100);
    await allocate("t-100", 60);
    expect(await mark("t-100")).toBe(0);
    const second = await allocate("t-100", "40", "incoming");
    expect(await mark("t-100")).toBe(1);
    expect(await db.select("SELECT allocated_amount, created_at FROM payment_allocations WHERE id = $1", [second])).toEqual([
      { allocated_amount: 40, created_at: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/) },
    ]);

    await insertMovement("t-out", -50);
    await allocate("t-out", 50, "incoming");
    expect(await mark("t-out")).toBe(1);
    await insertMovement("t-near", 100);
    await allocate("t-near", 99.996);
    expect(await mark("t-near")).toBe(1);
    await insertMovement("t-zero", 0);
    await db.execute("UPDATE finance_transactions SET reconciled = 1 WHERE id = 't-zero'");
    await allocate("t-zero", 5);
    expect(await mark("t-zero")).toBe(0);
    // A pseudo transaction has no row: nothing to mark, nothing fails.
    await allocate("manual-x", 5);

    expect(await sumAllocatedAmount("i-1", "outgoing")).toBeCloseTo(60 + 99.996 + 5 + 5, 9);
    expect(await sumAllocatedAmount("i-1", "incoming")).toBe(90);
  });

  it("keeps no allocation when the reconciled mark cannot be written", async () => {
    await openWithInvoices();
    await ensureAllPaymentTables();
    await insertMovement("t-100", 100);
    const db = await getDb();
    await db.execute("CREATE TRIGGER refuse_mark BEFORE UPDATE ON finance_transactions BEGIN SELECT RAISE(ABORT, 'Markierung gesperrt'); END");
    await expect(
      createPaymentAllocation({ transactionId: "t-100", invoiceId: "i-1", invoiceType: "outgoing", allocatedAmount: 100, allocationDate: "2026-03-02" }),
    ).rejects.toThrow(/Markierung gesperrt/);
    expect(await db.select("SELECT id FROM payment_allocations")).toEqual([]);
    expect(await getPaidAmount("i-1", "outgoing")).toBe(0);
  });

  it("paid amount never falls below 0 and is 0 without the tables", async () => {
    await openWithInvoices();
    expect(await getPaidAmount("i-1", "outgoing")).toBe(0);
    await ensureAllPaymentTables();
    await insertAllocation("a-1", "t", "i-1", 60);
    await insertAllocation("a-2", "t", "i-1", 40);
    await insertAllocation("a-3", "t", "i-1", 500, "incoming");
    await insertReversal("r-1", "a-1", 60);
    await insertReversal("r-2", "a-2", 60);
    expect(await getPaidAmount("i-1", "outgoing")).toBe(0);
    expect(await getPaidAmount("i-1", "incoming")).toBe(500);
  });
});

describe("while a restored database waits for the restart", () => {
  it("refuses the functions with an ensure step and keeps the plain reads", async () => {
    await openWithInvoices();
    await ensureAllPaymentTables();
    await seedInvoice("i-1", 1001, [[1, 100]]);
    setRestoreFlag(restartRequiredKey, true);
    for (const call of [
      () => listInvoicePayments("i-1"),
      () => listInvoicePaymentHistory("i-1"),
      () => sumAllocatedAmount("i-1", "outgoing"),
      () => createPaymentAllocation({ transactionId: "t", invoiceId: "i-1", invoiceType: "outgoing", allocatedAmount: 1, allocationDate: "2026-03-02" }),
    ]) {
      await expect(call()).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    }
    expect(await getPaidAmount("i-1", "outgoing")).toBe(0);
    expect((await listOpenReceivables()).map((r) => r.id)).toEqual(["i-1"]);
    expect(await listAllocationReversals("a")).toEqual([]);
  });
});

describe("payment lists on an older file", () => {
  it("show payments without allocation as not reversible", async () => {
    await openWithInvoices();
    const db = await getDb();
    await ensurePaymentAndDunningTables(db);
    await db.execute("INSERT INTO invoice_payments VALUES ('p-1', 'i-1', 25, '2024-01-02', 'bar', '2024-01-02 10:00:00')");
    const expected = { id: "p-1", invoiceId: "i-1", amount: 25, paymentDate: "2024-01-02", reference: "bar", createdAt: "2024-01-02 10:00:00" };
    expect(await listInvoicePayments("i-1")).toEqual([{ ...expected, allocationId: null, reversedAmount: 0, reversibleAmount: 25 }]);
    expect(await listInvoicePaymentHistory("i-1")).toEqual([expected]);
    await ensureAllPaymentTables();
    expect(await listInvoicePayments("i-1")).toEqual([{ ...expected, allocationId: null, reversedAmount: 0, reversibleAmount: null }]);
  });
});
