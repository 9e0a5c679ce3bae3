import { Printer, X } from "lucide-react";
import { useState, type Dispatch, type SetStateAction } from "react";
import { errorText } from "../lib/errorText";
import { usePrinterChoice, type PrinterListTexts } from "./printerChoice";

// What the print dialogs of the list pages share: the printer list, the busy
// flag that keeps a second click from starting a second job, and the footer
// with "Abbrechen", "Als PDF speichern" and "Drucken". Each page keeps its own
// wording, since the messages name what its list holds.

export interface ListPrintTexts {
  // The list's name in the console log of a failure.
  logName: string;
  emptySave: string;
  emptyPrint: string;
  saved: string;
  sent: (printer: string, answer: string) => string;
  // Put in front of the reason of a failure.
  saveFailed: string;
  printFailed: string;
  // Where a dialog words a failed print otherwise than prefix and cause.
  printFailedText?: (error: unknown) => string;
  printerList?: PrinterListTexts;
}

export interface ListPrintOptions {
  printer: string;
  choose: (pick: (current: string) => string) => void;
  hasRows: boolean;
  texts: ListPrintTexts;
  // False when the user cancelled the file choice.
  savePdf: () => Promise<boolean>;
  print: (printer: string) => Promise<string>;
}

export function useListPrint({ printer, choose, hasRows, texts, savePdf, print }: ListPrintOptions): {
  busy: boolean;
  printers: string[];
  message: string;
  setMessage: Dispatch<SetStateAction<string>>;
  save: () => Promise<void>;
  send: () => Promise<void>;
} {
  const [busy, setBusy] = useState(false);
  const { printers, message, setMessage } = usePrinterChoice(choose, texts.printerList);

  async function save() {
    if (busy) return;
    if (!hasRows) {
      setMessage(texts.emptySave);
      return;
    }
    setBusy(true);
    setMessage("");
    try {
      if (await savePdf()) setMessage(texts.saved);
    } catch (error) {
      console.error(`${texts.logName} als PDF fehlgeschlagen:`, error);
      setMessage(`${texts.saveFailed}: ${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  }

  async function send() {
    if (busy) return;
    if (!printer) {
      setMessage("Bitte einen Drucker auswählen.");
      return;
    }
    if (!hasRows) {
      setMessage(texts.emptyPrint);
      return;
    }
    // The choice may change while the job is on its way; the message names
    // the queue that got it.
    const target = printer;
    setBusy(true);
    setMessage("");
    try {
      const answer = await print(target);
      setMessage(texts.sent(target, answer));
    } catch (error) {
      console.error(`${texts.logName} drucken fehlgeschlagen:`, error);
      setMessage(texts.printFailedText ? texts.printFailedText(error) : `${texts.printFailed}: ${errorText(error)}`);
    } finally {
      setBusy(false);
    }
  }

  return { busy, printers, message, setMessage, save, send };
}

export interface ListPrinterSelectProps {
  printers: readonly string[];
  value: string;
  onChange: (printer: string) => void;
  disabled?: boolean;
}

export function ListPrinterSelect({ printers, value, onChange, disabled }: ListPrinterSelectProps) {
  return (
    <select value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)}>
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
  );
}

export interface ListPrintActionsProps {
  className: string;
  // The dialog's last message, shown above the buttons while there is one.
  message: string;
  messageClassName: string;
  busy: boolean;
  printer: string;
  hasRows: boolean;
  onClose: () => void;
  onSave: () => void;
  onPrint: () => void;
}

export function ListPrintActions({ className, message, messageClassName, busy, printer, hasRows, onClose, onSave, onPrint }: ListPrintActionsProps) {
  return (
    <>
      {message && (
        <div className={messageClassName} role="status">
          {message}
        </div>
      )}
      <div className={className}>
        <button type="button" className="secondary-button" disabled={busy} onClick={onClose}>
          Abbrechen
        </button>
        <button type="button" className="secondary-button" disabled={busy || !hasRows} onClick={onSave}>
          Als PDF speichern
        </button>
        <button type="button" className="primary-button" disabled={busy || !printer || !hasRows} onClick={onPrint}>
          <Printer size={17} aria-hidden="true" />
          {busy ? "Wird gedruckt…" : "Drucken"}
        </button>
      </div>
    </>
  );
}

export interface ListPrintHeaderProps {
  title: string;
  titleId?: string;
  count: string;
  // While a job is on its way the window stays open where the page wants it.
  closeDisabled?: boolean;
  onClose: () => void;
}

export function ListPrintHeader({ title, titleId, count, closeDisabled = false, onClose }: ListPrintHeaderProps) {
  return (
    <div className="modal-header">
      <div>
        <h2 id={titleId}>{title}</h2>
        <span className="customer-number">{count}</span>
      </div>
      <button type="button" aria-label="Schließen" title="Schließen" disabled={closeDisabled} onClick={onClose}>
        <X size={20} aria-hidden="true" />
      </button>
    </div>
  );
}
