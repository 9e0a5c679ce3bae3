import { importMaterialUsage, type ListedMaterialUsage } from "../materials/materialUsages";
import { taskBudget } from "../../lib/nextTask";
import { importProjectAssignment, type ProjectAssignment } from "./employees";
import type { ProjectArchive } from "./projectArchive";
import {
  ASSIGNMENT_FIELDS,
  fieldFaultText,
  INVOICE_FIELDS,
  isRecord,
  ITEM_FIELDS,
  MATERIAL_USAGE_FIELDS,
  MEASUREMENT_FIELDS,
  overlongField,
  PROJECT_FIELDS,
  QUOTE_FIELDS,
  TASK_FIELDS,
  TIME_ENTRY_FIELDS,
  wrongKindField,
  type RowFields,
} from "./projectArchiveFields";
import { CHECK_TURN_MS, damagedEntryText } from "./projectArchiveReader";
import { importProjectTask, type ProjectTask } from "./projects";
import { importTimeEntry, type TimeEntry } from "./timeEntries";

// The rows a restore writes, each named by its document and place: all of
// them checked before the first insert, their texts' lengths right before
// their own.

// A record of the file as the checks walk it.
export function asRecord(row: object): Record<string, unknown> {
  return row as Record<string, unknown>;
}

// A text beyond the bound is refused right before the insert of the document
// (or project row) that holds it, naming the field as the screens name it;
// the units inserted before it stay.
export function refuseOverlongRow({ document, place, row, fields }: ArchiveRow): void {
  const fault = overlongField(row, fields, place);
  if (fault) throw new Error(fieldFaultText(document, fault));
}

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
export function documentName(kind: string, number: unknown, index?: number): string {
  if (typeof number === "number" && Number.isFinite(number)) return `${kind} ${number}`;
  return index === undefined ? `${kind} der Datei` : `${kind} an ${index + 1}. Stelle der Datei`;
}

function projectName(project: Record<string, unknown>): string {
  return documentName("Projekt", project.projectNumber);
}

export function projectRow(project: Record<string, unknown>): ArchiveRow {
  return { document: projectName(project), place: "", row: project, fields: PROJECT_FIELDS };
}

// A quote or invoice with its items and their measurement rows; `list` names
// the file's list in the refusal of a damaged entry.
export function documentRows(document: string, head: Record<string, unknown>, fields: RowFields, list: string): ArchiveRow[] {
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
export const PROJECT_LISTS: readonly ProjectList[] = [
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

export function projectListRows(file: Record<string, unknown>, { key, label, fields }: ProjectList): ArchiveRow[] {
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
