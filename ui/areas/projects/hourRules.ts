import { centsToEuros, lineCents } from "../../lib/money";
import type { DocumentItem } from "../quotes/documentItems";

// Hour rules shared by the projects page, the time tracking, the planning
// board and the post-calculation. Pure functions: no database, no clock.

export const MISSING_TIMES_TEXT = "Bitte Beginn und Ende eingeben.";
export const INVALID_TIMES_TEXT = "Bitte gültige Uhrzeiten zwischen 00:00 und 23:59 eingeben.";
export const NO_WORK_TIME_TEXT = "Die Arbeitszeit muss größer als 0 sein.";

const MINUTES_PER_DAY = 24 * 60;
// Seconds, as a time field with a finer step writes them, are ignored.
const TIME_OF_DAY = /^\s*(\d{1,2}):(\d{2})(?::\d{2})?\s*$/;

// Anything that is no finite number (empty, null, text) counts 0.
export function finiteOrZero(value: unknown): number {
  if (value === null || value === undefined || value === "") return 0;
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

function isBlank(value: string | null | undefined): boolean {
  return value === null || value === undefined || value.trim() === "";
}

// Minutes since midnight of a time of day between 00:00 and 23:59; null for
// anything else ("24:30", "8 Uhr", an empty text), so a time a time field
// cannot show never counts as working time.
export function minutesOfDay(time: string | null | undefined): number | null {
  if (typeof time !== "string") return null;
  const match = TIME_OF_DAY.exec(time);
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return null;
  return hours * 60 + minutes;
}

// "HH:MM" of a minute of the day; callers keep it inside the day.
export function timeOfDayText(minutes: number): string {
  const clamped = Math.min(Math.max(Math.round(minutes), 0), MINUTES_PER_DAY - 1);
  const hours = Math.floor(clamped / 60);
  return `${String(hours).padStart(2, "0")}:${String(clamped % 60).padStart(2, "0")}`;
}

// Working minutes of one entry: end less start less break, never negative.
// An empty or unreadable time makes the entry worth nothing rather than a
// NaN that would slip through every comparison.
export function workMinutes(
  startTime: string | null | undefined,
  endTime: string | null | undefined,
  breakMinutes: number | string | null | undefined,
): number {
  const start = minutesOfDay(startTime);
  const end = minutesOfDay(endTime);
  if (start === null || end === null) return 0;
  const pause = Math.max(0, finiteOrZero(breakMinutes));
  return Math.max(0, Math.round(end - start - pause));
}

// The checks before a time entry is saved, in the order the user meets them.
// Returns the refusal text, or null when the entry may be saved.
export function timeEntryCheckText(entry: {
  startTime: string | null | undefined;
  endTime: string | null | undefined;
  breakMinutes: number | string | null | undefined;
}): string | null {
  if (isBlank(entry.startTime) || isBlank(entry.endTime)) return MISSING_TIMES_TEXT;
  if (minutesOfDay(entry.startTime) === null || minutesOfDay(entry.endTime) === null) return INVALID_TIMES_TEXT;
  if (workMinutes(entry.startTime, entry.endTime, entry.breakMinutes) <= 0) return NO_WORK_TIME_TEXT;
  return null;
}

// Actual hours of a set of entries (the caller picks the project's).
export function actualHours(
  entries: readonly { startTime: string; endTime: string; breakMinutes: number | null | undefined }[],
): number {
  let minutes = 0;
  for (const entry of entries) minutes += workMinutes(entry.startTime, entry.endTime, entry.breakMinutes);
  return minutes / 60;
}

// --- calculated hours of a project -------------------------------------------------

export type HoursItem = Pick<DocumentItem, "quantity"> &
  Partial<Pick<DocumentItem, "itemType" | "serviceId">> & {
    serviceSnapshot?: { timePerUnit?: number | null } | null;
  };

export interface CatalogueTime {
  id: string;
  timePerUnit: number | null | undefined;
}

// The project editor and the post-calculation count only items that carry a
// frozen service calculation; a project without quote (null) has 0 hours.
export function calculatedProjectHours(quoteItems: readonly HoursItem[] | null): number;
// The planning board counts every position and falls back to the catalogue
// service as it is stored now; a project without quote has no budget (null).
export function calculatedProjectHours(
  quoteItems: readonly HoursItem[] | null,
  catalogue: readonly CatalogueTime[],
): number | null;
export function calculatedProjectHours(
  quoteItems: readonly HoursItem[] | null,
  catalogue?: readonly CatalogueTime[],
): number | null {
  const planningBoard = catalogue !== undefined;
  if (quoteItems === null) return planningBoard ? null : 0;
  const catalogueTimes = new Map((catalogue ?? []).map((service) => [service.id, service.timePerUnit]));
  let minutes = 0;
  for (const item of quoteItems) {
    let perUnit: number;
    if (planningBoard) {
      if (item.itemType === "text") continue;
      perUnit = item.serviceSnapshot
        ? finiteOrZero(item.serviceSnapshot.timePerUnit)
        : finiteOrZero(item.serviceId ? catalogueTimes.get(item.serviceId) : 0);
    } else {
      if (!item.serviceSnapshot) continue;
      perUnit = finiteOrZero(item.serviceSnapshot.timePerUnit);
    }
    minutes += finiteOrZero(item.quantity) * perUnit;
  }
  return minutes / 60;
}

// --- budget warning of the planning board ------------------------------------------

export interface BudgetState {
  // Planned hours of the project with the form's value in place of the edited assignment.
  totalHours: number;
  // Budget less total; null without a budget.
  remainingHours: number | null;
  exceeded: boolean;
}

// Tolerance for sums of decimal hours such as 0.1 + 0.2.
const BUDGET_TOLERANCE = 0.000001;

export function budgetState(
  budgetHours: number | null,
  assignments: readonly { id: string; projectId: string; plannedHours: number | null | undefined }[],
  edited: { id: string | null; projectId: string; plannedHours: number | string | null | undefined },
): BudgetState {
  let totalHours = finiteOrZero(edited.plannedHours);
  for (const assignment of assignments) {
    if (assignment.projectId !== edited.projectId || assignment.id === edited.id) continue;
    totalHours += finiteOrZero(assignment.plannedHours);
  }
  if (budgetHours === null || !Number.isFinite(budgetHours)) {
    return { totalHours, remainingHours: null, exceeded: false };
  }
  return {
    totalHours,
    remainingHours: budgetHours - totalHours,
    exceeded: totalHours > budgetHours + BUDGET_TOLERANCE,
  };
}

// --- labour cost ---------------------------------------------------------------------

export interface LaborCostRates {
  id: string;
  laborCostHourly: number;
  overheadCostHourly: number;
}

// Cost of one entry at the rates of the profile its employee names, in euros
// rounded to the cent; an employee without profile, or with a deleted one,
// costs nothing. Worked out in whole minutes and exact cents: hours times
// rate in binary holds 7.5 h at 45.33 €/h as 339.97499…, a cent short.
export function timeEntryLaborCost(
  entry: { startTime: string; endTime: string; breakMinutes: number | null | undefined },
  employee: { laborRateProfileId: string | null | undefined } | null | undefined,
  profiles: readonly LaborCostRates[],
): number {
  const profileId = employee?.laborRateProfileId;
  if (!profileId) return 0;
  const profile = profiles.find((candidate) => candidate.id === profileId);
  if (!profile) return 0;
  const minutes = workMinutes(entry.startTime, entry.endTime, entry.breakMinutes);
  const minuteCents = lineCents(minutes, finiteOrZero(profile.laborCostHourly)) + lineCents(minutes, finiteOrZero(profile.overheadCostHourly));
  return centsToEuros(Math.round(minuteCents / 60));
}
