import { dbExecute, dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { nowIso } from "../../lib/format";
import { everyArticle } from "./materialCatalogueParts";

// The firm's material articles: prices with their calculation, stock and
// marks. The only code that writes the articles themselves in materials
// (a catalogue import's batches: materialBulkUpsert.ts); receipts and invoice
// bookings change the stock through their own files. Failures of the
// database reach the caller unchanged.

export interface Material {
  id: string;
  articleNumber: string;
  name: string;
  description: string;
  unit: string;
  purchasePrice: number;
  freightPercent: number;
  calculationPurchasePrice: number;
  materialMarkupPercent: number;
  calculatedSalePrice: number;
  salePrice: number;
  stockQuantity: number;
  minimumStock: number;
  isStockItem: boolean;
  supplier: string;
  active: boolean;
  createdAt: string;
  updatedAt: string;
}

// The fields of a mass change; an absent field keeps the stored value.
export interface MaterialBulkChange {
  unit?: string;
  purchasePrice?: number;
  freightPercent?: number;
  materialMarkupPercent?: number;
  salePrice?: number;
  stockQuantity?: number;
  minimumStock?: number;
  supplier?: string;
  active?: boolean;
}

export const DEFAULT_MATERIAL_UNIT = "Stk.";

// --- prices ------------------------------------------------------------------

export interface MaterialCalculatedPrices {
  calculationPurchasePrice: number;
  calculatedSalePrice: number;
}

// Stored unrounded: rounding here would make a mass change of many articles
// drift from what the materials page computes for one.
export function calculateMaterialPrices(
  purchasePrice: number,
  freightPercent: number,
  materialMarkupPercent: number,
): MaterialCalculatedPrices {
  const calculationPurchasePrice = purchasePrice * (1 + freightPercent / 100);
  return {
    calculationPurchasePrice,
    calculatedSalePrice: calculationPurchasePrice * (1 + materialMarkupPercent / 100),
  };
}

// The calculated price where one was worked out, else the plain one; a
// missing or unreadable value counts 0.
function calculatedOrPlain(calculated: unknown, plain: unknown): number {
  const worked = Number(calculated ?? 0);
  if (Number.isFinite(worked) && worked > 0) return worked;
  const fallback = Number(plain ?? 0);
  return Number.isFinite(fallback) ? fallback : 0;
}

// The price at which usages, service lines and snapshots value a material:
// articles imported or entered without a calculation carry only a purchase
// price, and must not count as free.
export function materialCostPrice(
  material: Pick<Partial<Material>, "calculationPurchasePrice" | "purchasePrice"> | null | undefined,
): number {
  return calculatedOrPlain(material?.calculationPurchasePrice, material?.purchasePrice);
}

// The price a material is sold at, by the same rule.
export function materialPrice(material: Pick<Material, "calculatedSalePrice" | "salePrice">): number {
  return calculatedOrPlain(material.calculatedSalePrice, material.salePrice);
}

export function isLowStock(material: Pick<Material, "isStockItem" | "minimumStock" | "stockQuantity">): boolean {
  return material.isStockItem && material.minimumStock > 0 && material.stockQuantity <= material.minimumStock;
}

// --- article numbers ---------------------------------------------------------

const FIRST_ARTICLE_NUMBER_BEFORE = 999n;
const DIGITS_ONLY = /^\d+$/;

// Digit-only numbers are read as BigInt: catalogue articles carry the
// supplier's long numbers, and above 2^53 a Number loses the "+1", which
// would hand out a number already in the list. Other texts that read as a
// finite number still count; texts that do not never influence the answer.
export function nextArticleNumber(materials: readonly Pick<Material, "articleNumber">[]): string {
  let highest: bigint | number = FIRST_ARTICLE_NUMBER_BEFORE;
  for (const material of materials) {
    const text = String(material.articleNumber ?? "").trim();
    const value: bigint | number = text === "" ? 0 : DIGITS_ONLY.test(text) ? BigInt(text) : Number(text);
    if (typeof value === "number" && !Number.isFinite(value)) continue;
    if (value > highest) highest = value;
  }
  if (typeof highest === "bigint") return (highest + 1n).toString();
  // A whole number beyond 2^53 written as "1e20" gets its exact successor too.
  return Number.isInteger(highest) ? (BigInt(highest) + 1n).toString() : String(highest + 1);
}

// --- reading -----------------------------------------------------------------

interface MaterialRow {
  id: string;
  article_number: string | number;
  name: string;
  description: string | null;
  unit: string | null;
  purchase_price: number | null;
  freight_percent: number | null;
  calculation_purchase_price: number | null;
  material_markup_percent: number | null;
  calculated_sale_price: number | null;
  sale_price: number | null;
  stock_quantity: number | null;
  minimum_stock: number | null;
  is_stock_item: number | null;
  supplier: string | null;
  active: number | null;
  created_at: string;
  updated_at: string;
}

export function mapMaterialRow(row: MaterialRow): Material {
  return {
    id: row.id,
    articleNumber: String(row.article_number),
    name: row.name,
    description: row.description ?? "",
    unit: row.unit ?? DEFAULT_MATERIAL_UNIT,
    purchasePrice: row.purchase_price ?? 0,
    freightPercent: row.freight_percent ?? 0,
    calculationPurchasePrice: row.calculation_purchase_price ?? 0,
    materialMarkupPercent: row.material_markup_percent ?? 0,
    calculatedSalePrice: row.calculated_sale_price ?? 0,
    salePrice: row.sale_price ?? 0,
    stockQuantity: row.stock_quantity ?? 0,
    minimumStock: row.minimum_stock ?? 0,
    isStockItem: Number(row.is_stock_item ?? 0) !== 0,
    supplier: row.supplier ?? "",
    active: Number(row.active ?? 1) !== 0,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

// Plain text order ("10000" between "1000" and "1001"); callers that need
// the natural order sort themselves.
export async function listMaterials(): Promise<Material[]> {
  const db = await getDb();
  const rows = await db.select<MaterialRow>("SELECT * FROM materials ORDER BY article_number ASC");
  return rows.map(mapMaterialRow);
}

// The given articles as listMaterials reads them, in its order; ids not
// stored are left out. For pages that name a few materials of the catalogue.
export async function listMaterialsWithIds(ids: readonly string[]): Promise<Material[]> {
  if (ids.length === 0) return [];
  const db = await getDb();
  const rows = await db.select<MaterialRow>("SELECT * FROM materials WHERE id IN (SELECT value FROM json_each($1)) ORDER BY article_number ASC", [
    JSON.stringify([...new Set(ids)]),
  ]);
  return rows.map(mapMaterialRow);
}

// An article as the material pickers show, search and choose it (receipts,
// usages, the services' material lines, the projects page).
export type PickerMaterial = Pick<
  Material,
  "id" | "articleNumber" | "name" | "description" | "unit" | "supplier" | "stockQuantity" | "salePrice" | "calculatedSalePrice" | "active"
>;

// The fields a choice may read besides those every choice gets, each with its
// column and how a stored value reads.
const PICKER_FIELDS = {
  name: ["name", (value: unknown) => String(value ?? "")],
  description: ["description", (value: unknown) => String(value ?? "")],
  unit: ["unit", (value: unknown) => (value ?? DEFAULT_MATERIAL_UNIT) as string],
  supplier: ["supplier", (value: unknown) => String(value ?? "")],
  stockQuantity: ["stock_quantity", (value: unknown) => (value ?? 0) as number],
  salePrice: ["sale_price", (value: unknown) => (value ?? 0) as number],
  calculatedSalePrice: ["calculated_sale_price", (value: unknown) => (value ?? 0) as number],
} as const satisfies Record<Exclude<keyof PickerMaterial, "id" | "articleNumber" | "active">, readonly [string, (value: unknown) => unknown]>;

export type PickerField = keyof typeof PICKER_FIELDS;

// An article with the fields one choice asks for; every choice gets the id,
// the article number (its order) and the active mark (what it offers).
export type PickedMaterial<K extends PickerField> = Pick<PickerMaterial, "id" | "articleNumber" | "active" | K>;

// What the booking dialogs' material choice shows and its search looks in.
export const STOCK_CHOICE_FIELDS = ["name", "description", "supplier", "unit", "stockQuantity"] as const;
export type StockChoiceMaterial = PickedMaterial<(typeof STOCK_CHOICE_FIELDS)[number]>;

// Every article with only the given fields: a page's choices read what they
// show and search, not the whole picker record, from 100,000 articles.
export function listPickerMaterials<K extends PickerField>(fields: readonly K[]): Promise<PickedMaterial<K>[]> {
  const picked = pickedArticles(fields);
  return everyArticle(picked.columns, picked.read);
}

// The given articles with only the given fields, in the catalogue's order;
// ids not stored are left out.
export async function listPickedMaterialsWithIds<K extends PickerField>(ids: readonly string[], fields: readonly K[]): Promise<PickedMaterial<K>[]> {
  if (ids.length === 0) return [];
  const { columns, read } = pickedArticles(fields);
  const db = await getDb();
  const rows = await db.select<PickedRow>(
    `SELECT ${columns.join(", ")} FROM materials WHERE id IN (SELECT value FROM json_each($1)) ORDER BY article_number ASC`,
    [JSON.stringify([...new Set(ids)])],
  );
  return rows.map(read);
}

export type PickedRow = { article_number: string | number } & Record<string, unknown>;

// The columns an article with the given fields is read from, and how a row
// of them becomes the article.
export function pickedArticles<K extends PickerField>(fields: readonly K[]) {
  const wanted = [...new Set(fields)];
  return {
    columns: ["id", "article_number", "active", ...wanted.map((field) => PICKER_FIELDS[field][0])],
    read: (row: PickedRow): PickedMaterial<K> => {
      const material: Record<string, unknown> = {
        id: row.id,
        articleNumber: String(row.article_number),
        active: Number(row.active ?? 1) !== 0,
      };
      for (const field of wanted) {
        const [column, read] = PICKER_FIELDS[field];
        material[field] = read(row[column]);
      }
      return material as PickedMaterial<K>;
    },
  };
}

// --- writing -----------------------------------------------------------------

export function materialValues(material: Material): unknown[] {
  return [
    material.id,
    material.articleNumber,
    material.name,
    material.description,
    material.unit,
    material.purchasePrice,
    material.freightPercent ?? 0,
    material.calculationPurchasePrice ?? 0,
    material.materialMarkupPercent ?? 0,
    material.calculatedSalePrice ?? 0,
    material.salePrice,
    material.stockQuantity,
    material.minimumStock,
    material.supplier,
    material.active ? 1 : 0,
    material.createdAt,
    material.updatedAt,
  ];
}

// The seventeen columns every writer sends; is_stock_item follows as $18
// where the writer sets it.
export const MATERIAL_COLUMNS = `id, article_number, name, description, unit, purchase_price, freight_percent,
  calculation_purchase_price, material_markup_percent, calculated_sale_price, sale_price, stock_quantity,
  minimum_stock, supplier, active, created_at, updated_at`;
const MATERIAL_PLACEHOLDERS = "$1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17";
// The article number and the creation time are set once.
export const MATERIAL_UPDATES = `name = excluded.name, description = excluded.description, unit = excluded.unit,
  purchase_price = excluded.purchase_price, freight_percent = excluded.freight_percent,
  calculation_purchase_price = excluded.calculation_purchase_price,
  material_markup_percent = excluded.material_markup_percent, calculated_sale_price = excluded.calculated_sale_price,
  sale_price = excluded.sale_price, stock_quantity = excluded.stock_quantity, minimum_stock = excluded.minimum_stock,
  supplier = excluded.supplier, active = excluded.active, updated_at = excluded.updated_at`;

const SAVE_MATERIAL_SQL = `INSERT INTO materials (${MATERIAL_COLUMNS}, is_stock_item)
VALUES (${MATERIAL_PLACEHOLDERS}, $18)
ON CONFLICT(id) DO UPDATE SET ${MATERIAL_UPDATES}, is_stock_item = excluded.is_stock_item`;

export async function saveMaterial(material: Material): Promise<void> {
  const db = await getDb();
  await dbExecute(db, SAVE_MATERIAL_SQL, [...materialValues(material), material.isStockItem ? 1 : 0]);
}

const BULK_UPDATE_SQL = `UPDATE materials SET purchase_price = $1, freight_percent = $2, calculation_purchase_price = $3,
  material_markup_percent = $4, calculated_sale_price = $5, sale_price = $6, stock_quantity = $7,
  minimum_stock = $8, supplier = $9, unit = $10, active = $11, updated_at = $12
WHERE id = $13`;

// The selected rows are read in one query and written in one transaction, so
// a mass change over thousands of articles is two bridge calls and either
// changes every row or none. Ids that no longer exist are skipped but
// counted. The calculated prices are rewritten even for a change without
// prices, so a mass change also mends prices that an older import stored
// uncalculated.
export async function bulkUpdateMaterials(ids: readonly string[], change: MaterialBulkChange): Promise<number> {
  if (ids.length === 0) return 0;
  const db = await getDb();
  const stamp = nowIso();
  const rows = await db.select<MaterialRow>("SELECT * FROM materials WHERE id IN (SELECT value FROM json_each($1))", [
    JSON.stringify(ids),
  ]);
  const storedById = new Map(rows.map((row) => [row.id, mapMaterialRow(row)]));
  const statements: SqlStatement[] = [];
  for (const id of ids) {
    const stored = storedById.get(id);
    if (!stored) continue;
    const purchasePrice = change.purchasePrice ?? stored.purchasePrice;
    const freightPercent = change.freightPercent ?? stored.freightPercent;
    const materialMarkupPercent = change.materialMarkupPercent ?? stored.materialMarkupPercent;
    const prices = calculateMaterialPrices(purchasePrice, freightPercent, materialMarkupPercent);
    const active = change.active ?? stored.active;
    statements.push({
      query: BULK_UPDATE_SQL,
      values: [
        purchasePrice,
        freightPercent,
        prices.calculationPurchasePrice,
        materialMarkupPercent,
        prices.calculatedSalePrice,
        change.salePrice ?? stored.salePrice,
        change.stockQuantity ?? stored.stockQuantity,
        change.minimumStock ?? stored.minimumStock,
        change.supplier ?? stored.supplier,
        change.unit ?? (stored.unit || DEFAULT_MATERIAL_UNIT),
        active ? 1 : 0,
        stamp,
        id,
      ],
    });
  }
  if (statements.length > 0) await dbTransaction(db, statements);
  return ids.length;
}

// One statement, so the schema decides as one unit: usages, receipts and
// invoice bookings go with the article (cascade), and while a service line
// uses it the whole statement is refused and every usage stays.
export async function deleteMaterial(id: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM materials WHERE id = $1", [id]);
}

// --- the materials page ------------------------------------------------------
// A firm's catalogue reaches 100,000 articles: the page reads its figures and
// the 200 rows it shows, never the whole table with every column.

// The columns the list, its printouts and the stock marks need.
export type MaterialListEntry = Pick<
  Material,
  "id" | "articleNumber" | "name" | "unit" | "supplier" | "stockQuantity" | "minimumStock" | "purchasePrice" | "salePrice" | "isStockItem" | "active"
>;

type MaterialListRow = Pick<
  MaterialRow,
  "id" | "article_number" | "name" | "unit" | "supplier" | "stock_quantity" | "minimum_stock" | "purchase_price" | "sale_price" | "is_stock_item" | "active"
>;

const LIST_COLUMNS = "id, article_number, name, unit, supplier, stock_quantity, minimum_stock, purchase_price, sale_price, is_stock_item, active";

function mapMaterialListRow(row: MaterialListRow): MaterialListEntry {
  return {
    id: row.id,
    articleNumber: String(row.article_number),
    name: row.name,
    unit: row.unit ?? DEFAULT_MATERIAL_UNIT,
    supplier: row.supplier ?? "",
    stockQuantity: row.stock_quantity ?? 0,
    minimumStock: row.minimum_stock ?? 0,
    purchasePrice: row.purchase_price ?? 0,
    salePrice: row.sale_price ?? 0,
    isStockItem: Number(row.is_stock_item ?? 0) !== 0,
    active: Number(row.active ?? 1) !== 0,
  };
}

// isLowStock in SQL.
const LOW_STOCK_SQL =
  "(COALESCE(is_stock_item, 0) <> 0 AND COALESCE(minimum_stock, 0) > 0 AND COALESCE(stock_quantity, 0) <= COALESCE(minimum_stock, 0))";

export interface MaterialFigures {
  articles: number;
  active: number;
  lowStock: number;
  stockItems: number;
}

export async function loadMaterialFigures(): Promise<MaterialFigures> {
  const db = await getDb();
  const [row] = await db.select<{ articles: number; active: number | null; low_stock: number | null; stock_items: number | null }>(
    `SELECT COUNT(*) AS articles, SUM(COALESCE(active, 1) <> 0) AS active, SUM(${LOW_STOCK_SQL}) AS low_stock,
            SUM(COALESCE(is_stock_item, 0) <> 0) AS stock_items
       FROM materials`,
  );
  return {
    articles: Number(row?.articles ?? 0),
    active: Number(row?.active ?? 0),
    lowStock: Number(row?.low_stock ?? 0),
    stockItems: Number(row?.stock_items ?? 0),
  };
}

// Without a search the list is in the order of listMaterials, so a page is
// one indexed range of the table.
export async function listMaterialRange(offset: number, limit: number): Promise<MaterialListEntry[]> {
  const db = await getDb();
  const rows = await db.select<MaterialListRow>(`SELECT ${LIST_COLUMNS} FROM materials ORDER BY article_number ASC LIMIT $1 OFFSET $2`, [
    limit,
    offset,
  ]);
  return rows.map(mapMaterialListRow);
}

// The given articles, in the order of the ids; ids no longer stored are left out.
export async function listMaterialsByIds(ids: readonly string[]): Promise<MaterialListEntry[]> {
  if (ids.length === 0) return [];
  const db = await getDb();
  const rows = await db.select<MaterialListRow>(`SELECT ${LIST_COLUMNS} FROM materials WHERE id IN (SELECT value FROM json_each($1))`, [
    JSON.stringify(ids),
  ]);
  const byId = new Map(rows.map((row) => [row.id, mapMaterialListRow(row)]));
  return ids.flatMap((id) => byId.get(id) ?? []);
}

export async function listAllMaterialEntries(): Promise<MaterialListEntry[]> {
  const db = await getDb();
  const rows = await db.select<MaterialListRow>(`SELECT ${LIST_COLUMNS} FROM materials ORDER BY article_number ASC`);
  return rows.map(mapMaterialListRow);
}

// What a search needs to order its matches and to select among them.
export interface MaterialMatch {
  id: string;
  articleNumber: string;
  isStockItem: boolean;
}

// An article as the materials page searches it: its number, whether it is a
// stock item, and the text a search looks in, lowered once per load.
export interface MaterialSearchEntry extends MaterialMatch {
  text: string;
}

interface SearchEntryRow {
  id: string;
  article_number: string | number;
  name: string;
  supplier: string | null;
  unit: string | null;
  is_stock_item: number | null;
}

// Article number, name, supplier and unit, joined with blanks.
function mapSearchEntryRow(row: SearchEntryRow): MaterialSearchEntry {
  const articleNumber = String(row.article_number);
  return {
    id: row.id,
    articleNumber,
    isStockItem: Number(row.is_stock_item ?? 0) !== 0,
    text: `${articleNumber} ${row.name} ${row.supplier ?? ""} ${row.unit ?? DEFAULT_MATERIAL_UNIT}`.toLowerCase(),
  };
}

// Every article, in the order of listMaterials, as the page searches it.
export function listMaterialSearchEntries(): Promise<MaterialSearchEntry[]> {
  return everyArticle<SearchEntryRow, MaterialSearchEntry>(["id", "article_number", "name", "supplier", "unit", "is_stock_item"], mapSearchEntryRow);
}

export async function listLowStockMaterialIds(): Promise<string[]> {
  const db = await getDb();
  const rows = await db.select<{ id: string }>(`SELECT id FROM materials WHERE ${LOW_STOCK_SQL} ORDER BY article_number ASC`);
  return rows.map((row) => row.id);
}

// The numbers nextArticleNumber looks at: all of them, one narrow column.
export async function listArticleNumbers(): Promise<Pick<Material, "articleNumber">[]> {
  const db = await getDb();
  const rows = await db.select<{ article_number: string | number }>("SELECT article_number FROM materials");
  return rows.map((row) => ({ articleNumber: String(row.article_number) }));
}

export async function getMaterial(id: string): Promise<Material | null> {
  const db = await getDb();
  const rows = await db.select<MaterialRow>("SELECT * FROM materials WHERE id = $1", [id]);
  return rows.length === 0 ? null : mapMaterialRow(rows[0]);
}
