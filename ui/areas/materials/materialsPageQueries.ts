import { getDb } from "../../db/database";
import { everyArticle } from "./materialCatalogueParts";
import { DEFAULT_MATERIAL_UNIT, type Material, type MaterialRow } from "./materialRecord";

// What the materials page reads. A firm's catalogue reaches 100,000 articles:
// the page reads its figures and the 200 rows it shows, never the whole table
// with every column.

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

export function isLowStock(material: Pick<Material, "isStockItem" | "minimumStock" | "stockQuantity">): boolean {
  return material.isStockItem && material.minimumStock > 0 && material.stockQuantity <= material.minimumStock;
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
