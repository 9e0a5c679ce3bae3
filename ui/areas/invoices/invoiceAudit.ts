import { dbExecute, getDb, type SqlStatement } from "../../db/database";
import { ensureInvoiceAuditTables } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";

// The history of an invoice: invoice_audit_log, append-only, no foreign key,
// so entries outlive their invoice. Every function runs the ensure step
// first; it writes, so even the listing is refused while the restore guard
// blocks.

export interface InvoiceAuditEntry {
  id: string;
  invoiceId: string;
  action: string;
  title: string;
  details: string;
  createdAt: string;
}

export function invoiceAuditStatement(invoiceId: string, action: string, title: string, details: string, stamp: string): SqlStatement {
  return {
    query: "INSERT INTO invoice_audit_log(id, invoice_id, action, title, details, created_at) VALUES($1, $2, $3, $4, $5, $6)",
    values: [crypto.randomUUID(), invoiceId, action, title, details, stamp],
  };
}

export async function logInvoiceAudit(invoiceId: string, action: string, title: string, details: string): Promise<void> {
  const db = await getDb();
  await ensureInvoiceAuditTables(db);
  const { query, values } = invoiceAuditStatement(invoiceId, action, title, details, nowIso());
  await dbExecute(db, query, values);
}

// Newest first; entries of one moment (written by one operation) in the
// reverse order of writing.
export async function listInvoiceAudit(invoiceId: string): Promise<InvoiceAuditEntry[]> {
  const db = await getDb();
  await ensureInvoiceAuditTables(db);
  const rows = await db.select<{ id: string; invoice_id: string; action: string; title: string; details: string; created_at: string }>(
    "SELECT id, invoice_id, action, title, details, created_at FROM invoice_audit_log WHERE invoice_id = $1 ORDER BY created_at DESC, rowid DESC",
    [invoiceId],
  );
  return rows.map((row) => ({
    id: row.id,
    invoiceId: row.invoice_id,
    action: row.action,
    title: row.title,
    details: row.details,
    createdAt: row.created_at,
  }));
}
