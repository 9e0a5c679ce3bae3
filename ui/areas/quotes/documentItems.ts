import type { Material } from "../materials/materialRecord";
import type { CatalogService } from "../services/services";

// The item, snapshot and measurement shapes that quotes and invoices share,
// and the conversions both use between them and their table columns. Nothing
// here names a table: each document kind keeps its own repository.

export type DocumentItemType = "position" | "text";

export interface ServiceSnapshotMaterial {
  materialId: string;
  name: string;
  unit: string;
  quantityPerUnit: number;
  price: number;
}

// The frozen calculation of a catalogue service, so later catalogue changes do
// not alter a document already written.
export type ServiceSnapshot = { serviceId: string } & Pick<
  CatalogService,
  | "name"
  | "unit"
  | "timePerUnit"
  | "hourlyRate"
  | "laborRateProfileId"
  | "laborCost"
  | "equipmentCost"
  | "otherCost"
  | "materialCost"
  | "baseCost"
  | "markupPercent"
  | "calculatedPrice"
  | "salePrice"
> & { materials: ServiceSnapshotMaterial[] };

// The frozen price calculation of a material article.
export type MaterialSnapshot = { materialId: string } & Pick<
  Material,
  | "articleNumber"
  | "name"
  | "description"
  | "unit"
  | "purchasePrice"
  | "freightPercent"
  | "calculationPurchasePrice"
  | "materialMarkupPercent"
  | "calculatedSalePrice"
  | "salePrice"
>;

export type CalculationType = "area" | "wall" | "length" | "piece" | "formula";

export interface MeasurementRow {
  id: string;
  quoteItemId: string;
  sortOrder: number;
  label: string;
  calculationType: CalculationType;
  formula: string;
  length: number;
  width: number;
  height: number;
  factor: number;
  // -1 for a deduction, else 1.
  sign: number;
  // The row's signed value as computed when it was stored.
  result: number;
  createdAt: string;
  updatedAt: string;
}

// Only the exact stored word makes a text row: "Text" or "" stay positions.
export function itemTypeFromColumn(value: unknown): DocumentItemType {
  return value === "text" ? "text" : "position";
}

function parseSnapshot(text: unknown): unknown {
  if (typeof text !== "string" || text === "") return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? parsed : null;
  } catch {
    return null;
  }
}

// Unreadable JSON costs the item its snapshot, never the whole list.
export function serviceSnapshotFromColumn(text: unknown): ServiceSnapshot | null {
  return parseSnapshot(text) as ServiceSnapshot | null;
}

export function materialSnapshotFromColumn(text: unknown): MaterialSnapshot | null {
  return parseSnapshot(text) as MaterialSnapshot | null;
}

// Written with the keys in a fixed order, whatever order the object in hand
// has, so the stored text of an unchanged snapshot stays the same.
export function serviceSnapshotToColumn(snapshot: ServiceSnapshot | null | undefined): string | null {
  if (!snapshot) return null;
  return JSON.stringify({
    serviceId: snapshot.serviceId,
    name: snapshot.name,
    unit: snapshot.unit,
    timePerUnit: snapshot.timePerUnit,
    hourlyRate: snapshot.hourlyRate,
    laborRateProfileId: snapshot.laborRateProfileId ?? null,
    laborCost: snapshot.laborCost,
    equipmentCost: snapshot.equipmentCost,
    otherCost: snapshot.otherCost,
    materialCost: snapshot.materialCost,
    baseCost: snapshot.baseCost,
    markupPercent: snapshot.markupPercent,
    calculatedPrice: snapshot.calculatedPrice,
    salePrice: snapshot.salePrice,
    materials: (snapshot.materials ?? []).map((line) => ({
      materialId: line.materialId,
      name: line.name,
      unit: line.unit,
      quantityPerUnit: line.quantityPerUnit,
      price: line.price,
    })),
  });
}

export function materialSnapshotToColumn(snapshot: MaterialSnapshot | null | undefined): string | null {
  if (!snapshot) return null;
  return JSON.stringify({
    materialId: snapshot.materialId,
    articleNumber: snapshot.articleNumber,
    name: snapshot.name,
    description: snapshot.description,
    unit: snapshot.unit,
    purchasePrice: snapshot.purchasePrice,
    freightPercent: snapshot.freightPercent,
    calculationPurchasePrice: snapshot.calculationPurchasePrice,
    materialMarkupPercent: snapshot.materialMarkupPercent,
    calculatedSalePrice: snapshot.calculatedSalePrice,
    salePrice: snapshot.salePrice,
  });
}

// A stored 0 is a factor like any other; only a missing one means "once".
export function measurementFactor(value: unknown): number {
  return value == null ? 1 : Number(value);
}

// The column is INTEGER, but older rows may hold the text "-1".
export function measurementSign(value: unknown): number {
  return value != null && value !== "" && Number(value) === -1 ? -1 : 1;
}

function numberOrZero(value: unknown): number {
  if (value == null || value === "") return 0;
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

function textOr(value: unknown, fallback: string): string {
  return value == null || value === "" ? fallback : String(value);
}

// The measurement columns after the owning item's id, in table order:
// sort_order, label, calculation_type, formula, length, width, height, factor,
// sign, result, created_at, updated_at.
export function measurementColumnValues(row: Partial<MeasurementRow>): unknown[] {
  return [
    numberOrZero(row.sortOrder),
    textOr(row.label, ""),
    textOr(row.calculationType, "area"),
    textOr(row.formula, ""),
    numberOrZero(row.length),
    numberOrZero(row.width),
    numberOrZero(row.height),
    measurementFactor(row.factor),
    measurementSign(row.sign),
    numberOrZero(row.result),
    row.createdAt,
    row.updatedAt,
  ];
}

export interface MeasurementColumns {
  id: string;
  sort_order: unknown;
  label: unknown;
  calculation_type: unknown;
  formula: unknown;
  length: unknown;
  width: unknown;
  height: unknown;
  factor: unknown;
  sign: unknown;
  result: unknown;
  created_at: string;
  updated_at: string;
}

// The one query for the measurement rows of every item of a quote or an
// invoice ($1), each row with its item's id as item_id.
export function documentMeasurementsQuery(kind: "quote" | "invoice", columns: string): string {
  return `SELECT ${columns.split(", ").map((column) => `m.${column}`).join(", ")}, m.${kind}_item_id AS item_id
     FROM ${kind}_measurements m JOIN ${kind}_items i ON i.id = m.${kind}_item_id
     WHERE i.${kind}_id = $1 ORDER BY m.${kind}_item_id, m.sort_order, m.id`;
}

// The first stored item ($1) or measurement row ($2) of quotes or invoices
// whose id is among the given ones (JSON lists), with its kind "item" or
// "measurement".
export function storedDocumentRowIdQuery(kind: "quote" | "invoice"): string {
  return `SELECT 'item' AS kind, id FROM ${kind}_items WHERE id IN (SELECT value FROM json_each($1))
     UNION ALL SELECT 'measurement' AS kind, id FROM ${kind}_measurements WHERE id IN (SELECT value FROM json_each($2))
     LIMIT 1`;
}

export interface StoredDocumentRowId {
  kind: "item" | "measurement";
  id: string;
}

// Measurement rows of many items, read in one query with their item's id as
// item_id, grouped by item in the order they were read.
export function measurementRowsByItem(rows: readonly (MeasurementColumns & { item_id: unknown })[]): Map<string, MeasurementRow[]> {
  const byItem = new Map<string, MeasurementRow[]>();
  for (const row of rows) {
    const itemId = String(row.item_id);
    const list = byItem.get(itemId);
    if (list) list.push(measurementFromColumns(row, itemId));
    else byItem.set(itemId, [measurementFromColumns(row, itemId)]);
  }
  return byItem;
}

export function measurementFromColumns(row: MeasurementColumns, itemId: string): MeasurementRow {
  return {
    id: row.id,
    quoteItemId: itemId,
    sortOrder: numberOrZero(row.sort_order),
    label: textOr(row.label, ""),
    calculationType: textOr(row.calculation_type, "area") as CalculationType,
    formula: textOr(row.formula, ""),
    length: numberOrZero(row.length),
    width: numberOrZero(row.width),
    height: numberOrZero(row.height),
    factor: measurementFactor(row.factor),
    sign: measurementSign(row.sign),
    result: numberOrZero(row.result),
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

// An item of a document, without the column that names its document.
export interface DocumentItem {
  id: string;
  // 1-based place among all items, text rows included.
  position: number;
  itemType: DocumentItemType;
  description: string;
  quantity: number;
  unit: string;
  unitPrice: number;
  serviceId: string | null;
  serviceSnapshot: ServiceSnapshot | null;
  materialSnapshot: MaterialSnapshot | null;
  createdAt: string;
  updatedAt: string;
}

export interface DocumentItemColumns {
  id: string;
  position: number;
  item_type: unknown;
  description: string;
  quantity: number;
  unit: string;
  unit_price: number;
  service_id: string | null;
  service_snapshot: unknown;
  material_snapshot: unknown;
  created_at: string;
  updated_at: string;
}

export function documentItemFromColumns(row: DocumentItemColumns): DocumentItem {
  return {
    id: row.id,
    position: Number(row.position),
    itemType: itemTypeFromColumn(row.item_type),
    description: row.description,
    quantity: Number(row.quantity),
    unit: row.unit,
    unitPrice: Number(row.unit_price),
    serviceId: row.service_id ? row.service_id : null,
    serviceSnapshot: serviceSnapshotFromColumn(row.service_snapshot),
    materialSnapshot: materialSnapshotFromColumn(row.material_snapshot),
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

// The item columns after the owning document's id, in table order: position,
// item_type, description, quantity, unit, unit_price, service_id,
// service_snapshot, material_snapshot, created_at, updated_at.
export function documentItemColumnValues(item: Partial<DocumentItem> & { id: string }): unknown[] {
  return [
    item.position,
    item.itemType === "text" ? "text" : "position",
    item.description,
    item.quantity,
    item.unit,
    item.unitPrice,
    item.serviceId ? item.serviceId : null,
    serviceSnapshotToColumn(item.serviceSnapshot),
    materialSnapshotToColumn(item.materialSnapshot),
    item.createdAt,
    item.updatedAt,
  ];
}
