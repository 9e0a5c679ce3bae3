import { dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { ensureAccountPartyTables, ensurePaymentReversalTables } from "../../db/ensureTables";
import { ensurePaymentAllocationTables } from "../../db/ensureChain";
import { nowIso } from "../../lib/format";
import { roundCents } from "../../lib/money";
import { legacyJournalStatement } from "../accounting/accountParties";
import { settledStatusStatement } from "../invoices/invoices";
import { issuedInvoiceCondition } from "../invoices/invoiceLinks";
import {
  ALLOCATION_OVERTAKEN_TEXT,
  allocationOvertaken,
  checkedAllocationInsertStatement,
  reconcileStatement,
  transactionRest,
} from "./allocationStatements";
import { getPaidAmount } from "./paymentMaintenance";
import { PAYMENT_TOLERANCE, type OpenReceivable } from "./payments";
import { NOTHING_TO_ALLOCATE_TEXT } from "./splitPayments";

// Matching incoming bank and cash payments to open outgoing invoices: the
// score that ranks the candidates and the allocation of the chosen one, with
// its journal row prepared when both ledger accounts are known.

export interface MatchablePayment {
  amount: number;
  reference?: string | null;
  text?: string | null;
}

export type MatchCandidate = OpenReceivable & { matchScore: number };

export const NOTHING_OPEN_TEXT = "Für diese Rechnung ist kein offener Betrag mehr vorhanden.";
export const INVOICE_NOT_OWED_TEXT = "Die Rechnung ist storniert oder nicht mehr offen; die Zahlung wurde nicht zugeordnet.";

const MAX_CANDIDATES = 8;

export function scorePaymentMatch(
  payment: MatchablePayment,
  candidate: Pick<OpenReceivable, "openAmount" | "invoiceNumber" | "customerName">,
): number {
  let score = 0;
  const difference = Math.abs(Math.abs(Number(payment.amount) || 0) - (Number(candidate.openAmount) || 0));
  if (difference < 0.01) score += 70;
  else if (difference < 1) score += 50;
  else if (difference < 10) score += 25;
  const search = `${payment.reference ?? ""} ${payment.text ?? ""}`.toLowerCase();
  const number = candidate.invoiceNumber === null || candidate.invoiceNumber === undefined ? "" : String(candidate.invoiceNumber);
  if (number !== "" && search.includes(number.toLowerCase())) score += 100;
  const name = (candidate.customerName ?? "").toLowerCase();
  if (name !== "" && search.includes(name)) score += 20;
  return score;
}

// Array.prototype.sort is stable: equal scores keep the open-item order.
export function rankPaymentMatches(payment: MatchablePayment, candidates: readonly OpenReceivable[]): MatchCandidate[] {
  return candidates
    .map((candidate) => ({ ...candidate, matchScore: scorePaymentMatch(payment, candidate) }))
    .sort((a, b) => b.matchScore - a.matchScore)
    .slice(0, MAX_CANDIDATES);
}

export interface CustomerPaymentAllocation {
  transactionId: string;
  invoiceId: string;
  invoiceGross: number;
  invoiceNumber: number | string;
  amount: number;
  bookingDate: string;
  reference?: string | null;
  bankAccount?: string | null;
  debtorAccount?: string | null;
}

// Open counts the invoice's allocations less their reversals; the amount is
// also capped by what of the payment is not allocated yet, so one payment of
// 200 pays 119 here and at most 81 elsewhere. Allocation, reconciled mark and
// journal row are one write.
export async function allocateCustomerPayment(
  request: CustomerPaymentAllocation,
): Promise<{ amount: number; remainingAfter: number }> {
  const db = await getDb();
  await ensurePaymentAllocationTables(db);
  await ensurePaymentReversalTables();
  // The candidates were listed when the page loaded; the invoice may have
  // been cancelled since, and money allocated to it would be lost from sight.
  const owed = await db.select<{ id: string }>(
    `SELECT i.id FROM invoices i WHERE i.id = $1 AND ${await issuedInvoiceCondition("i", db)}`,
    [request.invoiceId],
  );
  if (owed.length === 0) throw new Error(INVOICE_NOT_OWED_TEXT);
  const paid = await getPaidAmount(request.invoiceId, "outgoing");
  const open = Math.max(0, roundCents((Number(request.invoiceGross) || 0) - paid));
  if (!(open > PAYMENT_TOLERANCE)) throw new Error(NOTHING_OPEN_TEXT);
  const rest = await transactionRest(db, request.transactionId, Number(request.amount) || 0);
  const amount = roundCents(Math.min(Math.abs(Number(request.amount) || 0), open, rest));
  if (!(amount > PAYMENT_TOLERANCE)) throw new Error(NOTHING_TO_ALLOCATE_TEXT);

  const allocationId = crypto.randomUUID();
  const statements: SqlStatement[] = [
    checkedAllocationInsertStatement({
      id: allocationId,
      transactionId: request.transactionId,
      invoiceId: request.invoiceId,
      invoiceType: "outgoing",
      amount,
      allocationDate: request.bookingDate,
      movementTotal: Number(request.amount) || 0,
      invoiceGross: Number(request.invoiceGross) || 0,
    }),
    reconcileStatement(request.transactionId),
  ];
  const bank = (request.bankAccount ?? "").trim();
  const debtor = (request.debtorAccount ?? "").trim();
  if (bank !== "" && debtor !== "") {
    await ensureAccountPartyTables(db);
    statements.push(
      legacyJournalStatement({
        bookingDate: request.bookingDate,
        documentType: "payment-outgoing",
        // The part's own allocation: the journal keeps one row per document
        // and amount, and two equal parts of one payment are two bookings.
        documentId: allocationId,
        documentNumber: (request.reference ?? "").trim() !== "" ? String(request.reference) : String(request.invoiceNumber),
        text: `Zahlung zu Rechnung ${request.invoiceNumber}`,
        debitAccount: bank,
        creditAccount: debtor,
        amount,
        vatRate: 0,
        status: "prepared",
      }),
    );
  }
  const remainingAfter = Math.max(0, roundCents(open - amount));
  if (!(remainingAfter > PAYMENT_TOLERANCE)) statements.push(settledStatusStatement(request.invoiceId, nowIso()));
  try {
    await dbTransaction(db, statements);
  } catch (error) {
    if (allocationOvertaken(error)) throw new Error(ALLOCATION_OVERTAKEN_TEXT);
    throw error;
  }
  return { amount, remainingAfter };
}
