import type { Dispatch, SetStateAction } from "react";
import { PrinterSelect } from "../../documents/PrinterSelect";
import { ListPrintActions, ListPrintHeader, useListPrint, type ListPrintTexts } from "../../documents/listPrint";
import { printListReport, saveListReportPdf, type ListReportColumn } from "../../documents/listReport";
import type { Quote } from "./quotes";
import { QUOTE_LIST_PDF_NAME, QUOTE_LIST_TITLE, quoteReportColumns, quoteReportRows } from "./quotesList";

// The print window of a document list (quotes, invoices): the rows of the
// current search in the order the report wants them.

export interface DocumentListPrintWindowProps<Row> {
  rows: readonly Row[];
  title: string;
  pdfName: string;
  columns: readonly ListReportColumn<Row>[];
  // "Angebotsliste drucken", "3 Angebot(e)", "Gedruckt werden alle ...".
  heading: string;
  count: string;
  note: string;
  texts: ListPrintTexts;
  printer: string;
  onPrinterChange: Dispatch<SetStateAction<string>>;
  onClose: () => void;
}

export function DocumentListPrintWindow<Row>(props: DocumentListPrintWindowProps<Row>) {
  const { rows, title, pdfName, columns, heading, count, note, texts, printer, onPrinterChange, onClose } = props;
  const hasRows = rows.length > 0;
  const { busy, printers, message, save, send } = useListPrint({
    printer,
    choose: onPrinterChange,
    hasRows,
    texts,
    savePdf: () => saveListReportPdf(pdfName, title, rows, columns),
    print: (target) => printListReport(target, title, rows, columns),
  });

  return (
    <div className="modal-backdrop">
      <div className="modal" role="dialog" aria-modal="true" aria-label={heading}>
        <ListPrintHeader title={heading} count={count} closeDisabled={busy} onClose={onClose} />
        <div className="modal-body form-body">
          <div className="form-grid">
            <label className="span-2">
              Drucker
              <PrinterSelect
                printers={printers}
                value={printer}
                onChange={onPrinterChange}
                disabled={busy}
                placeholder="Bitte auswählen"
              />
            </label>
          </div>
          <p className="muted">{note}</p>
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

const countFormat = new Intl.NumberFormat("de-DE");

// The document lists speak the print system's own words: its message alone,
// and a fixed sentence only when it gave none.
function ownMessage(error: unknown): string {
  if (typeof error === "string") return error.trim();
  if (typeof error === "object" && error !== null && "message" in error) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") return message.trim();
  }
  return "";
}

export function documentListPrinterTexts(): Pick<ListPrintTexts, "printerList"> {
  return {
    printerList: {
      empty: null,
      failed: (error) => ownMessage(error) || "Druckerliste konnte nicht geladen werden.",
    },
  };
}

export function documentListPrintFailure(fallback: string): (error: unknown) => string {
  return (error) => ownMessage(error) || fallback;
}

export interface QuotesPrintWindowProps {
  shown: readonly Quote[];
  printer: string;
  onPrinterChange: Dispatch<SetStateAction<string>>;
  onClose: () => void;
}

export function QuotesPrintWindow({ shown, printer, onPrinterChange, onClose }: QuotesPrintWindowProps) {
  const rows = quoteReportRows(shown);
  return (
    <DocumentListPrintWindow
      rows={rows}
      title={QUOTE_LIST_TITLE}
      pdfName={QUOTE_LIST_PDF_NAME}
      columns={quoteReportColumns}
      heading="Angebotsliste drucken"
      count={`${countFormat.format(rows.length)} Angebot(e)`}
      note="Gedruckt werden alle aktuell gefilterten Angebote."
      texts={{
        logName: QUOTE_LIST_TITLE,
        emptySave: "Es sind keine Angebote zum Speichern vorhanden.",
        emptyPrint: "Es sind keine Angebote zum Drucken vorhanden.",
        saved: "Angebotsliste wurde als PDF gespeichert.",
        sent: (_target, answer) => answer || "Angebotsliste wurde an den Drucker übergeben.",
        saveFailed: "PDF konnte nicht gespeichert werden",
        printFailed: "Angebotsliste konnte nicht gedruckt werden",
        printFailedText: documentListPrintFailure("Angebotsliste konnte nicht gedruckt werden."),
        ...documentListPrinterTexts(),
      }}
      printer={printer}
      onPrinterChange={onPrinterChange}
      onClose={onClose}
    />
  );
}
