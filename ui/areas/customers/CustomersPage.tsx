import { FileDown, Plus, Printer } from "lucide-react";
import { useCallback, useDeferredValue, useMemo, useRef, useState } from "react";
import { errorText } from "../../lib/errorText";
import { saveTextFileDialog } from "../../documents/saveTextFileDialog";
import { CustomerListNotReloadedError, type Customer } from "./customers";
import { GOOD_CUSTOMERS_FILE_NAME, buildGoodCustomersCsv } from "./goodCustomersCsv";
import { newCustomerRecord } from "./newCustomerRecords";
import { CustomerFile } from "./customersFile";
import { ErrorAlert } from "../../components/pageParts";
import { ListTable } from "../../components/ListTable";
import {
  buildCustomerSearchIndex,
  customerDeleteFailureText,
  customerListColumns,
  customerRowAttributes,
  customerRowKey,
  filterCustomerIndex,
} from "./customersList";
import { CustomersPrintDialog, initialCustomerPrintSettings, type CustomerPrintSettings } from "./customersPrintDialog";
import { ListSearch } from "../../components/ListSearch";

// The customer list with its search, printout, PDF and good-customers export,
// and the customer file. The root owns the customer list: the page saves and
// deletes customers only through the root's callbacks.

export interface CustomersPageProps {
  customers: Customer[];
  // Saves the record, writes its history entry and reloads the list; rejects
  // with the database's failure.
  onSave: (customer: Customer) => Promise<void>;
  // Deletes the customer and reloads the list; rejects when the database
  // refuses (quotes, projects or invoices still refer to the customer).
  onDelete: (customerId: string) => Promise<void>;
  onOpenProject: (projectId: string) => void;
}

interface OpenFile {
  customer: Customer;
  // A fresh file for every opening, even of the same customer.
  session: number;
}

export function CustomersPage({ customers, onSave, onDelete, onOpenProject }: CustomersPageProps) {
  const [search, setSearch] = useState("");
  const [file, setFile] = useState<OpenFile | null>(null);
  const [printOpen, setPrintOpen] = useState(false);
  const [printSettings, setPrintSettings] = useState<CustomerPrintSettings>(initialCustomerPrintSettings);
  const [pageError, setPageError] = useState("");

  // Typing stays responsive with thousands of customers: the index is built
  // once per loaded list, and the filtered table renders behind the keystroke.
  const searchIndex = useMemo(() => buildCustomerSearchIndex(customers), [customers]);
  const deferredSearch = useDeferredValue(search);
  const filtered = useMemo(() => filterCustomerIndex(searchIndex, deferredSearch), [searchIndex, deferredSearch]);
  const storedIds = useMemo(() => new Set(customers.map((customer) => customer.id)), [customers]);
  // The printout follows the search text itself, not the deferred one.
  const printRows = useMemo(
    () => (printOpen ? filterCustomerIndex(searchIndex, search) : []),
    [printOpen, searchIndex, search],
  );
  const goodCustomerCount = useMemo(() => customers.filter((customer) => customer.goodCustomer).length, [customers]);

  const openCustomer = useCallback((customer: Customer) => {
    setFile((current) => ({ customer: { ...customer }, session: (current?.session ?? 0) + 1 }));
  }, []);

  // The root hands a new callback on every render; the rows keep one.
  const onDeleteRef = useRef(onDelete);
  onDeleteRef.current = onDelete;
  const deleteCustomer = useCallback(async (customer: Customer) => {
    if (!window.confirm("Kunden wirklich löschen?")) return;
    try {
      await onDeleteRef.current(customer.id);
      setPageError("");
    } catch (error) {
      if (error instanceof CustomerListNotReloadedError) {
        console.error("Kundenliste nach dem Löschen nicht gelesen:", error.reason);
        setPageError(`Kunde gelöscht, aber die Kundenliste konnte nicht neu geladen werden: ${errorText(error)}`);
        return;
      }
      console.error("Kunde konnte nicht gelöscht werden:", error);
      setPageError(customerDeleteFailureText(error));
    }
  }, []);

  async function exportGoodCustomers() {
    const text = buildGoodCustomersCsv(customers);
    if (text === null) return;
    try {
      await saveTextFileDialog(GOOD_CUSTOMERS_FILE_NAME, text, "csv", "CSV-Datei");
      setPageError("");
    } catch (error) {
      console.error("Export der guten Kunden fehlgeschlagen:", error);
      setPageError(`Gute Kunden konnten nicht exportiert werden: ${errorText(error)}`);
    }
  }

  const columns = useMemo(() => customerListColumns({ onOpen: openCustomer, onDelete: deleteCustomer }), [openCustomer, deleteCustomer]);
  const closeFile = useCallback(() => setFile(null), []);
  const closePrint = useCallback(() => setPrintOpen(false), []);

  return (
    <div className="customers-page list-page">
      <div className="page-heading customer-heading">
        <div>
          <h1>Kunden</h1>
          <p>Verwalten Sie Ihre Kunden und deren Kundenakten.</p>
        </div>
        <div>
          <button type="button" className="secondary-button" disabled={filtered.length === 0} onClick={() => setPrintOpen(true)}>
            <Printer size={17} aria-hidden="true" />
            Liste drucken
          </button>
          <button
            type="button"
            className="secondary-button"
            disabled={goodCustomerCount === 0}
            title={`${goodCustomerCount} gute(n) Kunde(n) exportieren`}
            onClick={exportGoodCustomers}
          >
            <FileDown size={17} aria-hidden="true" />
            Gute Kunden als CSV
          </button>
          <button
            type="button"
            className="primary-button"
            onClick={() => setFile((current) => ({ customer: newCustomerRecord(customers), session: (current?.session ?? 0) + 1 }))}
          >
            <Plus size={17} aria-hidden="true" />
            Neuer Kunde
          </button>
        </div>
      </div>

      <ErrorAlert message={pageError} />

      <div className="table-card">
        <div className="table-toolbar">
          <ListSearch placeholder="Kunden suchen..." label="Kunden suchen" value={search} onChange={setSearch} />
          <span className="muted">{filtered.length} Kunde(n)</span>
        </div>
        {filtered.length === 0 ? (
          <div className="empty-state">Noch keine Kunden vorhanden.</div>
        ) : (
          <ListTable
            rows={filtered}
            columns={columns}
            rowKey={customerRowKey}
            rowAttributes={customerRowAttributes}
            label="Kundenliste"
          />
        )}
      </div>

      {file && (
        <CustomerFile
          key={`${file.customer.id}:${file.session}`}
          customer={file.customer}
          stored={storedIds.has(file.customer.id)}
          onSave={onSave}
          onOpenProject={onOpenProject}
          onClose={closeFile}
        />
      )}

      {printOpen && (
        <CustomersPrintDialog
          customers={printRows}
          settings={printSettings}
          onSettingsChange={setPrintSettings}
          onClose={closePrint}
        />
      )}
    </div>
  );
}
