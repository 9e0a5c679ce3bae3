import { dbExecute, dbTransaction, getDb, type SqlDatabase, type SqlStatement } from "../../db/database";
import { checkDocumentNumber } from "../../lib/documentNumbers";
import { addDays, nowIso, todayIso } from "../../lib/format";
import { eurosToCents } from "../../lib/money";
import { nextTask } from "../../lib/nextTask";
import { joinedCustomerName, type JoinedCustomerColumns } from "../customers/customers";
import { logInvoiceAudit } from "./invoiceAudit";
import { invoiceTotalsOf, invoiceItemsWrite, quoteTakeOverWrite, type InvoiceItemInput, type InvoiceMeasurementInput } from "./invoiceItems";
import { invoiceLinksTableExists, isReplacedInvoice, shownStatusSql } from "./invoiceLinks";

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
  // The status the lists show: a reversed original reads as cancelled,
  // although it keeps its stored status.
  shownStatus?: InvoiceStatus;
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
  shown_status: string;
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
    shownStatus: row.shown_status as InvoiceStatus,
  };
}

// A plain read: runs no ensure step, so the restore guard never refuses it.
export async function listInvoices(): Promise<Invoice[]> {
  return (await selectListedInvoices()).map(mapInvoiceListRow);
}

// What the invoice lists show and search of an invoice: its head without the
// texts (description, header and closing text, payment terms), which a
// decade of invoices would carry across the bridge for nothing. The editor
// and the printout read the whole head of the one invoice they show.
export type InvoiceListEntry = Omit<Invoice, "description" | "headerText" | "closingText" | "paymentTerms">;

// Invoices per part of listInvoiceEntries' answer.
export const INVOICE_ENTRY_PART_SIZE = 5000;

type InvoiceEntryArray = [
  id: string,
  invoiceNumber: number,
  customerId: string,
  projectId: string | null,
  invoiceKind: string | null,
  status: string,
  title: string,
  invoiceDate: string,
  dueDate: string,
  vatRate: number,
  createdAt: string,
  updatedAt: string,
  shownStatus: string,
];

// listInvoices' rows and order, without the texts; a plain read as well.
// A decade of invoices crosses the bridge as JSON arrays instead of objects
// with every column name per row, the customers' and projects' names once
// each, in parts of INVOICE_ENTRY_PART_SIZE from one statement; each part is
// parsed in a task of its own, so the window is never held for long.
export async function listInvoiceEntries(): Promise<InvoiceListEntry[]> {
  const db = await getDb();
  const shownStatus = await shownStatusSql("i", db);
  const parts = await db.select<{ entries: string; customers: string | null; projects: string | null }>(
    `SELECT json_group_array(json_array(id, invoice_number, customer_id, project_id, invoice_kind, status, title, invoice_date, due_date,
                                        vat_rate, created_at, updated_at, shown_status)) AS entries,
            CASE WHEN part = 0 THEN (SELECT json_group_array(json_array(c.id, c.company, c.first_name, c.last_name)) FROM customers c
              WHERE c.id IN (SELECT customer_id FROM invoices)) END AS customers,
            CASE WHEN part = 0 THEN (SELECT json_group_array(json_array(p.id, p.project_number, p.title)) FROM projects p
              WHERE p.id IN (SELECT project_id FROM invoices)) END AS projects
       FROM (SELECT (ROW_NUMBER() OVER (ORDER BY i.invoice_number DESC) - 1) / ${INVOICE_ENTRY_PART_SIZE} AS part,
                    i.id, i.invoice_number, i.customer_id, i.project_id, i.invoice_kind, i.status, i.title, i.invoice_date, i.due_date,
                    i.vat_rate, i.created_at, i.updated_at, ${shownStatus} AS shown_status
               FROM invoices i
               JOIN customers c ON c.id = i.customer_id
              ORDER BY i.invoice_number DESC)
      GROUP BY part ORDER BY part`,
  );
  const customers = new Map<string, [string, string, string]>();
  for (const [id, company, firstName, lastName] of JSON.parse(parts[0]?.customers ?? "[]") as [string, string, string, string][])
    customers.set(id, [company, firstName, lastName]);
  const projects = new Map<string, [number | null, string | null]>();
  for (const [id, projectNumber, title] of JSON.parse(parts[0]?.projects ?? "[]") as [string, number | null, string | null][])
    projects.set(id, [projectNumber, title]);
  const entries: InvoiceListEntry[] = [];
  for (const [index, part] of parts.entries()) {
    if (index > 0) await nextTask();
    for (const entry of JSON.parse(part.entries) as InvoiceEntryArray[]) entries.push(invoiceEntryOf(entry, customers, projects));
  }
  // SQLite hands the aggregate the rows in the subquery's order without
  // promising to; a list found out of order is put back in it.
  if (entries.some((entry, index) => index > 0 && entry.invoiceNumber > entries[index - 1].invoiceNumber)) {
    entries.sort((a, b) => b.invoiceNumber - a.invoiceNumber);
  }
  return entries;
}

function invoiceEntryOf(
  entry: InvoiceEntryArray,
  customers: ReadonlyMap<string, [string, string, string]>,
  projects: ReadonlyMap<string, [number | null, string | null]>,
): InvoiceListEntry {
  const [id, invoiceNumber, customerId, projectId, invoiceKind, status, title, invoiceDate, dueDate, vatRate, createdAt, updatedAt, shown] = entry;
  const [company, firstName, lastName] = customers.get(customerId)!;
  const [projectNumber, projectTitle] = (projectId === null ? undefined : projects.get(projectId)) ?? [null, null];
  const { description: _d, headerText: _h, closingText: _c, paymentTerms: _p, ...listed } = mapInvoiceListRow({
    id,
    invoice_number: invoiceNumber,
    customer_id: customerId,
    project_id: projectId,
    invoice_kind: invoiceKind,
    status,
    title,
    description: "",
    header_text: null,
    closing_text: null,
    payment_terms: null,
    invoice_date: invoiceDate,
    due_date: dueDate,
    vat_rate: vatRate,
    created_at: createdAt,
    updated_at: updatedAt,
    shown_status: shown,
    customer_company: company,
    customer_first_name: firstName,
    customer_last_name: lastName,
    project_number: projectNumber,
    project_title: projectTitle,
  });
  return listed;
}

// One invoice as listInvoices lists it, by its id; null when it is not listed
// (gone, or its customer missing).
export async function getListedInvoice(invoiceId: string): Promise<Invoice | null> {
  const [row] = await selectListedInvoices(" WHERE i.id = $1", [invoiceId]);
  return row ? mapInvoiceListRow(row) : null;
}

// The first invoice of listInvoices (the highest number), read by the
// number's index instead of the whole list; null without any.
export async function newestListedInvoice(): Promise<Invoice | null> {
  const [row] = await selectListedInvoices("", [], " LIMIT 1");
  return row ? mapInvoiceListRow(row) : null;
}

async function selectListedInvoices(where = "", values: unknown[] = [], limit = ""): Promise<InvoiceListRow[]> {
  const db = await getDb();
  const shownStatus = await shownStatusSql("i", db);
  return db.select<InvoiceListRow>(
    `SELECT i.id, i.invoice_number, i.customer_id, i.project_id, i.invoice_kind, i.status, i.title, i.description,
            i.header_text, i.closing_text, i.payment_terms, i.invoice_date, i.due_date, i.vat_rate, i.created_at, i.updated_at, ${shownStatus} AS shown_status,
            c.company AS customer_company, c.first_name AS customer_first_name, c.last_name AS customer_last_name,
            p.project_number AS project_number, p.title AS project_title
       FROM invoices i
       JOIN customers c ON c.id = i.customer_id
       LEFT JOIN projects p ON p.id = i.project_id${where}
      ORDER BY i.invoice_number DESC${limit}`,
    values,
  );
}

// listInvoices narrowed to the invoices whose column (project_id or
// customer_id, by its index) holds the id: the same records in the same
// order, for the pages that show one project's or one customer's invoices.
async function listInvoicesWhere(column: "project_id" | "customer_id", id: string): Promise<Invoice[]> {
  return (await selectListedInvoices(` WHERE i.${column} = $1`, [id])).map(mapInvoiceListRow);
}

export function listProjectInvoices(projectId: string): Promise<Invoice[]> {
  return listInvoicesWhere("project_id", projectId);
}

export function listCustomerInvoices(customerId: string): Promise<Invoice[]> {
  return listInvoicesWhere("customer_id", customerId);
}

// --- saving, importing and deleting -----------------------------------------

const INVOICE_COLUMNS =
  "id, invoice_number, customer_id, project_id, invoice_kind, status, title, description, header_text, closing_text, invoice_date, due_date, payment_terms, vat_rate, created_at, updated_at";
const INSERT_INVOICE_SQL = `INSERT INTO invoices (${INVOICE_COLUMNS}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16)`;

// A stored invoice keeps its number, creation time and source quote whatever
// the record says: the number is the business identity, and the source quote
// is what makes a quote "converted".
const UPSERT_INVOICE_SQL = `${INSERT_INVOICE_SQL}
 ON CONFLICT(id) DO UPDATE SET
   customer_id = excluded.customer_id,
   project_id = excluded.project_id,
   invoice_kind = excluded.invoice_kind,
   status = excluded.status,
   title = excluded.title,
   description = excluded.description,
   header_text = excluded.header_text,
   closing_text = excluded.closing_text,
   invoice_date = excluded.invoice_date,
   due_date = excluded.due_date,
   payment_terms = excluded.payment_terms,
   vat_rate = excluded.vat_rate,
   updated_at = excluded.updated_at`;

export type InvoiceToStore = Omit<Invoice, "customerName" | "projectName">;

function invoiceValues(invoice: InvoiceToStore): unknown[] {
  return [
    invoice.id,
    invoice.invoiceNumber,
    invoice.customerId,
    invoice.projectId ? invoice.projectId : null,
    invoice.invoiceType || "final",
    invoice.status,
    invoice.title ?? "",
    invoice.description ?? "",
    invoice.headerText ?? "",
    invoice.closingText ?? "",
    invoice.invoiceDate ?? "",
    invoice.dueDate ?? "",
    invoice.paymentTerms ?? "",
    invoice.vatRate,
    invoice.createdAt,
    invoice.updatedAt,
  ];
}

export async function saveInvoice(invoice: InvoiceToStore): Promise<void> {
  await dbExecute(await getDb(), UPSERT_INVOICE_SQL, invoiceValues(invoice));
}

// An invoice is stored whole: its head, its items and the measurement rows
// given for them in one transaction. A crash or a failing item leaves the
// invoice as it was before, and a new invoice's number stays free.
export async function saveInvoiceWithItems(
  invoice: InvoiceToStore,
  items: readonly InvoiceItemInput[],
  rowsOfItems?: ReadonlyMap<string, readonly InvoiceMeasurementInput[]>,
  // Written after the items in the same transaction (the stock an issued
  // invoice books).
  alongside: readonly SqlStatement[] = [],
): Promise<void> {
  const db = await getDb();
  const itemWrites = await invoiceItemsWrite(db, invoice.id, items, rowsOfItems);
  await dbTransaction(db, [{ query: UPSERT_INVOICE_SQL, values: invoiceValues(invoice) }, ...itemWrites, ...alongside]);
}

// The quote's items (with their measurement rows) replace the invoice's. A
// new invoice's head goes in the same transaction, so it is stored only with
// the items it was created for; a stored head is left as it is.
export async function takeOverQuoteIntoInvoice(invoice: InvoiceToStore, quoteId: string): Promise<void> {
  const db = await getDb();
  const itemWrites = await quoteTakeOverWrite(db, invoice.id, quoteId);
  await dbTransaction(db, [{ query: `${INSERT_INVOICE_SQL} ON CONFLICT(id) DO NOTHING`, values: invoiceValues(invoice) }, ...itemWrites]);
}

// One statement for one invoice or a whole list: the project archive restore
// attaches all the stored invoices of a file at once.
export async function setInvoiceProjectIfMissing(invoiceIds: string | readonly string[], projectId: string): Promise<void> {
  const ids = typeof invoiceIds === "string" ? [invoiceIds] : invoiceIds;
  if (ids.length === 0) return;
  await dbExecute(
    await getDb(),
    "UPDATE invoices SET project_id = $2, updated_at = $3 WHERE id IN (SELECT value FROM json_each($1)) AND (project_id IS NULL OR project_id = '')",
    [JSON.stringify(ids), projectId, nowIso()],
  );
}

// For the project archive: the invoice goes in as it was, or not at all,
// together with the rows given as `children` (its items and measurement rows).
export async function importInvoice(invoice: InvoiceToStore, children: readonly SqlStatement[] = []): Promise<void> {
  // Numbering goes on from the highest number: one beyond the bound would block it.
  checkDocumentNumber("Rechnungsnummer", invoice.invoiceNumber);
  const db = await getDb();
  const sameId = await db.select("SELECT 1 AS found FROM invoices WHERE id = $1", [invoice.id]);
  if (sameId.length > 0) throw new Error(`Rechnung ${invoice.invoiceNumber} ist mit derselben ID bereits vorhanden.`);
  const sameNumber = await db.select("SELECT 1 AS found FROM invoices WHERE invoice_number = $1", [invoice.invoiceNumber]);
  if (sameNumber.length > 0) {
    throw new Error(`Rechnungsnummer ${invoice.invoiceNumber} ist bereits mit einer anderen ID vorhanden.`);
  }
  await dbTransaction(db, [{ query: INSERT_INVOICE_SQL, values: invoiceValues(invoice) }, ...children]);
}

export const ISSUED_INVOICE_DELETE_MESSAGE =
  "Ausgestellte Rechnungen dürfen nicht direkt gelöscht werden. Bitte eine Stornorechnung erstellen.";

// One statement that deletes only a draft: the items, their measurement rows
// and the material usage rows go with it through the foreign keys, so a
// failure can never leave an emptied draft behind. An issued invoice stays
// and gets an audit entry saying that someone tried. Either end of a
// cancellation stays too, though set back to a draft: without it the other
// end would reverse nothing, or nothing would reverse it.
export async function deleteDraftInvoice(invoiceId: string): Promise<void> {
  const db = await getDb();
  const outsideCancellations = (await invoiceLinksTableExists(db))
    ? " AND NOT EXISTS (SELECT 1 FROM invoice_links WHERE relation_type = 'storno' AND $1 IN (source_invoice_id, target_invoice_id))"
    : "";
  const deleted = await dbExecute(db, `DELETE FROM invoices WHERE id = $1 AND status = 'draft'${outsideCancellations}`, [invoiceId]);
  if (deleted.rowsAffected > 0) return;
  const rows = await db.select<{ status: string; invoice_number: number }>("SELECT status, invoice_number FROM invoices WHERE id = $1", [
    invoiceId,
  ]);
  if (rows.length === 0) return;
  if (rows[0].status === "draft") {
    throw new Error(`Rechnung Nr. ${rows[0].invoice_number} gehört zu einer Stornierung und darf nicht gelöscht werden.`);
  }
  await logInvoiceAudit(invoiceId, "delete_blocked", "Löschen verhindert", "Ausgestellte Rechnung darf nicht direkt gelöscht werden.");
  throw new Error(ISSUED_INVOICE_DELETE_MESSAGE);
}

// --- number sequence and default dates --------------------------------------

// One sequence for normal, cancellation and correction invoices; deleting the
// highest draft frees its number again.
export async function nextInvoiceNumber(db?: SqlDatabase): Promise<number> {
  const handle = db ?? (await getDb());
  const rows = await handle.select<{ next: number }>("SELECT COALESCE(MAX(invoice_number), 999) + 1 AS next FROM invoices");
  return Number(rows[0]?.next ?? 1000);
}

export const INVOICE_PAYMENT_TERMS = ["Sofort zahlbar", "7 Tage ohne Abzug", "14 Tage ohne Abzug", "30 Tage ohne Abzug"] as const;
export const DEFAULT_PAYMENT_TERMS = "14 Tage ohne Abzug";
export const PAYMENT_PERIOD_DAYS = 14;

export function defaultInvoiceDates(): { invoiceDate: string; dueDate: string } {
  const invoiceDate = todayIso();
  return { invoiceDate, dueDate: addDays(invoiceDate, PAYMENT_PERIOD_DAYS) };
}

// --- automatic status rule --------------------------------------------------

export interface InvoiceStatusInputs {
  status: InvoiceStatus;
  grossCents: number;
  // Euros as the caller summed them; compared in whole cents.
  paidAmount: number;
  dueDate: string;
  // Reversed by its cancellation invoice or taken the place of by an issued
  // correction invoice (replacedInvoiceCondition).
  replaced: boolean;
}

// Pure, with the clock handed in. Paid and gross are compared in whole cents,
// so 4.99 + 4.89 paid on 9.88 is paid although the binary sum is 9.8799…; a
// remainder of half a cent counts as paid, as in the native booking. The due
// day counts until 23:59:59 local time. Drafts, cancellation invoices and
// replaced originals are left alone: reversed revenue is not overdue, and
// what a corrected invoice asked for is owed through its correction.
export function automaticInvoiceStatus(inputs: InvoiceStatusInputs, now: Date): InvoiceStatus {
  const { status, grossCents, paidAmount, dueDate } = inputs;
  if (status === "draft" || status === "cancelled" || inputs.replaced) return status;
  const paidCents = eurosToCents(Number.isFinite(paidAmount) ? paidAmount : 0);
  if (grossCents > 0 && paidCents >= grossCents) return "paid";
  if (dueDate) {
    const dueEnd = new Date(`${dueDate}T23:59:59`);
    if (dueEnd.getTime() < now.getTime() && paidCents < grossCents) return "overdue";
  }
  return status;
}

// Settling the rest by any road marks the invoice paid in the same
// transaction as the payment, as the native booking does: lists and exports
// read the stored status. Drafts and cancelled invoices keep theirs.
export function settledStatusStatement(invoiceId: string, stamp: string): SqlStatement {
  return {
    query: "UPDATE invoices SET status = 'paid', updated_at = $2 WHERE id = $1 AND status IN ('sent', 'overdue')",
    values: [invoiceId, stamp],
  };
}

// The rule for a stored invoice: gross from its stored items, its links from
// the database.
export async function automaticStatusOf(
  invoice: Pick<Invoice, "id" | "status" | "dueDate" | "vatRate">,
  paidAmount: number,
  now: Date,
): Promise<InvoiceStatus> {
  const totals = await invoiceTotalsOf(invoice.id, invoice.vatRate);
  return automaticInvoiceStatus(
    {
      status: invoice.status,
      grossCents: totals.grossCents,
      paidAmount,
      dueDate: invoice.dueDate,
      replaced: await isReplacedInvoice(invoice.id),
    },
    now,
  );
}
