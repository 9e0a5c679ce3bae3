import { X } from "lucide-react";
import { useState } from "react";
import type { Quote } from "../quotes/quotes";

// The choice of a stored quote whose items the invoice takes over, searched
// by number or title.

export interface QuoteTakeOverDialogProps {
  quotes: readonly Quote[];
  busy: boolean;
  onPick: (quote: Quote) => void;
  onClose: () => void;
}

export function QuoteTakeOverDialog({ quotes, busy, onPick, onClose }: QuoteTakeOverDialogProps) {
  const [quoteSearch, setQuoteSearch] = useState("");
  const shownQuotes = quotes.filter(
    (quote) => String(quote.quoteNumber).includes(quoteSearch) || quote.title.toLowerCase().includes(quoteSearch.toLowerCase()),
  );
  return (
    <div className="modal-backdrop">
      <div className="modal quote-picker" role="dialog" aria-modal="true" aria-label="Angebot übernehmen">
        <div className="modal-header">
          <div>
            <h2>Angebot übernehmen</h2>
            <p className="muted">Angebot für aktuelle Rechnung auswählen</p>
          </div>
          <button type="button" aria-label="Schließen" title="Schließen" onClick={onClose}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <div className="modal-body">
          <input
            type="search"
            placeholder="Angebot suchen..."
            aria-label="Angebot suchen..."
            value={quoteSearch}
            onChange={(event) => setQuoteSearch(event.target.value)}
          />
          <div className="picker-list">
            {shownQuotes.map((quote) => (
              <button key={quote.id} type="button" className="secondary-button" disabled={busy} onClick={() => onPick(quote)}>
                {`Angebot Nr. ${quote.quoteNumber} ${quote.title}`}
              </button>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}
