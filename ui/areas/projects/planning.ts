import { addDays, escapeHtml, formatDisplayDate, formatHoursText } from "../../lib/format";
import { listQuoteItemHoursByQuote } from "../quotes/quoteItems";
import { listServices } from "../services/services";
import type { Employee, ProjectAssignment } from "./employees";
import { calculatedProjectHours } from "./hourRules";
import type { Project } from "./projects";

// The week arithmetic, budgets, printer memory and printout of the planning
// board. Dates are "YYYY-MM-DD" texts worked on as calendar days: going
// through a local Date and back through toISOString moves the day in zones
// east of UTC+12, where local noon is still the previous day in UTC.

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

function utcNoon(date: string): Date {
  const match = ISO_DATE.exec(date);
  if (!match) throw new RangeError(`Ungültiges Datum: ${date}`);
  return new Date(Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12));
}

// The Monday of the date's week; weeks run Monday to Sunday.
export function weekStart(date: string): string {
  const daysSinceMonday = (utcNoon(date).getUTCDay() + 6) % 7;
  return addDays(date, -daysSinceMonday);
}

export function weekDays(monday: string): string[] {
  return Array.from({ length: 7 }, (_, index) => addDays(monday, index));
}

const weekdayFormat = new Intl.DateTimeFormat("de-DE", { weekday: "short", day: "2-digit", month: "2-digit", timeZone: "UTC" });
const weekStartFormat = new Intl.DateTimeFormat("de-DE", { day: "2-digit", month: "2-digit", year: "numeric", timeZone: "UTC" });

// "Mo., 03.03." for a Monday, 3 March.
export function formatWeekdayDate(date: string): string {
  return weekdayFormat.format(utcNoon(date));
}

// "24.03.2025", the week bar's form of the week start.
export function formatWeekStart(date: string): string {
  return weekStartFormat.format(utcNoon(date));
}

// --- budgets -------------------------------------------------------------------------

// Hours per project id from its quote; a project without quote has no budget.
export type ProjectBudgets = Map<string, number | null>;

// One SELECT of the services and one of the items of all the projects' quotes,
// of these only what the hours are made of.
export async function loadProjectBudgets(projects: readonly Project[]): Promise<ProjectBudgets> {
  const quoteIds = [...new Set(projects.flatMap((project) => (project.quoteId ? [project.quoteId] : [])))];
  const [services, itemsByQuote] = await Promise.all([listServices(), listQuoteItemHoursByQuote(quoteIds)]);
  const catalogue = services.map((service) => ({ id: service.id, timePerUnit: service.timePerUnit }));
  const budgets: ProjectBudgets = new Map();
  for (const project of projects) {
    budgets.set(
      project.id,
      project.quoteId ? calculatedProjectHours(itemsByQuote.get(project.quoteId) ?? [], catalogue) : null,
    );
  }
  return budgets;
}

// "Geplante Stunden" are stored inside the day: a value outside 0–24 is
// pulled to the nearer edge, anything that is no number counts 0.
export function clampPlannedHours(value: unknown): number {
  const hours = typeof value === "string" ? (value.trim() === "" ? Number.NaN : Number(value.replace(",", "."))) : Number(value);
  if (!Number.isFinite(hours)) return 0;
  return Math.min(24, Math.max(0, hours));
}

// --- printer memory ----------------------------------------------------------------

export const PLANNING_PRINTER_KEY = "planningPrinter";

export function storedPlanningPrinter(): string {
  try {
    return window.localStorage.getItem(PLANNING_PRINTER_KEY) ?? "";
  } catch {
    return "";
  }
}

export function storePlanningPrinter(printer: string): void {
  try {
    if (printer) window.localStorage.setItem(PLANNING_PRINTER_KEY, printer);
    else window.localStorage.removeItem(PLANNING_PRINTER_KEY);
  } catch (error) {
    console.error("Planungsdrucker konnte nicht gespeichert werden:", error);
  }
}

// The stored choice when it is still offered, else the first printer.
export function choosePlanningPrinter(printers: readonly string[], preferred: string): string {
  return printers.includes(preferred) ? preferred : (printers[0] ?? "");
}

// --- week printout -------------------------------------------------------------------

export function weekAssignments(assignments: readonly ProjectAssignment[], monday: string): ProjectAssignment[] {
  const days = new Set(weekDays(monday));
  return assignments.filter((assignment) => days.has(assignment.workDate));
}

export function projectLabel(project: Pick<Project, "projectNumber" | "title"> | undefined): string {
  return `${project?.projectNumber ?? ""} – ${project?.title ?? ""}`;
}

// Every value is escaped: a title such as "<b>Nord & Süd</b>" prints as
// typed, and no text can add markup or a resource for the converter to load.
export function buildWeekPlanHtml(
  monday: string,
  assignments: readonly ProjectAssignment[],
  employees: readonly Employee[],
  projects: readonly Project[],
): string {
  const rows = weekAssignments(assignments, monday)
    .map((assignment) => {
      const employee = employees.find((candidate) => candidate.id === assignment.employeeId);
      const project = projects.find((candidate) => candidate.id === assignment.projectId);
      const name = employee ? `${employee.firstName} ${employee.lastName}` : "";
      const cells = [formatDisplayDate(assignment.workDate), name, projectLabel(project), formatHoursText(assignment.plannedHours)];
      return `<tr>${cells.map((cell) => `<td>${escapeHtml(cell)}</td>`).join("")}</tr>`;
    })
    .join("");
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><style>
body { font-family: Arial, sans-serif; font-size: 12px; }
h1 { font-size: 20px; }
table { width: 100%; border-collapse: collapse; }
th, td { border-bottom: 1px solid #999; padding: 6px; text-align: left; }
</style></head><body><h1>Einsatzplanung</h1><p>Woche ab ${escapeHtml(formatDisplayDate(monday))}</p><table><thead><tr><th>Datum</th><th>Mitarbeiter</th><th>Projekt</th><th>Stunden</th></tr></thead><tbody>${rows}</tbody></table></body></html>`;
}
