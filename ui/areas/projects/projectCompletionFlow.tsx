import { CheckCircle2, RotateCcw } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { CompletionDialog } from "./CompletionDialog";
import type { Employee, ProjectAssignment } from "./employees";
import {
  checkProjectCompletion,
  completeProject,
  completionFailureText,
  reopenFailureText,
  reopenProject,
  reopenRequestOf,
  type CompletionRequest,
  type ProjectWriteOutcome,
  type ReopenRequest,
} from "./projectCompletion";
import { DATA_NOT_LOADED_TEXT } from "./projectEditor";
import type { Project, ProjectTask } from "./projects";
import { ReopenDialog } from "./ReopenDialog";
import type { TimeEntry } from "./timeEntries";

// What the project editor hands over: its record with the current field
// values, the assignments and tasks it shows, the employees it loaded, and
// where messages, drafts and saved records go.
export interface ProjectCompletionInputs {
  project: Project | null;
  assignments: readonly ProjectAssignment[];
  employees: readonly Pick<Employee, "id">[];
  tasks: readonly ProjectTask[];
  // False while the assignments and tasks above are not the stored ones.
  loaded?: boolean;
  setMessage: (text: string) => void;
  // A time-entry draft for the editor's time form; saved only by the user.
  onDraft: (draft: TimeEntry) => void;
  // The stored record after completing or reopening: the editor keeps it and
  // reloads the project list.
  onProjectSaved: (project: Project) => void | Promise<void>;
}

export interface ProjectCompletionFlow {
  startCompletionCheck: () => Promise<void>;
  openReopenDialog: () => void;
  // The open dialog, if any, for the editor to mount.
  dialogs: ReactNode;
}

// The record is stored by now; a failing reload only earns the message.
async function afterSave(
  onProjectSaved: ProjectCompletionInputs["onProjectSaved"],
  project: Project,
  setMessage: (text: string) => void,
  logText: string,
  failureText: (error: unknown) => string,
): Promise<void> {
  try {
    await onProjectSaved(project);
  } catch (error) {
    console.error(logText, error);
    setMessage(failureText(error));
  }
}

export function useProjectCompletion(inputs: ProjectCompletionInputs): ProjectCompletionFlow {
  const [completion, setCompletion] = useState<CompletionRequest | null>(null);
  const [reopen, setReopen] = useState<ReopenRequest | null>(null);
  const [busy, setBusy] = useState(false);
  // The confirmation compares against the project shown when it is clicked,
  // not the one shown when the dialog opened.
  const latest = useRef(inputs);
  latest.current = inputs;

  async function startCompletionCheck() {
    const { project, assignments, employees, loaded = true, setMessage, onDraft } = latest.current;
    if (!project) return;
    if (!loaded) {
      setMessage(DATA_NOT_LOADED_TEXT);
      return;
    }
    const outcome = await checkProjectCompletion(project, assignments, employees);
    if (outcome.kind === "dialog") {
      setCompletion(outcome.request);
      setMessage("");
      return;
    }
    if (outcome.draft) onDraft(outcome.draft);
    setMessage(outcome.message);
  }

  // Both confirmations: write, then close and clear on success; a switched
  // project also closes the dialog, any other refusal keeps it open.
  async function confirm(
    request: { projectId: string },
    write: (project: Project | null) => Promise<ProjectWriteOutcome>,
    close: () => void,
    logText: string,
    failureText: (error: unknown) => string,
  ) {
    if (busy) return;
    setBusy(true);
    try {
      const { project, setMessage, onProjectSaved } = latest.current;
      const outcome = await write(project);
      if (outcome.ok) {
        close();
        setMessage("");
        await afterSave(onProjectSaved, outcome.project, setMessage, logText, failureText);
      } else {
        if (project?.id !== request.projectId) close();
        setMessage(outcome.message);
      }
    } finally {
      setBusy(false);
    }
  }

  function confirmCompletion(request: CompletionRequest) {
    return confirm(
      request,
      (project) => completeProject(request, project, latest.current.tasks),
      () => setCompletion(null),
      "Projektabschluss fehlgeschlagen:",
      completionFailureText,
    );
  }

  function openReopenDialog() {
    const { project, setMessage } = latest.current;
    if (!project) return;
    setReopen(reopenRequestOf(project));
    setMessage("");
  }

  function confirmReopen(request: ReopenRequest) {
    return confirm(
      request,
      (project) => reopenProject(request, project),
      () => setReopen(null),
      "Projekt wieder öffnen fehlgeschlagen:",
      reopenFailureText,
    );
  }

  const dialogs = (
    <>
      {completion && (
        <CompletionDialog
          request={completion}
          busy={busy}
          onConfirm={() => void confirmCompletion(completion)}
          onClose={() => setCompletion(null)}
        />
      )}
      {reopen && (
        <ReopenDialog request={reopen} busy={busy} onConfirm={() => void confirmReopen(reopen)} onClose={() => setReopen(null)} />
      )}
    </>
  );
  return { startCompletionCheck, openReopenDialog, dialogs };
}

// "Projekt erledigt" while the project is neither completed nor archived,
// "Projekt wieder öffnen" while it is completed, nothing once archived.
export function ProjectCompletionButton({ status, flow }: { status: string; flow: ProjectCompletionFlow }) {
  if (status === "completed") {
    return (
      <button type="button" className="secondary-button" onClick={flow.openReopenDialog}>
        <RotateCcw size={16} aria-hidden="true" />
        Projekt wieder öffnen
      </button>
    );
  }
  if (status === "archived") return null;
  return (
    <button type="button" className="primary-button" onClick={() => void flow.startCompletionCheck()}>
      <CheckCircle2 size={16} aria-hidden="true" />
      Projekt erledigt
    </button>
  );
}
