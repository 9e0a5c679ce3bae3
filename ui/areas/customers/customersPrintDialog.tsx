import { Printer, X } from "lucide-react";
import { useCallback, useState, type Dispatch, type SetStateAction } from "react";
import { errorText } from "../../lib/errorText";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import { usePrinterChoice } from "../../documents/printerChoice";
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
  const [busy, setBusy] = useState(false);
  const choose = useCallback(
    (pick: (current: string) => string) =>
      onSettingsChange((current) => {
        const printer = pick(current.printer);
        return printer === current.printer ? current : { ...current, printer };
      }),
    [onSettingsChange],
  );
  const { printers, message, setMessage } = usePrinterChoice(choose);

  const rows = customers;
  const hasRows = rows.length > 0;

  async function savePdf() {
    if (busy) return;
    if (!hasRows) {
      setMessage("Es sind keine Kunden zum Speichern vorhanden.");
      return;
    }
    setBusy(true);
    setMessage("");
    try {
      const written = await saveListReportPdf(CUSTOMER_LIST_PDF_NAME, CUSTOMER_LIST_TITLE, rows, customerReportColumns);
      if (written) setMessage("Kundenliste wurde als PDF gespeichert.");
    } catch (error) {
      console.error("Kundenliste als PDF fehlgeschlagen:", error);
      setMessage(`PDF konnte nicht gespeichert werden: ${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  }

  async function print() {
    if (busy) return;
    if (!settings.printer) {
      setMessage("Bitte einen Drucker auswählen.");
      return;
    }
    if (!hasRows) {
      setMessage("Es sind keine Kunden zum Drucken vorhanden.");
      return;
    }
    const printer = settings.printer;
    setBusy(true);
    setMessage("");
    try {
      const answer = await printListReport(
        printer,
        CUSTOMER_LIST_TITLE,
        rows,
        customerReportColumns,
        settings.copies,
        settings.orientation,
      );
      setMessage(`Kundenliste wurde an ${printer} gesendet. ${answer}`);
    } catch (error) {
      console.error("Kundenliste drucken fehlgeschlagen:", error);
      setMessage(`Kundenliste konnte nicht gedruckt werden: ${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="modal-backdrop">
      <div className="modal customer-modal" role="dialog" aria-modal="true" aria-labelledby="customer-print-title">
        <div className="modal-header">
          <div>
            <h2 id="customer-print-title">Kundenliste drucken</h2>
            <span className="customer-number">{rows.length} Kunde(n)</span>
          </div>
          <button type="button" aria-label="Schließen" title="Schließen" onClick={onClose}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <div className="modal-body form-body">
          <div className="form-grid">
            <label className="span-2">
              Drucker
              <select
                value={settings.printer}
                onChange={(event) => {
                  const printer = event.target.value;
                  onSettingsChange((current) => ({ ...current, printer }));
                }}
              >
                {printers.length === 0 ? (
                  <option value="">Kein Drucker verfügbar</option>
                ) : (
                  printers.map((name) => (
                    <option key={name} value={name}>
                      {name}
                    </option>
                  ))
                )}
              </select>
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
          {message && (
            <div className="info-box" role="status">
              {message}
            </div>
          )}
          <div className="modal-footer">
            <button type="button" className="secondary-button" disabled={busy} onClick={onClose}>
              Abbrechen
            </button>
            <button type="button" className="secondary-button" disabled={busy || !hasRows} onClick={savePdf}>
              Als PDF speichern
            </button>
            <button type="button" className="primary-button" disabled={busy || !settings.printer || !hasRows} onClick={print}>
              <Printer size={17} aria-hidden="true" />
              {busy ? "Wird gedruckt…" : "Drucken"}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
