import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { ensureInvoiceAuditTables } from "../../db/ensureTables";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  STAMP,
  insertCustomerRow,
  insertEmployeeRow,
  insertInvoiceRow,
  insertProjectRow,
  insertTimeEntryRow,
  tableRows,
} from "../../test/repositoryFixtures";
import { INVALID_TIMES_TEXT, timeEntryCheckText, workMinutes } from "./hourRules";
import {
  ALREADY_COMPLETED_TEXT,
  COMPLETION_PROJECT_CHANGED_TEXT,
  NO_FINAL_INVOICE_TEXT,
  REOPEN_PROJECT_CHANGED_TEXT,
  TIME_TRACKING_LOCKED_TEXT,
  checkProjectCompletion,
  completeProject,
  draftEndTime,
  errorTextForm,
  pendingAssignments,
  prepareTimeEntryFromAssignment,
  reopenProject,
  reopenRequestOf,
} from "./projectCompletion";
import { editorAssignment, editorProject, editorTask } from "./projectCompletionFixtures";
import { listProjects, listProjectTasks } from "./projects";

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
  vi.restoreAllMocks();
});

const LATER = "2026-04-01T10:00:00.000Z";

const project = editorProject;
const assignment = editorAssignment;
const task = editorTask;

const employees = [{ id: "e-1" }];

describe("the time-entry draft from an assignment", () => {
  it.each([
    [7.5, "16:00", 450],
    [0, "08:31", 1],
    [0.004, "08:31", 1],
    [1 / 3, "08:50", 20],
    // Kept inside the day instead of "24:30", which no time field can show.
    [16, "23:59", 929],
    [30, "23:59", 929],
  ])("%s planned hours end at %s, worth %s minutes", (plannedHours, end, minutes) => {
    expect(draftEndTime(plannedHours)).toBe(end);
    const { draft } = prepareTimeEntryFromAssignment(project(), assignment({ plannedHours }), employees, LATER, () => "te-new");
    expect(draft).toMatchObject({ startTime: "08:00", endTime: end, breakMinutes: 30 });
    expect(workMinutes(draft!.startTime, draft!.endTime, draft!.breakMinutes)).toBe(minutes);
    expect(timeEntryCheckText(draft!)).toBeNull();
  });

  it.each(["24:30", "8 Uhr"])("an end of %s cannot be saved", (endTime) => {
    expect(timeEntryCheckText({ startTime: "08:00", endTime, breakMinutes: 30 })).toBe(INVALID_TIMES_TEXT);
  });

  it("fills every field from the assignment and the project", () => {
    const outcome = prepareTimeEntryFromAssignment(project(), assignment(), employees, LATER, () => "te-new");
    expect(outcome).toEqual({
      draft: {
        id: "te-new",
        employeeId: "e-1",
        projectId: "p-1",
        projectAssignmentId: "as-1",
        workDate: "2025-03-04",
        startTime: "08:00",
        endTime: "16:00",
        breakMinutes: 30,
        note: "Decken streichen",
        createdAt: LATER,
        updatedAt: LATER,
      },
      message:
        "Planung vom 2025-03-04 wurde zur Prüfung in die Zeiterfassung übernommen. Bitte tatsächlichen Beginn, Ende und Pause prüfen und anschließend speichern.",
    });
  });

  it("keeps the planned employee's name for the form, which offers only active employees", () => {
    const { draft } = prepareTimeEntryFromAssignment(project(), assignment({ employeeName: "Ina Pinsel" }), employees, LATER, () => "te-new");
    expect(draft).toMatchObject({ employeeId: "e-1", employeeName: "Ina Pinsel" });
  });

  it.each([
    ["completed project", project({ status: "completed" }), employees, TIME_TRACKING_LOCKED_TEXT],
    ["archived project", project({ status: "archived" }), employees, TIME_TRACKING_LOCKED_TEXT],
    ["unknown employee", project(), [{ id: "e-2" }], "Der Mitarbeiter für die Planung am 2025-03-04 wurde nicht gefunden."],
  ])("prepares nothing for a %s", (_name, openProject, loaded, message) => {
    expect(prepareTimeEntryFromAssignment(openProject, assignment(), loaded)).toEqual({ draft: null, message });
  });
});

describe("the text form of a failure", () => {
  it.each<[string, unknown, string]>([
    ["an ordinary error", new Error("Datenbank gesperrt"), "Error: Datenbank gesperrt"],
    ["a type error", new TypeError("x is undefined"), "TypeError: x is undefined"],
    ["a database text", "UNIQUE constraint failed: projects.project_number", "UNIQUE constraint failed: projects.project_number"],
    ["a native message object", { message: "Datei fehlt" }, "Datei fehlt"],
    ["nothing", undefined, "undefined"],
  ])("of %s", (_name, error, text) => {
    expect(errorTextForm(error)).toBe(text);
  });
});

describe("pending assignments", () => {
  it("are the project's assignments no entry of the project confirms, earliest day first", () => {
    const assignments = [
      assignment({ id: "as-1", workDate: "2025-03-04" }),
      assignment({ id: "as-2", workDate: "2025-03-02" }),
      assignment({ id: "as-3", workDate: "2025-03-03" }),
      assignment({ id: "as-4", workDate: "2025-03-01", projectId: "p-2" }),
    ];
    const entries = [
      { projectId: "p-1", projectAssignmentId: "as-3" },
      // An entry by hand, and one of another project naming the assignment, confirm nothing.
      { projectId: "p-1", projectAssignmentId: null },
      { projectId: "p-2", projectAssignmentId: "as-1" },
    ];
    expect(pendingAssignments(assignments, entries, "p-1").map((a) => a.id)).toEqual(["as-2", "as-1"]);
  });
});

describe("the completion check", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await ensureInvoiceAuditTables(await getDb());
    await insertCustomerRow("c-1", 10001);
    await insertProjectRow("p-1", 1000, "c-1", { title: "Treppenhaus", status: "active" });
    await insertProjectRow("p-2", 1001, "c-1");
    await insertEmployeeRow("e-1", 100);
  });

  async function storno(sourceId: string, targetId: string) {
    const db = await getDb();
    await db.execute(
      "INSERT INTO invoice_links (id, source_invoice_id, target_invoice_id, relation_type, created_at) VALUES ($1, $2, $3, 'storno', $4)",
      [`link-${sourceId}`, sourceId, targetId, STAMP],
    );
  }

  it("refuses an already completed project before reading anything", async () => {
    const before = t!.calls.length;
    expect(await checkProjectCompletion(project({ status: "completed" }), [], employees)).toEqual({
      kind: "message",
      message: ALREADY_COMPLETED_TEXT,
      draft: null,
    });
    expect(t!.calls.length).toBe(before);
  });

  it.each<[string, Record<string, unknown>]>([
    ["a draft final invoice", { status: "draft" }],
    ["a cancelled final invoice", { status: "cancelled" }],
    ["a sent partial invoice", { status: "sent", invoice_kind: "partial" }],
    ["a sent final invoice of another project", { status: "sent", project_id: "p-2" }],
    ["a final invoice without project", { status: "sent", project_id: null }],
  ])("finds no final invoice with only %s", async (_name, fields) => {
    await insertInvoiceRow("i-1", 5001, "c-1", { project_id: "p-1", invoice_kind: "final", ...fields });
    expect(await checkProjectCompletion(project(), [], employees)).toEqual({ kind: "message", message: NO_FINAL_INVOICE_TEXT, draft: null });
  });

  it("skips a sent final invoice a cancellation names as its source", async () => {
    await insertInvoiceRow("i-1", 5001, "c-1", { project_id: "p-1", invoice_kind: "final", status: "sent" });
    await insertInvoiceRow("i-2", 5002, "c-1", { project_id: "p-1", invoice_kind: "final", status: "sent" });
    await storno("i-2", "i-1");
    // i-1 is the cancellation's target (a correction), not a cancelled source: it still counts.
    expect(await checkProjectCompletion(project(), [], employees)).toMatchObject({ kind: "dialog", request: { finalInvoiceNumber: 5001 } });
    await storno("i-1", "i-2");
    expect(await checkProjectCompletion(project(), [], employees)).toMatchObject({ message: NO_FINAL_INVOICE_TEXT });
  });

  it.each(["sent", "paid", "overdue"])("opens the dialog for the highest %s final invoice without pending assignments", async (status) => {
    await insertInvoiceRow("i-1", 5001, "c-1", { project_id: "p-1", invoice_kind: "final", status: "paid" });
    await insertInvoiceRow("i-2", 5003, "c-1", { project_id: "p-1", invoice_kind: "final", status });
    await insertInvoiceRow("i-3", 5004, "c-1", { project_id: "p-1", invoice_kind: "final", status: "draft" });
    expect(await checkProjectCompletion(project(), [], employees)).toEqual({
      kind: "dialog",
      request: { projectId: "p-1", projectNumber: 1000, projectTitle: "Treppenhaus", finalInvoiceNumber: 5003 },
    });
  });

  it("opens the earliest pending assignment as a draft and counts every pending one", async () => {
    await insertInvoiceRow("i-1", 5001, "c-1", { project_id: "p-1", invoice_kind: "final", status: "sent" });
    await insertTimeEntryRow("te-1", "e-1", "p-1", { project_assignment_id: "as-0" });
    await insertTimeEntryRow("te-2", "e-1", "p-1");
    const assignments = [
      assignment({ id: "as-0", workDate: "2025-03-01" }),
      assignment({ id: "as-1", workDate: "2025-03-04" }),
      assignment({ id: "as-2", workDate: "2025-03-02", plannedHours: 16 }),
    ];
    const outcome = await checkProjectCompletion(project(), assignments, employees);
    expect(outcome).toMatchObject({
      kind: "message",
      message:
        "2 Planungseintrag(e) müssen vor dem Projektabschluss noch in die Zeiterfassung übernommen werden. Die Planung vom 2025-03-02 wurde geöffnet. Bitte Arbeitszeit prüfen und speichern.",
      draft: { projectAssignmentId: "as-2", workDate: "2025-03-02", endTime: "23:59", projectId: "p-1" },
    });
    expect(await tableRows("time_entries")).toHaveLength(2);
  });

  it("still names the pending count when the draft's employee is unknown", async () => {
    await insertInvoiceRow("i-1", 5001, "c-1", { project_id: "p-1", invoice_kind: "final", status: "sent" });
    const outcome = await checkProjectCompletion(project(), [assignment()], []);
    expect(outcome).toMatchObject({ kind: "message", draft: null, message: expect.stringMatching(/^1 Planungseintrag\(e\)/) });
  });

  it("reports a failure in the error's text form and logs it", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await (await getDb()).execute("DROP TABLE time_entries");
    await insertInvoiceRow("i-1", 5001, "c-1", { project_id: "p-1", invoice_kind: "final", status: "sent" });
    const outcome = await checkProjectCompletion(project(), [assignment()], employees);
    expect(outcome).toMatchObject({ kind: "message", draft: null });
    expect((outcome as { message: string }).message).toMatch(/^Projekt konnte nicht abgeschlossen werden: (Error: )?.*no such table: time_entries/);
    expect(log).toHaveBeenCalledWith("Projektabschluss fehlgeschlagen:", expect.anything());
  });
});

describe("confirmed completion and reopening", () => {
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("c-1", 10001);
    await insertProjectRow("p-1", 1000, "c-1", { title: "Treppenhaus", status: "active" });
    await insertProjectRow("p-2", 1001, "c-1");
    const db = await getDb();
    await db.execute(
      "INSERT INTO project_tasks (id, project_id, title, created_at, updated_at) VALUES ('task-1', 'p-1', 'Abkleben', $1, $1), ('task-old', 'p-1', 'Alt', $1, $1), ('task-p2', 'p-2', 'Fremd', $1, $1)",
      [STAMP],
    );
  });

  const request = { projectId: "p-1", projectNumber: 1000, projectTitle: "Treppenhaus", finalInvoiceNumber: 5001 };

  it("stores the editor's unsaved fields and tasks with the completion", async () => {
    const edited = project({ title: "Treppenhaus neu", description: "mit Keller" });
    const tasks = [task({ title: "Abkleben und Abdecken", done: true }), task({ id: "task-2", title: "Nacharbeiten" })];
    const outcome = await completeProject(request, edited, tasks, LATER);
    const completed = { ...edited, status: "completed" as const, completedAt: LATER, updatedAt: LATER };
    expect(outcome).toEqual({ ok: true, project: completed });
    const stored = (await listProjects()).find((p) => p.id === "p-1");
    expect(stored).toMatchObject({ ...completed, customerName: expect.any(String) });
    expect((await listProjectTasks("p-1")).map((t) => [t.id, t.title, t.done])).toEqual([
      ["task-2", "Nacharbeiten", false],
      ["task-1", "Abkleben und Abdecken", true],
    ]);
  });

  it("writes nothing when the editor shows another project", async () => {
    const before = await tableRows("projects");
    for (const shown of [project({ id: "p-2" }), null]) {
      expect(await completeProject(request, shown, [task()], LATER)).toEqual({ ok: false, message: COMPLETION_PROJECT_CHANGED_TEXT });
      expect(await reopenProject(reopenRequestOf(project()), shown, LATER)).toEqual({ ok: false, message: REOPEN_PROJECT_CHANGED_TEXT });
    }
    expect(await tableRows("projects")).toEqual(before);
  });

  it("leaves the project open when its tasks are refused", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const outcome = await completeProject(request, project(), [task({ id: "task-p2" })], LATER);
    expect(outcome).toEqual({
      ok: false,
      message: "Projekt konnte nicht abgeschlossen werden: Error: Die Aufgabe task-p2 gehört zu einem anderen Projekt und wurde nicht gespeichert.",
    });
    expect(log).toHaveBeenCalledWith("Projektabschluss fehlgeschlagen:", expect.any(Error));
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", status: "active", completed_at: null }, { id: "p-2" }]);
  });

  it("writes tasks and project as one: a refused project write leaves the stored tasks as they were", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await (await getDb()).execute("CREATE TRIGGER refuse_completion BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, 'Projekt gesperrt'); END");
    const before = await tableRows("project_tasks");
    const outcome = await completeProject(request, project(), [task({ title: "geändert", done: true }), task({ id: "task-new" })], LATER);
    expect(outcome).toMatchObject({ ok: false, message: expect.stringMatching(/^Projekt konnte nicht abgeschlossen werden: .*Projekt gesperrt/) });
    expect(await tableRows("project_tasks")).toEqual(before);
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", status: "active", completed_at: null }, { id: "p-2" }]);
  });

  it("reopens as active with the completion time cleared", async () => {
    const completed = project({ status: "completed", completedAt: LATER, updatedAt: LATER });
    await completeProject(request, project(), [task()], LATER);
    const reopenedAt = "2026-04-02T09:00:00.000Z";
    const outcome = await reopenProject(reopenRequestOf(completed), completed, reopenedAt);
    expect(outcome).toEqual({ ok: true, project: { ...completed, status: "active", completedAt: null, updatedAt: reopenedAt } });
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", status: "active", completed_at: null, updated_at: reopenedAt }, { id: "p-2" }]);
  });

  it("reports a failed reopening in the error's text form", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    await (await getDb()).execute(
      "CREATE TRIGGER refuse_reopen BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, 'Projekt gesperrt'); END",
    );
    const outcome = await reopenProject(reopenRequestOf(project()), project({ status: "completed" }), LATER);
    expect(outcome).toMatchObject({ ok: false, message: expect.stringMatching(/^Projekt konnte nicht wieder geöffnet werden: .*Projekt gesperrt/) });
    expect(log).toHaveBeenCalledWith("Projekt wieder öffnen fehlgeschlagen:", expect.anything());
  });
});
