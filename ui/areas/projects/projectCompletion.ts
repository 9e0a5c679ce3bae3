import { dbTransaction } from "../../db/database";
import { nowIso } from "../../lib/format";
import { isStornoSource } from "../invoices/invoiceLinks";
import { listProjectInvoices, type Invoice } from "../invoices/invoices";
import type { Employee, ProjectAssignment } from "./employees";
import { minutesOfDay, timeOfDayText } from "./hourRules";
import { isProjectReadOnly, replaceProjectTasksStatements, saveProject, saveProjectStatements, type Project, type ProjectTask } from "./projects";
import { listProjectTimeEntries, type TimeEntry } from "./timeEntries";

// Completing and reopening a project from its editor: the check before the
// completion, the time-entry draft for a planned day still missing its actual
// hours, and the two confirmed writes. Every outcome is a message for the
// editor's message line; nothing here touches the screen.

export const ALREADY_COMPLETED_TEXT = "Dieses Projekt ist bereits abgeschlossen.";
export const NO_FINAL_INVOICE_TEXT =
  "Projekt kann noch nicht abgeschlossen werden. Es muss zuerst eine ausgestellte Schlussrechnung vorhanden sein.";
export const TIME_TRACKING_LOCKED_TEXT = "Das Projekt ist abgeschlossen und die Zeiterfassung ist gesperrt.";
export const COMPLETION_PROJECT_CHANGED_TEXT = "Projektabschluss abgebrochen: Das geöffnete Projekt hat sich geändert.";
export const REOPEN_PROJECT_CHANGED_TEXT = "Wiederöffnen abgebrochen: Das geöffnete Projekt hat sich geändert.";

export interface CompletionRequest {
  projectId: string;
  projectNumber: number;
  projectTitle: string;
  finalInvoiceNumber: number;
}

export interface ReopenRequest {
  projectId: string;
  projectNumber: number;
  projectTitle: string;
}

// The error's own text form, kind first ("Error: …", "TypeError: …"); a
// plain text rejection of the database stays as it is, and the message object
// a native command rejects with is read for its message, not "[object Object]".
export function errorTextForm(error: unknown): string {
  if (!(error instanceof Error) && typeof error === "object" && error !== null && "message" in error) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  return String(error);
}

export function completionFailureText(error: unknown): string {
  return `Projekt konnte nicht abgeschlossen werden: ${errorTextForm(error)}`;
}

export function reopenFailureText(error: unknown): string {
  return `Projekt konnte nicht wieder geöffnet werden: ${errorTextForm(error)}`;
}

export function pendingAssignmentsText(count: number, workDate: string): string {
  return `${count} Planungseintrag(e) müssen vor dem Projektabschluss noch in die Zeiterfassung übernommen werden. Die Planung vom ${workDate} wurde geöffnet. Bitte Arbeitszeit prüfen und speichern.`;
}

export function draftPreparedText(workDate: string): string {
  return `Planung vom ${workDate} wurde zur Prüfung in die Zeiterfassung übernommen. Bitte tatsächlichen Beginn, Ende und Pause prüfen und anschließend speichern.`;
}

export function employeeNotFoundText(workDate: string): string {
  return `Der Mitarbeiter für die Planung am ${workDate} wurde nicht gefunden.`;
}

// --- the check --------------------------------------------------------------------

const ISSUED_STATUSES = new Set(["sent", "paid", "overdue"]);

// Issued final invoices of the project, highest number first. A cancelled
// invoice keeps its status, so the caller still has to skip the ones a
// cancellation names as its source.
export function finalInvoiceCandidates(invoices: readonly Invoice[], projectId: string): Invoice[] {
  return invoices
    .filter((invoice) => invoice.projectId === projectId && invoice.invoiceType === "final" && ISSUED_STATUSES.has(invoice.status))
    .sort((a, b) => b.invoiceNumber - a.invoiceNumber);
}

export async function findFinalInvoice(projectId: string): Promise<Invoice | null> {
  for (const invoice of finalInvoiceCandidates(await listProjectInvoices(projectId), projectId)) {
    if (!(await isStornoSource(invoice.id))) return invoice;
  }
  return null;
}

// Assignments of the project that no time entry of the project confirms yet,
// earliest day first. An entry recorded by hand confirms none.
export function pendingAssignments(
  assignments: readonly ProjectAssignment[],
  timeEntries: readonly Pick<TimeEntry, "projectId" | "projectAssignmentId">[],
  projectId: string,
): ProjectAssignment[] {
  const confirmed = new Set(
    timeEntries.filter((entry) => entry.projectId === projectId && entry.projectAssignmentId).map((entry) => entry.projectAssignmentId),
  );
  return assignments
    .filter((assignment) => assignment.projectId === projectId && !confirmed.has(assignment.id))
    .sort((a, b) => (a.workDate < b.workDate ? -1 : a.workDate > b.workDate ? 1 : 0));
}

// --- the draft ----------------------------------------------------------------------

const DRAFT_START = "08:00";
const DRAFT_BREAK_MINUTES = 30;

// At least one minute, so the draft always passes the "greater than 0" check.
export function plannedMinutes(plannedHours: number | null | undefined): number {
  const hours = Number(plannedHours ?? 0);
  const minutes = Number.isFinite(hours) ? Math.round(hours * 60) : 0;
  return Math.max(1, minutes);
}

// Start plus planned minutes plus the break, kept inside the day: a time
// field cannot show "24:30", and an entry never spans midnight.
export function draftEndTime(plannedHours: number | null | undefined): string {
  const start = minutesOfDay(DRAFT_START) ?? 0;
  return timeOfDayText(start + plannedMinutes(plannedHours) + DRAFT_BREAK_MINUTES);
}

export interface DraftOutcome {
  draft: TimeEntry | null;
  message: string;
}

export function prepareTimeEntryFromAssignment(
  project: Pick<Project, "id" | "status">,
  assignment: ProjectAssignment,
  employees: readonly Pick<Employee, "id">[],
  now: string = nowIso(),
  newId: () => string = () => crypto.randomUUID(),
): DraftOutcome {
  if (isProjectReadOnly(project.status)) return { draft: null, message: TIME_TRACKING_LOCKED_TEXT };
  if (!employees.some((employee) => employee.id === assignment.employeeId)) {
    return { draft: null, message: employeeNotFoundText(assignment.workDate) };
  }
  return {
    draft: {
      id: newId(),
      employeeId: assignment.employeeId,
      projectId: project.id,
      projectAssignmentId: assignment.id,
      workDate: assignment.workDate,
      startTime: DRAFT_START,
      endTime: draftEndTime(assignment.plannedHours),
      breakMinutes: DRAFT_BREAK_MINUTES,
      note: assignment.note ?? "",
      createdAt: now,
      updatedAt: now,
      // The form names an employee who is no longer offered by this.
      employeeName: assignment.employeeName,
    },
    message: draftPreparedText(assignment.workDate),
  };
}

export type CompletionCheckOutcome =
  | { kind: "message"; message: string; draft: TimeEntry | null }
  | { kind: "dialog"; request: CompletionRequest };

// "Projekt erledigt": either a message (with a draft for the next planned day
// that still lacks its actual hours) or the request for the confirmation dialog.
export async function checkProjectCompletion(
  project: Project,
  assignments: readonly ProjectAssignment[],
  employees: readonly Pick<Employee, "id">[],
): Promise<CompletionCheckOutcome> {
  try {
    if (project.status === "completed") return { kind: "message", message: ALREADY_COMPLETED_TEXT, draft: null };
    const finalInvoice = await findFinalInvoice(project.id);
    if (!finalInvoice) return { kind: "message", message: NO_FINAL_INVOICE_TEXT, draft: null };
    const pending = pendingAssignments(assignments, await listProjectTimeEntries(project.id), project.id);
    if (pending.length > 0) {
      const { draft } = prepareTimeEntryFromAssignment(project, pending[0], employees);
      return { kind: "message", message: pendingAssignmentsText(pending.length, pending[0].workDate), draft };
    }
    return {
      kind: "dialog",
      request: {
        projectId: project.id,
        projectNumber: project.projectNumber,
        projectTitle: project.title,
        finalInvoiceNumber: finalInvoice.invoiceNumber,
      },
    };
  } catch (error) {
    console.error("Projektabschluss fehlgeschlagen:", error);
    return { kind: "message", message: completionFailureText(error), draft: null };
  }
}

// --- the confirmed writes -------------------------------------------------------------

export type ProjectWriteOutcome = { ok: true; project: Project } | { ok: false; message: string };

// "Projekt endgültig abschließen": the editor's record with every current
// field value, and its tasks as the editor shows them, in one transaction: a
// refused task leaves the project open with the edits still in the editor,
// and a completed project never lacks the task changes made before it.
export async function completeProject(
  request: CompletionRequest,
  editorProject: Project | null,
  editorTasks: readonly ProjectTask[],
  now: string = nowIso(),
): Promise<ProjectWriteOutcome> {
  if (!editorProject || editorProject.id !== request.projectId) return { ok: false, message: COMPLETION_PROJECT_CHANGED_TEXT };
  try {
    const completed: Project = { ...editorProject, status: "completed", completedAt: now, updatedAt: now };
    const taskStatements = await replaceProjectTasksStatements(completed.id, editorTasks);
    await dbTransaction([...taskStatements, ...(await saveProjectStatements(completed))]);
    return { ok: true, project: completed };
  } catch (error) {
    console.error("Projektabschluss fehlgeschlagen:", error);
    return { ok: false, message: completionFailureText(error) };
  }
}

export function reopenRequestOf(project: Pick<Project, "id" | "projectNumber" | "title">): ReopenRequest {
  return { projectId: project.id, projectNumber: project.projectNumber, projectTitle: project.title };
}

// "Projekt wieder öffnen": back to active, the completion time cleared.
export async function reopenProject(
  request: ReopenRequest,
  editorProject: Project | null,
  now: string = nowIso(),
): Promise<ProjectWriteOutcome> {
  if (!editorProject || editorProject.id !== request.projectId) return { ok: false, message: REOPEN_PROJECT_CHANGED_TEXT };
  try {
    const reopened: Project = { ...editorProject, status: "active", completedAt: null, updatedAt: now };
    await saveProject(reopened);
    return { ok: true, project: reopened };
  } catch (error) {
    console.error("Projekt wieder öffnen fehlgeschlagen:", error);
    return { ok: false, message: reopenFailureText(error) };
  }
}
