import type { Project } from "../projects/projects";
import { listQuoteItems, type QuoteItem } from "../quotes/quoteItems";
import { listServiceMaterials, listServices } from "../services/services";

// What a project's quote plans of each material, against which the usage
// page checks what the project has used. Quotes and services are read
// through their own repositories; nothing here writes.

// material id → planned quantity in the material's unit
export type MaterialBudget = Map<string, number>;
// project id → its budget; only projects made from a quote have one, and the
// usage page holds those it has computed so far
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

// The budget of one quote at a time: the usage page checks only the project
// its dialog names, so it reads that quote's items alone, when first asked,
// rather than every quote's on opening. Each reader reads the catalogue's
// service ids once, each service's lines at most once however many quotes
// use the service, and keeps each quote's budget; a failed read is tried
// again on the next question.
export function quoteMaterialBudgetReader(): (quoteId: string) => Promise<MaterialBudget> {
  let services: Promise<ReadonlySet<string>> | null = null;
  const lines = new Map<string, Promise<PlannedLine[]>>();
  const budgets = new Map<string, Promise<MaterialBudget>>();
  const remembered = <K, V>(map: Map<K, Promise<V>>, key: K, read: () => Promise<V>): Promise<V> => {
    let value = map.get(key);
    if (!value) {
      value = read();
      value.catch(() => map.delete(key));
      map.set(key, value);
    }
    return value;
  };
  const serviceLines: ServiceLinesReader = (serviceId) =>
    remembered(lines, serviceId, async () =>
      (await listServiceMaterials(serviceId)).map((line) => ({ materialId: line.materialId, quantityPerUnit: quantityOf(line.quantityPerUnit) })),
    );
  const existingServices = () => {
    services ??= listServices().then((found) => new Set(found.map((service) => service.id)));
    services.catch(() => (services = null));
    return services;
  };
  return (quoteId) =>
    remembered(budgets, quoteId, async () => {
      const [existing, items] = await Promise.all([existingServices(), listQuoteItems(quoteId)]);
      return budgetOfItems(items, existing, serviceLines);
    });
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
// no check applies: no project, a project without quote, or its budget not
// (yet) computed.
export function checkMaterialBudget(
  usage: CheckedUsage,
  usages: readonly CheckedUsage[],
  projects: readonly Pick<Project, "id" | "quoteId">[],
  budgets: ProjectMaterialBudgets | null,
): MaterialBudgetCheck | null {
  if (!budgets || !usage.projectId) return null;
  const project = projects.find((entry) => entry.id === usage.projectId);
  if (!project?.quoteId) return null;
  const budget = budgets.get(project.id);
  if (!budget) return null;
  const planned = budget.get(usage.materialId) ?? 0;
  let used = quantityOf(usage.quantity);
  for (const other of usages) {
    if (other.id !== usage.id && other.projectId === usage.projectId && other.materialId === usage.materialId) used += quantityOf(other.quantity);
  }
  return { planned, used, exceeded: used > planned + BUDGET_TOLERANCE };
}
