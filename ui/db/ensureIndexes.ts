import { dbExecute, type SqlDatabase } from "./database";

// Indexes for the columns that rows are looked up by: a document's items, a
// customer's contacts, an invoice's payments, an account's movements. SQLite
// indexes a primary key and a UNIQUE constraint by itself, never a foreign
// key, so without these every such lookup, and every cascade or restrict check
// on deleting the parent, reads the whole child table.
//
// One step, sent after the numbered migration on every start, rather than a
// statement in each ensure function: those send their statements on every
// repository call, and an existing file whose tables already exist gets its
// indexes here without waiting for any area to be opened. A table that an
// ensure function brings into being later in the session is empty then; it
// gets its indexes on the next start, as do columns that a later ensure
// function adds. Tables or columns not yet there are skipped, so the step never
// fails on a database that has not met every area.
//
// The step looks before it writes: on a database that has every index it
// sends no statement that the restore guard would have to refuse.

export interface LookupIndex {
  name: string;
  table: string;
  columns: readonly string[];
}

const index = (table: string, ...columns: string[]): LookupIndex => ({
  name: `idx_${table}_${columns.join("_")}`,
  table,
  columns,
});

export const LOOKUP_INDEXES: readonly LookupIndex[] = [
  // customers, quotes, projects and invoices of the numbered migration
  index("customer_contacts", "customer_id"),
  index("customer_addresses", "customer_id"),
  // the history is read newest first
  index("customer_history", "customer_id", "created_at"),
  index("quotes", "customer_id"),
  index("quotes", "site_address_id"),
  // items are read in their order
  index("quote_items", "quote_id", "position"),
  index("projects", "customer_id"),
  index("projects", "quote_id"),
  index("projects", "site_address_id"),
  index("project_tasks", "project_id"),
  index("project_assignments", "project_id"),
  index("project_assignments", "employee_id"),
  index("time_entries", "project_id"),
  // an employee's times are read by date range
  index("time_entries", "employee_id", "work_date"),
  index("invoices", "customer_id"),
  index("invoices", "project_id"),
  index("invoice_items", "invoice_id", "position"),
  // every invoice's net sum (lists, journal, reports, dashboard) reads only
  // these columns: the index holds them, so the items' texts stay on disk
  index("invoice_items", "invoice_id", "quantity", "unit_price"),
  index("material_usages", "project_id"),
  index("material_usages", "material_id"),
  index("material_receipts", "material_id"),
  index("invoice_material_usages", "material_id"),
  index("service_materials", "material_id"),
  index("service_catalog", "labor_rate_profile_id"),
  index("employees", "labor_rate_profile_id"),
  index("archived_documents", "customer_id"),
  index("archived_documents", "project_id"),
  index("archived_documents", "source_id"),
  // banking and payments
  index("finance_transactions", "account_id", "booking_date"),
  index("finance_transactions", "invoice_id"),
  index("payment_allocations", "invoice_id"),
  index("payment_allocations", "transaction_id"),
  index("payment_allocation_reversals", "allocation_id"),
  index("bank_import_fingerprints", "transaction_id"),
  index("bank_import_fingerprints", "batch_id"),
  index("payment_split_groups", "transaction_id"),
  index("refunds_credits", "invoice_id"),
  index("payment_proposals", "export_batch_id"),
  index("payment_proposals", "end_to_end_id"),
  index("sepa_bank_returns", "proposal_id"),
  index("payment_cases", "invoice_id"),
  index("payment_cases", "end_to_end_id"),
  index("payment_case_events", "case_id"),
  index("invoice_payments", "invoice_id"),
  // The unique index on (invoice_id, level, dunning_date) exists only once no
  // duplicates remain; until then this one serves the lookups.
  index("dunning_entries", "invoice_id"),
  index("invoice_audit_log", "invoice_id"),
  index("invoice_links", "source_invoice_id"),
  index("invoice_links", "target_invoice_id"),
  // accounting: a batch's lines are found through UNIQUE(batch_id, line_no)
  index("booking_batches", "document_type", "document_id"),
  index("booking_links", "booking_batch_id"),
  index("period_close_log", "period_id"),
  // sign-in
  index("auth_sessions", "user_id"),
];

function createIndexSql(lookup: LookupIndex): string {
  return `CREATE INDEX IF NOT EXISTS ${lookup.name} ON ${lookup.table} (${lookup.columns.join(", ")})`;
}

export async function ensureLookupIndexes(db: SqlDatabase): Promise<void> {
  const columns = await db.select<{ table_name: string; column_name: string }>(
    "SELECT m.name AS table_name, c.name AS column_name FROM sqlite_master m JOIN pragma_table_info(m.name) c WHERE m.type = 'table'",
  );
  const present = new Set(columns.map((row) => `${row.table_name}.${row.column_name}`));
  const indexes = await db.select<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'index'");
  const existing = new Set(indexes.map((row) => row.name));
  for (const lookup of LOOKUP_INDEXES) {
    if (existing.has(lookup.name)) continue;
    if (!lookup.columns.every((column) => present.has(`${lookup.table}.${column}`))) continue;
    await dbExecute(db, createIndexSql(lookup));
  }
}
