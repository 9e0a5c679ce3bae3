import { getDb } from "../../db/database";
import { STAMP, insertCustomerRow, insertInvoiceRow } from "../../test/repositoryFixtures";
import type { InvoiceItemInput } from "./invoiceItems";
import type { InvoiceToStore } from "./invoices";

// Records and row counts for the invoice tests, on a migrated test database.

export function invoiceRecord(id: string, invoiceNumber: number, fields: Partial<InvoiceToStore> = {}): InvoiceToStore {
  return {
    id,
    invoiceNumber,
    customerId: "c-1",
    projectId: null,
    invoiceType: "final",
    status: "draft",
    title: `Rechnung ${invoiceNumber}`,
    description: "",
    headerText: "",
    closingText: "",
    paymentTerms: "14 Tage ohne Abzug",
    invoiceDate: "2026-01-30",
    dueDate: "2026-02-13",
    vatRate: 19,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

export function itemRecord(id: string, position: number, quantity: number, unitPrice: number, fields: Partial<InvoiceItemInput> = {}): InvoiceItemInput {
  return {
    id,
    position,
    itemType: "position",
    description: `Position ${position}`,
    quantity,
    unit: "m²",
    unitPrice,
    serviceId: null,
    serviceSnapshot: null,
    materialSnapshot: null,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

export function textRow(id: string, position: number, description = "Hinweis zur Ausführung"): InvoiceItemInput {
  return itemRecord(id, position, 0, 0, { itemType: "text", description, unit: "" });
}

export async function seedCustomer(): Promise<void> {
  await insertCustomerRow("c-1", 10001, { company: "Wohnbau Nord GmbH" });
}

export async function seedInvoice(id: string, invoiceNumber: number, fields: Record<string, unknown> = {}): Promise<void> {
  await insertInvoiceRow(id, invoiceNumber, "c-1", { due_date: "2026-02-13", invoice_date: "2026-01-30", ...fields });
}

const COUNTED_TABLES = [
  "invoices",
  "invoice_items",
  "invoice_measurements",
  "invoice_material_usages",
  "invoice_audit_log",
  "invoice_links",
] as const;

// Rows per invoice table; a table not yet made counts as absent.
export async function rowCounts(): Promise<Record<string, number | "absent">> {
  const db = await getDb();
  const counts: Record<string, number | "absent"> = {};
  for (const table of COUNTED_TABLES) {
    const exists = await db.select("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1", [table]);
    if (exists.length === 0) {
      counts[table] = "absent";
      continue;
    }
    const rows = await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`);
    counts[table] = Number(rows[0].n);
  }
  return counts;
}
