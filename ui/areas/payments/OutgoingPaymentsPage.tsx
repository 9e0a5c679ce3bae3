import { useCallback, useEffect, useState } from "react";
import { askText } from "../../components/pageParts";
import { getDb } from "../../db/database";
import { ensureSplitAndRefundTables } from "../../db/ensureChain";
import { ensurePaymentReversalTables } from "../../db/ensureTables";
import { MAX_AMOUNT, readNumberField, type NumberReading } from "../../components/NumberField";
import { formatGermanNumber } from "../../lib/germanNumber";
import { errorText } from "../../lib/errorText";
import { MovementButton } from "./MovementButton";
import { formatEuro, todayIso } from "../../lib/format";
import { listOutgoingMovements, type FinanceTransaction } from "../banking/cashBank";
import { listOpenPayables, type OpenPayable } from "../suppliers/openPayables";
import { transactionRest } from "./allocationStatements";
import { allocatePayoutPart } from "./incomingPayments";

// Money paid out from a bank or cash account, spread over open supplier
// invoices in part amounts the user chooses. What a payment has already paid
// is not offered again: the prompt and the allocation stop at its rest.

// What of a payment is not distributed yet (its allocations less reversals).
async function unallocatedRest(payment: FinanceTransaction): Promise<number> {
  const db = await getDb();
  await ensureSplitAndRefundTables(db);
  await ensurePaymentReversalTables();
  return transactionRest(db, payment.id, payment.amount);
}

// The typed part amount; a minus typed for money going out is dropped.
export function partAmountOf(entered: string): NumberReading {
  const reading = readNumberField(entered, { label: "Teilbetrag", min: -MAX_AMOUNT, max: MAX_AMOUNT, decimals: 2, required: true });
  return reading.value === null ? reading : { value: Math.abs(reading.value), problem: null };
}

export function OutgoingPaymentsPage() {
  const [payments, setPayments] = useState<FinanceTransaction[]>([]);
  const [payables, setPayables] = useState<OpenPayable[]>([]);
  const [selected, setSelected] = useState<FinanceTransaction | null>(null);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    try {
      const [movements, open] = await Promise.all([listOutgoingMovements("2000-01-01", todayIso()), listOpenPayables()]);
      setPayments(movements);
      setPayables(open);
    } catch (failure) {
      console.error("Zahlungsausgänge konnten nicht geladen werden:", failure);
      setMessage(`Zahlungsausgänge konnten nicht geladen werden: ${errorText(failure)}`);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  async function allocate(payable: OpenPayable) {
    if (!selected || busy) return;
    setBusy(true);
    try {
      const rest = await unallocatedRest(selected);
      const proposal = Math.min(rest, payable.openAmount);
      const entered = askText("Teilbetrag für diese Rechnung", formatGermanNumber(proposal, 2, 2));
      if (entered === null) return;
      const reading = partAmountOf(entered);
      if (reading.problem !== null || reading.value === null) {
        setMessage(reading.problem ?? "");
        return;
      }
      const part = Math.min(reading.value, payable.openAmount, rest);
      const { amount, state } = await allocatePayoutPart(
        {
          transactionId: selected.id,
          transactionTotal: selected.amount,
          amount: part,
          invoiceId: payable.id,
          invoiceType: "incoming",
          openAmount: payable.openAmount,
          bookingDate: selected.bookingDate,
        },
        {
          supplier: payable.supplier,
          accountId: selected.accountId,
          bookingDate: selected.bookingDate,
          invoiceNumber: payable.invoiceNumber,
        },
      );
      setMessage(`${formatEuro(amount)} zu ${payable.invoiceNumber} gebucht. Noch nicht verteilt: ${formatEuro(state?.remaining ?? 0)}.`);
      await load();
    } catch (failure) {
      console.error("Zahlungsausgang konnte nicht zugeordnet werden:", failure);
      setMessage(errorText(failure));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="matching-page outgoing-payments-page">
      <div className="page-heading">
        <div>
          <h1>Zahlungsausgänge</h1>
          <p>Bankzahlungen mit Eingangsrechnungen und Kreditoren abgleichen; auch auf mehrere Belege aufteilbar.</p>
        </div>
      </div>
      {message && (
        <div className="matching-message" role="status">
          {message}
        </div>
      )}
      <div className="matching-columns">
        <div className="table-card matching-card">
          <h2>Ausgehende Zahlungen</h2>
          {payments.length === 0 && <p className="matching-empty">Keine ausgehenden Zahlungen.</p>}
          {payments.map((payment) => (
            <MovementButton key={payment.id} movement={payment} active={selected?.id === payment.id} label={payment.reference || payment.text} onSelect={setSelected} />
          ))}
        </div>
        <div className="table-card matching-card">
          <h2>Offene Eingangsrechnungen</h2>
          {payables.length === 0 && <p className="matching-empty">Keine offenen Eingangsrechnungen.</p>}
          {payables.map((payable) => (
            <button
              key={payable.id}
              type="button"
              data-invoice-id={payable.id}
              className="matching-item"
              disabled={!selected || busy}
              onClick={() => void allocate(payable)}
            >
              <span className="matching-item-head">
                <strong>{payable.invoiceNumber}</strong> · {payable.supplier}
              </span>
              <span className="matching-item-sub">Offen: {formatEuro(payable.openAmount)} · Teilbetrag frei wählbar</span>
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
