import { dbExecute, getDb } from "../../db/database";

// Employees and their planned days on projects. The only code that reads and
// writes employees and project_assignments. Failures of the database reach
// the caller unchanged.

export type EmployeeStatus = "active" | "inactive";

export interface Employee {
  id: string;
  employeeNumber: number;
  firstName: string;
  lastName: string;
  phone: string;
  email: string;
  role: string;
  weeklyHours: number;
  laborRateProfileId: string | null;
  status: EmployeeStatus;
  createdAt: string;
  updatedAt: string;
}

export interface ProjectAssignment {
  id: string;
  projectId: string;
  employeeId: string;
  workDate: string;
  plannedHours: number;
  note: string;
  createdAt: string;
  updatedAt: string;
  // Filled by listProjectAssignments only.
  employeeName?: string;
  employeeNumber?: number;
  projectName?: string;
}

const FIRST_EMPLOYEE_NUMBER = 100;

export function nextEmployeeNumber(employees: readonly Pick<Employee, "employeeNumber">[]): number {
  let highest = FIRST_EMPLOYEE_NUMBER - 1;
  for (const employee of employees) {
    const number = Number(employee.employeeNumber);
    if (Number.isFinite(number) && number > highest) highest = number;
  }
  return highest + 1;
}

// --- employees -------------------------------------------------------------------

interface EmployeeRow {
  id: string;
  employee_number: number;
  first_name: string;
  last_name: string;
  phone: string;
  email: string;
  role: string;
  weekly_hours: number;
  labor_rate_profile_id: string | null;
  status: string;
  created_at: string;
  updated_at: string;
}

function mapEmployeeRow(row: EmployeeRow): Employee {
  return {
    id: row.id,
    employeeNumber: row.employee_number,
    firstName: row.first_name,
    lastName: row.last_name,
    phone: row.phone ?? "",
    email: row.email ?? "",
    role: row.role ?? "",
    weeklyHours: Number(row.weekly_hours ?? 0),
    laborRateProfileId: row.labor_rate_profile_id ? row.labor_rate_profile_id : null,
    status: row.status as EmployeeStatus,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export async function listEmployees(): Promise<Employee[]> {
  const db = await getDb();
  const rows = await db.select<EmployeeRow>("SELECT * FROM employees ORDER BY last_name, first_name");
  return rows.map(mapEmployeeRow);
}

export async function saveEmployee(employee: Employee): Promise<void> {
  const db = await getDb();
  await dbExecute(
    db,
    `INSERT INTO employees (
       id, employee_number, first_name, last_name, phone, email, role, weekly_hours,
       labor_rate_profile_id, status, created_at, updated_at
     ) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)
     ON CONFLICT(id) DO UPDATE SET
       first_name = excluded.first_name,
       last_name = excluded.last_name,
       phone = excluded.phone,
       email = excluded.email,
       role = excluded.role,
       weekly_hours = excluded.weekly_hours,
       labor_rate_profile_id = excluded.labor_rate_profile_id,
       status = excluded.status,
       updated_at = excluded.updated_at`,
    [
      employee.id,
      employee.employeeNumber,
      employee.firstName,
      employee.lastName,
      employee.phone ?? "",
      employee.email ?? "",
      employee.role ?? "",
      employee.weeklyHours,
      employee.laborRateProfileId ? employee.laborRateProfileId : null,
      employee.status,
      employee.createdAt,
      employee.updatedAt,
    ],
  );
}

// One statement: the schema removes the employee's assignments and time
// entries with him. A refused delete leaves all of them in place.
export async function deleteEmployee(employeeId: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM employees WHERE id = $1", [employeeId]);
}

// --- assignments -------------------------------------------------------------------

interface ProjectAssignmentRow {
  id: string;
  project_id: string;
  employee_id: string;
  work_date: string;
  planned_hours: number;
  note: string;
  created_at: string;
  updated_at: string;
  employee_first_name: string;
  employee_last_name: string;
  employee_number: number;
  project_number: number;
  project_title: string;
}

function mapAssignmentRow(row: ProjectAssignmentRow): ProjectAssignment {
  return {
    id: row.id,
    projectId: row.project_id,
    employeeId: row.employee_id,
    workDate: row.work_date,
    plannedHours: Number(row.planned_hours ?? 0),
    note: row.note ?? "",
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    employeeName: `${row.employee_first_name} ${row.employee_last_name}`,
    employeeNumber: row.employee_number,
    projectName: `${row.project_number} – ${row.project_title}`,
  };
}

async function selectAssignments(where: string, values: unknown[]): Promise<ProjectAssignment[]> {
  const db = await getDb();
  const rows = await db.select<ProjectAssignmentRow>(
    `SELECT a.id, a.project_id, a.employee_id, a.work_date, a.planned_hours, a.note, a.created_at, a.updated_at,
            e.first_name AS employee_first_name, e.last_name AS employee_last_name, e.employee_number AS employee_number,
            p.project_number AS project_number, p.title AS project_title
       FROM project_assignments a
       JOIN employees e ON e.id = a.employee_id
       JOIN projects p ON p.id = a.project_id${where}
      ORDER BY a.work_date, e.last_name, e.first_name`,
    values,
  );
  return rows.map(mapAssignmentRow);
}

export function listProjectAssignments(): Promise<ProjectAssignment[]> {
  return selectAssignments("", []);
}

// One project's assignments, as listProjectAssignments filtered to them.
export function listAssignmentsOfProject(projectId: string): Promise<ProjectAssignment[]> {
  return selectAssignments("\n      WHERE a.project_id = $1", [projectId]);
}

const INSERT_ASSIGNMENT = `INSERT INTO project_assignments (
    id, project_id, employee_id, work_date, planned_hours, note, created_at, updated_at
  ) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`;

export async function saveProjectAssignment(assignment: ProjectAssignment): Promise<void> {
  const db = await getDb();
  await dbExecute(
    db,
    `${INSERT_ASSIGNMENT}
     ON CONFLICT(id) DO UPDATE SET
       project_id = excluded.project_id,
       employee_id = excluded.employee_id,
       work_date = excluded.work_date,
       planned_hours = excluded.planned_hours,
       note = excluded.note,
       updated_at = excluded.updated_at`,
    [
      assignment.id,
      assignment.projectId,
      assignment.employeeId,
      assignment.workDate,
      assignment.plannedHours,
      assignment.note ?? "",
      assignment.createdAt,
      assignment.updatedAt,
    ],
  );
}

export async function deleteProjectAssignment(assignmentId: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM project_assignments WHERE id = $1", [assignmentId]);
}

// Restoring from an archive file never overwrites an assignment that exists.
export async function importProjectAssignment(
  projectId: string,
  assignment: Omit<ProjectAssignment, "plannedHours" | "note"> & Partial<Pick<ProjectAssignment, "plannedHours" | "note">>,
): Promise<void> {
  const db = await getDb();
  await dbExecute(db, `${INSERT_ASSIGNMENT} ON CONFLICT(id) DO NOTHING`, [
    assignment.id,
    projectId,
    assignment.employeeId,
    assignment.workDate,
    assignment.plannedHours ?? 0,
    assignment.note ?? "",
    assignment.createdAt,
    assignment.updatedAt,
  ]);
}
