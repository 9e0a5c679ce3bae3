import { X } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert } from "../../components/pageParts";
import { EURO_AMOUNT, NumberField } from "../../components/NumberField";
import { useFieldProblems } from "../../components/fieldProblems";
import { errorText } from "../../lib/errorText";
import { formatDisplayDateLenient, formatEuro, todayIso } from "../../lib/format";
import { listCashBankAccounts, type CashBankAccount } from "../banking/cashBank";
import { bookIncomingInvoicePayment } from "../payments/incomingPayments";
import { listOpenPayables, type OpenPayable } from "./openPayables";
import { DateField } from "../../components/DateField";

// The receivables page's card of open supplier invoices and its dialog that
// pays one of them from a bank or cash account.

export function accountChoiceText(account: CashBankAccount): string {
  return `${account.name} · ${account.accountType === "cash" ? "Kasse" : "Bank"} · ${account.id.slice(-6)}`;
}

interface PaymentForm {
  amount: number | null;
  date: string;
  reference: string;
  accountId: string;
}

const COLUMNS_WIDTHS = { date: "125px", amount: "128px" };

export function OpenIncomingInvoicesCard({ onBooked }: { onBooked?: () => void }) {
  const [payables, setPayables] = useState<OpenPayable[]>([]);
  const [accounts, setAccounts] = useState<CashBankAccount[]>([]);
  const [loadError, setLoadError] = useState("");
  const [selected, setSelected] = useState<OpenPayable | null>(null);
  const problems = useFieldProblems();
  const [form, setForm] = useState<PaymentForm>({ amount: null, date: todayIso(), reference: "", accountId: "" });
  const [message, setMessage] = useState("");
  const [booking, setBooking] = useState(false);

  const load = useCallback(async () => {
    try {
      const [open, active] = await Promise.all([listOpenPayables(), listCashBankAccounts()]);
      setPayables(open);
      setAccounts(active);
      return active;
    } catch (failure) {
      console.error("Offene Eingangsrechnungen konnten nicht geladen werden:", failure);
      setLoadError(`Offene Eingangsrechnungen konnten nicht geladen werden: ${errorText(failure)}`);
      return [];
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const open = useCallback(
    (payable: OpenPayable) => {
      setSelected(payable);
      setForm({ amount: Math.round(payable.openAmount * 100) / 100, date: todayIso(), reference: payable.invoiceNumber, accountId: accounts[0]?.id ?? "" });
      setMessage("");
    },
    [accounts],
  );

  const columns = useMemo<ListTableColumn<OpenPayable>[]>(
    () => [
      {
        header: "Rechnung",
        width: "140px",
        title: (p) => p.invoiceNumber,
        cell: (p) => (
          <button type="button" className="link-button payable-open" onClick={() => open(p)}>
            {p.invoiceNumber}
          </button>
        ),
      },
      { header: "Lieferant", title: (p) => p.supplier, cell: (p) => p.supplier },
      { header: "Datum", width: COLUMNS_WIDTHS.date, cell: (p) => formatDisplayDateLenient(p.invoiceDate) },
      { header: "Fällig", width: COLUMNS_WIDTHS.date, cell: (p) => formatDisplayDateLenient(p.dueDate) },
      { header: "Brutto", width: COLUMNS_WIDTHS.amount, cell: (p) => formatEuro(p.grossAmount) },
      { header: "Bezahlt", width: COLUMNS_WIDTHS.amount, cell: (p) => formatEuro(p.paid) },
      { header: "Offen", width: COLUMNS_WIDTHS.amount, cell: (p) => <strong>{formatEuro(p.openAmount)}</strong> },
    ],
    [open],
  );

  async function book() {
    if (!selected) return;
    const refusal = problems.showFirst() ?? (form.amount === null ? "Bitte „Betrag“ ausfüllen." : null);
    if (refusal) {
      setMessage(refusal);
      return;
    }
    setMessage("");
    setBooking(true);
    try {
      await bookIncomingInvoicePayment({
        invoiceId: selected.id,
        invoiceNumber: selected.invoiceNumber,
        supplier: selected.supplier,
        openAmount: selected.openAmount,
        amount: form.amount ?? 0,
        bookingDate: form.date,
        reference: form.reference,
        accountId: form.accountId,
      });
      await load();
      onBooked?.();
      setSelected(null);
    } catch (failure) {
      console.error("Zahlungsausgang fehlgeschlagen:", failure);
      setMessage(errorText(failure));
    } finally {
      setBooking(false);
    }
  }

  const change = (fields: Partial<PaymentForm>) => setForm((current) => ({ ...current, ...fields }));

  return (
    <>
      <div className="table-card receivables-payables">
        <h2>Offene Eingangsrechnungen</h2>
        <ErrorAlert message={loadError} />
        {payables.length === 0 ? (
          <p className="receivables-empty">Keine offenen Eingangsrechnungen vorhanden.</p>
        ) : (
          <ListTable rows={payables} columns={columns} rowKey={(p) => p.id} label="Offene Eingangsrechnungen" />
        )}
      </div>

      {selected && (
        <div className="modal-backdrop">
          <div className="modal receivables-modal payable-modal" role="dialog" aria-modal="true" aria-labelledby="payable-title">
            <div className="modal-header">
              <div>
                <h2 id="payable-title">Eingangsrechnung {selected.invoiceNumber}</h2>
                <p className="muted">
                  {selected.supplier} · offen {formatEuro(selected.openAmount)}
                </p>
              </div>
              <button type="button" aria-label="Schließen" title="Schließen" onClick={() => setSelected(null)}>
                <X size={20} aria-hidden="true" />
              </button>
            </div>
            <div className="modal-body receivables-modal-body">
              <section className="receivables-section" data-section="outgoing-payment">
                <h3>Zahlungsausgang</h3>
                <div className="form-grid">
                  <label>
                    Betrag
                    <NumberField
                      key={selected.id}
                      label="Betrag"
                      {...EURO_AMOUNT}
                      problems={problems}
                      value={form.amount}
                      onChange={(amount) => change({ amount })}
                    />
                  </label>
                  <label>
                    Zahlungsdatum
                    <DateField label="Zahlungsdatum" value={form.date} onChange={(date) => change({ date })} problems={problems} />
                  </label>
                  <label>
                    Bank / Kasse
                    <select value={form.accountId} onChange={(event) => change({ accountId: event.target.value })}>
                      <option value="">Bitte wählen</option>
                      {accounts.map((account) => (
                        <option key={account.id} value={account.id}>
                          {accountChoiceText(account)}
                        </option>
                      ))}
                    </select>
                  </label>
                  <label>
                    Verwendungszweck
                    <input value={form.reference} onChange={(event) => change({ reference: event.target.value })} />
                  </label>
                </div>
                <ErrorAlert message={message} problems={problems} />
                <button type="button" className="primary-button" disabled={booking} onClick={() => void book()}>
                  {booking ? " Wird gebucht…" : "Ausgang verbuchen"}
                </button>
              </section>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
