import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  STAMP,
  insertAddressRow,
  insertArchivedDocumentRow,
  insertCustomerRow,
  insertEmployeeRow,
  insertInvoiceRow,
  insertMaterialRow,
  insertMaterialUsageRow,
  insertProjectRow,
  insertQuoteRow,
  insertTimeEntryRow,
  tableRows,
} from "../../test/repositoryFixtures";
import {
  deleteProject,
  importProject,
  importProjectTask,
  isProjectReadOnly,
  linkProjectQuote,
  listProjectTasks,
  listProjects,
  nextProjectNumber,
  projectStatusLabel,
  replaceProjectTasks,
  saveProject,
  taskOfOtherProjectText,
  type Project,
  type ProjectTask,
} from "./projects";

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

function project(fields: Partial<Project> = {}): Project {
  return {
    id: "p-1",
    projectNumber: 1000,
    customerId: "c-1",
    quoteId: null,
    siteAddressId: null,
    status: "planned",
    title: "Treppenhaus streichen",
    description: "3 Etagen",
    startDate: "2026-03-09",
    endDate: "",
    completedAt: null,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

function task(id: string, fields: Partial<ProjectTask> = {}): ProjectTask {
  return {
    id,
    projectId: "p-1",
    title: `Aufgabe ${id}`,
    description: "",
    plannedHours: 2.5,
    done: false,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

async function sqlExecute(query: string, values: unknown[] = []): Promise<void> {
  await (await getDb()).execute(query, values);
}

function executedStatements(): (string | undefined)[] {
  return t!.plugin.log.filter((entry) => entry.command === "plugin:sql|execute").map((entry) => entry.query);
}

async function seedCustomers(): Promise<void> {
  await insertCustomerRow("c-1", 10001, { company: "Wohnbau Nord GmbH", first_name: "Jan", last_name: "Berg" });
  await insertCustomerRow("c-2", 10002, { company: "", first_name: "Erika", last_name: "Muster" });
  await insertCustomerRow("c-3", 10003, { company: "", first_name: "", last_name: "Solo" });
}

describe("project numbers, statuses and labels", () => {
  it.each([
    [[], 1000],
    [[1000, 1005], 1006],
    [[12], 1000],
    [[1005, 1000, 1003], 1006],
  ])("with project numbers %j the next is %d", (numbers, next) => {
    expect(nextProjectNumber(numbers.map((projectNumber) => ({ projectNumber })))).toBe(next);
  });

  it.each([
    ["planned", "Geplant", false],
    ["active", "Aktiv", false],
    ["paused", "Pausiert", false],
    ["completed", "Abgeschlossen", true],
    ["archived", "Archiviert", true],
    ["unterbrochen", "unterbrochen", false],
  ])("shows %s as %s (read-only: %s)", (status, label, readOnly) => {
    expect(projectStatusLabel(status)).toBe(label);
    expect(isProjectReadOnly(status)).toBe(readOnly);
  });
});

describe("project records", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomers();
  });

  it("lists with customer name and quote number, highest number first", async () => {
    await insertQuoteRow("q-1", 1017, "c-2");
    await insertAddressRow("a-1", "c-2");
    await saveProject(project({ id: "p-1", projectNumber: 1000, customerId: "c-1" }));
    await saveProject(project({ id: "p-2", projectNumber: 1002, customerId: "c-2", quoteId: "q-1", siteAddressId: "a-1" }));
    await saveProject(project({ id: "p-3", projectNumber: 1001, customerId: "c-3" }));
    const listed = await listProjects();
    expect(listed.map((p) => [p.projectNumber, p.customerName, p.quoteNumber])).toEqual([
      [1002, "Erika Muster", 1017],
      [1001, "Solo", null],
      [1000, "Wohnbau Nord GmbH", null],
    ]);
    expect(listed[0]).toEqual({
      ...project({ id: "p-2", projectNumber: 1002, customerId: "c-2", quoteId: "q-1", siteAddressId: "a-1" }),
      customerName: "Erika Muster",
      quoteNumber: 1017,
    });
  });

  it("updates every column but number and creation time, and stores empty references as NULL", async () => {
    await insertQuoteRow("q-1", 1017, "c-1");
    await saveProject(project({ quoteId: "q-1", completedAt: "2026-03-01T12:00:00.000Z" }));
    await saveProject(
      project({
        projectNumber: 1999, createdAt: "2030-01-01T00:00:00.000Z", status: "active", title: "Fassade",
        quoteId: "", siteAddressId: "", completedAt: "", updatedAt: "2026-03-04T00:00:00.000Z",
      }),
    );
    expect(await tableRows("projects")).toMatchObject([
      {
        id: "p-1", project_number: 1000, created_at: STAMP, status: "active", title: "Fassade",
        quote_id: null, site_address_id: null, completed_at: null, updated_at: "2026-03-04T00:00:00.000Z",
      },
    ]);
  });

  it("refuses a project whose customer, quote or site address does not exist", async () => {
    await expect(saveProject(project({ customerId: "fehlt" }))).rejects.toMatch(/FOREIGN KEY constraint failed/);
    await expect(saveProject(project({ quoteId: "fehlt" }))).rejects.toMatch(/FOREIGN KEY constraint failed/);
    await expect(saveProject(project({ siteAddressId: "fehlt" }))).rejects.toMatch(/FOREIGN KEY constraint failed/);
    expect(await listProjects()).toEqual([]);
  });

  it("imports a project only when its id is new and refuses a number held under another id", async () => {
    await saveProject(project());
    await importProject(project({ title: "Überschrieben?", status: "archived", completedAt: "" }));
    expect((await listProjects())[0].title).toBe("Treppenhaus streichen");

    await importProject(project({ id: "p-2", projectNumber: 1001, quoteId: "", siteAddressId: "", completedAt: "" }));
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1" }, { id: "p-2", quote_id: null, site_address_id: null, completed_at: null }]);

    await expect(importProject(project({ id: "p-3", projectNumber: 1001 }))).rejects.toMatch(/UNIQUE constraint failed: projects.project_number/);
  });

  it("takes over the invoices made from its quote that have no project, with the project in one write", async () => {
    await insertQuoteRow("q-1", 1000, "c-1");
    await insertProjectRow("p-other", 900, "c-1");
    await insertInvoiceRow("i-free", 5000, "c-1", { source_quote_id: "q-1" });
    await insertInvoiceRow("i-elsewhere", 5001, "c-1", { project_id: "p-other" });
    await insertInvoiceRow("i-unrelated", 5002, "c-1");
    await saveProject(project({ quoteId: "q-1" }));
    expect((await tableRows("invoices")).map((row) => [row.id, row.project_id]).sort()).toEqual([
      ["i-elsewhere", "p-other"],
      ["i-free", "p-1"],
      ["i-unrelated", null],
    ]);

    await sqlExecute("UPDATE invoices SET project_id = NULL WHERE id = 'i-free'");
    await (await getDb()).execute("CREATE TRIGGER refuse_take_over BEFORE UPDATE ON invoices BEGIN SELECT RAISE(ABORT, 'gesperrt'); END");
    await expect(saveProject(project({ quoteId: "q-1", title: "Neu" }))).rejects.toMatch(/gesperrt/);
    expect((await listProjects())[0].title).toBe("Treppenhaus streichen");
  });

  it("links a quote only to a project without one", async () => {
    await insertQuoteRow("q-1", 1000, "c-1");
    await insertQuoteRow("q-2", 1001, "c-1");
    await saveProject(project());

    await linkProjectQuote("p-1", "q-1");
    await linkProjectQuote("p-1", "q-1");
    await linkProjectQuote("unbekannt", "q-2");
    expect((await tableRows("projects")).map((row) => row.quote_id)).toEqual(["q-1"]);

    await expect(linkProjectQuote("p-1", "q-2")).rejects.toThrow("Projekt p-1 ist bereits mit einem anderen Angebot verknüpft.");
    expect((await tableRows("projects")).map((row) => row.quote_id)).toEqual(["q-1"]);
  });
});

describe("deleting a project", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomers();
    await saveProject(project({ id: "p-1" }));
    await saveProject(project({ id: "p-2", projectNumber: 1001 }));
    await replaceProjectTasks("p-1", [task("t-1"), task("t-2")]);
    await replaceProjectTasks("p-2", [task("t-9", { projectId: "p-2" })]);
    await insertEmployeeRow("e-1", 100);
    await sqlExecute(
      "INSERT INTO project_assignments (id, project_id, employee_id, work_date, planned_hours, created_at, updated_at) VALUES ('as-1', 'p-1', 'e-1', '2026-03-09', 8, $1, $1), ('as-2', 'p-2', 'e-1', '2026-03-10', 8, $1, $1)",
      [STAMP],
    );
    await insertTimeEntryRow("te-1", "e-1", "p-1", { project_assignment_id: "as-1" });
    await insertMaterialRow("m-1", "1000");
    await insertMaterialUsageRow("mu-1", "m-1", "p-1");
    await insertInvoiceRow("i-1", 1000, "c-1", { project_id: "p-1" });
    await insertArchivedDocumentRow("d-1", { customer_id: "c-1", project_id: "p-1" });
  });

  it("sends one DELETE; the schema removes tasks and assignments and keeps time, material, invoices and documents without project", async () => {
    t!.plugin.log.length = 0;
    await deleteProject("p-1");
    expect(executedStatements()).toEqual(["DELETE FROM projects WHERE id = $1"]);

    expect((await listProjects()).map((p) => p.id)).toEqual(["p-2"]);
    expect((await tableRows("project_tasks")).map((row) => row.id)).toEqual(["t-9"]);
    expect((await tableRows("project_assignments")).map((row) => row.id)).toEqual(["as-2"]);
    expect(await tableRows("time_entries")).toMatchObject([{ id: "te-1", project_id: null, project_assignment_id: "as-1" }]);
    expect(await tableRows("material_usages")).toMatchObject([{ id: "mu-1", project_id: null }]);
    expect(await tableRows("invoices")).toMatchObject([{ id: "i-1", project_id: null }]);
    expect(await tableRows("archived_documents")).toMatchObject([{ id: "d-1", project_id: null, customer_id: "c-1" }]);
  });

  it("leaves the project with all its children when the database refuses the delete", async () => {
    // Fails after the cascade has run inside the statement.
    await sqlExecute("CREATE TRIGGER refuse_project_delete AFTER DELETE ON projects BEGIN SELECT RAISE(ABORT, 'Projekt gesperrt'); END");
    const tables = ["projects", "project_tasks", "project_assignments", "time_entries", "material_usages", "invoices", "archived_documents"];
    const before = await Promise.all(tables.map((table) => tableRows(table)));
    await expect(deleteProject("p-1")).rejects.toMatch(/Projekt gesperrt/);
    expect(await Promise.all(tables.map((table) => tableRows(table)))).toEqual(before);
  });
});

describe("project tasks", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomers();
    await saveProject(project({ id: "p-1" }));
    await saveProject(project({ id: "p-2", projectNumber: 1001 }));
  });

  it("lists open tasks before done ones, each by creation time", async () => {
    await replaceProjectTasks("p-1", [
      task("t-old-done", { done: true, createdAt: "2026-02-23T08:00:00.000Z" }),
      task("t-today", { createdAt: "2026-03-02T08:00:00.000Z" }),
      task("t-yesterday", { createdAt: "2026-03-01T08:00:00.000Z" }),
    ]);
    const tasks = await listProjectTasks("p-1");
    expect(tasks.map((x) => x.id)).toEqual(["t-yesterday", "t-today", "t-old-done"]);
    expect(tasks[2]).toEqual(task("t-old-done", { done: true, createdAt: "2026-02-23T08:00:00.000Z" }));
    expect(await listProjectTasks("p-2")).toEqual([]);
  });

  it("makes the stored tasks equal to the given list: changed, added and removed", async () => {
    await replaceProjectTasks("p-1", [task("t-1"), task("t-2"), task("t-3")]);
    await replaceProjectTasks("p-2", [task("t-9", { projectId: "p-2" })]);
    const next = [
      task("t-2", { title: "Grundieren", plannedHours: 4.25, done: true, updatedAt: "2026-03-05T00:00:00.000Z" }),
      task("t-4", { createdAt: "2026-03-05T00:00:00.000Z", updatedAt: "2026-03-05T00:00:00.000Z" }),
    ];
    // The project id of the call wins over the one in the record.
    await replaceProjectTasks("p-1", next.map((x) => ({ ...x, projectId: "p-2" })));
    expect(await listProjectTasks("p-1")).toEqual([next[1], next[0]]);
    expect((await listProjectTasks("p-2")).map((x) => x.id)).toEqual(["t-9"]);

    await replaceProjectTasks("p-1", []);
    expect(await listProjectTasks("p-1")).toEqual([]);
    expect((await listProjectTasks("p-2")).map((x) => x.id)).toEqual(["t-9"]);
  });

  it("keeps the stored tasks as they were when a write in the middle fails", async () => {
    const stored = [task("t-1"), task("t-2"), task("t-3")];
    await replaceProjectTasks("p-1", stored);
    const broken = { ...task("t-new"), title: null } as unknown as ProjectTask;
    await expect(
      replaceProjectTasks("p-1", [task("t-1", { title: "Neu" }), broken, task("t-3")]),
    ).rejects.toMatch(/NOT NULL constraint failed: project_tasks.title/);
    const after = await listProjectTasks("p-1");
    expect(after.map((x) => [x.id, x.title]).sort()).toEqual([
      ["t-1", "Aufgabe t-1"],
      ["t-2", "Aufgabe t-2"],
      ["t-3", "Aufgabe t-3"],
    ]);
  });

  it("keeps every stored task when the database refuses a statement", async () => {
    await replaceProjectTasks("p-1", [task("t-1"), task("t-2")]);
    t!.hook = (command, _args, next) => (command === "plugin:sql|batch" ? Promise.reject("database is locked") : next());
    await expect(replaceProjectTasks("p-1", [task("t-3"), task("t-4")])).rejects.toBe("database is locked");
    t!.hook = null;
    expect((await listProjectTasks("p-1")).map((x) => x.id).sort()).toEqual(["t-1", "t-2"]);
  });

  it("refuses a task id that belongs to another project and leaves that task as it was", async () => {
    await replaceProjectTasks("p-2", [task("t-9", { projectId: "p-2" })]);
    await replaceProjectTasks("p-1", [task("t-1")]);
    await expect(replaceProjectTasks("p-1", [task("t-9", { title: "Gestohlen" })])).rejects.toThrow(taskOfOtherProjectText("t-9"));
    expect(await listProjectTasks("p-2")).toEqual([task("t-9", { projectId: "p-2" })]);
    expect((await listProjectTasks("p-1")).map((x) => x.id)).toEqual(["t-1"]);
  });

  it("imports a task only when its id is new, with empty defaults", async () => {
    await importProjectTask("p-1", { id: "t-1", createdAt: STAMP, updatedAt: STAMP });
    await importProjectTask("p-2", { ...task("t-1"), title: "Überschrieben?" });
    expect(await listProjectTasks("p-1")).toEqual([
      { id: "t-1", projectId: "p-1", title: "", description: "", plannedHours: 0, done: false, createdAt: STAMP, updatedAt: STAMP },
    ]);
    expect(await listProjectTasks("p-2")).toEqual([]);
  });
});
