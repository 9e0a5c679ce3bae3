import { FolderOpen, Plus, Printer, Trash2 } from "lucide-react";
import { useMemo, useRef, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";
import { ListSearch } from "../../components/ListSearch";
import { ListTable, rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import { formatDisplayDate } from "../../lib/format";
import { InvoicesPrintWindow } from "./invoicePrinting";
import type { InvoiceListEntry } from "./invoices";
import { invoiceCounters, invoiceStatusLabel, listedStatus, searchInvoices } from "./invoicesList";

// The list of the page "Rechnungen": counters over the search's hits, the
// list printout, a new invoice and each row's print, open and delete.

export interface InvoiceListViewProps {
  invoices: readonly InvoiceListEntry[];
  search: string;
  onSearch: (text: string) => void;
  // The printer chosen for the list stays while the editor is shown.
  listPrinter: string;
  onListPrinterChange: Dispatch<SetStateAction<string>>;
  notices: ReactNode;
  onNew: () => void;
  onPrint: (invoice: InvoiceListEntry) => void;
  onOpen: (invoice: InvoiceListEntry) => void;
  onDelete: (invoice: InvoiceListEntry) => void;
}

const countFormat = new Intl.NumberFormat("de-DE");

const invoiceRowKey = (invoice: InvoiceListEntry) => invoice.id;
const invoiceRowAttributes = (invoice: InvoiceListEntry) => ({ "data-invoice-id": invoice.id });

export function InvoiceListView(props: InvoiceListViewProps) {
  const { invoices, search, onSearch, listPrinter, onListPrinterChange, notices, onNew } = props;
  const [listPrintOpen, setListPrintOpen] = useState(false);
  const shown = useMemo(() => searchInvoices(invoices, search), [invoices, search]);
  const counters = invoiceCounters(shown);

  // The columns are made once; the row actions reach the latest handlers.
  const rowActions = useRef(props);
  rowActions.current = props;
  const columns = useMemo<ListTableColumn<InvoiceListEntry>[]>(
    () => [
      { header: "Nr.", width: "80px", cell: (invoice) => invoice.invoiceNumber },
      { header: "Bezeichnung", cell: (invoice) => <strong>{invoice.title}</strong>, title: (invoice) => invoice.title },
      { header: "Kunde", cell: (invoice) => invoice.customerName ?? "", title: (invoice) => invoice.customerName ?? "" },
      { header: "Rechnungsdatum", width: "150px", cell: (invoice) => formatDisplayDate(invoice.invoiceDate) },
      { header: "Fällig", width: "120px", cell: (invoice) => formatDisplayDate(invoice.dueDate) },
      {
        header: "Status",
        width: "120px",
        cell: (invoice) => {
          const status = listedStatus(invoice);
          return <span className={`status status-${status}`}>{invoiceStatusLabel(status)}</span>;
        },
      },
      rowActionsColumn("124px", [
        { label: "PDF / Drucken", icon: Printer, run: (invoice) => rowActions.current.onPrint(invoice) },
        { label: "Rechnung öffnen", icon: FolderOpen, run: (invoice) => rowActions.current.onOpen(invoice) },
        { label: "Rechnung löschen", icon: Trash2, run: (invoice) => rowActions.current.onDelete(invoice) },
      ]),
    ],
    [],
  );

  return (
    <div className="invoices-page list-page">
      <div className="page-heading">
        <div>
          <h1>Rechnungen</h1>
          <p>Rechnungen erstellen, Positionen abrechnen und Zahlungsstatus verwalten.</p>
        </div>
        <div className="heading-actions">
          <button type="button" className="secondary-button" disabled={shown.length === 0} onClick={() => setListPrintOpen(true)}>
            <Printer size={18} aria-hidden="true" /> Liste drucken
          </button>
          <button type="button" className="primary-button" onClick={onNew}>
            <Plus size={18} aria-hidden="true" /> Neue Rechnung
          </button>
        </div>
      </div>
      {notices}
      {listPrintOpen && (
        <InvoicesPrintWindow shown={shown} printer={listPrinter} onPrinterChange={onListPrinterChange} onClose={() => setListPrintOpen(false)} />
      )}
      <div className="invoice-counters">
        <div className="card">
          <span>Rechnungen</span>
          <strong>{countFormat.format(counters.all)}</strong>
        </div>
        <div className="card">
          <span>Bezahlt</span>
          <strong>{countFormat.format(counters.paid)}</strong>
        </div>
        <div className="card">
          <span>Versendet</span>
          <strong>{countFormat.format(counters.sent)}</strong>
        </div>
      </div>
      <div className="table-card">
        <div className="table-toolbar">
          <ListSearch placeholder="Rechnungen suchen..." value={search} onChange={onSearch} />
          <span className="muted">{`${countFormat.format(shown.length)} Rechnung(en)`}</span>
        </div>
        {invoices.length === 0 ? (
          <p className="muted empty-list">Noch keine Rechnungen vorhanden.</p>
        ) : (
          <ListTable rows={shown} columns={columns} rowKey={invoiceRowKey} rowAttributes={invoiceRowAttributes} label="Rechnungen" />
        )}
      </div>
    </div>
  );
}
