import { getDb } from "../../db/database";
import { ensurePaymentCaseTables } from "../../db/ensureChain";
import { ensureIncomingInvoicesTable, ensurePaymentReversalTables } from "../../db/ensureTables";
import { STAMP } from "../../test/repositoryFixtures";

// An incoming invoice and its exported payment proposal, written straight
// into a migrated test database as the SEPA export leaves them.

export interface ExportedProposal {
  proposalId: string;
  invoiceId: string;
  endToEndId: string;
  gross: number;
  amount?: number;
  supplier?: string;
  invoiceNumber?: string;
}

export async function ensureCaseTestTables(): Promise<void> {
  const db = await getDb();
  await ensurePaymentCaseTables(db);
  await ensureIncomingInvoicesTable(db);
  await ensurePaymentReversalTables();
}

export async function seedExportedProposal(seed: ExportedProposal): Promise<void> {
  await ensureCaseTestTables();
  const db = await getDb();
  const supplier = seed.supplier ?? "Farbenhandel Süd";
  const invoiceNumber = seed.invoiceNumber ?? `ER-${seed.invoiceId}`;
  await db.execute(
    "INSERT OR IGNORE INTO incoming_invoices (id, invoice_number, supplier, invoice_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at) VALUES ($1, $2, $3, '2026-03-01', 0, 19, $4, 'open', $5, $5)",
    [seed.invoiceId, invoiceNumber, supplier, seed.gross, STAMP],
  );
  await db.execute(
    "INSERT OR IGNORE INTO sepa_export_batches (id, execution_date, file_name, payment_count, total_amount, created_at) VALUES ('batch-1', '2026-03-10', 'sepa-2026-03-10.xml', 1, $1, $2)",
    [seed.amount ?? seed.gross, STAMP],
  );
  await db.execute(
    "INSERT INTO payment_proposals (id, invoice_id, supplier, invoice_number, due_date, amount, iban, bic, purpose, status, approved_at, created_at, execution_date, end_to_end_id, export_batch_id) VALUES ($1, $2, $3, $4, '2026-03-20', $5, 'DE89370400440532013000', 'COBADEFFXXX', $4, 'exported', $6, $6, '2026-03-10', $7, 'batch-1')",
    [seed.proposalId, seed.invoiceId, supplier, invoiceNumber, seed.amount ?? seed.gross, STAMP, seed.endToEndId],
  );
}

// A payment booked another way (a bank movement of the payments area).
export async function seedOtherAllocation(id: string, invoiceId: string, amount: number, createdAt = STAMP): Promise<void> {
  const db = await getDb();
  await db.execute(
    "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at) VALUES ($1, $2, $3, 'incoming', $4, '2026-03-05', $5)",
    [id, `tx-${id}`, invoiceId, amount, createdAt],
  );
}

export async function allocationsOf(invoiceId: string): Promise<{ transaction_id: string; allocated_amount: number; allocation_date: string }[]> {
  const db = await getDb();
  return db.select(
    "SELECT transaction_id, allocated_amount, allocation_date FROM payment_allocations WHERE invoice_id = $1 ORDER BY created_at, rowid",
    [invoiceId],
  );
}
