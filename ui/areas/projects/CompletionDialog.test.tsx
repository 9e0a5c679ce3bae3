// @vitest-environment jsdom
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { buttonByText, click, render, settle, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { STAMP, insertCustomerRow, insertEmployeeRow, insertInvoiceRow, insertProjectRow, tableRows } from "../../test/repositoryFixtures";
import { COMPLETION_PROJECT_CHANGED_TEXT, REOPEN_PROJECT_CHANGED_TEXT } from "./projectCompletion";
import { ProjectCompletionButton, useProjectCompletion } from "./projectCompletionFlow";
import { editorAssignment, editorProject, editorTask } from "./projectCompletionFixtures";
import type { Project } from "./projects";
import { saveTimeEntry, type TimeEntry } from "./timeEntries";

const page = setUpPageTests();

const project = editorProject;
const assignments = [editorAssignment({ note: "" })];
const tasks = [editorTask({ done: true })];

// The time entry the user saves from the draft of assignment as-1.
const confirmAssignment = () =>
  saveTimeEntry({
    id: "te-1", employeeId: "e-1", projectId: "p-1", projectAssignmentId: "as-1", workDate: "2025-03-04",
    startTime: "08:00", endTime: "16:00", breakMinutes: 30, note: "", createdAt: STAMP, updatedAt: STAMP,
  });

// The editor's part in the flow: its record, message line and time form.
function Editor({ shown, onSaved }: { shown: Project; onSaved: (saved: Project) => void }) {
  const [record, setRecord] = useState(shown);
  const [message, setMessage] = useState("");
  const [draft, setDraft] = useState<TimeEntry | null>(null);
  const current = record.id === shown.id ? record : shown;
  const flow = useProjectCompletion({
    project: current,
    assignments,
    employees: [{ id: "e-1" }],
    tasks,
    setMessage,
    onDraft: setDraft,
    onProjectSaved: (saved) => {
      setRecord(saved);
      onSaved(saved);
    },
  });
  return (
    <div>
      <p className="message-line">{message}</p>
      {draft && <p className="draft">{`${draft.workDate} ${draft.startTime}–${draft.endTime}`}</p>}
      <ProjectCompletionButton status={current.status} flow={flow} />
      {flow.dialogs}
    </div>
  );
}

const root = () => page.view!.container;
const dialog = () => root().querySelector<HTMLElement>('[role="dialog"]');
const message = () => root().querySelector(".message-line")!.textContent;

async function openEditor(shown: Project) {
  const saved = vi.fn();
  page.view = await render(<Editor shown={shown} onSaved={saved} />);
  return saved;
}

async function seed(status = "active") {
  await insertCustomerRow("c-1", 10001);
  await insertProjectRow("p-1", 1000, "c-1", { title: "Treppenhaus", status });
  await insertProjectRow("p-2", 1001, "c-1", { title: "Fassade" });
  await insertEmployeeRow("e-1", 100);
  await insertInvoiceRow("i-1", 5001, "c-1", { project_id: "p-1", invoice_kind: "final", status: "sent" });
}

describe("completing a project from the editor", () => {
  it("opens the pending planned day first, then the dialog, and stores the completion with the editor's tasks", async () => {
    await seed();
    const saved = await openEditor(project({ description: "ungespeichert" }));
    await click(buttonByText(root(), "Projekt erledigt"));
    await waitFor(() => message()?.startsWith("1 Planungseintrag(e)"));
    expect(root().querySelector(".draft")!.textContent).toBe("2025-03-04 08:00–16:00");
    expect(dialog()).toBeNull();

    await confirmAssignment();
    await click(buttonByText(root(), "Projekt erledigt"));
    const shown = await waitFor(dialog);
    expect(message()).toBe("");
    expect(shown.querySelector("h2")!.textContent).toBe("Projekt endgültig abschließen?");
    expect(shown.querySelector(".modal-header")!.textContent).toContain("Projekt 1000");
    expect(shown.querySelector("strong")!.textContent).toBe("1000 – Treppenhaus");
    expect(shown.querySelector(".info-box")!.textContent).toBe("Schlussrechnung Nr. 5001 ist vorhanden.");
    expect(shown.textContent).toContain("Das Projekt wird als abgeschlossen gekennzeichnet.");
    expect(shown.textContent).toContain("Bitte nur bestätigen, wenn Planung und tatsächliche Arbeitszeiten vollständig geprüft wurden.");

    await click(buttonByText(shown, "Projekt endgültig abschließen"));
    await waitFor(() => dialog() === null);
    expect(saved).toHaveBeenCalledWith(expect.objectContaining({ id: "p-1", status: "completed", description: "ungespeichert" }));
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", status: "completed", description: "ungespeichert" }, { id: "p-2" }]);
    expect(await tableRows("project_tasks")).toMatchObject([{ id: "task-1", project_id: "p-1", done: 1 }]);
    expect(message()).toBe("");
    expect(buttonByText(root(), "Projekt wieder öffnen")).toBeDefined();
    expect(buttonByText(root(), "Projekt erledigt")).toBeUndefined();
  });

  it.each(["Abbrechen", "Schließen"])("closes the dialog through %s without writing", async (label) => {
    await seed();
    await confirmAssignment();
    await openEditor(project());
    await click(buttonByText(root(), "Projekt erledigt"));
    const shown = await waitFor(dialog);
    const close = label === "Schließen" ? shown.querySelector('[aria-label="Schließen"]') : buttonByText(shown, label);
    await click(close);
    expect(dialog()).toBeNull();
    await settle();
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", status: "active" }, { id: "p-2" }]);
    expect(await tableRows("project_tasks")).toEqual([]);
  });

  it("cancels the completion when the editor has switched to another project", async () => {
    await seed();
    await confirmAssignment();
    const saved = await openEditor(project());
    await click(buttonByText(root(), "Projekt erledigt"));
    await waitFor(dialog);
    await page.view!.rerender(<Editor shown={project({ id: "p-2", projectNumber: 1001, title: "Fassade" })} onSaved={saved} />);
    await click(buttonByText(dialog()!, "Projekt endgültig abschließen"));
    await waitFor(() => message() === COMPLETION_PROJECT_CHANGED_TEXT);
    expect(dialog()).toBeNull();
    expect(saved).not.toHaveBeenCalled();
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", status: "active" }, { id: "p-2", status: "planned" }]);
  });

  it("offers neither button's action on an archived project", async () => {
    await seed("archived");
    await openEditor(project({ status: "archived" }));
    expect(root().querySelectorAll("button")).toHaveLength(0);
  });
});

describe("reopening a completed project", () => {
  const completed = project({ status: "completed", completedAt: STAMP });

  it("shows the reopen dialog and sets the project active again", async () => {
    await seed("completed");
    const saved = await openEditor(completed);
    await click(buttonByText(root(), "Projekt wieder öffnen"));
    const shown = await waitFor(dialog);
    expect(shown.querySelector("h2")!.textContent).toBe("Projekt wieder öffnen?");
    expect(shown.querySelector(".modal-header")!.textContent).toContain("Projekt 1000");
    expect(shown.querySelector("strong")!.textContent).toBe("1000 – Treppenhaus");
    expect(shown.querySelector(".info-box")!.textContent).toBe("Das abgeschlossene Projekt wird wieder auf Aktiv gesetzt.");
    expect(shown.textContent).toContain(
      "Stammdaten, Arbeitszeiten, Materialverbrauch und Aufgaben können anschließend wieder bearbeitet werden.",
    );
    await click(buttonByText(shown, "Projekt wieder öffnen"));
    await waitFor(() => dialog() === null);
    expect(saved).toHaveBeenCalledWith(expect.objectContaining({ status: "active", completedAt: null }));
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", status: "active", completed_at: null }, { id: "p-2" }]);
    expect(buttonByText(root(), "Projekt erledigt")).toBeDefined();
  });

  it("cancels the reopening when the editor has switched to another project", async () => {
    await seed("completed");
    const saved = await openEditor(completed);
    await click(buttonByText(root(), "Projekt wieder öffnen"));
    await waitFor(dialog);
    await page.view!.rerender(<Editor shown={project({ id: "p-2", status: "completed" })} onSaved={saved} />);
    await click(buttonByText(dialog()!, "Projekt wieder öffnen"));
    await waitFor(() => message() === REOPEN_PROJECT_CHANGED_TEXT);
    expect(dialog()).toBeNull();
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", status: "completed" }, { id: "p-2" }]);
  });
});
