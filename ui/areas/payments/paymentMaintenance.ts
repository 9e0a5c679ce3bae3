import { dbExecute, dbTransaction, getDb } from "../../db/database";
import { ensurePaymentMigrationLogTable, ensurePaymentReversalTables } from "../../db/ensureTables";
import { isWholeCents } from "../../lib/money";
import { reversePaymentAllocationNative, type PaymentReversalResult } from "./paymentCommands";
import { reconcileStatement } from "./allocationStatements";
import { netAllocatedSql, PAYMENT_TOLERANCE, paymentTables, reversedJoin } from "./paymentTables";
import type { InvoiceType } from "./payments";

// Upkeep around payment allocations: the reconciled mark of a bank or cash
// movement, the paid amount of an invoice, the reversal of an allocation and
// the one-time takeover of payments that older versions kept only in
// invoice_payments. Writes payment_allocations (migrated payments),
// payment_migration_log and the reconciled mark of finance_transactions.

export type { PaymentReversalResult } from "./paymentCommands";

// A movement is reconciled when its amount is not 0 and what is allocated to
// it, less reversals, covers it within half a cent; the native reversal and
// the allocation transactions apply the same rule (reconcileStatement).
// Pseudo transactions ("manual-", "legacy-", bank returns) have no row and are
// left alone.
export async function reconcileTransaction(transactionId: string): Promise<void> {
  await ensurePaymentReversalTables();
  const db = await getDb();
  if (!(await paymentTables(db)).financeTransactions) return;
  const statement = reconcileStatement(transactionId);
  await dbExecute(db, statement.query, statement.values);
}

// A plain read: never below 0, even when more was reversed than allocated.
export async function getPaidAmount(invoiceId: string, invoiceType: InvoiceType): Promise<number> {
  const db = await getDb();
  const tables = await paymentTables(db);
  if (!tables.allocations) return 0;
  const [{ paid }] = await db.select<{ paid: number }>(
    `SELECT ${netAllocatedSql(tables.reversals)} AS paid FROM payment_allocations a${reversedJoin(tables.reversals)} WHERE a.invoice_id = $1 AND a.invoice_type = $2`,
    [invoiceId, invoiceType],
  );
  return Math.max(0, Number(paid));
}

export const REVERSAL_WHOLE_CENTS_TEXT = "Der Rücknahmebetrag darf höchstens zwei Nachkommastellen haben.";

// An amount that is no number must not travel as JSON null, which the
// native side reads as "everything still reversible".
export async function reversePaymentAllocation(request: {
  allocationId: string;
  amount?: number | null;
  reason?: string | null;
}): Promise<PaymentReversalResult> {
  const amount = request.amount;
  if (amount !== null && amount !== undefined && (!Number.isFinite(amount) || Math.abs(amount) <= PAYMENT_TOLERANCE)) {
    throw new Error("Der Rücknahmebetrag muss größer als 0 sein.");
  }
  if (amount !== null && amount !== undefined && !isWholeCents(amount)) throw new Error(REVERSAL_WHOLE_CENTS_TEXT);
  // The native side records into this table but does not create it.
  await ensurePaymentReversalTables();
  return reversePaymentAllocationNative({
    allocationId: request.allocationId,
    amount: request.amount ?? null,
    reason: request.reason ?? null,
    reversalId: crypto.randomUUID(),
  });
}

interface LegacyPayment {
  id: string;
  invoice_id: string;
  amount: number | null;
  payment_date: string;
}

// Takes over every payment that no allocation represents yet. Each payment's
// allocation and its log row are written together, so a payment is never
// allocated without its protocol; a failure stops the run, and the payments
// taken over before it stay taken over.
export async function migrateLegacyPayments(): Promise<number> {
  const db = await getDb();
  await ensurePaymentMigrationLogTable(db);
  const pending = await db.select<LegacyPayment>(
    "SELECT p.id, p.invoice_id, p.amount, p.payment_date FROM invoice_payments p " +
      "WHERE NOT EXISTS (SELECT 1 FROM payment_migration_log l WHERE l.source_table = 'invoice_payments' AND l.source_id = CAST(p.id AS TEXT) AND l.target_table = 'payment_allocations') " +
      "AND NOT EXISTS (SELECT 1 FROM payment_allocations a WHERE a.invoice_id = p.invoice_id AND a.invoice_type = 'outgoing' " +
      "AND (a.id = 'manual-payment-' || p.id OR a.transaction_id = 'manual-' || p.id OR a.transaction_id = 'legacy-' || p.id)) " +
      "ORDER BY p.payment_date, p.id",
  );
  let migrated = 0;
  for (const payment of pending) {
    const sourceId = String(payment.id);
    const allocationId = `legacy-payment-${sourceId}`;
    await dbTransaction(db, [
      {
        query:
          "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at) VALUES ($1, $2, $3, 'outgoing', $4, $5, CURRENT_TIMESTAMP)",
        values: [allocationId, `legacy-${sourceId}`, payment.invoice_id, Number(payment.amount ?? 0), payment.payment_date],
      },
      {
        query:
          "INSERT INTO payment_migration_log (source_table, source_id, target_table, target_id) VALUES ('invoice_payments', $1, 'payment_allocations', $2)",
        values: [sourceId, allocationId],
      },
    ]);
    migrated += 1;
  }
  return migrated;
}
