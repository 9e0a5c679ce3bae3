import { useCallback, useEffect, useMemo, useState } from "react";
import { errorText } from "../../lib/errorText";
import { MovementButton } from "./MovementButton";
import { formatEuro, todayIso } from "../../lib/format";
import { listAccountParties } from "../accounting/accountParties";
import { listCashBankAccounts, listUnreconciledIncoming, type FinanceTransaction } from "../banking/cashBank";
import { allocateCustomerPayment, rankPaymentMatches, type MatchCandidate } from "./matching";
import { listOpenReceivables, type OpenReceivable } from "./payments";

// Incoming bank and cash payments not yet reconciled, and the open invoices
// ranked for the chosen one. A payment stays listed until its allocations
// (less reversals) cover it, so it can be spread over several invoices.

export function paymentLabel(payment: FinanceTransaction): string {
  return payment.reference || payment.text || "ohne Referenz";
}

export function PaymentMatchingPage() {
  const [payments, setPayments] = useState<FinanceTransaction[]>([]);
  const [receivables, setReceivables] = useState<OpenReceivable[]>([]);
  const [selected, setSelected] = useState<FinanceTransaction | null>(null);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    try {
      const [movements, open] = await Promise.all([listUnreconciledIncoming("2000-01-01", todayIso()), listOpenReceivables()]);
      setPayments(movements);
      setReceivables(open);
      // A payment chosen while the lists were read is shown with what it
      // has left, or let go once it is fully allocated.
      setSelected((current) => (current ? (movements.find((movement) => movement.id === current.id) ?? null) : null));
    } catch (failure) {
      console.error("OP-Abgleich konnte nicht geladen werden:", failure);
      setMessage(`OP-Abgleich konnte nicht geladen werden: ${errorText(failure)}`);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  // Ranked from the receivables as last read: a payment chosen while the
  // reload after an allocation runs must not offer the invoice just paid.
  const candidates: MatchCandidate[] = useMemo(
    () => (selected ? rankPaymentMatches(selected, receivables) : []),
    [selected, receivables],
  );

  function select(payment: FinanceTransaction) {
    setSelected(payment);
  }

  async function allocate(candidate: MatchCandidate) {
    if (!selected || busy) return;
    setBusy(true);
    try {
      const [parties, accounts] = await Promise.all([listAccountParties(), listCashBankAccounts()]);
      const debtor = parties.find((party) => party.partyType === "debtor" && party.sourceId === candidate.customerId);
      const account = accounts.find((entry) => entry.id === selected.accountId);
      const result = await allocateCustomerPayment({
        transactionId: selected.id,
        invoiceId: candidate.id,
        invoiceGross: candidate.grossAmount,
        invoiceNumber: candidate.invoiceNumber,
        amount: selected.amount,
        bookingDate: selected.bookingDate,
        reference: selected.reference,
        bankAccount: account?.ledgerAccount ?? "",
        debtorAccount: debtor ? String(debtor.accountNumber) : "",
      });
      setMessage(`Zahlung ${formatEuro(result.amount)} zugeordnet. Restbetrag: ${formatEuro(result.remainingAfter)}.`);
      setSelected(null);
      await load();
    } catch (failure) {
      console.error("Zuordnung fehlgeschlagen:", failure);
      setMessage(errorText(failure));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="matching-page">
      <div className="page-heading">
        <div>
          <h1>OP-Abgleich</h1>
          <p>Zahlung auswählen und mit einem Klick einer offenen Rechnung zuordnen.</p>
        </div>
      </div>
      {message && (
        <div className="matching-message" role="status">
          {message}
        </div>
      )}
      <div className="matching-columns">
        <div className="table-card matching-card">
          <h2>Ungeklärte Zahlungseingänge</h2>
          {payments.length === 0 && <p className="matching-empty">Keine ungeklärten Zahlungseingänge.</p>}
          {payments.map((payment) => (
            <MovementButton key={payment.id} movement={payment} active={selected?.id === payment.id} label={paymentLabel(payment)} onSelect={select} />
          ))}
        </div>
        <div className="table-card matching-card">
          <h2>Passende offene Rechnungen</h2>
          {!selected && <p className="matching-empty">Zuerst eine Zahlung auswählen.</p>}
          {selected &&
            candidates.map((candidate) => (
              <button
                key={candidate.id}
                type="button"
                data-invoice-id={candidate.id}
                className="matching-item"
                disabled={busy}
                onClick={() => void allocate(candidate)}
              >
                <span className="matching-item-head">
                  <strong>{candidate.invoiceNumber}</strong> · {candidate.customerName}
                </span>
                <span className="matching-item-sub">
                  Offen: {formatEuro(candidate.openAmount)} · Treffer: {candidate.matchScore}
                </span>
              </button>
            ))}
        </div>
      </div>
      <p className="matching-note">
        Bei Teilzahlungen bleibt der nicht zugeordnete Rechnungsrest offen. Zahlungsbuchungen werden nur vorbereitet, wenn Debitoren- und
        Bankbuchhaltungskonten vorhanden sind.
      </p>
    </div>
  );
}
