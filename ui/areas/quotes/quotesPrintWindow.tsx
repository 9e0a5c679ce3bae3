import type { Dispatch, SetStateAction } from "react";
import { PrinterSelect } from "../../documents/PrinterSelect";
import { ListPrintActions, ListPrintHeader, useListPrint } from "../../documents/listPrint";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import type { Quote } from "./quotes";
import { QUOTE_LIST_PDF_NAME, QUOTE_LIST_TITLE, quoteReportColumns, quoteReportRows } from "./quotesList";

// The print window of the quote list: the quotes of the current search,
// ascending by number.

const countFormat = new Intl.NumberFormat("de-DE");

export interface QuotesPrintWindowProps {
  shown: readonly Quote[];
  printer: string;
  onPrinterChange: Dispatch<SetStateAction<string>>;
  onClose: () => void;
}

export function QuotesPrintWindow({ shown, printer, onPrinterChange, onClose }: QuotesPrintWindowProps) {
  const rows = quoteReportRows(shown);
  const hasRows = rows.length > 0;
  const { busy, printers, message, save, send } = useListPrint({
    printer,
    choose: onPrinterChange,
    hasRows,
    texts: {
      logName: QUOTE_LIST_TITLE,
      emptySave: "Es sind keine Angebote zum Speichern vorhanden.",
      emptyPrint: "Es sind keine Angebote zum Drucken vorhanden.",
      saved: "Angebotsliste wurde als PDF gespeichert.",
      sent: (_target, answer) => answer || "Angebotsliste wurde an den Drucker übergeben.",
      saveFailed: "PDF konnte nicht gespeichert werden",
      printFailed: "Angebotsliste konnte nicht gedruckt werden",
    },
    savePdf: () => saveListReportPdf(QUOTE_LIST_PDF_NAME, QUOTE_LIST_TITLE, rows, quoteReportColumns),
    print: (target) => printListReport(target, QUOTE_LIST_TITLE, rows, quoteReportColumns),
  });

  return (
    <div className="modal-backdrop">
      <div className="modal" role="dialog" aria-modal="true" aria-label="Angebotsliste drucken">
        <ListPrintHeader title="Angebotsliste drucken" count={`${countFormat.format(rows.length)} Angebot(e)`} closeDisabled={busy} onClose={onClose} />
        <div className="modal-body form-body">
          <div className="form-grid">
            <label className="span-2">
              Drucker
              <PrinterSelect printers={printers} value={printer} onChange={onPrinterChange} disabled={busy} />
            </label>
          </div>
          <p className="muted">Gedruckt werden alle aktuell gefilterten Angebote.</p>
          <ListPrintActions
            message={message}
            messageClassName="info-box"
            className="modal-footer"
            busy={busy}
            printer={printer}
            hasRows={hasRows}
            onClose={onClose}
            onSave={() => void save()}
            onPrint={() => void send()}
          />
        </div>
      </div>
    </div>
  );
}
