import { X } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { ErrorAlert } from "../../components/pageParts";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { EURO_AMOUNT, NumberField } from "../../components/NumberField";
import { useFieldProblems } from "../../components/fieldProblems";
import { errorText } from "../../lib/errorText";
import { OpenIncomingInvoicesCard } from "../suppliers/OpenIncomingInvoicesCard";
import { formatDisplayDateLenient, formatEuro, todayIso } from "../../lib/format";
import { isWholeCents, sumEuros } from "../../lib/money";
import {
  DUNNING_ALREADY_RECORDED_TEXT,
  dunningFeeFor,
  dunningFormError,
  getDunningSettings,
  listDunningEntries,
  recordDunning,
  saveDunningLetterPdf,
  suggestDunningLevel,
  type DunningEntry,
  type DunningSettings,
} from "./dunning";
import { REVERSAL_WHOLE_CENTS_TEXT, reversePaymentAllocation } from "./paymentMaintenance";
import {
  PAYMENT_TOLERANCE,
  bookCustomerPayment,
  isOverdue,
  listInvoiceAllocationReversals,
  listInvoicePayments,
  listOpenReceivables,
  type AllocationReversal,
  type InvoicePayment,
  type OpenReceivable,
} from "./payments";
import { DateField } from "../../components/DateField";

// Open outgoing invoices: book a customer payment, reverse one with a reason,
// protocol a dunning level and save its letter. Every action shows its failure
// in its own slot and leaves its dialog open.

export function paymentStatusText(receivable: Pick<OpenReceivable, "openAmount" | "paidAmount">): string {
  if (receivable.openAmount <= PAYMENT_TOLERANCE) return "Bezahlt";
  if (receivable.paidAmount > PAYMENT_TOLERANCE) return "Teilbezahlt";
  return "Offen";
}

export function matchesSearch(receivable: Pick<OpenReceivable, "invoiceNumber" | "customerName">, search: string): boolean {
  return `${receivable.invoiceNumber} ${receivable.customerName}`.toLowerCase().includes(search.trim().toLowerCase());
}

export function reversalError(payment: InvoicePayment, amount: number, reason: string): string | null {
  const reversible = payment.reversibleAmount ?? 0;
  if (!payment.allocationId || reversible <= PAYMENT_TOLERANCE) return "Diese Zahlung kann nicht zurückgenommen werden.";
  if (!Number.isFinite(amount) || amount <= PAYMENT_TOLERANCE) return "Bitte einen gültigen Rücknahmebetrag größer als 0 eingeben.";
  if (!isWholeCents(amount)) return REVERSAL_WHOLE_CENTS_TEXT;
  if (amount > reversible + PAYMENT_TOLERANCE) return "Der Rücknahmebetrag darf den noch rücknehmbaren Betrag nicht überschreiten.";
  if (reason.trim() === "") return "Bitte einen Grund für die Rücknahme eingeben.";
  return null;
}

function paymentLine(payment: InvoicePayment): string {
  let line = `${formatDisplayDateLenient(payment.paymentDate)} · ${formatEuro(payment.amount)}`;
  if (payment.reference) line += ` · ${payment.reference}`;
  if (payment.reversedAmount > PAYMENT_TOLERANCE) line += ` · zurückgenommen ${formatEuro(payment.reversedAmount)}`;
  if (payment.reversedAmount > PAYMENT_TOLERANCE && (payment.reversibleAmount ?? 0) > PAYMENT_TOLERANCE) {
    line += ` · noch rücknehmbar ${formatEuro(payment.reversibleAmount)}`;
  }
  return line;
}

interface ReversalDialogState {
  payment: InvoicePayment;
  amount: number | null;
  reason: string;
}

// Whole cents of a stored amount, as the amount fields show it.
const cents = (amount: number) => Math.round(amount * 100) / 100;

export function ReceivablesPage() {
  const [receivables, setReceivables] = useState<OpenReceivable[]>([]);
  // Until the first answer the list is unknown, not empty; after a failure
  // the page's message says so.
  const [listState, setListState] = useState<"loading" | "ready" | "failed">("loading");
  const [settings, setSettings] = useState<DunningSettings | null>(null);
  const [search, setSearch] = useState("");
  const [pageError, setPageError] = useState("");

  const [selected, setSelected] = useState<OpenReceivable | null>(null);
  const [payments, setPayments] = useState<InvoicePayment[]>([]);
  const [reversals, setReversals] = useState<Record<string, AllocationReversal[]>>({});
  const [entries, setEntries] = useState<DunningEntry[]>([]);

  const [payAmount, setPayAmount] = useState<number | null>(null);
  const payProblems = useFieldProblems();
  const dunningProblems = useFieldProblems();
  const reversalProblems = useFieldProblems();
  const [payDate, setPayDate] = useState(todayIso());
  const [payReference, setPayReference] = useState("");
  const [payMessage, setPayMessage] = useState("");
  const [paying, setPaying] = useState(false);

  const [level, setLevel] = useState("1");
  const [dunningDate, setDunningDate] = useState(todayIso());
  const [fee, setFee] = useState<number | null>(0);
  const [note, setNote] = useState("");
  const [dunningMessage, setDunningMessage] = useState("");
  const [letterMessage, setLetterMessage] = useState("");
  const [recording, setRecording] = useState(false);
  const [printing, setPrinting] = useState(false);

  const [reversal, setReversal] = useState<ReversalDialogState | null>(null);
  const [reversalMessage, setReversalMessage] = useState("");
  const [reversing, setReversing] = useState(false);

  // `done` names a write that has already gone through: when the list cannot
  // be read after it, the rows on screen show figures from before that write,
  // so they are hidden rather than offered for the same booking again.
  const load = useCallback(async (done = ""): Promise<OpenReceivable[] | null> => {
    try {
      const open = await listOpenReceivables();
      setReceivables(open);
      setListState("ready");
      setPageError("");
      return open;
    } catch (failure) {
      setListState((state) => (state === "loading" || done ? "failed" : state));
      if (done) setReceivables([]);
      console.error("Offene Posten konnten nicht geladen werden:", failure);
      setPageError(`${done ? `${done} ` : ""}Offene Posten konnten nicht geladen werden: ${errorText(failure)}`);
      return null;
    }
  }, []);

  useEffect(() => {
    void load();
    getDunningSettings()
      .then(setSettings)
      .catch((failure) => console.error("Mahneinstellungen konnten nicht geladen werden:", failure));
  }, [load]);

  const filtered = useMemo(() => receivables.filter((r) => matchesSearch(r, search)), [receivables, search]);
  const now = new Date();
  const overdueSum = sumEuros(filtered.filter((r) => isOverdue(r.dueDate, now)).map((r) => r.openAmount));

  const loadPayments = useCallback(async (invoiceId: string) => {
    const [list, byAllocation] = await Promise.all([listInvoicePayments(invoiceId), listInvoiceAllocationReversals(invoiceId)]);
    setPayments(list);
    setReversals(byAllocation);
  }, []);

  async function openInvoice(receivable: OpenReceivable) {
    setSelected(receivable);
    setPayAmount(cents(receivable.openAmount));
    // Typed for the invoice opened before: another customer's text must not
    // reach this invoice's payment or dunning letter.
    setPayReference("");
    setNote("");
    setPayMessage("");
    setDunningMessage("");
    setLetterMessage("");
    setPayments([]);
    setReversals({});
    setEntries([]);
    try {
      await Promise.all([loadPayments(receivable.id), listDunningEntries(receivable.id).then(setEntries)]);
      const proposed = await suggestDunningLevel(receivable.dueDate, receivable.dunningLevel);
      if (proposed > 0) {
        setLevel(String(proposed));
        setFee(settings ? dunningFeeFor(settings, proposed) : dunningFeeFor(await getDunningSettings(), proposed));
      }
    } catch (failure) {
      console.error("Rechnung konnte nicht geladen werden:", failure);
      setPayMessage(errorText(failure));
    }
  }

  async function bookPayment() {
    if (!selected) return;
    const refusal = payProblems.showFirst() ?? (payAmount === null ? "Bitte „Betrag“ ausfüllen." : null);
    if (refusal !== null || payAmount === null) {
      setPayMessage(refusal ?? "");
      return;
    }
    setPayMessage("");
    setPaying(true);
    try {
      await bookCustomerPayment(selected.id, payAmount, payDate, payReference);
    } catch (failure) {
      console.error("Zahlungsbuchung fehlgeschlagen:", failure);
      setPayMessage(errorText(failure));
      return;
    } finally {
      setPaying(false);
    }
    // Booked: the dialog closes whatever the re-read brings, so its amount
    // cannot be booked a second time.
    setSelected(null);
    await load("Die Zahlung wurde gebucht.");
  }

  function dunningChanged(apply: () => void) {
    apply();
    setLetterMessage("");
  }

  async function protocolDunning() {
    if (!selected) return;
    const problem = dunningProblems.showFirst() ?? dunningFormError({ level, dunningDate, fee: fee ?? 0 });
    if (problem) {
      setDunningMessage(problem);
      return;
    }
    setRecording(true);
    setDunningMessage("");
    try {
      try {
        const current = await listDunningEntries(selected.id);
        setEntries(current);
        if (current.some((entry) => entry.level === Number(level) && entry.dunningDate === dunningDate)) {
          setDunningMessage(DUNNING_ALREADY_RECORDED_TEXT);
          return;
        }
        await recordDunning(selected.id, Number(level), dunningDate, fee ?? 0, note);
      } catch (failure) {
        console.error("Mahnprotokollierung fehlgeschlagen:", failure);
        setDunningMessage(errorText(failure));
        return;
      }
      try {
        setEntries(await listDunningEntries(selected.id));
      } catch (failure) {
        console.error("Mahnverlauf konnte nicht neu geladen werden:", failure);
        setDunningMessage(`Die Mahnung wurde protokolliert. Mahnverlauf konnte nicht neu geladen werden: ${errorText(failure)}`);
      }
      const fresh = (await load("Die Mahnung wurde protokolliert."))?.find((r) => r.id === selected.id);
      if (fresh) setSelected(fresh);
    } finally {
      setRecording(false);
    }
  }

  async function printLetter() {
    if (!selected) return;
    const problem = dunningProblems.showFirst() ?? dunningFormError({ level, dunningDate, fee: fee ?? 0 });
    if (problem) {
      setLetterMessage(`PDF konnte nicht erstellt werden: ${problem}`);
      return;
    }
    setPrinting(true);
    setLetterMessage("");
    try {
      const saved = await saveDunningLetterPdf(selected, Number(level), fee ?? 0, dunningDate, note);
      if (saved) setLetterMessage("Mahnschreiben wurde als PDF gespeichert.");
    } catch (failure) {
      console.error("Mahnschreiben fehlgeschlagen:", failure);
      setLetterMessage(`PDF konnte nicht erstellt werden: ${errorText(failure)}`);
    } finally {
      setPrinting(false);
    }
  }

  function openReversal(payment: InvoicePayment) {
    setReversal({ payment, amount: cents(payment.reversibleAmount ?? 0), reason: "" });
    setReversalMessage("");
  }

  async function confirmReversal() {
    if (!reversal || !selected) return;
    const amount = reversal.amount ?? Number.NaN;
    const problem = reversalProblems.showFirst() ?? reversalError(reversal.payment, amount, reversal.reason);
    if (problem) {
      setReversalMessage(problem);
      return;
    }
    setReversing(true);
    try {
      await reversePaymentAllocation({ allocationId: reversal.payment.allocationId!, amount, reason: reversal.reason.trim() });
    } catch (failure) {
      console.error("Zahlungsrücknahme fehlgeschlagen:", failure);
      setReversalMessage(errorText(failure));
      setReversing(false);
      return;
    }
    // Reversed: its dialog closes at once. Should the invoice's payments not
    // be read again, its dialog closes too, since it would offer the old
    // reversible amount once more.
    setReversal(null);
    const done = "Die Zahlung wurde zurückgenommen.";
    const open = await load(done);
    if (open === null) {
      setSelected(null);
      setReversing(false);
      return;
    }
    const fresh = open.find((r) => r.id === selected.id);
    if (fresh) {
      setSelected(fresh);
      setPayAmount(cents(fresh.openAmount));
    }
    try {
      await loadPayments(selected.id);
    } catch (failure) {
      console.error("Zahlungen konnten nicht neu geladen werden:", failure);
      setSelected(null);
      setPageError(`${done} Zahlungen der Rechnung konnten nicht neu geladen werden: ${errorText(failure)}`);
    }
    setReversing(false);
  }

  const columns = useMemo<ListTableColumn<OpenReceivable>[]>(
    () => [
      {
        header: "Rechnung",
        width: "80px",
        cell: (r) => (
          <button type="button" className="receivables-open-button" onClick={() => void openInvoice(r)}>
            <strong>{r.invoiceNumber}</strong>
          </button>
        ),
      },
      { header: "Kunde", cell: (r) => r.customerName, title: (r) => r.customerName },
      { header: "Datum", width: "115px", cell: (r) => formatDisplayDateLenient(r.invoiceDate) },
      { header: "Fällig", width: "115px", cell: (r) => formatDisplayDateLenient(r.dueDate) },
      { header: "Brutto", width: "105px", cell: (r) => formatEuro(r.grossAmount) },
      { header: "Bezahlt", width: "100px", cell: (r) => formatEuro(r.paidAmount) },
      { header: "Offen", width: "110px", cell: (r) => <strong>{formatEuro(r.openAmount)}</strong> },
      { header: "Zahlungsstatus", width: "125px", cell: (r) => paymentStatusText(r) },
      { header: "Mahnstufe", width: "95px", cell: (r) => (r.dunningLevel > 0 ? String(r.dunningLevel) : "—") },
    ],
    // openInvoice reads the settings of the render it was made in
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [settings],
  );

  const paidTotal = sumEuros(payments.map((p) => Math.max(0, p.amount - p.reversedAmount)));
  const reversalAmount = reversal?.amount ?? Number.NaN;
  const reversible = reversal?.payment.reversibleAmount ?? 0;
  const confirmDisabled =
    reversing ||
    !reversal ||
    reversal.reason.trim() === "" ||
    !Number.isFinite(reversalAmount) ||
    reversalAmount <= PAYMENT_TOLERANCE ||
    reversalAmount > reversible + PAYMENT_TOLERANCE;

  return (
    <div className="receivables-page">
      <div className="page-heading">
        <div>
          <h1>Offene Posten &amp; Mahnwesen</h1>
          <p>Zahlungseingänge erfassen und fällige Rechnungen im Blick behalten.</p>
        </div>
      </div>
      <ErrorAlert message={pageError} />

      <div className="receivables-figures">
        <div className="kpi-card">
          <span>Gesamter offener Betrag</span>
          <strong data-figure="open">{formatEuro(sumEuros(filtered.map((r) => r.openAmount)))}</strong>
        </div>
        <div className="kpi-card">
          <span>Offene Rechnungen</span>
          <strong data-figure="count">{filtered.length}</strong>
        </div>
        <div className="kpi-card">
          <span>Überfällig</span>
          <strong data-figure="overdue">{formatEuro(overdueSum)}</strong>
        </div>
      </div>

      {settings && (
        <div className="table-card receivables-terms">
          <h2>Zahlungsbedingungen</h2>
          <p>
            Zahlungsziel {settings.payment_days} Tage · Vorschlag Mahnstufe 1 nach {settings.reminder1_days}, Stufe 2 nach{" "}
            {settings.reminder2_days}, Stufe 3 nach {settings.reminder3_days} Tagen Überfälligkeit.
          </p>
        </div>
      )}

      <input
        className="receivables-search"
        aria-label="Suche"
        placeholder="Rechnung oder Kunde suchen..."
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />

      <div className="table-card receivables-list">
        {listState === "loading" ? (
          <p className="receivables-empty">Offene Posten werden geladen…</p>
        ) : listState === "failed" ? null : filtered.length === 0 ? (
          <p className="receivables-empty">Keine offenen Posten vorhanden.</p>
        ) : (
          <ListTable rows={filtered} columns={columns} rowKey={(r) => r.id} label="Offene Posten" />
        )}
      </div>

      <OpenIncomingInvoicesCard />

      {selected && (
        <div className="modal-backdrop">
          <div className="modal receivables-modal" role="dialog" aria-modal="true" aria-labelledby="receivable-title">
            <div className="modal-header">
              <div>
                <h2 id="receivable-title">Rechnung {selected.invoiceNumber}</h2>
                <p className="muted">
                  {selected.customerName} · offen {formatEuro(selected.openAmount)}
                </p>
              </div>
              <button type="button" aria-label="Schließen" title="Schließen" onClick={() => setSelected(null)}>
                <X size={20} aria-hidden="true" />
              </button>
            </div>
            <div className="modal-body receivables-modal-body">
              <section className="receivables-section" data-section="payment">
                <h3>Zahlungseingang</h3>
                <div className="form-grid">
                  <label>
                    Betrag
                    <NumberField
                      key={selected.id}
                      label="Betrag"
                      {...EURO_AMOUNT}
                      problems={payProblems}
                      value={payAmount}
                      onChange={setPayAmount}
                    />
                  </label>
                  <label>
                    Zahlungsdatum
                    <DateField label="Zahlungsdatum" value={payDate} onChange={setPayDate} problems={payProblems} />
                  </label>
                  <label>
                    Verwendungszweck / Hinweis
                    <input value={payReference} onChange={(event) => setPayReference(event.target.value)} />
                  </label>
                </div>
                <ErrorAlert message={payMessage} problems={payProblems} />
                <button type="button" className="primary-button" disabled={paying} onClick={() => void bookPayment()}>
                  {paying ? " Wird gebucht…" : "Zahlung buchen"}
                </button>
              </section>

              <section className="receivables-section" data-section="dunning">
                <h3>Mahnung</h3>
                <div className="form-grid">
                  <label>
                    Mahnstufe
                    <select value={level} onChange={(event) => dunningChanged(() => setLevel(event.target.value))}>
                      <option value="1">1. Mahnung</option>
                      <option value="2">2. Mahnung</option>
                      <option value="3">3. Mahnung</option>
                    </select>
                  </label>
                  <label>
                    Datum
                    <DateField label="Datum" value={dunningDate} onChange={(date) => dunningChanged(() => setDunningDate(date))} problems={dunningProblems} />
                  </label>
                  <label>
                    Mahngebühr
                    <NumberField
                      key={selected.id}
                      label="Mahngebühr"
                      {...EURO_AMOUNT}
                      emptyAsZero
                      problems={dunningProblems}
                      value={fee}
                      onChange={(value) => dunningChanged(() => setFee(value))}
                    />
                  </label>
                  <label>
                    Notiz
                    <input value={note} onChange={(event) => dunningChanged(() => setNote(event.target.value))} />
                  </label>
                </div>
                <ErrorAlert message={dunningMessage} problems={dunningProblems} />
                {letterMessage && (
                  <p className="receivables-letter-message" role="status">
                    {letterMessage}
                  </p>
                )}
                <div className="receivables-buttons">
                  <button type="button" className="secondary-button" disabled={recording} onClick={() => void protocolDunning()}>
                    {recording ? " Wird protokolliert…" : "Mahnung protokollieren"}
                  </button>
                  <button type="button" className="secondary-button" disabled={printing} onClick={() => void printLetter()}>
                    Mahnschreiben drucken / PDF
                  </button>
                </div>
              </section>

              <section className="receivables-section" data-section="payments">
                <h3>Gebuchte Zahlungen</h3>
                <p>Gesamt bezahlt: {formatEuro(paidTotal)}</p>
                {payments.length === 0 && <p className="muted">Keine Zahlung erfasst.</p>}
                {payments.map((payment) => {
                  const canReverse = payment.allocationId !== null && (payment.reversibleAmount ?? 0) > PAYMENT_TOLERANCE;
                  return (
                    <div key={payment.id} className="receivables-payment" data-payment-id={payment.id}>
                      <div className="receivables-payment-line">{paymentLine(payment)}</div>
                      {(payment.allocationId ? reversals[payment.allocationId] ?? [] : []).map((r) => (
                        <div key={r.id} className="receivables-reversal-line">
                          Rücknahme {formatDisplayDateLenient(r.createdAt)} · {formatEuro(r.reversedAmount)}
                          {r.reason ? ` · Grund: ${r.reason}` : ""}
                        </div>
                      ))}
                      {canReverse && (
                        <button type="button" className="secondary-button" disabled={reversing} onClick={() => openReversal(payment)}>
                          {reversing && reversal?.payment.id === payment.id ? "Wird zurückgenommen…" : "Zahlung zurücknehmen"}
                        </button>
                      )}
                      {payment.allocationId === null && (
                        <p className="muted">Diese ältere Zahlung besitzt keine rücknehmbare Zahlungszuordnung.</p>
                      )}
                      {payment.allocationId !== null && !canReverse && <p className="muted">Zahlung vollständig zurückgenommen.</p>}
                    </div>
                  );
                })}
              </section>

              <section className="receivables-section" data-section="history">
                <h3>Mahnverlauf</h3>
                {entries.length === 0 && <p className="muted">Noch keine Mahnung erfasst.</p>}
                {entries.map((entry) => (
                  <div key={entry.id} className="receivables-dunning-line">
                    Mahnstufe {entry.level || "—"} · {entry.dunningDate ? formatDisplayDateLenient(entry.dunningDate) : "—"} · Gebühr{" "}
                    {formatEuro(entry.fee)}
                    {entry.note ? ` · ${entry.note}` : ""}
                  </div>
                ))}
              </section>
            </div>
            <div className="modal-footer">
              <button type="button" className="secondary-button" onClick={() => setSelected(null)}>
                Schließen
              </button>
            </div>
          </div>
        </div>
      )}

      {reversal && (
        <div className="modal-backdrop receivables-reversal-backdrop">
          <div className="modal receivables-reversal-modal" role="dialog" aria-modal="true" aria-labelledby="reversal-title">
            <div className="modal-header">
              <div>
                <h2 id="reversal-title">Zahlung zurücknehmen</h2>
                <p className="muted">
                  {formatDisplayDateLenient(reversal.payment.paymentDate)} · {formatEuro(reversible)}
                </p>
              </div>
            </div>
            <div className="modal-body">
              <p>Die Zahlung wird nicht gelöscht, sondern nachvollziehbar zurückgenommen.</p>
              <div className="form-grid">
                <label>
                  Rücknahmebetrag
                  <NumberField
                    key={reversal.payment.id}
                    label="Rücknahmebetrag"
                    {...EURO_AMOUNT}
                    disabled={reversing}
                    problems={reversalProblems}
                    value={reversal.amount}
                    onChange={(amount) => setReversal({ ...reversal, amount })}
                  />
                  <span className="muted">Maximal rücknehmbar: {formatEuro(reversible)}</span>
                </label>
                <label>
                  Grund der Rücknahme
                  <input
                    autoFocus
                    placeholder="z. B. Fehlbuchung"
                    disabled={reversing}
                    value={reversal.reason}
                    onChange={(event) => setReversal({ ...reversal, reason: event.target.value })}
                  />
                </label>
              </div>
              <ErrorAlert message={reversalMessage} problems={reversalProblems} />
            </div>
            <div className="modal-footer">
              <button type="button" className="secondary-button" disabled={reversing} onClick={() => setReversal(null)}>
                Abbrechen
              </button>
              <button type="button" className="primary-button" disabled={confirmDisabled} onClick={() => void confirmReversal()}>
                {reversing ? "Wird zurückgenommen…" : "Rücknahme bestätigen"}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
