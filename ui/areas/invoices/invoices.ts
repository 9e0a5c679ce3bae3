import { getDb } from "../../db/database";
import { joinedCustomerName, type JoinedCustomerColumns } from "../customers/customers";

// Invoice heads: normal, cancellation and correction invoices alike, all rows
// of the table invoices.

export type InvoiceStatus = "draft" | "sent" | "paid" | "overdue" | "cancelled";
export type InvoiceType = "final" | "partial";

export interface Invoice {
  id: string;
  invoiceNumber: number;
  customerId: string;
  projectId: string | null;
  invoiceType: InvoiceType;
  status: InvoiceStatus;
  title: string;
  description: string;
  headerText: string;
  closingText: string;
  paymentTerms: string;
  invoiceDate: string;
  dueDate: string;
  vatRate: number;
  createdAt: string;
  updatedAt: string;
  // Filled by listInvoices only.
  customerName?: string;
  projectName?: string;
}

export const invoiceStatusLabels: Record<InvoiceStatus, string> = {
  draft: "Entwurf",
  sent: "Versendet",
  paid: "Bezahlt",
  overdue: "Überfällig",
  cancelled: "Storniert",
};

interface InvoiceListRow extends JoinedCustomerColumns {
  id: string;
  invoice_number: number;
  customer_id: string;
  project_id: string | null;
  invoice_kind: string | null;
  status: string;
  title: string;
  description: string;
  header_text: string | null;
  closing_text: string | null;
  payment_terms: string | null;
  invoice_date: string;
  due_date: string;
  vat_rate: number;
  created_at: string;
  updated_at: string;
  project_number: number | null;
  project_title: string | null;
}

function mapInvoiceListRow(row: InvoiceListRow): Invoice {
  return {
    id: row.id,
    invoiceNumber: row.invoice_number,
    customerId: row.customer_id,
    projectId: row.project_id ?? null,
    invoiceType: (row.invoice_kind || "final") as InvoiceType,
    status: row.status as InvoiceStatus,
    title: row.title,
    description: row.description,
    headerText: row.header_text ?? "",
    closingText: row.closing_text ?? "",
    paymentTerms: row.payment_terms ?? "",
    invoiceDate: row.invoice_date,
    dueDate: row.due_date,
    vatRate: Number(row.vat_rate),
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    customerName: joinedCustomerName(row),
    // The outer join yields no number when the invoice has no project (or
    // names one that no longer exists).
    projectName: row.project_number == null ? "—" : `${row.project_number} – ${row.project_title ?? ""}`,
  };
}

// A plain read: runs no ensure step, so the restore guard never refuses it.
export async function listInvoices(): Promise<Invoice[]> {
  const db = await getDb();
  const rows = await db.select<InvoiceListRow>(
    `SELECT i.id, i.invoice_number, i.customer_id, i.project_id, i.invoice_kind, i.status, i.title, i.description,
            i.header_text, i.closing_text, i.payment_terms, i.invoice_date, i.due_date, i.vat_rate,
            i.created_at, i.updated_at,
            c.company AS customer_company, c.first_name AS customer_first_name, c.last_name AS customer_last_name,
            p.project_number AS project_number, p.title AS project_title
       FROM invoices i
       JOIN customers c ON c.id = i.customer_id
       LEFT JOIN projects p ON p.id = i.project_id
      ORDER BY i.invoice_number DESC`,
  );
  return rows.map(mapInvoiceListRow);
}
