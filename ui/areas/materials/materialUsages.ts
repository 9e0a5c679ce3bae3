import { dbExecute, dbTransaction, getDb } from "../../db/database";
import { assertUsageQuantity, deleteStockRecordStatements, saveStockRecordStatements } from "./materialStock";
import { materialCostPrice } from "./materialPrices";

// Material taken from stock for a project. The only code that writes
// material_usages; a save or delete changes its material's stock by the
// opposite of the usage's change, in the same transaction. A usage keeps the
// cost price of its first save, so a post-calculation values what was used
// at the price it had then. Failures of the database reach the caller
// unchanged.

export interface MaterialUsage {
  id: string;
  materialId: string;
  projectId: string | null;
  usageDate: string;
  quantity: number;
  // Euros per unit, frozen at the first save; the repository sets it.
  costPrice?: number;
  note: string;
  createdAt: string;
  updatedAt: string;
}

// A usage as the list shows it, with its material and project.
export interface ListedMaterialUsage extends MaterialUsage {
  costPrice: number;
  materialName: string;
  unit: string;
  projectName: string;
}

export const NO_PROJECT_TEXT = "Ohne Projekt";

interface ListedUsageRow {
  id: string;
  material_id: string;
  project_id: string | null;
  usage_date: string;
  quantity: number | null;
  cost_price: number | null;
  note: string | null;
  created_at: string;
  updated_at: string;
  article_number: string | number;
  material_name: string;
  unit: string;
  project_number: number | null;
  project_title: string | null;
}

function mapListedUsageRow(row: ListedUsageRow): ListedMaterialUsage {
  return {
    id: row.id,
    materialId: row.material_id,
    projectId: row.project_id ?? null,
    usageDate: row.usage_date,
    quantity: row.quantity ?? 0,
    costPrice: row.cost_price ?? 0,
    note: row.note ?? "",
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    materialName: `${row.article_number} – ${row.material_name}`,
    unit: row.unit,
    projectName: row.project_number === null ? NO_PROJECT_TEXT : `${row.project_number} – ${row.project_title ?? ""}`,
  };
}

async function selectListedUsages(where: string, values: unknown[]): Promise<ListedMaterialUsage[]> {
  const db = await getDb();
  const rows = await db.select<ListedUsageRow>(
    `SELECT u.*, m.article_number, m.name AS material_name, m.unit, p.project_number, p.title AS project_title
FROM material_usages u
JOIN materials m ON m.id = u.material_id
LEFT JOIN projects p ON p.id = u.project_id${where}
ORDER BY u.usage_date DESC, u.created_at DESC`,
    values,
  );
  return rows.map(mapListedUsageRow);
}

export function listMaterialUsages(): Promise<ListedMaterialUsage[]> {
  return selectListedUsages("", []);
}

// One project's usages, as listMaterialUsages filtered to them.
export function listProjectMaterialUsages(projectId: string): Promise<ListedMaterialUsage[]> {
  return selectListedUsages("\nWHERE u.project_id = $1", [projectId]);
}

// The conflict update leaves cost_price and created_at alone: even a usage
// stored by someone else between the price look-up and this statement keeps
// the price of its first save. The share its invoice had booked stays with
// the usage while it names the same material; moved to another material, the
// whole quantity is the usage's own.
const UPSERT_USAGE_SQL = `INSERT INTO material_usages (id, material_id, project_id, usage_date, quantity, cost_price, note, created_at, updated_at)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)
ON CONFLICT(id) DO UPDATE SET material_id = excluded.material_id, project_id = excluded.project_id,
  usage_date = excluded.usage_date, quantity = excluded.quantity, note = excluded.note, updated_at = excluded.updated_at,
  invoice_booked_quantity = CASE WHEN material_usages.material_id = excluded.material_id THEN material_usages.invoice_booked_quantity ELSE 0 END`;

// The stored usage's own price, else the material's price of this moment
// (0 for a material that is gone: its usage will be refused anyway).
async function frozenCostPrice(usage: MaterialUsage): Promise<number> {
  const db = await getDb();
  const stored = await db.select<{ cost_price: number | null }>("SELECT cost_price FROM material_usages WHERE id = $1", [usage.id]);
  if (stored.length > 0) return stored[0].cost_price ?? 0;
  const materials = await db.select<{ purchase_price: number | null; calculation_purchase_price: number | null }>(
    "SELECT purchase_price, calculation_purchase_price FROM materials WHERE id = $1",
    [usage.materialId],
  );
  const found = materials[0];
  return found ? materialCostPrice({ purchasePrice: found.purchase_price ?? 0, calculationPurchasePrice: found.calculation_purchase_price ?? 0 }) : 0;
}

const emptyToNull = (value: string | null | undefined) => (value ? value : null);

// The stored quantity goes back to its stored material and the new one off
// the (possibly other) material, with the row, as one unit: a usage refused
// because its material or project was deleted meanwhile moves no stock, and
// saving it again from the open dialog cannot move it twice.
export async function saveMaterialUsage(usage: MaterialUsage): Promise<void> {
  assertUsageQuantity(usage.quantity);
  const costPrice = await frozenCostPrice(usage);
  await dbTransaction(
    saveStockRecordStatements("material_usages", usage, {
      query: UPSERT_USAGE_SQL,
      values: [
        usage.id,
        usage.materialId,
        emptyToNull(usage.projectId),
        usage.usageDate,
        usage.quantity,
        costPrice,
        usage.note ?? "",
        usage.createdAt,
        usage.updatedAt,
      ],
    }),
  );
}

// Gives the quantity back to the stock (the stock only) and deletes the row.
// An unknown id changes nothing.
export async function deleteMaterialUsage(id: string): Promise<void> {
  await dbTransaction(deleteStockRecordStatements("material_usages", id));
}

// Reading a project archive back: a usage already there stays as it is, and
// the stock is not touched, since the archive's usages were taken from it
// when they were first recorded. Reading the same archive twice is harmless.
export async function importMaterialUsage(projectId: string | null, usage: Partial<MaterialUsage> & Pick<MaterialUsage, "id">): Promise<void> {
  const db = await getDb();
  await dbExecute(
    db,
    `INSERT INTO material_usages (id, material_id, project_id, usage_date, quantity, cost_price, note, created_at, updated_at)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)
ON CONFLICT(id) DO NOTHING`,
    [
      usage.id,
      usage.materialId,
      emptyToNull(projectId),
      usage.usageDate,
      usage.quantity ?? 0,
      usage.costPrice ?? 0,
      usage.note ?? "",
      usage.createdAt,
      usage.updatedAt,
    ],
  );
}
