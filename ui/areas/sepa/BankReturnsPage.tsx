import { Upload } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert, useReloadingList } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatEuro } from "../../lib/format";
import { refuseOversizedStatement } from "../../lib/importLimits";
import { importBankStatusXml, listBankReturns, type BankStatusImportResult, type MatchedBankStatus, type SepaBankReturn } from "./bankReturns";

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
// A return whose amount was not read took back the proposal's amount
// instead, which the note says with the sum, so that it does not read as if
// nothing had been returned.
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
  for (const line of returned) {
    notes.push(`${place(line)}: Betrag der Meldung „${line.unreadAmount}“ nicht lesbar; der Betrag des Vorschlags (${formatEuro(line.amount)}) wurde zurückgebucht.`);
  }
  return notes.join(" ");
}

// A report of thousands of lines lists as many: laid out at once, ten
// thousand held the window for seconds. They are added a few hundred at a
// time, the window answering between; a new result starts again.
const LINES_PER_STEP = 500;

function useShownLines(lines: readonly unknown[] | undefined): number {
  const total = lines?.length ?? 0;
  const [shown, setShown] = useState<{ lines: readonly unknown[] | undefined; count: number }>({ lines: undefined, count: 0 });
  const count = shown.lines === lines ? shown.count : Math.min(total, LINES_PER_STEP);
  useEffect(() => {
    if (count >= total) return;
    const timer = setTimeout(() => setShown({ lines, count: Math.min(total, count + LINES_PER_STEP) }), 0);
    return () => clearTimeout(timer);
  }, [lines, count, total]);
  return count;
}

export function BankReturnsPage() {
  const [error, setError] = useState("");
  const [note, setNote] = useState("");
  const [result, setResult] = useState<BankStatusImportResult | null>(null);
  const [busy, setBusy] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);
  const shownMatched = useShownLines(result?.matched);
  const shownUnmatched = useShownLines(result?.unmatched);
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
            {result.matched.slice(0, shownMatched).map((line, index) => (
              <div key={`${line.endToEndId}-${index}`} className="bank-returns-item">
                <strong>
                  {line.invoiceNumber} · {line.supplier}
                </strong>
                <span>
                  {line.normalized} · {line.status || "ohne Statuscode"}
                </span>
                <small>{line.endToEndId}</small>
              </div>
            ))}
          </div>
          <div className="table-card matching-card bank-returns-unmatched">
            <h2>Nicht gefunden</h2>
            {result.unmatched.slice(0, shownUnmatched).map((line, index) => (
              <div key={`${line.endToEndId}-${index}`} className="bank-returns-item">
                <span>
                  {line.endToEndId} · {line.status}
                </span>
              </div>
            ))}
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
