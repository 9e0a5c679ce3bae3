import { dbExecute, dbTransaction, getDb, type SqlDatabase, type SqlStatement } from "../../db/database";
import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import type { LaborRateProfile } from "./laborRates";

// The service catalogue and the materials one unit of a service consumes. The
// only code that writes service_catalog and service_materials. Failures of
// the database reach the caller unchanged.

export interface CatalogService {
  id: string;
  serviceNumber: string;
  name: string;
  description: string;
  unit: string;
  timePerUnit: number;
  laborRateProfileId: string | null;
  hourlyRate: number;
  laborCost: number;
  equipmentCost: number;
  otherCost: number;
  materialCost: number;
  baseCost: number;
  markupPercent: number;
  calculatedPrice: number;
  salePrice: number;
  active: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface ServiceMaterialLine {
  id: string;
  serviceId: string;
  materialId: string;
  quantityPerUnit: number;
  materialName: string;
  materialUnit: string;
  materialPrice: number;
  calculatedCost: number;
  createdAt: string;
  updatedAt: string;
}

export interface ServiceBulkChange {
  timePerUnit?: number;
  hourlyRate?: number;
  equipmentCost?: number;
  otherCost?: number;
  markupPercent?: number;
  salePrice?: number;
  unit?: string;
  active?: boolean;
}

export const DEFAULT_SERVICE_UNIT = "m²";

function num(value: unknown): number {
  const n = Number(value ?? 0);
  return Number.isFinite(n) ? n : 0;
}

// --- the unit calculation ------------------------------------------------------

export interface ServiceCalculationInputs {
  timePerUnit?: number | null;
  hourlyRate?: number | null;
  materialCost?: number | null;
  equipmentCost?: number | null;
  otherCost?: number | null;
  markupPercent?: number | null;
}

export interface ServiceCalculation {
  laborCost: number;
  baseCost: number;
  calculatedPrice: number;
}

// Minutes times the rate per minute, exactly in this order: 12 min at 48 €/h
// is 9.600000000000001, and every page must show and store the same figure.
export function calculateService(inputs: ServiceCalculationInputs): ServiceCalculation {
  const laborCost = num(inputs.timePerUnit) * (num(inputs.hourlyRate) / 60);
  const baseCost = laborCost + num(inputs.materialCost) + num(inputs.equipmentCost) + num(inputs.otherCost);
  const calculatedPrice = baseCost * (1 + num(inputs.markupPercent) / 100);
  return { laborCost, baseCost, calculatedPrice };
}

// --- numbering and defaults -----------------------------------------------------

const FIRST_SERVICE_NUMBER_BEFORE = 999n;
const DIGITS_ONLY = /^\d+$/;

// Counted in BigInt: imported catalogues bring long numbers, and above 2^53 a
// Number loses the "+1", so the page would offer a number already taken and
// every new service would be refused. Other texts that read as a finite
// number count with their whole part; texts that do not are left out.
export function nextServiceNumber(services: readonly Pick<CatalogService, "serviceNumber">[]): string {
  let highest = FIRST_SERVICE_NUMBER_BEFORE;
  for (const service of services) {
    const text = String(service.serviceNumber ?? "").trim();
    if (text === "") continue;
    const value = DIGITS_ONLY.test(text) ? BigInt(text) : Number(text);
    const whole = typeof value === "bigint" ? value : Number.isFinite(value) ? BigInt(Math.floor(value)) : null;
    if (whole !== null && whole > highest) highest = whole;
  }
  return (highest + 1n).toString();
}

export function defaultLaborRateProfile(profiles: readonly LaborRateProfile[]): LaborRateProfile | null {
  return profiles.find((profile) => profile.active && profile.name.trim().toLowerCase() === "geselle") ?? null;
}

export function newServiceRecord(serviceNumber: string): CatalogService {
  const stamp = nowIso();
  return {
    id: crypto.randomUUID(),
    serviceNumber,
    name: "",
    description: "",
    unit: DEFAULT_SERVICE_UNIT,
    timePerUnit: 0,
    laborRateProfileId: null,
    hourlyRate: 0,
    laborCost: 0,
    equipmentCost: 0,
    otherCost: 0,
    materialCost: 0,
    baseCost: 0,
    markupPercent: 0,
    calculatedPrice: 0,
    salePrice: 0,
    active: true,
    createdAt: stamp,
    updatedAt: stamp,
  };
}

// A new service as every creator prepares it: the next number and, when the
// firm has one, the journeyman's profile with its rate.
export function prepareNewService(
  services: readonly Pick<CatalogService, "serviceNumber">[],
  profiles: readonly LaborRateProfile[],
): CatalogService {
  const record = newServiceRecord(nextServiceNumber(services));
  const profile = defaultLaborRateProfile(profiles);
  if (profile) {
    record.laborRateProfileId = profile.id;
    record.hourlyRate = profile.calculatedHourlyRate;
  }
  return record;
}

// --- reading ------------------------------------------------------------------

interface ServiceRow {
  id: string;
  service_number: string | number | null;
  name: string | null;
  description: string | null;
  unit: string | null;
  time_per_unit: number | null;
  labor_rate_profile_id: string | null;
  hourly_rate: number | null;
  labor_cost: number | null;
  equipment_cost: number | null;
  other_cost: number | null;
  material_cost: number | null;
  base_cost: number | null;
  markup_percent: number | null;
  calculated_price: number | null;
  sale_price: number | null;
  active: number | null;
  created_at: string;
  updated_at: string;
}

function mapServiceRow(row: ServiceRow): CatalogService {
  return {
    id: row.id,
    serviceNumber: row.service_number === null || row.service_number === undefined ? "" : String(row.service_number),
    name: row.name ?? "",
    description: row.description ?? "",
    unit: row.unit ?? "",
    timePerUnit: num(row.time_per_unit),
    laborRateProfileId: row.labor_rate_profile_id ? row.labor_rate_profile_id : null,
    hourlyRate: num(row.hourly_rate),
    laborCost: num(row.labor_cost),
    equipmentCost: num(row.equipment_cost),
    otherCost: num(row.other_cost),
    materialCost: num(row.material_cost),
    baseCost: num(row.base_cost),
    markupPercent: num(row.markup_percent),
    calculatedPrice: num(row.calculated_price),
    salePrice: num(row.sale_price),
    active: Number(row.active ?? 1) !== 0,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

// Plain text order ("10000" between "1000" and "1001"); callers that need
// the natural order sort themselves.
export async function listServices(): Promise<CatalogService[]> {
  const db = await getDb();
  const rows = await db.select<ServiceRow>("SELECT * FROM service_catalog ORDER BY CAST(service_number AS TEXT) ASC");
  return rows.map(mapServiceRow);
}

// The line's material price: its calculated cost price when above 0, else the
// purchase price, in SQL so that the material cost sums what the lines show.
const LINE_PRICE_SQL =
  "CASE WHEN COALESCE(m.calculation_purchase_price, 0) > 0 THEN m.calculation_purchase_price ELSE COALESCE(m.purchase_price, 0) END";

interface LineRow {
  id: string;
  service_id: string;
  material_id: string;
  quantity_per_unit: number | null;
  material_name: string | null;
  material_unit: string | null;
  material_price: number | null;
  created_at: string;
  updated_at: string;
}

export async function listServiceMaterials(serviceId: string): Promise<ServiceMaterialLine[]> {
  const db = await getDb();
  const rows = await db.select<LineRow>(
    `SELECT sm.id, sm.service_id, sm.material_id, sm.quantity_per_unit, m.name AS material_name,
       m.unit AS material_unit, ${LINE_PRICE_SQL} AS material_price, sm.created_at, sm.updated_at
     FROM service_materials sm JOIN materials m ON m.id = sm.material_id
     WHERE sm.service_id = $1
     ORDER BY CAST(m.article_number AS TEXT) ASC`,
    [serviceId],
  );
  return rows.map((row) => {
    const quantityPerUnit = num(row.quantity_per_unit);
    const materialPrice = num(row.material_price);
    return {
      id: row.id,
      serviceId: row.service_id,
      materialId: row.material_id,
      quantityPerUnit,
      materialName: row.material_name ?? "",
      materialUnit: row.material_unit ?? "",
      materialPrice,
      calculatedCost: quantityPerUnit * materialPrice,
      createdAt: row.created_at,
      updatedAt: row.updated_at,
    };
  });
}

// --- writing ------------------------------------------------------------------

const SAVE_SERVICE_SQL = `INSERT INTO service_catalog (id, service_number, name, description, unit, time_per_unit,
  labor_rate_profile_id, hourly_rate, labor_cost, base_cost, calculated_price, equipment_cost, other_cost,
  material_cost, markup_percent, sale_price, active, created_at, updated_at)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19)
ON CONFLICT(id) DO UPDATE SET service_number = excluded.service_number, name = excluded.name,
  description = excluded.description, unit = excluded.unit, time_per_unit = excluded.time_per_unit,
  labor_rate_profile_id = excluded.labor_rate_profile_id, hourly_rate = excluded.hourly_rate,
  labor_cost = excluded.labor_cost, base_cost = excluded.base_cost, calculated_price = excluded.calculated_price,
  equipment_cost = excluded.equipment_cost, other_cost = excluded.other_cost, material_cost = excluded.material_cost,
  markup_percent = excluded.markup_percent, sale_price = excluded.sale_price, active = excluded.active,
  updated_at = excluded.updated_at`;

// Material cost and sale price are stored as given; labour, base and
// calculated price are derived here, whatever the record says.
export async function saveService(service: CatalogService): Promise<void> {
  const updatedAt = service.updatedAt || nowIso();
  const figures = calculateService(service);
  const db = await getDb();
  await dbExecute(db, SAVE_SERVICE_SQL, [
    service.id,
    service.serviceNumber,
    String(service.name ?? "").trim(),
    service.description ?? "",
    service.unit ?? DEFAULT_SERVICE_UNIT,
    num(service.timePerUnit),
    service.laborRateProfileId || null,
    num(service.hourlyRate),
    figures.laborCost,
    figures.baseCost,
    figures.calculatedPrice,
    num(service.equipmentCost),
    num(service.otherCost),
    num(service.materialCost),
    num(service.markupPercent),
    num(service.salePrice),
    service.active === false ? 0 : 1,
    service.createdAt || updatedAt,
    updatedAt,
  ]);
}

const BULK_UPDATE_SQL = `UPDATE service_catalog SET time_per_unit = $1, hourly_rate = $2, labor_cost = $3,
  equipment_cost = $4, other_cost = $5, base_cost = $6, markup_percent = $7, calculated_price = $8,
  sale_price = $9, unit = $10, active = $11, updated_at = $12
WHERE id = $13`;

// The selected rows are read in one query and written in one transaction: a
// mass change either changes every service or none, so a failure never
// leaves part of the selection at the new rate while the page reports the
// whole as failed. The profile reference stays even when the rate changes,
// and the sale price is never derived from the new calculated price.
export async function bulkUpdateServices(ids: readonly string[], change: ServiceBulkChange): Promise<number> {
  if (ids.length === 0) return 0;
  const db = await getDb();
  const stamp = nowIso();
  const rows = await db.select<ServiceRow>("SELECT * FROM service_catalog WHERE id IN (SELECT value FROM json_each($1))", [
    JSON.stringify(ids),
  ]);
  const storedById = new Map(rows.map((row) => [row.id, mapServiceRow(row)]));
  const statements: SqlStatement[] = [];
  for (const id of ids) {
    const stored = storedById.get(id);
    if (!stored) continue;
    const inputs = {
      timePerUnit: change.timePerUnit ?? stored.timePerUnit,
      hourlyRate: change.hourlyRate ?? stored.hourlyRate,
      equipmentCost: change.equipmentCost ?? stored.equipmentCost,
      otherCost: change.otherCost ?? stored.otherCost,
      markupPercent: change.markupPercent ?? stored.markupPercent,
      materialCost: stored.materialCost,
    };
    const figures = calculateService(inputs);
    const active = change.active ?? stored.active;
    statements.push({
      query: BULK_UPDATE_SQL,
      values: [
        inputs.timePerUnit,
        inputs.hourlyRate,
        figures.laborCost,
        inputs.equipmentCost,
        inputs.otherCost,
        figures.baseCost,
        inputs.markupPercent,
        figures.calculatedPrice,
        change.salePrice ?? stored.salePrice,
        (change.unit ?? stored.unit) || DEFAULT_SERVICE_UNIT,
        active ? 1 : 0,
        stamp,
        id,
      ],
    });
  }
  if (statements.length > 0) await dbTransaction(db, statements);
  return ids.length;
}

// One statement: the lines go with the service by the schema's cascade, so a
// failure leaves service and lines together. Quote and invoice items keep the
// service id and their frozen copy.
export async function deleteService(id: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM service_catalog WHERE id = $1", [id]);
}

export interface ServiceMaterialInput {
  id?: string | null;
  serviceId: string;
  materialId: string;
  quantityPerUnit: number;
}

// Keyed by service and material: a second line for the same material changes
// the existing one, which keeps its id. The line and the service's recalculated
// costs are written together: a service never counts lines it does not have.
export async function saveServiceMaterial(line: ServiceMaterialInput): Promise<string> {
  const id = line.id || crypto.randomUUID();
  const stamp = nowIso();
  const quantity = num(line.quantityPerUnit);
  const db = await getDb();
  const otherLines = await lineCostSum(db, "sm.material_id <> $2", [line.serviceId, line.materialId]);
  const priced = await db.select<{ price: number | null }>(
    `SELECT ${LINE_PRICE_SQL} AS price FROM materials m WHERE m.id = $1`,
    [line.materialId],
  );
  const costUpdate = await serviceCostUpdate(db, line.serviceId, otherLines + quantity * num(priced[0]?.price), stamp);
  await dbTransaction(db, [
    {
      query: `INSERT INTO service_materials (id, service_id, material_id, quantity_per_unit, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, $5)
     ON CONFLICT(service_id, material_id) DO UPDATE SET quantity_per_unit = excluded.quantity_per_unit,
       updated_at = excluded.updated_at`,
      values: [id, line.serviceId, line.materialId, quantity, stamp],
    },
    ...costUpdate,
  ]);
  return id;
}

export async function deleteServiceMaterial(lineId: string, serviceId: string): Promise<void> {
  const db = await getDb();
  const remaining = await lineCostSum(db, "sm.id <> $2", [serviceId, lineId]);
  const costUpdate = await serviceCostUpdate(db, serviceId, remaining, nowIso());
  await dbTransaction(db, [{ query: "DELETE FROM service_materials WHERE id = $1", values: [lineId] }, ...costUpdate]);
}

// The sale price stays: it is what quotes take, and only a person changes it.
export async function recalculateServiceCosts(serviceId: string): Promise<void> {
  const db = await getDb();
  const costUpdate = await serviceCostUpdate(db, serviceId, await lineCostSum(db, "1 = 1", [serviceId]), nowIso());
  if (costUpdate.length > 0) await dbTransaction(db, costUpdate);
}

// Σ quantity × line price over the service's lines that pass `filter`.
async function lineCostSum(db: SqlDatabase, filter: string, values: unknown[]): Promise<number> {
  const sums = await db.select<{ material_cost: number | null }>(
    `SELECT SUM(sm.quantity_per_unit * ${LINE_PRICE_SQL}) AS material_cost
     FROM service_materials sm JOIN materials m ON m.id = sm.material_id WHERE sm.service_id = $1 AND ${filter}`,
    values,
  );
  return num(sums[0]?.material_cost);
}

// The UPDATE that stores the service's figures for the given material cost;
// none for a service that does not exist.
async function serviceCostUpdate(
  db: SqlDatabase,
  serviceId: string,
  materialCost: number,
  stamp: string,
): Promise<SqlStatement[]> {
  const rows = await db.select<ServiceRow>("SELECT * FROM service_catalog WHERE id = $1", [serviceId]);
  if (rows.length === 0) return [];
  const figures = calculateService({ ...mapServiceRow(rows[0]), materialCost });
  return [
    {
      query: `UPDATE service_catalog SET labor_cost = $1, material_cost = $2, base_cost = $3, calculated_price = $4,
       updated_at = $5 WHERE id = $6`,
      values: [figures.laborCost, materialCost, figures.baseCost, figures.calculatedPrice, stamp, serviceId],
    },
  ];
}

// The database names the unique column; the user is told the number.
export function serviceSaveErrorText(error: unknown, service: Pick<CatalogService, "serviceNumber">): string {
  const text = errorText(error);
  if (/UNIQUE constraint failed: service_catalog\.service_number/i.test(text)) {
    return `Die Leistungsnummer ${service.serviceNumber} ist bereits vergeben.`;
  }
  return `Leistung konnte nicht gespeichert werden: ${text}`;
}
