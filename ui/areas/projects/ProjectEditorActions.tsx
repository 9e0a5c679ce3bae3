import { useState } from "react";
import { useFieldProblems, type FieldProblems } from "../../components/fieldProblems";
import { failureSentence } from "../../lib/errorText";
import {
  CUSTOMER_REQUIRED_TEXT,
  DATA_NOT_LOADED_TEXT,
  lockedProjectText,
  PROJECT_SAVE_FAILED_TEXT,
  saveEditedProject,
  TITLE_REQUIRED_TEXT,
  type SaveEditedProjectOptions,
} from "./projectEditor";
import { ProjectCompletionButton, type ProjectCompletionFlow } from "./projectCompletionFlow";
import type { Project, ProjectTask } from "./projects";

// Saving the edited project and the row of actions above the form: save,
// quote, invoice, and completing or reopening the project.

export interface ProjectSaveInputs extends SaveEditedProjectOptions {
  project: Project;
  tasks: readonly ProjectTask[];
  // False until the stored tasks are in the editor: the save replaces them
  // with its list. A new project has none stored.
  loaded: boolean;
  setMessage: (text: string) => void;
  onSaved: (project: Project) => Promise<void>;
}

export interface ProjectSave {
  busy: boolean;
  // True once the project is stored; a refusal or failure leaves its message.
  save: () => Promise<boolean>;
  // What the editor's number fields could not read; the save asks it first.
  problems: FieldProblems;
}

export function useProjectSave({ project, tasks, loaded, isNew, vatRate, onDraftQuote, setMessage, onSaved }: ProjectSaveInputs): ProjectSave {
  const [busy, setBusy] = useState(false);
  const problems = useFieldProblems();

  async function save(): Promise<boolean> {
    if (busy) return false;
    const refusal = problems.showFirst();
    if (refusal) {
      setMessage(refusal);
      return false;
    }
    if (!loaded && !isNew) {
      setMessage(DATA_NOT_LOADED_TEXT);
      return false;
    }
    const lockedText = lockedProjectText(project.status);
    if (lockedText) {
      setMessage(lockedText);
      return false;
    }
    if (project.title.trim() === "") {
      setMessage(TITLE_REQUIRED_TEXT);
      return false;
    }
    // "Kunde wählen" leaves none, which the database would refuse only in its own English words.
    if (!project.customerId) {
      setMessage(CUSTOMER_REQUIRED_TEXT);
      return false;
    }
    setBusy(true);
    let record: Project;
    try {
      record = await saveEditedProject(project, tasks, { isNew, vatRate, onDraftQuote });
    } catch (error) {
      console.error("Projekt konnte nicht gespeichert werden:", error);
      setMessage(failureSentence(error, PROJECT_SAVE_FAILED_TEXT));
      setBusy(false);
      return false;
    }
    setBusy(false);
    setMessage("");
    await onSaved(record);
    return true;
  }

  return { busy, save, problems };
}

export function SaveProjectButton({ saving }: { saving: ProjectSave }) {
  return (
    <button type="button" className="primary-button" disabled={saving.busy} onClick={() => void saving.save()}>
      Projekt speichern
    </button>
  );
}

export interface ProjectEditorActionsProps {
  project: Project;
  locked: boolean;
  saving: ProjectSave;
  completion: ProjectCompletionFlow;
  onCreateQuote: (project: Project) => void;
  onCreateInvoice: (project: Project) => void;
}

export function ProjectEditorActions({ project, locked, saving, completion, onCreateQuote, onCreateInvoice }: ProjectEditorActionsProps) {
  return (
    <div className="project-editor-actions">
      {!locked && <SaveProjectButton saving={saving} />}
      <button type="button" className="secondary-button" onClick={() => onCreateQuote(project)}>
        {project.quoteId ? "Angebot bearbeiten" : "Angebot erstellen"}
      </button>
      <button type="button" className="secondary-button" onClick={() => onCreateInvoice(project)}>
        Rechnung erstellen
      </button>
      <ProjectCompletionButton status={project.status} flow={completion} />
    </div>
  );
}
