import type { Dispatch, SetStateAction } from "react";
import { ListPrintActions, ListPrintHeader, ListPrinterSelect, useListPrint } from "../../documents/listPrint";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import type { MaterialListEntry } from "./materialsPageQueries";
import { MATERIAL_LISTS, materialPdfColumns, materialPrintColumns, type MaterialListKind } from "./materialsList";

// Prints or saves one of the three material lists: one copy, landscape. The
// chosen printer outlives the dialog and stays while the queue is listed.

export interface MaterialsPrintDialogProps {
  kind: MaterialListKind;
  // Exactly what is printed: the selected filtered articles, or all filtered.
  rows: readonly MaterialListEntry[];
  hasSelection: boolean;
  printer: string;
  onPrinterChange: Dispatch<SetStateAction<string>>;
  onClose: () => void;
}

export function MaterialsPrintDialog({ kind, rows, hasSelection, printer, onPrinterChange, onClose }: MaterialsPrintDialogProps) {
  const { title, fileName } = MATERIAL_LISTS[kind];
  const hasRows = rows.length > 0;
  const { busy, printers, message, save, send } = useListPrint({
    printer,
    choose: onPrinterChange,
    hasRows,
    texts: {
      logName: title,
      emptySave: "Es sind keine Materialien zum Speichern vorhanden.",
      emptyPrint: "Es sind keine Materialien zum Drucken vorhanden.",
      saved: `${title} wurde als PDF gespeichert.`,
      sent: (target, answer) => `${title} wurde an ${target} gesendet. ${answer}`,
      saveFailed: `${title} konnte nicht als PDF gespeichert werden`,
      printFailed: "Druckfehler",
    },
    savePdf: () => saveListReportPdf(fileName, title, rows, materialPdfColumns),
    print: (target) => printListReport(target, title, rows, materialPrintColumns, 1, "landscape"),
  });

  return (
    <div className="modal-backdrop">
      <div className="modal customer-modal" role="dialog" aria-modal="true" aria-labelledby="material-print-title">
        <ListPrintHeader
          title={`${title} drucken`}
          titleId="material-print-title"
          count={`${rows.length.toLocaleString("de-DE")} Artikel`}
          closeDisabled={busy}
          onClose={onClose}
        />
        <div className="modal-body form-body">
          <div className="form-grid">
            <label className="span-2">
              Drucker
              <ListPrinterSelect printers={printers} value={printer} disabled={busy} onChange={onPrinterChange} />
            </label>
          </div>
          <p className="muted">
            {hasSelection
              ? `Gedruckt werden die ${rows.length.toLocaleString("de-DE")} markierten Materialartikel.`
              : "Gedruckt werden alle aktuell gefilterten Materialartikel."}
          </p>
          <ListPrintActions
            message={message}
            messageClassName="info-message"
            className="modal-actions"
            busy={busy}
            printer={printer}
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
