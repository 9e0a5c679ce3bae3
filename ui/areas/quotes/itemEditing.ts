import { nowIso } from "../../lib/format";
import { MAX_AMOUNT } from "../../components/NumberField";
import { incompleteSumsNote } from "../../components/refusedFigures";
import { formatEuro } from "../../lib/format";
import { documentTotals, lineCents, roundPrice, type DocumentTotals } from "../../lib/money";
import { matchesSearchText, searchNeedle } from "../../lib/searchPattern";
import type { Material } from "../materials/materialRecord";
import { calculateMaterialPrices, materialPrice } from "../materials/materialPrices";
import type { CatalogService, ServiceMaterialLine } from "../services/services";
import type { DocumentItem, MaterialSnapshot, ServiceSnapshot } from "./documentItems";

// The item list of a document being edited, as plain functions over arrays:
// the editors of quotes and invoices change their list only through these and
// store it when the user saves. Each function returns a new list and leaves
// the one it was given untouched, so React sees every change.

const DEFAULT_UNIT = "Stk.";

function numberOrZero(value: unknown): number {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
}

function blankItem(fields: Partial<DocumentItem>): DocumentItem {
  const stamp = nowIso();
  return {
    id: crypto.randomUUID(),
    position: 0,
    itemType: "position",
    description: "",
    quantity: 1,
    unit: DEFAULT_UNIT,
    unitPrice: 0,
    serviceId: null,
    serviceSnapshot: null,
    materialSnapshot: null,
    createdAt: stamp,
    updatedAt: stamp,
    ...fields,
  };
}

export function newPositionItem(): DocumentItem {
  return blankItem({});
}

export function newTextItem(text = ""): DocumentItem {
  return blankItem({ itemType: "text", description: text, quantity: 0, unit: "" });
}

// A catalogue price may carry more decimals than a cent (a supplier's price
// per unit, a calculated sale price); the item's price field and the printed
// document show whole cents, so the item takes the price as they show it and
// its line charges what the customer reads.
function catalogueUnitPrice(price: unknown): number {
  return roundPrice(numberOrZero(price));
}

function nameWithDescription(name: string, description: string): string {
  return description.trim() === "" ? name : `${name}\n${description}`;
}

export function serviceSnapshotOf(service: CatalogService, lines: readonly ServiceMaterialLine[]): ServiceSnapshot {
  return {
    serviceId: service.id,
    name: service.name,
    unit: service.unit || DEFAULT_UNIT,
    timePerUnit: numberOrZero(service.timePerUnit),
    hourlyRate: numberOrZero(service.hourlyRate),
    laborRateProfileId: service.laborRateProfileId ?? null,
    laborCost: numberOrZero(service.laborCost),
    equipmentCost: numberOrZero(service.equipmentCost),
    otherCost: numberOrZero(service.otherCost),
    materialCost: numberOrZero(service.materialCost),
    baseCost: numberOrZero(service.baseCost),
    markupPercent: numberOrZero(service.markupPercent),
    calculatedPrice: numberOrZero(service.calculatedPrice),
    salePrice: catalogueUnitPrice(service.salePrice),
    // New objects per item: changing one item's consumption must reach
    // neither another item of the same service nor the picker's kept lines.
    materials: lines.map((line) => ({
      materialId: line.materialId,
      name: line.materialName,
      unit: line.materialUnit,
      quantityPerUnit: numberOrZero(line.quantityPerUnit),
      price: numberOrZero(line.materialPrice),
    })),
  };
}

export function serviceItem(service: CatalogService, lines: readonly ServiceMaterialLine[]): DocumentItem {
  return blankItem({
    description: nameWithDescription(service.name, service.description ?? ""),
    unit: service.unit || DEFAULT_UNIT,
    unitPrice: catalogueUnitPrice(service.salePrice),
    serviceId: service.id,
    serviceSnapshot: serviceSnapshotOf(service, lines),
  });
}

export function materialSnapshotOf(material: Material): MaterialSnapshot {
  return {
    materialId: material.id,
    articleNumber: material.articleNumber,
    name: material.name,
    description: material.description,
    unit: material.unit,
    purchasePrice: numberOrZero(material.purchasePrice),
    freightPercent: numberOrZero(material.freightPercent),
    calculationPurchasePrice: numberOrZero(material.calculationPurchasePrice),
    materialMarkupPercent: numberOrZero(material.materialMarkupPercent),
    calculatedSalePrice: numberOrZero(material.calculatedSalePrice),
    salePrice: catalogueUnitPrice(materialPrice(material)),
  };
}

export function materialItem(material: Material): DocumentItem {
  return blankItem({
    description: nameWithDescription(material.name, material.description ?? ""),
    unit: material.unit,
    unitPrice: catalogueUnitPrice(materialPrice(material)),
    materialSnapshot: materialSnapshotOf(material),
  });
}

// Hand-made rows go to the end with the next place; the places of the rows
// before them are left as they are.
export function appendItem(items: readonly DocumentItem[], item: DocumentItem): DocumentItem[] {
  return [...items, { ...item, position: items.length + 1 }];
}

export function renumberItemPositions(items: readonly DocumentItem[]): DocumentItem[] {
  return items.map((item, index) => (item.position === index + 1 ? item : { ...item, position: index + 1 }));
}

// A material is appended and every item renumbered and stamped.
export function appendMaterialItem(items: readonly DocumentItem[], item: DocumentItem): DocumentItem[] {
  const stamp = nowIso();
  return [...items, item].map((entry, index) => ({ ...entry, position: index + 1, updatedAt: stamp }));
}

// Below the row the picker was opened from, else at the end; then renumbered.
export function insertServiceItem(items: readonly DocumentItem[], item: DocumentItem, afterIndex: number | null): DocumentItem[] {
  const next = [...items];
  if (afterIndex === null || afterIndex < 0 || afterIndex >= items.length) next.push(item);
  else next.splice(afterIndex + 1, 0, item);
  return renumberItemPositions(next);
}

export function moveItemPosition(items: readonly DocumentItem[], index: number, step: -1 | 1): DocumentItem[] {
  const target = index + step;
  if (index < 0 || index >= items.length || target < 0 || target >= items.length) return [...items];
  const next = [...items];
  [next[index], next[target]] = [next[target], next[index]];
  return renumberItemPositions(next);
}

// The number in the column "Pos.": positions are counted, text rows get none.
export function positionNumbers(items: readonly Pick<DocumentItem, "itemType">[]): (number | null)[] {
  let count = 0;
  return items.map((item) => (item.itemType === "position" ? ++count : null));
}

// The number the messages name an item by: its position number, or for a
// text row its place in the list.
export const itemPlace = (numbers: readonly (number | null)[], index: number): number => numbers[index] ?? index + 1;

export interface MaterialCalculation {
  calculationPrice: number;
  salePrice: number;
}

// The materials page's formula, so an item calculated here and the article
// calculated there agree; a half-typed field counts 0.
export function materialCalculation(snapshot: Pick<MaterialSnapshot, "purchasePrice" | "freightPercent" | "materialMarkupPercent">): MaterialCalculation {
  const prices = calculateMaterialPrices(
    numberOrZero(snapshot.purchasePrice),
    numberOrZero(snapshot.freightPercent),
    numberOrZero(snapshot.materialMarkupPercent),
  );
  return { calculationPrice: prices.calculationPurchasePrice, salePrice: prices.calculatedSalePrice };
}

// Unrounded on purpose: the stored price is the calculation's own value, and
// only the totals round, line by line, to the cent.
export function applyMaterialCalculation(item: DocumentItem): DocumentItem {
  if (!item.materialSnapshot) return item;
  const { calculationPrice, salePrice } = materialCalculation(item.materialSnapshot);
  return {
    ...item,
    unitPrice: salePrice,
    materialSnapshot: {
      ...item.materialSnapshot,
      calculationPurchasePrice: calculationPrice,
      calculatedSalePrice: salePrice,
      salePrice,
    },
  };
}

// The consumption of one material line of this item's frozen service.
export function setServiceLineConsumption(item: DocumentItem, lineIndex: number, quantityPerUnit: number): DocumentItem {
  if (!item.serviceSnapshot) return item;
  return {
    ...item,
    serviceSnapshot: {
      ...item.serviceSnapshot,
      materials: item.serviceSnapshot.materials.map((line, index) => (index === lineIndex ? { ...line, quantityPerUnit } : { ...line })),
    },
  };
}

// A half-typed field may hold NaN for a moment; it counts 0, as on paper.
export function itemTotals(items: readonly Pick<DocumentItem, "quantity" | "unitPrice">[], vatRate: number): DocumentTotals {
  const finite = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return documentTotals(
    items.map((item) => ({ quantity: finite(item.quantity), unitPrice: finite(item.unitPrice) })),
    finite(vatRate),
  );
}

const MAX_AMOUNT_CENTS = Math.round(MAX_AMOUNT * 100);
const AMOUNT_LIMIT_TEXT = `höchstens ${formatEuro(MAX_AMOUNT)}`;

// Entries on screen that hold a text their field could not read: the
// figures computed from them would be guesses from an earlier entry.
export interface UnreadEntries {
  // By item id: the label of the item's first such field.
  items: ReadonlyMap<string, string>;
  // The label of the VAT rate's field, or null where it reads.
  vatRate: string | null;
}

export interface CheckedTotals {
  // Per item: its line amount, or null where it is beyond the limit or a
  // field of the item cannot be read.
  lineAmounts: (number | null)[];
  // null while a line or the document is beyond the limit. The sums of the
  // items that read, while an entry cannot be read (see incomplete).
  totals: DocumentTotals | null;
  // The first German message of a refused amount, or null.
  problem: string | null;
  // Says which entry the sums leave out, or null where they are whole.
  incomplete: string | null;
  // VAT and gross are not shown while the rate cannot be read.
  withoutVat: boolean;
}

// The totals as the editor shows them: a line or a document beyond the limit
// becomes a message in the document rather than an error that takes the page
// down, and the host refuses to store it. An item whose entry cannot be read
// has no line amount and stays out of the sums, which say so.
export function checkedItemTotals(
  items: readonly Pick<DocumentItem, "id" | "itemType" | "quantity" | "unitPrice">[],
  vatRate: number,
  unread: UnreadEntries = { items: new Map(), vatRate: null },
): CheckedTotals {
  const finite = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  const numbers = positionNumbers(items);
  const place = (index: number) => itemPlace(numbers, index);
  let problem: string | null = null;
  let incomplete = unread.vatRate === null ? null : incompleteSumsNote(unread.vatRate);
  const lineAmounts = items.map((item, index) => {
    const unreadField = unread.items.get(item.id);
    if (unreadField !== undefined) {
      incomplete ??= incompleteSumsNote(unreadField, `Position ${place(index)}`);
      return null;
    }
    let cents: number | null;
    try {
      cents = lineCents(finite(item.quantity), finite(item.unitPrice));
    } catch {
      cents = null;
    }
    if (cents !== null && Math.abs(cents) <= MAX_AMOUNT_CENTS) return cents / 100 || 0;
    problem ??= `Position ${place(index)}: Der Gesamtbetrag ist zu groß (${AMOUNT_LIMIT_TEXT}).`;
    return null;
  });
  const withoutVat = unread.vatRate !== null;
  if (problem !== null) return { lineAmounts, totals: null, problem, incomplete, withoutVat };
  const totals = itemTotals(
    items.filter((item) => !unread.items.has(item.id)),
    withoutVat ? 0 : vatRate,
  );
  if (Math.abs(totals.grossCents) > MAX_AMOUNT_CENTS || Math.abs(totals.netCents) > MAX_AMOUNT_CENTS) {
    return { lineAmounts, totals: null, problem: `Der Gesamtbetrag des Dokuments ist zu groß (${AMOUNT_LIMIT_TEXT}).`, incomplete, withoutVat };
  }
  return { lineAmounts, totals, problem: null, incomplete, withoutVat };
}

// What every store of a document writes: places 1..n, the owner's link made
// by the caller, the creation time kept and the change time now.
export function prepareItemsForStore<I extends DocumentItem>(items: readonly I[], stamp = nowIso()): I[] {
  return items.map((item, index) => ({
    ...item,
    serviceId: item.serviceId ? item.serviceId : null,
    position: index + 1,
    createdAt: item.createdAt || stamp,
    updatedAt: stamp,
  }));
}

// The unit a service line's consumption is counted per.
export function consumptionUnit(item: Pick<DocumentItem, "unit" | "serviceSnapshot">): string {
  return item.unit || item.serviceSnapshot?.unit || "Einheit";
}

// Search texts of the pickers: every word the user may remember, in one line.
export function matchesSearch(search: string, fields: readonly unknown[]): boolean {
  const needle = searchNeedle(search);
  return needle === "" || matchesSearchText(needle, fields);
}
