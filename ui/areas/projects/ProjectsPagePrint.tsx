import type { Dispatch, SetStateAction } from "react";
import { ListPrintDialog, type ListPrintSettings } from "../../documents/listPrintDialog";
import type { Project } from "./projects";
import { PROJECT_LIST_PDF_NAME, PROJECT_LIST_TITLE, projectReportColumns } from "./ProjectsPageList";

export interface ProjectsPrintDialogProps {
  // The shown list ordered by number: exactly what is printed.
  projects: readonly Project[];
  settings: ListPrintSettings;
  onSettingsChange: Dispatch<SetStateAction<ListPrintSettings>>;
  onClose: () => void;
}

export function ProjectsPrintDialog({ projects, settings, onSettingsChange, onClose }: ProjectsPrintDialogProps) {
  return (
    <ListPrintDialog
      rows={projects}
      columns={projectReportColumns}
      reportTitle={PROJECT_LIST_TITLE}
      dialogTitle="Projektliste drucken"
      pdfFileName={PROJECT_LIST_PDF_NAME}
      count={`${projects.length} Projekt(e)`}
      texts={{
        logName: "Projektliste",
        emptySave: "Es sind keine Projekte zum Speichern vorhanden.",
        emptyPrint: "Es sind keine Projekte zum Drucken vorhanden.",
        saved: "Projektliste wurde als PDF gespeichert.",
        sent: (printer, answer) => `Projektliste wurde an ${printer} gesendet. ${answer}`,
        saveFailed: "PDF konnte nicht gespeichert werden",
        printFailed: "Projektliste konnte nicht gedruckt werden",
      }}
      modalClassName="projects-print-modal"
      titleId="project-print-title"
      settings={settings}
      onSettingsChange={onSettingsChange}
      onClose={onClose}
    />
  );
}
