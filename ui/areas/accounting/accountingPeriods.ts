import { dbExecute, dbTransaction, getDb } from "../../db/database";
import { ensureAccountingPeriodTables, ensurePeriodChecklistTable } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";
import { centsToEuros } from "../../lib/money";
import { assertBookingDate } from "./bookingDates";
import {
  BATCH_NOT_FOUND_MESSAGE,
  bookingBatchStatements,
  createBookingBatch,
  formatTotal,
  sideCentSums,
  type BookingLine,
} from "./bookingBatches";
import { assertPeriodOpen, isPeriodClosed, periodClosedMessage, periodOpenCondition } from "./periodGate";

// Monthly accounting periods (accounting_periods), their close log
// (period_close_log) and review checklist (period_checklist), and the writes a
// period governs: counter-bookings and carry-forwards. Each write that must
// agree with another (a close with its log row, a counter-booking with its
// lines) is one transaction.

export { assertPeriodOpen, ensureAccountingPeriod } from "./periodGate";

export interface AccountingPeriod {
  id: string;
  periodKey: string;
  startDate: string;
  endDate: string;
  status: "open" | "closed";
  closedAt: string | null;
  closedBy: string | null;
  note: string;
}

export interface PeriodCloseLogEntry {
  id: string;
  eventType: string;
  userName: string | null;
  detail: string;
  createdAt: string;
}

export interface PeriodChecklistItem {
  id: string;
  itemKey: string;
  label: string;
  checked: boolean;
  checkedAt: string | null;
  checkedBy: string | null;
}

export interface TrialBalanceRow {
  account: string;
  debit: number;
  credit: number;
  balance: number;
  debitCents: number;
  creditCents: number;
  balanceCents: number;
}

export interface PartyBalanceRow extends TrialBalanceRow {
  partyId: string | null;
}

export const CHECKLIST_ITEMS: readonly { itemKey: string; label: string }[] = [
  { itemKey: "bank", label: "Bankbewegungen vollständig geprüft" },
  { itemKey: "cash", label: "Kassenbuch und Kassenbestand geprüft" },
  { itemKey: "receivables", label: "Debitoren / offene Posten geprüft" },
  { itemKey: "payables", label: "Kreditoren / offene Posten geprüft" },
  { itemKey: "tax", label: "Umsatzsteuer- und Vorsteuerkonten geprüft" },
  { itemKey: "documents", label: "Belege vollständig zugeordnet" },
  { itemKey: "balance", label: "Soll/Haben und Salden geprüft" },
  { itemKey: "backup", label: "Datensicherung vor Abschluss erstellt" },
];

export const PERIOD_NOT_FOUND_MESSAGE = "Periode nicht gefunden.";

interface PeriodRow {
  id: string;
  period_key: string;
  start_date: string;
  end_date: string;
  status: "open" | "closed";
  closed_at: string | null;
  closed_by: string | null;
  note: string;
}

function periodFromRow(row: PeriodRow): AccountingPeriod {
  return {
    id: row.id,
    periodKey: row.period_key,
    startDate: row.start_date,
    endDate: row.end_date,
    status: row.status,
    closedAt: row.closed_at,
    closedBy: row.closed_by,
    note: row.note,
  };
}

export async function listAccountingPeriods(): Promise<AccountingPeriod[]> {
  const db = await getDb();
  await ensureAccountingPeriodTables(db);
  const rows = await db.select<PeriodRow>("SELECT * FROM accounting_periods ORDER BY period_key DESC");
  return rows.map(periodFromRow);
}

async function readPeriod(periodId: string): Promise<AccountingPeriod | null> {
  const db = await getDb();
  const rows = await db.select<PeriodRow>("SELECT * FROM accounting_periods WHERE id = $1", [periodId]);
  return rows[0] ? periodFromRow(rows[0]) : null;
}

// Batches of the range that keep it from closing: drafts, and any batch whose
// sides differ by a cent or more.
const BLOCKING_BATCHES = `FROM booking_batches
  WHERE booking_date BETWEEN $1 AND $2 AND (status <> 'posted' OR ROUND(total_debit * 100) <> ROUND(total_credit * 100))`;

function blockingMessage(count: number): string {
  return `${count} nicht festgeschriebene oder unausgeglichene Buchungssätze verhindern den Abschluss.`;
}

export async function closeAccountingPeriod(periodId: string, userName: string, note = ""): Promise<void> {
  const db = await getDb();
  await ensureAccountingPeriodTables(db);
  const period = await readPeriod(periodId);
  if (!period) throw new Error(PERIOD_NOT_FOUND_MESSAGE);
  if (period.status === "closed") throw new Error(`Periode ${period.periodKey} ist bereits abgeschlossen.`);
  const countBlocking = async () =>
    (await db.select<{ n: number }>(`SELECT COUNT(*) AS n ${BLOCKING_BATCHES}`, [period.startDate, period.endDate]))[0]?.n ?? 0;
  const blocking = await countBlocking();
  if (blocking > 0) throw new Error(blockingMessage(blocking));
  const now = nowIso();
  // The close repeats its conditions in the update, and the log row is only
  // written beside the update that closed the period.
  await dbTransaction(db, [
    {
      query: `UPDATE accounting_periods SET status = 'closed', closed_at = $3, closed_by = $4, note = $5
               WHERE id = $6 AND status = 'open' AND NOT EXISTS (SELECT 1 ${BLOCKING_BATCHES})`,
      values: [period.startDate, period.endDate, now, userName, note, periodId],
    },
    {
      query: `INSERT INTO period_close_log (id, period_id, event_type, user_name, detail, created_at)
               SELECT $1, $2, 'period_closed', $3, $4, $5
                WHERE EXISTS (SELECT 1 FROM accounting_periods WHERE id = $2 AND status = 'closed' AND closed_at = $5)`,
      values: [crypto.randomUUID(), periodId, userName, note, now],
    },
  ]);
  const after = await readPeriod(periodId);
  if (after?.closedAt !== now) {
    if (after?.status === "closed") throw new Error(`Periode ${period.periodKey} ist bereits abgeschlossen.`);
    throw new Error(blockingMessage(await countBlocking()));
  }
}

export async function listPeriodCloseLog(periodId: string): Promise<PeriodCloseLogEntry[]> {
  const db = await getDb();
  await ensureAccountingPeriodTables(db);
  const rows = await db.select<{ id: string; event_type: string; user_name: string | null; detail: string; created_at: string }>(
    "SELECT id, event_type, user_name, detail, created_at FROM period_close_log WHERE period_id = $1 ORDER BY created_at",
    [periodId],
  );
  return rows.map((row) => ({
    id: row.id,
    eventType: row.event_type,
    userName: row.user_name,
    detail: row.detail,
    createdAt: row.created_at,
  }));
}

interface BatchForReversal {
  id: string;
  document_id: string | null;
  reference: string;
  status: string;
  total_debit: number;
  total_credit: number;
}

interface LineForReversal {
  account: string;
  side: "debit" | "credit";
  amount: number;
  tax_rate: number;
  tax_kind: string;
  party_type: string;
  party_id: string | null;
  description: string;
}

export const ONLY_POSTED_REVERSAL_MESSAGE = "Nur festgeschriebene Buchungssätze können storniert werden.";
export const ALREADY_REVERSED_MESSAGE = "Für diesen Buchungssatz existiert bereits eine Gegenbuchung.";

export async function reverseBookingBatch(batchId: string, date: string, reason: string): Promise<string> {
  assertBookingDate(date);
  const db = await getDb();
  await ensureAccountingPeriodTables(db);
  const periodKey = await assertPeriodOpen(date, db);
  const batches = await db.select<BatchForReversal>(
    "SELECT id, document_id, reference, status, total_debit, total_credit FROM booking_batches WHERE id = $1",
    [batchId],
  );
  const batch = batches[0];
  if (!batch) throw new Error(BATCH_NOT_FOUND_MESSAGE);
  if (batch.status !== "posted") throw new Error(ONLY_POSTED_REVERSAL_MESSAGE);
  const existing = await db.select("SELECT 1 FROM booking_batches WHERE reversal_of = $1 LIMIT 1", [batchId]);
  if (existing.length > 0) throw new Error(ALREADY_REVERSED_MESSAGE);
  const lines = await db.select<LineForReversal>(
    "SELECT account, side, amount, tax_rate, tax_kind, party_type, party_id, description FROM booking_lines WHERE batch_id = $1 ORDER BY line_no",
    [batchId],
  );
  const mirrored: BookingLine[] = lines.map((line) => ({
    account: line.account,
    side: line.side === "debit" ? "credit" : "debit",
    amount: line.amount,
    taxRate: line.tax_rate,
    taxKind: line.tax_kind,
    partyType: line.party_type,
    partyId: line.party_id,
    description: `STORNO: ${line.description}`,
  }));
  const { id, statements } = bookingBatchStatements(
    {
      bookingDate: date,
      documentType: "reversal",
      documentId: batch.document_id,
      reference: `STORNO ${batch.reference}`,
      text: reason,
      lines: mirrored,
    },
    {
      status: "posted",
      reversalOf: batchId,
      // Written only while its month is open and the batch has no
      // counter-booking yet: checked again inside the transaction itself.
      condition: {
        sql: `${periodOpenCondition("$1")} AND NOT EXISTS (SELECT 1 FROM booking_batches WHERE reversal_of = $2)`,
        values: [date, batchId],
      },
    },
  );
  await dbTransaction(db, statements);
  const written = await db.select("SELECT 1 FROM booking_batches WHERE id = $1", [id]);
  if (written.length === 0) {
    if (await isPeriodClosed(periodKey, db)) throw new Error(periodClosedMessage(periodKey));
    throw new Error(ALREADY_REVERSED_MESSAGE);
  }
  return id;
}

interface BalanceRow {
  account: string;
  party_id?: string | null;
  debit_cents: number;
  credit_cents: number;
}

function balanceFromRow(row: BalanceRow): TrialBalanceRow {
  const balanceCents = row.debit_cents - row.credit_cents;
  return {
    account: row.account,
    debit: centsToEuros(row.debit_cents),
    credit: centsToEuros(row.credit_cents),
    balance: centsToEuros(balanceCents),
    debitCents: row.debit_cents,
    creditCents: row.credit_cents,
    balanceCents,
  };
}

const CENT_SUMS = sideCentSums("l.");
const POSTED_LINES_IN_RANGE = `FROM booking_batches b JOIN booking_lines l ON l.batch_id = b.id
  WHERE b.status = 'posted' AND b.booking_date BETWEEN $1 AND $2`;

export async function getTrialBalance(from: string, to: string): Promise<TrialBalanceRow[]> {
  const db = await getDb();
  await ensurePeriodChecklistTable(db);
  const rows = await db.select<BalanceRow>(
    `SELECT l.account AS account, ${CENT_SUMS} ${POSTED_LINES_IN_RANGE} GROUP BY l.account ORDER BY l.account`,
    [from, to],
  );
  return rows.map(balanceFromRow);
}

export async function getPartyBalances(from: string, to: string, partyType: "debtor" | "creditor"): Promise<PartyBalanceRow[]> {
  const db = await getDb();
  await ensurePeriodChecklistTable(db);
  const rows = await db.select<BalanceRow>(
    `SELECT l.party_id AS party_id, l.account AS account, ${CENT_SUMS} ${POSTED_LINES_IN_RANGE} AND l.party_type = $3
      GROUP BY l.party_id, l.account ORDER BY l.account, l.party_id`,
    [from, to, partyType],
  );
  return rows.map((row) => ({ ...balanceFromRow(row), partyId: row.party_id ?? null }));
}

export async function ensurePeriodChecklist(periodId: string): Promise<void> {
  const db = await getDb();
  await ensurePeriodChecklistTable(db);
  const values: unknown[] = [periodId];
  const rows = CHECKLIST_ITEMS.map((item) => {
    values.push(crypto.randomUUID(), item.itemKey, item.label);
    const n = values.length;
    return `($${n - 2}, $1, $${n - 1}, $${n})`;
  });
  await dbExecute(
    db,
    `INSERT INTO period_checklist (id, period_id, item_key, label) VALUES ${rows.join(", ")} ON CONFLICT(period_id, item_key) DO NOTHING`,
    values,
  );
}

export async function listPeriodChecklist(periodId: string): Promise<PeriodChecklistItem[]> {
  await ensurePeriodChecklist(periodId);
  const db = await getDb();
  const rows = await db.select<{
    id: string;
    item_key: string;
    label: string;
    checked: number;
    checked_at: string | null;
    checked_by: string | null;
  }>("SELECT id, item_key, label, checked, checked_at, checked_by FROM period_checklist WHERE period_id = $1 ORDER BY rowid", [periodId]);
  return rows.map((row) => ({
    id: row.id,
    itemKey: row.item_key,
    label: row.label,
    checked: row.checked === 1,
    checkedAt: row.checked_at,
    checkedBy: row.checked_by,
  }));
}

// The review of a closed month is part of its record and stays as it was.
export async function setChecklistItem(itemId: string, checked: boolean, userName: string): Promise<void> {
  const db = await getDb();
  await ensurePeriodChecklistTable(db);
  const result = await dbExecute(
    db,
    `UPDATE period_checklist SET checked = $2, checked_at = $3, checked_by = $4
      WHERE id = $1 AND NOT EXISTS (SELECT 1 FROM accounting_periods p WHERE p.id = period_checklist.period_id AND p.status = 'closed')`,
    checked ? [itemId, 1, nowIso(), userName] : [itemId, 0, null, null],
  );
  if (result.rowsAffected === 0) {
    const rows = await db.select<{ period_key: string }>(
      "SELECT p.period_key FROM period_checklist c JOIN accounting_periods p ON p.id = c.period_id WHERE c.id = $1",
      [itemId],
    );
    if (rows[0]) throw new Error(`Periode ${rows[0].period_key} ist bereits abgeschlossen.`);
  }
}

export const CARRY_FORWARD_NEEDS_CLOSED_MESSAGE = "Nur eine abgeschlossene Periode kann vorgetragen werden.";
export const CARRY_FORWARD_EXISTS_MESSAGE = "Für diese Periode existiert bereits ein Vortrag.";

// Carries the closed month's own movements, account by account, into a draft
// the user checks and posts.
export async function carryForwardPeriod(periodId: string, date: string, userName: string): Promise<string> {
  assertBookingDate(date);
  const db = await getDb();
  await ensurePeriodChecklistTable(db);
  await assertPeriodOpen(date, db);
  const period = await readPeriod(periodId);
  if (!period || period.status !== "closed") throw new Error(CARRY_FORWARD_NEEDS_CLOSED_MESSAGE);
  const existing = await db.select(
    "SELECT 1 FROM booking_batches WHERE document_type = 'carry_forward' AND document_id = $1 LIMIT 1",
    [periodId],
  );
  if (existing.length > 0) throw new Error(CARRY_FORWARD_EXISTS_MESSAGE);
  const balances = await getTrialBalance(period.startDate, period.endDate);
  const lines: BookingLine[] = balances
    .filter((row) => row.balanceCents !== 0)
    .map((row) => ({
      account: row.account,
      side: row.balanceCents > 0 ? "debit" : "credit",
      amount: centsToEuros(Math.abs(row.balanceCents)),
      description: `Vortrag aus ${period.periodKey}`,
    }));
  const debitCents = balances.reduce((sum, row) => sum + Math.max(row.balanceCents, 0), 0);
  const creditCents = balances.reduce((sum, row) => sum + Math.max(-row.balanceCents, 0), 0);
  if (debitCents !== creditCents) {
    throw new Error(
      `Vortrag nicht möglich: Salden sind nicht ausgeglichen (Soll ${formatTotal(centsToEuros(debitCents))} / Haben ${formatTotal(centsToEuros(creditCents))}). Kontierung prüfen.`,
    );
  }
  return createBookingBatch({
    bookingDate: date,
    documentType: "carry_forward",
    documentId: periodId,
    reference: `VORTRAG ${period.periodKey}`,
    text: `Vortrag durch ${userName}`,
    lines,
  });
}

export interface PostedBatchSummary {
  id: string;
  bookingDate: string;
  documentType: string;
  reference: string;
  text: string;
}

export async function listPostedBatches(from: string, to: string): Promise<PostedBatchSummary[]> {
  const db = await getDb();
  const rows = await db.select<{ id: string; booking_date: string; document_type: string; reference: string; text: string }>(
    "SELECT id, booking_date, document_type, reference, text FROM booking_batches WHERE status = 'posted' AND booking_date BETWEEN $1 AND $2 ORDER BY booking_date, id",
    [from, to],
  );
  return rows.map((row) => ({
    id: row.id,
    bookingDate: row.booking_date,
    documentType: row.document_type,
    reference: row.reference,
    text: row.text,
  }));
}

