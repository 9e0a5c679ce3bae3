import type { SqlDatabase } from "../../db/database";

// Which of the payment tables exist yet: the open-item figures are plain
// reads and must work on a file that never met the allocation or reversal
// ensure steps (without allocations every invoice counts as unpaid).

// Below half a cent an amount counts as nothing, as on the native side.
// Which side an allocation settles: a customer's or a supplier's invoice.
export type InvoiceType = "outgoing" | "incoming";

export const PAYMENT_TOLERANCE = 0.005;

export interface PaymentTables {
  allocations: boolean;
  reversals: boolean;
  dunning: boolean;
  financeTransactions: boolean;
}

export async function paymentTables(db: SqlDatabase): Promise<PaymentTables> {
  const rows = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('payment_allocations', 'payment_allocation_reversals', 'dunning_entries', 'finance_transactions')",
  );
  const names = new Set(rows.map((row) => row.name));
  return {
    allocations: names.has("payment_allocations"),
    reversals: names.has("payment_allocation_reversals"),
    dunning: names.has("dunning_entries"),
    financeTransactions: names.has("finance_transactions"),
  };
}

// Σ allocated − Σ reversed per allocation group, as an SQL expression over
// the allocations alias `a` joined to `r` by reversedJoin(): the reversal sums
// are grouped per allocation first, so an allocation without reversals counts
// in full and one with several reversals is not counted several times.
export function netAllocatedSql(withReversals: boolean): string {
  return withReversals
    ? "COALESCE(SUM(a.allocated_amount), 0) - COALESCE(SUM(r.reversed), 0)"
    : "COALESCE(SUM(a.allocated_amount), 0)";
}

export function reversedJoin(withReversals: boolean): string {
  return withReversals
    ? " LEFT JOIN (SELECT allocation_id, SUM(reversed_amount) AS reversed FROM payment_allocation_reversals GROUP BY allocation_id) r ON r.allocation_id = a.id"
    : "";
}
