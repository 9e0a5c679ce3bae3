import { useCallback, type Dispatch, type SetStateAction } from "react";
import { ListPrintActions, ListPrintHeader, ListPrinterSelect, useListPrint } from "../../documents/listPrint";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import type { PrintOrientation } from "../../documents/printerCommands";
import { clampCopies } from "../customers/customersPrintDialog";
import type { Project } from "./projects";
import { PROJECT_LIST_PDF_NAME, PROJECT_LIST_TITLE, projectReportColumns } from "./ProjectsPageList";

// The choices of the print dialog outlive the dialog while the page is shown.
export interface ProjectPrintSettings {
  printer: string;
  orientation: PrintOrientation;
  copies: number;
}

export const initialProjectPrintSettings: ProjectPrintSettings = { printer: "", orientation: "landscape", copies: 1 };

export interface ProjectsPrintDialogProps {
  // The shown list ordered by number: exactly what is printed.
  projects: readonly Project[];
  settings: ProjectPrintSettings;
  onSettingsChange: Dispatch<SetStateAction<ProjectPrintSettings>>;
  onClose: () => void;
}

export function ProjectsPrintDialog({ projects, settings, onSettingsChange, onClose }: ProjectsPrintDialogProps) {
  const choose = useCallback(
    (pick: (current: string) => string) =>
      onSettingsChange((current) => {
        const printer = pick(current.printer);
        return printer === current.printer ? current : { ...current, printer };
      }),
    [onSettingsChange],
  );
  const hasRows = projects.length > 0;
  const { busy, printers, message, save, send } = useListPrint({
    printer: settings.printer,
    choose,
    hasRows,
    texts: {
      logName: "Projektliste",
      emptySave: "Es sind keine Projekte zum Speichern vorhanden.",
      emptyPrint: "Es sind keine Projekte zum Drucken vorhanden.",
      saved: "Projektliste wurde als PDF gespeichert.",
      sent: (printer, answer) => `Projektliste wurde an ${printer} gesendet. ${answer}`,
      saveFailed: "PDF konnte nicht gespeichert werden",
      printFailed: "Projektliste konnte nicht gedruckt werden",
    },
    savePdf: () => saveListReportPdf(PROJECT_LIST_PDF_NAME, PROJECT_LIST_TITLE, projects, projectReportColumns),
    print: (printer) =>
      printListReport(printer, PROJECT_LIST_TITLE, projects, projectReportColumns, settings.copies, settings.orientation),
  });

  return (
    <div className="modal-backdrop">
      <div className="modal projects-print-modal" role="dialog" aria-modal="true" aria-labelledby="project-print-title">
        <ListPrintHeader title="Projektliste drucken" titleId="project-print-title" count={`${projects.length} Projekt(e)`} onClose={onClose} />
        <div className="modal-body form-body">
          <div className="form-grid">
            <label className="span-2">
              Drucker
              <ListPrinterSelect
                printers={printers}
                value={settings.printer}
                onChange={(printer) => onSettingsChange((current) => ({ ...current, printer }))}
              />
            </label>
            <label>
              Ausrichtung
              <select
                value={settings.orientation}
                onChange={(event) => {
                  const orientation: PrintOrientation = event.target.value === "portrait" ? "portrait" : "landscape";
                  onSettingsChange((current) => ({ ...current, orientation }));
                }}
              >
                <option value="portrait">Hochformat</option>
                <option value="landscape">Querformat</option>
              </select>
            </label>
            <label>
              Exemplare
              <input
                type="number"
                min={1}
                max={99}
                value={settings.copies}
                onChange={(event) => {
                  const copies = clampCopies(event.target.value);
                  onSettingsChange((current) => ({ ...current, copies }));
                }}
              />
            </label>
          </div>
          <ListPrintActions
            message={message}
            messageClassName="info-box"
            className="modal-footer"
            busy={busy}
            printer={settings.printer}
            hasRows={hasRows}
            onClose={onClose}
            onSave={save}
            onPrint={send}
          />
        </div>
      </div>
    </div>
  );
}
