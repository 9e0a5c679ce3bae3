import { listArchivedDocuments, type ArchivedDocument } from "../archive/archivedDocuments";
import { listCustomerAddresses, listCustomers, type Customer, type CustomerAddress } from "../customers/customers";
import { listInvoiceAudit, type InvoiceAuditEntry } from "../invoices/invoiceAudit";
import { listInvoiceItems, listInvoiceMeasurementsByItem, type InvoiceItem, type InvoiceMeasurementRow } from "../invoices/invoiceItems";
import { listInvoiceLinks, type InvoiceLinkRow } from "../invoices/invoiceLinks";
import { listInvoices, type Invoice } from "../invoices/invoices";
import { listMaterialsWithIds } from "../materials/materials";
import type { Material } from "../materials/materialRecord";
import { listMaterialUsages, type ListedMaterialUsage } from "../materials/materialUsages";
import { listDunningEntries, type DunningEntry } from "../payments/dunning";
import { listInvoicePayments, type InvoicePayment } from "../payments/payments";
import type { MeasurementRow } from "../quotes/documentItems";
import { listQuoteItems, listQuoteMeasurementsByItem, type QuoteItem } from "../quotes/quoteItems";
import { listQuotes, type Quote } from "../quotes/quotes";
import { listServices, type CatalogService } from "../services/services";
import { nowIso } from "../../lib/format";
import { listEmployees, listProjectAssignments, type Employee, type ProjectAssignment } from "./employees";
import { listProjectTasks, type Project, type ProjectTask } from "./projects";
import { listTimeEntries, type TimeEntry } from "./timeEntries";

// The project archive file: one project with everything that belongs to it
// and copies of the master data its rows name, as indented JSON. Reads only
// through the areas' repositories; the restore inserts only what is absent,
// through their import functions, so it never changes a stored row. Here the
// archive's form, its file name and its collecting; the file is written by
// projectArchiveWriter.ts, read and checked by projectArchiveReader.ts,
// its rows checked by projectArchiveRows.ts and restored by
// projectArchiveRestore.ts.

export const ARCHIVE_FORMAT = "Lasuro-Ruvuva-Project-Archive";
export const ARCHIVE_FORMAT_VERSION = 1;

export type ArchivedQuoteItem = QuoteItem & { measurements: MeasurementRow[] };
export type ArchivedInvoiceItem = InvoiceItem & { measurements: InvoiceMeasurementRow[] };

export type ArchivedInvoice = Invoice & {
  items: ArchivedInvoiceItem[];
  audit: InvoiceAuditEntry[];
  relations: InvoiceLinkRow[];
  payments: InvoicePayment[];
  dunningEntries: DunningEntry[];
};

export interface ProjectArchive {
  format: string;
  formatVersion: number;
  createdAt: string;
  project: Project;
  customer: Customer | null;
  siteAddress: CustomerAddress | null;
  tasks: ProjectTask[];
  assignments: ProjectAssignment[];
  timeEntries: TimeEntry[];
  materialUsages: ListedMaterialUsage[];
  quote: (Quote & { items: ArchivedQuoteItem[] }) | null;
  invoices: ArchivedInvoice[];
  documents: ArchivedDocument[];
  referencedMasterData: {
    employees: Employee[];
    materials: Material[];
    services: CatalogService[];
  };
}

export interface ReadProjectArchive {
  path: string;
  archive: ProjectArchive;
}

// --- the file name ---------------------------------------------------------------

const MAX_NAME_PART = 80;
// The longest file name the usual Linux file systems take, in UTF-8 bytes.
const MAX_FILE_NAME_BYTES = 255;
// Control characters other than white space (which becomes "_" below): a
// name with them is refused or unreadable in a file manager.
const CONTROL_CHARACTERS = /[^\P{Cc}\s]/gu;

// Cut by code points, so a name never ends in half a surrogate pair.
export function archiveFileNamePart(value: unknown): string {
  const text = (value === null || value === undefined ? "" : String(value)).replace(CONTROL_CHARACTERS, "").trim();
  const safe = text.replace(/[/\\:*?"<>|]/g, "-").replace(/\s+/g, "_");
  const cut = Array.from(safe).slice(0, MAX_NAME_PART).join("");
  return cut === "" ? "Projekt" : cut;
}

const utf8 = new TextEncoder();

function byteLength(characters: readonly string[]): number {
  return characters.reduce((sum, character) => sum + utf8.encode(character).length, 0);
}

// 80 characters of emoji or CJK are up to 320 bytes, more than a file name
// may have: then the longer of number and title (in bytes) gives up its last
// character until the whole name fits. Names that fit stay as they are.
export function archiveFileName(project: Pick<Project, "projectNumber" | "title">): string {
  const prefix = "Lasuro-Projekt-";
  const suffix = ".lasuro-project.json";
  const number = Array.from(archiveFileNamePart(project.projectNumber));
  const title = Array.from(archiveFileNamePart(project.title));
  const room = MAX_FILE_NAME_BYTES - byteLength(Array.from(`${prefix}-${suffix}`));
  let numberBytes = byteLength(number);
  let titleBytes = byteLength(title);
  while (numberBytes + titleBytes > room) {
    const part = titleBytes >= numberBytes ? title : number;
    const dropped = utf8.encode(part.pop()!).length;
    if (part === title) titleBytes -= dropped;
    else numberBytes -= dropped;
  }
  return `${prefix}${number.join("")}-${title.join("")}${suffix}`;
}

export function archiveFilePath(folder: string, project: Pick<Project, "projectNumber" | "title">): string {
  return `${folder}${folder.endsWith("/") ? "" : "/"}${archiveFileName(project)}`;
}

// Two spaces per level, no byte order mark, no final line break.
export function projectArchiveText(archive: ProjectArchive): string {
  return JSON.stringify(archive, null, 2);
}

// --- collecting ------------------------------------------------------------------

async function archivedQuote(quote: Quote): Promise<Quote & { items: ArchivedQuoteItem[] }> {
  const [items, rows] = await Promise.all([listQuoteItems(quote.id), listQuoteMeasurementsByItem(quote.id)]);
  return { ...quote, items: items.map((item) => ({ ...item, measurements: rows.get(String(item.id)) ?? [] })) };
}

async function archivedInvoice(invoice: Invoice): Promise<ArchivedInvoice> {
  const [items, rows, audit, relations, payments, dunningEntries] = await Promise.all([
    listInvoiceItems(invoice.id),
    listInvoiceMeasurementsByItem(invoice.id),
    listInvoiceAudit(invoice.id),
    listInvoiceLinks(invoice.id),
    listInvoicePayments(invoice.id),
    listDunningEntries(invoice.id),
  ]);
  const withRows = items.map((item) => ({ ...item, measurements: rows.get(String(item.id)) ?? [] }));
  return { ...invoice, items: withRows, audit, relations, payments, dunningEntries };
}

function idsOf(values: Iterable<string | null | undefined>): Set<string> {
  const ids = new Set<string>();
  for (const value of values) if (value) ids.add(value);
  return ids;
}

export async function buildProjectArchive(project: Project, createdAt: string = nowIso()): Promise<ProjectArchive> {
  const [tasks, customers, addresses, assignments, timeEntries, usages, quotes, invoices, documents, employees, services] =
    await Promise.all([
      listProjectTasks(project.id),
      listCustomers(),
      listCustomerAddresses(project.customerId),
      listProjectAssignments(),
      listTimeEntries(),
      listMaterialUsages(),
      listQuotes(),
      listInvoices(),
      listArchivedDocuments(),
      listEmployees(),
      listServices(),
    ]);
  const ownAssignments = assignments.filter((entry) => entry.projectId === project.id);
  const ownEntries = timeEntries.filter((entry) => entry.projectId === project.id);
  const ownUsages = usages.filter((usage) => usage.projectId === project.id);
  const linked = project.quoteId ? quotes.find((quote) => quote.id === project.quoteId) : undefined;
  // Highest number first, as the invoice list reads them.
  const ownInvoices = invoices.filter((invoice) => invoice.projectId === project.id).sort((a, b) => b.invoiceNumber - a.invoiceNumber);
  const [quote, archivedInvoices] = await Promise.all([
    linked ? archivedQuote(linked) : Promise.resolve(null),
    Promise.all(ownInvoices.map(archivedInvoice)),
  ]);

  const items = [...(quote?.items ?? []), ...archivedInvoices.flatMap((invoice) => invoice.items)];
  const employeeIds = idsOf([...ownAssignments.map((entry) => entry.employeeId), ...ownEntries.map((entry) => entry.employeeId)]);
  const materialIds = idsOf([...ownUsages.map((usage) => usage.materialId), ...items.map((item) => item.materialSnapshot?.materialId)]);
  const serviceIds = idsOf(items.map((item) => item.serviceId));
  // Only the project's articles: a catalogue holds 100,000.
  const materials = await listMaterialsWithIds([...materialIds]);

  return {
    format: ARCHIVE_FORMAT,
    formatVersion: ARCHIVE_FORMAT_VERSION,
    createdAt,
    project,
    customer: customers.find((customer) => customer.id === project.customerId) ?? null,
    siteAddress: project.siteAddressId ? (addresses.find((address) => address.id === project.siteAddressId) ?? null) : null,
    tasks,
    assignments: ownAssignments,
    timeEntries: ownEntries,
    materialUsages: ownUsages,
    quote,
    invoices: archivedInvoices,
    documents: documents.filter((document) => document.projectId === project.id),
    referencedMasterData: {
      employees: employees.filter((employee) => employeeIds.has(employee.id)),
      materials,
      services: services.filter((service) => serviceIds.has(service.id)),
    },
  };
}
