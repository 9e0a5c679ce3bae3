import type { Project } from "../projects/projects";
import { listQuoteItemsByQuote, type QuoteItem } from "../quotes/quoteItems";
import { listServiceMaterials, listServices } from "../services/services";

// What a project's quote plans of each material, against which the usage
// page checks what the project has used. Quotes and services are read
// through their own repositories; nothing here writes.

// material id → planned quantity in the material's unit
export type MaterialBudget = Map<string, number>;
// project id → its budget; only projects made from a quote have one
export type ProjectMaterialBudgets = Map<string, MaterialBudget>;

// Beyond this a use counts as more than planned; below it lies the binary
// noise of summed decimal quantities (10 l planned, 10 l used is no warning).
const BUDGET_TOLERANCE = 0.000001;

const quantityOf = (value: unknown): number => {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
};

const materialIdOf = (value: unknown): string | null => {
  const id = value !== null && typeof value === "object" ? (value as { materialId?: unknown }).materialId : undefined;
  return typeof id === "string" && id !== "" ? id : null;
};

interface PlannedLine {
  materialId: string;
  quantityPerUnit: number;
}

// The lines of a snapshot as stored: a snapshot written by an older version
// or by hand may hold anything, and an unreadable line plans nothing.
function snapshotLines(materials: readonly unknown[]): PlannedLine[] {
  const lines: PlannedLine[] = [];
  for (const line of materials) {
    const materialId = materialIdOf(line);
    if (materialId) lines.push({ materialId, quantityPerUnit: quantityOf((line as { quantityPerUnit?: unknown }).quantityPerUnit) });
  }
  return lines;
}

export type ServiceLinesReader = (serviceId: string) => Promise<PlannedLine[]>;

// A quote's plan: an item's own material, plus its service's materials per
// unit. The snapshot's list is what the quote was calculated with, so it wins
// even when empty; only an item without one falls back to the service's
// current lines, and only when that service still exists.
export async function budgetOfItems(
  items: readonly Pick<QuoteItem, "itemType" | "quantity" | "serviceId" | "serviceSnapshot" | "materialSnapshot">[],
  existingServices: ReadonlySet<string>,
  serviceLines: ServiceLinesReader,
): Promise<MaterialBudget> {
  const budget: MaterialBudget = new Map();
  const add = (materialId: string, quantity: number) => budget.set(materialId, (budget.get(materialId) ?? 0) + quantity);
  for (const item of items) {
    if (item.itemType === "text") continue;
    const quantity = quantityOf(item.quantity);
    const ownMaterial = materialIdOf(item.materialSnapshot);
    if (ownMaterial) add(ownMaterial, quantity);
    const snapshotMaterials = (item.serviceSnapshot as { materials?: unknown } | null)?.materials;
    let lines: PlannedLine[] = [];
    if (Array.isArray(snapshotMaterials)) lines = snapshotLines(snapshotMaterials);
    else if (item.serviceId && existingServices.has(item.serviceId)) lines = await serviceLines(item.serviceId);
    for (const line of lines) add(line.materialId, quantity * line.quantityPerUnit);
  }
  return budget;
}

// Computed once when the usage page opens. The catalogue and the quotes'
// items are read once, and each service's lines at most once however many
// quotes use the service.
export async function computeProjectMaterialBudgets(projects: readonly Pick<Project, "id" | "quoteId">[]): Promise<ProjectMaterialBudgets> {
  const existingServices = new Set((await listServices()).map((service) => service.id));
  const loaded = new Map<string, Promise<PlannedLine[]>>();
  const serviceLines: ServiceLinesReader = (serviceId) => {
    let lines = loaded.get(serviceId);
    if (!lines) {
      lines = listServiceMaterials(serviceId).then((found) =>
        found.map((line) => ({ materialId: line.materialId, quantityPerUnit: quantityOf(line.quantityPerUnit) })),
      );
      loaded.set(serviceId, lines);
    }
    return lines;
  };
  const withQuote = projects.filter((project): project is Pick<Project, "id"> & { quoteId: string } => Boolean(project.quoteId));
  const itemsByQuote = await listQuoteItemsByQuote(withQuote.map((project) => project.quoteId));
  const planned = await Promise.all(
    withQuote.map((project) => budgetOfItems(itemsByQuote.get(project.quoteId) ?? [], existingServices, serviceLines)),
  );
  return new Map(withQuote.map((project, index) => [project.id, planned[index]]));
}

export interface MaterialBudgetCheck {
  planned: number;
  used: number;
  exceeded: boolean;
}

interface CheckedUsage {
  id: string;
  materialId: string;
  projectId: string | null;
  quantity: number;
}

// The check of the usage in the dialog: what the project's quote plans of its
// material against all the project's other usages of it plus this one (its
// own stored row left out, so editing it does not count it twice). Null when
// no check applies: no project, a project without quote, or budgets not (yet)
// computed.
export function checkMaterialBudget(
  usage: CheckedUsage,
  usages: readonly CheckedUsage[],
  projects: readonly Pick<Project, "id" | "quoteId">[],
  budgets: ProjectMaterialBudgets | null,
): MaterialBudgetCheck | null {
  if (!budgets || !usage.projectId) return null;
  const project = projects.find((entry) => entry.id === usage.projectId);
  if (!project?.quoteId) return null;
  const planned = budgets.get(project.id)?.get(usage.materialId) ?? 0;
  let used = quantityOf(usage.quantity);
  for (const other of usages) {
    if (other.id !== usage.id && other.projectId === usage.projectId && other.materialId === usage.materialId) used += quantityOf(other.quantity);
  }
  return { planned, used, exceeded: used > planned + BUDGET_TOLERANCE };
}
