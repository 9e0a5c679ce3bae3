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
import { listMaterials, type Material } from "../materials/materials";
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
import { openFileDialog, readTextFile, writeTextFile } from "../../documents/fileExchange";
import { errorText } from "../../lib/errorText";
import { formatGermanNumber } from "../../lib/germanNumber";
import { nowIso } from "../../lib/format";
import { importProjectAssignment, listEmployees, listProjectAssignments, type Employee, type ProjectAssignment } from "./employees";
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
  const [tasks, customers, addresses, assignments, timeEntries, usages, quotes, invoices, documents, employees, materials, services] =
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
      listMaterials(),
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
      materials: materials.filter((material) => materialIds.has(material.id)),
      services: services.filter((service) => serviceIds.has(service.id)),
    },
  };
}

// --- writing ---------------------------------------------------------------------

export async function chooseArchiveFolder(): Promise<string | null> {
  const chosen = await openFileDialog({ directory: true, multiple: false, title: "Zielordner für Projektarchiv auswählen" });
  return typeof chosen === "string" ? chosen : null;
}

// Writes the file and reads it back: success is reported only for a file
// that parses and names this very project.
export async function writeProjectArchive(project: Project, folder: string): Promise<string> {
  const archive = await buildProjectArchive(project);
  const path = archiveFilePath(folder, project);
  await writeTextFile(path, projectArchiveText(archive));
  const text = await readTextFile(path);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error("Projektarchiv wurde geschrieben, konnte aber nicht als JSON wieder gelesen werden.");
  }
  const written = (parsed ?? {}) as Partial<ProjectArchive>;
  if (written.format !== ARCHIVE_FORMAT) throw new Error("Projektarchiv-Prüfung fehlgeschlagen: ungültiges Archivformat.");
  if (written.formatVersion !== ARCHIVE_FORMAT_VERSION) throw new Error("Projektarchiv-Prüfung fehlgeschlagen: ungültige Formatversion.");
  if (written.project?.id !== project.id) throw new Error("Projektarchiv-Prüfung fehlgeschlagen: Projekt-ID stimmt nicht überein.");
  return path;
}

// --- text lengths ----------------------------------------------------------------

// Nobody types a million characters into one field of the program; a file
// with such a text was made elsewhere, and the document holding it would take
// minutes to store and hang the window when opened. It is refused right
// before the insert of the document (or project row) that holds it.
export const MAX_RESTORED_TEXT_CHARS = 1_000_000;

// Counted in characters (code points): a text of at most the bound in UTF-16
// units is short enough and one of more than twice as many is too long for
// sure, so only a text in between is counted character by character.
function isOverlongText(text: string): boolean {
  if (text.length <= MAX_RESTORED_TEXT_CHARS) return false;
  if (text.length > 2 * MAX_RESTORED_TEXT_CHARS) return true;
  let count = 0;
  for (const _character of text) if (++count > MAX_RESTORED_TEXT_CHARS) return true;
  return false;
}

interface WalkedValue {
  parent: number;
  key: string;
  value: unknown;
}

// The key path ("materialSnapshot.name") of the first over-long text in a row,
// nested objects and lists included, or null. Walked without recursion and
// the path built only for a hit, so a deeply nested file costs neither stack
// nor quadratic time.
function overlongTextField(row: Record<string, unknown>, skip: readonly string[]): string | null {
  const walked: WalkedValue[] = [];
  for (const [key, value] of Object.entries(row)) if (!skip.includes(key)) walked.push({ parent: -1, key, value });
  for (let index = 0; index < walked.length; index += 1) {
    const { value } = walked[index];
    if (typeof value === "string") {
      if (!isOverlongText(value)) continue;
      const keys: string[] = [];
      for (let at = index; at >= 0; at = walked[at].parent) keys.unshift(walked[at].key);
      return keys.join(".");
    }
    if (Array.isArray(value)) value.forEach((entry, at) => walked.push({ parent: index, key: String(at), value: entry }));
    else if (isRecord(value)) for (const [key, entry] of Object.entries(value)) walked.push({ parent: index, key, value: entry });
  }
  return null;
}

export function overlongTextMessage(document: string, field: string, place: string): string {
  const where = place === "" ? "" : ` (${place})`;
  return `${document} kann nicht wiederhergestellt werden: das Feld „${field}“${where} hat mehr als ${formatGermanNumber(MAX_RESTORED_TEXT_CHARS, 0)} Zeichen.`;
}

function refuseOverlongText(document: string, place: string, row: unknown, skip: readonly string[] = []): void {
  if (!isRecord(row)) return;
  const field = overlongTextField(row, skip);
  if (field !== null) throw new Error(overlongTextMessage(document, field, place));
}

// A quote or invoice with its items and their measurement rows; `references`
// are its reference copies, which the restore never writes.
function refuseOverlongDocumentTexts(document: string, head: { items?: unknown }, references: readonly string[] = []): void {
  refuseOverlongText(document, "", head, [...references, "items"]);
  const items = Array.isArray(head.items) ? (head.items as Record<string, unknown>[]) : [];
  items.forEach((item, index) => {
    refuseOverlongText(document, `Position ${index + 1}`, item, ["measurements"]);
    const rows = Array.isArray(item.measurements) ? item.measurements : [];
    rows.forEach((row, at) => refuseOverlongText(document, `Aufmaßzeile ${at + 1} der Position ${index + 1}`, row));
  });
}

const INVOICE_REFERENCE_KEYS = ["audit", "relations", "payments", "dunningEntries"];

// --- reading ---------------------------------------------------------------------

export const NOT_READABLE_TEXT = "Das ausgewählte Projektarchiv konnte nicht gelesen werden.";
export const INVALID_JSON_TEXT = "Die ausgewählte Datei ist kein gültiges Projektarchiv (ungültiges JSON).";
export const WRONG_FORMAT_TEXT = "Die ausgewählte Datei ist kein Lasuro-Ruvuva-Projektarchiv.";
export const NO_PROJECT_ID_TEXT = "Das Projektarchiv enthält keine gültige Projekt-ID.";

export function damagedEntryText(list: string): string {
  return `Die ausgewählte Datei ist kein gültiges Projektarchiv (beschädigter Eintrag in ${list}).`;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function outOfRangeNumberText(key: string): string {
  return `Die ausgewählte Datei ist kein gültiges Projektarchiv (Zahl außerhalb des Wertebereichs bei „${key}“).`;
}

class OutOfRangeNumber extends Error {}

// JSON reads a number beyond the range of a double, such as 1e400, as
// Infinity; the archive writer never writes one, so such a file was altered.
function refuseInfiniteNumbers(key: string, value: unknown): unknown {
  if (typeof value === "number" && !Number.isFinite(value)) throw new OutOfRangeNumber(outOfRangeNumberText(key));
  return value;
}

// The checks of a file's head: the right format and version and a project id.
export function parseProjectArchiveText(text: string): ProjectArchive {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text, refuseInfiniteNumbers);
  } catch (error) {
    if (error instanceof OutOfRangeNumber) throw new Error(error.message);
    throw new Error(INVALID_JSON_TEXT);
  }
  if (!isRecord(parsed) || parsed.format !== ARCHIVE_FORMAT) throw new Error(WRONG_FORMAT_TEXT);
  if (parsed.formatVersion !== ARCHIVE_FORMAT_VERSION) {
    const version = parsed.formatVersion === undefined ? "unbekannt" : String(parsed.formatVersion);
    throw new Error(`Nicht unterstützte Projektarchiv-Version: ${version}`);
  }
  const project = parsed.project;
  if (!isRecord(project) || typeof project.id !== "string" || project.id.trim() === "") throw new Error(NO_PROJECT_ID_TEXT);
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

function refuseOverlongRuns(): (piece: Uint8Array) => void {
  let run = 0;
  return (piece) => {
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
  let text: string;
  try {
    text = await readTextFile(chosen, refuseOverlongRuns());
  } catch (error) {
    if (error instanceof Error && error.message === OVERLONG_FILE_TEXT) throw error;
    console.error(NOT_READABLE_TEXT, error);
    throw new Error(NOT_READABLE_TEXT);
  }
  return { path: chosen, archive: parseProjectArchiveText(text) };
}

// --- validating what the restore inserts ------------------------------------------

// The numeric fields of each kind of row the restore writes. A value given
// must be a finite number: SQLite would keep text in a REAL column. null or
// absent stays allowed where the import functions fill in a default.
const NUMERIC_FIELDS = {
  project: ["projectNumber"],
  tasks: ["plannedHours"],
  assignments: ["plannedHours"],
  timeEntries: ["breakMinutes"],
  materialUsages: ["quantity", "costPrice"],
  quote: ["quoteNumber", "vatRate"],
  items: ["position", "quantity", "unitPrice"],
  measurements: ["sortOrder", "length", "width", "height", "factor", "sign", "result"],
  invoices: ["invoiceNumber", "vatRate"],
} as const;

function validEntry(value: unknown, numericFields: readonly string[]): value is Record<string, unknown> {
  if (!isRecord(value) || typeof value.id !== "string" || value.id.trim() === "") return false;
  return numericFields.every((field) => {
    const given = value[field];
    return given === undefined || given === null || (typeof given === "number" && Number.isFinite(given));
  });
}

// An absent list counts as empty; anything else must be a list of valid rows.
function checkList(value: unknown, name: string, numericFields: readonly string[]): Record<string, unknown>[] {
  if (value === undefined) return [];
  if (!Array.isArray(value) || !value.every((entry) => validEntry(entry, numericFields))) throw new Error(damagedEntryText(name));
  return value as Record<string, unknown>[];
}

function checkItems(owner: Record<string, unknown>, name: string): void {
  for (const item of checkList(owner.items, `${name}.items`, NUMERIC_FIELDS.items)) {
    checkList(item.measurements, `${name}.items.measurements`, NUMERIC_FIELDS.measurements);
  }
}

// Every row the restore would write, checked before the first insert, so a
// damaged file writes nothing at all.
export function validateProjectArchive(archive: ProjectArchive): void {
  const file = archive as unknown as Record<string, unknown>;
  if (!validEntry(file.project, NUMERIC_FIELDS.project)) throw new Error(damagedEntryText("project"));
  checkList(file.tasks, "tasks", NUMERIC_FIELDS.tasks);
  checkList(file.assignments, "assignments", NUMERIC_FIELDS.assignments);
  checkList(file.timeEntries, "timeEntries", NUMERIC_FIELDS.timeEntries);
  checkList(file.materialUsages, "materialUsages", NUMERIC_FIELDS.materialUsages);
  if (file.quote !== null && file.quote !== undefined) {
    if (!validEntry(file.quote, NUMERIC_FIELDS.quote)) throw new Error(damagedEntryText("quote"));
    checkItems(file.quote, "quote");
  }
  for (const invoice of checkList(file.invoices, "invoices", NUMERIC_FIELDS.invoices)) checkItems(invoice, "invoices");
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
  validateProjectArchive(archive);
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
      refuseOverlongDocumentTexts(`Angebot ${quote.quoteNumber}`, quote);
      await importWhole(`Angebot ${quote.quoteNumber}`, quote.items, storedQuoteRowId, () =>
        importQuote(
          quote,
          newDocumentStatements(quote.items, (item) => newQuoteItemStatement(quote.id, item), newQuoteMeasurementStatement),
        ),
      );
    }
  }

  const projectName = `Projekt ${project.projectNumber}`;
  refuseOverlongText(projectName, "", project);
  await importProject(project);
  if (quote) await linkProjectQuote(project.id, quote.id);

  for (const [index, task] of (archive.tasks ?? []).entries()) {
    refuseOverlongText(projectName, `Aufgabe ${index + 1}`, task);
    await importProjectTask(project.id, task);
  }
  for (const [index, assignment] of (archive.assignments ?? []).entries()) {
    refuseOverlongText(projectName, `Einsatz ${index + 1}`, assignment);
    await importProjectAssignment(project.id, assignment);
  }
  for (const [index, entry] of (archive.timeEntries ?? []).entries()) {
    refuseOverlongText(projectName, `Zeiteintrag ${index + 1}`, entry);
    await importTimeEntry(project.id, entry);
  }
  for (const [index, usage] of (archive.materialUsages ?? []).entries()) {
    refuseOverlongText(projectName, `Materialverbrauch ${index + 1}`, usage);
    await importMaterialUsage(project.id, usage);
  }

  // Every invoice of the file ends up with a project: a new one is inserted
  // with it, the stored ones are attached in one statement.
  const fileInvoices = archive.invoices ?? [];
  const keptInvoices = fileInvoices.filter((invoice) => storedInvoices.has(invoice.id));
  result.keptInvoices = keptInvoices.length;
  await setInvoiceProjectIfMissing(keptInvoices.map((invoice) => invoice.id), project.id);
  for (const invoice of fileInvoices) {
    if (storedInvoices.has(invoice.id)) continue;
    refuseOverlongDocumentTexts(`Rechnung ${invoice.invoiceNumber}`, invoice, INVOICE_REFERENCE_KEYS);
    await importWhole(`Rechnung ${invoice.invoiceNumber}`, invoice.items, storedInvoiceRowId, () =>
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
