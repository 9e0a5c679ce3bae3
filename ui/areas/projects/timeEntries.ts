import { dbExecute, getDb } from "../../db/database";
import { nullIfEmpty } from "./projects";

// Time entries: the hours an employee actually worked on one day. The only
// code that reads and writes time_entries. Failures of the database (the
// unique assignment index, unknown employees or projects, the restore guard)
// reach the caller unchanged.

export const NO_PROJECT_NAME = "Ohne Projekt";

export interface TimeEntry {
  id: string;
  employeeId: string;
  // null: worked on no project.
  projectId: string | null;
  // The planned assignment this entry confirms; null for an entry recorded by hand.
  projectAssignmentId: string | null;
  workDate: string;
  startTime: string;
  endTime: string;
  breakMinutes: number;
  note: string;
  createdAt: string;
  updatedAt: string;
  // Filled by listTimeEntries only.
  employeeName?: string;
  employeeNumber?: number;
  projectName?: string;
}

export interface TimeEntryRow {
  id: string;
  employee_id: string;
  project_id: string | null;
  project_assignment_id: string | null;
  work_date: string;
  start_time: string;
  end_time: string;
  break_minutes: number;
  note: string;
  created_at: string;
  updated_at: string;
  employee_first_name: string;
  employee_last_name: string;
  employee_number: number;
  project_number: number | null;
  project_title: string | null;
}

export function mapTimeEntryRow(row: TimeEntryRow): TimeEntry {
  return {
    id: row.id,
    employeeId: row.employee_id,
    projectId: row.project_id ?? null,
    projectAssignmentId: row.project_assignment_id ?? null,
    workDate: row.work_date,
    startTime: row.start_time ?? "",
    endTime: row.end_time ?? "",
    breakMinutes: Number(row.break_minutes ?? 0),
    note: row.note ?? "",
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    employeeName: `${row.employee_first_name} ${row.employee_last_name}`,
    employeeNumber: row.employee_number,
    projectName: row.project_id ? `${row.project_number} – ${row.project_title}` : NO_PROJECT_NAME,
  };
}

// Newest day first, within a day the latest start first; `where` narrows the
// entries (alias t), for instance to one project's by its index.
//
// A decade holds tens of thousands of entries: they cross the bridge as one
// JSON text of arrays, not an object with every column name per row, and the
// employees' and projects' names come once each in lists of their own, so
// the window parses a third of the text. The rows and their mapping are
// those of one row per entry (mapTimeEntryRow).
async function selectTimeEntries(where: string, values: unknown[]): Promise<TimeEntry[]> {
  const db = await getDb();
  const [answer] = await db.select<{ entries: string | null; employees: string | null; projects: string | null }>(
    `SELECT (SELECT json_group_array(json_array(t.id, t.employee_id, t.project_id, t.project_assignment_id, t.work_date, t.start_time,
                                                t.end_time, t.break_minutes, t.note, t.created_at, t.updated_at))
               FROM (SELECT t.* FROM time_entries t JOIN employees e ON e.id = t.employee_id${where}
                      ORDER BY t.work_date DESC, t.start_time DESC) t) AS entries,
            (SELECT json_group_array(json_array(e.id, e.first_name, e.last_name, e.employee_number)) FROM employees e
              WHERE e.id IN (SELECT t.employee_id FROM time_entries t${where})) AS employees,
            (SELECT json_group_array(json_array(p.id, p.project_number, p.title)) FROM projects p
              WHERE p.id IN (SELECT t.project_id FROM time_entries t${where})) AS projects`,
    values,
  );
  type EntryArray = [string, string, string | null, string | null, string, string, string, number, string, string, string];
  const employees = new Map<string, [string, string, number]>();
  for (const [id, firstName, lastName, number] of JSON.parse(answer?.employees ?? "[]") as [string, string, string, number][])
    employees.set(id, [firstName, lastName, number]);
  const projects = new Map<string, [number | null, string | null]>();
  for (const [id, projectNumber, title] of JSON.parse(answer?.projects ?? "[]") as [string, number | null, string | null][])
    projects.set(id, [projectNumber, title]);
  const entries = (JSON.parse(answer?.entries ?? "[]") as EntryArray[]).map((entry) => {
    const [id, employeeId, projectId, assignmentId, workDate, startTime, endTime, breakMinutes, note, createdAt, updatedAt] = entry;
    const [firstName, lastName, employeeNumber] = employees.get(employeeId)!;
    const [projectNumber, projectTitle] = (projectId === null ? undefined : projects.get(projectId)) ?? [null, null];
    return mapTimeEntryRow({
      id,
      employee_id: employeeId,
      project_id: projectId,
      project_assignment_id: assignmentId,
      work_date: workDate,
      start_time: startTime,
      end_time: endTime,
      break_minutes: breakMinutes,
      note,
      created_at: createdAt,
      updated_at: updatedAt,
      employee_first_name: firstName,
      employee_last_name: lastName,
      employee_number: employeeNumber,
      project_number: projectNumber,
      project_title: projectTitle,
    });
  });
  // SQLite hands the aggregate the rows in the subquery's order without
  // promising to; a list found out of order is sorted (stably) as it would be.
  const later = (a: TimeEntry, b: TimeEntry) => (a.workDate !== b.workDate ? a.workDate > b.workDate : a.startTime > b.startTime);
  if (entries.some((entry, index) => index > 0 && later(entry, entries[index - 1]))) {
    entries.sort((a, b) => (later(a, b) ? -1 : later(b, a) ? 1 : 0));
  }
  return entries;
}

export function listTimeEntries(): Promise<TimeEntry[]> {
  return selectTimeEntries("", []);
}

// One project's entries, as listTimeEntries filtered to them: the editor of
// a project shows only its own, and a decade holds tens of thousands.
export function listProjectTimeEntries(projectId: string): Promise<TimeEntry[]> {
  return selectTimeEntries(" WHERE t.project_id = $1", [projectId]);
}

const INSERT_TIME_ENTRY = `INSERT INTO time_entries (
    id, employee_id, project_id, project_assignment_id, work_date, start_time, end_time, break_minutes, note,
    created_at, updated_at
  ) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)`;

export async function saveTimeEntry(entry: TimeEntry): Promise<void> {
  const db = await getDb();
  await dbExecute(
    db,
    `${INSERT_TIME_ENTRY}
     ON CONFLICT(id) DO UPDATE SET
       employee_id = excluded.employee_id,
       project_id = excluded.project_id,
       project_assignment_id = excluded.project_assignment_id,
       work_date = excluded.work_date,
       start_time = excluded.start_time,
       end_time = excluded.end_time,
       break_minutes = excluded.break_minutes,
       note = excluded.note,
       updated_at = excluded.updated_at`,
    [
      entry.id,
      entry.employeeId,
      nullIfEmpty(entry.projectId),
      nullIfEmpty(entry.projectAssignmentId),
      entry.workDate,
      entry.startTime,
      entry.endTime,
      entry.breakMinutes,
      entry.note,
      entry.createdAt,
      entry.updatedAt,
    ],
  );
}

export async function deleteTimeEntry(entryId: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM time_entries WHERE id = $1", [entryId]);
}

export type ImportedTimeEntry = Pick<TimeEntry, "id" | "employeeId" | "workDate" | "createdAt" | "updatedAt"> &
  Partial<Pick<TimeEntry, "startTime" | "endTime" | "breakMinutes" | "note" | "projectAssignmentId">>;

// Restoring from an archive file never overwrites an entry that exists; the
// entry is filed under the given project whatever project it names itself.
export async function importTimeEntry(projectId: string, entry: ImportedTimeEntry): Promise<void> {
  const db = await getDb();
  await dbExecute(db, `${INSERT_TIME_ENTRY} ON CONFLICT(id) DO NOTHING`, [
    entry.id,
    entry.employeeId,
    projectId,
    nullIfEmpty(entry.projectAssignmentId),
    entry.workDate,
    entry.startTime ?? "",
    entry.endTime ?? "",
    entry.breakMinutes ?? 0,
    entry.note ?? "",
    entry.createdAt,
    entry.updatedAt,
  ]);
}
export { workMinutes } from "./hourRules";
