import { dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { ensureSplitAndRefundTables } from "../../db/ensureChain";
import { ensurePaymentReversalTables } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";
import { isWholeCents, roundCents, WHOLE_CENTS_TEXT } from "../../lib/money";
import { settledStatusStatement } from "../invoices/invoices";
import {
  ALLOCATION_OVERTAKEN_TEXT,
  allocationOvertaken,
  checkedAllocationInsertStatement,
  reconcileStatement,
  splitGroupCreateStatement,
  splitGroupUpdateStatement,
  transactionRest,
} from "./allocationStatements";
import { PAYMENT_TOLERANCE, type InvoiceType } from "./payments";

// Split groups (payment_split_groups): one movement paying several invoices,
// with how much of it is allocated so far. Allocated amounts count
// allocations less their reversals, so a reversed part can be allocated again.

export interface SplitState {
  total: number;
  allocated: number;
  remaining: number;
  status: "open" | "partial" | "complete";
}

export const NOTHING_TO_ALLOCATE_TEXT = "Kein zuordenbarer Betrag.";

async function ready() {
  const db = await getDb();
  await ensureSplitAndRefundTables(db);
  await ensurePaymentReversalTables();
  return db;
}

export async function getOrCreateSplitGroup(transactionId: string, total: number): Promise<string> {
  const db = await ready();
  await dbTransaction(db, [splitGroupCreateStatement(transactionId, Number(total) || 0)]);
  const [row] = await db.select<{ id: string }>(
    "SELECT id FROM payment_split_groups WHERE transaction_id = $1 ORDER BY created_at, id LIMIT 1",
    [transactionId],
  );
  return row.id;
}

async function readSplitState(transactionId: string): Promise<SplitState | null> {
  const db = await getDb();
  const rows = await db.select<{ total_amount: number; allocated_amount: number; status: SplitState["status"] }>(
    "SELECT total_amount, allocated_amount, status FROM payment_split_groups WHERE transaction_id = $1 ORDER BY created_at, id LIMIT 1",
    [transactionId],
  );
  if (rows.length === 0) return null;
  const total = Number(rows[0].total_amount);
  const allocated = Number(rows[0].allocated_amount);
  return { total, allocated, remaining: Math.max(0, roundCents(total - allocated)), status: rows[0].status };
}

export async function updateSplitGroup(transactionId: string): Promise<SplitState | null> {
  const db = await ready();
  await dbTransaction(db, [splitGroupUpdateStatement(transactionId)]);
  return readSplitState(transactionId);
}

export interface TransactionAllocation {
  transactionId: string;
  transactionTotal?: number | null;
  amount?: number | null;
  invoiceId: string;
  invoiceType: InvoiceType;
  openAmount?: number | null;
  // When given, the write itself refuses a part that would take the
  // invoice's allocations above it.
  invoiceGross?: number | null;
  bookingDate: string;
}

// Capped by the invoice's open amount and by what of the movement is not
// allocated yet: money already distributed must not pay a further invoice.
// The rest is checked again inside the write (checkedAllocationInsertStatement).
// What must stand or fall with the part (its journal row) comes from
// `alongside`, told the part's allocation id and its amount as allocated.
export async function allocateTransactionToInvoice(
  request: TransactionAllocation,
  alongside?: (part: { allocationId: string; amount: number }) => Promise<SqlStatement[]>,
): Promise<SplitState | null> {
  const requested = Math.abs(Number(request.amount ?? 0));
  if (Number.isFinite(requested) && !isWholeCents(requested)) throw new Error(WHOLE_CENTS_TEXT);
  // The open amount is a computed figure; the books take it in cents.
  const wanted = roundCents(Math.min(requested, Number(request.openAmount ?? 0)));
  if (!Number.isFinite(wanted) || wanted <= PAYMENT_TOLERANCE) throw new Error(NOTHING_TO_ALLOCATE_TEXT);
  const total = Math.abs(Number(request.transactionTotal ?? request.amount ?? 0));
  const db = await ready();
  const rest = await transactionRest(db, request.transactionId, total);
  const amount = Math.min(wanted, rest);
  if (!(amount > PAYMENT_TOLERANCE)) throw new Error(NOTHING_TO_ALLOCATE_TEXT);
  const allocationId = crypto.randomUUID();
  const together = alongside ? await alongside({ allocationId, amount }) : [];
  try {
    await dbTransaction(db, [
      checkedAllocationInsertStatement({
        id: allocationId,
        transactionId: request.transactionId,
        invoiceId: request.invoiceId,
        invoiceType: request.invoiceType,
        amount,
        allocationDate: request.bookingDate,
        movementTotal: total,
        invoiceGross: request.invoiceGross ?? null,
      }),
      splitGroupCreateStatement(request.transactionId, total),
      reconcileStatement(request.transactionId),
      splitGroupUpdateStatement(request.transactionId),
      ...together,
    ]);
  } catch (error) {
    if (allocationOvertaken(error)) throw new Error(ALLOCATION_OVERTAKEN_TEXT);
    throw error;
  }
  return readSplitState(request.transactionId);
}
