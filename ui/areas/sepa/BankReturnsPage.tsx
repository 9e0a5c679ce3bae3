import { Upload } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert, useReloadingList } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatEuro } from "../../lib/format";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { refuseOversizedStatement } from "../../lib/statementLimits";
import { listBankReturns, type BankStatusImportResult, type MatchedBankStatus, type SepaBankReturn } from "./bankReturns";
import { importBankStatusXml } from "./bankStatusImport";

// Reads the bank's status file for exported SEPA payments and shows which
// lines found their payment. The history below is what was stored.

export const BANK_RETURNS_NOTE =
  "Positive Statuscodes ACSC, ACCC, ACSP oder ACWC lösen eine OP-Zuordnung aus. RVSL, RTND oder CANC werden als Rückgabe/Reversal behandelt und lösen die zugehörige OP-Zuordnung soweit möglich wieder. Unbekannte Codes werden nur dokumentiert.";

const dash = (text: string | null | undefined) => (text ? text : "–");

const HISTORY_COLUMNS: ListTableColumn<SepaBankReturn>[] = [
  { header: "Zeit", width: "250px", cell: (r) => r.createdAt, title: (r) => r.createdAt },
  { header: "Lieferant", cell: (r) => dash(r.supplier), title: (r) => r.supplier ?? "" },
  { header: "Rechnung", width: "150px", cell: (r) => dash(r.invoiceNumber) },
  { header: "Status", width: "80px", cell: (r) => dash(r.statusCode) },
  { header: "EndToEndId", cell: (r) => r.endToEndId, title: (r) => r.endToEndId },
  { header: "Betrag", width: "110px", cell: (r) => (r.amount === null ? "–" : String(r.amount)) },
];
const historyKey = (r: SepaBankReturn) => r.id;

// A line whose amount was not read still set its proposal's state; the user
// learns which payment's amount was left out and has to be seen to by hand.
// A return whose amount was not read takes back at most the proposal's
// amount instead. The note names what the reading stored, which is less
// where less of the payment was allocated, nothing where none of it was, and
// nothing for a line read before: naming the proposal's sum there told of
// money that never moved.
export function importSummary(result: BankStatusImportResult): string {
  const summary = `${result.matched.length} Rückmeldung(en) zugeordnet, ${result.unmatched.length} nicht gefunden.`;
  const unread = result.matched.filter((line) => line.unreadAmount !== undefined);
  const returned = unread.filter((line) => line.normalized === "bank_reversed");
  const left = unread.filter((line) => line.normalized !== "bank_reversed");
  const place = (line: MatchedBankStatus) => `${line.invoiceNumber} (${line.endToEndId})`;
  const notes = [summary];
  if (left.length > 0) {
    const lines = left.map((line) => `${place(line)}: „${line.unreadAmount}“`).join(", ");
    notes.push(`Betrag nicht übernommen, nur Euro-Beträge als Dezimalzahl mit höchstens zwei Nachkommastellen werden gelesen: ${lines}.`);
  }
  for (const line of returned) notes.push(`${place(line)}: Betrag der Meldung „${line.unreadAmount}“ nicht lesbar; ${takenBack(line)}`);
  return notes.join(" ");
}

function takenBack(line: MatchedBankStatus): string {
  const cents = eurosToCents(line.reversed ?? 0);
  if (line.readBefore) return "die Rückmeldung war schon gelesen, es wurde nichts erneut zurückgebucht.";
  if (cents === 0) return "es wurde nichts zurückgebucht.";
  if (cents === eurosToCents(line.amount)) return `der Betrag des Vorschlags (${formatEuro(line.amount)}) wurde zurückgebucht.`;
  return `${formatEuro(centsToEuros(cents))} wurden zurückgebucht, so viel war aus dieser Zahlung zugeordnet.`;
}

// A report may hold ten thousand lines and more; the tables draw only those in
// view. The same EndToEndId may be reported twice, so a line is known by its
// place in the report, which a new result replaces as a whole.
interface ReportLine<T> {
  place: number;
  line: T;
}
type UnmatchedBankStatus = BankStatusImportResult["unmatched"][number];

// A column whose cell and tooltip are the same text.
function textColumn<T>(header: string, text: (row: T) => string, width?: string): ListTableColumn<T> {
  return { header, width, cell: text, title: text };
}

const MATCHED_COLUMNS: ListTableColumn<ReportLine<MatchedBankStatus>>[] = [
  textColumn("Rechnung · Lieferant", ({ line }) => `${line.invoiceNumber} · ${line.supplier}`),
  textColumn("Status", ({ line }) => `${line.normalized} · ${line.status || "ohne Statuscode"}`, "26%"),
  textColumn("EndToEndId", ({ line }) => line.endToEndId, "28%"),
];
const UNMATCHED_COLUMNS: ListTableColumn<ReportLine<UnmatchedBankStatus>>[] = [
  textColumn("EndToEndId · Status", ({ line }) => `${line.endToEndId} · ${line.status}`),
];
const reportLineKey = (row: ReportLine<unknown>) => String(row.place);

function numbered<T>(lines: readonly T[]): ReportLine<T>[] {
  return lines.map((line, place) => ({ place, line }));
}

export function BankReturnsPage() {
  const [error, setError] = useState("");
  const [note, setNote] = useState("");
  const [result, setResult] = useState<BankStatusImportResult | null>(null);
  const [busy, setBusy] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const matched = useMemo(() => numbered(result?.matched ?? []), [result]);
  const unmatched = useMemo(() => numbered(result?.unmatched ?? []), [result]);
  const [history, reloadHistory] = useReloadingList(
    listBankReturns,
    "Rückmeldehistorie konnte nicht geladen werden:",
    useCallback((text: string) => setError(`Rückmeldehistorie konnte nicht geladen werden: ${text}`), []),
  );

  async function importFile(input: HTMLInputElement) {
    const file = input.files?.[0];
    if (!file || busy) return;
    setBusy(true);
    try {
      // An oversized file is refused before it is read into the window.
      refuseOversizedStatement(file.size);
      const text = new TextDecoder("utf-8").decode(await file.arrayBuffer());
      const imported = await importBankStatusXml(text);
      setResult(imported);
      setNote(importSummary(imported));
    } catch (failure) {
      console.error("Bank-Rückmeldung konnte nicht eingelesen werden:", failure);
      setResult(null);
      setNote(errorText(failure));
    } finally {
      // Lines applied before a failure are stored, so the history is read
      // either way.
      await reloadHistory();
      setBusy(false);
    }
  }

  return (
    <div className="bank-returns-page">
      <div className="page-heading">
        <div>
          <h1>Bank-Rückmeldungen</h1>
          <p>CAMT/XML: EndToEndId, Status und Kreditoren-OP-Abgleich.</p>
        </div>
        <button type="button" className="primary-button" disabled={busy} onClick={() => fileInput.current?.click()}>
          <Upload size={17} aria-hidden="true" /> CAMT/XML
        </button>
        <input
          ref={fileInput}
          type="file"
          aria-label="Statusdatei"
          className="bank-returns-file"
          accept=".xml"
          onChange={(event) => void importFile(event.currentTarget)}
        />
      </div>
      <ErrorAlert message={error} />
      {note && (
        <div className="matching-message bank-returns-result" role="status">
          {note}
        </div>
      )}
      {result && (
        <div className="matching-columns bank-returns-columns">
          <div className="table-card matching-card bank-returns-matched">
            <h2>Zugeordnet</h2>
            {matched.length > 0 && <ListTable rows={matched} columns={MATCHED_COLUMNS} rowKey={reportLineKey} label="Zugeordnet" />}
          </div>
          <div className="table-card matching-card bank-returns-unmatched">
            <h2>Nicht gefunden</h2>
            {unmatched.length > 0 && <ListTable rows={unmatched} columns={UNMATCHED_COLUMNS} rowKey={reportLineKey} label="Nicht gefunden" />}
          </div>
        </div>
      )}
      <div className="table-card bank-returns-history">
        <h2>Rückmeldehistorie</h2>
        <ListTable rows={history} columns={HISTORY_COLUMNS} rowKey={historyKey} label="Rückmeldehistorie" />
      </div>
      <p className="bank-returns-note">{BANK_RETURNS_NOTE}</p>
    </div>
  );
}
