import { useCallback, useEffect, useMemo, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { StatusNote } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import {
  getLegacyMigrationCounts,
  listUnmigratedLegacyBookings,
  migrateLegacyBooking,
  type LegacyBookingRow,
  type LegacyMigrationCounts,
} from "./bookingMigration";
import { textButtonColumn } from "./textButtonColumn";
import { formatDisplayDateLenient } from "../../lib/format";

// Old single-line journal rows taken over one by one; the row itself stays.

const rowKey = (row: LegacyBookingRow) => row.id;

function receiptOf(row: LegacyBookingRow): string {
  const reference = (row as LegacyBookingRow & { reference?: string | null }).reference;
  return reference || row.document_number || "–";
}

export function BookingMigrationPage() {
  const [rows, setRows] = useState<LegacyBookingRow[]>([]);
  const [counts, setCounts] = useState<LegacyMigrationCounts>({ legacy: 0, migrated: 0, remaining: 0 });
  const [message, setMessage] = useState("");

  const reload = useCallback(async () => {
    try {
      setRows(await listUnmigratedLegacyBookings());
      setCounts(await getLegacyMigrationCounts());
    } catch (error) {
      console.error("Buchungsmigration konnte nicht geladen werden:", error);
      setMessage(errorText(error));
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const takeOver = useCallback(
    async (row: LegacyBookingRow) => {
      try {
        await migrateLegacyBooking(row);
        setMessage("Altbuchung übernommen.");
        await reload();
      } catch (error) {
        console.error("Altbuchung konnte nicht übernommen werden:", error);
        setMessage(errorText(error));
      }
    },
    [reload],
  );

  const columns = useMemo<ListTableColumn<LegacyBookingRow>[]>(
    () => [
      { header: "Datum", width: "124px", cell: (r) => formatDisplayDateLenient(r.booking_date) },
      { header: "Beleg", cell: receiptOf, title: receiptOf },
      { header: "Soll", width: "110px", cell: (r) => r.debit_account ?? "", title: (r) => r.debit_account ?? "" },
      { header: "Haben", width: "110px", cell: (r) => r.credit_account ?? "", title: (r) => r.credit_account ?? "" },
      { header: "Betrag", width: "110px", cell: (r) => String(r.amount ?? "") },
      textButtonColumn("150px", "Übernehmen", takeOver),
    ],
    [takeOver],
  );

  return (
    <div className="accounting-page booking-migration-page">
      <div className="page-heading">
        <div>
          <h1>Buchungsmigration</h1>
          <p>Altes booking_journal kontrolliert in das mehrzeilige Journal übernehmen.</p>
        </div>
      </div>
      <div className="booking-migration-figures">
        <div className="settings-card" data-figure="legacy">
          <span>Altbestand</span>
          <strong>{counts.legacy}</strong>
        </div>
        <div className="settings-card" data-figure="migrated">
          <span>Migriert</span>
          <strong>{counts.migrated}</strong>
        </div>
        <div className="settings-card" data-figure="remaining">
          <span>Offen</span>
          <strong>{counts.remaining}</strong>
        </div>
      </div>
      <StatusNote message={message} />
      <section className="table-card accounting-table">
        <ListTable rows={rows} columns={columns} rowKey={rowKey} label="Offene Altbuchungen" />
      </section>
      <p className="accounting-note booking-migration-note">
        Der Assistent übernimmt alte Einzelbuchungen 1:1 als ausgeglichene Zwei-Zeilen-Sätze. Er erfindet keine nachträgliche
        Steueraufteilung. Die alte Buchung bleibt erhalten und wird nur als migriert markiert.
      </p>
    </div>
  );
}
