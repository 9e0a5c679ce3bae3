import { dbTransaction, getDb, type SqlDatabase, type SqlStatement } from "../../db/database";
import { ensurePaymentCaseTables } from "../../db/ensureChain";
import { isCalendarDate } from "../../lib/calendarDate";
import { nowIso, todayIso } from "../../lib/format";
import { centsToEuros, eurosToCents } from "../../lib/money";
import {
  checkedAllocationInsertStatement,
  transactionNet,
  writeCheckedAllocation,
  type EnsuredAllocationTables,
} from "../payments/allocationStatements";
import { netAllocatedSql, paymentTables, reversedJoin } from "../payments/paymentTables";
import { incomingInvoiceCents } from "../suppliers/openPayables";

// Payment cases (payment_cases, payment_case_events): one exported supplier
// payment from the SEPA file through the bank's reports to the incoming
// invoice's open item. An acceptance allocates to the invoice under its own
// transaction id "BANKRETURN:<reference>"; a return takes back only such an
// allocation of the same case, never a payment booked another way.
//
// Each step reads first and then sends every row it changes (case, totals,
// allocation, event) as one list, so a bank report is applied whole or not at
// all. The status import adds its own rows to the same list.
//
// A case is never paid more than its proposal's amount: a bank may report one
// payment again under a new reference, and that must not pay it twice. What
// counts is what the case holds, its acceptances less what returns took back,
// so a payment sent again after a return is applied again. The bound is
// applied inside the write, so two reports read at once cannot both pass it.

export const BANK_RETURN_TRANSACTION_PREFIX = "BANKRETURN:";
export const ACCEPTED_EVENT_DETAIL = "Bankrückmeldung akzeptiert und OP zugeordnet";
export const DEFAULT_REVERSAL_DETAIL = "Bankrückgabe/Rücklastschrift";

export type PaymentCaseStatus = "prepared" | "paid" | "reversed";
export type PaymentCaseEventType = "bank_accepted" | "reversal";

export interface PaymentCase {
  id: string;
  status: PaymentCaseStatus;
  paidAmount: number;
  reversedAmount: number;
  endToEndId: string | null;
  updatedAt: string;
  supplier: string | null;
  invoiceNumber: string | null;
  amount: number | null;
}

export interface PaymentCaseEvent {
  id: string;
  eventType: PaymentCaseEventType;
  amount: number;
  reference: string;
  detail: string;
  createdAt: string;
}

interface ProposalForCase {
  id: string;
  invoiceId: string | null;
  exportBatchId: string | null;
  endToEndId: string | null;
  amountCents: number;
}

async function caseDb(): Promise<SqlDatabase> {
  const db = await getDb();
  await ensurePaymentCaseTables(db);
  return db;
}

async function readProposal(db: SqlDatabase, proposalId: string): Promise<ProposalForCase | null> {
  const rows = await db.select<{ id: string; invoice_id: string | null; export_batch_id: string | null; end_to_end_id: string | null; amount: number }>(
    "SELECT id, invoice_id, export_batch_id, end_to_end_id, amount FROM payment_proposals WHERE id = $1",
    [proposalId],
  );
  const row = rows[0];
  return row
    ? {
        id: row.id,
        invoiceId: row.invoice_id ?? null,
        exportBatchId: row.export_batch_id ?? null,
        endToEndId: row.end_to_end_id ?? null,
        amountCents: eurosToCents(Number(row.amount ?? 0)),
      }
    : null;
}

interface CaseStep {
  caseId: string;
  invoiceId: string | null;
  // Acceptances less what returns took back.
  heldCents: number;
  // The proposal's amount; null without a proposal, when nothing bounds it.
  proposalCents: number | null;
  statements: SqlStatement[];
}

// The proposal's case, or the statement that makes it: sent with the rest of
// the step, so a failed step leaves no empty case behind.
async function openCase(db: SqlDatabase, proposalId: string): Promise<CaseStep> {
  const existing = await db.select<{
    id: string;
    invoice_id: string | null;
    paid_amount: number;
    reversed_amount: number;
    proposal_amount: number | null;
  }>(
    `SELECT c.id, c.invoice_id, c.paid_amount, c.reversed_amount, p.amount AS proposal_amount
     FROM payment_cases c LEFT JOIN payment_proposals p ON p.id = c.proposal_id WHERE c.proposal_id = $1`,
    [proposalId],
  );
  const found = existing[0];
  if (found) {
    return {
      caseId: found.id,
      invoiceId: found.invoice_id ?? null,
      heldCents: eurosToCents(Number(found.paid_amount ?? 0)) - eurosToCents(Number(found.reversed_amount ?? 0)),
      proposalCents: found.proposal_amount === null || found.proposal_amount === undefined ? null : eurosToCents(Number(found.proposal_amount)),
      statements: [],
    };
  }
  const proposal = await readProposal(db, proposalId);
  const caseId = crypto.randomUUID();
  const now = nowIso();
  return {
    caseId,
    invoiceId: proposal?.invoiceId ?? null,
    heldCents: 0,
    proposalCents: proposal ? proposal.amountCents : null,
    statements: [
      {
        query:
          "INSERT INTO payment_cases (id, proposal_id, invoice_id, export_batch_id, end_to_end_id, status, paid_amount, reversed_amount, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, 'prepared', 0, 0, $6, $6)",
        values: [caseId, proposalId, proposal?.invoiceId ?? null, proposal?.exportBatchId ?? null, proposal?.endToEndId ?? null, now],
      },
    ],
  };
}

function eventStatement(caseId: string, eventType: PaymentCaseEventType, amount: number, reference: string, detail: string): SqlStatement {
  return {
    query:
      "INSERT INTO payment_case_events (id, case_id, event_type, amount, reference, detail, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
    values: [crypto.randomUUID(), caseId, eventType, amount, reference, detail, nowIso()],
  };
}

export function bankReturnTransactionId(bankReference: string | null | undefined, proposalId: string): string {
  const reference = (bankReference ?? "").trim();
  return BANK_RETURN_TRANSACTION_PREFIX + (reference === "" ? proposalId : reference);
}

// A reported booking date may be a date-time; the allocation keeps its day.
function allocationDate(bookingDate: string | null | undefined): string {
  const day = (bookingDate ?? "").trim().slice(0, 10);
  return isCalendarDate(day) ? day : todayIso();
}

function absoluteCents(amount: number): number {
  return Number.isFinite(amount) ? Math.abs(eurosToCents(amount)) : 0;
}

export async function getOrCreatePaymentCase(proposalId: string): Promise<string> {
  const db = await caseDb();
  const step = await openCase(db, proposalId);
  if (step.statements.length > 0) await dbTransaction(db, step.statements);
  return step.caseId;
}

export async function addPaymentCaseEvent(
  caseId: string,
  eventType: PaymentCaseEventType,
  amount?: number | null,
  reference?: string | null,
  detail = "",
): Promise<void> {
  const db = await caseDb();
  await dbTransaction(db, [eventStatement(caseId, eventType, Number(amount ?? 0) || 0, reference ?? "", detail)]);
}

// What is still open on the invoice counts every payment less its reversals,
// so a reversed supplier payment can be paid by the bank transfer. Both
// figures are read before the write and may be stale by then (the same report
// read twice at once, a payment booked meanwhile): the insertion checks them
// again inside the write, and the caller turns a refusal into
// ALLOCATION_OVERTAKEN_TEXT with allocationOvertaken. An acceptance bounds
// the part by what its case may still be paid (ceiling). Here and in the
// steps below, `ensured` is given by a caller that ensured the tables read
// once for many reports.
export async function allocateBankReturnStatements(
  db: SqlDatabase,
  proposalId: string,
  amount: number,
  bookingDate: string | null | undefined,
  bankReference: string | null | undefined,
  ceiling?: SqlStatement,
  ensured?: EnsuredAllocationTables,
): Promise<SqlStatement[]> {
  const proposal = await readProposal(db, proposalId);
  if (!proposal?.invoiceId) return [];
  const invoice = (await incomingInvoiceCents([proposal.invoiceId], ensured?.tables)).get(proposal.invoiceId);
  const partCents = Math.min(invoice?.openCents ?? 0, absoluteCents(amount));
  if (partCents <= 0) return [];
  const transactionId = bankReturnTransactionId(bankReference, proposalId);
  // The pseudo movement has no row and no amount of its own: it may take this
  // part on top of what it already holds, and no more.
  const heldCents = eurosToCents(await transactionNet(db, transactionId, ensured));
  return [
    checkedAllocationInsertStatement({
      id: crypto.randomUUID(),
      transactionId,
      invoiceId: proposal.invoiceId,
      invoiceType: "incoming",
      amount: centsToEuros(partCents),
      allocationDate: allocationDate(bookingDate),
      movementTotal: centsToEuros(Math.max(0, heldCents) + partCents),
      invoiceGross: invoice ? centsToEuros(invoice.grossCents) : null,
      ceiling,
    }),
  ];
}

// What a case holds, in cents: its acceptances less what returns took back.
const heldCentsSql = (cases: string) => `(ROUND(${cases}.paid_amount * 100) - ROUND(${cases}.reversed_amount * 100))`;

// What the case may still be paid, in euros, as the write finds it.
function payableRestStatement(caseId: string): SqlStatement {
  return {
    query: `(SELECT (ROUND(p.amount * 100) - ${heldCentsSql("c")}) / 100.0 FROM payment_cases c JOIN payment_proposals p ON p.id = c.proposal_id WHERE c.id = $1)`,
    values: [caseId],
  };
}

// The cents of this acceptance the case counts ($2): what keeps what it
// holds within its proposal's amount, never below nothing, and all of it
// without proposal.
const HELD_CENTS_SQL = heldCentsSql("payment_cases");
const COUNTED_CENTS_SQL = `MAX(0, MIN($2, COALESCE(
  (SELECT ROUND(p.amount * 100) FROM payment_proposals p WHERE p.id = payment_cases.proposal_id),
  ${HELD_CENTS_SQL} + $2) - ${HELD_CENTS_SQL}))`;

export async function acceptPaymentCaseStatements(
  db: SqlDatabase,
  proposalId: string,
  amount: number,
  bookingDate: string | null | undefined,
  bankReference: string | null | undefined,
  ensured?: EnsuredAllocationTables,
): Promise<SqlStatement[]> {
  const step = await openCase(db, proposalId);
  const cents = absoluteCents(amount);
  const payableCents = step.proposalCents === null ? cents : Math.max(0, Math.min(cents, step.proposalCents - step.heldCents));
  const ceiling = step.proposalCents === null ? undefined : payableRestStatement(step.caseId);
  const allocation =
    payableCents > 0
      ? await allocateBankReturnStatements(db, proposalId, centsToEuros(payableCents), bookingDate, bankReference, ceiling, ensured)
      : [];
  return [
    ...step.statements,
    ...allocation,
    {
      query: `UPDATE payment_cases SET status = 'paid', paid_amount = (ROUND(paid_amount * 100) + ${COUNTED_CENTS_SQL}) / 100.0, updated_at = $3 WHERE id = $1`,
      values: [step.caseId, cents, nowIso()],
    },
    eventStatement(step.caseId, "bank_accepted", centsToEuros(cents), bankReference ?? "", ACCEPTED_EVENT_DETAIL),
  ];
}

interface OwnAllocation {
  id: string;
  netCents: number;
}

// The newest allocation this case's acceptances made on its invoice, with
// what of it is not reversed yet.
async function ownAllocation(
  db: SqlDatabase,
  caseId: string,
  proposalId: string,
  invoiceId: string,
  ensured?: EnsuredAllocationTables,
): Promise<OwnAllocation | null> {
  const withReversals = (ensured?.tables ?? (await paymentTables(db))).reversals;
  const rows = await db.select<{ id: string; net: number }>(
    `SELECT a.id AS id, ${netAllocatedSql(withReversals)} AS net FROM payment_allocations a${reversedJoin(withReversals)}
     WHERE a.invoice_id = $1 AND a.invoice_type = 'incoming' AND a.transaction_id IN (
       SELECT $4 || CASE WHEN TRIM(COALESCE(e.reference, '')) = '' THEN $3 ELSE TRIM(e.reference) END
       FROM payment_case_events e WHERE e.case_id = $2 AND e.event_type = 'bank_accepted')
     GROUP BY a.id ORDER BY a.created_at DESC, a.rowid DESC LIMIT 1`,
    [invoiceId, caseId, proposalId, BANK_RETURN_TRANSACTION_PREFIX],
  );
  return rows[0] ? { id: rows[0].id, netCents: eurosToCents(Number(rows[0].net ?? 0)) } : null;
}

// A return's write, and the euros it takes back: what it adds to the case's
// reversed amount and its event names, so a caller can say what was taken
// back without reading it again.
export interface ReversalStep {
  statements: SqlStatement[];
  reversed: number;
}

export async function reversePaymentCaseStatements(
  db: SqlDatabase,
  proposalId: string,
  amount: number,
  bankReference: string | null | undefined,
  detail?: string | null,
  ensured?: EnsuredAllocationTables,
): Promise<ReversalStep> {
  const step = await openCase(db, proposalId);
  const allocation = step.invoiceId ? await ownAllocation(db, step.caseId, proposalId, step.invoiceId, ensured) : null;
  const partCents = allocation ? Math.max(0, Math.min(absoluteCents(amount), allocation.netCents)) : 0;
  const allocationChange: SqlStatement[] = [];
  if (allocation && partCents > 0) {
    allocationChange.push(
      partCents >= allocation.netCents
        ? { query: "DELETE FROM payment_allocations WHERE id = $1", values: [allocation.id] }
        : {
            query: "UPDATE payment_allocations SET allocated_amount = (ROUND(allocated_amount * 100) - $2) / 100.0 WHERE id = $1",
            values: [allocation.id, partCents],
          },
    );
  }
  const statements = [
    ...step.statements,
    ...allocationChange,
    {
      query:
        "UPDATE payment_cases SET status = 'reversed', reversed_amount = (ROUND(reversed_amount * 100) + $2) / 100.0, updated_at = $3 WHERE id = $1",
      values: [step.caseId, partCents, nowIso()],
    },
    { query: "UPDATE payment_proposals SET status = 'bank_reversed' WHERE id = $1", values: [proposalId] },
    eventStatement(step.caseId, "reversal", centsToEuros(partCents), bankReference ?? "", detail?.trim() ? detail : DEFAULT_REVERSAL_DETAIL),
  ];
  return { statements, reversed: centsToEuros(partCents) };
}

export async function acceptPaymentCase(
  proposalId: string,
  amount: number,
  bookingDate: string | null | undefined,
  bankReference: string | null | undefined,
): Promise<void> {
  const db = await caseDb();
  await writeCheckedAllocation(db, await acceptPaymentCaseStatements(db, proposalId, amount, bookingDate, bankReference));
}

export async function reversePaymentCase(
  proposalId: string,
  amount: number,
  bankReference: string | null | undefined,
  detail?: string | null,
): Promise<void> {
  const db = await caseDb();
  await dbTransaction(db, (await reversePaymentCaseStatements(db, proposalId, amount, bankReference, detail)).statements);
}

interface PaymentCaseRow {
  id: string;
  status: PaymentCaseStatus;
  paid_amount: number;
  reversed_amount: number;
  end_to_end_id: string | null;
  updated_at: string;
  supplier: string | null;
  invoice_number: string | null;
  amount: number | null;
}

function mapPaymentCase(row: PaymentCaseRow): PaymentCase {
  return {
    id: row.id,
    status: row.status,
    paidAmount: Number(row.paid_amount ?? 0),
    reversedAmount: Number(row.reversed_amount ?? 0),
    endToEndId: row.end_to_end_id ?? null,
    updatedAt: row.updated_at,
    supplier: row.supplier ?? null,
    invoiceNumber: row.invoice_number ?? null,
    amount: row.amount === null || row.amount === undefined ? null : Number(row.amount),
  };
}

export async function listPaymentCases(): Promise<PaymentCase[]> {
  const db = await caseDb();
  const rows = await db.select<PaymentCaseRow>(
    `SELECT c.id, c.status, c.paid_amount, c.reversed_amount, c.end_to_end_id, c.updated_at, p.supplier, p.invoice_number, p.amount
     FROM payment_cases c LEFT JOIN payment_proposals p ON p.id = c.proposal_id
     ORDER BY c.updated_at DESC, c.rowid DESC LIMIT 300`,
  );
  return rows.map(mapPaymentCase);
}

interface PaymentCaseEventRow {
  id: string;
  event_type: PaymentCaseEventType;
  amount: number;
  reference: string | null;
  detail: string | null;
  created_at: string;
}

export async function listPaymentCaseEvents(caseId: string): Promise<PaymentCaseEvent[]> {
  const db = await caseDb();
  const rows = await db.select<PaymentCaseEventRow>(
    "SELECT id, event_type, amount, reference, detail, created_at FROM payment_case_events WHERE case_id = $1 ORDER BY created_at, rowid",
    [caseId],
  );
  return rows.map((row) => ({
    id: row.id,
    eventType: row.event_type,
    amount: Number(row.amount ?? 0),
    reference: row.reference ?? "",
    detail: row.detail ?? "",
    createdAt: row.created_at,
  }));
}
