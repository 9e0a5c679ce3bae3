import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  bookingBatchStatements,
  createBookingBatch,
  listBookingBatches,
  listBookingLines,
  linesOfBatches,
  listOlderDraftBatches,
  postBookingBatch,
  type BookingBatchDraft,
  type BookingLine,
} from "./bookingBatches";
import { reverseBookingBatch } from "./accountingPeriods";
import { assertLedgerInvariants } from "./ledgerInvariants";
import { applyRestoreStatusResult } from "../../db/restoreGuard";

export const debit = (account: string, amount: number, extra: Partial<BookingLine> = {}): BookingLine => ({ account, side: "debit", amount, ...extra });
export const credit = (account: string, amount: number, extra: Partial<BookingLine> = {}): BookingLine => ({ account, side: "credit", amount, ...extra });

const draft = (lines: BookingLine[], bookingDate = "2026-02-10"): BookingBatchDraft => ({
  bookingDate,
  documentType: "incoming_invoice",
  documentId: "inv-1",
  reference: "L-77",
  text: "Farbenwerk",
  lines,
});

async function batchRow(id: string) {
  const rows = await (await getDb()).select<{ status: string; total_debit: number; total_credit: number; posted_at: string | null }>(
    "SELECT status, total_debit, total_credit, posted_at FROM booking_batches WHERE id = $1",
    [id],
  );
  return rows[0];
}

describe("booking batches", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase();
  });

  afterEach(async () => {
    applyRestoreStatusResult({ ok: true, restartRequired: false });
    if (t) await assertLedgerInvariants(await getDb());
    t?.dispose();
    t = null;
  });

  it("writes a batch with its cent totals and numbered lines, and posts it once", async () => {
    const id = await createBookingBatch(
      draft([debit("4930", 100, { partyType: "", description: "Farbe" }), debit("1576", 19, { taxRate: 19, taxKind: "input" }), credit("70000", 119, { partyType: "creditor", partyId: "Farbenwerk" })]),
    );
    expect(await batchRow(id)).toMatchObject({ status: "draft", total_debit: 119, total_credit: 119, posted_at: null });
    expect((await listBookingLines(id)).map((l) => [l.lineNo, l.account, l.side, l.amount, l.taxKind])).toEqual([
      [1, "4930", "debit", 100, ""],
      [2, "1576", "debit", 19, "input"],
      [3, "70000", "credit", 119, ""],
    ]);
    expect(await postBookingBatch(id)).toEqual({ debit: 119, credit: 119, balanced: true });
    const first = await batchRow(id);
    expect(first.status).toBe("posted");
    await postBookingBatch(id);
    expect((await batchRow(id)).posted_at).toBe(first.posted_at);
    // The month of a first posting becomes a period.
    const periods = await (await getDb()).select("SELECT period_key, start_date, end_date, status FROM accounting_periods");
    expect(periods).toEqual([{ period_key: "2026-02", start_date: "2026-02-01", end_date: "2026-02-28", status: "open" }]);
  });

  it.each([
    ["a sub-cent amount", [debit("4930", 100), credit("70000", 99.996)], "Beträge müssen auf volle Cent lauten (Zeile 2)."],
    ["an empty account", [debit("4930", 100), credit("  ", 100)], "Konto fehlt in Zeile 2."],
    ["an unknown side", [debit("4930", 100), { account: "70000", side: "haben", amount: 100 } as unknown as BookingLine], "Soll oder Haben fehlt in Zeile 2."],
    ["an endless amount", [debit("4930", Number.POSITIVE_INFINITY)], "Ungültiger Betrag in Zeile 1."],
  ])("refuses %s before anything is written", async (_, lines, message) => {
    await expect(createBookingBatch(draft(lines))).rejects.toThrow(message);
    expect(await listBookingBatches()).toEqual([]);
  });

  it.each(["2026-03-5", "2026-03", "2026-02-29", "", "05.03.2026"])("refuses the booking date %j", async (date) => {
    await expect(createBookingBatch(draft([debit("1", 1), credit("2", 1)], date))).rejects.toThrow(
      `Ungültiges Datum „${date}“: bitte im Format JJJJ-MM-TT angeben.`,
    );
    expect(await listBookingBatches()).toEqual([]);
  });

  it("writes nothing when the third line fails, so no empty batch can pass as balanced", async () => {
    const db = await getDb();
    await createBookingBatch(draft([])); // makes the tables
    await db.execute(
      "CREATE TRIGGER fail_third_line BEFORE INSERT ON booking_lines WHEN NEW.line_no = 3 BEGIN SELECT RAISE(ABORT, 'Zeile gesperrt'); END",
    );
    const before = (await listBookingBatches()).length;
    await expect(createBookingBatch(draft([debit("4930", 100), debit("1576", 19), credit("70000", 119)]))).rejects.toThrow("Zeile gesperrt");
    expect((await listBookingBatches()).length).toBe(before);
    expect(await db.select("SELECT id FROM booking_lines")).toEqual([]);
  });

  it("lets posting rules add their own record to the batch's transaction", async () => {
    const { id, statements } = bookingBatchStatements(draft([debit("1", 5), credit("2", 5)]));
    const db = await getDb();
    await createBookingBatch(draft([])); // makes the tables
    await db.execute("CREATE TABLE side_records (batch_id TEXT NOT NULL)");
    await expect(db.batch([...statements, { query: "INSERT INTO side_records VALUES ($1)", values: [null] }])).rejects.toThrow(/NOT NULL/);
    expect(await db.select("SELECT id FROM booking_batches WHERE id = $1", [id])).toEqual([]);
    await db.batch([...statements, { query: "INSERT INTO side_records VALUES ($1)", values: [id] }]);
    expect((await listBookingLines(id)).length).toBe(2);
  });

  it("refuses to post an unbalanced batch, or one dated in a closed month, and leaves it a draft", async () => {
    const unbalanced = await createBookingBatch(draft([debit("1", 100), credit("2", 99.99)]));
    await expect(postBookingBatch(unbalanced)).rejects.toThrow("Buchungssatz nicht ausgeglichen: Soll 100,00 / Haben 99,99");
    const db = await getDb();
    await db.execute("UPDATE accounting_periods SET status = 'closed', closed_at = $1 WHERE period_key = '2026-02'", [STAMP]);
    const balanced = await createBookingBatch(draft([debit("1", 100), credit("2", 100)], "2026-02-28"));
    await expect(postBookingBatch(balanced)).rejects.toThrow("Buchungsperiode 2026-02 ist abgeschlossen.");
    expect((await batchRow(balanced)).status).toBe("draft");
    await expect(postBookingBatch("nope")).rejects.toThrow("Buchungssatz nicht gefunden.");
  });

  it("posts nothing when the close lands between the checks and the write", async () => {
    const id = await createBookingBatch(draft([debit("1", 10), credit("2", 10)]));
    const db = await getDb();
    await postBookingBatch(await createBookingBatch(draft([], "2026-02-01"))); // the period exists
    t!.hook = async (command, args, next) => {
      if (command === "plugin:sql|batch") {
        await db.execute("UPDATE accounting_periods SET status = 'closed', closed_at = $1 WHERE period_key = '2026-02'", [new Date().toISOString()]);
      }
      return next();
    };
    await expect(postBookingBatch(id)).rejects.toThrow("Buchungsperiode 2026-02 ist abgeschlossen.");
    t!.hook = null;
    expect((await batchRow(id)).status).toBe("draft");
  });

  it("reads the lines of many batches in one go as each batch lists them", async () => {
    const batch = (account: string, amount: number) =>
      createBookingBatch({
        bookingDate: "2026-02-10",
        documentType: "manual",
        lines: [
          { account, side: "debit", amount },
          { account: "1576", side: "debit", amount: 1.9, taxRate: 19, taxKind: "input" },
          { account: "70000", side: "credit", amount: amount + 1.9 },
        ],
      });
    const ids = [await batch("4900", 10), await batch("4930", 20)];
    const grouped = await linesOfBatches([...ids, "no-such-batch"]);
    expect([...grouped.keys()].sort()).toEqual([...ids].sort());
    for (const id of ids) expect(grouped.get(id)).toEqual(await listBookingLines(id));
  });

  it("lists the newest 500 batches and, separately, every draft beyond them", async () => {
    const db = await getDb();
    await createBookingBatch(draft([], "2020-01-01"));
    await db.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 505)
       INSERT INTO booking_batches (id, booking_date, document_type, status, created_at, posted_at)
       SELECT 'b' || i, '2026-01-15', 'reversal', 'posted', $1, $1 FROM n`,
      [STAMP],
    );
    const listed = await listBookingBatches();
    expect(listed).toHaveLength(500);
    expect(listed.some((b) => b.bookingDate === "2020-01-01")).toBe(false);
    expect((await listOlderDraftBatches()).map((b) => b.bookingDate)).toEqual(["2020-01-01"]);
  });

  it("refuses creating, posting and counter-booking while the restore guard blocks, before any write", async () => {
    const posted = await createBookingBatch(draft([debit("1", 5), credit("2", 5)]));
    await postBookingBatch(posted);
    const pending = await createBookingBatch(draft([debit("1", 7), credit("2", 7)]));
    const db = await getDb();
    const before = await db.select("SELECT id, status FROM booking_batches ORDER BY id");
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    await expect(createBookingBatch(draft([debit("1", 5), credit("2", 5)]))).rejects.toThrow();
    await expect(postBookingBatch(pending)).rejects.toThrow();
    await expect(reverseBookingBatch(posted, "2026-02-20", "Korrektur")).rejects.toThrow();
    applyRestoreStatusResult({ ok: true, restartRequired: false });
    expect(await db.select("SELECT id, status FROM booking_batches ORDER BY id")).toEqual(before);
  });
});
