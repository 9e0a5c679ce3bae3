import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { askText, ErrorAlert } from "../../components/pageParts";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { errorText } from "../../lib/errorText";
import { formatEuro, todayIso } from "../../lib/format";
import { eurosToCents } from "../../lib/money";
import { reverseBookingBatch } from "./accountingPeriods";
import { useBusy } from "./AccountingSettingsPage";
import {
  listBookingBatches,
  listBookingLines,
  listOlderDraftBatches,
  postBookingBatch,
  type BookingBatch,
  type ListedBookingLine,
} from "./bookingBatches";

// The double-entry journal: batches with their lines, posting of drafts and
// counter-bookings of posted batches. Drafts older than the newest batches are
// listed too, since any of them can keep a month from closing.

export function batchSummary(batch: BookingBatch): string {
  const balanced = eurosToCents(batch.totalDebit) === eurosToCents(batch.totalCredit);
  return `Soll ${formatEuro(batch.totalDebit)} · Haben ${formatEuro(batch.totalCredit)} ${balanced ? "· ausgeglichen" : "· NICHT AUSGEGLICHEN"}`;
}

const lineColumns: ListTableColumn<ListedBookingLine>[] = [
  { header: "#", width: "50px", cell: (l) => String(l.lineNo) },
  { header: "Konto", width: "150px", cell: (l) => l.account, title: (l) => l.account },
  { header: "Soll", width: "120px", cell: (l) => (l.side === "debit" ? formatEuro(l.amount) : "") },
  { header: "Haben", width: "120px", cell: (l) => (l.side === "credit" ? formatEuro(l.amount) : "") },
  { header: "Steuer", width: "110px", cell: (l) => (l.taxKind ? `${l.taxKind} ${l.taxRate}%` : "–") },
  { header: "Text", cell: (l) => l.description, title: (l) => l.description },
];
const lineRowKey = (line: ListedBookingLine) => line.id;

export async function loadJournalBatches(): Promise<BookingBatch[]> {
  const [newest, older] = await Promise.all([listBookingBatches(), listOlderDraftBatches()]);
  return [...newest, ...older];
}

export function DoubleEntryJournalPage() {
  const [batches, setBatches] = useState<BookingBatch[]>([]);
  const [selected, setSelected] = useState<BookingBatch | null>(null);
  const [lines, setLines] = useState<ListedBookingLine[]>([]);
  const [message, setMessage] = useState("");
  // Apart from the note: an empty journal must not pass for "no batches",
  // and a posting's own outcome must stay readable beside a failed reload.
  const [loadError, setLoadError] = useState("");
  const [busy, run] = useBusy();
  const latestSelect = useRef(0);

  const reload = useCallback(async (): Promise<BookingBatch[]> => {
    try {
      const list = await loadJournalBatches();
      setBatches(list);
      setLoadError("");
      return list;
    } catch (error) {
      console.error("Buchungssätze konnten nicht geladen werden:", error);
      setLoadError(`Buchungssätze konnten nicht geladen werden: ${errorText(error)}`);
      return [];
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  // The lines shown are always the selected batch's: the previous batch's
  // go at once, and an answer for an earlier click is dropped.
  const select = async (batch: BookingBatch) => {
    const request = ++latestSelect.current;
    setSelected(batch);
    setLines([]);
    try {
      const loaded = await listBookingLines(batch.id);
      if (request === latestSelect.current) setLines(loaded);
    } catch (error) {
      console.error("Buchungszeilen konnten nicht geladen werden:", error);
      if (request === latestSelect.current) setMessage(`Buchungszeilen konnten nicht geladen werden: ${errorText(error)}`);
    }
  };

  const post = () =>
    run("post", async () => {
      if (!selected) return;
      try {
        await postBookingBatch(selected.id);
      } catch (error) {
        console.error("Festschreiben fehlgeschlagen:", error);
        setMessage(errorText(error));
        return;
      }
      setMessage("Buchungssatz festgeschrieben.");
      const fresh = (await reload()).find((b) => b.id === selected.id);
      if (fresh) setSelected(fresh);
    });

  const reverse = () =>
    run("reverse", async () => {
      if (!selected) return;
      const date = askText("Stornodatum", todayIso());
      if (!date) return;
      const reason = askText("Stornogrund", "Korrektur") || "Korrektur";
      try {
        await reverseBookingBatch(selected.id, date.trim(), reason);
      } catch (error) {
        console.error("Gegenbuchung fehlgeschlagen:", error);
        setMessage(errorText(error));
        return;
      }
      setMessage("Gegenbuchung erstellt.");
      await reload();
    });

  const batchButtons = useMemo(
    () =>
      batches.map((batch) => (
        <button
          key={batch.id}
          type="button"
          className={`batch-entry${selected?.id === batch.id ? " selected" : ""}`}
          data-batch-id={batch.id}
          onClick={() => void select(batch)}
        >
          <strong>{`${batch.bookingDate} · ${batch.reference || batch.documentType}`}</strong>
          <span className={`batch-status batch-${batch.status}`}>{batch.status}</span>
          <span className="muted">{batchSummary(batch)}</span>
        </button>
      )),
    // select only reads setters and the batch it is given
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [batches, selected?.id],
  );

  return (
    <div className="accounting-page double-entry-page">
      <div className="page-heading">
        <div>
          <h1>Buchungssätze</h1>
          <p>Mehrzeilige Soll/Haben-Buchungen mit automatischer Ausgleichsprüfung.</p>
        </div>
        <div className="accounting-actions">
          {selected?.status === "draft" && (
            <button type="button" className="primary-button" disabled={busy !== null} onClick={() => void post()}>
              Festschreiben
            </button>
          )}
          {selected?.status === "posted" && (
            <button type="button" className="secondary-button" disabled={busy !== null} onClick={() => void reverse()}>
              Storno/Gegenbuchung
            </button>
          )}
        </div>
      </div>
      <ErrorAlert message={loadError} />
      {message && (
        <div className="einvoice-note" role="status">
          {message}
        </div>
      )}
      <div className="accounting-columns">
        <div className="table-card batch-list">
          <h2>Journal</h2>
          <div className="batch-entries">{batchButtons}</div>
        </div>
        <div className="table-card">
          <h2>Buchungszeilen</h2>
          {selected ? (
            <div className="accounting-table">
              <ListTable rows={lines} columns={lineColumns} rowKey={lineRowKey} label="Buchungszeilen" />
            </div>
          ) : (
            <p className="muted">Buchungssatz auswählen.</p>
          )}
        </div>
      </div>
      <p className="accounting-note">
        Festschreiben ist nur möglich, wenn Soll und Haben centgenau ausgeglichen sind. Konten werden nicht automatisch als steuerlich korrekt
        angenommen; sie müssen aus den Buchhaltungseinstellungen bzw. mit dem Steuerberater abgestimmt werden.
      </p>
    </div>
  );
}
