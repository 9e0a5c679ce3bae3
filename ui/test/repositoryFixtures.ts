import { getDb } from "../db/database";

// Rows that repository tests need around the records under test, written
// straight into a migrated test database (bypassing the repositories of other
// areas, so a test fails only for its own area).

export const STAMP = "2026-03-02T08:15:00.000Z";

async function insert(table: string, row: Record<string, unknown>): Promise<void> {
  const columns = Object.keys(row);
  const placeholders = columns.map((_, index) => `$${index + 1}`);
  const db = await getDb();
  await db.execute(
    `INSERT INTO ${table} (${columns.join(", ")}) VALUES (${placeholders.join(", ")})`,
    Object.values(row),
  );
}

export function insertCustomerRow(id: string, customerNumber: number, fields: Record<string, unknown> = {}): Promise<void> {
  return insert("customers", {
    id,
    customer_number: customerNumber,
    customer_type: "private",
    first_name: "Erika",
    last_name: "Muster",
    created_at: STAMP,
    updated_at: STAMP,
    ...fields,
  });
}

export function insertAddressRow(id: string, customerId: string, fields: Record<string, unknown> = {}): Promise<void> {
  return insert("customer_addresses", { id, customer_id: customerId, kind: "site", created_at: STAMP, updated_at: STAMP, ...fields });
}

export function insertQuoteRow(id: string, quoteNumber: number, customerId: string, fields: Record<string, unknown> = {}): Promise<void> {
  return insert("quotes", { id, quote_number: quoteNumber, customer_id: customerId, created_at: STAMP, updated_at: STAMP, ...fields });
}

export function insertProjectRow(id: string, projectNumber: number, customerId: string, fields: Record<string, unknown> = {}): Promise<void> {
  return insert("projects", {
    id,
    project_number: projectNumber,
    customer_id: customerId,
    title: `Projekt ${projectNumber}`,
    created_at: STAMP,
    updated_at: STAMP,
    ...fields,
  });
}

export function insertInvoiceRow(id: string, invoiceNumber: number, customerId: string, fields: Record<string, unknown> = {}): Promise<void> {
  return insert("invoices", { id, invoice_number: invoiceNumber, customer_id: customerId, created_at: STAMP, updated_at: STAMP, ...fields });
}

export function insertEmployeeRow(id: string, employeeNumber: number, fields: Record<string, unknown> = {}): Promise<void> {
  return insert("employees", {
    id,
    employee_number: employeeNumber,
    first_name: "Paul",
    last_name: "Pinsel",
    created_at: STAMP,
    updated_at: STAMP,
    ...fields,
  });
}

export function insertTimeEntryRow(id: string, employeeId: string, projectId: string | null, fields: Record<string, unknown> = {}): Promise<void> {
  return insert("time_entries", {
    id,
    employee_id: employeeId,
    project_id: projectId,
    work_date: "2026-03-02",
    start_time: "07:00",
    end_time: "15:30",
    break_minutes: 30,
    created_at: STAMP,
    updated_at: STAMP,
    ...fields,
  });
}

export function insertMaterialRow(id: string, articleNumber: string): Promise<void> {
  return insert("materials", { id, article_number: articleNumber, name: "Dispersionsfarbe weiß", created_at: STAMP, updated_at: STAMP });
}

export function insertMaterialUsageRow(id: string, materialId: string, projectId: string | null): Promise<void> {
  return insert("material_usages", { id, material_id: materialId, project_id: projectId, usage_date: "2026-03-02", quantity: 12.5, created_at: STAMP, updated_at: STAMP });
}

export function insertArchivedDocumentRow(id: string, fields: Record<string, unknown>): Promise<void> {
  return insert("archived_documents", { id, type: "other", title: "Aufmaß", created_at: STAMP, updated_at: STAMP, ...fields });
}

// All rows of a table in a fixed order, for whole-table comparisons.
export async function tableRows(table: string, orderBy = "id"): Promise<Record<string, unknown>[]> {
  const db = await getDb();
  return db.select(`SELECT * FROM ${table} ORDER BY ${orderBy}`);
}
