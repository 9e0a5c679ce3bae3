import { dbExecute, dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { ensureAccountingPeriodTables, ensureBookingLinkTables } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { bookingBatchStatements, unbalancedMessage, type BookingBatchDraft } from "./bookingBatches";

// Which source document became which booking batch (booking_links). A link is
// never changed or deleted and outlives its document: it is what keeps a
// second "Buchung vorbereiten" from booking the same document again.

export type BookingSourceType = "incoming_invoice" | "payment_case" | "outgoing_invoice";
export type BookingLinkType = "primary" | "payment" | "reversal";

export interface BookingSource {
  sourceType: BookingSourceType;
  sourceId: string;
  linkType?: BookingLinkType;
}

const INSERT_LINK_SQL =
  "INSERT INTO booking_links (id, source_type, source_id, booking_batch_id, link_type, created_at) VALUES ($1, $2, $3, $4, $5, $6)";

// A plain insert: inside a booking's transaction a second link for the same
// document must fail on the unique key and take its batch down with it.
export function linkBookingStatement(source: BookingSource, batchId: string): SqlStatement {
  return {
    query: INSERT_LINK_SQL,
    values: [crypto.randomUUID(), source.sourceType, source.sourceId, batchId, source.linkType ?? "primary", nowIso()],
  };
}

// On its own the first link stays and a repeated one is ignored.
export async function linkBooking(
  sourceType: BookingSourceType,
  sourceId: string,
  batchId: string,
  linkType: BookingLinkType = "primary",
): Promise<void> {
  const db = await getDb();
  await ensureBookingLinkTables(db);
  const statement = linkBookingStatement({ sourceType, sourceId, linkType }, batchId);
  await dbExecute(db, `${statement.query} ON CONFLICT(source_type, source_id, link_type) DO NOTHING`, statement.values);
}

export async function findBookingLink(
  sourceType: BookingSourceType,
  sourceId: string,
  linkType: BookingLinkType = "primary",
): Promise<string | null> {
  const db = await getDb();
  await ensureBookingLinkTables(db);
  const rows = await db.select<{ booking_batch_id: string }>(
    "SELECT booking_batch_id FROM booking_links WHERE source_type = $1 AND source_id = $2 AND link_type = $3",
    [sourceType, sourceId, linkType],
  );
  return rows[0]?.booking_batch_id ?? null;
}

// Debit and credit cents of a draft; a rule never writes a batch that could
// neither be posted nor deleted.
export function assertDraftBalanced(draft: BookingBatchDraft): void {
  let debit = 0;
  let credit = 0;
  for (const line of draft.lines) {
    if (line.side === "debit") debit += eurosToCents(line.amount);
    else credit += eurosToCents(line.amount);
  }
  if (debit !== credit) {
    throw new Error(unbalancedMessage({ debit: centsToEuros(debit), credit: centsToEuros(credit), balanced: false }));
  }
}

// The batch, its lines and the record that marks the document as booked (a
// link, or a migration record) in one transaction. When the record's insert
// fails because another preparation got there first, the whole batch rolls
// back and the answer is the batch that other one wrote.
export async function writeRecordedBatch(
  draft: BookingBatchDraft,
  record: (batchId: string) => SqlStatement,
  existing: () => Promise<string | null>,
): Promise<string> {
  assertDraftBalanced(draft);
  const { id, statements } = bookingBatchStatements(draft);
  const db = await getDb();
  await ensureAccountingPeriodTables(db);
  try {
    await dbTransaction(db, [...statements, record(id)]);
  } catch (error) {
    const first = await existing().catch(() => null);
    if (first) return first;
    throw error;
  }
  return id;
}

// The booking of a document at most once: the linked batch when there is one,
// otherwise the new batch together with its link.
export async function bookOnce(source: BookingSource, draft: () => BookingBatchDraft): Promise<string> {
  const find = () => findBookingLink(source.sourceType, source.sourceId, source.linkType ?? "primary");
  const linked = await find();
  if (linked) return linked;
  return writeRecordedBatch(draft(), (batchId) => linkBookingStatement(source, batchId), find);
}
