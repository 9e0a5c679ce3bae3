import { useCallback, useState } from "react";
import { ErrorAlert, useReloadingList } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatEuro } from "../../lib/format";
import { preparePaymentCaseBooking } from "../accounting/postingRules";
import { listPaymentCaseEvents, listPaymentCases, type PaymentCase, type PaymentCaseEvent } from "./paymentCases";

// Each exported supplier payment with what the bank reported on it; its
// payment or the bank's return is prepared as a booking batch from here.

export const PAYMENT_CASES_NOTE =
  "Rückgaben lösen die zuletzt gefundene Kreditoren-OP-Zuordnung ganz oder teilweise wieder. Die Funktion erzeugt noch keinen endgültigen steuerlichen Buchungssatz.";
export function PaymentCasesPage() {
  const [preparing, setPreparing] = useState(false);
  const [error, setError] = useState("");
  const [selected, setSelected] = useState<PaymentCase | null>(null);
  const [events, setEvents] = useState<PaymentCaseEvent[]>([]);
  const [cases] = useReloadingList(
    listPaymentCases,
    "Zahlungsfälle konnten nicht geladen werden:",
    useCallback((text: string) => setError(`Zahlungsfälle konnten nicht geladen werden: ${text}`), []),
  );

  async function select(paymentCase: PaymentCase) {
    setSelected(paymentCase);
    setEvents([]);
    setError("");
    try {
      setEvents(await listPaymentCaseEvents(paymentCase.id));
    } catch (failure) {
      console.error("Verlauf konnte nicht geladen werden:", failure);
      setError(`Verlauf konnte nicht geladen werden: ${errorText(failure)}`);
    }
  }

  // The outcome, prepared or refused, is a browser alert. The list is not
  // read again: a prepared batch changes no payment case.
  async function prepare(paymentCase: PaymentCase, kind: "payment" | "reversal") {
    setPreparing(true);
    try {
      await preparePaymentCaseBooking(paymentCase.id, kind);
      window.alert(kind === "payment" ? "Zahlungsbuchung vorbereitet." : "Gegenbuchung vorbereitet.");
    } catch (failure) {
      console.error("Buchung konnte nicht vorbereitet werden:", failure);
      window.alert(errorText(failure));
    } finally {
      setPreparing(false);
    }
  }

  return (
    <div className="payment-cases-page">
      <div className="page-heading">
        <div>
          <h1>Zahlungsfälle</h1>
          <p>Durchgängige Sicht von SEPA-Ausgang bis Bankrückmeldung und Kreditoren-OP.</p>
        </div>
      </div>
      <ErrorAlert message={error} />
      <div className="matching-columns payment-cases-columns">
        <div className="table-card matching-card">
          <h2>Zahlungen</h2>
          {cases.map((paymentCase) => (
            <button
              key={paymentCase.id}
              type="button"
              data-case-id={paymentCase.id}
              className={`matching-item payment-cases-item${selected?.id === paymentCase.id ? " active" : ""}`}
              onClick={() => void select(paymentCase)}
            >
              <strong>
                {paymentCase.invoiceNumber ?? "–"} · {paymentCase.supplier ?? "–"}
              </strong>
              <span>
                {paymentCase.status} · {formatEuro(paymentCase.amount)}
              </span>
              <small>
                bezahlt {formatEuro(paymentCase.paidAmount)} · zurück {formatEuro(paymentCase.reversedAmount)}
              </small>
            </button>
          ))}
        </div>
        <div className="table-card matching-card payment-cases-history">
          <h2>Verlauf</h2>
          {!selected && <p className="matching-empty">Zahlungsfall auswählen.</p>}
          {selected && (
            <>
              <div className="payment-cases-actions">
                <button type="button" className="secondary-button" disabled={preparing} onClick={() => void prepare(selected, "payment")}>
                  Zahlung buchen
                </button>
                <button type="button" className="secondary-button" disabled={preparing} onClick={() => void prepare(selected, "reversal")}>
                  Reversal buchen
                </button>
              </div>
              {events.map((event) => (
                <div key={event.id} className="payment-cases-event">
                  <strong>
                    {event.eventType} · {String(event.amount)}
                  </strong>
                  <small>{event.createdAt}</small>
                  <span>
                    {event.reference} {event.detail}
                  </span>
                </div>
              ))}
            </>
          )}
        </div>
      </div>
      <p className="payment-cases-note">{PAYMENT_CASES_NOTE}</p>
    </div>
  );
}
