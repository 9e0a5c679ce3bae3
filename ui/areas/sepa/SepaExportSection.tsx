import { Send } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { ErrorAlert, StatusNote } from "../../components/pageParts";
import type { ListTableColumn } from "../../components/ListTable";
import { errorText } from "../../lib/errorText";
import { formatDisplayDate, formatEuro, todayIso } from "../../lib/format";
import {
  blockedNote,
  EXPORT_SUCCESS,
  exportSepaCollectivePayment,
  listSepaExports,
  type SepaExportBatch,
  type SepaExportProposal,
} from "./sepaExport";
import { SepaListCard } from "./SepaListCard";
import { listSepaProfiles, type SepaValidationProfile } from "./sepaValidation";
import { DateField } from "../../components/DateField";

// The collective credit transfer of the payment proposals page: execution
// date, schema profile, the export button, its messages and the export
// history. The page passes its proposal list (or none: the section reads the
// approved proposals itself) and is told to reload after an export.

const HISTORY_COLUMNS: readonly ListTableColumn<SepaExportBatch>[] = [
  { header: "Zeit", width: "22%", cell: (b) => b.createdAt, title: (b) => b.createdAt },
  { header: "Datei", cell: (b) => b.fileName, title: (b) => b.fileName },
  { header: "Ausführung", width: "13%", cell: (b) => formatDisplayDate(b.executionDate) },
  { header: "Profil", width: "16%", cell: (b) => b.profileName ?? "–", title: (b) => b.profileName ?? "–" },
  { header: "Zahlungen", width: "11%", cell: (b) => String(b.paymentCount) },
  { header: "Summe", width: "14%", cell: (b) => formatEuro(b.totalAmount) },
];

const batchKey = (b: SepaExportBatch) => b.id;

export interface SepaExportSectionProps {
  proposals?: readonly SepaExportProposal[];
  onExported?: () => void | Promise<void>;
}

export function SepaExportSection({ proposals, onExported }: SepaExportSectionProps) {
  const [executionDate, setExecutionDate] = useState(todayIso);
  const [profiles, setProfiles] = useState<SepaValidationProfile[]>([]);
  const [profileId, setProfileId] = useState("");
  const [history, setHistory] = useState<SepaExportBatch[]>([]);
  const [success, setSuccess] = useState("");
  const [error, setError] = useState("");
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);

  const load = useCallback(async () => {
    try {
      const [loadedProfiles, batches] = [await listSepaProfiles(), await listSepaExports()];
      setProfiles(loadedProfiles);
      setHistory(batches);
      // The first profile is preselected; "no profile" stays a deliberate choice.
      setProfileId((current) => (current === "" && loadedProfiles.length > 0 ? loadedProfiles[0].id : current));
    } catch (cause) {
      console.error("SEPA-Exporthistorie konnte nicht geladen werden:", cause);
      setError(errorText(cause));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  function clearMessages() {
    setSuccess("");
    setError("");
  }

  async function runExport() {
    clearMessages();
    setNote("");
    setBusy(true);
    try {
      const profile = profiles.find((p) => p.id === profileId) ?? null;
      const outcome = await exportSepaCollectivePayment({ executionDate, profile, proposals }, (count) =>
        setNote(blockedNote(count)),
      );
      if (outcome.state === "saved") {
        setSuccess(EXPORT_SUCCESS);
        await onExported?.();
        await load();
      }
    } catch (cause) {
      console.error("Sammelzahlung fehlgeschlagen:", cause);
      setError(errorText(cause));
    } finally {
      setBusy(false);
    }
  }

  return (
    <section className="sepa-export" aria-label="Sammelzahlung">
      <div className="sepa-export-bar">
        <label>
          Ausführungsdatum{" "}
          <DateField
            label="Ausführungsdatum"
            value={executionDate}
            onChange={(date) => {
              setExecutionDate(date);
              clearMessages();
            }}
          />
        </label>
        <label>
          SEPA-Profil{" "}
          <select
            value={profileId}
            onChange={(event) => {
              setProfileId(event.target.value);
              clearMessages();
            }}
          >
            <option value="">ohne XSD-Profil</option>
            {profiles.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name} · {p.schemaVersion}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="primary-button" disabled={busy} onClick={() => void runExport()}>
          <Send size={18} aria-hidden="true" /> Sammelzahlung exportieren
        </button>
      </div>
      <StatusNote message={note} />
      {success && <div className="info-message">{success}</div>}
      <ErrorAlert message={error} />
      <SepaListCard
        title="SEPA-Exporthistorie"
        rows={history}
        columns={HISTORY_COLUMNS}
        rowKey={batchKey}
        empty="Noch keine Sammelzahlung exportiert."
      />
    </section>
  );
}
