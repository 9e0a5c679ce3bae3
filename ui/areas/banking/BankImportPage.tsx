import { Upload } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { refuseOversizedStatement } from "../../lib/statementLimits";
import { nextTask } from "../../lib/nextTask";
import { importBankRows, listBankImportBatches, type BankImportBatch } from "./bankImport";
import { readStatementFile } from "./bankStatementParsers";
import { listCashBankAccounts, type CashBankAccount } from "./cashBank";

// Reads a chosen statement file into the chosen bank account. The file is
// read as bytes so that its encoding is decided by its content, not assumed.

const BATCH_COLUMNS: ListTableColumn<BankImportBatch>[] = [
  { header: "Import", cell: (b) => b.fileName, title: (b) => b.fileName },
  { header: "Konto", cell: (b) => b.accountName, title: (b) => b.accountName },
  { header: "Typ", width: "90px", cell: (b) => b.fileType },
  { header: "Neu", width: "90px", cell: (b) => b.importedCount },
  { header: "Dubletten", width: "110px", cell: (b) => b.duplicateCount },
  { header: "Zeitpunkt", width: "260px", cell: (b) => b.createdAt, title: (b) => b.createdAt },
];
const batchKey = (b: BankImportBatch) => b.id;

export const IMPORT_NOTE =
  "Die Dublettenprüfung bildet einen Fingerabdruck aus Buchungsdatum, Betrag, Referenz und Buchungstext. CAMT wird namespace-unabhängig über die Kernelemente gelesen; dies ist bewusst kein Versprechen, jede bankspezifische CAMT-Variante vollständig abzudecken.";

export function BankImportPage() {
  const [accounts, setAccounts] = useState<CashBankAccount[]>([]);
  const [accountId, setAccountId] = useState("");
  const [batches, setBatches] = useState<BankImportBatch[]>([]);
  const [result, setResult] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const load = useCallback(async () => {
    try {
      const banks = (await listCashBankAccounts()).filter((account) => account.accountType === "bank");
      setAccounts(banks);
      setAccountId((chosen) => (chosen === "" && banks.length > 0 ? banks[0].id : chosen));
      setBatches(await listBankImportBatches());
    } catch (failure) {
      console.error("Bankimport konnte nicht geladen werden:", failure);
      setError(`Bankimport konnte nicht geladen werden: ${errorText(failure)}`);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  async function importFile(input: HTMLInputElement) {
    const file = input.files?.[0];
    if (!file || accountId === "" || busy) {
      input.value = "";
      return;
    }
    setBusy(true);
    try {
      // An oversized file is refused before it is read into the window.
      refuseOversizedStatement(file.size);
      // Reading a long statement and handing it to the store go in
      // stretches of work on the window's thread; the window answers between.
      const { fileType, rows, notBooked } = await readStatementFile(file.name, new Uint8Array(await file.arrayBuffer()));
      await nextTask();
      const { imported, duplicates } = await importBankRows(accountId, file.name, fileType, rows);
      const pending = notBooked > 0 ? ` ${notBooked} noch nicht gebuchte Einträge (vorgemerkt) nicht übernommen.` : "";
      setResult(`${imported} neue Umsätze importiert, ${duplicates} Dubletten übersprungen.${pending}`);
      await load();
    } catch (failure) {
      console.error("Bankimport fehlgeschlagen:", failure);
      setResult(errorText(failure));
    } finally {
      input.value = "";
      setBusy(false);
    }
  }

  return (
    <div className="bank-import-page">
      <div className="page-heading">
        <div>
          <h1>Bankimport</h1>
          <p>CSV- und CAMT-Dateien einlesen und bereits importierte Umsätze erkennen.</p>
        </div>
      </div>
      <ErrorAlert message={error} />

      <div className="table-card bank-import-controls">
        <label>
          Bankkonto
          <select aria-label="Bankkonto" value={accountId} onChange={(event) => setAccountId(event.target.value)}>
            <option value="">Bank wählen</option>
            {accounts.map((account) => (
              <option key={account.id} value={account.id}>
                {account.name}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="primary-button" disabled={busy} onClick={() => fileInput.current?.click()}>
          <Upload size={17} aria-hidden="true" /> CSV / CAMT auswählen
        </button>
        <input
          ref={fileInput}
          type="file"
          aria-label="Kontoauszug"
          className="bank-import-file"
          accept=".csv,.xml,text/csv,application/xml,text/xml"
          onChange={(event) => void importFile(event.currentTarget)}
        />
        <strong className="bank-import-result" role="status">
          {result}
        </strong>
      </div>
      <p className="bank-import-note">{IMPORT_NOTE}</p>

      <div className="table-card bank-import-batches">
        <ListTable rows={batches} columns={BATCH_COLUMNS} rowKey={batchKey} label="Importe" />
      </div>
    </div>
  );
}
