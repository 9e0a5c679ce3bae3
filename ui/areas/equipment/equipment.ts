import { dbExecute, getDb } from "../../db/database";
import { ensureEquipmentTable } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";

// The register of operating equipment (vehicles, machines, devices, tools).
// The only code that writes equipment_assets. The table is made on first
// use, so every operation runs the ensure step first; it writes, and so even
// the list is refused while the restore guard blocks writes. Failures of the
// database reach the caller unchanged.

export const EQUIPMENT_CATEGORIES = ["Gerät", "Fahrzeug", "Maschine", "Werkzeug", "Sonstiges"] as const;

export const EQUIPMENT_STATUSES = [
  { value: "active", label: "aktiv" },
  { value: "maintenance", label: "Wartung" },
  { value: "inactive", label: "außer Betrieb" },
] as const;

const DEFAULT_CATEGORY = "Gerät";
const DEFAULT_STATUS = "active";

export interface EquipmentAsset {
  id: string;
  name: string;
  category: string;
  inventoryNumber: string;
  manufacturer: string;
  model: string;
  licensePlate: string;
  status: string;
  notes: string;
  createdAt: string;
  updatedAt: string;
}

// An empty id marks an asset not stored yet.
export const newEquipmentRecord: EquipmentAsset = {
  id: "",
  name: "",
  category: DEFAULT_CATEGORY,
  inventoryNumber: "",
  manufacturer: "",
  model: "",
  licensePlate: "",
  status: DEFAULT_STATUS,
  notes: "",
  createdAt: "",
  updatedAt: "",
};

interface EquipmentRow {
  id: string;
  name: string;
  category: string;
  inventory_number: string;
  manufacturer: string;
  model: string;
  license_plate: string;
  status: string;
  notes: string;
  created_at: string;
  updated_at: string;
}

function mapEquipmentRow(row: EquipmentRow): EquipmentAsset {
  return {
    id: row.id,
    name: row.name,
    category: row.category,
    inventoryNumber: row.inventory_number,
    manufacturer: row.manufacturer,
    model: row.model,
    licensePlate: row.license_plate,
    status: row.status,
    notes: row.notes,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

// Plain text order of the names: capitals before small letters.
export async function listEquipment(): Promise<EquipmentAsset[]> {
  const db = await getDb();
  await ensureEquipmentTable(db);
  const rows = await db.select<EquipmentRow>("SELECT * FROM equipment_assets ORDER BY name ASC");
  return rows.map(mapEquipmentRow);
}

const SAVE_EQUIPMENT_SQL = `INSERT INTO equipment_assets (id, name, category, inventory_number, manufacturer, model,
  license_plate, status, notes, created_at, updated_at)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $10)
ON CONFLICT(id) DO UPDATE SET name = excluded.name, category = excluded.category,
  inventory_number = excluded.inventory_number, manufacturer = excluded.manufacturer, model = excluded.model,
  license_plate = excluded.license_plate, status = excluded.status, notes = excluded.notes,
  updated_at = excluded.updated_at`;

export async function saveEquipment(asset: EquipmentAsset): Promise<string> {
  const db = await getDb();
  await ensureEquipmentTable(db);
  const id = asset.id || crypto.randomUUID();
  await dbExecute(db, SAVE_EQUIPMENT_SQL, [
    id,
    (asset.name ?? "").trim(),
    asset.category || DEFAULT_CATEGORY,
    asset.inventoryNumber || "",
    asset.manufacturer || "",
    asset.model || "",
    asset.licensePlate || "",
    asset.status || DEFAULT_STATUS,
    asset.notes || "",
    nowIso(),
  ]);
  return id;
}

export async function deleteEquipment(id: string): Promise<void> {
  const db = await getDb();
  await ensureEquipmentTable(db);
  await dbExecute(db, "DELETE FROM equipment_assets WHERE id = $1", [id]);
}
