import type { SqlDatabase, SqlStatement } from "../../db/database";
import { nowIso } from "../../lib/format";
import { roundCents } from "../../lib/money";
import { netAllocatedSql, PAYMENT_TOLERANCE, reversedJoin, type InvoiceType } from "./paymentTables";

// Statements of an allocation of a bank or cash movement, built as a list so
// the caller sends them in one dbTransaction: the allocation, the movement's
// reconciled mark and its split group never disagree. Every figure counts
// allocations less their reversals, as the reconciled rule does.

// Σ allocated − Σ reversed of one movement, as a scalar subquery over $1.
const NET_OF_TRANSACTION = `(SELECT ${netAllocatedSql(true)} FROM payment_allocations a${reversedJoin(true)} WHERE a.transaction_id = $1)`;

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

// What of a movement is not allocated yet: its absolute amount less its
// allocations net of reversals, in cents, never below 0.
export async function transactionRest(db: SqlDatabase, transactionId: string, total: number): Promise<number> {
  const [{ net }] = await db.select<{ net: number }>(`SELECT ${NET_OF_TRANSACTION} AS net`, [transactionId]);
  return Math.max(0, roundCents(Math.abs(total) - Number(net ?? 0)));
}
