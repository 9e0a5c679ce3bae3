import { X } from "lucide-react";
import { useState, type MutableRefObject } from "react";

// Parts the quote and invoice editors share: the heading with its close
// button, the long text fields of the head, and the guard that lets one
// storing action run at a time.

export function DocumentEditorHead({ title, subtitle, onClose }: { title: string; subtitle: string; onClose: () => void }) {
  return (
    <div className="quote-editor-head">
      <div>
        <h1>{title}</h1>
        <p className="muted">{subtitle}</p>
      </div>
      <button type="button" className="icon-only" aria-label="Schließen" title="Schließen" onClick={onClose}>
        <X size={20} aria-hidden="true" />
      </button>
    </div>
  );
}

export interface DocumentTextFieldProps {
  label: string;
  rows: number;
  value: string;
  onValue: (text: string) => void;
  // Offers the text block picker below the field.
  onPickTextBlock?: () => void;
}

export function DocumentTextField({ label, rows, value, onValue, onPickTextBlock }: DocumentTextFieldProps) {
  return (
    <label className="span-2">
      {label}
      <textarea rows={rows} value={value} onChange={(event) => onValue(event.target.value)} />
      {onPickTextBlock && (
        <button type="button" className="link-button" onClick={onPickTextBlock}>
          Textbaustein auswählen
        </button>
      )}
    </label>
  );
}

// A second click while an action runs is ignored; the flag is released only
// while the page is still shown.
export function useBusyRun(mounted: MutableRefObject<boolean>) {
  const [busy, setBusy] = useState(false);
  async function run(action: () => Promise<void>) {
    if (busy) return;
    setBusy(true);
    try {
      await action();
    } finally {
      if (mounted.current) setBusy(false);
    }
  }
  return { busy, run };
}
