import { getDb } from "../../db/database";
import { ensurePaymentAllocationTables } from "../../db/ensureChain";
import { ensureInvoiceAuditTables, ensurePaymentAndDunningTables, ensurePaymentReversalTables } from "../../db/ensureTables";
import { STAMP, insertCustomerRow, insertInvoiceRow } from "../../test/repositoryFixtures";

// Invoices with items, allocations, reversals and movements for the payment
// tests, written straight into a migrated test database.

export async function seedPaymentCustomer(): Promise<void> {
  await insertCustomerRow("c-1", 10001, { company: "Wohnbau Nord GmbH" });
}

// Items are [quantity, unit price].
export async function seedInvoice(
  id: string,
  invoiceNumber: number,
  items: [number, number][],
  fields: Record<string, unknown> = {},
): Promise<void> {
  await insertInvoiceRow(id, invoiceNumber, "c-1", {
    status: "sent",
    vat_rate: 19,
    invoice_date: "2026-03-01",
    due_date: "2026-03-15",
    ...fields,
  });
  const db = await getDb();
  for (const [position, [quantity, unitPrice]] of items.entries()) {
    await db.execute(
      "INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $6)",
      [`${id}-${position}`, id, position, quantity, unitPrice, STAMP],
    );
  }
}

// Every table the payment functions touch, as the interface creates them.
export async function ensureAllPaymentTables(): Promise<void> {
  const db = await getDb();
  await ensurePaymentAndDunningTables(db);
  await ensurePaymentAllocationTables(db);
  await ensurePaymentReversalTables();
  await ensureInvoiceAuditTables(db);
}

export async function insertAllocation(
  id: string,
  transactionId: string,
  invoiceId: string,
  amount: number,
  invoiceType = "outgoing",
): Promise<void> {
  const db = await getDb();
  await db.execute(
    "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at) VALUES ($1, $2, $3, $4, $5, '2026-03-02', $6)",
    [id, transactionId, invoiceId, invoiceType, amount, STAMP],
  );
}

export async function insertReversal(id: string, allocationId: string, amount: number): Promise<void> {
  const db = await getDb();
  await db.execute("INSERT INTO payment_allocation_reversals (id, allocation_id, reversed_amount) VALUES ($1, $2, $3)", [
    id,
    allocationId,
    amount,
  ]);
}

export async function insertMovement(id: string, amount: number): Promise<void> {
  const db = await getDb();
  await db.execute(
    "INSERT INTO finance_transactions (id, account_id, booking_date, amount, created_at) VALUES ($1, 'k-1', '2026-03-02', $2, $3)",
    [id, amount, STAMP],
  );
}

export async function insertOldPayment(id: string, invoiceId: string, amount: number, paymentDate = "2024-05-01"): Promise<void> {
  const db = await getDb();
  await db.execute(
    "INSERT INTO invoice_payments (id, invoice_id, amount, payment_date, reference, created_at) VALUES ($1, $2, $3, $4, $5, $6)",
    [id, invoiceId, amount, paymentDate, `Alt ${id}`, "2024-05-01 10:00:00"],
  );
}

export async function count(sql: string, values: unknown[] = []): Promise<number> {
  const db = await getDb();
  const [row] = await db.select<{ n: number }>(sql, values);
  return Number(row.n);
}
