import { getDb } from "../../db/database";
import { centsToEuros } from "../../lib/money";
import { nextTask } from "../../lib/nextTask";
import { customerDisplayName } from "../customers/customers";
import { netAllocatedSql, paymentTables, reversedJoin, type PaymentTables } from "../payments/paymentTables";
import { invoiceNetCentsTable } from "./invoiceItems";
import { invoiceLinksTableExists, replacedInvoiceCondition, stornoSourceCondition } from "./invoiceLinks";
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
  replaced: "Ersetzt",
  draft: "Entwurf",
  paid: "Bezahlt",
  partial: "Teilbezahlt",
  open: "Offen",
} as const;

interface Conditions {
  where: string;
  values: unknown[];
}

// Each given filter with the next numbered parameter: from, to, status. The
// status is the stored one, as the rows name it: a reversed original keeps
// its 'sent' or 'paid' and is found under that.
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

// Each invoice's latest link by creation time, seen from either end: its
// type, the other invoice's number and this invoice's end, as one JSON array.
// One pass over the links (a link to itself counts as its source) instead of
// a look-up per invoice.
function latestLinkJoin(withLinks: boolean): string {
  if (!withLinks) return "";
  return ` LEFT JOIN (
      SELECT ends.invoice_id, json_array(ends.relation_type, other.invoice_number, ends.direction) AS relation
        FROM (SELECT e.*, ROW_NUMBER() OVER (PARTITION BY e.invoice_id ORDER BY e.created_at DESC, e.link_row DESC, e.direction ASC) AS latest
                FROM (SELECT source_invoice_id AS invoice_id, target_invoice_id AS other_id, 'source' AS direction, relation_type, created_at, rowid AS link_row
                        FROM invoice_links
                      UNION ALL
                      SELECT target_invoice_id, source_invoice_id, 'target', relation_type, created_at, rowid FROM invoice_links) e) ends
        LEFT JOIN invoices other ON other.id = ends.other_id
       WHERE ends.latest = 1) lk ON lk.invoice_id = i.id`;
}

// Net allocated per invoice (allocations of type 'outgoing' less their
// reversals); payments without an allocation do not count.
function paidJoin(tables: PaymentTables): string {
  if (!tables.allocations) return "";
  return ` LEFT JOIN (SELECT a.invoice_id, ${netAllocatedSql(tables.reversals)} AS paid FROM payment_allocations a${reversedJoin(tables.reversals)}
                      WHERE a.invoice_type = 'outgoing' GROUP BY a.invoice_id) pa ON pa.invoice_id = i.id`;
}

const TOLERANCE_CENTS = 0.5;

// What has taken an invoice's place: a cancellation invoice, or a correction
// invoice that has been issued.
export type JournalReplacement = "storno" | "correction" | null;

export function journalPaymentState(status: string, replacement: JournalReplacement, paidCents: number, openCents: number): string {
  if (status === "cancelled" || replacement === "storno") return JOURNAL_PAYMENT_STATES.cancelled;
  if (replacement === "correction") return JOURNAL_PAYMENT_STATES.replaced;
  if (status === "draft") return JOURNAL_PAYMENT_STATES.draft;
  if (openCents <= TOLERANCE_CENTS) return JOURNAL_PAYMENT_STATES.paid;
  if (paidCents > TOLERANCE_CENTS) return JOURNAL_PAYMENT_STATES.partial;
  return JOURNAL_PAYMENT_STATES.open;
}

// One invoice as the statement sends it: a JSON array in this order, so that
// a decade of invoices crosses the bridge as one compact text instead of an
// object with every column name per row. Customer and project are keys into
// lists of their own, sent once each instead of once per invoice.
type JournalEntry = [
  id: string,
  invoiceNumber: number,
  invoiceDate: string | null,
  dueDate: string | null,
  status: string,
  vatRate: number | null,
  customerKey: number,
  projectKey: number | null,
  netCents: number,
  vatCents: number,
  paidCents: number,
  // 1 reversed by a cancellation invoice, 2 replaced by an issued correction.
  replacedBy: number,
  relation: [type: string | null, relatedNumber: number | null, direction: string] | null,
];
type CustomerEntry = [key: number, company: string | null, firstName: string | null, lastName: string | null];
type ProjectEntry = [key: number, projectNumber: number | null, title: string | null];

interface JournalAnswer {
  entries: string | null;
  customers: string | null;
  projects: string | null;
}

// Invoices per part of the answer: each part is parsed and turned into rows
// in a task of its own, so a decade of invoices never holds the window for
// long at a time.
export const JOURNAL_PART_SIZE = 5000;

// All rows in one statement: the net by line_cents, VAT by vat_cents, the
// paid amount in cents by the rule of eurosToCents (line_cents with the
// factor 1 is that rule inside SQLite), never below 0. The three lists come
// from one statement, so they see the same state of the file; the invoices
// come in parts of JOURNAL_PART_SIZE (one answer row each, the customers and
// projects with the first).
export async function loadInvoiceJournal(filter: InvoiceJournalFilter = {}): Promise<InvoiceJournalRow[]> {
  const db = await getDb();
  const withLinks = await invoiceLinksTableExists(db);
  const cancelled = await stornoSourceCondition("i", db);
  const replaced = await replacedInvoiceCondition("i", db);
  const conditions = journalConditions(filter);
  const tables = await paymentTables(db);
  const parts = await db.select<JournalAnswer>(
    `SELECT json_group_array(json_array(id, invoice_number, invoice_date, due_date, status, vat_rate, customer_key, project_key,
                                        net_cents, vat_cents, paid_cents, replaced_by, json(relation))) AS entries,
            CASE WHEN part = 0 THEN (SELECT json_group_array(json_array(c.rowid, c.company, c.first_name, c.last_name)) FROM customers c
              WHERE c.id IN (SELECT i.customer_id FROM invoices i${conditions.where})) END AS customers,
            CASE WHEN part = 0 THEN (SELECT json_group_array(json_array(p.rowid, p.project_number, p.title)) FROM projects p
              WHERE p.id IN (SELECT i.project_id FROM invoices i${conditions.where})) END AS projects
               FROM (SELECT (ROW_NUMBER() OVER (ORDER BY i.invoice_date ASC, i.invoice_number ASC) - 1) / ${JOURNAL_PART_SIZE} AS part, i.id, i.invoice_number, i.invoice_date, i.due_date, i.status, i.vat_rate, c.rowid AS customer_key, p.rowid AS project_key,
                            COALESCE(nc.net_cents, 0) AS net_cents, vat_cents(COALESCE(nc.net_cents, 0), i.vat_rate) AS vat_cents,
                            ${tables.allocations ? "MAX(0, line_cents(COALESCE(pa.paid, 0), 1))" : "0"} AS paid_cents,
                            CASE WHEN ${cancelled} THEN 1 WHEN ${replaced} THEN 2 ELSE 0 END AS replaced_by,
                            ${withLinks ? "lk.relation" : "NULL"} AS relation
                       FROM invoices i
                       JOIN customers c ON c.id = i.customer_id
                       LEFT JOIN projects p ON p.id = i.project_id
                       LEFT JOIN ${invoiceNetCentsTable(conditions.where)} nc ON nc.invoice_id = i.id${paidJoin(tables)}${latestLinkJoin(withLinks)}${conditions.where}
                      ORDER BY i.invoice_date ASC, i.invoice_number ASC)
      GROUP BY part ORDER BY part`,
    conditions.values,
  );
  const [first] = parts;
  const customers = new Map<number, string>();
  for (const [key, company, firstName, lastName] of parseList<CustomerEntry>(first?.customers))
    customers.set(key, customerDisplayName({ company, firstName, lastName }) || "—");
  const projects = new Map<number, string>();
  for (const [key, projectNumber, title] of parseList<ProjectEntry>(first?.projects))
    projects.set(key, projectNumber == null ? "—" : `${projectNumber} – ${title ?? ""}`);
  const rows: InvoiceJournalRow[] = [];
  for (const [index, part] of parts.entries()) {
    if (index > 0) await nextTask();
    for (const entry of parseList<JournalEntry>(part.entries)) rows.push(journalRow(entry, customers, projects));
  }
  // SQLite hands the aggregate the rows in the subquery's order, but does not
  // promise to; sorting rows that are already in order costs one pass.
  return rows.sort((a, b) => (a.invoiceDate < b.invoiceDate ? -1 : a.invoiceDate > b.invoiceDate ? 1 : a.invoiceNumber - b.invoiceNumber));
}

function parseList<T>(text: string | null | undefined): T[] {
  return JSON.parse(text ?? "[]") as T[];
}

function journalRow(entry: JournalEntry, customers: ReadonlyMap<number, string>, projects: ReadonlyMap<number, string>): InvoiceJournalRow {
  const [id, invoiceNumber, invoiceDate, dueDate, status, vatRate, customerKey, projectKey, netCents, vatCents, paidCents, replacedBy, relation] = entry;
  const grossCents = netCents + vatCents;
  const replacement: JournalReplacement = replacedBy === 1 ? "storno" : replacedBy === 2 ? "correction" : null;
  const cancelledByStorno = replacement === "storno";
  // A cancelled original is settled by its cancellation invoice, a corrected
  // one is owed through its correction invoice: nothing of it is still owed
  // here, whatever was paid on it.
  const openCents = replacement ? 0 : Math.max(0, grossCents - paidCents);
  const [relationType, relatedNumber, direction] = relation ?? [null, null, ""];
  return {
    id,
    invoiceId: id,
    invoiceNumber: Number(invoiceNumber),
    invoiceDate: invoiceDate ?? "",
    dueDate: dueDate ?? "",
    customerName: customers.get(customerKey) ?? "—",
    projectName: projectKey == null ? "—" : (projects.get(projectKey) ?? "—"),
    // The stored status: the journal is the record of what was issued. That
    // a reversal settled the original shows in its payment state and link.
    status,
    netAmount: centsToEuros(netCents),
    vatRate: Number(vatRate ?? 0),
    vatAmount: centsToEuros(vatCents),
    grossAmount: centsToEuros(grossCents),
    paidAmount: centsToEuros(paidCents),
    openAmount: centsToEuros(openCents),
    paymentStatus: journalPaymentState(status, replacement, paidCents, openCents),
    relationType: relationType ?? "",
    relatedInvoiceNumber: relatedNumber == null ? null : Number(relatedNumber),
    relationDirection: direction === "source" || direction === "target" ? direction : "",
  };
}

export function invoiceRelationLabel(row: Pick<InvoiceJournalRow, "relationType" | "relatedInvoiceNumber" | "relationDirection">): string {
  if (!row.relationType || row.relatedInvoiceNumber == null) return "—";
  const other = `Nr. ${row.relatedInvoiceNumber}`;
  const target = row.relationDirection === "target";
  if (row.relationType === "storno") return target ? `Storno zu ${other}` : `Storniert durch ${other}`;
  if (row.relationType === "correction") return target ? `Korrektur zu ${other}` : `Korrigiert durch ${other}`;
  return `${row.relationType} · ${other}`;
}

// Each row's search text, built on its first search and kept with the row
// object: a keystroke over a decade's rows then only compares.
const searchTexts = new WeakMap<InvoiceJournalRow, string>();

function searchText(row: InvoiceJournalRow): string {
  let text = searchTexts.get(row);
  if (text === undefined) {
    text = [row.invoiceNumber, row.customerName, row.projectName, row.status, row.paymentStatus, invoiceRelationLabel(row)].join(" ").toLowerCase();
    searchTexts.set(row, text);
  }
  return text;
}

// Builds the search texts of a loaded list in slices between the window's
// other work, so that the first keystroke only compares. Stops when the
// page no longer shows the list.
export function prepareJournalSearch(rows: readonly InvoiceJournalRow[], stillShown: () => boolean): void {
  const SLICE = 2000;
  const step = (start: number) => {
    if (!stillShown()) return;
    const end = Math.min(rows.length, start + SLICE);
    for (let index = start; index < end; index += 1) searchText(rows[index]);
    if (end < rows.length) setTimeout(() => step(end), 0);
  };
  setTimeout(() => step(0), 0);
}

// The live search of the journal page: number, customer, project, stored
// status code, payment state and link text.
// Without a search text the loaded list itself comes back, so what is
// computed over it (sums, VAT breakdown) is not computed again when the
// search is cleared.
export function searchInvoiceJournal<Rows extends readonly InvoiceJournalRow[]>(rows: Rows, search: string): Rows | InvoiceJournalRow[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return rows;
  return rows.filter((row) => searchText(row).includes(needle));
}
