import { useCallback, useEffect, useRef, useState } from "react";
import { getSessionUser } from "../users/auth";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { askText, ErrorAlert } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatDisplayDateTime, formatEuro } from "../../lib/format";
import {
  carryForwardPeriod,
  getPartyBalances,
  getTrialBalance,
  listAccountingPeriods,
  listPeriodChecklist,
  listPeriodCloseLog,
  setChecklistItem,
  type AccountingPeriod,
  type PartyBalanceRow,
  type PeriodChecklistItem,
  type PeriodCloseLogEntry,
  type TrialBalanceRow,
} from "./accountingPeriods";
import {
  exportPeriodBalancesCsv,
  exportPeriodJournal,
  exportPeriodPdf,
  fullAccountingBackup,
  type ExportOutcome,
} from "./accountingExportsActions";
import { useBusy } from "./AccountingSettingsPage";
import { dayAfterPeriodEnd } from "./bookingDates";
import { closePeriodWithBackup } from "./periodActions";

// Month ends: checklist, close, trial and party balances and carry-forward.

interface PeriodDetails {
  // The period these figures are of; null while none are loaded.
  periodId: string | null;
  trialBalance: TrialBalanceRow[];
  debtors: PartyBalanceRow[];
  creditors: PartyBalanceRow[];
  log: PeriodCloseLogEntry[];
  checklist: PeriodChecklistItem[];
}

const NO_DETAILS: PeriodDetails = { periodId: null, trialBalance: [], debtors: [], creditors: [], log: [], checklist: [] };

export function currentUserName(): string {
  return getSessionUser()?.username || "unbekannt";
}

const trialColumns: ListTableColumn<TrialBalanceRow>[] = [
  { header: "Konto", cell: (r) => r.account, title: (r) => r.account },
  { header: "Soll", width: "25%", cell: (r) => formatEuro(r.debit) },
  { header: "Haben", width: "25%", cell: (r) => formatEuro(r.credit) },
  { header: "Saldo", width: "25%", cell: (r) => formatEuro(r.balance) },
];
const partyColumns: ListTableColumn<PartyBalanceRow>[] = [
  { header: "Konto", cell: (r) => r.account, title: (r) => `${r.account} · ${r.partyId ?? ""}` },
  { header: "Saldo", width: "45%", cell: (r) => formatEuro(r.balance) },
];
const trialRowKey = (row: TrialBalanceRow) => row.account;
const partyRowKey = (row: PartyBalanceRow) => `${row.partyId ?? ""}\u0000${row.account}`;

export async function loadPeriodDetails(period: AccountingPeriod): Promise<PeriodDetails> {
  const { startDate: from, endDate: to } = period;
  return {
    periodId: period.id,
    trialBalance: await getTrialBalance(from, to),
    debtors: await getPartyBalances(from, to, "debtor"),
    creditors: await getPartyBalances(from, to, "creditor"),
    log: await listPeriodCloseLog(period.id),
    checklist: await listPeriodChecklist(period.id),
  };
}

export function AccountingPeriodsPage() {
  const [periods, setPeriods] = useState<AccountingPeriod[]>([]);
  const [selected, setSelected] = useState<AccountingPeriod | null>(null);
  const [details, setDetails] = useState<PeriodDetails>(NO_DETAILS);
  const [info, setInfo] = useState("");
  const [error, setError] = useState("");
  const [note, setNote] = useState("");
  const [busy, run] = useBusy();
  const latestSelect = useRef(0);

  const reloadPeriods = useCallback(async (): Promise<AccountingPeriod[]> => {
    try {
      const list = await listAccountingPeriods();
      setPeriods(list);
      return list;
    } catch (cause) {
      console.error("Buchungsperioden konnten nicht geladen werden:", cause);
      setError(`Buchungsperioden konnten nicht geladen werden: ${errorText(cause)}`);
      return [];
    }
  }, []);

  useEffect(() => {
    void reloadPeriods();
  }, [reloadPeriods]);

  // The tables and the exports built from them only ever show the chosen
  // month: another month's figures go at once, and an answer for a month
  // chosen before the last click is dropped.
  const select = useCallback(async (period: AccountingPeriod) => {
    const request = ++latestSelect.current;
    setSelected(period);
    setInfo("");
    setError("");
    setDetails((shown) => (shown.periodId === period.id ? shown : NO_DETAILS));
    try {
      const loaded = await loadPeriodDetails(period);
      if (request === latestSelect.current) setDetails(loaded);
    } catch (cause) {
      console.error("Periode konnte nicht geladen werden:", cause);
      if (request === latestSelect.current) setError(`Periode konnte nicht geladen werden: ${errorText(cause)}`);
    }
  }, []);

  const toggle = (item: PeriodChecklistItem) =>
    run(`check-${item.id}`, async () => {
      if (!selected) return;
      try {
        await setChecklistItem(item.id, !item.checked, currentUserName());
      } catch (cause) {
        console.error("Checkliste konnte nicht gespeichert werden:", cause);
        setNote(errorText(cause));
      }
      await select(selected);
    });

  const close = () =>
    run("close", async () => {
      if (!selected) return;
      const outcome = await closePeriodWithBackup(selected, currentUserName(), askText);
      setNote(outcome.message);
      if (!outcome.closed) return;
      const fresh = (await reloadPeriods()).find((p) => p.id === selected.id);
      if (fresh) {
        await select(fresh);
        setNote(outcome.message);
      }
    });

  const carryForward = () =>
    run("carry", async () => {
      if (!selected) return;
      const date = askText("Vortragsdatum (offene Folgeperiode)", dayAfterPeriodEnd(selected.endDate));
      if (!date) return;
      try {
        await carryForwardPeriod(selected.id, date.trim(), currentUserName());
        setNote("Vortragsbuchung vorbereitet. Bitte den technischen Ausgleich prüfen und anschließend festschreiben.");
      } catch (cause) {
        console.error("Vortrag fehlgeschlagen:", cause);
        setNote(errorText(cause));
      }
      await reloadPeriods();
    });

  const exportWith = (name: string, action: () => Promise<ExportOutcome>) =>
    run(name, async () => {
      setInfo("");
      setError("");
      const outcome = await action();
      if (outcome.info) setInfo(outcome.info);
      if (outcome.error) setError(outcome.error);
      if (outcome.note) setNote(outcome.note);
    });

  const closed = selected?.status === "closed";
  const figuresShown = selected !== null && details.periodId === selected.id;

  return (
    <div className="accounting-page accounting-periods-page">
      <div className="page-heading">
        <div>
          <h1>Buchungsperioden</h1>
          <p>Monatsabschluss, SuSa, Personenkonten, Checkliste und Vorträge.</p>
        </div>
        <div className="accounting-actions">
          <button type="button" className="secondary-button" disabled={busy !== null} onClick={() => void exportWith("backup", fullAccountingBackup)}>
            Vollbackup
          </button>
          {selected && (
            <>
              <button
                type="button"
                className="secondary-button"
                disabled={busy !== null || !figuresShown}
                onClick={() => void exportWith("csv", () => exportPeriodBalancesCsv(selected.periodKey, details))}
              >
                CSV
              </button>
              <button
                type="button"
                className="secondary-button"
                disabled={busy !== null || !figuresShown}
                onClick={() => void exportWith("pdf", () => exportPeriodPdf(selected.periodKey, details.trialBalance))}
              >
                PDF/Drucken
              </button>
              <button
                type="button"
                className="secondary-button"
                disabled={busy !== null}
                onClick={() => void exportWith("journal", () => exportPeriodJournal(selected))}
              >
                Steuerberater-CSV
              </button>
              {closed ? (
                <button type="button" className="primary-button" disabled={busy !== null} onClick={() => void carryForward()}>
                  Vortrag erstellen
                </button>
              ) : (
                <button type="button" className="primary-button" disabled={busy !== null} onClick={() => void close()}>
                  Periode abschließen
                </button>
              )}
            </>
          )}
        </div>
      </div>
      {info && (
        <p className="info-message" role="status">
          {info}
        </p>
      )}
      <ErrorAlert message={error} />
      {note && (
        <div className="einvoice-note" role="status">
          {note}
        </div>
      )}

      <div className="accounting-columns">
        <div className="table-card period-list">
          <h2>Perioden</h2>
          <div className="batch-entries">
            {periods.map((period) => (
              <button
                key={period.id}
                type="button"
                className={`batch-entry${selected?.id === period.id ? " selected" : ""}`}
                data-period-key={period.periodKey}
                onClick={() => void select(period)}
              >
                <strong>{period.periodKey}</strong>
                <span className={`batch-status period-${period.status}`}>{period.status === "closed" ? "abgeschlossen" : "offen"}</span>
                <span className="muted">{`${period.startDate} – ${period.endDate}`}</span>
              </button>
            ))}
          </div>
        </div>
        <div className="table-card">
          <h2>Abschlusscheckliste</h2>
          {selected ? (
            <ul className="period-checklist">
              {details.checklist.map((item) => (
                <li key={item.id}>
                  <label>
                    <input
                      type="checkbox"
                      data-item-key={item.itemKey}
                      checked={item.checked}
                      disabled={closed || busy !== null}
                      onChange={() => void toggle(item)}
                    />
                    <strong>{item.label}</strong>
                  </label>
                  <span className="muted">{item.checked ? `${formatDisplayDateTime(item.checkedAt)} · ${item.checkedBy ?? ""}` : "offen"}</span>
                </li>
              ))}
            </ul>
          ) : (
            <p className="muted">Periode auswählen.</p>
          )}
        </div>
      </div>

      {selected && (
        <>
          <div className="table-card">
            <h2>Summen- und Saldenliste</h2>
            <div className="accounting-table">
              <ListTable rows={details.trialBalance} columns={trialColumns} rowKey={trialRowKey} label="Summen- und Saldenliste" />
            </div>
          </div>
          <div className="accounting-columns">
            <div className="table-card">
              <h2>Debitorensalden</h2>
              <div className="accounting-table">
                <ListTable rows={details.debtors} columns={partyColumns} rowKey={partyRowKey} label="Debitorensalden" />
              </div>
            </div>
            <div className="table-card">
              <h2>Kreditorensalden</h2>
              <div className="accounting-table">
                <ListTable rows={details.creditors} columns={partyColumns} rowKey={partyRowKey} label="Kreditorensalden" />
              </div>
            </div>
          </div>
          <div className="table-card">
            <h2>Abschlussprotokoll</h2>
            <ul className="period-log">
              {details.log.map((entry) => (
                <li key={entry.id}>
                  <strong>{entry.eventType}</strong> {`${formatDisplayDateTime(entry.createdAt)} · ${entry.userName ?? ""}`}
                  <div className="muted">{entry.detail}</div>
                </li>
              ))}
            </ul>
          </div>
        </>
      )}
    </div>
  );
}
