import { useCallback, type Dispatch, type SetStateAction } from "react";
import { ListPrintActions, ListPrintHeader, ListPrinterSelect, useListPrint } from "../../documents/listPrint";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import type { PrintOrientation } from "../../documents/printerCommands";
import type { Customer } from "./customers";
import { CUSTOMER_LIST_PDF_NAME, CUSTOMER_LIST_TITLE, customerReportColumns } from "./customersList";

// The choices of the print dialog outlive the dialog: opening it again keeps
// the printer, the orientation and the copies of the last time.
export interface CustomerPrintSettings {
  printer: string;
  orientation: PrintOrientation;
  copies: number;
}

export const initialCustomerPrintSettings: CustomerPrintSettings = { printer: "", orientation: "landscape", copies: 1 };

export function clampCopies(entry: string | number): number {
  const value = typeof entry === "number" ? entry : entry.trim() === "" ? Number.NaN : Number(entry);
  if (!Number.isFinite(value)) return 1;
  return Math.min(99, Math.max(1, Math.trunc(value)));
}

export interface CustomersPrintDialogProps {
  // The search matches, ordered by number: exactly what is printed.
  customers: readonly Customer[];
  settings: CustomerPrintSettings;
  onSettingsChange: Dispatch<SetStateAction<CustomerPrintSettings>>;
  onClose: () => void;
}

export function CustomersPrintDialog({ customers, settings, onSettingsChange, onClose }: CustomersPrintDialogProps) {
  const choose = useCallback(
    (pick: (current: string) => string) =>
      onSettingsChange((current) => {
        const printer = pick(current.printer);
        return printer === current.printer ? current : { ...current, printer };
      }),
    [onSettingsChange],
  );
  const rows = customers;
  const hasRows = rows.length > 0;
  const { busy, printers, message, save, send } = useListPrint({
    printer: settings.printer,
    choose,
    hasRows,
    texts: {
      logName: "Kundenliste",
      emptySave: "Es sind keine Kunden zum Speichern vorhanden.",
      emptyPrint: "Es sind keine Kunden zum Drucken vorhanden.",
      saved: "Kundenliste wurde als PDF gespeichert.",
      sent: (printer, answer) => `Kundenliste wurde an ${printer} gesendet. ${answer}`,
      saveFailed: "PDF konnte nicht gespeichert werden",
      printFailed: "Kundenliste konnte nicht gedruckt werden",
    },
    savePdf: () => saveListReportPdf(CUSTOMER_LIST_PDF_NAME, CUSTOMER_LIST_TITLE, rows, customerReportColumns),
    print: (printer) =>
      printListReport(printer, CUSTOMER_LIST_TITLE, rows, customerReportColumns, settings.copies, settings.orientation),
  });

  return (
    <div className="modal-backdrop">
      <div className="modal customer-modal" role="dialog" aria-modal="true" aria-labelledby="customer-print-title">
        <ListPrintHeader title="Kundenliste drucken" titleId="customer-print-title" count={`${rows.length} Kunde(n)`} onClose={onClose} />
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
