import Papa from "papaparse";
import { MAX_IMPORT_FIELD_CHARS, lineNumberAt, overlongFieldText, overlongStretch } from "../../lib/importLimits";
import {
  MAX_CSV_COLUMNS,
  MAX_CSV_RECORD_CHARS,
  overlongRecordText,
  refuseOversizedStatement,
  tooManyColumnsText,
  tooManyEntriesText,
  MAX_STATEMENT_ENTRIES,
} from "../../lib/statementLimits";
import { runSteps } from "../../lib/nextTask";
import { readRow, repeatedRowNumbering, statementAmountCents, statementRow, type BankStatementRow, type StatementRows } from "./bankStatementRows";

// The CSV exports of German banks: the column head found and its columns
// chosen, the records read in pieces within their bounds.

export const CSV_COLUMNS_MISSING_TEXT = "CSV benötigt mindestens Datum/Buchungstag und Betrag.";

const QUOTE_PROBLEM_TEXT: Record<string, string> = {
  MissingQuotes: "Ein Anführungszeichen wird nicht geschlossen.",
  InvalidQuotes: "Ein Anführungszeichen steht an ungültiger Stelle.",
};

// Every line of the file is a record (an empty one too), so a record starts
// one line after the previous one plus the line breaks inside its fields.
function linesOf(fields: readonly string[]): number {
  let lines = 1;
  for (const field of fields) for (let at = field.indexOf("\n"); at >= 0; at = field.indexOf("\n", at + 1)) lines += 1;
  return lines;
}

// RFC 4180 as the banks write it: separators and line breaks inside quotes
// belong to the field, a doubled quote is one quote. A quote that is never
// closed or stands where it cannot end a field fails the whole file, as a
// guessed split would put parts of one movement into another's fingerprint.
const csvOptions = (separator: string) => ({ delimiter: separator, quoteChar: '"', escapeChar: '"', skipEmptyLines: false });

// The message of Papa's first problem with the given records, the line of
// the first of them being `line`.
function csvProblemText(problem: Papa.ParseError, records: readonly string[][], line: number): string {
  let place = "";
  if (problem.row !== undefined) {
    let at = line;
    for (let index = 0; index < problem.row && index < records.length; index += 1) at += linesOf(records[index]);
    place = `Zeile ${at}: `;
  }
  return `${place}${QUOTE_PROBLEM_TEXT[problem.code] ?? `Die CSV-Datei ist nicht lesbar (${problem.message}).`}`;
}

// A long statement is read in pieces of about a megabyte (some 4,000 lines
// of a savings bank's export), the window having its turn between them: read
// in one go, 100,000 such lines held it for a second and more. Each piece
// begins with the record the one before left unfinished, which Papa reads
// again with it; that record is bounded, and refused as soon as its
// unfinished part passes the bound, so no record is read over and over as
// the pieces arrive, and the whole reading stays within a few times the
// file's length. No more than a piece's records are held before they are
// counted, so a file of a million short lines is refused within its first
// two pieces.
const CSV_PIECE_CHARS = 1 << 20;

interface CsvRecordTaker {
  take: (fields: string[], problem: Papa.ParseError | undefined) => void;
  // Refuses the record that starts where the reading stands.
  refuseLong: () => never;
}

// Characters of a record read by Papa, from where it starts to its cursor
// after it, without the line break that ends it.
function recordChars(piece: string, start: number, results: Papa.ParseStepResult<string[]>): number {
  const { cursor, linebreak } = results.meta;
  const ended = cursor - linebreak.length >= start && piece.startsWith(linebreak, cursor - linebreak.length);
  return cursor - start - (ended ? linebreak.length : 0);
}

function* csvRecords(text: string, separator: string, reader: CsvRecordTaker): Generator<void, void, void> {
  let newline: Papa.ParseConfig["newline"];
  let carried = "";
  for (let at = 0; at < text.length; ) {
    const end = Math.min(text.length, at + CSV_PIECE_CHARS);
    const piece = carried + text.slice(at, end);
    at = end;
    // Papa hands over the rest of the piece as the last record; only a
    // record followed by another has certainly ended.
    let pending: Papa.ParseStepResult<string[]> | null = null;
    let pendingStart = 0;
    let start = 0;
    const take = (results: Papa.ParseStepResult<string[]>, from: number) => {
      if (recordChars(piece, from, results) > MAX_CSV_RECORD_CHARS) reader.refuseLong();
      reader.take(results.data, results.errors[0]);
    };
    Papa.parse<string[]>(piece, {
      ...csvOptions(separator),
      // The line break Papa found in the first piece holds for the others,
      // which it would otherwise judge each on its own.
      newline,
      step: (results: Papa.ParseStepResult<string[]>) => {
        if (pending) take(pending, pendingStart);
        pending = results;
        pendingStart = start;
        start = results.meta.cursor;
      },
    });
    const rest = pending as Papa.ParseStepResult<string[]> | null;
    if (!rest) continue;
    newline ??= rest.meta.linebreak as Papa.ParseConfig["newline"];
    if (at === text.length) {
      take(rest, pendingStart);
    } else {
      carried = piece.slice(pendingStart);
      // A "\r" at its end may be the first half of the line break.
      const halfBreak = newline === "\r\n" && carried.endsWith("\r") ? 1 : 0;
      if (carried.length - halfBreak > MAX_CSV_RECORD_CHARS) reader.refuseLong();
    }
    yield;
  }
}

const COLUMN_KEYWORDS = {
  date: ["buchungstag", "datum", "date"],
  amount: ["betrag", "amount", "umsatz"],
  text: ["verwendungszweck", "buchungstext", "text", "beschreibung"],
  reference: ["referenz", "end-to-end", "eref", "reference"],
} as const;

// A header field that is exactly a keyword names the column; only without one
// does the leftmost field containing a keyword ("Umsatzart" for "umsatz") win.
// Savings-bank exports put "Lastschrift Ursprungsbetrag" left of "Betrag".
export function statementColumn(header: readonly string[], keywords: readonly string[]): number {
  const exact = header.findIndex((field) => keywords.includes(field));
  if (exact >= 0) return exact;
  return header.findIndex((field) => keywords.some((keyword) => field.includes(keyword)));
}

// The column the preferred keywords name, or else the general choice.
function preferredColumn(header: readonly string[], preferred: readonly string[], keywords: readonly string[]): number {
  const column = statementColumn(header, preferred);
  return column >= 0 ? column : statementColumn(header, keywords);
}

interface CsvColumns {
  date: number;
  amount: number;
  text: number;
  reference: number;
}

// The common German layouts name more than one candidate for a column:
// savings banks put "Buchungstext" ("GUTSCHR. UEBERWEISUNG") left of the
// purpose and "Mandatsreferenz" left of "Kundenreferenz (End-to-End)",
// direct banks put "Umsatztyp" ("Eingang") left of "Betrag (€)". The purpose,
// the end-to-end reference and a field named as an amount are taken first;
// a header with one candidate per column reads as it always did.
function csvColumns(header: readonly string[]): CsvColumns {
  return {
    date: statementColumn(header, COLUMN_KEYWORDS.date),
    amount: preferredColumn(header, ["betrag", "amount"], COLUMN_KEYWORDS.amount),
    text: preferredColumn(header, ["verwendungszweck"], COLUMN_KEYWORDS.text),
    reference: preferredColumn(header, ["end-to-end", "eref"], COLUMN_KEYWORDS.reference),
  };
}

// How the columns were chosen before the purpose, the end-to-end reference
// and the amount were preferred: the fingerprints stored back then were made
// from these.
function earlierCsvColumns(header: readonly string[]): CsvColumns {
  return {
    date: statementColumn(header, COLUMN_KEYWORDS.date),
    amount: statementColumn(header, COLUMN_KEYWORDS.amount),
    text: statementColumn(header, COLUMN_KEYWORDS.text),
    reference: statementColumn(header, COLUMN_KEYWORDS.reference),
  };
}

const sameColumns = (a: CsvColumns, b: CsvColumns) => a.amount === b.amount && a.text === b.text && a.reference === b.reference;

// A line the bank has not booked yet says so in its status ("Vorgemerkt")
// or info field ("Umsatz vorgemerkt"); booked, it comes again, with another
// date or text, and would then stand twice in the books.
function pendingColumns(header: readonly string[]): number[] {
  const columns: number[] = [];
  header.forEach((field, column) => {
    if (field.includes("status") || field === "info") columns.push(column);
  });
  return columns;
}

const isPending = (fields: readonly string[], columns: readonly number[]) =>
  columns.some((column) => (fields[column] ?? "").toLowerCase().includes("vorgemerkt"));

const fieldOf = (fields: readonly string[], column: number) => (column >= 0 ? (fields[column] ?? "") : "");

// The plain fingerprint of the line as the earlier column choice read it,
// or null when that reading refused its amount (and with it the whole file:
// nothing was stored then).
function earlierFingerprint(fields: readonly string[], columns: CsvColumns, bookingDate: string): string | null {
  if (columns.amount < 0 || fields.length <= columns.amount) return null;
  const cents = statementAmountCents(fields[columns.amount]);
  if (cents === null) return null;
  return statementRow(bookingDate, cents, fieldOf(fields, columns.text), fieldOf(fields, columns.reference)).fingerprint;
}

export function parseBankCsv(content: string): BankStatementRow[] {
  return readBankCsv(content).rows;
}

// A line of a file whose lines end in "\n" may still end in "\r\n" (a blank
// line appended by another program): it is as empty as the rest.
const isEmptyRecord = (fields: readonly string[]) => fields.length === 1 && (fields[0] === "" || fields[0] === "\r");

function refuseOversizedRecord(fields: readonly string[], line: number): void {
  if (fields.length > MAX_CSV_COLUMNS) throw new Error(tooManyColumnsText(`Zeile ${line}`));
  for (const field of fields) if (field.length > MAX_IMPORT_FIELD_CHARS) throw new Error(overlongFieldText(`Zeile ${line}`));
}

// A head far wider than the bound is refused before Papa reads all of it:
// it reads the stretch up to the separator that would open one column too
// many, and a stretch twice as long only where quoted separators left the
// first short of that. A head within the bound is read whole afterwards.
function refuseWideHead(line: string, separator: string, lineNumber: number): void {
  let end = -1;
  for (let counted = 0, wanted = MAX_CSV_COLUMNS; ; wanted *= 2) {
    for (; counted < wanted; counted += 1) {
      end = line.indexOf(separator, end + 1);
      if (end < 0) return;
    }
    const fields = Papa.parse<string[]>(line.slice(0, end + 1), csvOptions(separator)).data[0] ?? [];
    if (fields.length > MAX_CSV_COLUMNS) throw new Error(tooManyColumnsText(`Zeile ${lineNumber}`));
  }
}

// Where the separator stands that is the `limit`-th on its line, on the
// first line below `from` that holds as many, or -1. One pass: indexOf
// jumps from separator to separator, and a line is looked up only where
// one of them stands.
function crowdedLine(text: string, separator: string, from: number, limit: number): number {
  let lineEnd = -1;
  let count = 0;
  for (let at = text.indexOf(separator, from); at >= 0; at = text.indexOf(separator, at + 1)) {
    if (at > lineEnd) {
      lineEnd = text.indexOf("\n", at);
      if (lineEnd < 0) lineEnd = text.length;
      count = 0;
    }
    count += 1;
    if (count >= limit) return at;
  }
  return -1;
}

// A line below the head that holds more separators than the bound allows
// columns is read by Papa from the file's start up to that many of them, so
// that the quotes before it count: when the record it ends in already has
// one column too many, the file is refused before the reading meets the
// rest of it, which Papa would read again and again as the chunks arrive.
// Records are not kept, and the reading stops once there are more of them
// than a statement may hold: the count refuses such a file anyway.
function refuseWideRecord(text: string, separator: string, headEnd: number): void {
  const cut = crowdedLine(text, separator, headEnd, MAX_CSV_COLUMNS);
  if (cut < 0) return;
  let start = 0;
  let recordStart = 0;
  let columns = 0;
  let records = 0;
  Papa.parse<string[]>(text.slice(0, cut + 1), {
    ...csvOptions(separator),
    step: (results: Papa.ParseStepResult<string[]>, parser: Papa.Parser) => {
      recordStart = start;
      start = results.meta.cursor;
      columns = results.data.length;
      records += 1;
      if (records > 2 * MAX_STATEMENT_ENTRIES) parser.abort();
    },
  });
  if (columns > MAX_CSV_COLUMNS) throw new Error(tooManyColumnsText(`Zeile ${lineNumberAt(text, recordStart)}`));
}

// The column head is the first line that is not empty. A file whose first
// line names no date and amount column is no statement this import reads
// (a cooperative bank's export with its account lines above the table):
// it is refused with the columns it lacks, before its quotes are read
// against a separator its first line could not tell. A head without lines
// below it is no statement yet, whatever it names.
interface CsvHead {
  text: string;
  separator: string;
  header: string[];
}

function* csvHead(content: string): Generator<void, CsvHead | null, void> {
  const text = content.startsWith("\ufeff") ? content.slice(1) : content;
  const filled = /[^\r\n]/g;
  if (!filled.test(text)) return null;
  const headStart = filled.lastIndex - 1;
  const lineBreak = text.indexOf("\n", headStart);
  const headEnd = lineBreak < 0 ? text.length : lineBreak;
  refuseOversizedStatement(text.length);
  const headLine = text.slice(headStart, text.charCodeAt(headEnd - 1) === 13 ? headEnd - 1 : headEnd);
  const separator = headLine.includes(";") ? ";" : ",";
  const headLineNumber = lineNumberAt(text, headStart);
  refuseWideHead(headLine, separator, headLineNumber);
  filled.lastIndex = headEnd;
  const rowsBelow = filled.test(text);
  yield;
  // A field of n characters takes at most 2n + 2 in the file: quoted, each
  // quote doubled.
  const overlong = overlongStretch(text, [separator, "\n"], 2 * MAX_IMPORT_FIELD_CHARS + 2);
  if (overlong >= 0) throw new Error(overlongFieldText(`Zeile ${lineNumberAt(text, overlong)}`));
  yield;
  refuseWideRecord(text, separator, headEnd);
  yield;
  const parsed = Papa.parse<string[]>(headLine, csvOptions(separator));
  const fields = parsed.data[0] ?? [""];
  refuseOversizedRecord(fields, headLineNumber);
  const header = fields.map((field) => field.trim().toLowerCase());
  const columns = csvColumns(header);
  if (rowsBelow && (columns.date < 0 || columns.amount < 0)) throw new Error(CSV_COLUMNS_MISSING_TEXT);
  if (parsed.errors[0]) throw new Error(csvProblemText(parsed.errors[0], parsed.data, headLineNumber));
  return { text, separator, header };
}

// Takes the records of a statement in file order, in one or several parts,
// counting lines as it goes; the first record that is not empty is the head.
function csvStatementReader(head: CsvHead) {
  const columns = csvColumns(head.header);
  const earlier = earlierCsvColumns(head.header);
  const readsAsBefore = sameColumns(columns, earlier);
  const pending = pendingColumns(head.header);
  const needed = Math.max(columns.date, columns.amount);
  const numbered = repeatedRowNumbering();
  const result: StatementRows = { rows: [], notBooked: 0 };
  let line = 1;
  let headRead = false;
  let movements = 0;
  const take = (fields: string[]) => {
    const start = line;
    line += linesOf(fields);
    if (isEmptyRecord(fields)) return;
    if (!headRead) {
      headRead = true;
      return;
    }
    // A movement is a record, however many lines its quoted purpose spans.
    movements += 1;
    if (movements > MAX_STATEMENT_ENTRIES) throw new Error(tooManyEntriesText("Umsätze"));
    refuseOversizedRecord(fields, start);
    if (fields.length <= needed) return;
    if (pending.length > 0 && isPending(fields, pending)) {
      result.notBooked += 1;
      return;
    }
    const row = readRow(
      "Zeile",
      start,
      fields[columns.date],
      fields[columns.amount],
      fieldOf(fields, columns.text),
      fieldOf(fields, columns.reference),
    );
    if (row) result.rows.push(numbered(row, readsAsBefore ? null : earlierFingerprint(fields, earlier, row.bookingDate)));
    else result.notBooked += 1;
  };
  return {
    result,
    take: (fields: string[], problem: Papa.ParseError | undefined) => {
      if (problem) throw new Error(csvProblemText(problem, [fields], line));
      take(fields);
    },
    refuseLong: (): never => {
      throw new Error(overlongRecordText(`Zeile ${line}`));
    },
  };
}

// The reading as steps: the checks on the whole text, then a piece at a time.
export function* csvRows(content: string): Generator<void, StatementRows, void> {
  const head = yield* csvHead(content);
  if (!head) return { rows: [], notBooked: 0 };
  const reader = csvStatementReader(head);
  yield* csvRecords(head.text, head.separator, reader);
  return reader.result;
}

export function readBankCsv(content: string): StatementRows {
  return runSteps(csvRows(content));
}
