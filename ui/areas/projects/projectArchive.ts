import { listArchivedDocuments, type ArchivedDocument } from "../archive/archivedDocuments";
import { listCustomerAddresses, listCustomers, type Customer, type CustomerAddress } from "../customers/customers";
import { listInvoiceAudit, type InvoiceAuditEntry } from "../invoices/invoiceAudit";
import {
  listInvoiceItems,
  listInvoiceMeasurementsByItem,
  newInvoiceItemStatement,
  newInvoiceMeasurementStatement,
  storedInvoiceRowId,
  type InvoiceItem,
  type InvoiceMeasurementRow,
} from "../invoices/invoiceItems";
import { listInvoiceLinks, type InvoiceLinkRow } from "../invoices/invoiceLinks";
import { importInvoice, listInvoices, setInvoiceProjectIfMissing, type Invoice } from "../invoices/invoices";
import { listMaterialsWithIds, type Material } from "../materials/materials";
import { importMaterialUsage, listMaterialUsages, type ListedMaterialUsage } from "../materials/materialUsages";
import { listDunningEntries, type DunningEntry } from "../payments/dunning";
import { listInvoicePayments, type InvoicePayment } from "../payments/payments";
import type { MeasurementRow, StoredDocumentRowId } from "../quotes/documentItems";
import {
  listQuoteItems,
  listQuoteMeasurementsByItem,
  newQuoteItemStatement,
  newQuoteMeasurementStatement,
  storedQuoteRowId,
  type QuoteItem,
} from "../quotes/quoteItems";
import { importQuote, listQuotes, type Quote } from "../quotes/quotes";
import { listServices, type CatalogService } from "../services/services";
import { getDb, type SqlStatement } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { isBeyondReadBound, openFileDialog, readTextFileBytes, textFileSize, writeTextFileBytes } from "../../documents/fileExchange";
import { errorText } from "../../lib/errorText";
import { formatGermanNumber } from "../../lib/germanNumber";
import { nowIso } from "../../lib/format";
import { nextTask, taskBudget } from "../../lib/nextTask";
import { importProjectAssignment, listEmployees, listProjectAssignments, type Employee, type ProjectAssignment } from "./employees";
import {
  ASSIGNMENT_FIELDS,
  fieldFaultText,
  INVOICE_FIELDS,
  isRecord,
  ITEM_FIELDS,
  MATERIAL_USAGE_FIELDS,
  MAX_RESTORED_TEXT_CHARS,
  MEASUREMENT_FIELDS,
  overlongField,
  PROJECT_FIELDS,
  QUOTE_FIELDS,
  TASK_FIELDS,
  TIME_ENTRY_FIELDS,
  wrongKindField,
  type RowFields,
} from "./projectArchiveFields";
import { indentedArchivePieces, parseArchiveBytes } from "./projectArchivePieces";
import { errorTextForm } from "./projectCompletion";
import { importProject, importProjectTask, linkProjectQuote, listProjectTasks, saveProject, type Project, type ProjectTask } from "./projects";
import { importTimeEntry, listTimeEntries, type TimeEntry } from "./timeEntries";

// The project archive file: one project with everything that belongs to it
// and copies of the master data its rows name, as indented JSON. Reads only
// through the areas' repositories; the restore inserts only what is absent,
// through their import functions, so it never changes a stored row.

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

// --- writing ---------------------------------------------------------------------

export async function chooseArchiveFolder(): Promise<string | null> {
  const chosen = await openFileDialog({ directory: true, multiple: false, title: "Zielordner für Projektarchiv auswählen" });
  return typeof chosen === "string" ? chosen : null;
}

// The archive's bytes as they go to disk; a project whose file would pass
// the bound the restore reads is refused here, before anything is written
// (an older file of the same name stays as it was) or marked archived.
// Written and encoded one invoice at a time (see projectArchivePieces.ts).
async function projectArchiveBytes(project: Project): Promise<Uint8Array> {
  const pieces = await indentedArchivePieces(await buildProjectArchive(project));
  // A text has at least as many UTF-8 bytes as UTF-16 units: one past the
  // bound in units is refused without encoding it.
  if (pieces.reduce((sum, piece) => sum + piece.length, 0) > MAX_ARCHIVE_BYTES) throw new Error(OVERSIZED_PROJECT_TEXT);
  const encoder = new TextEncoder();
  const budget = taskBudget(CHECK_TURN_MS);
  const encoded: Uint8Array[] = [];
  let size = 0;
  for (const piece of pieces) {
    if (budget.due()) await budget.turn();
    const bytes = encoder.encode(piece);
    size += bytes.length;
    if (size > MAX_ARCHIVE_BYTES) throw new Error(OVERSIZED_PROJECT_TEXT);
    encoded.push(bytes);
  }
  await nextTask();
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const piece of encoded) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

// Sees the bytes read back as they arrive: whether they are exactly the
// bytes written.
function sameBytesWatch(written: Uint8Array): { watch: (piece: Uint8Array) => void; same: () => boolean } {
  let at = 0;
  let same = true;
  return {
    watch: (piece) => {
      if (same && at + piece.length <= written.length) {
        for (let index = 0; index < piece.length; index += 1) {
          if (piece[index] !== written[at + index]) {
            same = false;
            break;
          }
        }
      } else {
        same = false;
      }
      at += piece.length;
    },
    same: () => same && at === written.length,
  };
}

// Writes the file and reads it back: success is reported only for a file
// that holds exactly the bytes written, which parse and name this very
// project; a file that reads back otherwise is parsed to tell what is wrong
// with it. The project's archive is gone from the page before the file is
// read back.
export async function writeProjectArchive(project: Project, folder: string): Promise<string> {
  const path = archiveFilePath(folder, project);
  const written = await projectArchiveBytes(project);
  await writeTextFileBytes(path, written);
  const readBack = sameBytesWatch(written);
  const bytes = await readTextFileBytes(path, readBack.watch, MAX_ARCHIVE_BYTES);
  if (readBack.same()) return path;
  let parsed: unknown;
  try {
    parsed = await parseArchiveBytes(bytes);
  } catch {
    throw new Error("Projektarchiv wurde geschrieben, konnte aber nicht als JSON wieder gelesen werden.");
  }
  const check = (parsed ?? {}) as Partial<ProjectArchive>;
  if (check.format !== ARCHIVE_FORMAT) throw new Error("Projektarchiv-Prüfung fehlgeschlagen: ungültiges Archivformat.");
  if (check.formatVersion !== ARCHIVE_FORMAT_VERSION) throw new Error("Projektarchiv-Prüfung fehlgeschlagen: ungültige Formatversion.");
  if (check.project?.id !== project.id) throw new Error("Projektarchiv-Prüfung fehlgeschlagen: Projekt-ID stimmt nicht überein.");
  throw new Error("Projektarchiv-Prüfung fehlgeschlagen: die gelesene Datei weicht von der geschriebenen ab.");
}

// --- text lengths ----------------------------------------------------------------

// A text beyond the bound is refused right before the insert of the document
// (or project row) that holds it, naming the field as the screens name it;
// the units inserted before it stay.
function refuseOverlongRow({ document, place, row, fields }: ArchiveRow): void {
  const fault = overlongField(row, fields, place);
  if (fault) throw new Error(fieldFaultText(document, fault));
}

// --- reading ---------------------------------------------------------------------

export const NOT_READABLE_TEXT = "Das ausgewählte Projektarchiv konnte nicht gelesen werden.";
export const INVALID_JSON_TEXT = "Die ausgewählte Datei ist kein gültiges Projektarchiv (ungültiges JSON).";
export const WRONG_FORMAT_TEXT = "Die ausgewählte Datei ist kein Lasuro-Ruvuva-Projektarchiv.";
export const NO_PROJECT_ID_TEXT = "Das Projektarchiv enthält keine gültige Projekt-ID.";

export function damagedEntryText(list: string): string {
  return `Die ausgewählte Datei ist kein gültiges Projektarchiv (beschädigter Eintrag in ${list}).`;
}

// A record of the file as the checks walk it.
function asRecord(row: object): Record<string, unknown> {
  return row as Record<string, unknown>;
}

export function outOfRangeNumberText(key: string): string {
  return `Die ausgewählte Datei ist kein gültiges Projektarchiv (Zahl außerhalb des Wertebereichs bei „${key}“).`;
}

// The page's thread gives the window its turn at least this often while it
// checks a large file.
const CHECK_TURN_MS = 40;

// JSON reads a number beyond the range of a double, such as 1e400, as
// Infinity; the archive writer never writes one, so such a file was altered.
// Looked for after parsing, in stretches: a reviver would make parsing a
// large file several times slower, all of it in one piece.
async function refuseInfiniteNumbers(parsed: unknown): Promise<void> {
  const budget = taskBudget(CHECK_TURN_MS);
  const pending: unknown[] = [parsed];
  for (let visited = 1; pending.length > 0; visited += 1) {
    const holder = pending.pop();
    const entries: Iterable<[string | number, unknown]> = Array.isArray(holder)
      ? holder.entries()
      : isRecord(holder)
        ? Object.entries(holder)
        : [];
    for (const [key, value] of entries) {
      if (typeof value === "number") {
        if (!Number.isFinite(value)) throw new Error(outOfRangeNumberText(String(key)));
      } else if (typeof value === "object" && value !== null) {
        pending.push(value);
      }
    }
    if (visited % 1024 === 0 && budget.due()) await budget.turn();
  }
}

// The checks of a file's head: the right format and version and a project id;
// then that no number is out of range.
export function parseProjectArchiveText(text: string): Promise<ProjectArchive> {
  return parseProjectArchiveBytes(new TextEncoder().encode(text));
}

// The same checks of a file's UTF-8 bytes, parsed in pieces.
async function parseProjectArchiveBytes(bytes: Uint8Array): Promise<ProjectArchive> {
  let parsed: unknown;
  await nextTask();
  try {
    parsed = await parseArchiveBytes(bytes);
  } catch {
    throw new Error(INVALID_JSON_TEXT);
  }
  if (!isRecord(parsed) || parsed.format !== ARCHIVE_FORMAT) throw new Error(WRONG_FORMAT_TEXT);
  if (parsed.formatVersion !== ARCHIVE_FORMAT_VERSION) {
    const version = parsed.formatVersion === undefined ? "unbekannt" : String(parsed.formatVersion);
    throw new Error(`Nicht unterstützte Projektarchiv-Version: ${version}`);
  }
  const project = parsed.project;
  if (!isRecord(project) || typeof project.id !== "string" || project.id.trim() === "") throw new Error(NO_PROJECT_ID_TEXT);
  await refuseInfiniteNumbers(parsed);
  return parsed as unknown as ProjectArchive;
}

export const OVERLONG_FILE_TEXT = `Die ausgewählte Datei ist kein gültiges Projektarchiv: sie enthält einen Text von mehr als ${formatGermanNumber(MAX_RESTORED_TEXT_CHARS, 0)} Zeichen.`;

// In JSON a character takes at most twelve bytes (two "\uXXXX" escapes), and
// every key and every text begins and ends with a double quote: a run of more
// bytes than that without one holds a text beyond the bound for certain. Such
// a file is refused while it arrives, so a file of hundreds of megabytes never
// crosses into the page whole; a text closer to the bound is refused, naming
// its document, when the restore reaches it.
const MAX_RUN_WITHOUT_QUOTE = 12 * MAX_RESTORED_TEXT_CHARS;
const QUOTE = 0x22;

// The largest archive file, the same bound for the writer and the restore,
// so every file the program writes and verifies can be restored. It lies far
// beyond what a firm's project fills: 20 progress invoices over one tender
// of 400 positions, each with a long text of 4,500 characters, write about
// 39 MB; twice that still fits. A file within it is read in pieces, with the
// host reading at most the bound, and checked in stretches; parsing it is
// the one step that cannot be split. A larger file was made elsewhere.
export const MAX_ARCHIVE_BYTES = 96 * 1024 * 1024;

const MAX_ARCHIVE_MB = formatGermanNumber(MAX_ARCHIVE_BYTES / (1024 * 1024), 0);

export const OVERSIZED_FILE_TEXT = `Die ausgewählte Datei ist zu groß für ein Projektarchiv: mehr als ${MAX_ARCHIVE_MB} MB.`;

export const OVERSIZED_PROJECT_TEXT = `Das Projekt ist zu groß für ein Projektarchiv: die Datei hätte mehr als ${MAX_ARCHIVE_MB} MB. Es wurde nichts geschrieben.`;

// Refusals of a file while it arrives; any other failure of the read means
// the file could not be read.
const READ_REFUSALS = new Set([OVERLONG_FILE_TEXT, OVERSIZED_FILE_TEXT]);

// Sees the file's bytes as they arrive: refuses a run that holds a text
// beyond the bound, and a file that grew past the size bound after its size
// was asked.
function watchArchiveBytes(): (piece: Uint8Array) => void {
  let run = 0;
  let size = 0;
  return (piece) => {
    size += piece.length;
    if (size > MAX_ARCHIVE_BYTES) throw new Error(OVERSIZED_FILE_TEXT);
    for (let at = 0; at < piece.length; ) {
      const quote = piece.indexOf(QUOTE, at);
      const end = quote < 0 ? piece.length : quote;
      run += end - at;
      if (run > MAX_RUN_WITHOUT_QUOTE) throw new Error(OVERLONG_FILE_TEXT);
      if (quote < 0) break;
      run = 0;
      at = quote + 1;
    }
  };
}

// The file's size is asked first: one past the bound is refused before a
// byte of it is read. The read itself is bounded too, so a file swapped in
// after the size was asked is refused by the host, not read whole.
async function readArchiveFile(path: string): Promise<Uint8Array> {
  let size: number;
  try {
    size = await textFileSize(path);
  } catch (error) {
    console.error(NOT_READABLE_TEXT, error);
    throw new Error(NOT_READABLE_TEXT);
  }
  if (size > MAX_ARCHIVE_BYTES) throw new Error(OVERSIZED_FILE_TEXT);
  try {
    return await readTextFileBytes(path, watchArchiveBytes(), MAX_ARCHIVE_BYTES);
  } catch (error) {
    if (error instanceof Error && READ_REFUSALS.has(error.message)) throw error;
    // Another, larger file put in place after the size was asked.
    if (isBeyondReadBound(error)) throw new Error(OVERSIZED_FILE_TEXT);
    console.error(NOT_READABLE_TEXT, error);
    throw new Error(NOT_READABLE_TEXT);
  }
}

export async function readProjectArchive(): Promise<ReadProjectArchive | null> {
  const chosen = await openFileDialog({
    title: "Lasuro-Projektarchiv auswählen",
    multiple: false,
    filters: [
      { name: "Lasuro-Projektarchiv", extensions: ["lasuro-project.json"] },
      { name: "JSON-Datei", extensions: ["json"] },
    ],
  });
  if (typeof chosen !== "string") return null;
  const bytes = await readArchiveFile(chosen);
  return { path: chosen, archive: await parseProjectArchiveBytes(bytes) };
}

// --- validating what the restore inserts ------------------------------------------

// A row the restore writes must be an object with an id.
function validEntry(value: unknown): value is Record<string, unknown> {
  return isRecord(value) && typeof value.id === "string" && value.id.trim() !== "";
}

// An absent list counts as empty; anything else must be a list of valid rows.
function checkList(value: unknown, name: string): Record<string, unknown>[] {
  if (value === undefined) return [];
  if (!Array.isArray(value) || !value.every(validEntry)) throw new Error(damagedEntryText(name));
  return value as Record<string, unknown>[];
}

// One row the restore writes: the document it belongs to and its place there,
// as the refusals name them, and the fields it is written with.
interface ArchiveRow {
  document: string;
  place: string;
  row: Record<string, unknown>;
  fields: RowFields;
}

// "Rechnung 1005"; a number that is none gives the document's place in the file.
function documentName(kind: string, number: unknown, index?: number): string {
  if (typeof number === "number" && Number.isFinite(number)) return `${kind} ${number}`;
  return index === undefined ? `${kind} der Datei` : `${kind} an ${index + 1}. Stelle der Datei`;
}

function projectName(project: Record<string, unknown>): string {
  return documentName("Projekt", project.projectNumber);
}

function projectRow(project: Record<string, unknown>): ArchiveRow {
  return { document: projectName(project), place: "", row: project, fields: PROJECT_FIELDS };
}

// A quote or invoice with its items and their measurement rows; `list` names
// the file's list in the refusal of a damaged entry.
function documentRows(document: string, head: Record<string, unknown>, fields: RowFields, list: string): ArchiveRow[] {
  const rows: ArchiveRow[] = [{ document, place: "", row: head, fields }];
  checkList(head.items, `${list}.items`).forEach((item, index) => {
    rows.push({ document, place: `Position ${index + 1}`, row: item, fields: ITEM_FIELDS });
    checkList(item.measurements, `${list}.items.measurements`).forEach((row, at) => {
      rows.push({ document, place: `Aufmaßzeile ${at + 1} der Position ${index + 1}`, row, fields: MEASUREMENT_FIELDS });
    });
  });
  return rows;
}

interface ProjectList {
  key: "tasks" | "assignments" | "timeEntries" | "materialUsages";
  // Names the list's n-th entry "{label} {n}".
  label: string;
  fields: RowFields;
  insert: (projectId: string, row: Record<string, unknown>) => Promise<void>;
}

// The project's own lists in the order the restore writes them. A row reaches
// `insert` only once its fields were checked.
const PROJECT_LISTS: readonly ProjectList[] = [
  {
    key: "tasks",
    label: "Aufgabe",
    fields: TASK_FIELDS,
    insert: (id, row) => importProjectTask(id, row as unknown as ProjectTask),
  },
  {
    key: "assignments",
    label: "Einsatz",
    fields: ASSIGNMENT_FIELDS,
    insert: (id, row) => importProjectAssignment(id, row as unknown as ProjectAssignment),
  },
  {
    key: "timeEntries",
    label: "Zeiteintrag",
    fields: TIME_ENTRY_FIELDS,
    insert: (id, row) => importTimeEntry(id, row as unknown as TimeEntry),
  },
  {
    key: "materialUsages",
    label: "Materialverbrauch",
    fields: MATERIAL_USAGE_FIELDS,
    insert: (id, row) => importMaterialUsage(id, row as unknown as ListedMaterialUsage),
  },
];

function projectListRows(file: Record<string, unknown>, { key, label, fields }: ProjectList): ArchiveRow[] {
  const document = projectName(file.project as Record<string, unknown>);
  return checkList(file[key], key).map((row, index) => ({ document, place: `${label} ${index + 1}`, row, fields }));
}

function archiveRows(file: Record<string, unknown>): ArchiveRow[] {
  if (!validEntry(file.project)) throw new Error(damagedEntryText("project"));
  const rows: ArchiveRow[] = [projectRow(file.project)];
  for (const list of PROJECT_LISTS) rows.push(...projectListRows(file, list));
  const quote = file.quote;
  if (quote !== null && quote !== undefined) {
    if (!validEntry(quote)) throw new Error(damagedEntryText("quote"));
    rows.push(...documentRows(documentName("Angebot", quote.quoteNumber), quote, QUOTE_FIELDS, "quote"));
  }
  checkList(file.invoices, "invoices").forEach((invoice, index) => {
    rows.push(...documentRows(documentName("Rechnung", invoice.invoiceNumber, index), invoice, INVOICE_FIELDS, "invoices"));
  });
  return rows;
}

// Every row the restore would write, checked before the first insert, so a
// damaged file writes nothing at all: each must be an object with an id, and
// each field it is written with must hold its kind of value, or nothing.
export async function validateProjectArchive(archive: ProjectArchive): Promise<void> {
  const rows = archiveRows(archive as unknown as Record<string, unknown>);
  const budget = taskBudget(CHECK_TURN_MS);
  for (const { document, place, row, fields } of rows) {
    if (budget.due()) await budget.turn();
    const fault = wrongKindField(row, fields, place);
    if (fault) throw new Error(fieldFaultText(document, fault));
  }
}

// --- restoring -------------------------------------------------------------------

export const RESTORE_SUCCESS_TEXT =
  "Dokument-Restore erfolgreich: Angebote und Rechnungen wurden wiederhergestellt. Das Projekt selbst wurde nicht verändert.";

// What the restore found already stored and left exactly as it was.
export interface ProjectRestoreResult {
  keptQuotes: number;
  keptInvoices: number;
}

export function restoreSuccessText({ keptQuotes, keptInvoices }: ProjectRestoreResult): string {
  const kept: string[] = [];
  if (keptQuotes > 0) kept.push(keptQuotes === 1 ? "1 Angebot" : `${keptQuotes} Angebote`);
  if (keptInvoices > 0) kept.push(keptInvoices === 1 ? "1 Rechnung" : `${keptInvoices} Rechnungen`);
  if (kept.length === 0) return RESTORE_SUCCESS_TEXT;
  return `${RESTORE_SUCCESS_TEXT} Bereits vorhanden und unverändert gelassen: ${kept.join(" und ")}.`;
}

// The rows of a new document as the statements of its one transaction.
function newDocumentStatements<Item extends { id: string; measurements?: readonly { id: string }[] | null }>(
  items: readonly Item[] | null | undefined,
  itemStatement: (item: Item) => SqlStatement,
  rowStatement: (itemId: string, row: NonNullable<Item["measurements"]>[number]) => SqlStatement,
): SqlStatement[] {
  return (items ?? []).flatMap((item) => [itemStatement(item), ...(item.measurements ?? []).map((row) => rowStatement(item.id, row))]);
}

function firstRepeated(ids: readonly string[]): string | null {
  const seen = new Set<string>();
  for (const id of ids) {
    if (seen.has(id)) return id;
    seen.add(id);
  }
  return null;
}

function takenRowIdText(document: string, taken: StoredDocumentRowId): string {
  const what = taken.kind === "item" ? "Positions-ID" : "Aufmaß-ID";
  return `${document} kann nicht wiederhergestellt werden: die ${what} „${taken.id}“ ist bereits vergeben.`;
}

// SQLite's own words for an insert of an item or measurement row id that a
// row already holds.
const TAKEN_ROW_ID = /UNIQUE constraint failed: \w+_(?:items|measurements)\.id/;

// A new document goes in whole or not at all, so its transaction fails on an
// item or measurement row id that is already taken; the user is told which
// document and which id: one the file gives twice, or one that a stored row
// of another document holds. Any other failure passes on as it came.
async function importWhole(
  document: string,
  items: readonly { id: string; measurements?: readonly { id: string }[] | null }[] | null | undefined,
  storedRowId: (itemIds: readonly string[], rowIds: readonly string[]) => Promise<StoredDocumentRowId | null>,
  insert: () => Promise<void>,
): Promise<void> {
  try {
    await insert();
  } catch (error) {
    if (!TAKEN_ROW_ID.test(errorText(error))) throw error;
    const itemIds = (items ?? []).map((item) => item.id);
    const rowIds = (items ?? []).flatMap((item) => (item.measurements ?? []).map((row) => row.id));
    const repeatedItem = firstRepeated(itemIds);
    const repeatedRow = firstRepeated(rowIds);
    const taken: StoredDocumentRowId | null =
      repeatedItem !== null
        ? { kind: "item", id: repeatedItem }
        : repeatedRow !== null
          ? { kind: "measurement", id: repeatedRow }
          : await storedRowId(itemIds, rowIds);
    if (taken === null) throw error;
    console.error(`${document}:`, error);
    throw new Error(takenRowIdText(document, taken));
  }
}

// Insert-if-absent, one unit after the other and without an enclosing
// transaction: a refused insert stops the run, the units before it stay, and a
// rerun after the cause is removed skips them and completes the rest. A quote
// or invoice goes in whole with its items and measurement rows, or not at all;
// one that is already stored, whatever its status, keeps its items,
// measurement rows and payments exactly as they are: what was removed from it
// after the archive was written must not come back, and a booked invoice is
// never changed by a restore. Only the link of a stored invoice that lost its
// project is set again.
export async function restoreProjectArchiveData(archive: ProjectArchive): Promise<ProjectRestoreResult> {
  await validateProjectArchive(archive);
  const db = await getDb();
  await ensureItemTypeColumns(db);
  const [quotes, invoices] = await Promise.all([listQuotes(), listInvoices()]);
  const storedQuotes = new Set(quotes.map((quote) => quote.id));
  const storedInvoices = new Set(invoices.map((invoice) => invoice.id));
  const project = archive.project;
  const result: ProjectRestoreResult = { keptQuotes: 0, keptInvoices: 0 };

  const quote = archive.quote ?? null;
  if (quote) {
    if (storedQuotes.has(quote.id)) {
      result.keptQuotes += 1;
    } else {
      const name = documentName("Angebot", quote.quoteNumber);
      documentRows(name, asRecord(quote), QUOTE_FIELDS, "quote").forEach(refuseOverlongRow);
      await importWhole(name, quote.items, storedQuoteRowId, () =>
        importQuote(
          quote,
          newDocumentStatements(quote.items, (item) => newQuoteItemStatement(quote.id, item), newQuoteMeasurementStatement),
        ),
      );
    }
  }

  refuseOverlongRow(projectRow(asRecord(project)));
  await importProject(project);
  if (quote) await linkProjectQuote(project.id, quote.id);

  for (const list of PROJECT_LISTS) {
    for (const entry of projectListRows(asRecord(archive), list)) {
      refuseOverlongRow(entry);
      await list.insert(project.id, entry.row);
    }
  }

  // Every invoice of the file ends up with a project: a new one is inserted
  // with it, the stored ones are attached in one statement.
  const fileInvoices = archive.invoices ?? [];
  const keptInvoices = fileInvoices.filter((invoice) => storedInvoices.has(invoice.id));
  result.keptInvoices = keptInvoices.length;
  await setInvoiceProjectIfMissing(keptInvoices.map((invoice) => invoice.id), project.id);
  for (const [index, invoice] of fileInvoices.entries()) {
    if (storedInvoices.has(invoice.id)) continue;
    const name = documentName("Rechnung", invoice.invoiceNumber, index);
    documentRows(name, asRecord(invoice), INVOICE_FIELDS, "invoices").forEach(refuseOverlongRow);
    await importWhole(name, invoice.items, storedInvoiceRowId, () =>
      importInvoice(
        { ...invoice, projectId: invoice.projectId ? invoice.projectId : project.id },
        newDocumentStatements(invoice.items, (item) => newInvoiceItemStatement(invoice.id, item), newInvoiceMeasurementStatement),
      ),
    );
  }
  return result;
}

// --- the page's actions ----------------------------------------------------------

// Failures read "{prefix}: {error}" with the error in its text form, kind
// first ("Error: …"), as the project editor's messages do.

export const RESTORE_BUTTON_TEXT = "Projektarchiv wiederherstellen";
export const RESTORE_TOOLTIP = "Gespeichertes Lasuro-Projektarchiv auswählen und prüfen";
export const BACKUP_BUTTON_TEXT = "Projekt sichern";
export const BACKUP_TOOLTIP = "Projekt auf Laufwerk sichern, ohne das Projekt zu verändern";
export const OUTSOURCE_BUTTON_TEXT = "Projekt auslagern";
export const OUTSOURCE_TOOLTIP = "Projekt auf Laufwerk auslagern";

// The page's message line.
export type ShowMessage = (text: string) => void;

// "Projekt sichern": the project stays as it is. Cancelling the folder
// dialog does nothing.
export async function backupProjectToDisk(project: Project, show: ShowMessage): Promise<void> {
  try {
    const folder = await chooseArchiveFolder();
    if (folder === null) return;
    const path = await writeProjectArchive(project, folder);
    show(`Projektsicherung erfolgreich geschrieben und geprüft: ${path}. Das Projekt wurde nicht verändert.`);
  } catch (error) {
    console.error("Projekt sichern fehlgeschlagen:", error);
    show(`Projekt konnte nicht gesichert werden: ${errorTextForm(error)}`);
  }
}

// "Projekt auslagern": only a written and verified file lets the project be
// marked archived; a failure before leaves its status alone.
export async function outsourceProjectToDisk(project: Project, reload: () => Promise<void>, show: ShowMessage): Promise<void> {
  try {
    const folder = await chooseArchiveFolder();
    if (folder === null) return;
    const path = await writeProjectArchive(project, folder);
    const { customerName: _customerName, quoteNumber: _quoteNumber, ...stored } = project;
    await saveProject({ ...stored, status: "archived", updatedAt: nowIso() });
    await reload();
    show(`Projektarchiv erfolgreich geschrieben und geprüft: ${path}. Das Projekt wurde anschließend als archiviert markiert.`);
  } catch (error) {
    console.error("Projekt auslagern fehlgeschlagen:", error);
    show(`Projekt konnte nicht ausgelagert werden: ${errorTextForm(error)}`);
  }
}

// "Projektarchiv wiederherstellen": choose, check, insert what is absent.
export async function restoreProjectArchive(reload: () => Promise<void>, show: ShowMessage): Promise<void> {
  try {
    const chosen = await readProjectArchive();
    if (chosen === null) return;
    const result = await restoreProjectArchiveData(chosen.archive);
    await reload();
    show(restoreSuccessText(result));
  } catch (error) {
    console.error("Dokument-Restore fehlgeschlagen:", error);
    show(`Dokument-Restore fehlgeschlagen: ${errorTextForm(error)}`);
  }
}
