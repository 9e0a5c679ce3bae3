import { Archive, HardDriveDownload, HardDriveUpload } from "lucide-react";
import { useState } from "react";
import { nowIso } from "../../lib/format";
import { readProjectArchive } from "./projectArchiveReader";
import { restoreProjectArchiveData, restoreSuccessText } from "./projectArchiveRestore";
import { chooseArchiveFolder, writeProjectArchive } from "./projectArchiveWriter";
import { errorTextForm } from "./projectCompletion";
import { saveProject, type Project } from "./projects";

// The page's actions on archive files, and their buttons.

// Failures read "{prefix}: {error}" with the error in its text form, kind
// first ("Error: …"), as the project editor's messages do.

export const RESTORE_BUTTON_TEXT = "Projektarchiv wiederherstellen";
export const RESTORE_TOOLTIP = "Gespeichertes Lasuro-Projektarchiv auswählen und prüfen";
export const BACKUP_BUTTON_TEXT = "Projekt sichern";
export const BACKUP_TOOLTIP = "Projekt auf Laufwerk sichern, ohne das Projekt zu verändern";
export const OUTSOURCE_BUTTON_TEXT = "Projekt auslagern";
export const OUTSOURCE_TOOLTIP = "Projekt auf Laufwerk auslagern";

// The page's message line.
export type ShowMessage = (text: string) => void;

// "Projekt sichern": the project stays as it is. Cancelling the folder
// dialog does nothing.
export async function backupProjectToDisk(project: Project, show: ShowMessage): Promise<void> {
  try {
    const folder = await chooseArchiveFolder();
    if (folder === null) return;
    const path = await writeProjectArchive(project, folder);
    show(`Projektsicherung erfolgreich geschrieben und geprüft: ${path}. Das Projekt wurde nicht verändert.`);
  } catch (error) {
    console.error("Projekt sichern fehlgeschlagen:", error);
    show(`Projekt konnte nicht gesichert werden: ${errorTextForm(error)}`);
  }
}

// "Projekt auslagern": only a written and verified file lets the project be
// marked archived; a failure before leaves its status alone.
export async function outsourceProjectToDisk(project: Project, reload: () => Promise<void>, show: ShowMessage): Promise<void> {
  try {
    const folder = await chooseArchiveFolder();
    if (folder === null) return;
    const path = await writeProjectArchive(project, folder);
    const { customerName: _customerName, quoteNumber: _quoteNumber, ...stored } = project;
    await saveProject({ ...stored, status: "archived", updatedAt: nowIso() });
    await reload();
    show(`Projektarchiv erfolgreich geschrieben und geprüft: ${path}. Das Projekt wurde anschließend als archiviert markiert.`);
  } catch (error) {
    console.error("Projekt auslagern fehlgeschlagen:", error);
    show(`Projekt konnte nicht ausgelagert werden: ${errorTextForm(error)}`);
  }
}

// "Projektarchiv wiederherstellen": choose, check, insert what is absent.
export async function restoreProjectArchive(reload: () => Promise<void>, show: ShowMessage): Promise<void> {
  try {
    const chosen = await readProjectArchive();
    if (chosen === null) return;
    const result = await restoreProjectArchiveData(chosen.archive);
    await reload();
    show(restoreSuccessText(result));
  } catch (error) {
    console.error("Dokument-Restore fehlgeschlagen:", error);
    show(`Dokument-Restore fehlgeschlagen: ${errorTextForm(error)}`);
  }
}

// The archive file's buttons for the projects page: the restore in the page's
// heading, backing up and archiving in each project row. Each reports through
// the page's message line; a second click while one runs is ignored.

function useRunning(): [boolean, (work: () => Promise<void>) => Promise<void>] {
  const [running, setRunning] = useState(false);
  async function run(work: () => Promise<void>) {
    if (running) return;
    setRunning(true);
    try {
      await work();
    } finally {
      setRunning(false);
    }
  }
  return [running, run];
}

export interface ProjectArchiveRestoreButtonProps {
  reload: () => Promise<void>;
  onMessage: ShowMessage;
}

export function ProjectArchiveRestoreButton({ reload, onMessage }: ProjectArchiveRestoreButtonProps) {
  const [running, run] = useRunning();
  return (
    <button type="button" className="secondary-button" title={RESTORE_TOOLTIP} disabled={running} onClick={() => void run(() => restoreProjectArchive(reload, onMessage))}>
      <HardDriveUpload size={16} aria-hidden="true" />
      {RESTORE_BUTTON_TEXT}
    </button>
  );
}

export interface ProjectArchiveRowButtonsProps {
  project: Project;
  reload: () => Promise<void>;
  onMessage: ShowMessage;
}

export function ProjectArchiveRowButtons({ project, reload, onMessage }: ProjectArchiveRowButtonsProps) {
  const [running, run] = useRunning();
  return (
    <>
      <button type="button" title={BACKUP_TOOLTIP} aria-label={BACKUP_BUTTON_TEXT} disabled={running} onClick={() => void run(() => backupProjectToDisk(project, onMessage))}>
        <HardDriveDownload size={16} aria-hidden="true" />
      </button>
      <button type="button" title={OUTSOURCE_TOOLTIP} aria-label={OUTSOURCE_BUTTON_TEXT} disabled={running} onClick={() => void run(() => outsourceProjectToDisk(project, reload, onMessage))}>
        <Archive size={16} aria-hidden="true" />
      </button>
    </>
  );
}
