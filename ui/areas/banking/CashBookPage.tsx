import { FileDown, Save } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatDisplayDate, formatEuro, todayIso } from "../../lib/format";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { MAX_AMOUNT, NumberField } from "../../components/NumberField";
import { useFieldProblems } from "../../components/fieldProblems";
import { IncompleteSumsNote, shownFigure, useFormFigures, type FigureInput } from "../../components/refusedFigures";
import { dayFigures, exportCashBookPdf } from "./cashBook";
import { listCashBankAccounts, listFinanceTransactions, type CashBankAccount, type FinanceTransaction } from "./cashBank";
import { listCashClosings, saveCashClosing, type CashClosing } from "./cashClosings";

// The daily count of a cash box and its monthly cash book. Amounts typed in
// German notation are read before anything is figured or saved; one that is
// no amount is named instead of being dropped without a word.

const MOVEMENT_COLUMNS: ListTableColumn<FinanceTransaction>[] = [
  { header: "Datum", width: "120px", cell: (m) => formatDisplayDate(m.bookingDate) },
  { header: "Text", cell: (m) => m.text, title: (m) => m.text },
  { header: "Referenz", cell: (m) => m.reference, title: (m) => m.reference },
  { header: "Betrag", width: "140px", cell: (m) => <span className="cash-book-amount">{formatEuro(m.amount)}</span> },
];

const CLOSING_COLUMNS: ListTableColumn<CashClosing>[] = [
  { header: "Datum", width: "120px", cell: (c) => formatDisplayDate(c.closingDate) },
  { header: "Anfang", cell: (c) => formatEuro(c.openingBalance) },
  { header: "Einnahmen", cell: (c) => formatEuro(c.income) },
  { header: "Ausgaben", cell: (c) => formatEuro(c.expense) },
  { header: "Rechnerisch", cell: (c) => formatEuro(c.calculatedBalance) },
  { header: "Gezählt", cell: (c) => formatEuro(c.countedBalance) },
  { header: "Differenz", cell: (c) => formatEuro(c.difference) },
];

const movementKey = (m: FinanceTransaction) => m.id;
const closingKey = (c: CashClosing) => c.id;

// An empty field counts as 0.
const BALANCE_RULES = { min: 0, max: MAX_AMOUNT, decimals: 2, displayDecimals: 2, emptyAsZero: true } as const;

const OPENING: FigureInput = { id: "cash-book-opening", label: "Anfangsbestand" };

export function CashBookPage() {
  const today = todayIso();
  const [accounts, setAccounts] = useState<CashBankAccount[]>([]);
  const [accountId, setAccountId] = useState("");
  const [movements, setMovements] = useState<FinanceTransaction[]>([]);
  const [closings, setClosings] = useState<CashClosing[]>([]);
  const [month, setMonth] = useState(today.slice(0, 7));
  const [opening, setOpening] = useState<number | null>(0);
  const [counted, setCounted] = useState<number | null>(0);
  const problems = useFieldProblems();
  const figures = useFormFigures(problems, [OPENING]);
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");

  const load = useCallback(
    async (chosen: string) => {
      try {
        const cash = (await listCashBankAccounts()).filter((account) => account.accountType === "cash");
        setAccounts(cash);
        const id = chosen !== "" ? chosen : (cash[0]?.id ?? "");
        setAccountId(id);
        if (id === "") return;
        setMovements((await listFinanceTransactions("1900-01-01", today)).filter((m) => m.accountId === id));
        setClosings(await listCashClosings(id));
      } catch (failure) {
        console.error("Kassenbuch konnte nicht geladen werden:", failure);
        setError(`Kassenbuch konnte nicht geladen werden: ${errorText(failure)}`);
      }
    },
    [today],
  );

  useEffect(() => {
    void load("");
  }, [load]);

  const { incomeCents, expenseCents } = dayFigures(movements, accountId, today);
  const openingCents = eurosToCents(opening ?? 0);
  const countedCents = eurosToCents(counted ?? 0);
  const calculatedCents = openingCents + incomeCents - expenseCents;
  const shownCalculatedCents = figures.of(calculatedCents, [OPENING]);

  async function saveClosing() {
    if (accountId === "") return;
    const refusal = problems.showFirst();
    if (refusal) {
      setError(refusal);
      return;
    }
    try {
      await saveCashClosing({
        accountId,
        closingDate: today,
        openingBalance: centsToEuros(openingCents),
        income: centsToEuros(incomeCents),
        expense: centsToEuros(expenseCents),
        calculatedBalance: centsToEuros(calculatedCents),
        countedBalance: centsToEuros(countedCents),
        difference: centsToEuros(countedCents - calculatedCents),
        note,
      });
      setError("");
    } catch (failure) {
      console.error("Tagesabschluss konnte nicht gespeichert werden:", failure);
      setError(`Tagesabschluss konnte nicht gespeichert werden: ${errorText(failure)}`);
      return;
    }
    await load(accountId);
  }

  async function exportPdf() {
    const account = accounts.find((candidate) => candidate.id === accountId);
    if (!account || busy) return;
    setBusy(true);
    setMessage("");
    try {
      setMessage(await exportCashBookPdf(account, month));
    } catch (failure) {
      console.error("PDF konnte nicht gespeichert werden:", failure);
      setMessage(`PDF konnte nicht gespeichert werden: ${errorText(failure)}`);
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="cash-book-page">
      <div className="page-heading">
        <div>
          <h1>Kassenbuch</h1>
          <p>Tagesbewegungen und Kassenabschluss dokumentieren.</p>
        </div>
        <div className="cash-book-month">
          <label>
            Monat <input type="month" aria-label="Monat" value={month} onChange={(event) => setMonth(event.target.value)} />
          </label>
          <button type="button" className="secondary-button" disabled={busy || accountId === ""} onClick={() => void exportPdf()}>
            <FileDown size={17} aria-hidden="true" /> {busy ? "PDF wird erstellt..." : "Kassenbuch als PDF"}
          </button>
        </div>
      </div>
      {message && (
        <div className="info-box cash-book-message" role="status">
          {message}
        </div>
      )}
      <ErrorAlert message={error} problems={problems} />

      <div className="table-card cash-book-controls">
        <label>
          Kasse
          <select
            aria-label="Kasse"
            value={accountId}
            onChange={(event) => {
              setAccountId(event.target.value);
              setMovements([]);
              setClosings([]);
              if (event.target.value !== "") void load(event.target.value);
            }}
          >
            <option value="">Kasse wählen</option>
            {accounts.map((account) => (
              <option key={account.id} value={account.id}>
                {account.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Anfangsbestand
          <NumberField {...OPENING} {...BALANCE_RULES} problems={problems} value={opening} onChange={setOpening} />
        </label>
        <label>
          Gezählter Bestand
          <NumberField label="Gezählter Bestand" {...BALANCE_RULES} problems={problems} value={counted} onChange={setCounted} />
        </label>
        <label>
          Notiz
          <input aria-label="Notiz" value={note} onChange={(event) => setNote(event.target.value)} />
        </label>
        <button type="button" className="primary-button" disabled={accountId === ""} onClick={() => void saveClosing()}>
          <Save size={17} aria-hidden="true" /> Tagesabschluss speichern
        </button>
      </div>

      <div className="cash-book-figures">
        <div className="kpi-card">
          <span>Einnahmen heute</span>
          <strong data-figure="income">{formatEuro(centsToEuros(incomeCents))}</strong>
        </div>
        <div className="kpi-card">
          <span>Ausgaben heute</span>
          <strong data-figure="expense">{formatEuro(centsToEuros(expenseCents))}</strong>
        </div>
        <div className="kpi-card">
          <span>Rechnerischer Bestand</span>
          <strong data-figure="calculated">{shownFigure(shownCalculatedCents, (cents) => formatEuro(centsToEuros(cents)))}</strong>
        </div>
      </div>
      <IncompleteSumsNote note={figures.incomplete} />

      <div className="table-card cash-book-movements">
        <ListTable rows={movements} columns={MOVEMENT_COLUMNS} rowKey={movementKey} label="Kassenbewegungen" />
      </div>

      <div className="table-card cash-book-closings">
        <h2>Tagesabschlüsse</h2>
        <ListTable rows={closings} columns={CLOSING_COLUMNS} rowKey={closingKey} label="Tagesabschlüsse" />
      </div>
    </div>
  );
}
