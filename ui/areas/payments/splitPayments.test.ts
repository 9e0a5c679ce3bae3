import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensureSplitAndRefundTables } from "../../db/ensureChain";
import { INVALID_AMOUNT_TEXT } from "../banking/cashBank";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { count, ensureAllPaymentTables, insertMovement, insertReversal } from "./paymentFixtures";
import { createRefundOrCredit, listRefundsCredits, parseRefundAmount, recordRefundOrCredit } from "./refunds";
import {
  NOTHING_TO_ALLOCATE_TEXT,
  allocateTransactionToInvoice,
  getOrCreateSplitGroup,
  updateSplitGroup,
} from "./splitPayments";
import { ALLOCATION_OVERTAKEN_TEXT } from "./allocationStatements";

// Real SQLite: split groups follow a movement over several invoices, never
// distributing more than the movement holds; refunds and credits document only.

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

async function open(): Promise<void> {
  t = await openTestDatabase({ migrate: true });
  await ensureAllPaymentTables();
  await ensureSplitAndRefundTables(await getDb());
}

function allocate(transactionId: string, total: number, amount: number, invoiceId: string, openAmount: number) {
  return allocateTransactionToInvoice({
    transactionId,
    transactionTotal: total,
    amount,
    invoiceId,
    invoiceType: "incoming",
    openAmount,
    bookingDate: "2026-03-05",
  });
}

async function allocations(transactionId: string): Promise<[string, number][]> {
  const db = await getDb();
  const rows = await db.select<{ invoice_id: string; allocated_amount: number }>(
    "SELECT invoice_id, allocated_amount FROM payment_allocations WHERE transaction_id = $1 ORDER BY created_at, rowid",
    [transactionId],
  );
  return rows.map((row) => [row.invoice_id, row.allocated_amount]);
}

async function reconciled(transactionId: string): Promise<number> {
  return count("SELECT reconciled AS n FROM finance_transactions WHERE id = $1", [transactionId]);
}

describe("split groups", () => {
  it("refuses an amount with more than two decimals and writes nothing", async () => {
    await open();
    await insertMovement("tx-1", -100);
    await expect(allocate("tx-1", -100, 99.996, "in-a", 200)).rejects.toThrow("Der Betrag darf höchstens zwei Nachkommastellen haben.");
    expect(await allocations("tx-1")).toEqual([]);
  });

  it("two allocations of one 100 € movement started together allocate 100 € at most", async () => {
    await open();
    await insertMovement("tx-1", -100);
    const outcomes = await Promise.allSettled([allocate("tx-1", -100, 100, "in-a", 100), allocate("tx-1", -100, 100, "in-b", 100)]);
    expect(outcomes.map((outcome) => outcome.status).sort()).toEqual(["fulfilled", "rejected"]);
    expect(outcomes.find((outcome) => outcome.status === "rejected")).toMatchObject({ reason: { message: ALLOCATION_OVERTAKEN_TEXT } });
    expect((await allocations("tx-1")).map(([, amount]) => amount)).toEqual([100]);
    expect(await count("SELECT COUNT(*) AS n FROM payment_split_groups")).toBe(1);
    expect(await reconciled("tx-1")).toBe(1);
  });

  it("goes partial, then complete, and reconciles the movement", async () => {
    await open();
    await insertMovement("tx-1", -100);
    expect(await allocate("tx-1", -100, 60, "in-a", 60)).toEqual({ total: 100, allocated: 60, remaining: 40, status: "partial" });
    expect(await reconciled("tx-1")).toBe(0);
    expect(await allocate("tx-1", -100, 40, "in-b", 70)).toEqual({ total: 100, allocated: 100, remaining: 0, status: "complete" });
    expect(await reconciled("tx-1")).toBe(1);
  });

  it.each([
    { name: "99.99 of 100 is partial", total: 100, amount: 99.99, openAmount: 200, allocated: 99.99, status: "partial" },
    { name: "120 over 100 open allocates 100", total: 150, amount: 120, openAmount: 100, allocated: 100, status: "partial" },
  ])("$name", async ({ total, amount, openAmount, allocated, status }) => {
    await open();
    const state = await allocate("tx-2", total, amount, "in-a", openAmount);
    expect(state?.allocated).toBeCloseTo(allocated, 6);
    expect(state?.status).toBe(status);
  });

  it("keeps the first total of a group", async () => {
    await open();
    const first = await getOrCreateSplitGroup("tx-3", -80);
    expect(await getOrCreateSplitGroup("tx-3", 500)).toBe(first);
    const db = await getDb();
    const rows = await db.select<Record<string, unknown>>("SELECT * FROM payment_split_groups");
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ id: first, transaction_id: "tx-3", total_amount: 80, allocated_amount: 0, status: "open" });
    expect(String(rows[0].created_at)).toMatch(/^\d{4}-\d{2}-\d{2}T.*Z$/);
    expect(await updateSplitGroup("tx-none")).toBeNull();
  });

  it("never distributes more than the movement holds: −100 over 80 and 50 gives 80 and 20", async () => {
    await open();
    await insertMovement("tx-4", -100);
    expect((await allocate("tx-4", -100, 80, "in-a", 80))?.remaining).toBe(20);
    // the prompt proposes min(open, rest); a larger typed part is capped too
    expect(await allocate("tx-4", -100, 50, "in-b", 50)).toEqual({ total: 100, allocated: 100, remaining: 0, status: "complete" });
    await expect(allocate("tx-4", -100, 30, "in-c", 30)).rejects.toThrow(NOTHING_TO_ALLOCATE_TEXT);
    expect(await allocations("tx-4")).toEqual([
      ["in-a", 80],
      ["in-b", 20],
    ]);
  });

  it("counts reversals: a reversed part reopens the group and can be allocated again", async () => {
    await open();
    await insertMovement("tx-5", -100);
    await allocate("tx-5", -100, 100, "in-a", 100);
    const [{ id }] = await (await getDb()).select<{ id: string }>("SELECT id FROM payment_allocations WHERE transaction_id = 'tx-5'");
    await insertReversal("rv-1", id, 40);
    expect(await updateSplitGroup("tx-5")).toEqual({ total: 100, allocated: 60, remaining: 40, status: "partial" });
    expect((await allocate("tx-5", -100, 100, "in-b", 100))?.status).toBe("complete");
    expect((await allocations("tx-5"))[1]).toEqual(["in-b", 40]);
  });

  it.each([
    { amount: 0, openAmount: 50 },
    { amount: 50, openAmount: 0 },
    { amount: 50, openAmount: -10 },
    { amount: Number.NaN, openAmount: 50 },
  ])("refuses amount $amount on open $openAmount", async ({ amount, openAmount }) => {
    await open();
    await expect(allocate("tx-6", 100, amount, "in-a", openAmount)).rejects.toThrow(NOTHING_TO_ALLOCATE_TEXT);
    expect(await count("SELECT COUNT(*) AS n FROM payment_split_groups")).toBe(0);
  });

  it("writes group, allocation and reconciled mark together or not at all", async () => {
    await open();
    await insertMovement("tx-7", -100);
    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER refuse_group BEFORE UPDATE ON payment_split_groups BEGIN SELECT RAISE(ABORT, 'Gruppe gesperrt'); END",
    );
    await expect(allocate("tx-7", -100, 100, "in-a", 100)).rejects.toThrow(/Gruppe gesperrt/);
    expect(await count("SELECT COUNT(*) AS n FROM payment_split_groups")).toBe(0);
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocations")).toBe(0);
    expect(await reconciled("tx-7")).toBe(0);
  });
});

describe("refunds and credits", () => {
  it("stores by column order and lists newest booking date first", async () => {
    await open();
    await recordRefundOrCredit({ bookingDate: "2026-03-01", amount: "12,50", text: "Skonto nachträglich" });
    await createRefundOrCredit({ kind: "credit", bookingDate: "2026-04-01", amount: 30, invoiceId: "inv-1", invoiceType: "outgoing", transactionId: "" });
    const list = await listRefundsCredits();
    expect(list.map((r) => [r.kind, r.bookingDate, r.amount, r.text, r.invoiceId, r.invoiceType, r.transactionId])).toEqual([
      ["credit", "2026-04-01", 30, "", "inv-1", "outgoing", null],
      ["refund", "2026-03-01", 12.5, "Skonto nachträglich", null, null, null],
    ]);
  });

  it.each([
    ["abc", INVALID_AMOUNT_TEXT],
    ["1.234,56", INVALID_AMOUNT_TEXT],
    ["", INVALID_AMOUNT_TEXT],
    ["  ", INVALID_AMOUNT_TEXT],
    ["0", "Der Betrag muss größer als 0 sein."],
    ["-3,5", "Der Betrag muss größer als 0 sein."],
    ["12,505", "Der Betrag darf höchstens zwei Nachkommastellen haben."],
  ])("refuses the amount %j and writes nothing", async (amount, message) => {
    await open();
    await expect(recordRefundOrCredit({ bookingDate: "2026-03-01", amount })).rejects.toThrow(message);
    expect(await listRefundsCredits()).toEqual([]);
  });

  it.each(["", "  ", "2026-02-30", "01.03.2026"])("refuses the booking date %j and writes nothing", async (bookingDate) => {
    await open();
    await expect(recordRefundOrCredit({ bookingDate, amount: "5" })).rejects.toThrow("Bitte ein gültiges Datum angeben.");
    expect(await listRefundsCredits()).toEqual([]);
  });

  it("reads the first comma as the decimal point", () => {
    expect([parseRefundAmount("12,50"), parseRefundAmount("-3,5"), parseRefundAmount("1234.56")]).toEqual([12.5, -3.5, 1234.56]);
  });
});
