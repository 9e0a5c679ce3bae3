import { useCallback, useEffect, useMemo, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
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

  const load = useCallback(async (rangeFrom: string, rangeTo: string) => {
    try {
      setRows(await listLegacyJournal(rangeFrom, rangeTo));
      setParties(await listAccountParties());
    } catch (error) {
      console.error("Buchungsjournal konnte nicht geladen werden:", error);
    }
  }, []);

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
          <DateField label="Von" value={from} onChange={setFrom} />
        </label>
        <label>
          Bis
          <DateField label="Bis" value={to} onChange={setTo} />
        </label>
        <button type="button" className="secondary-button" onClick={() => void load(from, to)}>
          Anzeigen
        </button>
      </div>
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
