import { dbExecute, getDb, type SqlStatement } from "../../db/database";
import { ensureAccountPartyTables } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";
import { DEFAULT_CREDITOR_START, DEFAULT_DEBTOR_START, getAccountingSettings } from "./accountingSettings";

// Debtor and creditor accounts (account_parties) and the single-line booking
// journal (booking_journal). Neither table's rows are ever changed or deleted.

export type PartyType = "debtor" | "creditor";

export interface AccountParty {
  id: string;
  partyType: PartyType;
  sourceId: string;
  accountNumber: number;
  name: string;
  createdAt: string;
}

export interface LegacyJournalEntry {
  bookingDate: string;
  documentType: string;
  documentId: string;
  documentNumber: string;
  text: string;
  debitAccount: string;
  creditAccount: string;
  amount: number;
  vatRate?: number | null;
  status?: string | null;
}

export interface LegacyJournalRow extends Omit<LegacyJournalEntry, "documentId"> {
  id: string;
  vatRate: number;
  status: string;
  createdAt: string;
}

// Lookup, numbering and insert are one statement: two first bookings of the
// same party, or of two new parties, cannot both take the same number.
async function partyAccount(partyType: PartyType, sourceId: string, name: string): Promise<number> {
  const settings = await getAccountingSettings();
  const db = await getDb();
  await ensureAccountPartyTables(db);
  const start =
    partyType === "debtor" ? settings.debtorStart || DEFAULT_DEBTOR_START : settings.creditorStart || DEFAULT_CREDITOR_START;
  await dbExecute(
    db,
    `INSERT INTO account_parties (id, party_type, source_id, account_number, name, created_at)
       SELECT $1, $2, $3, max($4, COALESCE((SELECT MAX(account_number) FROM account_parties WHERE party_type = $2), 0) + 1), $5, $6
        WHERE NOT EXISTS (SELECT 1 FROM account_parties WHERE party_type = $2 AND source_id = $3)`,
    [crypto.randomUUID(), partyType, sourceId, Number(start), name, nowIso()],
  );
  const rows = await db.select<{ account_number: number }>(
    "SELECT account_number FROM account_parties WHERE party_type = $1 AND source_id = $2",
    [partyType, sourceId],
  );
  return rows[0].account_number;
}

export function getDebtorAccount(customerId: string, name: string): Promise<number> {
  return partyAccount("debtor", customerId, name);
}

// Suppliers are known by the name on their invoice, exactly as written.
export function getCreditorAccount(supplierName: string): Promise<number> {
  return partyAccount("creditor", supplierName, supplierName);
}

export async function listAccountParties(): Promise<AccountParty[]> {
  const db = await getDb();
  await ensureAccountPartyTables(db);
  const rows = await db.select<{
    id: string;
    party_type: PartyType;
    source_id: string;
    account_number: number;
    name: string;
    created_at: string;
  }>("SELECT * FROM account_parties ORDER BY party_type, account_number");
  return rows.map((row) => ({
    id: row.id,
    partyType: row.party_type,
    sourceId: row.source_id,
    accountNumber: row.account_number,
    name: row.name,
    createdAt: row.created_at,
  }));
}

// A repeated row is skipped on purpose (payments may be booked twice); a row
// that lacks a required value is a caller's fault and fails loudly.
export async function addLegacyJournalEntry(entry: LegacyJournalEntry): Promise<void> {
  const db = await getDb();
  await ensureAccountPartyTables(db);
  const statement = legacyJournalStatement(entry);
  await dbExecute(db, statement.query, statement.values);
}

// The same row as a statement, for callers that write it together with the
// payment it books (the tables must exist: ensureAccountPartyTables).
export function legacyJournalStatement(entry: LegacyJournalEntry): SqlStatement {
  return {
    query: `INSERT INTO booking_journal (id, booking_date, document_type, document_id, document_number, text, debit_account, credit_account, amount, vat_rate, status, created_at)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)
       ON CONFLICT(document_type, document_id, debit_account, credit_account, amount) DO NOTHING`,
    values: [
      crypto.randomUUID(),
      entry.bookingDate ?? null,
      entry.documentType ?? null,
      entry.documentId ?? null,
      entry.documentNumber ?? null,
      entry.text ?? null,
      entry.debitAccount ?? null,
      entry.creditAccount ?? null,
      entry.amount === undefined || entry.amount === null ? null : Number(entry.amount),
      Number(entry.vatRate ?? 0),
      entry.status ?? "prepared",
      nowIso(),
    ],
  };
}

export async function listLegacyJournal(from: string, to: string): Promise<LegacyJournalRow[]> {
  const db = await getDb();
  await ensureAccountPartyTables(db);
  const rows = await db.select<{
    id: string;
    booking_date: string;
    document_type: string;
    document_number: string;
    text: string;
    debit_account: string;
    credit_account: string;
    amount: number;
    vat_rate: number;
    status: string;
    created_at: string;
  }>(
    `SELECT id, booking_date, document_type, document_number, text, debit_account, credit_account, amount, vat_rate, status, created_at
       FROM booking_journal WHERE booking_date BETWEEN $1 AND $2 ORDER BY booking_date, created_at`,
    [from, to],
  );
  return rows.map((row) => ({
    id: row.id,
    bookingDate: row.booking_date,
    documentType: row.document_type,
    documentNumber: row.document_number,
    text: row.text,
    debitAccount: row.debit_account,
    creditAccount: row.credit_account,
    amount: row.amount,
    vatRate: row.vat_rate,
    status: row.status,
    createdAt: row.created_at,
  }));
}
