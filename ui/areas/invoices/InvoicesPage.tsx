import { FileText, FolderOpen, Plus, Printer, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ListTable, rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert, StatusNote } from "../../components/pageParts";
import { CustomerProjectFields, VatRateField } from "../quotes/documentHeadFields";
import { DocumentEditorHead, DocumentTextField, useBusyRun } from "../quotes/documentEditorParts";
import type { OpenRequest } from "../pageContext";
import { errorText } from "../../lib/errorText";
import { formatDisplayDate, formatDisplayDateTime, formatEuro, nowIso, todayIso } from "../../lib/format";
import { centsToEuros, documentTotals, eurosToCents } from "../../lib/money";
import type { Customer } from "../customers/customers";
import { syncInvoiceStock } from "../materials/invoiceStock";
import { getPaidAmount } from "../payments/paymentMaintenance";
import { listInvoicePaymentHistory, type PaymentHistoryEntry } from "../payments/payments";
import { listProjects, type Project } from "../projects/projects";
import type { DocumentItem, MeasurementRow } from "../quotes/documentItems";
import { DocumentItemEditor } from "../quotes/DocumentItemEditor";
import { prepareItemsForStore } from "../quotes/itemEditing";
import { listQuoteItems, listQuoteMeasurementsByItem } from "../quotes/quoteItems";
import { listQuotes, type Quote } from "../quotes/quotes";
import { DEFAULT_QUOTE_PRINT_SETTINGS, DocumentPrintDialog, type QuotePrintSettings } from "../quotes/PrintOptionsModal";
import { getDefaultDocumentTexts } from "../quotes/textBlocks";
import { listInvoiceAudit, type InvoiceAuditEntry } from "./invoiceAudit";
import { invoiceDocumentKind, pendingInvoiceKind } from "./invoiceDocumentKind";
import { copyQuoteItemsToInvoice, listInvoiceItems, saveInvoiceItems } from "./invoiceItems";
import { listInvoiceLinks, type InvoiceLinkRow } from "./invoiceLinks";
import { bookPaymentFromEditor } from "./invoicePayments";
import { createCancellationInvoice, createCorrectionInvoice } from "./invoiceReversals";
import {
  automaticInvoiceStatus,
  DEFAULT_PAYMENT_TERMS,
  defaultInvoiceDates,
  deleteDraftInvoice,
  INVOICE_PAYMENT_TERMS,
  invoiceStatusLabels,
  listInvoices,
  saveInvoice,
  type Invoice,
  type InvoiceStatus,
  type InvoiceType,
} from "./invoices";
import { exportEditorMeasurementSheet, invoicePrintAdapter, InvoicesPrintWindow } from "./invoicePrinting";
import { invoiceCounters, invoiceStatusLabel, itemsFromQuote, nextListedInvoiceNumber, searchInvoices } from "./invoicesList";
import { ListSearch } from "../../components/ListSearch";

// The page "Rechnungen": the invoice list with search and counters, and the
// invoice editor with head fields, items, payments, history and the actions
// that store, cancel, correct and fill an invoice.

export interface InvoicesPageProps {
  customers: readonly Customer[];
  standardVatRate: number;
  invoiceFromProject: Project | null;
  invoiceToOpen: OpenRequest<Invoice> | null;
  letterheadMode: string;
  // Replaceable in tests.
  confirm?: (text: string) => boolean;
  alert?: (text: string) => void;
  now?: () => Date;
}

// The root hands its last requests to the page on every visit, and the page is
// built afresh each time; those already acted on are remembered here.
const handledOpenRequests = new Set<string>();
const handledProjects = new WeakSet<Project>();

const countFormat = new Intl.NumberFormat("de-DE");

function failureText(error: unknown, fallback: string): string {
  return errorText(error) || fallback;
}

const invoiceRowKey = (invoice: Invoice) => invoice.id;
const invoiceRowAttributes = (invoice: Invoice) => ({ "data-invoice-id": invoice.id });

function isStornoSourceIn(links: readonly InvoiceLinkRow[], invoiceId: string): boolean {
  return links.some((link) => link.relation_type === "storno" && link.source_invoice_id === invoiceId);
}

interface PendingRows {
  invoiceId: string;
  rows: Map<string, MeasurementRow[]>;
}

export function InvoicesPage({
  customers,
  standardVatRate,
  invoiceFromProject,
  invoiceToOpen,
  letterheadMode,
  confirm = (text: string) => window.confirm(text),
  alert = (text: string) => window.alert(text),
  now = () => new Date(),
}: InvoicesPageProps) {
  const [invoices, setInvoices] = useState<Invoice[]>([]);
  const [projects, setProjects] = useState<Project[]>([]);
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<Invoice | null>(null);
  const [items, setItems] = useState<DocumentItem[]>([]);
  const [history, setHistory] = useState<PaymentHistoryEntry[]>([]);
  const [paidAmount, setPaidAmount] = useState(0);
  const [audit, setAudit] = useState<InvoiceAuditEntry[]>([]);
  const [links, setLinks] = useState<InvoiceLinkRow[]>([]);
  const [pending, setPending] = useState<PendingRows | null>(null);
  const [paymentAmount, setPaymentAmount] = useState("");
  const [paymentNote, setPaymentNote] = useState("");
  const [quotePicker, setQuotePicker] = useState<Quote[] | null>(null);
  const [quoteSearch, setQuoteSearch] = useState("");
  const [error, setError] = useState("");
  const [info, setInfo] = useState("");
  const [printError, setPrintError] = useState("");
  const [printRequest, setPrintRequest] = useState<{ invoice: Invoice; items: DocumentItem[] } | null>(null);
  const [printSettings, setPrintSettings] = useState<QuotePrintSettings>(DEFAULT_QUOTE_PRINT_SETTINGS);
  const [listPrintOpen, setListPrintOpen] = useState(false);
  const [listPrinter, setListPrinter] = useState("");
  const mounted = useRef(true);
  const { busy, run } = useBusyRun(mounted);
  const openCounter = useRef(0);
  const loaded = useRef<Promise<void> | null>(null);

  const reloadInvoices = useCallback(async () => {
    const list = await listInvoices();
    if (mounted.current) setInvoices(list);
    return list;
  }, []);

  useEffect(() => {
    mounted.current = true;
    loaded.current = (async () => {
      try {
        await reloadInvoices();
        const list = await listProjects();
        if (mounted.current) setProjects(list);
      } catch (failure) {
        console.error("Rechnungen konnten nicht geladen werden:", failure);
      }
    })();
    return () => {
      mounted.current = false;
    };
  }, [reloadInvoices]);

  function clearMessages() {
    setError("");
    setInfo("");
    setPrintError("");
  }

  async function newInvoiceRecord(base: Partial<Invoice>, invoiceNumber: number): Promise<Invoice> {
    const texts = await getDefaultDocumentTexts().catch((failure: unknown) => {
      throw new Error(`Standardtexte konnten nicht geladen werden: ${errorText(failure)}`);
    });
    const stamp = nowIso();
    return {
      id: crypto.randomUUID(),
      invoiceNumber,
      customerId: customers[0]?.id ?? "",
      projectId: null,
      invoiceType: "final",
      status: "draft",
      title: "",
      description: "",
      headerText: texts.invoiceHeaderText,
      closingText: texts.invoiceClosingText,
      paymentTerms: DEFAULT_PAYMENT_TERMS,
      ...defaultInvoiceDates(),
      vatRate: standardVatRate,
      createdAt: stamp,
      updatedAt: stamp,
      ...base,
    };
  }

  function showInEditor(invoice: Invoice, invoiceItems: DocumentItem[]) {
    setEditing(invoice);
    setItems(invoiceItems);
    setHistory([]);
    setPaidAmount(0);
    setAudit([]);
    setLinks([]);
    setPaymentAmount("");
    setPaymentNote("");
    setError("");
  }

  async function startNewInvoice() {
    openCounter.current += 1;
    if (customers.length === 0) {
      setError("Bitte zuerst mindestens einen Kunden anlegen.");
      return;
    }
    try {
      const invoice = await newInvoiceRecord({}, nextListedInvoiceNumber(invoices));
      showInEditor(invoice, []);
    } catch (failure) {
      console.error("Neue Rechnung fehlgeschlagen:", failure);
      setError(errorText(failure));
    }
  }

  // Opening: four loads at once plus the paid amount; a later opening or a
  // new invoice wins over this one.
  async function openInvoice(invoice: Invoice) {
    openCounter.current += 1;
    const ticket = openCounter.current;
    let loadedData;
    try {
      loadedData = await Promise.all([
        listInvoiceItems(invoice.id),
        listInvoicePaymentHistory(invoice.id),
        listInvoiceAudit(invoice.id),
        listInvoiceLinks(invoice.id),
        getPaidAmount(invoice.id, "outgoing"),
      ]);
    } catch (failure) {
      console.error("Rechnung konnte nicht geöffnet werden:", failure);
      return;
    }
    if (ticket !== openCounter.current || !mounted.current) return;
    const [invoiceItems, paymentHistory, auditEntries, invoiceLinks, paid] = loadedData;
    const status = automaticInvoiceStatus(
      {
        status: invoice.status,
        grossCents: documentTotals(invoiceItems, invoice.vatRate).grossCents,
        paidAmount: paid,
        dueDate: invoice.dueDate,
        cancelledByStorno: isStornoSourceIn(invoiceLinks, invoice.id),
      },
      now(),
    );
    setEditing({ ...invoice, status });
    setItems(invoiceItems);
    setHistory(paymentHistory);
    setPaidAmount(paid);
    setAudit(auditEntries);
    setLinks(invoiceLinks);
    setPaymentAmount("");
    setPaymentNote("");
    clearMessages();
  }

  useEffect(() => {
    const request = invoiceToOpen;
    if (!request || handledOpenRequests.has(request.openRequestId)) return;
    handledOpenRequests.add(request.openRequestId);
    const { openRequestId: _id, ...invoice } = request;
    void openInvoice(invoice as Invoice);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [invoiceToOpen?.openRequestId]);

  useEffect(() => {
    const project = invoiceFromProject;
    if (!project || handledProjects.has(project)) return;
    handledProjects.add(project);
    void (async () => {
      try {
        await loaded.current;
        const fresh = await reloadInvoices();
        const invoice = await newInvoiceRecord(
          { customerId: project.customerId, projectId: project.id, title: project.title ?? "", description: project.description ?? "" },
          nextListedInvoiceNumber(fresh),
        );
        let prepared: DocumentItem[] = [];
        let rows = new Map<string, MeasurementRow[]>();
        if (project.quoteId) {
          const [quoteItems, rowsByItem] = await Promise.all([listQuoteItems(project.quoteId), listQuoteMeasurementsByItem(project.quoteId)]);
          const quoteRows = quoteItems.map((item) => rowsByItem.get(item.id) ?? []);
          ({ items: prepared, pending: rows } = itemsFromQuote(quoteItems, quoteRows, invoice.id));
        }
        if (!mounted.current) return;
        showInEditor(invoice, prepared);
        setPending({ invoiceId: invoice.id, rows });
      } catch (failure) {
        console.error("Rechnung zum Projekt fehlgeschlagen:", failure);
        if (mounted.current) setError(errorText(failure));
      }
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [invoiceFromProject]);

  // The invoice and its items as the storing actions write them; measurement
  // rows taken over from a quote go in the items' transaction.
  async function storeInvoice(invoice: Invoice, rowsOfItems?: ReadonlyMap<string, MeasurementRow[]>) {
    const stamp = nowIso();
    const stored: Invoice = { ...invoice, updatedAt: stamp };
    await saveInvoice(stored);
    const prepared = prepareItemsForStore(items.map((item) => invoiceDocumentKind.withOwner(item, stored.id)), stamp);
    await saveInvoiceItems(stored.id, prepared, rowsOfItems);
    return { invoice: stored, items: prepared };
  }

  const grossCents = editing ? documentTotals(items, editing.vatRate).grossCents : 0;
  const openCents = Math.max(0, grossCents - eurosToCents(paidAmount));
  const pendingOfOpen = editing && pending && pending.invoiceId === editing.id ? pending : null;

  const save = () =>
    run(async () => {
      if (!editing) return;
      if (editing.title.trim() === "") return setError("Bitte eine Rechnungsbezeichnung eingeben.");
      if (items.length === 0) return setError("Bitte mindestens eine Rechnungsposition anlegen.");
      try {
        const paid = await getPaidAmount(editing.id, "outgoing");
        const cancelledByStorno = isStornoSourceIn(links, editing.id);
        const status = automaticInvoiceStatus(
          { status: editing.status, grossCents, paidAmount: paid, dueDate: editing.dueDate, cancelledByStorno },
          now(),
        );
        const { invoice: stored, items: prepared } = await storeInvoice({ ...editing, status }, pendingOfOpen?.rows);
        if (pendingOfOpen) setPending(null);
        // A cancelled original is reversed by its cancellation invoice: its
        // material must not be booked out again.
        if ((status === "sent" || status === "paid" || status === "overdue") && !cancelledByStorno) {
          await syncInvoiceStock(stored.id);
        }
        await reloadInvoices();
        setEditing(stored);
        setItems(prepared);
        setPaidAmount(paid);
        setError("");
      } catch (failure) {
        console.error("Rechnung speichern fehlgeschlagen:", failure);
        setError(failureText(failure, "Rechnung konnte nicht gespeichert werden."));
      }
    });

  const bookPayment = () =>
    run(async () => {
      if (!editing) return;
      const amount = paymentAmount.trim() === "" ? Number.NaN : Number(paymentAmount.replace(",", "."));
      if (!Number.isFinite(amount) || amount <= 0) return setError("Bitte einen gültigen Zahlungsbetrag eingeben.");
      try {
        await bookPaymentFromEditor(editing.id, amount, todayIso(), paymentNote);
        const [paymentHistory, paid] = await Promise.all([listInvoicePaymentHistory(editing.id), getPaidAmount(editing.id, "outgoing")]);
        setHistory(paymentHistory);
        setPaidAmount(paid);
        setPaymentAmount("");
        setPaymentNote("");
        setError("");
      } catch (failure) {
        console.error("Zahlung erfassen fehlgeschlagen:", failure);
        setError(failureText(failure, "Zahlung konnte nicht erfasst werden."));
      }
    });

  const reverse = (kind: "storno" | "correction") =>
    run(async () => {
      if (!editing) return;
      const storno = kind === "storno";
      const question = storno
        ? `Stornorechnung zu Rechnung Nr. ${editing.invoiceNumber} erstellen?`
        : `Korrekturrechnung zu Rechnung Nr. ${editing.invoiceNumber} erstellen?`;
      if (!confirm(question)) return;
      try {
        const created = storno ? await createCancellationInvoice(editing) : await createCorrectionInvoice(editing);
        await reloadInvoices();
        const [auditEntries, invoiceLinks] = await Promise.all([listInvoiceAudit(editing.id), listInvoiceLinks(editing.id)]);
        setAudit(auditEntries);
        setLinks(invoiceLinks);
        alert(
          storno
            ? `Stornorechnung Nr. ${created.invoiceNumber} wurde erstellt.`
            : `Korrekturrechnung Nr. ${created.invoiceNumber} wurde als Entwurf angelegt.`,
        );
      } catch (failure) {
        console.error("Storno/Korrektur fehlgeschlagen:", failure);
        setError(failureText(failure, storno ? "Storno konnte nicht erstellt werden." : "Korrektur konnte nicht erstellt werden."));
      }
    });

  async function openQuotePicker() {
    try {
      const quotes = await listQuotes();
      setQuoteSearch("");
      setQuotePicker(quotes);
    } catch (failure) {
      console.error("Angebote konnten nicht geladen werden:", failure);
      setError(failureText(failure, "Angebote konnten nicht geladen werden."));
    }
  }

  const takeOverQuote = (quote: Quote) =>
    run(async () => {
      if (!editing) return;
      try {
        const fresh = await listInvoices();
        if (!fresh.some((invoice) => invoice.id === editing.id)) await saveInvoice(editing);
        await copyQuoteItemsToInvoice(editing.id, quote.id);
        setItems(await listInvoiceItems(editing.id));
        await reloadInvoices();
        setQuotePicker(null);
        setInfo("Angebot übernommen.");
      } catch (failure) {
        console.error("Angebot übernehmen fehlgeschlagen:", failure);
        setError(failureText(failure, "Angebot konnte nicht übernommen werden."));
      }
    });

  function openPrintDialog(invoice: Invoice, invoiceItems: DocumentItem[]) {
    clearMessages();
    setPrintRequest({ invoice, items: invoiceItems });
  }

  const printFromEditor = () =>
    run(async () => {
      if (!editing) return;
      setInfo("");
      setPrintError("");
      if (editing.title.trim() === "") return setPrintError("Bitte geben Sie zuerst eine Rechnungsbezeichnung ein.");
      if (items.length === 0) return setPrintError("Die Rechnung enthält keine Positionen.");
      try {
        // Stored as shown: no status rule, no stock booking, no pending rows.
        const { invoice: stored, items: prepared } = await storeInvoice(editing);
        setEditing(stored);
        setItems(prepared);
        await reloadInvoices();
        openPrintDialog(stored, prepared);
      } catch (failure) {
        console.error("Druckoptionen öffnen fehlgeschlagen:", failure);
        setPrintError(`Druckoptionen konnten nicht geöffnet werden: ${errorText(failure)}`);
      }
    });

  async function editorMeasurementSheet() {
    if (!editing) return;
    setInfo("");
    setPrintError("");
    try {
      if (await exportEditorMeasurementSheet(editing, items, customers, letterheadMode)) setInfo("Aufmaßblatt wurde als PDF gespeichert.");
    } catch (failure) {
      console.error("Aufmaßblatt fehlgeschlagen:", failure);
      setPrintError(`Aufmaßblatt konnte nicht erstellt werden: ${errorText(failure)}`);
    }
  }

  const shown = useMemo(() => searchInvoices(invoices, search), [invoices, search]);
  const counters = invoiceCounters(shown);

  const rowActions = useRef({ print: async (_invoice: Invoice) => {}, open: (_invoice: Invoice) => {}, remove: async (_invoice: Invoice) => {} });
  rowActions.current = {
    print: async (invoice) => {
      setInfo("");
      setPrintError("");
      try {
        openPrintDialog(invoice, await listInvoiceItems(invoice.id));
      } catch (failure) {
        console.error("Druckoptionen öffnen fehlgeschlagen:", failure);
        setPrintError(`Druckoptionen konnten nicht geöffnet werden: ${errorText(failure)}`);
      }
    },
    open: (invoice) => void openInvoice(invoice),
    remove: async (invoice) => {
      if (!confirm("Rechnung wirklich löschen?")) return;
      try {
        await deleteDraftInvoice(invoice.id);
        await reloadInvoices();
      } catch (failure) {
        console.error("Rechnung löschen fehlgeschlagen:", failure);
        setError(failureText(failure, "Rechnung konnte nicht gelöscht werden."));
        reloadInvoices().catch(() => undefined);
      }
    },
  };

  const printTools = (
    <>
      <StatusNote message={info} />
      <ErrorAlert message={printError} />
      <ErrorAlert message={error} />
      {printRequest && (
        <DocumentPrintDialog
          adapter={invoicePrintAdapter(printRequest.invoice, printRequest.items.length, customers, letterheadMode)}
          onClose={() => setPrintRequest(null)}
          onInfo={setInfo}
          onError={setPrintError}
          printSettings={printSettings}
          onPrintSettingsChange={setPrintSettings}
        />
      )}
    </>
  );

  const columns = useMemo<ListTableColumn<Invoice>[]>(
    () => [
      { header: "Nr.", width: "80px", cell: (invoice) => invoice.invoiceNumber },
      { header: "Bezeichnung", cell: (invoice) => <strong>{invoice.title}</strong>, title: (invoice) => invoice.title },
      { header: "Kunde", cell: (invoice) => invoice.customerName ?? "", title: (invoice) => invoice.customerName ?? "" },
      { header: "Rechnungsdatum", width: "150px", cell: (invoice) => formatDisplayDate(invoice.invoiceDate) },
      { header: "Fällig", width: "120px", cell: (invoice) => formatDisplayDate(invoice.dueDate) },
      {
        header: "Status",
        width: "120px",
        cell: (invoice) => <span className={`status status-${invoice.status}`}>{invoiceStatusLabel(invoice.status)}</span>,
      },
      rowActionsColumn("124px", [
        { label: "PDF / Drucken", icon: Printer, run: (invoice) => void rowActions.current.print(invoice) },
        { label: "Rechnung öffnen", icon: FolderOpen, run: (invoice) => rowActions.current.open(invoice) },
        { label: "Rechnung löschen", icon: Trash2, run: (invoice) => void rowActions.current.remove(invoice) },
      ]),
    ],
    [],
  );

  if (editing) {
    const change = (fields: Partial<Invoice>) => setEditing((current) => (current ? { ...current, ...fields } : current));
    const issued = editing.status !== "draft";
    const kind = pendingOfOpen
      ? pendingInvoiceKind(pendingOfOpen.rows, (itemId, rows) =>
          setPending((current) => (current ? { ...current, rows: new Map(current.rows).set(itemId, rows) } : current)),
        )
      : invoiceDocumentKind;
    const shownQuotes = (quotePicker ?? []).filter(
      (quote) => String(quote.quoteNumber).includes(quoteSearch) || quote.title.toLowerCase().includes(quoteSearch.toLowerCase()),
    );
    return (
      <div className="invoices-page">
        <div className="card quote-editor invoice-editor" role="dialog" aria-label="Rechnung bearbeiten">
          <DocumentEditorHead title={editing.title || "Neue Rechnung"} subtitle={`Rechnung Nr. ${editing.invoiceNumber}`} onClose={() => setEditing(null)} />
          {printTools}
          <div className="form-grid quote-head-fields">
            <CustomerProjectFields
              customers={customers}
              projects={projects}
              customerId={editing.customerId}
              projectId={editing.projectId}
              onCustomer={(customerId) => change({ customerId, projectId: null })}
              onProject={(projectId) => change({ projectId })}
            />
            <label>
              Rechnungsbezeichnung
              <input value={editing.title} placeholder="z. B. Abschlagsrechnung 1" onChange={(event) => change({ title: event.target.value })} />
            </label>
            <label>
              Rechnungsart
              <select value={editing.invoiceType} onChange={(event) => change({ invoiceType: event.target.value as InvoiceType })}>
                <option value="final">Schlussrechnung</option>
                <option value="partial">Teil-/Abschlagsrechnung</option>
              </select>
            </label>
            <label>
              Rechnungsdatum
              <input type="date" value={editing.invoiceDate} onChange={(event) => change({ invoiceDate: event.target.value })} />
            </label>
            <label>
              Fälligkeitsdatum
              <input type="date" value={editing.dueDate} onChange={(event) => change({ dueDate: event.target.value })} />
            </label>
            <label>
              Zahlungsbedingungen
              <select value={editing.paymentTerms} onChange={(event) => change({ paymentTerms: event.target.value })}>
                {INVOICE_PAYMENT_TERMS.map((terms) => (
                  <option key={terms} value={terms}>
                    {terms}
                  </option>
                ))}
              </select>
            </label>
            <VatRateField value={editing.vatRate} onValue={(vatRate) => change({ vatRate })} />
            <label>
              Status
              <select value={editing.status} onChange={(event) => change({ status: event.target.value as InvoiceStatus })}>
                {Object.entries(invoiceStatusLabels).map(([key, label]) => (
                  <option key={key} value={key}>
                    {label}
                  </option>
                ))}
              </select>
            </label>
            <DocumentTextField label="Kopftext" rows={5} value={editing.headerText} onValue={(headerText) => change({ headerText })} />
            <DocumentTextField
              label="Hinweis / Beschreibung"
              rows={3}
              value={editing.description}
              onValue={(description) => change({ description })}
            />
            <DocumentTextField label="Abschlusstext" rows={5} value={editing.closingText} onValue={(closingText) => change({ closingText })} />
          </div>
          <DocumentItemEditor
            kind={kind}
            document={editing}
            items={items}
            setItems={setItems}
            onError={setError}
            quickBarDisabled={issued}
            measurementsReadOnly={issued}
            onMeasurementApplied={(takeOver, infoText) => {
              setEditing((current) => (current ? { ...current, ...takeOver.document } : current));
              setItems(takeOver.items);
              setInfo(infoText);
              if (!pendingOfOpen) reloadInvoices().catch((failure: unknown) => console.error("Rechnungen konnten nicht geladen werden:", failure));
            }}
          />
          <section className="invoice-payments" aria-label="Zahlungen">
            <h3>Zahlungen</h3>
            <div className="invoice-payment-figures">
              <span>
                Bezahlt <strong>{formatEuro(paidAmount)}</strong>
              </span>
              <span>
                Offen <strong>{formatEuro(centsToEuros(openCents))}</strong>
              </span>
            </div>
            {history.length === 0 ? (
              <p className="muted">Noch keine Zahlungen erfasst.</p>
            ) : (
              <ul className="invoice-payment-history">
                {history.map((entry) => (
                  <li key={entry.id}>
                    {`${formatEuro(entry.amount)} am ${formatDisplayDate(entry.paymentDate)}${entry.reference ? ` – ${entry.reference}` : ""}`}
                  </li>
                ))}
              </ul>
            )}
            <div className="invoice-payment-form">
              <label>
                Betrag
                <input type="number" min="0" step="0.01" value={paymentAmount} onChange={(event) => setPaymentAmount(event.target.value)} />
              </label>
              <label>
                Notiz
                <input value={paymentNote} placeholder="z. B. Überweisung" onChange={(event) => setPaymentNote(event.target.value)} />
              </label>
              <button type="button" className="secondary-button" disabled={busy} onClick={() => void bookPayment()}>
                Zahlung erfassen
              </button>
            </div>
          </section>
          <section className="invoice-audit" aria-label="Rechnungshistorie">
            <h3>Rechnungshistorie</h3>
            {audit.length === 0 ? (
              <p className="muted">Noch keine protokollierten Vorgänge.</p>
            ) : (
              <ul>
                {audit.map((entry) => (
                  <li key={entry.id}>
                    <strong>{entry.title}</strong> {entry.details} <span className="muted">{formatDisplayDateTime(entry.createdAt)}</span>
                  </li>
                ))}
              </ul>
            )}
            {links.length > 0 && (
              <div className="invoice-links">
                <h4>Verknüpfte Rechnungen</h4>
                <ul>
                  {links.map((link) => (
                    <li key={link.id}>{`${link.relation_type === "storno" ? "Storno" : "Korrektur"} – Rechnung Nr. ${link.related_number ?? "—"}`}</li>
                  ))}
                </ul>
              </div>
            )}
          </section>
          {quotePicker && (
            <div className="modal-backdrop">
              <div className="modal quote-picker" role="dialog" aria-modal="true" aria-label="Angebot übernehmen">
                <div className="modal-header">
                  <div>
                    <h2>Angebot übernehmen</h2>
                    <p className="muted">Angebot für aktuelle Rechnung auswählen</p>
                  </div>
                  <button type="button" aria-label="Schließen" title="Schließen" onClick={() => setQuotePicker(null)}>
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
                      <button key={quote.id} type="button" className="secondary-button" disabled={busy} onClick={() => void takeOverQuote(quote)}>
                        {`Angebot Nr. ${quote.quoteNumber} ${quote.title}`}
                      </button>
                    ))}
                  </div>
                </div>
              </div>
            </div>
          )}
          <div className="quote-editor-footer">
            <button type="button" className="secondary-button" onClick={() => setEditing(null)}>
              Schließen
            </button>
            {issued && (
              <>
                <button type="button" className="secondary-button" disabled={busy} onClick={() => void reverse("storno")}>
                  Stornieren
                </button>
                <button type="button" className="secondary-button" disabled={busy} onClick={() => void reverse("correction")}>
                  Korrektur
                </button>
              </>
            )}
            <button type="button" className="secondary-button" onClick={() => void editorMeasurementSheet()}>
              <FileText size={18} aria-hidden="true" /> Aufmaßblatt / Anlage
            </button>
            <button type="button" className="secondary-button" disabled={busy} onClick={() => void printFromEditor()}>
              <Printer size={18} aria-hidden="true" /> PDF / Drucken
            </button>
            <button type="button" className="secondary-button" disabled={busy} onClick={() => void openQuotePicker()}>
              Angebot übernehmen
            </button>
            <button type="button" className="primary-button" disabled={busy} onClick={() => void save()}>
              Rechnung speichern
            </button>
          </div>
        </div>
      </div>
    );
  }

  return (
    <div className="invoices-page">
      <div className="page-heading">
        <div>
          <h1>Rechnungen</h1>
          <p>Rechnungen erstellen, Positionen abrechnen und Zahlungsstatus verwalten.</p>
        </div>
        <div className="heading-actions">
          <button type="button" className="secondary-button" disabled={shown.length === 0} onClick={() => setListPrintOpen(true)}>
            <Printer size={18} aria-hidden="true" /> Liste drucken
          </button>
          <button type="button" className="primary-button" onClick={() => void startNewInvoice()}>
            <Plus size={18} aria-hidden="true" /> Neue Rechnung
          </button>
        </div>
      </div>
      {printTools}
      {listPrintOpen && (
        <InvoicesPrintWindow shown={shown} printer={listPrinter} onPrinterChange={setListPrinter} onClose={() => setListPrintOpen(false)} />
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
          <ListSearch
            placeholder="Rechnungen suchen..."
            value={search}
            onChange={(text) => {
              setSearch(text);
              setInfo("");
              setPrintError("");
            }}
          />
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
