import { dbExecute, dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { nowIso } from "../../lib/format";
import { calculateMaterialPrices } from "./materialPrices";
import { DEFAULT_MATERIAL_UNIT, mapMaterialRow, type Material, type MaterialBulkChange, type MaterialRow } from "./materialRecord";

// The firm's material articles, read and written as whole records. The only
// code that writes the articles themselves in materials (a catalogue import's
// batches: materialBulkUpsert.ts); receipts and invoice bookings change the
// stock through their own files. Failures of the database reach the caller
// unchanged.

// --- reading -----------------------------------------------------------------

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

export async function getMaterial(id: string): Promise<Material | null> {
  const db = await getDb();
  const rows = await db.select<MaterialRow>("SELECT * FROM materials WHERE id = $1", [id]);
  return rows.length === 0 ? null : mapMaterialRow(rows[0]);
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
