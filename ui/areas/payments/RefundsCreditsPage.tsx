import { Plus } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ErrorAlert } from "../../components/pageParts";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { EURO_AMOUNT, NumberField } from "../../components/NumberField";
import { useFieldProblems } from "../../components/fieldProblems";
import { errorText } from "../../lib/errorText";
import { formatEuro, todayIso } from "../../lib/format";
import { listRefundsCredits, recordRefundOrCredit, type RefundCredit, type RefundKind } from "./refunds";
import { DateField } from "../../components/DateField";

// Refunds and credits as a record of what happened; nothing else changes with
// an entry. A typed amount that is no number, or a refused write, is said in
// the error box and leaves the fields as they are.

const COLUMNS: ListTableColumn<RefundCredit>[] = [
  { header: "Datum", width: "120px", cell: (r) => r.bookingDate },
  { header: "Art", width: "140px", cell: (r) => (r.kind === "credit" ? "Gutschrift" : "Rückzahlung") },
  { header: "Text", cell: (r) => r.text, title: (r) => r.text },
  { header: "Betrag", width: "140px", cell: (r) => <span className="refunds-amount">{formatEuro(r.amount)}</span> },
];
const rowKey = (r: RefundCredit) => r.id;

export function RefundsCreditsPage() {
  const [entries, setEntries] = useState<RefundCredit[]>([]);
  const [kind, setKind] = useState<RefundKind>("refund");
  const [bookingDate, setBookingDate] = useState(todayIso());
  const [amount, setAmount] = useState<number | null>(null);
  const problems = useFieldProblems();
  const [text, setText] = useState("");
  const [error, setError] = useState("");

  // The list read at opening may answer after the one that follows a new
  // entry; only the latest read may set the list, or the entry vanishes.
  const latestLoad = useRef(0);
  const load = useCallback(async () => {
    const request = ++latestLoad.current;
    try {
      const listed = await listRefundsCredits();
      if (request === latestLoad.current) setEntries(listed);
    } catch (failure) {
      if (request !== latestLoad.current) return;
      console.error("Rückzahlungen konnten nicht geladen werden:", failure);
      setError(`Rückzahlungen konnten nicht geladen werden: ${errorText(failure)}`);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  async function record() {
    const refusal = problems.showFirst();
    if (refusal) {
      setError(refusal);
      return;
    }
    if (amount === null) return;
    try {
      await recordRefundOrCredit({ kind, amount, text, bookingDate });
    } catch (failure) {
      console.error("Eintrag konnte nicht erfasst werden:", failure);
      setError(`Eintrag konnte nicht erfasst werden: ${errorText(failure)}`);
      return;
    }
    setError("");
    setAmount(null);
    setText("");
    await load();
  }

  return (
    <div className="refunds-page">
      <div className="page-heading">
        <div>
          <h1>Rückzahlungen &amp; Gutschriften</h1>
          <p>Finanzielle Rückläufer und Gutschriften separat dokumentieren.</p>
        </div>
      </div>
      <ErrorAlert message={error} problems={problems} />
      <div className="table-card refunds-entry">
        <select aria-label="Art" value={kind} onChange={(event) => setKind(event.target.value === "credit" ? "credit" : "refund")}>
          <option value="refund">Rückzahlung</option>
          <option value="credit">Gutschrift</option>
        </select>
        <DateField label="Datum" required value={bookingDate} onChange={setBookingDate} problems={problems} />
        <NumberField label="Betrag" placeholder="Betrag" {...EURO_AMOUNT} problems={problems} value={amount} onChange={setAmount} />
        <input aria-label="Grund / Text" placeholder="Grund / Text" value={text} onChange={(event) => setText(event.target.value)} />
        <button type="button" className="primary-button" onClick={() => void record()}>
          <Plus size={17} aria-hidden="true" /> Erfassen
        </button>
      </div>
      <div className="table-card refunds-list">
        <ListTable rows={entries} columns={COLUMNS} rowKey={rowKey} label="Rückzahlungen und Gutschriften" />
      </div>
      <p className="refunds-note">
        Diese Erfassung dokumentiert den Vorgang. Eine steuerliche Gutschrift/Korrekturrechnung und deren Belegbezug muss weiterhin
        separat korrekt erstellt bzw. zugeordnet werden.
      </p>
    </div>
  );
}
