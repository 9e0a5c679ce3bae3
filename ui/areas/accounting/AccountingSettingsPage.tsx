import { Ban } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ListTable, rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import { useFieldProblems, useFieldProblemsRevision } from "../../components/fieldProblems";
import { NumberField } from "../../components/NumberField";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { errorText } from "../../lib/errorText";
import {
  deactivateExpenseAccount,
  defaultAccountingSettings,
  getAccountingSettings,
  getBookingSettings,
  listExpenseAccounts,
  saveAccountingSettings,
  saveExpenseAccount,
  saveOutputTaxAccounts,
  validateAccountingSettings,
  type AccountingSettings,
  type ExpenseAccount,
  type OutputTaxAccounts,
} from "./accountingSettings";

// The accounts the tax adviser agreed on: settings, expense accounts and the
// output-tax accounts. Nothing is preset; a failed load or save keeps the form.

const ACCOUNT_FIELDS: { field: keyof AccountingSettings; label: string }[] = [
  { field: "receivableAccount", label: "Forderungs-/Sammelkonto" },
  { field: "revenue19", label: "Erlöse 19 %" },
  { field: "revenue7", label: "Erlöse 7 %" },
  { field: "revenue0", label: "Erlöse 0 % / steuerfrei" },
  { field: "inputTax19", label: "Vorsteuer 19 %" },
  { field: "inputTax7", label: "Vorsteuer 7 %" },
];

const START_FIELDS: { field: "debtorStart" | "creditorStart"; label: string }[] = [
  { field: "debtorStart", label: "Debitoren-Start" },
  { field: "creditorStart", label: "Kreditoren-Start" },
];

// Personal accounts run to nine digits in the charts of accounts.
const ACCOUNT_NUMBER_MAX = 999_999_999;

const OUTPUT_TAX_FIELDS: { field: keyof OutputTaxAccounts; label: string }[] = [
  { field: "outputTax19", label: "19 %" },
  { field: "outputTax7", label: "7 %" },
  { field: "outputTax0", label: "0 % / Sonderfall" },
];

export function expenseAccountOptionLabel(account: ExpenseAccount): string {
  return `${account.accountNumber} · ${account.name}`;
}

export function ExpenseAccountOptions({ accounts }: { accounts: readonly ExpenseAccount[] }) {
  return (
    <>
      <option value="">Konto auswählen</option>
      {accounts.map((account) => (
        <option key={account.id} value={account.accountNumber}>
          {expenseAccountOptionLabel(account)}
        </option>
      ))}
    </>
  );
}

// The stored accounts stay untouched when they could not be read: the form
// then holds no values of theirs, and saving it would empty them.
export const SETTINGS_NOT_LOADED =
  "Nicht gespeichert: Die gespeicherten Buchhaltungseinstellungen konnten nicht geladen werden. Bitte die Seite neu öffnen.";
export const OUTPUT_TAX_NOT_LOADED =
  "Nicht gespeichert: Die gespeicherten Umsatzsteuerkonten konnten nicht geladen werden. Bitte die Seite neu öffnen.";

const expenseRowKey = (account: ExpenseAccount) => account.id;

// Runs one action at a time: its button stays disabled until it has finished.
export function useBusy(): [string | null, (name: string, action: () => Promise<void>) => Promise<void>] {
  const [busy, setBusy] = useState<string | null>(null);
  const running = useRef(false);
  const run = useCallback(async (name: string, action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(name);
    try {
      await action();
    } finally {
      running.current = false;
      setBusy(null);
    }
  }, []);
  return [busy, run];
}

const NO_OUTPUT_TAX_ACCOUNTS: OutputTaxAccounts = { outputTax19: "", outputTax7: "", outputTax0: "" };

export function AccountingSettingsPage() {
  const [form, setForm] = useState<AccountingSettings>(defaultAccountingSettings);
  // As loaded or last stored: what leaving the page compares with.
  const [storedForm, setStoredForm] = useState<AccountingSettings>(defaultAccountingSettings);
  const [accounts, setAccounts] = useState<ExpenseAccount[]>([]);
  // The settings card and the expense accounts card report in one line, the
  // settings card's.
  const [message, setMessage] = useState("");
  const [newNumber, setNewNumber] = useState("");
  const [newName, setNewName] = useState("");
  const [outputTax, setOutputTax] = useState<OutputTaxAccounts>(NO_OUTPUT_TAX_ACCOUNTS);
  const [storedOutputTax, setStoredOutputTax] = useState<OutputTaxAccounts>(NO_OUTPUT_TAX_ACCOUNTS);
  const [outputTaxMessage, setOutputTaxMessage] = useState("");
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const [outputTaxLoaded, setOutputTaxLoaded] = useState(false);
  const [busy, run] = useBusy();
  const problems = useFieldProblems();
  useFieldProblemsRevision(problems);

  const loadAccounts = useCallback(async () => {
    try {
      setAccounts(await listExpenseAccounts());
    } catch (error) {
      console.error("Aufwandskonten konnten nicht geladen werden:", error);
    }
  }, []);

  useEffect(() => {
    void (async () => {
      try {
        const loaded = await getAccountingSettings();
        setForm(loaded);
        setStoredForm(loaded);
        setSettingsLoaded(true);
      } catch (error) {
        console.error("Buchhaltungseinstellungen konnten nicht geladen werden:", error);
        setMessage(`Buchhaltungseinstellungen konnten nicht geladen werden: ${errorText(error)}`);
      }
      await loadAccounts();
      try {
        const booking = await getBookingSettings();
        if (booking) {
          const loaded = { outputTax19: booking.outputTax19, outputTax7: booking.outputTax7, outputTax0: booking.outputTax0 };
          setOutputTax(loaded);
          setStoredOutputTax(loaded);
        }
        setOutputTaxLoaded(true);
      } catch (error) {
        console.error("Umsatzsteuerkonten konnten nicht geladen werden:", error);
        setOutputTaxMessage(`Umsatzsteuerkonten konnten nicht geladen werden: ${errorText(error)}`);
      }
    })();
  }, [loadAccounts]);

  const change = (field: keyof AccountingSettings, value: string) => setForm((current) => ({ ...current, [field]: value }));

  // Each save reports whether it stored: leaving the page goes on only then.
  const save = async () => {
    let saved = false;
    await run("settings", async () => {
      if (!settingsLoaded) {
        setMessage(SETTINGS_NOT_LOADED);
        return;
      }
      const refusal = problems.showFirst();
      if (refusal) {
        setMessage(refusal);
        return;
      }
      const { errors } = validateAccountingSettings(form);
      if (errors.length > 0) {
        setMessage(errors.join(" "));
        return;
      }
      try {
        await saveAccountingSettings(form);
      } catch (error) {
        console.error("Buchhaltungseinstellungen konnten nicht gespeichert werden:", error);
        setMessage(`Buchhaltungseinstellungen konnten nicht gespeichert werden: ${errorText(error)}`);
        return;
      }
      setStoredForm(form);
      setMessage("Buchhaltungseinstellungen gespeichert.");
      saved = true;
    });
    return saved;
  };

  const addAccount = async () => {
    let saved = false;
    await run("account", async () => {
      const accountNumber = newNumber.trim();
      const name = newName.trim();
      if (accountNumber === "" || name === "") {
        setMessage("Kontonummer und Bezeichnung sind erforderlich.");
        return;
      }
      try {
        await saveExpenseAccount({ accountNumber, name });
      } catch (error) {
        console.error("Aufwandskonto konnte nicht gespeichert werden:", error);
        setMessage(errorText(error));
        return;
      }
      saved = true;
      setNewNumber("");
      setNewName("");
      await loadAccounts();
      setMessage("Aufwandskonto gespeichert.");
    });
    return saved;
  };

  const loadAccountsRef = useRef(loadAccounts);
  loadAccountsRef.current = loadAccounts;
  const deactivate = useCallback(async (account: ExpenseAccount) => {
    if (!window.confirm("Aufwandskonto wirklich deaktivieren?")) return;
    try {
      await deactivateExpenseAccount(account.id);
    } catch (error) {
      console.error("Aufwandskonto konnte nicht deaktiviert werden:", error);
      setMessage(`Aufwandskonto konnte nicht deaktiviert werden: ${errorText(error)}`);
      return;
    }
    await loadAccountsRef.current();
    setMessage("Aufwandskonto deaktiviert.");
  }, []);

  const columns = useMemo<ListTableColumn<ExpenseAccount>[]>(
    () => [
      { header: "Konto", width: "160px", cell: (account) => <strong>{account.accountNumber}</strong>, title: (account) => account.accountNumber },
      { header: "Bezeichnung", cell: (account) => account.name, title: (account) => account.name },
      rowActionsColumn("80px", [{ label: "Aufwandskonto deaktivieren", icon: Ban, run: (account) => void deactivate(account) }]),
    ],
    [deactivate],
  );

  const saveOutputTax = async () => {
    let saved = false;
    await run("outputTax", async () => {
      if (!outputTaxLoaded) {
        setOutputTaxMessage(OUTPUT_TAX_NOT_LOADED);
        return;
      }
      try {
        await saveOutputTaxAccounts(outputTax);
      } catch (error) {
        console.error("Umsatzsteuerkonten konnten nicht gespeichert werden:", error);
        setOutputTaxMessage(`Umsatzsteuerkonten konnten nicht gespeichert werden: ${errorText(error)}`);
        return;
      }
      setStoredOutputTax(outputTax);
      setOutputTaxMessage("Umsatzsteuerkonten gespeichert.");
      saved = true;
    });
    return saved;
  };

  // Each card holds its entries until its own button is pressed, so each asks
  // for itself. An unreadable start number lives in its field alone.
  const settingsUnsaved = useUnsavedChanges({
    dirty: () => problems.first() !== null || !sameEntries(storedForm, form),
    save,
    what: "den Buchhaltungseinstellungen",
  });
  const accountUnsaved = useUnsavedChanges({
    dirty: () => newNumber.trim() !== "" || newName.trim() !== "",
    save: addAccount,
    what: "dem neuen Aufwandskonto",
  });
  const outputTaxUnsaved = useUnsavedChanges({
    dirty: () => !sameEntries(storedOutputTax, outputTax),
    save: saveOutputTax,
    what: "den Umsatzsteuerkonten",
  });

  return (
    <div className="accounting-page accounting-settings-page">
      <div className="page-heading">
        <div>
          <h1>Konten &amp; Kontenrahmen</h1>
          <p>SKR03/SKR04 und die tatsächlich mit dem Steuerberater abgestimmten Buchungskonten hinterlegen.</p>
        </div>
      </div>

      <div className="settings-card">
        <div className="form-grid">
          <label>
            Kontenrahmen
            <select value={form.chart} onChange={(event) => change("chart", event.target.value)}>
              <option value="SKR03">SKR03</option>
              <option value="SKR04">SKR04</option>
            </select>
          </label>
          {ACCOUNT_FIELDS.map(({ field, label }) => (
            <label key={field}>
              {label}
              <input value={String(form[field] ?? "")} onChange={(event) => change(field, event.target.value)} />
            </label>
          ))}
          <label>
            Standard-Aufwandskonto
            <select value={form.expenseDefault} onChange={(event) => change("expenseDefault", event.target.value)}>
              <ExpenseAccountOptions accounts={accounts} />
            </select>
          </label>
          {START_FIELDS.map(({ field, label }) => (
            <label key={field}>
              {label}
              {/* An emptied field stands for the usual range, stored as its default start. */}
              <NumberField
                label={label}
                min={1}
                max={ACCOUNT_NUMBER_MAX}
                decimals={0}
                zeroAsEmpty
                ungrouped
                problems={problems}
                value={form[field]}
                onChange={(value) => setForm((current) => ({ ...current, [field]: value ?? 0 }))}
              />
            </label>
          ))}
        </div>
        <p className="accounting-note">
          Lasuro-Ruvuva setzt absichtlich keine vermeintlich „richtigen“ SKR-Konten automatisch ein. Die Konten werden hier nach Vorgabe des
          Steuerberaters hinterlegt.
        </p>
        <p className="accounting-message" role="status">
          {/* A field's refusal leaves once the field reads. */}
          {problems.stillShown(message)}
        </p>
        <button type="button" className="primary-button" disabled={busy === "settings"} onClick={() => void save()}>
          Speichern
        </button>
        {settingsUnsaved.prompt}
      </div>

      <div className="settings-card">
        <h2>Aufwandskonten</h2>
        <p>Hier werden die mit dem Steuerberater abgestimmten Aufwandskonten hinterlegt.</p>
        <div className="form-grid">
          <label>
            Kontonummer
            <input placeholder="z. B. laut Kontenrahmen" value={newNumber} onChange={(event) => setNewNumber(event.target.value)} />
          </label>
          <label>
            Bezeichnung
            <input placeholder="z. B. Bürobedarf" value={newName} onChange={(event) => setNewName(event.target.value)} />
          </label>
        </div>
        <button type="button" className="secondary-button" disabled={busy === "account"} onClick={() => void addAccount()}>
          Hinzufügen
        </button>
        {accountUnsaved.prompt}
        {accounts.length === 0 ? (
          <p className="muted">Noch keine Aufwandskonten hinterlegt.</p>
        ) : (
          <div className="accounting-table">
            <ListTable rows={accounts} columns={columns} rowKey={expenseRowKey} label="Aufwandskonten" />
          </div>
        )}
      </div>

      <div className="settings-card" id="outputTaxAccountsCard">
        <h2>Umsatzsteuerkonten Ausgangsrechnungen</h2>
        <div className="form-grid">
          {OUTPUT_TAX_FIELDS.map(({ field, label }) => (
            <label key={field}>
              {label}
              <input value={outputTax[field]} onChange={(event) => setOutputTax((current) => ({ ...current, [field]: event.target.value }))} />
            </label>
          ))}
        </div>
        <p className="accounting-message" role="status">
          {outputTaxMessage}
        </p>
        <button type="button" className="primary-button" disabled={busy === "outputTax"} onClick={() => void saveOutputTax()}>
          Speichern
        </button>
        {outputTaxUnsaved.prompt}
        <p className="accounting-note">
          Konten bitte mit dem Steuerberater abstimmen. Lasuro-Ruvuva setzt keine universell gültigen SKR-Konten voraus.
        </p>
      </div>
    </div>
  );
}
