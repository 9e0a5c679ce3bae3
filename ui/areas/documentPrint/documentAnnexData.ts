import type { DocumentItem, MeasurementRow } from "../quotes/documentItems";
import { listServiceMaterials, listServices, type CatalogService, type ServiceMaterialLine } from "../services/services";
import { finiteNumber, type CostSummary, type DocumentPrintOptions, type MaterialListRow, type WorkTimeRow } from "./documentHtmlHelpers";

// The calculation behind a document's positions, for the annexes that show
// the crew's hours, the materials to buy and the calculated cost. A position
// keeps the service's calculation of the day it was added (its snapshot);
// older positions without one fall back to the live catalogue service.

export interface CalculationBasisMaterial {
  materialId: string;
  name: string;
  unit: string;
  quantityPerUnit: number;
  price: number;
}

export interface CalculationBasis {
  name: string;
  unit: string;
  // Minutes per unit.
  timePerUnit: number;
  hourlyRate: number;
  materials: CalculationBasisMaterial[];
}

export interface DocumentAnnexData {
  costSummary: CostSummary;
  materialRows: MaterialListRow[];
  workTimeRows: WorkTimeRow[];
}

export const NO_MATERIAL_BASIS = "Für die zugeordneten Leistungen ist kein Materialansatz vorhanden.";
export const NO_MEASUREMENTS = "Für dieses Angebot ist kein Aufmaß vorhanden.";

export type BasisItem = Pick<DocumentItem, "quantity" | "unit" | "serviceId" | "serviceSnapshot"> & Partial<Pick<DocumentItem, "itemType">>;

// The catalogue as one document's items need it: the services read once, the
// material lines of each service once, however many positions name it.
export interface ServiceCatalogue {
  services(): Promise<CatalogService[]>;
  lines(serviceId: string): Promise<ServiceMaterialLine[]>;
}

export function serviceCatalogue(): ServiceCatalogue {
  let services: Promise<CatalogService[]> | null = null;
  const lines = new Map<string, Promise<ServiceMaterialLine[]>>();
  return {
    services: () => (services ??= listServices()),
    lines: (serviceId) => {
      let found = lines.get(serviceId);
      if (!found) {
        found = listServiceMaterials(serviceId);
        lines.set(serviceId, found);
      }
      return found;
    },
  };
}

export async function resolveItemCalculationBasis(item: BasisItem, catalogue: ServiceCatalogue = serviceCatalogue()): Promise<CalculationBasis | null> {
  const snapshot = item.serviceSnapshot;
  if (snapshot) {
    return {
      name: String(snapshot.name ?? ""),
      unit: String(snapshot.unit ?? ""),
      timePerUnit: finiteNumber(snapshot.timePerUnit),
      hourlyRate: finiteNumber(snapshot.hourlyRate),
      materials: (snapshot.materials ?? []).map((line) => ({
        materialId: String(line.materialId ?? ""),
        name: String(line.name ?? ""),
        unit: String(line.unit ?? ""),
        quantityPerUnit: finiteNumber(line.quantityPerUnit),
        price: finiteNumber(line.price),
      })),
    };
  }
  if (!item.serviceId) return null;
  const service = (await catalogue.services()).find((entry) => entry.id === item.serviceId);
  if (!service) return null;
  const lines = await catalogue.lines(service.id);
  return {
    name: service.name,
    unit: service.unit || item.unit || "",
    timePerUnit: finiteNumber(service.timePerUnit),
    hourlyRate: finiteNumber(service.hourlyRate),
    materials: lines.map((line) => ({
      materialId: line.materialId,
      name: line.materialName,
      unit: line.materialUnit,
      quantityPerUnit: finiteNumber(line.quantityPerUnit),
      price: finiteNumber(line.materialPrice),
    })),
  };
}

// Whether the chosen options print anything calculated: an annex, or (on
// invoices) the labour or material total.
export function wantsAnnexData(options: DocumentPrintOptions): boolean {
  return Boolean(
    options.showMaterialList || options.showCostSummary || options.showWorkTimeSummary || options.showLaborTotal || options.showMaterialTotal,
  );
}

// Hours, labour and material of every position with a calculation basis, in
// item order; one material row per material, named as its first line met.
export async function collectAnnexData(items: readonly BasisItem[]): Promise<DocumentAnnexData> {
  const data: DocumentAnnexData = { costSummary: { materialTotal: 0, laborTotal: 0 }, materialRows: [], workTimeRows: [] };
  const rowsByMaterial = new Map<string, MaterialListRow>();
  const catalogue = serviceCatalogue();
  for (const item of items) {
    const basis = await resolveItemCalculationBasis(item, catalogue);
    if (!basis) continue;
    const quantity = finiteNumber(item.quantity);
    const hours = (quantity * basis.timePerUnit) / 60;
    data.costSummary.laborTotal += hours * basis.hourlyRate;
    data.workTimeRows.push({ description: basis.name, quantity, unit: basis.unit || item.unit || "", hours });
    for (const line of basis.materials) {
      const needed = quantity * line.quantityPerUnit;
      data.costSummary.materialTotal += needed * line.price;
      let row = rowsByMaterial.get(line.materialId);
      if (!row) {
        row = { materialId: line.materialId, name: line.name, unit: line.unit, quantity: 0 };
        rowsByMaterial.set(line.materialId, row);
        data.materialRows.push(row);
      }
      row.quantity += needed;
    }
  }
  return data;
}

// The annex data the chosen options need; a material list without any
// material basis is refused.
export async function buildDocumentAnnexData(items: readonly BasisItem[], options: DocumentPrintOptions): Promise<DocumentAnnexData> {
  if (!wantsAnnexData(options)) return { costSummary: { materialTotal: 0, laborTotal: 0 }, materialRows: [], workTimeRows: [] };
  const data = await collectAnnexData(items);
  if (options.showMaterialList && data.materialRows.length === 0) throw new Error(NO_MATERIAL_BASIS);
  return data;
}

// The rows of each item that has any; none at all fails with the quote's text.
export async function loadDocumentMeasurements(
  items: readonly Pick<DocumentItem, "id">[],
  listMeasurements: (itemId: string) => Promise<MeasurementRow[]>,
  emptyText = NO_MEASUREMENTS,
): Promise<Record<string, MeasurementRow[]>> {
  const measurements: Record<string, MeasurementRow[]> = {};
  for (const item of items) {
    const rows = await listMeasurements(item.id);
    if (rows.length > 0) measurements[item.id] = rows;
  }
  if (Object.keys(measurements).length === 0) throw new Error(emptyText);
  return measurements;
}
