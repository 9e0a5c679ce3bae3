import { Plus, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { ListTable, rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import { MAX_AMOUNT, NumberField } from "../../components/NumberField";
import { useFieldProblems, useFieldProblemsRevision } from "../../components/fieldProblems";
import { ErrorAlert } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatDisplayDate, formatEuro, todayIso } from "../../lib/format";
import { getAccountingSettings, listExpenseAccounts, type ExpenseAccount } from "./accountingSettings";
import { ExpenseAccountOptions, useBusy } from "./AccountingSettingsPage";
import { prepareIncomingInvoiceBooking } from "./postingRules";
import { deleteIncomingInvoice, listIncomingInvoices, saveIncomingInvoice, type IncomingInvoice } from "./incomingInvoices";
import { ListSearch } from "../../components/ListSearch";
import { DateField } from "../../components/DateField";

// Suppliers' invoices: list, search and one dialog to enter or change one.
// The message line belongs to the page and outlives the dialog.

interface InvoiceForm {
  id: string;
  invoiceNumber: string;
  supplier: string;
  invoiceDate: string;
  dueDate: string;
  netAmount: number | null;
  vatRate: number;
  status: "open" | "paid";
  filePath: string;
  note: string;
  expenseAccount: string;
}

function formOf(invoice: IncomingInvoice): InvoiceForm {
  return { ...invoice };
}

export function matchesIncomingSearch(invoice: Pick<IncomingInvoice, "invoiceNumber" | "supplier">, search: string): boolean {
  return `${invoice.invoiceNumber} ${invoice.supplier}`.toLowerCase().includes(search.toLowerCase());
}

const invoiceRowKey = (invoice: IncomingInvoice) => invoice.id;

export function IncomingInvoicesPage() {
  const [invoices, setInvoices] = useState<IncomingInvoice[]>([]);
  const [accounts, setAccounts] = useState<ExpenseAccount[]>([]);
  const [search, setSearch] = useState("");
  const [dialog, setDialog] = useState<InvoiceForm | null>(null);
  // The invoice as the dialog opened it or last stored it: what closing compares.
  const [openedForm, setOpenedForm] = useState<InvoiceForm | null>(null);
  const [message, setMessage] = useState("");
  // A list that could not be read must not read as "nothing entered yet":
  // the firm would enter its invoices a second time or miss what is due.
  const [loadError, setLoadError] = useState("");
  const problems = useFieldProblems();
  useFieldProblemsRevision(problems);
  // A field's refusal leaves the message line once the field reads.
  const shownMessage = problems.stillShown(message);
  const [busy, run] = useBusy();

  const reload = useCallback(async () => {
    try {
      setInvoices(await listIncomingInvoices());
      setLoadError("");
    } catch (error) {
      console.error("Eingangsrechnungen konnten nicht geladen werden:", error);
      setLoadError(`Eingangsrechnungen konnten nicht geladen werden: ${errorText(error)}`);
    }
  }, []);

  useEffect(() => {
    void reload();
    void listExpenseAccounts().then(setAccounts, (error) => console.error("Aufwandskonten konnten nicht geladen werden:", error));
  }, [reload]);

  const openNew = () =>
    run("new", async () => {
      let expenseAccount = "";
      try {
        expenseAccount = (await getAccountingSettings()).expenseDefault ?? "";
      } catch (error) {
        console.error("Buchhaltungseinstellungen konnten nicht geladen werden:", error);
      }
      openForm({
        id: "",
        invoiceNumber: "",
        supplier: "",
        invoiceDate: todayIso(),
        dueDate: "",
        netAmount: 0,
        vatRate: 19,
        status: "open",
        filePath: "",
        note: "",
        expenseAccount,
      });
    });

  function openForm(form: InvoiceForm) {
    setDialog(form);
    setOpenedForm(form);
  }

  // True once the invoice is stored.
  async function saveForm(): Promise<boolean> {
    if (!dialog) return true;
    const refusal = problems.showFirst();
    if (refusal) {
      setMessage(refusal);
      return false;
    }
    let saved = false;
    let outcome: string;
    try {
      const id = await saveIncomingInvoice({ ...dialog, id: dialog.id || undefined, netAmount: dialog.netAmount ?? 0 });
      setDialog((current) => (current ? { ...current, id } : current));
      setOpenedForm({ ...dialog, id });
      outcome = "Eingangsrechnung gespeichert.";
      saved = true;
    } catch (error) {
      console.error("Eingangsrechnung konnte nicht gespeichert werden:", error);
      outcome = `FEHLER BEIM SPEICHERN: ${errorText(error)}`;
    }
    await reload();
    // Only now: until the save has finished the dialog's other buttons
    // ignore a press, and "gespeichert" must not invite one that is lost.
    setMessage(outcome);
    return saved;
  }

  const save = () =>
    run("save", async () => {
      await saveForm();
    });

  const dialogDirty = () => dialog !== null && (problems.first() !== null || !sameEntries(openedForm, dialog));
  const unsaved = useUnsavedChanges({
    dirty: dialogDirty,
    save: saveForm,
    what: dialog && dialog.invoiceNumber.trim() !== "" ? `Eingangsrechnung ${dialog.invoiceNumber}` : "der Eingangsrechnung",
  });
  const closeDialog = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) setDialog(null);
    });
  };

  // Books the stored invoice. With edits not yet saved the batch would carry
  // other figures than the dialog shows, and once prepared they stay.
  const prepareBooking = () =>
    run("book", async () => {
      if (!dialog?.id) return;
      if (dialogDirty()) {
        setMessage("FEHLER: Die Änderungen an der Eingangsrechnung sind noch nicht gespeichert. Bitte zuerst speichern.");
        return;
      }
      setMessage("Buchung wird vorbereitet …");
      try {
        await prepareIncomingInvoiceBooking(dialog.id);
        setMessage("Buchungssatz vorbereitet.");
      } catch (error) {
        console.error("Buchung konnte nicht vorbereitet werden:", error);
        setMessage(`FEHLER: ${errorText(error)}`);
      }
    });

  const reloadRef = useRef(reload);
  reloadRef.current = reload;
  const remove = useCallback(async (invoice: IncomingInvoice) => {
    if (!window.confirm("Eingangsrechnung löschen?")) return;
    try {
      await deleteIncomingInvoice(invoice.id);
    } catch (error) {
      console.error("Eingangsrechnung konnte nicht gelöscht werden:", error);
      setMessage(errorText(error));
    }
    await reloadRef.current();
  }, []);

  const columns = useMemo<ListTableColumn<IncomingInvoice>[]>(
    () => [
      { header: "Rechnung", cell: (i) => <strong>{i.invoiceNumber}</strong>, title: (i) => i.invoiceNumber },
      { header: "Lieferant", cell: (i) => i.supplier, title: (i) => i.supplier },
      { header: "Datum", width: "124px", cell: (i) => i.invoiceDate },
      { header: "Fällig", width: "124px", cell: (i) => formatDisplayDate(i.dueDate) },
      { header: "Netto", width: "104px", cell: (i) => formatEuro(i.netAmount) },
      { header: "Brutto", width: "104px", cell: (i) => formatEuro(i.grossAmount) },
      { header: "USt.", width: "64px", cell: (i) => `${i.vatRate}%` },
      { header: "Status", width: "84px", cell: (i) => (i.status === "paid" ? "Bezahlt" : "Offen") },
      rowActionsColumn("60px", [{ label: "Eingangsrechnung löschen", icon: Trash2, run: (i) => void remove(i) }]),
    ],
    [remove],
  );
  const rowAttributes = useCallback(
    (invoice: IncomingInvoice) => ({ "data-incoming-id": invoice.id }),
    [],
  );
  const filtered = useMemo(() => invoices.filter((invoice) => matchesIncomingSearch(invoice, search)), [invoices, search]);

  const change = <K extends keyof InvoiceForm>(field: K, value: InvoiceForm[K]) =>
    setDialog((current) => (current ? { ...current, [field]: value } : current));

  return (
    <div className="accounting-page incoming-invoices-page">
      <div className="page-heading">
        <div>
          <h1>Rechnungseingang</h1>
          <p>Eingangsrechnungen von Lieferanten erfassen und verwalten.</p>
        </div>
        <button type="button" className="primary-button" disabled={busy === "new"} onClick={() => void openNew()}>
          <Plus size={17} aria-hidden="true" />
          Eingangsrechnung
        </button>
      </div>

      <ErrorAlert message={loadError} />
      <div className="table-card">
        <div className="table-toolbar">
          <ListSearch placeholder="Lieferant oder Rechnungsnummer..." label="Lieferant oder Rechnungsnummer" value={search} onChange={setSearch} />
        </div>
        {filtered.length === 0 ? (
          !loadError && <p className="muted accounting-empty">Noch keine Eingangsrechnungen erfasst.</p>
        ) : (
          <div
            className="accounting-table"
            onDoubleClick={(event) => {
              const row = (event.target as HTMLElement).closest("[data-incoming-id]");
              const invoice = invoices.find((i) => i.id === row?.getAttribute("data-incoming-id"));
              if (invoice) openForm(formOf(invoice));
            }}
          >
            <ListTable rows={filtered} columns={columns} rowKey={invoiceRowKey} rowAttributes={rowAttributes} label="Eingangsrechnungen" />
          </div>
        )}
      </div>

      {!dialog && shownMessage && (
        <p className="accounting-message" role="status">
          {shownMessage}
        </p>
      )}

      {dialog && (
        <div className="modal-backdrop">
          <div className="modal customer-modal" role="dialog" aria-modal="true" aria-labelledby="incoming-invoice-title">
            <div className="modal-header">
              <h2 id="incoming-invoice-title">Eingangsrechnung</h2>
              <button type="button" aria-label="Schließen" title="Schließen" onClick={closeDialog}>
                <X size={20} aria-hidden="true" />
              </button>
            </div>
            <div className="modal-body form-body">
              <div className="form-grid">
                <label>
                  Rechnungsnummer
                  <input value={dialog.invoiceNumber} onChange={(e) => change("invoiceNumber", e.target.value)} />
                </label>
                <label>
                  Lieferant
                  <input value={dialog.supplier} onChange={(e) => change("supplier", e.target.value)} />
                </label>
                <label>
                  Rechnungsdatum
                  <DateField label="Rechnungsdatum" value={dialog.invoiceDate} onChange={(date) => change("invoiceDate", date)} problems={problems} />
                </label>
                <label>
                  Fällig
                  <DateField label="Fällig" value={dialog.dueDate} onChange={(date) => change("dueDate", date)} problems={problems} />
                </label>
                <label>
                  Nettobetrag
                  <NumberField
                    key={dialog.id}
                    label="Nettobetrag"
                    min={-MAX_AMOUNT}
                    max={MAX_AMOUNT}
                    decimals={2}
                    displayDecimals={2}
                    emptyAsZero
                    problems={problems}
                    value={dialog.netAmount}
                    onChange={(net) => change("netAmount", net)}
                  />
                </label>
                <label>
                  USt.
                  <select value={String(dialog.vatRate)} onChange={(e) => change("vatRate", Number(e.target.value))}>
                    <option value="19">19 %</option>
                    <option value="7">7 %</option>
                    <option value="0">0 %</option>
                  </select>
                </label>
                <label>
                  Status
                  <select value={dialog.status} onChange={(e) => change("status", e.target.value as InvoiceForm["status"])}>
                    <option value="open">Offen</option>
                    <option value="paid">Bezahlt</option>
                  </select>
                </label>
                <label>
                  Aufwandskonto
                  <select value={dialog.expenseAccount} onChange={(e) => change("expenseAccount", e.target.value)}>
                    <ExpenseAccountOptions accounts={accounts} />
                  </select>
                </label>
                <label>
                  Dateipfad
                  <input placeholder="/home/.../rechnung.pdf" value={dialog.filePath} onChange={(e) => change("filePath", e.target.value)} />
                </label>
                <label className="full-width">
                  Notiz
                  <textarea value={dialog.note} onChange={(e) => change("note", e.target.value)} />
                </label>
              </div>
              <p className="accounting-message" role="status">
                {shownMessage}
              </p>
              <div className="modal-footer">
                <button type="button" className="secondary-button" onClick={closeDialog}>
                  Abbrechen
                </button>
                <button
                  type="button"
                  className="secondary-button"
                  disabled={!dialog.id || busy === "book"}
                  title={dialog.id ? undefined : "Eingangsrechnung zuerst speichern"}
                  onClick={() => void prepareBooking()}
                >
                  Buchung vorbereiten
                </button>
                <button type="button" className="primary-button" disabled={busy === "save"} onClick={() => void save()}>
                  Speichern
                </button>
              </div>
            </div>
          </div>
        </div>
      )}
      {unsaved.prompt}
    </div>
  );
}
