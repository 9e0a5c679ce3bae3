import { useCallback, useEffect, useMemo, useState } from "react";
import { useFieldProblems } from "../../components/fieldProblems";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatDisplayDate, formatEuro, todayIso } from "../../lib/format";
import { sumEuros } from "../../lib/money";
import { listAccountParties, listLegacyJournal, type AccountParty, type LegacyJournalRow } from "./accountParties";
import { DateField } from "../../components/DateField";

// The single-line journal of prepared bookings and the personal accounts.
// Dates only take effect with "Anzeigen".

function firstOfLocalMonth(): string {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-01`;
}

const journalColumns: ListTableColumn<LegacyJournalRow>[] = [
  { header: "Datum", width: "110px", cell: (r) => formatDisplayDate(r.bookingDate) },
  { header: "Beleg", width: "120px", cell: (r) => r.documentNumber, title: (r) => r.documentNumber },
  { header: "Text", cell: (r) => r.text, title: (r) => r.text },
  { header: "Soll", width: "100px", cell: (r) => r.debitAccount },
  { header: "Haben", width: "100px", cell: (r) => r.creditAccount },
  { header: "USt.", width: "70px", cell: (r) => `${r.vatRate}%` },
  { header: "Betrag", width: "120px", cell: (r) => formatEuro(r.amount) },
  { header: "Status", width: "100px", cell: (r) => r.status },
];

const partyColumns: ListTableColumn<AccountParty>[] = [
  { header: "Art", width: "120px", cell: (p) => (p.partyType === "debtor" ? "Debitor" : "Kreditor") },
  { header: "Konto", width: "120px", cell: (p) => String(p.accountNumber) },
  { header: "Name", cell: (p) => p.name, title: (p) => p.name },
];

const journalRowKey = (row: LegacyJournalRow) => row.id;
const partyRowKey = (party: AccountParty) => party.id;

export function BookingJournalPage() {
  const [from, setFrom] = useState(firstOfLocalMonth);
  const [to, setTo] = useState(todayIso);
  const [rows, setRows] = useState<LegacyJournalRow[]>([]);
  const [parties, setParties] = useState<AccountParty[]>([]);
  const [error, setError] = useState("");
  const problems = useFieldProblems();

  // Rows of an earlier range go when a range is asked for: under the dates
  // now in the filter they would pass for that range's bookings.
  const load = useCallback(async (rangeFrom: string, rangeTo: string) => {
    setRows([]);
    try {
      setRows(await listLegacyJournal(rangeFrom, rangeTo));
      setParties(await listAccountParties());
      setError("");
    } catch (cause) {
      console.error("Buchungsjournal konnte nicht geladen werden:", cause);
      setError(`Buchungsjournal konnte nicht geladen werden: ${errorText(cause)}`);
    }
  }, []);

  const show = () => {
    const refusal = problems.showFirst();
    if (refusal) {
      setRows([]);
      setError(refusal);
      return;
    }
    void load(from, to);
  };

  useEffect(() => {
    void load(from, to);
    // Only the first range loads by itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [load]);

  const volume = useMemo(() => sumEuros(rows.map((r) => r.amount)), [rows]);

  return (
    <div className="accounting-page booking-journal-page">
      <div className="page-heading">
        <div>
          <h1>Buchungsjournal</h1>
          <p>Vorbereitete Soll-/Haben-Buchungssätze sowie automatisch vergebene Debitoren- und Kreditorenkonten.</p>
        </div>
      </div>
      <div className="table-toolbar accounting-filter">
        <label>
          Von
          <DateField label="Von" required problems={problems} value={from} onChange={setFrom} />
        </label>
        <label>
          Bis
          <DateField label="Bis" required problems={problems} value={to} onChange={setTo} />
        </label>
        <button type="button" className="secondary-button" onClick={show}>
          Anzeigen
        </button>
      </div>
      <ErrorAlert message={error} problems={problems} />
      <div className="material-stats">
        <div className="stat-card">
          <span>Buchungssätze</span>
          <strong>{rows.length}</strong>
        </div>
        <div className="stat-card">
          <span>Debitoren/Kreditoren</span>
          <strong>{parties.length}</strong>
        </div>
        <div className="stat-card">
          <span>Buchungsvolumen</span>
          <strong>{formatEuro(volume)}</strong>
        </div>
      </div>
      <div className="table-card">
        {rows.length === 0 ? (
          <p className="muted accounting-empty">Noch keine vorbereiteten Buchungssätze.</p>
        ) : (
          <div className="accounting-table">
            <ListTable rows={rows} columns={journalColumns} rowKey={journalRowKey} label="Buchungsjournal" />
          </div>
        )}
      </div>
      <div className="table-card">
        <h2>Personenkonten</h2>
        <div className="accounting-table">
          <ListTable rows={parties} columns={partyColumns} rowKey={partyRowKey} label="Personenkonten" />
        </div>
      </div>
      <p className="accounting-note">
        Die Buchungssätze haben zunächst den Status <strong>prepared</strong>. Sie sind eine Buchungsvorbereitung und werden nicht automatisch als
        steuerlich gebuchte oder vom Steuerberater bestätigte Buchungen behandelt.
      </p>
    </div>
  );
}
