import { dbTransaction } from "../../db/database";
import { centsToEuros, lineCents } from "../../lib/money";
import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import { listProjectInvoiceItems, type InvoiceItem } from "../invoices/invoiceItems";
import { listMaterialsWithIds } from "../materials/materials";
import type { Material } from "../materials/materialRecord";
import { listProjectMaterialUsages, type ListedMaterialUsage } from "../materials/materialUsages";
import { listQuoteItems, type QuoteItem } from "../quotes/quoteItems";
import { listQuotes, nextQuoteNumber, saveQuote, type Quote } from "../quotes/quotes";
import { getDefaultDocumentTexts } from "../quotes/textBlocks";
import { listServiceMaterials, type ServiceMaterialLine } from "../services/services";
import { listAssignmentsOfProject, type ProjectAssignment } from "./employees";
import { calculatedProjectHours, finiteOrZero } from "./hourRules";
import { listProjectTasks, replaceProjectTasksStatements, saveProjectStatements, type Project, type ProjectTask } from "./projects";
import { listProjectTimeEntries, type TimeEntry } from "./timeEntries";

// What the project editor loads and stores beyond the plain project records:
// the planned materials of the linked quote, the materials of the project's
// invoices, the key figures of the post-calculation, and saving a project
// together with its automatic draft quote.

export const PROJECT_SAVE_FAILED_TEXT = "Projekt konnte nicht gespeichert werden.";
export const TITLE_REQUIRED_TEXT = "Bitte geben Sie eine Projektbezeichnung ein.";
export const CUSTOMER_REQUIRED_TEXT = "Bitte wählen Sie einen Kunden aus.";
// The editor's lists stand for the stored ones when it saves or checks the
// completion: after a failed load they are empty, not the project's.
export const DATA_NOT_LOADED_TEXT =
  "Die Projektdaten wurden nicht vollständig geladen. Bitte schließen Sie das Projekt und öffnen Sie es erneut; bis dahin wird nichts gespeichert.";
export const LOCKED_COMPLETED_TEXT = "Dieses Projekt ist abgeschlossen und kann nicht verändert werden.";
export const LOCKED_ARCHIVED_TEXT = "Dieses Projekt ist archiviert und kann nicht verändert werden.";

export interface PlannedMaterial {
  materialId: string;
  name: string;
  unit: string;
  plannedQuantity: number;
  price: number;
}

export interface InvoiceMaterial {
  materialId: string;
  name: string;
  unit: string;
  quantity: number;
  cost: number;
}


type PlannedItem = Pick<QuoteItem, "quantity" | "serviceId" | "serviceSnapshot">;

// A quote item's material lines: its frozen service calculation, else the
// catalogue service it names as it is now; items carrying only a material add
// nothing.
export function plannedMaterials(
  quoteItems: readonly PlannedItem[],
  serviceLines: ReadonlyMap<string, readonly Pick<ServiceMaterialLine, "materialId" | "materialName" | "materialUnit" | "quantityPerUnit" | "materialPrice">[]>,
): PlannedMaterial[] {
  const planned = new Map<string, PlannedMaterial>();
  for (const item of quoteItems) {
    const quantity = finiteOrZero(item.quantity);
    const lines = item.serviceSnapshot
      ? (item.serviceSnapshot.materials ?? []).map((line) => ({
          materialId: line.materialId,
          name: line.name,
          unit: line.unit,
          perUnit: line.quantityPerUnit,
          price: line.price,
        }))
      : item.serviceId
        ? (serviceLines.get(item.serviceId) ?? []).map((line) => ({
            materialId: line.materialId,
            name: line.materialName,
            unit: line.materialUnit,
            perUnit: line.quantityPerUnit,
            price: line.materialPrice,
          }))
        : [];
    for (const line of lines) {
      if (!line.materialId) continue;
      const known = planned.get(line.materialId);
      const add = quantity * finiteOrZero(line.perUnit);
      if (known) known.plannedQuantity += add;
      else
        planned.set(line.materialId, {
          materialId: line.materialId,
          name: line.name ?? "",
          unit: line.unit ?? "",
          plannedQuantity: add,
          price: finiteOrZero(line.price),
        });
    }
  }
  return [...planned.values()];
}

type InvoicedItem = Pick<InvoiceItem, "quantity" | "unit" | "serviceSnapshot" | "materialSnapshot">;

// A decimal quantity without the binary noise of products and sums
// (12 × 0.15 is 1.7999999999999998), so it is costed and taken over as meant.
function cleanQuantity(value: number): number {
  const clean = Number(value.toPrecision(12));
  return clean === 0 ? 0 : clean;
}

// The materials the project's invoices contain, whatever their status. Each
// contribution is costed in whole cents: 7.5 at 45.33 € is 339.975 €, which
// a binary product holds as 339.97499… and would round a cent short.
export function invoiceMaterials(items: readonly InvoicedItem[]): InvoiceMaterial[] {
  const sums = new Map<string, InvoiceMaterial & { cents: number }>();
  const add = (materialId: string, name: string, unit: string, quantity: number, price: number) => {
    if (!materialId) return;
    const cents = lineCents(quantity, price);
    const known = sums.get(materialId);
    if (known) {
      known.quantity = cleanQuantity(known.quantity + quantity);
      known.cents += cents;
    } else sums.set(materialId, { materialId, name, unit, quantity, cost: 0, cents });
  };
  for (const item of items) {
    const itemQuantity = finiteOrZero(item.quantity);
    for (const line of item.serviceSnapshot?.materials ?? []) {
      add(line.materialId, line.name ?? "", line.unit ?? "", cleanQuantity(itemQuantity * finiteOrZero(line.quantityPerUnit)), finiteOrZero(line.price));
    }
    const material = item.materialSnapshot;
    if (material) {
      const calculated = finiteOrZero(material.calculationPurchasePrice);
      const price = calculated > 0 ? calculated : finiteOrZero(material.purchasePrice);
      add(material.materialId, material.name ?? "", material.unit || item.unit || "", itemQuantity, price);
    }
  }
  return [...sums.values()].map(({ cents, ...material }) => ({ ...material, cost: centsToEuros(cents) }));
}

export function taskProgress(tasks: readonly Pick<ProjectTask, "done">[]): { done: number; all: number; percent: number } {
  const done = tasks.filter((task) => task.done).length;
  return { done, all: tasks.length, percent: tasks.length === 0 ? 0 : Math.round((done / tasks.length) * 100) };
}

export interface ProjectEditorData {
  tasks: ProjectTask[];
  assignments: ProjectAssignment[];
  timeEntries: TimeEntry[];
  usages: ListedMaterialUsage[];
  invoiceItems: InvoiceItem[];
  plannedHours: number;
  plannedMaterials: PlannedMaterial[];
}

// The quote's items and the catalogue lines of the services they name
// without a frozen calculation, each service read once.
async function quotePlan(quoteId: string): Promise<{ plannedHours: number; plannedMaterials: PlannedMaterial[] }> {
  const items = await listQuoteItems(quoteId);
  const serviceLines = new Map<string, ServiceMaterialLine[]>();
  for (const item of items) {
    if (item.serviceSnapshot || !item.serviceId || serviceLines.has(item.serviceId)) continue;
    serviceLines.set(item.serviceId, await listServiceMaterials(item.serviceId));
  }
  return { plannedHours: calculatedProjectHours(items), plannedMaterials: plannedMaterials(items, serviceLines) };
}

// Only the project's own rows are read, each by its index: the lists the
// editor would otherwise load whole and filter hold a decade of every
// project's entries. The reads do not depend on each other.
export async function loadProjectEditorData(project: Pick<Project, "id" | "quoteId">): Promise<ProjectEditorData> {
  const [tasks, assignments, timeEntries, usages, invoiceItems, plan] = await Promise.all([
    listProjectTasks(project.id),
    listAssignmentsOfProject(project.id),
    listProjectTimeEntries(project.id),
    listProjectMaterialUsages(project.id),
    listProjectInvoiceItems(project.id),
    project.quoteId ? quotePlan(project.quoteId) : { plannedHours: 0, plannedMaterials: [] },
  ]);
  return { tasks, assignments, timeEntries, usages, invoiceItems, ...plan };
}

// The catalogue records the editor names: the planned and the used
// materials, the only ones it looks up.
export function loadEditorMaterials(
  planned: readonly Pick<PlannedMaterial, "materialId">[],
  usages: readonly Pick<ListedMaterialUsage, "materialId">[],
): Promise<Material[]> {
  return listMaterialsWithIds([...planned, ...usages].map((entry) => entry.materialId));
}

// The empty draft quote a new project without quote is given.
export async function createDraftQuoteFor(project: Project, vatRate: number): Promise<Quote> {
  const quotes = await listQuotes();
  const texts = await getDefaultDocumentTexts();
  const now = nowIso();
  const quote: Quote = {
    id: crypto.randomUUID(),
    quoteNumber: nextQuoteNumber(quotes),
    customerId: project.customerId,
    siteAddressId: project.siteAddressId || null,
    status: "draft",
    title: project.title,
    description: project.description || "",
    headerText: texts.quoteHeaderText,
    closingText: texts.quoteClosingText,
    validUntil: "",
    vatRate,
    createdAt: now,
    updatedAt: now,
  };
  await saveQuote(quote);
  return quote;
}

export interface SaveEditedProjectOptions {
  isNew: boolean;
  vatRate: number;
  // Told the draft quote's id as soon as it is stored, before the project is:
  // a retry after a failed project save then links that quote instead of
  // storing another one.
  onDraftQuote: (quoteId: string) => void;
}

// Saves the project and makes its stored tasks those of the editor. Returns
// the record as stored.
export async function saveEditedProject(
  project: Project,
  tasks: readonly ProjectTask[],
  { isNew, vatRate, onDraftQuote }: SaveEditedProjectOptions,
): Promise<Project> {
  const now = nowIso();
  let record: Project = { ...project, updatedAt: now };
  if (isNew && !record.quoteId) {
    const quote = await createDraftQuoteFor(record, vatRate);
    record = { ...record, quoteId: quote.id };
    onDraftQuote(quote.id);
  }
  // One unit: a failed task write must not leave the project's head changed
  // while the editor reports the save as failed.
  const taskStatements = await replaceProjectTasksStatements(
    record.id,
    tasks.map((task) => ({ ...task, projectId: record.id, updatedAt: now, createdAt: task.createdAt || now })),
  );
  await dbTransaction([...(await saveProjectStatements(record)), ...taskStatements]);
  return record;
}

export function lockedProjectText(status: string): string | null {
  if (status === "completed") return LOCKED_COMPLETED_TEXT;
  if (status === "archived") return LOCKED_ARCHIVED_TEXT;
  return null;
}

// Every failure in the editor stands in its message line as "prefix: cause";
// the console keeps the cause in full.
export function editorFailureText(prefix: string, error: unknown): string {
  console.error(`${prefix}:`, error);
  return `${prefix}: ${errorText(error)}`;
}
