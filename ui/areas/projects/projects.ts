import { dbExecute, dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { checkDocumentNumber } from "../../lib/documentNumbers";
import { joinedCustomerName, type JoinedCustomerColumns } from "../customers/customers";

// Projects and their tasks. The only code that reads and writes projects and
// project_tasks. Failures of the database reach the caller unchanged.

export type ProjectStatus = "planned" | "active" | "paused" | "completed" | "archived";

export interface Project {
  id: string;
  projectNumber: number;
  customerId: string;
  quoteId: string | null;
  siteAddressId: string | null;
  status: ProjectStatus;
  title: string;
  description: string;
  startDate: string;
  endDate: string;
  completedAt: string | null;
  createdAt: string;
  updatedAt: string;
  // Filled by listProjects only.
  customerName?: string;
  quoteNumber?: number | null;
}

export interface ProjectTask {
  id: string;
  projectId: string;
  title: string;
  description: string;
  plannedHours: number;
  done: boolean;
  createdAt: string;
  updatedAt: string;
}

export const projectStatusLabels: Record<ProjectStatus, string> = {
  planned: "Geplant",
  active: "Aktiv",
  paused: "Pausiert",
  completed: "Abgeschlossen",
  archived: "Archiviert",
};

export function projectStatusLabel(status: string): string {
  return projectStatusLabels[status as ProjectStatus] ?? status;
}

// Completed and archived projects change only through completion, reopening,
// archiving and reactivation.
export function isProjectReadOnly(status: string): boolean {
  return status === "completed" || status === "archived";
}

const FIRST_PROJECT_NUMBER = 1000;

// Archived projects count too, so a number is never given twice while its
// project exists.
export function nextProjectNumber(projects: readonly Pick<Project, "projectNumber">[]): number {
  let highest = FIRST_PROJECT_NUMBER - 1;
  for (const project of projects) {
    const number = Number(project.projectNumber);
    if (Number.isFinite(number) && number > highest) highest = number;
  }
  return highest + 1;
}

// An empty text in an optional reference means "none".
export function nullIfEmpty(value: string | null | undefined): string | null {
  return value === undefined || value === null || value === "" ? null : value;
}

// --- projects ------------------------------------------------------------------

interface ProjectRow extends JoinedCustomerColumns {
  id: string;
  project_number: number;
  customer_id: string;
  quote_id: string | null;
  site_address_id: string | null;
  status: string;
  title: string;
  description: string;
  start_date: string;
  end_date: string;
  completed_at: string | null;
  created_at: string;
  updated_at: string;
  quote_number: number | null;
}

function mapProjectRow(row: ProjectRow): Project {
  return {
    id: row.id,
    projectNumber: row.project_number,
    customerId: row.customer_id,
    quoteId: row.quote_id ?? null,
    siteAddressId: row.site_address_id ?? null,
    status: row.status as ProjectStatus,
    title: row.title,
    description: row.description,
    startDate: row.start_date,
    endDate: row.end_date,
    completedAt: row.completed_at ?? null,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    customerName: joinedCustomerName(row),
    quoteNumber: row.quote_number ?? null,
  };
}

async function selectProjects(where: string, values: unknown[]): Promise<Project[]> {
  const db = await getDb();
  const rows = await db.select<ProjectRow>(
    `SELECT p.id, p.project_number, p.customer_id, p.quote_id, p.site_address_id, p.status, p.title,
            p.description, p.start_date, p.end_date, p.completed_at, p.created_at, p.updated_at,
            c.company AS customer_company, c.first_name AS customer_first_name, c.last_name AS customer_last_name,
            q.quote_number AS quote_number
       FROM projects p
       JOIN customers c ON c.id = p.customer_id
       LEFT JOIN quotes q ON q.id = p.quote_id${where}
      ORDER BY p.project_number DESC`,
    values,
  );
  return rows.map(mapProjectRow);
}

export function listProjects(): Promise<Project[]> {
  return selectProjects("", []);
}

// One customer's projects, as listProjects filtered to them.
export function listCustomerProjects(customerId: string): Promise<Project[]> {
  return selectProjects("\n      WHERE p.customer_id = $1", [customerId]);
}

function projectValues(project: Project): unknown[] {
  return [
    project.id,
    project.projectNumber,
    project.customerId,
    nullIfEmpty(project.quoteId),
    nullIfEmpty(project.siteAddressId),
    project.status,
    project.title,
    project.description,
    project.startDate,
    project.endDate,
    nullIfEmpty(project.completedAt),
    project.createdAt,
    project.updatedAt,
  ];
}

const INSERT_PROJECT = `INSERT INTO projects (
    id, project_number, customer_id, quote_id, site_address_id, status, title, description,
    start_date, end_date, completed_at, created_at, updated_at
  ) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)`;

const SAVE_PROJECT = `${INSERT_PROJECT}
     ON CONFLICT(id) DO UPDATE SET
       customer_id = excluded.customer_id,
       quote_id = excluded.quote_id,
       site_address_id = excluded.site_address_id,
       status = excluded.status,
       title = excluded.title,
       description = excluded.description,
       start_date = excluded.start_date,
       end_date = excluded.end_date,
       completed_at = excluded.completed_at,
       updated_at = excluded.updated_at`;

// A project made from a quote that was already turned into an invoice takes
// over that invoice (and any other of the quote's invoices without a project):
// completion and post-calculation read the project's invoices. Project and
// invoices are written as one unit; without such invoices the project is the
// one statement.
export async function saveProjectStatements(project: Project): Promise<SqlStatement[]> {
  const statements: SqlStatement[] = [{ query: SAVE_PROJECT, values: projectValues(project) }];
  const quoteId = nullIfEmpty(project.quoteId);
  if (!quoteId) return statements;
  const db = await getDb();
  const waiting = await db.select("SELECT 1 AS found FROM invoices WHERE source_quote_id = $1 AND project_id IS NULL LIMIT 1", [quoteId]);
  if (waiting.length === 0) return statements;
  return [
    ...statements,
    { query: "UPDATE invoices SET project_id = $1 WHERE source_quote_id = $2 AND project_id IS NULL", values: [project.id, quoteId] },
  ];
}

export async function saveProject(project: Project): Promise<void> {
  const db = await getDb();
  const statements = await saveProjectStatements(project);
  if (statements.length === 1) await dbExecute(db, statements[0].query, statements[0].values);
  else await dbTransaction(db, statements);
}

// The project's link to its quote, written in the transaction that stores
// the quote so the link never points at a quote that was not stored.
export function projectQuoteLinkStatement(projectId: string, quoteId: string, stamp: string): SqlStatement {
  return { query: "UPDATE projects SET quote_id = $2, updated_at = $3 WHERE id = $1", values: [projectId, quoteId, stamp] };
}

// Restoring from an archive file never overwrites a project that exists.
// Only a project that goes in must carry a number the numbering can go on
// from; a stored one is left as it is, whatever the file says.
export async function importProject(project: Project): Promise<void> {
  const db = await getDb();
  const stored = await db.select("SELECT 1 AS found FROM projects WHERE id = $1", [project.id]);
  if (stored.length > 0) return;
  checkDocumentNumber("Projektnummer", project.projectNumber);
  await dbExecute(db, `${INSERT_PROJECT} ON CONFLICT(id) DO NOTHING`, projectValues(project));
}

export async function linkProjectQuote(projectId: string, quoteId: string): Promise<void> {
  const db = await getDb();
  const rows = await db.select<{ quote_id: string | null }>("SELECT quote_id FROM projects WHERE id = $1", [projectId]);
  if (rows.length === 0) return;
  const current = rows[0].quote_id ?? null;
  if (current === quoteId) return;
  if (current !== null) throw new Error(`Projekt ${projectId} ist bereits mit einem anderen Angebot verknüpft.`);
  await dbExecute(db, "UPDATE projects SET quote_id = $1 WHERE id = $2 AND quote_id IS NULL", [quoteId, projectId]);
}

// One statement: the schema removes the tasks and assignments with the
// project and clears the project of time entries, material usages, invoices
// and archived documents. A refused delete leaves every child row in place.
export async function deleteProject(projectId: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM projects WHERE id = $1", [projectId]);
}

// --- tasks -----------------------------------------------------------------------

interface ProjectTaskRow {
  id: string;
  project_id: string;
  title: string;
  description: string;
  planned_hours: number;
  done: number;
  created_at: string;
  updated_at: string;
}

function mapTaskRow(row: ProjectTaskRow): ProjectTask {
  return {
    id: row.id,
    projectId: row.project_id,
    title: row.title,
    description: row.description,
    plannedHours: Number(row.planned_hours ?? 0),
    done: Number(row.done ?? 0) !== 0,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export async function listProjectTasks(projectId: string): Promise<ProjectTask[]> {
  const db = await getDb();
  const rows = await db.select<ProjectTaskRow>(
    "SELECT * FROM project_tasks WHERE project_id = $1 ORDER BY done ASC, created_at ASC",
    [projectId],
  );
  return rows.map(mapTaskRow);
}

const INSERT_TASK = `INSERT INTO project_tasks (
    id, project_id, title, description, planned_hours, done, created_at, updated_at
  ) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`;

function taskValues(projectId: string, task: ProjectTask): unknown[] {
  return [
    task.id,
    projectId,
    task.title,
    task.description,
    task.plannedHours,
    task.done ? 1 : 0,
    task.createdAt,
    task.updatedAt,
  ];
}

export function taskOfOtherProjectText(taskId: string): string {
  return `Die Aufgabe ${taskId} gehört zu einem anderen Projekt und wurde nicht gespeichert.`;
}

// The project's tasks become exactly the given list: each is written (new or
// changed) and the stored tasks the list no longer holds are removed, all in
// one transaction, so a failure leaves the stored tasks as they were. A task
// id that belongs to another project is refused before anything is written,
// and the upsert's condition keeps such a task unchanged even so.
export async function replaceProjectTasks(projectId: string, tasks: readonly ProjectTask[]): Promise<void> {
  const db = await getDb();
  await dbTransaction(db, await replaceProjectTasksStatements(projectId, tasks));
}

// The statements of replaceProjectTasks, for a caller that writes them
// together with the project itself.
export async function replaceProjectTasksStatements(projectId: string, tasks: readonly ProjectTask[]): Promise<SqlStatement[]> {
  const db = await getDb();
  const foreign = await db.select<{ id: string }>(
    "SELECT id FROM project_tasks WHERE id IN (SELECT value FROM json_each($1)) AND project_id <> $2 ORDER BY id LIMIT 1",
    [JSON.stringify(tasks.map((task) => task.id)), projectId],
  );
  if (foreign.length > 0) throw new Error(taskOfOtherProjectText(foreign[0].id));
  return [
    ...tasks.map((task) => ({
      query: `${INSERT_TASK}
       ON CONFLICT(id) DO UPDATE SET
         title = excluded.title,
         description = excluded.description,
         planned_hours = excluded.planned_hours,
         done = excluded.done,
         created_at = excluded.created_at,
         updated_at = excluded.updated_at
       WHERE project_tasks.project_id = excluded.project_id`,
      values: taskValues(projectId, task),
    })),
    {
      query: "DELETE FROM project_tasks WHERE project_id = $1 AND id NOT IN (SELECT value FROM json_each($2))",
      values: [projectId, JSON.stringify(tasks.map((task) => task.id))],
    },
  ];
}

export async function importProjectTask(projectId: string, task: Partial<ProjectTask> & Pick<ProjectTask, "id">): Promise<void> {
  const db = await getDb();
  await dbExecute(db, `${INSERT_TASK} ON CONFLICT(id) DO NOTHING`, [
    task.id,
    projectId,
    task.title ?? "",
    task.description ?? "",
    task.plannedHours ?? 0,
    task.done ? 1 : 0,
    task.createdAt,
    task.updatedAt,
  ]);
}
