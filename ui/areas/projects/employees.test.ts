import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { STAMP, insertCustomerRow, insertProjectRow, insertTimeEntryRow, tableRows } from "../../test/repositoryFixtures";
import {
  deleteEmployee,
  deleteProjectAssignment,
  importProjectAssignment,
  listEmployees,
  listProjectAssignments,
  nextEmployeeNumber,
  saveEmployee,
  saveProjectAssignment,
  type Employee,
  type ProjectAssignment,
} from "./employees";
import { deleteProject } from "./projects";

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

function employee(fields: Partial<Employee> = {}): Employee {
  return {
    id: "e-1",
    employeeNumber: 100,
    firstName: "Paul",
    lastName: "Pinsel",
    phone: "",
    email: "",
    role: "Maler",
    weeklyHours: 40,
    laborRateProfileId: null,
    status: "active",
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

function assignment(fields: Partial<ProjectAssignment> = {}): ProjectAssignment {
  return {
    id: "as-1",
    projectId: "p-1",
    employeeId: "e-1",
    workDate: "2026-03-09",
    plannedHours: 7.5,
    note: "",
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

function executedStatements(): (string | undefined)[] {
  return t!.plugin.log.filter((entry) => entry.command === "plugin:sql|execute").map((entry) => entry.query);
}

describe("employee numbers", () => {
  it.each([
    [[], 100],
    [[100, 104], 105],
    [[7], 100],
    [[104, 100], 105],
  ])("with employee numbers %j the next is %d", (numbers, next) => {
    expect(nextEmployeeNumber(numbers.map((employeeNumber) => ({ employeeNumber })))).toBe(next);
  });
});

describe("employee records", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });

  it("lists by last name, then first name, and reads back what was saved", async () => {
    const anna = employee({ id: "e-2", employeeNumber: 101, firstName: "Anna", lastName: "Pinsel", weeklyHours: 32.5, laborRateProfileId: "lr-1", status: "inactive" });
    await saveEmployee(employee());
    await saveEmployee(anna);
    await saveEmployee(employee({ id: "e-3", employeeNumber: 102, firstName: "Zoe", lastName: "Albers" }));
    const listed = await listEmployees();
    expect(listed.map((e) => e.id)).toEqual(["e-3", "e-2", "e-1"]);
    expect(listed[1]).toEqual(anna);
  });

  it("updates every column but number and creation time; an empty labour-rate profile is stored as NULL", async () => {
    await saveEmployee(employee({ laborRateProfileId: "lr-1" }));
    const changed = employee({
      employeeNumber: 555, createdAt: "2030-01-01T00:00:00.000Z", lastName: "Rolle", phone: "0561 9", email: "p@example.de",
      role: "Lackierer", weeklyHours: 20, laborRateProfileId: "", status: "inactive", updatedAt: "2026-03-05T00:00:00.000Z",
    });
    await saveEmployee(changed);
    expect(await listEmployees()).toEqual([{ ...changed, employeeNumber: 100, createdAt: STAMP, laborRateProfileId: null }]);
    expect(await tableRows("employees")).toMatchObject([{ labor_rate_profile_id: null }]);
  });

  it("refuses an employee number held by another employee", async () => {
    await saveEmployee(employee());
    await expect(saveEmployee(employee({ id: "e-2" }))).rejects.toMatch(/UNIQUE constraint failed: employees.employee_number/);
    expect((await listEmployees()).map((e) => e.id)).toEqual(["e-1"]);
  });
});

describe("deleting an employee", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("c-1", 10001);
    await insertProjectRow("p-1", 1000, "c-1", { status: "completed", completed_at: STAMP });
    await saveEmployee(employee());
    await saveEmployee(employee({ id: "e-2", employeeNumber: 101, firstName: "Anna" }));
    await saveProjectAssignment(assignment({ id: "as-1", employeeId: "e-1" }));
    await saveProjectAssignment(assignment({ id: "as-2", employeeId: "e-2" }));
    await insertTimeEntryRow("te-1", "e-1", "p-1", { project_assignment_id: "as-1" });
    await insertTimeEntryRow("te-2", "e-1", null);
    await insertTimeEntryRow("te-3", "e-2", "p-1", { project_assignment_id: "as-2" });
  });

  it("sends one DELETE; the schema removes the employee's assignments and time entries, also on completed projects", async () => {
    t!.plugin.log.length = 0;
    await deleteEmployee("e-1");
    expect(executedStatements()).toEqual(["DELETE FROM employees WHERE id = $1"]);
    expect((await listEmployees()).map((e) => e.id)).toEqual(["e-2"]);
    expect((await tableRows("project_assignments")).map((row) => row.id)).toEqual(["as-2"]);
    expect((await tableRows("time_entries")).map((row) => row.id)).toEqual(["te-3"]);
  });

  it("leaves the employee with assignments and time entries when the database refuses the delete", async () => {
    await (await getDb()).execute(
      "CREATE TRIGGER refuse_employee_delete AFTER DELETE ON employees BEGIN SELECT RAISE(ABORT, 'Mitarbeiter gesperrt'); END",
    );
    const tables = ["employees", "project_assignments", "time_entries"];
    const before = await Promise.all(tables.map((table) => tableRows(table)));
    await expect(deleteEmployee("e-1")).rejects.toMatch(/Mitarbeiter gesperrt/);
    expect(await Promise.all(tables.map((table) => tableRows(table)))).toEqual(before);
  });
});

describe("project assignments", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("c-1", 10001);
    await insertProjectRow("p-1", 1000, "c-1", { title: "Treppenhaus" });
    await insertProjectRow("p-2", 1001, "c-1", { title: "Fassade" });
    await saveEmployee(employee({ id: "e-1", employeeNumber: 100, firstName: "Paul", lastName: "Pinsel" }));
    await saveEmployee(employee({ id: "e-2", employeeNumber: 101, firstName: "Anna", lastName: "Albers" }));
  });

  it("lists every assignment with names, ordered by day, then the employee's last and first name", async () => {
    await saveProjectAssignment(assignment({ id: "as-1", workDate: "2026-03-10", employeeId: "e-1" }));
    await saveProjectAssignment(assignment({ id: "as-2", workDate: "2026-03-09", employeeId: "e-1", projectId: "p-2", note: "Gerüst" }));
    await saveProjectAssignment(assignment({ id: "as-3", workDate: "2026-03-09", employeeId: "e-2" }));
    const listed = await listProjectAssignments();
    expect(listed.map((a) => a.id)).toEqual(["as-3", "as-2", "as-1"]);
    expect(listed[1]).toEqual({
      ...assignment({ id: "as-2", workDate: "2026-03-09", employeeId: "e-1", projectId: "p-2", note: "Gerüst" }),
      employeeName: "Paul Pinsel",
      employeeNumber: 100,
      projectName: "1001 – Fassade",
    });
  });

  it("updates project, employee, day, hours, note and update time of an existing assignment", async () => {
    await saveProjectAssignment(assignment());
    const moved = assignment({
      projectId: "p-2", employeeId: "e-2", workDate: "2026-03-11", plannedHours: 4, note: "nur vormittags",
      createdAt: "2030-01-01T00:00:00.000Z", updatedAt: "2026-03-05T00:00:00.000Z",
    });
    await saveProjectAssignment(moved);
    expect(await listProjectAssignments()).toEqual([
      { ...moved, createdAt: STAMP, employeeName: "Anna Albers", employeeNumber: 101, projectName: "1001 – Fassade" },
    ]);
  });

  it.each<[string, Partial<ProjectAssignment>]>([
    ["project", { projectId: "fehlt" }],
    ["employee", { employeeId: "fehlt" }],
  ])("refuses an assignment whose %s does not exist", async (_name, fields) => {
    const refused = assignment(fields);
    await expect(saveProjectAssignment(refused)).rejects.toMatch(/FOREIGN KEY constraint failed/);
    await expect(importProjectAssignment(refused.projectId, refused)).rejects.toMatch(/FOREIGN KEY constraint failed/);
    expect(await tableRows("project_assignments")).toEqual([]);
  });

  it("never lists an assignment of a deleted project", async () => {
    await saveProjectAssignment(assignment({ id: "as-1", projectId: "p-1" }));
    await saveProjectAssignment(assignment({ id: "as-2", projectId: "p-2" }));
    await deleteProject("p-1");
    expect((await listProjectAssignments()).map((a) => a.id)).toEqual(["as-2"]);
  });

  it("deletes one assignment; a time entry taken over from it keeps the assignment id", async () => {
    await saveProjectAssignment(assignment({ id: "as-1" }));
    await saveProjectAssignment(assignment({ id: "as-2", workDate: "2026-03-10" }));
    await insertTimeEntryRow("te-1", "e-1", "p-1", { project_assignment_id: "as-1" });
    await deleteProjectAssignment("as-1");
    expect((await listProjectAssignments()).map((a) => a.id)).toEqual(["as-2"]);
    expect(await tableRows("time_entries")).toMatchObject([{ id: "te-1", project_assignment_id: "as-1" }]);
  });

  it("imports an assignment under the given project only when its id is new, with empty defaults", async () => {
    const { plannedHours: _hours, note: _note, ...bare } = assignment({ id: "as-1", projectId: "p-2" });
    await importProjectAssignment("p-1", bare);
    await importProjectAssignment("p-2", assignment({ id: "as-1", projectId: "p-2", plannedHours: 9, note: "anders" }));
    expect(await tableRows("project_assignments")).toMatchObject([
      { id: "as-1", project_id: "p-1", employee_id: "e-1", planned_hours: 0, note: "" },
    ]);
  });
});
