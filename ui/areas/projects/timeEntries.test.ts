import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { applyRestoreStatusResult, RestoreRestartRequiredError } from "../../db/restoreGuard";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { STAMP, insertCustomerRow, insertEmployeeRow, insertProjectRow, tableRows } from "../../test/repositoryFixtures";
import { deleteEmployee } from "./employees";
import { deleteProject } from "./projects";
import { getDb } from "../../db/database";
import { deleteTimeEntry, importTimeEntry, listTimeEntries, mapTimeEntryRow, saveTimeEntry, type TimeEntry, type TimeEntryRow } from "./timeEntries";

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

function entry(fields: Partial<TimeEntry> = {}): TimeEntry {
  return {
    id: "te-1",
    employeeId: "e-1",
    projectId: "p-1",
    projectAssignmentId: null,
    workDate: "2026-03-09",
    startTime: "08:00",
    endTime: "16:30",
    breakMinutes: 30,
    note: "Grundierung",
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

const paul = { employeeName: "Paul Pinsel", employeeNumber: 100 };

beforeEach(async () => {
  t = await openTestDatabase({ migrate: true });
  await insertCustomerRow("c-1", 10001);
  await insertProjectRow("p-1", 1000, "c-1", { title: "Treppenhaus" });
  await insertProjectRow("p-2", 1001, "c-1", { title: "Fassade" });
  await insertEmployeeRow("e-1", 100);
  await insertEmployeeRow("e-2", 101, { first_name: "Anna", last_name: "Albers" });
});

describe("listing time entries", () => {
  it("lists newest day first, the latest start first within a day, with employee and project names", async () => {
    await saveTimeEntry(entry({ id: "te-1", workDate: "2026-03-09", startTime: "07:00", endTime: "12:00" }));
    await saveTimeEntry(entry({ id: "te-2", workDate: "2026-03-10", startTime: "07:00", endTime: "12:00", projectId: null }));
    await saveTimeEntry(entry({ id: "te-3", workDate: "2026-03-09", startTime: "13:00", endTime: "17:00", employeeId: "e-2", projectId: "p-2" }));
    const listed = await listTimeEntries();
    expect(listed.map((e) => e.id)).toEqual(["te-2", "te-3", "te-1"]);
    expect(listed.map((e) => e.projectName)).toEqual(["Ohne Projekt", "1001 – Fassade", "1000 – Treppenhaus"]);
    expect(listed[1]).toMatchObject({ employeeName: "Anna Albers", employeeNumber: 101 });
    expect(listed[0]).toEqual({
      ...entry({ id: "te-2", workDate: "2026-03-10", startTime: "07:00", endTime: "12:00", projectId: null }),
      ...paul,
      projectName: "Ohne Projekt",
    });
  });
});

// The list crosses the bridge packed; it must give exactly what one row per
// entry gave, in the same order.
describe("the packed time entry list", () => {
  const ROW_PER_ENTRY = `SELECT t.id, t.employee_id, t.project_id, t.project_assignment_id, t.work_date, t.start_time, t.end_time,
            t.break_minutes, t.note, t.created_at, t.updated_at,
            e.first_name AS employee_first_name, e.last_name AS employee_last_name, e.employee_number AS employee_number,
            p.project_number AS project_number, p.title AS project_title
       FROM time_entries t
       JOIN employees e ON e.id = t.employee_id
       LEFT JOIN projects p ON p.id = t.project_id
      ORDER BY t.work_date DESC, t.start_time DESC`;

  const cases: [string, () => Promise<void>][] = [
    ["without entries", async () => undefined],
    [
      "with days and starts stored out of order, entries without project and with an assignment",
      async () => {
        await saveTimeEntry(entry({ id: "te-a", workDate: "2026-03-09", startTime: "07:00", endTime: "12:00" }));
        await saveTimeEntry(entry({ id: "te-b", workDate: "2026-03-11", startTime: "06:00", projectId: null, note: "Einkauf" }));
        await saveTimeEntry(entry({ id: "te-c", workDate: "2026-03-09", startTime: "13:00", employeeId: "e-2", projectId: "p-2" }));
        await saveTimeEntry(entry({ id: "te-d", workDate: "2025-12-31", startTime: "09:15", projectAssignmentId: "as-1", breakMinutes: 0 }));
        await saveTimeEntry(entry({ id: "te-e", workDate: "2026-03-11", startTime: "10:30", note: "Anführungszeichen \"innen\" und ümlaut" }));
      },
    ],
    [
      "with empty times and notes, ties of day and start, and an entry whose employee row is missing",
      async () => {
        await saveTimeEntry(entry({ id: "te-f", workDate: "2026-01-02", startTime: "", endTime: "", note: "" }));
        await saveTimeEntry(entry({ id: "te-g", workDate: "2026-01-02", startTime: "08:00", employeeId: "e-2" }));
        await saveTimeEntry(entry({ id: "te-h", workDate: "2026-01-02", startTime: "08:00", employeeId: "e-1" }));
        await saveTimeEntry(entry({ id: "te-i", workDate: "2026-01-02", startTime: "08:00", employeeId: "e-1", projectId: "p-2" }));
        const db = await getDb();
        await db.execute("PRAGMA foreign_keys = OFF");
        await db.execute("DELETE FROM employees WHERE id = 'e-2'");
        await db.execute("PRAGMA foreign_keys = ON");
      },
    ],
  ];

  it.each(cases)("lists %s as one row per entry did", async (_, seed) => {
    await seed();
    const rows = await (await getDb()).select<TimeEntryRow>(ROW_PER_ENTRY);
    expect(await listTimeEntries()).toEqual(rows.map(mapTimeEntryRow));
  });
});

describe("saving time entries", () => {
  it("updates every column but the creation time; empty references are stored as NULL", async () => {
    await saveTimeEntry(entry({ projectAssignmentId: "as-1" }));
    const changed = entry({
      employeeId: "e-2", projectId: "", projectAssignmentId: "", workDate: "2026-03-11", startTime: "06:30",
      endTime: "11:00", breakMinutes: 15, note: "Abkleben", createdAt: "2030-01-01T00:00:00.000Z",
      updatedAt: "2026-03-12T00:00:00.000Z",
    });
    await saveTimeEntry(changed);
    expect(await listTimeEntries()).toEqual([
      {
        ...changed, projectId: null, projectAssignmentId: null, createdAt: STAMP,
        employeeName: "Anna Albers", employeeNumber: 101, projectName: "Ohne Projekt",
      },
    ]);
    expect(await tableRows("time_entries")).toMatchObject([{ project_id: null, project_assignment_id: null }]);
  });

  it("refuses a second entry for an assignment that already has one; entries by hand may be many", async () => {
    await saveTimeEntry(entry({ id: "te-1", projectAssignmentId: "as-1" }));
    await expect(saveTimeEntry(entry({ id: "te-2", projectAssignmentId: "as-1" }))).rejects.toMatch(
      /UNIQUE constraint failed: time_entries.project_assignment_id/,
    );
    await saveTimeEntry(entry({ id: "te-3" }));
    await saveTimeEntry(entry({ id: "te-4" }));
    expect((await listTimeEntries()).map((e) => e.id).sort()).toEqual(["te-1", "te-3", "te-4"]);
  });

  it.each<[string, Partial<TimeEntry>]>([
    ["employee", { employeeId: "fehlt" }],
    ["project", { projectId: "fehlt" }],
  ])("refuses an entry whose %s does not exist", async (_name, fields) => {
    const refused = entry(fields);
    await expect(saveTimeEntry(refused)).rejects.toMatch(/FOREIGN KEY constraint failed/);
    await expect(importTimeEntry(refused.projectId ?? "p-1", refused)).rejects.toMatch(/FOREIGN KEY constraint failed/);
    expect(await tableRows("time_entries")).toEqual([]);
  });

  it("refuses every write while the restore guard blocks, sending nothing", async () => {
    await saveTimeEntry(entry());
    applyRestoreStatusResult({ ok: false });
    const before = t!.calls.length;
    await expect(saveTimeEntry(entry({ note: "neu" }))).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    await expect(deleteTimeEntry("te-1")).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    await expect(importTimeEntry("p-1", entry({ id: "te-9" }))).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    expect(t!.calls.slice(before).filter((c) => c.command === "plugin:sql|execute")).toEqual([]);
    applyRestoreStatusResult({ ok: true, restartRequired: false });
    expect(await tableRows("time_entries")).toMatchObject([{ id: "te-1", note: "Grundierung" }]);
  });
});

describe("deleting", () => {
  beforeEach(async () => {
    await saveTimeEntry(entry({ id: "te-1", employeeId: "e-1", projectId: "p-1" }));
    await saveTimeEntry(entry({ id: "te-2", employeeId: "e-2", projectId: "p-1" }));
  });

  it("deletes one entry", async () => {
    await deleteTimeEntry("te-1");
    expect((await listTimeEntries()).map((e) => e.id)).toEqual(["te-2"]);
  });

  it("keeps the entries of a deleted project as entries without project", async () => {
    await deleteProject("p-1");
    expect((await listTimeEntries()).map((e) => [e.id, e.projectId, e.projectName])).toEqual([
      ["te-1", null, "Ohne Projekt"],
      ["te-2", null, "Ohne Projekt"],
    ]);
  });

  it("removes the entries of a deleted employee", async () => {
    await deleteEmployee("e-1");
    expect((await listTimeEntries()).map((e) => e.id)).toEqual(["te-2"]);
  });
});

describe("importing time entries", () => {
  it("files the entry under the given project only when its id is new, with empty defaults", async () => {
    await importTimeEntry("p-1", {
      id: "te-1", employeeId: "e-1", workDate: "2026-03-09", createdAt: STAMP, updatedAt: STAMP,
    });
    await importTimeEntry("p-2", entry({ id: "te-1", projectId: "p-2", note: "anders" }));
    await importTimeEntry("p-2", entry({ id: "te-2", projectId: "p-1", projectAssignmentId: "as-7" }));
    expect(await tableRows("time_entries")).toMatchObject([
      { id: "te-1", project_id: "p-1", project_assignment_id: null, start_time: "", end_time: "", break_minutes: 0, note: "" },
      { id: "te-2", project_id: "p-2", project_assignment_id: "as-7", start_time: "08:00", note: "Grundierung" },
    ]);
  });
});
