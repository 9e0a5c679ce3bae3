import { Printer, X } from "lucide-react";
import { useState, type Dispatch, type SetStateAction } from "react";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import { usePrinterChoice } from "../../documents/printerChoice";
import { errorText } from "../../lib/errorText";
import type { Material } from "./materials";
import { MATERIAL_LISTS, materialPdfColumns, materialPrintColumns, type MaterialListKind } from "./materialsList";

// Prints or saves one of the three material lists: one copy, landscape. The
// chosen printer outlives the dialog and stays while the queue is listed.

export interface MaterialsPrintDialogProps {
  kind: MaterialListKind;
  // Exactly what is printed: the selected filtered articles, or all filtered.
  rows: readonly Material[];
  hasSelection: boolean;
  printer: string;
  onPrinterChange: Dispatch<SetStateAction<string>>;
  onClose: () => void;
}

export function MaterialsPrintDialog({ kind, rows, hasSelection, printer, onPrinterChange, onClose }: MaterialsPrintDialogProps) {
  const [busy, setBusy] = useState(false);
  const { printers, message, setMessage } = usePrinterChoice(onPrinterChange);
  const { title, fileName } = MATERIAL_LISTS[kind];
  const hasRows = rows.length > 0;

  async function savePdf() {
    if (busy) return;
    if (!hasRows) {
      setMessage("Es sind keine Materialien zum Speichern vorhanden.");
      return;
    }
    setBusy(true);
    setMessage("");
    try {
      const written = await saveListReportPdf(fileName, title, rows, materialPdfColumns);
      if (written) setMessage(`${title} wurde als PDF gespeichert.`);
    } catch (error) {
      console.error(`${title} als PDF fehlgeschlagen:`, error);
      setMessage(`${title} konnte nicht als PDF gespeichert werden: ${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  }

  async function print() {
    if (busy) return;
    if (!printer) {
      setMessage("Bitte einen Drucker auswählen.");
      return;
    }
    if (!hasRows) {
      setMessage("Es sind keine Materialien zum Drucken vorhanden.");
      return;
    }
    const target = printer;
    setBusy(true);
    setMessage("");
    try {
      const answer = await printListReport(target, title, rows, materialPrintColumns, 1, "landscape");
      setMessage(`${title} wurde an ${target} gesendet. ${answer}`);
    } catch (error) {
      console.error(`${title} drucken fehlgeschlagen:`, error);
      setMessage(`Druckfehler: ${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="modal-backdrop">
      <div className="modal customer-modal" role="dialog" aria-modal="true" aria-labelledby="material-print-title">
        <div className="modal-header">
          <div>
            <h2 id="material-print-title">{`${title} drucken`}</h2>
            <span className="customer-number">{`${rows.length.toLocaleString("de-DE")} Artikel`}</span>
          </div>
          <button type="button" aria-label="Schließen" title="Schließen" disabled={busy} onClick={onClose}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <div className="modal-body form-body">
          <div className="form-grid">
            <label className="span-2">
              Drucker
              <select value={printer} disabled={busy} onChange={(event) => onPrinterChange(event.target.value)}>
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
          </div>
          <p className="muted">
            {hasSelection
              ? `Gedruckt werden die ${rows.length.toLocaleString("de-DE")} markierten Materialartikel.`
              : "Gedruckt werden alle aktuell gefilterten Materialartikel."}
          </p>
          {message && (
            <div className="info-message" role="status">
              {message}
            </div>
          )}
          <div className="modal-actions">
            <button type="button" className="secondary-button" disabled={busy} onClick={onClose}>
              Abbrechen
            </button>
            <button type="button" className="secondary-button" disabled={busy || !hasRows} onClick={savePdf}>
              Als PDF speichern
            </button>
            <button type="button" className="primary-button" disabled={busy || !printer || !hasRows} onClick={print}>
              <Printer size={17} aria-hidden="true" />
              {busy ? "Wird gedruckt…" : "Drucken"}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
