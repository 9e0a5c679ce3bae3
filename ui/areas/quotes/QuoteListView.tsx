import { FolderOpen, Plus, Printer, Trash2 } from "lucide-react";
import { useMemo, useRef, type Dispatch, type ReactNode, type SetStateAction } from "react";
import { ListSearch } from "../../components/ListSearch";
import { ListTable, rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import type { Quote } from "./quotes";
import { quoteStatusLabel, quoteValidUntilText, searchQuotes } from "./quotesList";
import { QuotesPrintWindow } from "./quotesPrintWindow";

// The list of the page "Angebote": the search's hits, the list printout, a
// new quote and each row's print, open and delete.

export interface QuoteListViewProps {
  quotes: readonly Quote[];
  // Until a read of the list succeeds, an empty list means nothing.
  quotesRead: boolean;
  search: string;
  onSearch: (text: string) => void;
  // The list printout and its printer stay while the editor is shown.
  printOpen: boolean;
  onPrintOpen: (open: boolean) => void;
  printer: string;
  onPrinterChange: Dispatch<SetStateAction<string>>;
  notices: ReactNode;
  onNew: () => void;
  onPrint: (quote: Quote) => Promise<void>;
  onOpen: (quote: Quote) => void;
  onRemove: (quote: Quote) => Promise<void>;
}

const countFormat = new Intl.NumberFormat("de-DE");

const quoteRowKey = (quote: Quote) => quote.id;
const quoteRowAttributes = (quote: Quote) => ({ "data-quote-id": quote.id });

export function QuoteListView(props: QuoteListViewProps) {
  const { quotes, quotesRead, search, onSearch, printOpen, onPrintOpen, printer, onPrinterChange, notices, onNew } = props;
  const shown = useMemo(() => searchQuotes(quotes, search), [quotes, search]);

  // The columns are made once; the row actions reach the latest handlers.
  const rowActions = useRef(props);
  rowActions.current = props;
  const columns = useMemo<ListTableColumn<Quote>[]>(
    () => [
      { header: "Nr.", width: "90px", cell: (quote) => quote.quoteNumber },
      { header: "Bezeichnung", cell: (quote) => quote.title || "—", title: (quote) => quote.title },
      { header: "Kunde", cell: (quote) => quote.customerName ?? "", title: (quote) => quote.customerName ?? "" },
      {
        header: "Status",
        width: "130px",
        cell: (quote) => <span className={`status status-${quote.status}`}>{quoteStatusLabel(quote.status)}</span>,
      },
      { header: "Gültig bis", width: "120px", cell: quoteValidUntilText },
      rowActionsColumn("124px", [
        { label: "PDF / Drucken", icon: Printer, run: (quote) => void rowActions.current.onPrint(quote) },
        { label: "Angebot öffnen", icon: FolderOpen, run: (quote) => rowActions.current.onOpen(quote) },
        { label: "Angebot löschen", icon: Trash2, run: (quote) => void rowActions.current.onRemove(quote) },
      ]),
    ],
    [],
  );

  return (
    <div className="quotes-page list-page">
      <div className="page-heading">
        <div>
          <h1>Angebote</h1>
          <p>Anfragen und Angebote für Ihre Kunden verwalten.</p>
        </div>
        <div className="heading-actions">
          <button type="button" className="secondary-button" disabled={shown.length === 0} onClick={() => onPrintOpen(true)}>
            <Printer size={18} aria-hidden="true" /> Liste drucken
          </button>
          <button type="button" className="primary-button" onClick={onNew}>
            <Plus size={18} aria-hidden="true" /> Neues Angebot
          </button>
        </div>
      </div>
      {notices}
      {printOpen && <QuotesPrintWindow shown={shown} printer={printer} onPrinterChange={onPrinterChange} onClose={() => onPrintOpen(false)} />}
      <div className="table-card">
        <div className="table-toolbar">
          <ListSearch placeholder="Angebote suchen..." value={search} onChange={onSearch} />
          <span className="muted">{`${countFormat.format(shown.length)} Angebot(e)`}</span>
        </div>
        {quotes.length === 0 ? (
          quotesRead && <p className="muted empty-list">Noch keine Angebote vorhanden.</p>
        ) : (
          <ListTable rows={shown} columns={columns} rowKey={quoteRowKey} rowAttributes={quoteRowAttributes} label="Angebote" />
        )}
      </div>
    </div>
  );
}
