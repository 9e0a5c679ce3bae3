import { getDb, type SqlDatabase } from "../../db/database";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { joinedCustomerName, type JoinedCustomerColumns } from "../customers/customers";
import { netAllocatedSql, paymentTables, reversedJoin } from "../payments/paymentTables";
import { INVOICE_CENT_COLUMNS, invoiceCentTotals, invoiceNetCentsTable, type InvoiceCentColumns } from "./invoiceItems";
import { invoiceLinksTableExists, stornoSourceCondition } from "./invoiceLinks";
import type { InvoiceStatus } from "./invoices";

// The outgoing invoice journal: computed on demand from invoices, their items,
// links and payment allocations; it has no table of its own. A plain read that
// runs no ensure step, so it keeps working while the restore guard refuses
// writes, and on files that never got the link or allocation tables.

export interface InvoiceJournalFilter {
  from?: string;
  to?: string;
  // An invoice status, or "all" / "" for every status.
  status?: string;
}

export interface InvoiceJournalRow {
  id: string;
  invoiceId: string;
  invoiceNumber: number;
  invoiceDate: string;
  dueDate: string;
  customerName: string;
  projectName: string;
  status: InvoiceStatus | string;
  netAmount: number;
  vatRate: number;
  vatAmount: number;
  grossAmount: number;
  paidAmount: number;
  openAmount: number;
  paymentStatus: string;
  relationType: string;
  relatedInvoiceNumber: number | null;
  relationDirection: "source" | "target" | "";
}

export const JOURNAL_PAYMENT_STATES = {
  cancelled: "Storniert",
  draft: "Entwurf",
  paid: "Bezahlt",
  partial: "Teilbezahlt",
  open: "Offen",
} as const;

interface JournalSqlRow extends JoinedCustomerColumns, InvoiceCentColumns {
  id: string;
  invoice_number: number;
  invoice_date: string | null;
  due_date: string | null;
  status: string;
  vat_rate: number | null;
  project_number: number | null;
  project_title: string | null;
  relation_type: string | null;
  related_number: number | null;
  relation_direction: string | null;
  cancelled_by_storno: number;
}

interface Conditions {
  where: string;
  values: unknown[];
}

// Each given filter with the next numbered parameter: from, to, status.
function journalConditions(filter: InvoiceJournalFilter): Conditions {
  const parts: string[] = [];
  const values: unknown[] = [];
  if (filter.from) {
    values.push(filter.from);
    parts.push(`i.invoice_date >= $${values.length}`);
  }
  if (filter.to) {
    values.push(filter.to);
    parts.push(`i.invoice_date <= $${values.length}`);
  }
  if (filter.status && filter.status !== "all") {
    values.push(filter.status);
    parts.push(`i.status = $${values.length}`);
  }
  return { where: parts.length > 0 ? ` WHERE ${parts.join(" AND ")}` : "", values };
}

// The invoice's latest link seen from either end, by creation time.
function latestLinkColumns(withLinks: boolean): string {
  if (!withLinks) return "NULL AS relation_type, NULL AS related_number, NULL AS relation_direction";
  const latest =
    "FROM invoice_links l WHERE l.source_invoice_id = i.id OR l.target_invoice_id = i.id ORDER BY l.created_at DESC, l.rowid DESC LIMIT 1";
  return [
    `(SELECT l.relation_type ${latest}) AS relation_type`,
    `(SELECT other.invoice_number FROM invoices other WHERE other.id = (SELECT CASE WHEN l.source_invoice_id = i.id THEN l.target_invoice_id ELSE l.source_invoice_id END ${latest})) AS related_number`,
    `(SELECT CASE WHEN l.source_invoice_id = i.id THEN 'source' ELSE 'target' END ${latest}) AS relation_direction`,
  ].join(", ");
}

// Net allocated per invoice (allocations of type 'outgoing' less their
// reversals); payments without an allocation do not count.
async function paidByInvoice(db: SqlDatabase, conditions: Conditions): Promise<Map<string, number>> {
  const tables = await paymentTables(db);
  const paid = new Map<string, number>();
  if (!tables.allocations) return paid;
  const rows = await db.select<{ invoice_id: string; paid: number | null }>(
    `SELECT a.invoice_id, ${netAllocatedSql(tables.reversals)} AS paid FROM payment_allocations a${reversedJoin(tables.reversals)}` +
      ` WHERE a.invoice_type = 'outgoing' AND a.invoice_id IN (SELECT i.id FROM invoices i${conditions.where}) GROUP BY a.invoice_id`,
    conditions.values,
  );
  for (const row of rows) paid.set(row.invoice_id, Number(row.paid ?? 0));
  return paid;
}

const TOLERANCE_CENTS = 0.5;

export function journalPaymentState(status: string, cancelledByStorno: boolean, paidCents: number, openCents: number): string {
  if (status === "cancelled" || cancelledByStorno) return JOURNAL_PAYMENT_STATES.cancelled;
  if (status === "draft") return JOURNAL_PAYMENT_STATES.draft;
  if (openCents <= TOLERANCE_CENTS) return JOURNAL_PAYMENT_STATES.paid;
  if (paidCents > TOLERANCE_CENTS) return JOURNAL_PAYMENT_STATES.partial;
  return JOURNAL_PAYMENT_STATES.open;
}

export async function loadInvoiceJournal(filter: InvoiceJournalFilter = {}): Promise<InvoiceJournalRow[]> {
  const db = await getDb();
  const withLinks = await invoiceLinksTableExists(db);
  const conditions = journalConditions(filter);
  const cancelled = await stornoSourceCondition("i", db);
  const rows = await db.select<JournalSqlRow>(
    `SELECT i.id, i.invoice_number, i.invoice_date, i.due_date, i.status, i.vat_rate,
            c.company AS customer_company, c.first_name AS customer_first_name, c.last_name AS customer_last_name,
            p.project_number, p.title AS project_title,
            ${latestLinkColumns(withLinks)},
            CASE WHEN ${cancelled} THEN 1 ELSE 0 END AS cancelled_by_storno,
            ${INVOICE_CENT_COLUMNS}
       FROM invoices i
       JOIN customers c ON c.id = i.customer_id
       LEFT JOIN projects p ON p.id = i.project_id
       LEFT JOIN ${invoiceNetCentsTable(conditions.where)} nc ON nc.invoice_id = i.id${conditions.where}
      ORDER BY i.invoice_date ASC, i.invoice_number ASC`,
    conditions.values,
  );
  const paid = await paidByInvoice(db, conditions);
  return rows.map((row) => {
    const vatRate = Number(row.vat_rate ?? 0);
    const totals = invoiceCentTotals(row);
    const paidCents = Math.max(0, eurosToCents(paid.get(row.id) ?? 0));
    const cancelledByStorno = Number(row.cancelled_by_storno) === 1;
    // A cancelled original is settled by its cancellation invoice: nothing of
    // it is still owed, whatever was paid on it.
    const openCents = cancelledByStorno ? 0 : Math.max(0, totals.grossCents - paidCents);
    const direction = row.relation_direction === "source" || row.relation_direction === "target" ? row.relation_direction : "";
    return {
      id: row.id,
      invoiceId: row.id,
      invoiceNumber: Number(row.invoice_number),
      invoiceDate: row.invoice_date ?? "",
      dueDate: row.due_date ?? "",
      customerName: joinedCustomerName(row) || "—",
      projectName: row.project_number == null ? "—" : `${row.project_number} – ${row.project_title ?? ""}`,
      // The status shown is the one of the shared rule: a reversed original
      // reads as cancelled, as on the invoices list and the dashboard.
      status: cancelledByStorno ? "cancelled" : row.status,
      netAmount: totals.net,
      vatRate,
      vatAmount: totals.vat,
      grossAmount: totals.gross,
      paidAmount: centsToEuros(paidCents),
      openAmount: centsToEuros(openCents),
      paymentStatus: journalPaymentState(row.status, cancelledByStorno, paidCents, openCents),
      relationType: row.relation_type ?? "",
      relatedInvoiceNumber: row.related_number == null ? null : Number(row.related_number),
      relationDirection: direction,
    };
  });
}

export function invoiceRelationLabel(row: Pick<InvoiceJournalRow, "relationType" | "relatedInvoiceNumber" | "relationDirection">): string {
  if (!row.relationType || row.relatedInvoiceNumber == null) return "—";
  const other = `Nr. ${row.relatedInvoiceNumber}`;
  const target = row.relationDirection === "target";
  if (row.relationType === "storno") return target ? `Storno zu ${other}` : `Storniert durch ${other}`;
  if (row.relationType === "correction") return target ? `Korrektur zu ${other}` : `Korrigiert durch ${other}`;
  return `${row.relationType} · ${other}`;
}

// The live search of the journal page: number, customer, project, stored
// status code, payment state and link text.
export function searchInvoiceJournal(rows: readonly InvoiceJournalRow[], search: string): InvoiceJournalRow[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [...rows];
  return rows.filter((row) =>
    [row.invoiceNumber, row.customerName, row.projectName, row.status, row.paymentStatus, invoiceRelationLabel(row)]
      .join(" ")
      .toLowerCase()
      .includes(needle),
  );
}
