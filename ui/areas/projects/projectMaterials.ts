import { dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { nowIso } from "../../lib/format";
import { materialCostPrice } from "../materials/materialPrices";
import type { InvoiceMaterial } from "./projectEditor";

// Taking the material of a project's invoices over as the project's usage.
// Writes material_usages rows and the stock of their materials in one
// transaction, next to the usage repository's own single saves.

export const TAKEN_OVER_NOTE = "Aus Rechnung übernommen";
export const ALREADY_TAKEN_OVER_TEXT = "Material aus Rechnung wurde bereits übernommen.";
export const NO_INVOICE_MATERIALS_TEXT = "Keine Rechnungs-Materialien vorhanden.";

export function hasTakenOver(usages: readonly { note: string }[]): boolean {
  return usages.some((usage) => usage.note === TAKEN_OVER_NOTE);
}

// The quantity per material that the given invoices have already taken from
// stock when they were issued.
async function bookedByInvoices(invoiceIds: readonly string[]): Promise<Map<string, number>> {
  if (invoiceIds.length === 0) return new Map();
  const db = await getDb();
  const rows = await db.select<{ material_id: string; quantity: number | null }>(
    `SELECT material_id, SUM(quantity) AS quantity FROM invoice_material_usages
      WHERE invoice_id IN (SELECT value FROM json_each($1)) GROUP BY material_id`,
    [JSON.stringify(invoiceIds)],
  );
  return new Map(rows.map((row) => [row.material_id, Number(row.quantity ?? 0)]));
}

// Records one usage per invoice material at the material's cost price of this
// moment. Stock an issued invoice has already booked is not taken a second
// time: only what its invoices have not booked lowers the stock, and the usage
// remembers the booked share, so that deleting or changing it later gives back
// only what it took itself. A material deleted since the invoice was written
// is left out. All or nothing.
export async function takeOverInvoiceMaterials(
  projectId: string,
  invoiceIds: readonly string[],
  materials: readonly InvoiceMaterial[],
  usageDate: string,
): Promise<number> {
  const booked = await bookedByInvoices(invoiceIds);
  const db = await getDb();
  const prices = await db.select<{ id: string; purchase_price: number | null; calculation_purchase_price: number | null }>(
    "SELECT id, purchase_price, calculation_purchase_price FROM materials WHERE id IN (SELECT value FROM json_each($1))",
    [JSON.stringify(materials.map((material) => material.materialId))],
  );
  const costPrices = new Map(
    prices.map((row) => [
      row.id,
      materialCostPrice({ purchasePrice: row.purchase_price ?? 0, calculationPurchasePrice: row.calculation_purchase_price ?? 0 }),
    ]),
  );
  const stamp = nowIso();
  const statements: SqlStatement[] = [];
  for (const material of materials) {
    const costPrice = costPrices.get(material.materialId);
    if (costPrice === undefined) continue;
    const alreadyBooked = Math.min(Math.max(booked.get(material.materialId) ?? 0, 0), material.quantity);
    statements.push({
      query: `INSERT INTO material_usages (id, material_id, project_id, usage_date, quantity, cost_price, note, created_at, updated_at, invoice_booked_quantity)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8, $9)`,
      values: [crypto.randomUUID(), material.materialId, projectId, usageDate, material.quantity, costPrice, TAKEN_OVER_NOTE, stamp, alreadyBooked],
    });
    // Rounded so a sum such as 0.1 + 0.2 leaves no speck of stock behind.
    const rest = Math.round((material.quantity - alreadyBooked) * 1e6) / 1e6;
    if (rest !== 0) {
      statements.push({
        query: "UPDATE materials SET stock_quantity = stock_quantity - $1, updated_at = $2 WHERE id = $3",
        values: [rest, stamp, material.materialId],
      });
    }
  }
  if (statements.length > 0) await dbTransaction(statements);
  return statements.filter((statement) => statement.query.startsWith("INSERT")).length;
}
