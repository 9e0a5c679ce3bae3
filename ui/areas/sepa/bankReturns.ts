import { dbExecute, getDb, type SqlDatabase, type SqlStatement } from "../../db/database";
import { ensureSepaBankReturnTable } from "../../db/ensureChain";
import { nowIso } from "../../lib/format";
import { writeCheckedAllocation } from "../payments/allocationStatements";
import { allocateBankReturnStatements } from "./paymentCases";

// The bank's status reports on exported SEPA payments (sepa_bank_returns)
// and the state they give the payment proposal.

export type SepaStatusClass = "accepted" | "rejected" | "pending" | "reversed" | "other";
export type BankProposalState = "bank_accepted" | "bank_rejected" | "bank_pending" | "bank_reversed" | "bank_reported";

export const sepaStatusClasses: Readonly<Record<Exclude<SepaStatusClass, "other">, readonly string[]>> = {
  accepted: ["ACSC", "ACCC", "ACSP", "ACWC"],
  rejected: ["RJCT"],
  pending: ["PDNG", "ACCP", "ACTC"],
  reversed: ["RVSL", "RTND", "CANC"],
};

export const CLASS_STATES: Record<SepaStatusClass, BankProposalState> = {
  accepted: "bank_accepted",
  rejected: "bank_rejected",
  pending: "bank_pending",
  reversed: "bank_reversed",
  other: "bank_reported",
};

export function classifySepaStatus(statusCode: string): SepaStatusClass {
  for (const [statusClass, codes] of Object.entries(sepaStatusClasses)) {
    if (codes.includes(statusCode)) return statusClass as SepaStatusClass;
  }
  return "other";
}

export interface BankReturnProposal {
  id: string;
  invoiceId: string;
  supplier: string;
  invoiceNumber: string;
  amount: number;
  status: string;
  exportBatchId: string | null;
}

export interface BankReturnLine {
  proposalId: string | null;
  endToEndId: string;
  statusCode: string;
  bankReference: string;
  amount: number | null;
  bookingDate: string | null;
  rawStatus: string;
}

export interface SepaBankReturn {
  id: string;
  endToEndId: string;
  statusCode: string;
  bankReference: string;
  amount: number | null;
  bookingDate: string | null;
  createdAt: string;
  supplier?: string;
  invoiceNumber?: string;
}

export interface MatchedBankStatus {
  endToEndId: string;
  status: string;
  normalized: BankProposalState;
  id: string;
  invoiceId: string;
  supplier: string;
  invoiceNumber: string;
  amount: number;
  exportBatchId: string | null;
  // The reported amount as written, when it was no euro amount that could be
  // read and so was not applied.
  unreadAmount?: string;
  // Of a return, the euros this reading took back, as stored with its case;
  // 0 when it took back nothing.
  reversed?: number;
  // Of a return, whether the line had been read before, so that this reading
  // applied nothing of it again.
  readBefore?: boolean;
}

export interface BankStatusImportResult {
  matched: MatchedBankStatus[];
  unmatched: { endToEndId: string; status: string }[];
  totalIds: number;
}

async function returnsDb(): Promise<SqlDatabase> {
  const db = await getDb();
  await ensureSepaBankReturnTable(db);
  return db;
}

const RETURN_INSERT_SQL =
  "INSERT INTO sepa_bank_returns (id, proposal_id, end_to_end_id, status_code, bank_reference, amount, booking_date, raw_status, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";

function returnValues(line: BankReturnLine): unknown[] {
  return [
    crypto.randomUUID(),
    line.proposalId,
    line.endToEndId,
    line.statusCode,
    line.bankReference,
    line.amount,
    line.bookingDate,
    line.rawStatus,
    nowIso(),
  ];
}

// Inside a line's write the row is inserted plainly: should the same key
// arrive meanwhile, the whole line fails instead of being applied twice.
export function returnInsertStatement(line: BankReturnLine): SqlStatement {
  return { query: RETURN_INSERT_SQL, values: returnValues(line) };
}

export async function recordBankReturn(line: BankReturnLine): Promise<void> {
  const db = await returnsDb();
  await dbExecute(db, RETURN_INSERT_SQL.replace("INSERT INTO", "INSERT OR IGNORE INTO"), returnValues(line));
}

export function proposalStatusStatement(proposalId: string, status: BankProposalState): SqlStatement {
  return { query: "UPDATE payment_proposals SET status = $2 WHERE id = $1", values: [proposalId, status] };
}

export async function setProposalStatus(proposalId: string, status: BankProposalState): Promise<void> {
  const db = await returnsDb();
  const statement = proposalStatusStatement(proposalId, status);
  await dbExecute(db, statement.query, statement.values);
}

interface BankReturnRow {
  id: string;
  end_to_end_id: string;
  status_code: string | null;
  bank_reference: string | null;
  amount: number | null;
  booking_date: string | null;
  created_at: string;
  supplier: string | null;
  invoice_number: string | null;
}

export async function listBankReturns(): Promise<SepaBankReturn[]> {
  const db = await returnsDb();
  const rows = await db.select<BankReturnRow>(
    `SELECT r.id, r.end_to_end_id, r.status_code, r.bank_reference, r.amount, r.booking_date, r.created_at, p.supplier, p.invoice_number
     FROM sepa_bank_returns r LEFT JOIN payment_proposals p ON p.id = r.proposal_id
     ORDER BY r.created_at DESC, r.rowid DESC LIMIT 300`,
  );
  return rows.map((row) => ({
    id: row.id,
    endToEndId: row.end_to_end_id,
    statusCode: row.status_code ?? "",
    bankReference: row.bank_reference ?? "",
    amount: row.amount === null || row.amount === undefined ? null : Number(row.amount),
    bookingDate: row.booking_date ?? null,
    createdAt: row.created_at,
    ...(row.supplier === null || row.supplier === undefined ? {} : { supplier: row.supplier }),
    ...(row.invoice_number === null || row.invoice_number === undefined ? {} : { invoiceNumber: row.invoice_number }),
  }));
}

export async function allocateBankReturn(
  proposalId: string,
  amount: number,
  bookingDate: string | null | undefined,
  bankReference: string | null | undefined,
): Promise<void> {
  const db = await returnsDb();
  const statements = await allocateBankReturnStatements(db, proposalId, amount, bookingDate, bankReference);
  if (statements.length > 0) await writeCheckedAllocation(db, statements);
}
