import { dbTransaction, getDb } from "../../db/database";
import { ensurePaymentProposalTable, ensureSupplierTables, ensureUserTable } from "../../db/ensureChain";
import { nowIso } from "../../lib/format";
import { centsToEuros, eurosToCents } from "../../lib/money";
import type { OpenPayable } from "./openPayables";
import { findSupplierByName, type Supplier } from "./suppliers";

// Payment proposals (payment_proposals), one per incoming invoice, and their
// two approvals (payment_approvals). A proposal is paid by SEPA transfer only
// once two different users with an approving role have approved it.

export type ProposalStatus =
  | "draft"
  | "reviewed"
  | "approved"
  | "exported"
  | "bank_accepted"
  | "bank_rejected"
  | "bank_pending"
  | "bank_reported"
  | "bank_reversed";

export interface PaymentProposal {
  id: string;
  invoiceId: string;
  supplier: string;
  invoiceNumber: string;
  dueDate: string;
  amount: number;
  iban: string;
  bic: string;
  purpose: string;
  status: string;
  approvedAt: string | null;
  createdAt: string;
}

export type PaymentProposalInput = Omit<PaymentProposal, "id" | "status" | "approvedAt" | "createdAt" | "iban" | "bic" | "purpose"> &
  Partial<Pick<PaymentProposal, "id" | "status" | "approvedAt" | "iban" | "bic" | "purpose">>;

// The part of the signed-in user an approval needs.
export interface Approver {
  id: string;
  role: string;
}

export const PROPOSAL_EXPORTED_TEXT = "Zahlungsvorschlag ist bereits exportiert und kann nicht mehr geändert werden.";

// The states before the export: a proposal in them may still be changed.
const CHANGEABLE_STATES = "'draft', 'reviewed', 'approved'";
export const NO_APPROVAL_PERMISSION_TEXT = "Keine Freigabeberechtigung.";
export const FIRST_APPROVAL_MISSING_TEXT = "Erste Freigabe fehlt.";
export const SAME_APPROVER_TEXT = "Zweite Freigabe muss von einem anderen Benutzer erfolgen.";
export const PROPOSAL_NOT_FOUND_TEXT = "Zahlungsvorschlag wurde nicht gefunden.";

const APPROVING_ROLES = new Set(["admin", "accounting", "approver"]);

export function mayApprove(role: string | null | undefined): boolean {
  return APPROVING_ROLES.has(role ?? "");
}

interface ProposalRow {
  id: string;
  invoice_id: string;
  supplier: string;
  invoice_number: string;
  due_date: string;
  amount: number;
  iban: string;
  bic: string;
  purpose: string;
  status: string;
  approved_at: string | null;
  created_at: string;
}

function proposalFromRow(row: ProposalRow): PaymentProposal {
  return {
    id: row.id,
    invoiceId: row.invoice_id,
    supplier: row.supplier,
    invoiceNumber: row.invoice_number,
    dueDate: row.due_date,
    amount: Number(row.amount),
    iban: row.iban,
    bic: row.bic,
    purpose: row.purpose,
    status: row.status,
    approvedAt: row.approved_at,
    createdAt: row.created_at,
  };
}

export async function listPaymentProposals(): Promise<PaymentProposal[]> {
  const db = await getDb();
  await ensurePaymentProposalTable(db);
  const rows = await db.select<ProposalRow>(
    "SELECT id, invoice_id, supplier, invoice_number, due_date, amount, iban, bic, purpose, status, approved_at, created_at FROM payment_proposals ORDER BY due_date, supplier, id",
  );
  return rows.map(proposalFromRow);
}

// Proposing an invoice again takes its current amount and bank details and,
// when approvals were given, sends the proposal back to the start: nobody
// approved the new figures, and a proposal approved with a wrong IBAN would
// otherwise stay stuck, refused by every export and unchangeable. The given
// approvals go with the reset, as each stage can be given once per proposal.
// Exported and later proposals are refused: they are at the bank already.
// Both conditions are part of the statements, so an approval or an export
// arriving meanwhile cannot slip between check and write.
export async function savePaymentProposal(proposal: PaymentProposalInput): Promise<string> {
  const db = await getDb();
  // The approvals' table too: the reset clears them.
  await ensureSupplierTables(db);
  const id = proposal.id || crypto.randomUUID();
  const amount = centsToEuros(eurosToCents(proposal.amount));
  const [, saved] = await dbTransaction(db, [
    {
      query: `DELETE FROM payment_approvals WHERE proposal_id IN (SELECT id FROM payment_proposals WHERE invoice_id = $1 AND status IN (${CHANGEABLE_STATES}))`,
      values: [proposal.invoiceId],
    },
    {
      query: `INSERT INTO payment_proposals (id, invoice_id, supplier, invoice_number, due_date, amount, iban, bic, purpose, status, approved_at, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) ON CONFLICT(invoice_id) DO UPDATE SET supplier = excluded.supplier, invoice_number = excluded.invoice_number, due_date = excluded.due_date, amount = excluded.amount, iban = excluded.iban, bic = excluded.bic, purpose = excluded.purpose, status = 'draft', approved_at = NULL WHERE payment_proposals.status IN (${CHANGEABLE_STATES})`,
      values: [
        id,
        proposal.invoiceId,
        proposal.supplier,
        proposal.invoiceNumber,
        proposal.dueDate,
        amount,
        proposal.iban ?? "",
        proposal.bic ?? "",
        proposal.purpose ?? "",
        proposal.status || "draft",
        proposal.approvedAt ?? null,
        nowIso(),
      ],
    },
  ]);
  if (saved.rowsAffected === 0) throw new Error(PROPOSAL_EXPORTED_TEXT);
  return id;
}

// " Vorschlag" on an open invoice: the open amount to the bank details of the
// supplier its supplier text names (none found: empty details).
export function proposalForPayable(payable: OpenPayable, suppliers: readonly Supplier[]): PaymentProposalInput {
  const supplier = findSupplierByName(suppliers, payable.supplier);
  return {
    invoiceId: payable.id,
    supplier: payable.supplier,
    invoiceNumber: payable.invoiceNumber,
    dueDate: payable.dueDate || payable.invoiceDate,
    amount: payable.openAmount,
    iban: supplier?.iban ?? "",
    bic: supplier?.bic ?? "",
    purpose: `Rechnung ${payable.invoiceNumber}`,
  };
}

// The approval row and the proposal's state follow from one write: the state
// is taken from the number of approval rows after the insertion, inside the
// same transaction, so two approvals started together cannot leave a
// proposal 'reviewed' with both stages given.
export async function approvePaymentProposal(proposalId: string, stage: number, user: Approver | null): Promise<void> {
  if (!user || !mayApprove(user.role)) throw new Error(NO_APPROVAL_PERMISSION_TEXT);
  if (stage !== 1 && stage !== 2) throw new Error("Freigabestufe muss 1 oder 2 sein.");
  const db = await getDb();
  await ensureUserTable(db);
  const [proposal] = await db.select<{ id: string }>("SELECT id FROM payment_proposals WHERE id = $1", [proposalId]);
  if (!proposal) throw new Error(PROPOSAL_NOT_FOUND_TEXT);
  if (stage === 2) {
    const [first] = await db.select<{ approver: string }>(
      "SELECT approver FROM payment_approvals WHERE proposal_id = $1 AND stage = 1",
      [proposalId],
    );
    if (!first) throw new Error(FIRST_APPROVAL_MISSING_TEXT);
    if (String(first.approver) === String(user.id)) throw new Error(SAME_APPROVER_TEXT);
  }
  const now = nowIso();
  await dbTransaction(db, [
    {
      query: "INSERT INTO payment_approvals (id, proposal_id, stage, approver, approved_at) VALUES ($1, $2, $3, $4, $5)",
      values: [crypto.randomUUID(), proposalId, stage, String(user.id), now],
    },
    {
      query:
        "UPDATE payment_proposals SET status = CASE WHEN (SELECT COUNT(*) FROM payment_approvals WHERE proposal_id = $1) >= 2 THEN 'approved' ELSE 'reviewed' END, approved_at = CASE WHEN (SELECT COUNT(*) FROM payment_approvals WHERE proposal_id = $1) >= 2 THEN $2 ELSE approved_at END WHERE id = $1",
      values: [proposalId, now],
    },
  ]);
}
