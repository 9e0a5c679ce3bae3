import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { addLegacyJournalEntry, type LegacyJournalEntry } from "./accountParties";
import { invalidDateMessage } from "./bookingDates";
import {
  getLegacyMigrationCounts,
  LEGACY_MIGRATION_NOTE,
  listUnmigratedLegacyBookings,
  migrateLegacyBooking,
} from "./bookingMigration";
import { assertLedgerInvariants } from "./ledgerInvariants";

const ROW: LegacyJournalEntry = {
  bookingDate: "2026-02-10",
  documentType: "payment",
  documentId: "pay-1",
  documentNumber: "RE-1001",
  text: "Zahlung RE-1001",
  debitAccount: "1200",
  creditAccount: "8400",
  amount: 119,
};

async function rows(table: string) {
  return (await getDb()).select<Record<string, unknown>>(`SELECT * FROM ${table}`);
}

async function lines() {
  return (await getDb()).select<{ account: string; side: string; amount: number; tax_kind: string; party_type: string; description: string }>(
    "SELECT account, side, amount, tax_kind, party_type, description FROM booking_lines ORDER BY line_no",
  );
}

describe("legacy journal migration", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });

  afterEach(async () => {
    if (t) await assertLedgerInvariants(await getDb());
    t?.dispose();
    t = null;
  });

  it("counts nothing on an empty journal", async () => {
    expect(await getLegacyMigrationCounts()).toEqual({ legacy: 0, migrated: 0, remaining: 0 });
    expect(await listUnmigratedLegacyBookings()).toEqual([]);
  });

  it("takes a row over as two balanced lines, records it once and keeps the row", async () => {
    await addLegacyJournalEntry(ROW);
    const [row] = await listUnmigratedLegacyBookings();
    expect(row).toMatchObject({ booking_date: "2026-02-10", debit_account: "1200", credit_account: "8400", amount: 119 });
    const batchId = await migrateLegacyBooking(row);
    expect(await lines()).toEqual([
      { account: "1200", side: "debit", amount: 119, tax_kind: "", party_type: "", description: "Übernahme Altjournal" },
      { account: "8400", side: "credit", amount: 119, tax_kind: "", party_type: "", description: "Übernahme Altjournal" },
    ]);
    expect(await rows("booking_batches")).toMatchObject([
      { id: batchId, document_type: "legacy_migration", document_id: "pay-1", reference: "", text: "Zahlung RE-1001", status: "draft" },
    ]);
    expect(await rows("legacy_booking_migrations")).toMatchObject([{ legacy_id: row.id, booking_batch_id: batchId, note: LEGACY_MIGRATION_NOTE }]);
    expect(await listUnmigratedLegacyBookings()).toEqual([]);
    expect(await getLegacyMigrationCounts()).toEqual({ legacy: 1, migrated: 1, remaining: 0 });
    expect(await migrateLegacyBooking(row)).toBe(batchId);
    expect(await rows("booking_batches")).toHaveLength(1);
    expect(await rows("booking_journal")).toHaveLength(1);
    // A later journal row shows up as still to migrate.
    await addLegacyJournalEntry({ ...ROW, documentId: "pay-2", amount: 50 });
    expect(await getLegacyMigrationCounts()).toEqual({ legacy: 2, migrated: 1, remaining: 1 });
  });

  it("two quick take-overs of one row leave one batch", async () => {
    await addLegacyJournalEntry(ROW);
    const [row] = await listUnmigratedLegacyBookings();
    const [first, second] = await Promise.all([migrateLegacyBooking(row), migrateLegacyBooking(row)]);
    expect(second).toBe(first);
    expect(await rows("booking_batches")).toHaveLength(1);
    expect(await lines()).toHaveLength(2);
  });

  it("takes an amount with sub-cent digits in whole cents on both lines, from camelCase fields too", async () => {
    await migrateLegacyBooking({ id: "legacy-x", bookingDate: "2026-03-01", debitAccount: "1000", creditAccount: "1200", amount: 10.005 });
    expect((await lines()).map((line) => line.amount)).toEqual([10.01, 10.01]);
    expect(await rows("booking_batches")).toMatchObject([{ document_id: "legacy-x", text: "Migration booking_journal" }]);
  });

  it.each([
    ["amount 0", { amount: 0 }, "Legacy-Buchung ist unvollständig."],
    ["an empty credit account", { creditAccount: "" }, "Legacy-Buchung ist unvollständig."],
    ["a date that is no booking date", { bookingDate: "2026-2-10" }, invalidDateMessage("2026-2-10")],
  ])("refuses a row with %s and writes nothing", async (_, fields, message) => {
    await addLegacyJournalEntry({ ...ROW, ...fields });
    const [row] = await listUnmigratedLegacyBookings();
    await expect(migrateLegacyBooking(row)).rejects.toThrow(message);
    expect(await rows("booking_batches")).toEqual([]);
    expect(await rows("legacy_booking_migrations")).toEqual([]);
    expect(await listUnmigratedLegacyBookings()).toHaveLength(1);
  });

  it("writes no batch and no lines when the migration record cannot be written", async () => {
    await addLegacyJournalEntry(ROW);
    const [row] = await listUnmigratedLegacyBookings();
    const db = await getDb();
    await db.execute("CREATE TRIGGER fail_record BEFORE INSERT ON legacy_booking_migrations BEGIN SELECT RAISE(ABORT, 'record refused'); END");
    await expect(migrateLegacyBooking(row)).rejects.toThrow("record refused");
    await db.execute("DROP TRIGGER fail_record");
    expect(await rows("booking_batches")).toEqual([]);
    expect(await lines()).toEqual([]);
  });
});
