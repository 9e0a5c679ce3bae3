import { dbTransaction, shiftParameters, type SqlDatabase, type SqlStatement } from "../../db/database";
import { ensureIncomingInvoicesTable, ensurePaymentAllocationTables, ensurePaymentReversalTables } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";
import { roundCents } from "../../lib/money";
import { netAllocatedSql, PAYMENT_TOLERANCE, paymentTables, reversedJoin, type InvoiceType, type PaymentTables } from "./paymentTables";

// Statements of an allocation of a bank or cash movement, built as a list so
// the caller sends them in one dbTransaction: the allocation, the movement's
// reconciled mark and its split group never disagree. Every figure counts
// allocations less their reversals, as the reconciled rule does.

// Σ allocated − Σ reversed of the allocations matched by `where`, as a scalar
// subquery.
const netOf = (where: string) => `(SELECT ${netAllocatedSql(true)} FROM payment_allocations a${reversedJoin(true)} WHERE ${where})`;

// Σ allocated − Σ reversed of one movement, as a scalar subquery over $1.
const NET_OF_TRANSACTION = netOf("a.transaction_id = $1");

export const ALLOCATION_OVERTAKEN_TEXT =
  "Umsatz oder Rechnung wurden inzwischen anderweitig zugeordnet; bitte neu laden und erneut zuordnen.";
const REFUSED_BY_CHECK = "NOT NULL constraint failed: payment_allocations.allocated_amount";

export interface CheckedAllocation {
  id: string;
  transactionId: string;
  invoiceId: string;
  invoiceType: InvoiceType;
  amount: number;
  allocationDate: string;
  // The movement's absolute amount: the allocations of it never exceed it.
  movementTotal: number;
  // When given, the invoice's allocations never exceed it either.
  invoiceGross?: number | null;
  // When given, a further bound in euros, read inside the write: a scalar SQL
  // expression over its own values, numbered from $1.
  ceiling?: SqlStatement;
}

// The rest read before the write may be stale by the time the write runs:
// another allocation of the same movement can have taken it meanwhile. So
// the insertion checks the rest again itself, inside the batch's write
// transaction (BEGIN IMMEDIATE), where no other writer can interleave. A
// failed check writes NULL into the NOT NULL amount, which aborts the
// statement and rolls back the whole batch, journal row included; the caller
// turns that into ALLOCATION_OVERTAKEN_TEXT with allocationOvertaken.
export function checkedAllocationInsertStatement(allocation: CheckedAllocation): SqlStatement {
  const movementRest = `ROUND($8 - ${netOf("a.transaction_id = $2")}, 2)`;
  const invoiceRest = `ROUND($9 - ${netOf("a.invoice_id = $3 AND a.invoice_type = $4")}, 2)`;
  const ceiling = allocation.ceiling;
  // The ceiling's values follow the insertion's own nine.
  const withinCeiling = ceiling ? ` AND $5 <= ROUND(${shiftParameters(ceiling.query, 9)}, 2) + ${PAYMENT_TOLERANCE}` : "";
  return {
    query:
      "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at) " +
      `SELECT $1, $2, $3, $4, CASE WHEN $5 <= ${movementRest} + ${PAYMENT_TOLERANCE} AND ($9 IS NULL OR $5 <= ${invoiceRest} + ${PAYMENT_TOLERANCE})${withinCeiling} THEN $5 END, $6, $7`,
    values: [
      allocation.id,
      allocation.transactionId,
      allocation.invoiceId,
      allocation.invoiceType,
      allocation.amount,
      allocation.allocationDate,
      nowIso(),
      Math.abs(allocation.movementTotal),
      allocation.invoiceGross ?? null,
      ...(ceiling?.values ?? []),
    ],
  };
}

export function allocationOvertaken(error: unknown): boolean {
  return String(error instanceof Error ? error.message : error).includes(REFUSED_BY_CHECK);
}

// The tables an allocation to a supplier invoice reads and checks, ensured,
// and which payment tables the file holds then. A caller writing one
// allocation after another (a bank's status report of thousands of lines)
// ensures them once and passes this on, so that no line sends the set-up
// statements again; a caller that passes nothing has each step ensure them.
export interface EnsuredAllocationTables {
  readonly tables: PaymentTables;
}

export async function ensureAllocationTables(db: SqlDatabase): Promise<EnsuredAllocationTables> {
  await ensurePaymentAllocationTables(db);
  await ensurePaymentReversalTables();
  await ensureIncomingInvoicesTable(db);
  return { tables: await paymentTables(db) };
}

// One write holding a checked allocation, its refusal told in German. The
// check counts reversals, so their table must exist even in a file that has
// never seen one.
export async function writeCheckedAllocation(db: SqlDatabase, statements: SqlStatement[], ensured?: EnsuredAllocationTables): Promise<void> {
  if (!ensured) await ensurePaymentReversalTables();
  try {
    await dbTransaction(db, statements);
  } catch (error) {
    if (allocationOvertaken(error)) throw new Error(ALLOCATION_OVERTAKEN_TEXT);
    throw error;
  }
}

export function allocationInsertStatement(
  id: string,
  transactionId: string,
  invoiceId: string,
  invoiceType: InvoiceType,
  amount: number,
  allocationDate: string,
): SqlStatement {
  return {
    query:
      "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
    values: [id, transactionId, invoiceId, invoiceType, amount, allocationDate, nowIso()],
  };
}

// The same rule as reconcileTransaction; a pseudo transaction without a row
// changes nothing.
export function reconcileStatement(transactionId: string): SqlStatement {
  return {
    query: `UPDATE finance_transactions SET reconciled = CASE WHEN ABS(amount) > 0 AND ABS(${NET_OF_TRANSACTION}) + ${PAYMENT_TOLERANCE} >= ABS(amount) THEN 1 ELSE 0 END WHERE id = $1`,
    values: [transactionId],
  };
}

// Positional: the table's column order is binding.
export function splitGroupCreateStatement(transactionId: string, total: number): SqlStatement {
  return {
    query:
      "INSERT INTO payment_split_groups SELECT $2, $1, $3, 0, 'open', $4 WHERE NOT EXISTS (SELECT 1 FROM payment_split_groups WHERE transaction_id = $1)",
    values: [transactionId, crypto.randomUUID(), Math.abs(total), nowIso()],
  };
}

export function splitGroupUpdateStatement(transactionId: string): SqlStatement {
  return {
    query: `UPDATE payment_split_groups SET allocated_amount = ${NET_OF_TRANSACTION}, status = CASE WHEN ${NET_OF_TRANSACTION} + ${PAYMENT_TOLERANCE} >= total_amount THEN 'complete' ELSE 'partial' END WHERE transaction_id = $1`,
    values: [transactionId],
  };
}

// Σ allocated − Σ reversed of one movement, a pseudo one included.
export async function transactionNet(db: SqlDatabase, transactionId: string, ensured?: EnsuredAllocationTables): Promise<number> {
  if (!ensured) await ensurePaymentReversalTables();
  const [{ net }] = await db.select<{ net: number }>(`SELECT ${NET_OF_TRANSACTION} AS net`, [transactionId]);
  return roundCents(Number(net ?? 0));
}

// What of a movement is not allocated yet: its absolute amount less its
// allocations net of reversals, in cents, never below 0.
export async function transactionRest(db: SqlDatabase, transactionId: string, total: number): Promise<number> {
  return Math.max(0, roundCents(Math.abs(total) - (await transactionNet(db, transactionId))));
}
