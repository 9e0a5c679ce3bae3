import { dbExecute, getDb } from "../../db/database";
import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";

// Labour-rate profiles: the hourly rate charged for one kind of worker. The
// only code that writes labor_rate_profiles. Failures of the database reach
// the caller unchanged.

export interface LaborRateProfile {
  id: string;
  name: string;
  baseHourlyWage: number;
  laborBurdenPercent: number;
  overheadPercent: number;
  profitPercent: number;
  laborCostHourly: number;
  overheadCostHourly: number;
  calculatedHourlyRate: number;
  active: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface LaborRateFigures {
  laborCostHourly: number;
  overheadCostHourly: number;
  calculatedHourlyRate: number;
}

type RateInputs = Pick<LaborRateProfile, "baseHourlyWage" | "laborBurdenPercent" | "overheadPercent" | "profitPercent">;

function num(value: unknown): number {
  const n = Number(value ?? 0);
  return Number.isFinite(n) ? n : 0;
}

// Unrounded: the page shows two decimals, the post-calculation multiplies on.
export function calculateLaborRate(inputs: Partial<RateInputs>): LaborRateFigures {
  const laborCostHourly = num(inputs.baseHourlyWage) * (1 + num(inputs.laborBurdenPercent) / 100);
  const overheadCostHourly = (laborCostHourly * num(inputs.overheadPercent)) / 100;
  const calculatedHourlyRate = (laborCostHourly + overheadCostHourly) * (1 + num(inputs.profitPercent) / 100);
  return { laborCostHourly, overheadCostHourly, calculatedHourlyRate };
}

export const PROFILE_IN_USE_MESSAGE = "Der Lohnkalkulationsansatz wird noch im Leistungsstamm verwendet.";
export const PROFILE_NAME_TAKEN_MESSAGE = "Ein Lohnkalkulationsansatz mit dieser Bezeichnung ist bereits vorhanden.";

interface LaborRateProfileRow {
  id: string;
  name: string;
  base_hourly_wage: number | null;
  labor_burden_percent: number | null;
  overhead_percent: number | null;
  profit_percent: number | null;
  labor_cost_hourly: number | null;
  overhead_cost_hourly: number | null;
  calculated_hourly_rate: number | null;
  active: number | null;
  created_at: string;
  updated_at: string;
}

function mapProfileRow(row: LaborRateProfileRow): LaborRateProfile {
  return {
    id: row.id,
    name: row.name,
    baseHourlyWage: num(row.base_hourly_wage),
    laborBurdenPercent: num(row.labor_burden_percent),
    overheadPercent: num(row.overhead_percent),
    profitPercent: num(row.profit_percent),
    laborCostHourly: num(row.labor_cost_hourly),
    overheadCostHourly: num(row.overhead_cost_hourly),
    calculatedHourlyRate: num(row.calculated_hourly_rate),
    active: Number(row.active ?? 1) !== 0,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

// Plain text order: capitals before small letters.
export async function listLaborRateProfiles(): Promise<LaborRateProfile[]> {
  const db = await getDb();
  const rows = await db.select<LaborRateProfileRow>("SELECT * FROM labor_rate_profiles ORDER BY name ASC");
  return rows.map(mapProfileRow);
}

const SAVE_PROFILE_SQL = `INSERT INTO labor_rate_profiles (id, name, base_hourly_wage, labor_burden_percent,
  overhead_percent, profit_percent, labor_cost_hourly, overhead_cost_hourly, calculated_hourly_rate, active,
  created_at, updated_at)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)
ON CONFLICT(id) DO UPDATE SET name = excluded.name, base_hourly_wage = excluded.base_hourly_wage,
  labor_burden_percent = excluded.labor_burden_percent, overhead_percent = excluded.overhead_percent,
  profit_percent = excluded.profit_percent, labor_cost_hourly = excluded.labor_cost_hourly,
  overhead_cost_hourly = excluded.overhead_cost_hourly, calculated_hourly_rate = excluded.calculated_hourly_rate,
  active = excluded.active, updated_at = excluded.updated_at`;

// The record's own derived fields are ignored: what is stored always agrees
// with the four inputs beside it.
export async function saveLaborRateProfile(profile: LaborRateProfile): Promise<string> {
  const figures = calculateLaborRate(profile);
  const updatedAt = profile.updatedAt || nowIso();
  const db = await getDb();
  await dbExecute(db, SAVE_PROFILE_SQL, [
    profile.id,
    String(profile.name ?? "").trim(),
    num(profile.baseHourlyWage),
    num(profile.laborBurdenPercent),
    num(profile.overheadPercent),
    num(profile.profitPercent),
    figures.laborCostHourly,
    figures.overheadCostHourly,
    figures.calculatedHourlyRate,
    profile.active === false ? 0 : 1,
    profile.createdAt || updatedAt,
    updatedAt,
  ]);
  return profile.id;
}

// The deletion repeats the check in its own statement, so a service that is
// given the profile between the count and the deletion still keeps it.
export async function deleteLaborRateProfile(id: string): Promise<void> {
  const db = await getDb();
  const used = await db.select<{ n: number }>(
    "SELECT COUNT(*) AS n FROM service_catalog WHERE labor_rate_profile_id = $1",
    [id],
  );
  if (num(used[0]?.n) > 0) throw new Error(PROFILE_IN_USE_MESSAGE);
  await dbExecute(
    db,
    "DELETE FROM labor_rate_profiles WHERE id = $1 AND NOT EXISTS (SELECT 1 FROM service_catalog WHERE labor_rate_profile_id = $1)",
    [id],
  );
}

export function newLaborRateProfile(): LaborRateProfile {
  const stamp = nowIso();
  return {
    id: crypto.randomUUID(),
    name: "",
    baseHourlyWage: 0,
    laborBurdenPercent: 0,
    overheadPercent: 0,
    profitPercent: 0,
    laborCostHourly: 0,
    overheadCostHourly: 0,
    calculatedHourlyRate: 0,
    active: true,
    createdAt: stamp,
    updatedAt: stamp,
  };
}

// The database names the unique column; the user is told in words.
export function laborRateSaveErrorText(error: unknown): string {
  const text = errorText(error);
  if (/UNIQUE constraint failed: labor_rate_profiles\.name/i.test(text)) return PROFILE_NAME_TAKEN_MESSAGE;
  return `Lohnkalkulationsansatz konnte nicht gespeichert werden: ${text}`;
}
