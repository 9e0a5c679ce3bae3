import { dbExecute, getDb, type SqlStatement } from "../../db/database";
import { ensureAccountPartyTables, ensureLegacyBookingMigrationTable } from "../../db/ensureTables";
import { nowIso, todayIso } from "../../lib/format";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { writeRecordedBatch } from "./bookingLinks";

// The take-over of single-line journal rows (booking_journal) into the
// double-entry journal, row by row and by hand. The journal row stays as it
// is; a record in legacy_booking_migrations marks it as taken over. Records
// are never changed or deleted.

export interface LegacyBookingRow {
  id: string;
  booking_date: string | null;
  document_type: string | null;
  document_id: string | null;
  document_number: string | null;
  text: string | null;
  debit_account: string | null;
  credit_account: string | null;
  amount: number | null;
  vat_rate: number | null;
  status: string | null;
  created_at: string | null;
}

export interface LegacyMigrationCounts {
  legacy: number;
  migrated: number;
  remaining: number;
}

export const LEGACY_INCOMPLETE_MESSAGE = "Legacy-Buchung ist unvollständig.";
export const LEGACY_MIGRATION_NOTE = "1:1-Übernahme des alten Soll/Haben-Einzelbetrags";

async function ensured() {
  const db = await getDb();
  await ensureAccountPartyTables(db);
  await ensureLegacyBookingMigrationTable(db);
  return db;
}

export async function listUnmigratedLegacyBookings(): Promise<LegacyBookingRow[]> {
  const db = await ensured();
  return db.select<LegacyBookingRow>(
    `SELECT j.id, j.booking_date, j.document_type, j.document_id, j.document_number, j.text, j.debit_account,
            j.credit_account, j.amount, j.vat_rate, j.status, j.created_at
       FROM booking_journal j
      WHERE NOT EXISTS (SELECT 1 FROM legacy_booking_migrations m WHERE m.legacy_id = j.id)
      ORDER BY j.booking_date, j.id`,
  );
}

const INSERT_RECORD_SQL = "INSERT INTO legacy_booking_migrations (legacy_id, booking_batch_id, migrated_at, note) VALUES ($1, $2, $3, $4)";

// A plain insert: beside its batch, a second record for the same row fails
// and takes that batch back out.
export function legacyMigrationStatement(legacyId: string, batchId: string, note = ""): SqlStatement {
  return { query: INSERT_RECORD_SQL, values: [legacyId, batchId, nowIso(), note] };
}

export async function recordLegacyMigration(legacyId: string, batchId: string, note = ""): Promise<void> {
  const db = await ensured();
  const statement = legacyMigrationStatement(legacyId, batchId, note);
  await dbExecute(db, `${statement.query} ON CONFLICT(legacy_id) DO NOTHING`, statement.values);
}

async function recordedBatch(legacyId: string): Promise<string | null> {
  const db = await ensured();
  const rows = await db.select<{ booking_batch_id: string }>(
    "SELECT booking_batch_id FROM legacy_booking_migrations WHERE legacy_id = $1",
    [legacyId],
  );
  return rows[0]?.booking_batch_id ?? null;
}

export async function getLegacyMigrationCounts(): Promise<LegacyMigrationCounts> {
  const db = await ensured();
  const rows = await db.select<{ legacy: number; migrated: number }>(
    "SELECT (SELECT COUNT(*) FROM booking_journal) AS legacy, (SELECT COUNT(*) FROM legacy_booking_migrations) AS migrated",
  );
  const legacy = Number(rows[0]?.legacy ?? 0);
  const migrated = Number(rows[0]?.migrated ?? 0);
  return { legacy, migrated, remaining: Math.max(0, legacy - migrated) };
}

type LegacyInput = Partial<LegacyBookingRow> & {
  id: string;
  bookingDate?: string | null;
  documentId?: string | null;
  debitAccount?: string | null;
  creditAccount?: string | null;
  reference?: string | null;
};

function text(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

// Batches hold whole cents, so an old amount with sub-cent digits is taken
// in cents, the same on both lines.
export async function migrateLegacyBooking(row: LegacyInput): Promise<string> {
  const debit = text(row.debit_account ?? row.debitAccount);
  const credit = text(row.credit_account ?? row.creditAccount);
  const amount = Number(row.amount ?? 0);
  const cents = Number.isFinite(amount) ? eurosToCents(amount) : 0;
  if (debit.trim() === "" || credit.trim() === "" || !(amount > 0) || !(cents > 0)) throw new Error(LEGACY_INCOMPLETE_MESSAGE);
  const linked = await recordedBatch(row.id);
  if (linked) return linked;
  const euros = centsToEuros(cents);
  return writeRecordedBatch(
    {
      bookingDate: text(row.booking_date ?? row.bookingDate) || todayIso(),
      documentType: "legacy_migration",
      documentId: text(row.document_id ?? row.documentId) || row.id,
      reference: text(row.reference),
      text: text(row.text) || "Migration booking_journal",
      lines: [
        { account: debit, side: "debit", amount: euros, description: "Übernahme Altjournal" },
        { account: credit, side: "credit", amount: euros, description: "Übernahme Altjournal" },
      ],
    },
    (batchId) => legacyMigrationStatement(row.id, batchId, LEGACY_MIGRATION_NOTE),
    () => recordedBatch(row.id),
  );
}
