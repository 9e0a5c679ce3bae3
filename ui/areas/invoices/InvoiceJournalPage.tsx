import { FileDown, FileSpreadsheet } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert, StatusNote } from "../../components/pageParts";
import { getPdfOutputFolder } from "../../db/companySettings";
import { saveFileDialog } from "../../documents/fileExchange";
import { exportJournalPdf, pdfDefaultPath } from "../../documents/pdfExportBridge";
import { saveTextFileDialog } from "../../documents/saveTextFileDialog";
import { errorText } from "../../lib/errorText";
import { PAYMENT_TOLERANCE } from "../payments/payments";
import { formatDisplayDate, formatDisplayDateLenient, formatEuro } from "../../lib/format";
import {
  fullyReversed,
  journalCsv,
  journalHtml,
  journalSums,
  loadJournalPayments,
  loadPaymentsOfRows,
  ratePercentText,
  vatBreakdown,
  type JournalPayment,
} from "./invoiceJournalExport";
import { invoiceRelationLabel, loadInvoiceJournal, prepareJournalSearch, searchInvoiceJournal, type InvoiceJournalFilter, type InvoiceJournalRow } from "./invoiceJournalQuery";
import { invoiceStatusLabels } from "./invoices";
import { invoiceStatusLabel } from "./invoicesList";
import { ListSearch } from "../../components/ListSearch";
import { DateField } from "../../components/DateField";

// The page "Rechnungsausgangsbuch": every outgoing invoice in date order with
// its amounts, payments and links, filtered, totalled and exported.

type PaymentsState = { state: "loading" } | { state: "failed"; message: string } | { state: "loaded"; payments: JournalPayment[] };

const journalRowKey = (row: InvoiceJournalRow) => row.id;
const journalRowAttributes = (row: InvoiceJournalRow) => ({ "data-journal-invoice": String(row.invoiceNumber) });

export function InvoiceJournalPage() {
  const [rows, setRows] = useState<InvoiceJournalRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState("");
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [status, setStatus] = useState("all");
  // The filter the shown rows were loaded with; the PDF names its period.
  const [applied, setApplied] = useState<InvoiceJournalFilter>({});
  const [search, setSearch] = useState("");
  const [info, setInfo] = useState("");
  const [error, setError] = useState("");
  const [openDetail, setOpenDetail] = useState<string | null>(null);
  const [payments, setPayments] = useState<Record<string, PaymentsState>>({});
  const mounted = useRef(true);
  const requested = useRef(new Set<string>());

  const load = useCallback(async (filter: InvoiceJournalFilter) => {
    setLoading(true);
    setLoadError("");
    try {
      const loaded = await loadInvoiceJournal(filter);
      if (!mounted.current) return;
      setRows(loaded);
      prepareJournalSearch(loaded, () => mounted.current);
      setApplied(filter);
    } catch (failure) {
      console.error("Rechnungsausgangsbuch konnte nicht geladen werden.", failure);
      if (mounted.current) setLoadError(errorText(failure));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    void load({});
    return () => {
      mounted.current = false;
    };
  }, [load]);

  const clearMessages = () => {
    setInfo("");
    setError("");
  };

  const visible = useMemo(() => searchInvoiceJournal(rows, search), [rows, search]);
  // The whole list's figures are kept apart: clearing the search shows them
  // again without summing every row anew.
  const allSums = useMemo(() => journalSums(rows), [rows]);
  const allBreakdown = useMemo(() => vatBreakdown(rows), [rows]);
  const sums = useMemo(() => (visible === rows ? allSums : journalSums(visible)), [visible, rows, allSums]);
  const breakdown = useMemo(() => (visible === rows ? allBreakdown : vatBreakdown(visible)), [visible, rows, allBreakdown]);

  // Each invoice's payments are loaded once, on its first opening.
  function toggleDetail(invoiceId: string) {
    if (openDetail === invoiceId) return setOpenDetail(null);
    setOpenDetail(invoiceId);
    if (requested.current.has(invoiceId)) return;
    requested.current.add(invoiceId);
    setPayments((current) => ({ ...current, [invoiceId]: { state: "loading" } }));
    loadJournalPayments(invoiceId).then(
      (loaded) => mounted.current && setPayments((current) => ({ ...current, [invoiceId]: { state: "loaded", payments: loaded } })),
      (failure: unknown) => {
        console.error("Zahlungsdetails konnten nicht geladen werden:", failure);
        if (mounted.current) setPayments((current) => ({ ...current, [invoiceId]: { state: "failed", message: errorText(failure) } }));
      },
    );
  }

  async function exportCsv() {
    clearMessages();
    try {
      const shown = visible;
      const csv = journalCsv(shown, await loadPaymentsOfRows(shown));
      if (await saveTextFileDialog("rechnungsausgangsbuch.csv", csv, "csv", "CSV-Datei")) setInfo("Rechnungsausgangsbuch wurde als CSV gespeichert.");
    } catch (failure) {
      console.error("CSV-Export fehlgeschlagen:", failure);
      setError(`CSV-Export fehlgeschlagen: ${errorText(failure)}`);
    }
  }

  async function exportPdf() {
    clearMessages();
    try {
      const shown = visible;
      const html = journalHtml(shown, await loadPaymentsOfRows(shown), applied);
      const target = await saveFileDialog({
        defaultPath: pdfDefaultPath(await getPdfOutputFolder(), "rechnungsausgangsbuch.pdf"),
        filters: [{ name: "PDF-Datei", extensions: ["pdf"] }],
      });
      if (target === null) return;
      await exportJournalPdf(html, target);
      setInfo("Rechnungsausgangsbuch wurde als PDF gespeichert.");
    } catch (failure) {
      console.error("PDF konnte nicht erstellt werden:", failure);
      setError(`PDF konnte nicht erstellt werden: ${errorText(failure)}`);
    }
  }

  const figures: [string, string][] = [
    ["Rechnungen", String(visible.length)],
    ["Netto", formatEuro(sums.net)],
    ["Umsatzsteuer", formatEuro(sums.vat)],
    ["Brutto", formatEuro(sums.gross)],
    ["Bezahlt", formatEuro(sums.paid)],
    ["Offen", formatEuro(sums.open)],
  ];

  const detailRow = openDetail ? visible.find((row) => row.invoiceId === openDetail) : undefined;
  const journalColumns: ListTableColumn<InvoiceJournalRow>[] = [
    { header: "Rechnung", width: "112px", cell: (row) => <strong>{row.invoiceNumber}</strong> },
    { header: "Datum", width: "104px", cell: (row) => formatDisplayDate(row.invoiceDate) },
    { header: "Kunde", cell: (row) => row.customerName, title: (row) => row.customerName },
    { header: "Projekt", cell: (row) => row.projectName, title: (row) => row.projectName },
    { header: "Bezug", cell: (row) => invoiceRelationLabel(row), title: (row) => invoiceRelationLabel(row) },
    { header: "Netto", width: "136px", cell: (row) => <span className="amount">{formatEuro(row.netAmount)}</span> },
    { header: "MwSt.", width: "84px", cell: (row) => <span className="amount">{ratePercentText(row.vatRate)}</span> },
    { header: "Steuer", width: "136px", cell: (row) => <span className="amount">{formatEuro(row.vatAmount)}</span> },
    { header: "Brutto", width: "144px", cell: (row) => <strong className="amount">{formatEuro(row.grossAmount)}</strong> },
    { header: "Bezahlt", width: "136px", cell: (row) => <span className="amount">{formatEuro(row.paidAmount)}</span> },
    { header: "Offen", width: "144px", cell: (row) => <strong className="amount">{formatEuro(row.openAmount)}</strong> },
    { header: "Zahlungsstatus", width: "128px", cell: (row) => row.paymentStatus },
    { header: "Fälligkeit", width: "100px", cell: (row) => formatDisplayDate(row.dueDate) },
    {
      header: "Status",
      width: "110px",
      cell: (row) => <span className={`status status-${row.status}`}>{invoiceStatusLabel(row.status)}</span>,
    },
    {
      header: "",
      ariaLabel: "Zahlungen",
      width: "110px",
      kind: "actions",
      cell: (row) => (
        <button type="button" className="secondary-button" onClick={() => toggleDetail(row.invoiceId)}>
          {openDetail === row.invoiceId ? "Schließen" : "Zahlungen"}
        </button>
      ),
    },
  ];

  let list;
  if (loading) list = <p className="muted empty-list">Rechnungsausgangsbuch wird geladen…</p>;
  else if (loadError)
    list = (
      <div className="error-box" role="alert">
        <p>Rechnungsausgangsbuch konnte nicht geladen werden.</p>
        <p>{loadError}</p>
        <button type="button" className="secondary-button" onClick={() => void load(applied)}>
          Erneut versuchen
        </button>
      </div>
    );
  else if (visible.length === 0) list = <p className="muted empty-list">Keine Rechnungen für die aktuelle Auswahl vorhanden.</p>;
  else
    list = (
      <>
        <div className="invoice-journal-list">
          <ListTable rows={visible} columns={journalColumns} rowKey={journalRowKey} rowAttributes={journalRowAttributes} label="Rechnungsausgangsbuch" />
        </div>
        {detailRow && (
          <div className="invoice-journal-detail">
            <h3>{`Zahlungen zu Rechnung Nr. ${detailRow.invoiceNumber}`}</h3>
            <PaymentDetails state={payments[detailRow.invoiceId]} />
          </div>
        )}
      </>
    );

  return (
    <div className="invoice-journal-page">
      <div className="page-heading">
        <div>
          <h1>Rechnungsausgangsbuch</h1>
          <p>Automatische chronologische Übersicht aller Ausgangsrechnungen.</p>
        </div>
        <div className="heading-actions">
          <button type="button" className="secondary-button" onClick={() => void exportCsv()}>
            <FileSpreadsheet size={18} aria-hidden="true" /> CSV exportieren
          </button>
          <button type="button" className="primary-button" onClick={() => void exportPdf()}>
            <FileDown size={18} aria-hidden="true" /> Drucken / PDF
          </button>
        </div>
      </div>
      <StatusNote message={info} />
      <ErrorAlert message={error} />
      <div className="invoice-journal-figures">
        {figures.map(([label, value]) => (
          <div className="card" key={label}>
            <span>{label}</span>
            <strong>{value}</strong>
          </div>
        ))}
      </div>
      <div className="table-card">
        <div className="table-toolbar invoice-journal-filters">
          <label>
            Von
            <DateField label="Von" value={from} onChange={(date) => (clearMessages(), setFrom(date))} />
          </label>
          <label>
            Bis
            <DateField label="Bis" value={to} onChange={(date) => (clearMessages(), setTo(date))} />
          </label>
          <label>
            Status
            <select value={status} onChange={(event) => (clearMessages(), setStatus(event.target.value))}>
              <option value="all">Alle</option>
              {Object.entries(invoiceStatusLabels).map(([key, label]) => (
                <option key={key} value={key}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="secondary-button" onClick={() => void load({ from, to, status })}>
            Anwenden
          </button>
          <ListSearch placeholder="Rechnung, Kunde oder Projekt suchen..." value={search} onChange={(text) => (clearMessages(), setSearch(text))} />
        </div>
        {list}
      </div>
      <p className="muted">
        Das Rechnungsausgangsbuch wird automatisch aus den bereits gespeicherten Rechnungen erzeugt. Eine doppelte Dateneingabe ist nicht erforderlich.
      </p>
      {visible.length > 0 && (
        <div className="card invoice-journal-vat">
          <h3>Umsatzsteuer-Aufschlüsselung</h3>
          <table>
            <thead>
              <tr>
                <th>MwSt.-Satz</th>
                <th>Rechnungen</th>
                <th>Netto</th>
                <th>Umsatzsteuer</th>
                <th>Brutto</th>
              </tr>
            </thead>
            <tbody>
              {breakdown.map((line) => (
                <tr key={line.rate}>
                  <td>
                    <strong>{ratePercentText(line.rate)}</strong>
                  </td>
                  <td>{line.count}</td>
                  <td>{formatEuro(line.net)}</td>
                  <td>{formatEuro(line.vat)}</td>
                  <td>
                    <strong>{formatEuro(line.gross)}</strong>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}

function PaymentDetails({ state }: { state: PaymentsState | undefined }) {
  if (!state || state.state === "loading") return <p className="muted">Zahlungsdetails werden geladen…</p>;
  if (state.state === "failed") return <p className="error-text">{`Zahlungsdetails konnten nicht geladen werden: ${state.message}`}</p>;
  if (state.payments.length === 0) return <p className="muted">Keine gebuchten Zahlungen vorhanden.</p>;
  return (
    <ul className="invoice-journal-payments">
      {state.payments.map(({ payment, reversals }) => (
        <li key={payment.id}>
          <strong>{`${formatDisplayDateLenient(payment.paymentDate)} · ${formatEuro(payment.amount)}`}</strong>
          {payment.reference ? ` · ${payment.reference}` : ""}
          {payment.reversedAmount > PAYMENT_TOLERANCE ? ` · zurückgenommen ${formatEuro(payment.reversedAmount)}` : ""}
          {payment.reversedAmount > PAYMENT_TOLERANCE && (payment.reversibleAmount ?? 0) > PAYMENT_TOLERANCE ? ` · noch rücknehmbar ${formatEuro(payment.reversibleAmount)}` : ""}
          {reversals.map((reversal) => (
            <small key={reversal.id}>
              {`Rücknahme ${formatDisplayDateLenient(reversal.createdAt)} · ${formatEuro(reversal.reversedAmount)}${reversal.reason ? ` · Grund: ${reversal.reason}` : ""}`}
            </small>
          ))}
          {fullyReversed(payment) && <small>Zahlung vollständig zurückgenommen.</small>}
        </li>
      ))}
    </ul>
  );
}
