import { dbExecute, dbTransaction, getDb, shiftParameters, type SqlStatement } from "../../db/database";
import { ensureAccountingPeriodTables, ensureBookingTables } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";
import { formatGermanNumber } from "../../lib/germanNumber";
import { centsToEuros, eurosToCents, isWholeCents } from "../../lib/money";
import { assertBookingDate } from "./bookingDates";
import { assertPeriodOpen, isPeriodClosed, periodClosedMessage, periodOpenCondition } from "./periodGate";

// Double-entry booking batches (booking_batches) and their numbered lines
// (booking_lines). A batch is written with all its lines or not at all, and
// once posted neither it nor its lines change again. Amounts are whole cents:
// a line of 99.996 would make books whose printed sums disagree with their
// lines, so such lines are refused before anything is written.

export type BookingSide = "debit" | "credit";
export type BookingStatus = "draft" | "posted";

export interface BookingLine {
  account: string;
  side: BookingSide;
  amount: number;
  taxRate?: number | null;
  taxKind?: string | null;
  partyType?: string | null;
  partyId?: string | null;
  description?: string | null;
}

export interface BookingBatchDraft {
  bookingDate: string;
  documentType: string;
  documentId?: string | null;
  reference?: string | null;
  text?: string | null;
  lines: readonly BookingLine[];
}

export interface BookingBatch {
  id: string;
  bookingDate: string;
  documentType: string;
  reference: string;
  text: string;
  status: BookingStatus;
  totalDebit: number;
  totalCredit: number;
  createdAt: string;
}

export interface ListedBookingLine {
  id: string;
  lineNo: number;
  account: string;
  side: BookingSide;
  amount: number;
  taxRate: number;
  taxKind: string;
  description: string;
}

export interface BookingTotals {
  debit: number;
  credit: number;
  balanced: boolean;
}

export const BATCH_NOT_FOUND_MESSAGE = "Buchungssatz nicht gefunden.";
export const BOOKING_LIST_LIMIT = 500;

// Sums in SQL go through whole cents so that they equal the sums of the lines
// as printed: the debit and the credit cents of the lines in `lines`.
export function sideCentSums(lines = ""): string {
  const amount = `CAST(ROUND(${lines}amount * 100) AS INTEGER)`;
  return `COALESCE(SUM(CASE WHEN ${lines}side = 'debit' THEN ${amount} ELSE 0 END), 0) AS debit_cents,
    COALESCE(SUM(CASE WHEN ${lines}side = 'credit' THEN ${amount} ELSE 0 END), 0) AS credit_cents`;
}

export { isWholeCents };

function lineCheckedCents(line: BookingLine, lineNo: number): number {
  if (line.side !== "debit" && line.side !== "credit") {
    throw new Error(`Soll oder Haben fehlt in Zeile ${lineNo}.`);
  }
  if (typeof line.account !== "string" || line.account.trim() === "") throw new Error(`Konto fehlt in Zeile ${lineNo}.`);
  const amount = line.amount;
  if (typeof amount !== "number" || !Number.isFinite(amount)) throw new Error(`Ungültiger Betrag in Zeile ${lineNo}.`);
  if (!isWholeCents(amount)) throw new Error(`Beträge müssen auf volle Cent lauten (Zeile ${lineNo}).`);
  return eurosToCents(amount);
}

export function formatTotal(euros: number): string {
  return formatGermanNumber(euros, 2, 2);
}

export interface BatchStatements {
  id: string;
  statements: SqlStatement[];
}

// The batch with its totals and every line as one statement list. Posting
// rules append their link or migration record and send it all in one
// transaction; every check runs here, before any statement exists.
export interface BatchStatementOptions {
  status?: BookingStatus;
  reversalOf?: string;
  now?: string;
  // SQL that must hold for the batch to be written, its own parameters
  // numbered from 1 in `values`; without it the lines are not written either.
  condition?: { sql: string; values: unknown[] };
}

function placeholders(from: number, count: number): string {
  return Array.from({ length: count }, (_, index) => `$${from + index}`).join(", ");
}

export function bookingBatchStatements(draft: BookingBatchDraft, options: BatchStatementOptions = {}): BatchStatements {
  const bookingDate = assertBookingDate(draft.bookingDate);
  const lines = draft.lines ?? [];
  const cents = lines.map((line, index) => lineCheckedCents(line, index + 1));
  const debitCents = cents.reduce((sum, value, index) => (lines[index].side === "debit" ? sum + value : sum), 0);
  const creditCents = cents.reduce((sum, value, index) => (lines[index].side === "credit" ? sum + value : sum), 0);
  const id = crypto.randomUUID();
  const now = options.now ?? nowIso();
  const status = options.status ?? "draft";
  const batchValues: unknown[] = [
    id,
    bookingDate,
    draft.documentType,
    draft.documentId ?? null,
    draft.reference ?? "",
    draft.text ?? "",
    status,
    centsToEuros(debitCents),
    centsToEuros(creditCents),
    now,
    status === "posted" ? now : null,
    options.reversalOf ?? null,
  ];
  const batchColumns =
    "INSERT INTO booking_batches (id, booking_date, document_type, document_id, reference, text, status, total_debit, total_credit, created_at, posted_at, reversal_of)";
  const lineColumns =
    "INSERT INTO booking_lines (id, batch_id, line_no, account, side, amount, tax_rate, tax_kind, party_type, party_id, description, created_at)";
  const { condition } = options;
  const batchStatement: SqlStatement = condition
    ? {
        query: `${batchColumns} SELECT ${placeholders(1, batchValues.length)} WHERE ${shiftParameters(condition.sql, batchValues.length)}`,
        values: [...batchValues, ...condition.values],
      }
    : { query: `${batchColumns} VALUES (${placeholders(1, batchValues.length)})`, values: batchValues };
  const lineQuery = condition
    ? `${lineColumns} SELECT ${placeholders(1, 12)} WHERE EXISTS (SELECT 1 FROM booking_batches WHERE id = $2)`
    : `${lineColumns} VALUES (${placeholders(1, 12)})`;
  const statements: SqlStatement[] = [
    batchStatement,
    ...lines.map((line, index) => ({
      query: lineQuery,
      values: [
        crypto.randomUUID(),
        id,
        index + 1,
        line.account,
        line.side,
        centsToEuros(cents[index]),
        Number(line.taxRate) || 0,
        line.taxKind ?? "",
        line.partyType ?? "",
        line.partyId ?? null,
        line.description ?? "",
        now,
      ],
    })),
  ];
  return { id, statements };
}

export async function createBookingBatch(draft: BookingBatchDraft): Promise<string> {
  const { id, statements } = bookingBatchStatements(draft);
  const db = await getDb();
  // The reversal_of column is part of every batch row written here.
  await ensureAccountingPeriodTables(db);
  await dbTransaction(db, statements);
  return id;
}

const LINE_CENTS = `SELECT ${sideCentSums()} FROM booking_lines WHERE batch_id = $1`;
const TOTALS_FROM_LINES = `
  total_debit = (SELECT debit_cents FROM (${LINE_CENTS})) / 100.0,
  total_credit = (SELECT credit_cents FROM (${LINE_CENTS})) / 100.0`;

interface TotalsRow {
  debit_cents: number;
  credit_cents: number;
}

async function lineTotalsInCents(batchId: string): Promise<TotalsRow> {
  const db = await getDb();
  const rows = await db.select<TotalsRow>(
    LINE_CENTS,
    [batchId],
  );
  return rows[0] ?? { debit_cents: 0, credit_cents: 0 };
}

function totalsOf(row: TotalsRow): BookingTotals {
  return {
    debit: centsToEuros(row.debit_cents),
    credit: centsToEuros(row.credit_cents),
    balanced: row.debit_cents === row.credit_cents,
  };
}

// Only drafts are rewritten: a posted batch keeps the totals it was posted with.
export async function updateBookingTotals(batchId: string): Promise<BookingTotals> {
  const db = await getDb();
  await ensureBookingTables(db);
  await dbExecute(db, `UPDATE booking_batches SET ${TOTALS_FROM_LINES} WHERE id = $1 AND status = 'draft'`, [batchId]);
  return totalsOf(await lineTotalsInCents(batchId));
}

export function unbalancedMessage(totals: BookingTotals): string {
  return `Buchungssatz nicht ausgeglichen: Soll ${formatTotal(totals.debit)} / Haben ${formatTotal(totals.credit)}`;
}

export async function postBookingBatch(batchId: string): Promise<BookingTotals> {
  const db = await getDb();
  await ensureAccountingPeriodTables(db);
  const found = await db.select<{ booking_date: string }>("SELECT booking_date FROM booking_batches WHERE id = $1", [batchId]);
  if (found.length === 0) throw new Error(BATCH_NOT_FOUND_MESSAGE);
  const periodKey = await assertPeriodOpen(found[0].booking_date, db);
  const totals = totalsOf(await lineTotalsInCents(batchId));
  if (!totals.balanced) {
    await updateBookingTotals(batchId);
    throw new Error(unbalancedMessage(totals));
  }
  // Totals and status together; the status change itself asks for the month
  // to be open and the lines to balance, so a close or a late line between the
  // checks above and this write cannot slip a batch through.
  await dbTransaction(db, [
    { query: `UPDATE booking_batches SET ${TOTALS_FROM_LINES} WHERE id = $1 AND status = 'draft'`, values: [batchId] },
    {
      query: `UPDATE booking_batches SET status = 'posted', posted_at = $2
               WHERE id = $1 AND status = 'draft' AND ROUND(total_debit * 100) = ROUND(total_credit * 100)
                 AND ${periodOpenCondition("booking_date")}`,
      values: [batchId, nowIso()],
    },
  ]);
  const after = await db.select<{ status: string }>("SELECT status FROM booking_batches WHERE id = $1", [batchId]);
  if (after[0]?.status !== "posted") {
    if (await isPeriodClosed(periodKey, db)) throw new Error(periodClosedMessage(periodKey));
    throw new Error(unbalancedMessage(totalsOf(await lineTotalsInCents(batchId))));
  }
  return totals;
}

interface BatchRow {
  id: string;
  booking_date: string;
  document_type: string;
  reference: string;
  text: string;
  status: BookingStatus;
  total_debit: number;
  total_credit: number;
  created_at: string;
}

const BATCH_COLUMNS = "id, booking_date, document_type, reference, text, status, total_debit, total_credit, created_at";
const NEWEST_FIRST = "ORDER BY booking_date DESC, created_at DESC";

function batchFromRow(row: BatchRow): BookingBatch {
  return {
    id: row.id,
    bookingDate: row.booking_date,
    documentType: row.document_type,
    reference: row.reference,
    text: row.text,
    status: row.status,
    totalDebit: row.total_debit,
    totalCredit: row.total_credit,
    createdAt: row.created_at,
  };
}

// The backup of the accounting data reads this list too, so it keeps its limit.
export async function listBookingBatches(): Promise<BookingBatch[]> {
  const db = await getDb();
  await ensureBookingTables(db);
  const rows = await db.select<BatchRow>(`SELECT ${BATCH_COLUMNS} FROM booking_batches ${NEWEST_FIRST} LIMIT ${BOOKING_LIST_LIMIT}`);
  return rows.map(batchFromRow);
}

// Drafts beyond the newest batches of the list: one of them can keep a month
// from closing, so the journal must still show it.
export async function listOlderDraftBatches(): Promise<BookingBatch[]> {
  const db = await getDb();
  await ensureBookingTables(db);
  const rows = await db.select<BatchRow>(
    `SELECT ${BATCH_COLUMNS} FROM booking_batches
      WHERE status = 'draft' AND id NOT IN (SELECT id FROM booking_batches ${NEWEST_FIRST} LIMIT ${BOOKING_LIST_LIMIT})
      ${NEWEST_FIRST}`,
  );
  return rows.map(batchFromRow);
}

interface LineRow {
  id: string;
  line_no: number;
  account: string;
  side: BookingSide;
  amount: number;
  tax_rate: number;
  tax_kind: string;
  description: string;
}

function lineFromRow(row: LineRow): ListedBookingLine {
  return {
    id: row.id,
    lineNo: row.line_no,
    account: row.account,
    side: row.side,
    amount: row.amount,
    taxRate: row.tax_rate,
    taxKind: row.tax_kind,
    description: row.description,
  };
}

export async function listBookingLines(batchId: string): Promise<ListedBookingLine[]> {
  const db = await getDb();
  await ensureBookingTables(db);
  const rows = await db.select<LineRow>(
    "SELECT id, line_no, account, side, amount, tax_rate, tax_kind, description FROM booking_lines WHERE batch_id = $1 ORDER BY line_no",
    [batchId],
  );
  return rows.map(lineFromRow);
}

// The lines of many batches in one read, grouped per batch in line order: a
// month or a backup of hundreds of batches costs one query, not one per batch.
export async function linesOfBatches(batchIds: readonly string[]): Promise<Map<string, ListedBookingLine[]>> {
  const db = await getDb();
  await ensureBookingTables(db);
  const rows = await db.select<LineRow & { batch_id: string }>(
    `SELECT batch_id, id, line_no, account, side, amount, tax_rate, tax_kind, description FROM booking_lines
      WHERE batch_id IN (SELECT value FROM json_each($1)) ORDER BY batch_id, line_no`,
    [JSON.stringify(batchIds)],
  );
  const byBatch = new Map<string, ListedBookingLine[]>();
  for (const row of rows) {
    const list = byBatch.get(row.batch_id);
    if (list) list.push(lineFromRow(row));
    else byBatch.set(row.batch_id, [lineFromRow(row)]);
  }
  return byBatch;
}
