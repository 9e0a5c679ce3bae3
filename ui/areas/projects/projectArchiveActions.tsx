import { Archive, HardDriveDownload, HardDriveUpload } from "lucide-react";
import { useState } from "react";
import {
  BACKUP_BUTTON_TEXT,
  BACKUP_TOOLTIP,
  OUTSOURCE_BUTTON_TEXT,
  OUTSOURCE_TOOLTIP,
  RESTORE_BUTTON_TEXT,
  RESTORE_TOOLTIP,
  backupProjectToDisk,
  outsourceProjectToDisk,
  restoreProjectArchive,
  type ShowMessage,
} from "./projectArchive";
import type { Project } from "./projects";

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
