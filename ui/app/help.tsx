import { X } from "lucide-react";
import { pageTable, USES_GENERAL_HELP, type PageEntry } from "./pages";

export interface HelpEntry {
  title: string;
  text: readonly string[];
}

// Short German help per page, shown with F1 or the help button of the top bar;
// the paragraphs live in the page table beside each page.
export const helpTexts: Readonly<Record<string, HelpEntry>> = Object.fromEntries(
  pageTable.flatMap((entry: PageEntry) =>
    entry.nav !== "none" && entry.help !== USES_GENERAL_HELP
      ? [[entry.id, { title: `Hilfe – ${entry.label}`, text: entry.help }]]
      : [],
  ),
);

export const generalHelpEntry: HelpEntry = {
  title: "Hilfe – Lasuro-Ruvuva",
  text: ["Für diesen Bereich ist noch keine eigene Hilfeseite hinterlegt."],
};

export function helpEntryFor(page: string): HelpEntry {
  return Object.prototype.hasOwnProperty.call(helpTexts, page) ? helpTexts[page] : generalHelpEntry;
}

export interface HelpModalProps {
  open: boolean;
  page: string;
  onClose: () => void;
}

export function HelpModal({ open, page, onClose }: HelpModalProps) {
  if (!open) return null;
  const entry = helpEntryFor(page);
  return (
    <div
      className="modal-backdrop"
      // Closing on the press itself: a selection dragged out of the dialog
      // and released on the backdrop leaves it open.
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="modal" role="dialog" aria-modal="true" aria-label={entry.title}>
        <div className="modal-header">
          <h2>{entry.title}</h2>
          <button type="button" aria-label="Schließen" title="Schließen" onClick={onClose}>
            <X size={20} />
          </button>
        </div>
        <div className="modal-body">
          {entry.text.map((paragraph, index) => (
            <p key={index}>{paragraph}</p>
          ))}
          <div className="shortcut-list">
            <div>
              <kbd>F1</kbd>
              <span>Hilfe öffnen</span>
            </div>
            <div>
              <kbd>Esc</kbd>
              <span>Fenster schließen</span>
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}

export const helpModal = HelpModal;
