import { useState } from "react";
import { EURO_AMOUNT, NumberField } from "../../components/NumberField";
import type { FieldProblems } from "../../components/fieldProblems";
import { formatDisplayDate, formatEuro, todayIso } from "../../lib/format";
import { centsToEuros } from "../../lib/money";
import { getPaidAmount } from "../payments/paymentMaintenance";
import { listInvoicePaymentHistory, type PaymentHistoryEntry } from "../payments/payments";
import { bookPaymentFromEditor } from "./invoicePayments";
import { failureText } from "./invoicesList";

// The editor's payments: paid and open amounts, the payments so far and a
// payment booked today. Keyed by the invoice, so the form starts empty for
// each one.

export interface InvoicePaymentsSectionProps {
  invoiceId: string;
  paidAmount: number;
  // null while the items' sums are incomplete.
  openCents: number | null;
  history: readonly PaymentHistoryEntry[];
  busy: boolean;
  run: (action: () => Promise<void>) => Promise<void>;
  onBooked: (history: PaymentHistoryEntry[], paidAmount: number) => void;
  // An empty text clears the message.
  onError: (text: string) => void;
  // The payment field's refusals, apart from the invoice's.
  problems: FieldProblems;
}

export function InvoicePaymentsSection({ invoiceId, paidAmount, openCents, history, busy, run, onBooked, onError, problems }: InvoicePaymentsSectionProps) {
  const [paymentAmount, setPaymentAmount] = useState<number | null>(null);
  const [paymentNote, setPaymentNote] = useState("");

  const bookPayment = () =>
    run(async () => {
      const refusal = problems.showFirst();
      if (refusal) return onError(refusal);
      const amount = paymentAmount ?? 0;
      if (!(amount > 0)) return onError("Bitte einen gültigen Zahlungsbetrag eingeben.");
      try {
        await bookPaymentFromEditor(invoiceId, amount, todayIso(), paymentNote);
        const [paymentHistory, paid] = await Promise.all([listInvoicePaymentHistory(invoiceId), getPaidAmount(invoiceId, "outgoing")]);
        onBooked(paymentHistory, paid);
        setPaymentAmount(null);
        setPaymentNote("");
        onError("");
      } catch (failure) {
        console.error("Zahlung erfassen fehlgeschlagen:", failure);
        onError(failureText(failure, "Zahlung konnte nicht erfasst werden."));
      }
    });

  return (
    <section className="invoice-payments" aria-label="Zahlungen">
      <h3>Zahlungen</h3>
      <div className="invoice-payment-figures">
        <span>
          Bezahlt <strong>{formatEuro(paidAmount)}</strong>
        </span>
        <span>
          Offen <strong>{openCents === null ? "—" : formatEuro(centsToEuros(openCents))}</strong>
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
          <NumberField label="Betrag" {...EURO_AMOUNT} problems={problems} value={paymentAmount} onChange={setPaymentAmount} />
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
  );
}
