import { Landmark, Plus, Wallet } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ErrorAlert, askText } from "../../components/pageParts";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { errorText } from "../../lib/errorText";
import { formatDisplayDate, formatEuro, todayIso } from "../../lib/format";
import { sumEuros } from "../../lib/money";
import { MAX_AMOUNT, NumberField } from "../../components/NumberField";
import { useFieldProblems } from "../../components/fieldProblems";
import {
  createCashBankAccount,
  createFinanceTransaction,
  deactivateCashBankAccount,
  listCashBankAccounts,
  listFinanceTransactions,
  type CashBankAccount,
  type CashBankAccountType,
  type FinanceTransaction,
} from "./cashBank";
import { DateField } from "../../components/DateField";

// Bank accounts and cash boxes: create and deactivate them, book a movement
// by hand and look at the movements of a period. Failures, the restore
// guard's refusal among them, stand in the page's error box with their cause.

interface Period {
  from: string;
  to: string;
}

export function accountOptionText(account: CashBankAccount): string {
  return `${account.name} · ${account.accountType === "cash" ? "Kasse" : "Bank"} · ${account.id.slice(-4)}`;
}

export function deactivationQuestion(account: CashBankAccount): string {
  return `Konto "${account.name}" wirklich deaktivieren?\n\nVorhandene Buchungen bleiben erhalten.`;
}

const MOVEMENT_COLUMNS: ListTableColumn<FinanceTransaction>[] = [
  { header: "Datum", width: "120px", cell: (m) => formatDisplayDate(m.bookingDate) },
  { header: "Konto", cell: (m) => m.accountName, title: (m) => m.accountName },
  { header: "Text", cell: (m) => m.text, title: (m) => m.text },
  { header: "Referenz", cell: (m) => m.reference, title: (m) => m.reference },
  { header: "Betrag", width: "140px", cell: (m) => <span className="bank-cash-amount">{formatEuro(m.amount)}</span> },
  { header: "OP", width: "130px", cell: (m) => (m.reconciled ? "ausgeglichen" : "offen") },
];
const movementKey = (m: FinanceTransaction) => m.id;
const movementAttributes = (m: FinanceTransaction) => ({ "data-movement-id": m.id });

const ACCOUNT_PROMPTS: Record<CashBankAccountType, [string, string]> = {
  bank: ["Name des Bankkontos", "Geschäftskonto"],
  cash: ["Name der Kasse", "Kasse"],
};

export function BankCashPage() {
  const today = todayIso();
  const [accounts, setAccounts] = useState<CashBankAccount[]>([]);
  const [movements, setMovements] = useState<FinanceTransaction[]>([]);
  const [accountId, setAccountId] = useState("");
  const [bookingDate, setBookingDate] = useState(today);
  const [amount, setAmount] = useState<number | null>(null);
  const problems = useFieldProblems();
  const [text, setText] = useState("");
  const [reference, setReference] = useState("");
  const [from, setFrom] = useState(`${today.slice(0, 8)}01`);
  const [to, setTo] = useState(today);
  const [error, setError] = useState("");
  // The period last asked for with "Anzeigen"; every reload shows it again.
  const shown = useRef<Period>({ from, to });

  const load = useCallback(async (period: Period) => {
    try {
      const active = await listCashBankAccounts();
      setAccounts(active);
      setAccountId((chosen) => (chosen === "" && active.length > 0 ? active[0].id : chosen));
      setMovements(await listFinanceTransactions(period.from, period.to));
    } catch (failure) {
      console.error("Bank & Kasse konnte nicht geladen werden:", failure);
      setError(`Bank & Kasse konnte nicht geladen werden: ${errorText(failure)}`);
    }
  }, []);

  useEffect(() => {
    void load(shown.current);
  }, [load]);

  async function attempt(prefix: string, action: () => Promise<void>): Promise<boolean> {
    try {
      await action();
      setError("");
      return true;
    } catch (failure) {
      console.error(prefix, failure);
      setError(`${prefix} ${errorText(failure)}`);
      return false;
    }
  }

  async function createAccount(accountType: CashBankAccountType) {
    const [question, proposal] = ACCOUNT_PROMPTS[accountType];
    const name = askText(question, proposal);
    if (name === null || name.trim() === "") return;
    const ledgerAccount = askText("Buchhaltungskonto laut Steuerberater", "") ?? "";
    const created = await attempt("Konto konnte nicht angelegt werden:", async () => {
      await createCashBankAccount({ name: name.trim(), accountType, ledgerAccount: ledgerAccount.trim() });
    });
    if (created) await load(shown.current);
  }

  async function book() {
    if (accountId === "") return;
    const refusal = problems.showFirst();
    if (refusal) {
      setError(refusal);
      return;
    }
    if (amount === null) return;
    const value = amount;
    const booked = await attempt("Zahlung konnte nicht gebucht werden:", async () => {
      await createFinanceTransaction({ accountId, bookingDate, amount: value, text, reference });
    });
    if (!booked) return;
    setAmount(null);
    setText("");
    setReference("");
    await load(shown.current);
  }

  async function deactivate() {
    const account = accounts.find((candidate) => candidate.id === accountId);
    if (!account || !window.confirm(deactivationQuestion(account))) return;
    const done = await attempt("Konto konnte nicht deaktiviert werden:", () => deactivateCashBankAccount(account.id));
    if (!done) return;
    setAccountId("");
    await load(shown.current);
  }

  async function showPeriod() {
    shown.current = { from, to };
    setError("");
    await load(shown.current);
  }

  return (
    <div className="bank-cash-page">
      <div className="page-heading">
        <div>
          <h1>Bank &amp; Kasse</h1>
          <p>Zahlungen erfassen und mit offenen Posten abgleichen.</p>
        </div>
        <div>
          <button type="button" className="secondary-button" onClick={() => void createAccount("bank")}>
            <Landmark size={17} aria-hidden="true" /> Bank
          </button>
          <button type="button" className="secondary-button" onClick={() => void createAccount("cash")}>
            <Wallet size={17} aria-hidden="true" /> Kasse
          </button>
        </div>
      </div>
      <ErrorAlert message={error} problems={problems} />

      <div className="bank-cash-figures">
        <div className="kpi-card">
          <span>Konten</span>
          <strong data-figure="accounts">{accounts.length}</strong>
        </div>
        <div className="kpi-card">
          <span>Bewegungen</span>
          <strong data-figure="movements">{movements.length}</strong>
        </div>
        <div className="kpi-card">
          <span>Saldo Zeitraum</span>
          <strong data-figure="balance">{formatEuro(sumEuros(movements.map((m) => m.amount)))}</strong>
        </div>
      </div>

      <div className="table-card bank-cash-entry">
        <h2>Zahlung erfassen</h2>
        <div className="bank-cash-entry-fields">
          <select aria-label="Konto" value={accountId} onChange={(event) => setAccountId(event.target.value)}>
            <option value="">Konto wählen</option>
            {accounts.map((account) => (
              <option key={account.id} value={account.id}>
                {accountOptionText(account)}
              </option>
            ))}
          </select>
          <DateField label="Buchungsdatum" value={bookingDate} onChange={setBookingDate} problems={problems} />
          <NumberField
            label="Betrag"
            placeholder="+ Eingang / - Ausgang"
            min={-MAX_AMOUNT}
            max={MAX_AMOUNT}
            decimals={2}
            displayDecimals={2}
            problems={problems}
            value={amount}
            onChange={setAmount}
          />
          <input aria-label="Buchungstext" placeholder="Buchungstext" value={text} onChange={(event) => setText(event.target.value)} />
          <input aria-label="Referenz" placeholder="Referenz" value={reference} onChange={(event) => setReference(event.target.value)} />
          <button type="button" className="primary-button" onClick={() => void book()}>
            <Plus size={17} aria-hidden="true" /> Buchen
          </button>
          <button type="button" className="secondary-button" disabled={accountId === ""} onClick={() => void deactivate()}>
            Konto deaktivieren
          </button>
        </div>
      </div>

      <div className="bank-cash-period">
        <label>
          Von
          <DateField label="Von" value={from} onChange={setFrom} />
        </label>
        <label>
          Bis
          <DateField label="Bis" value={to} onChange={setTo} />
        </label>
        <button type="button" className="secondary-button" onClick={() => void showPeriod()}>
          Anzeigen
        </button>
      </div>

      <div className="table-card bank-cash-movements">
        <ListTable
          rows={movements}
          columns={MOVEMENT_COLUMNS}
          rowKey={movementKey}
          rowAttributes={movementAttributes}
          label="Bewegungen"
        />
      </div>
    </div>
  );
}
