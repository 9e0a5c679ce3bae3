import Papa from "papaparse";
import { isCalendarDate } from "../../lib/calendarDate";
import {
  CAMT_GROUP_NAMES,
  MAX_CSV_COLUMNS,
  MAX_CSV_RECORD_CHARS,
  MAX_IMPORT_FIELD_CHARS,
  documentTypeRefusedText,
  lineNumberAt,
  overlongFieldText,
  overlongRecordText,
  overlongStretch,
  refuseHostileStatementXml,
  refuseOversizedStatement,
  tooManyColumnsText,
  tooManyEntriesText,
  MAX_STATEMENT_ENTRIES,
} from "../../lib/importLimits";
import { nextTask, runSteps, runStepsPaused } from "../../lib/nextTask";
import { xmlInPieces, type XmlSource } from "../../lib/xmlPieces";
import { decodeGaebXmlBytes } from "../catalogue/gaebReader";

// Reads bank statements (CSV exports and CAMT XML) into rows with a
// fingerprint. The fingerprint is what keeps an overlapping statement from
// booking a movement twice, so every value that enters it is read strictly:
// a date or amount that cannot be read fails the whole file rather than
// entering the books (and the fingerprint table) in a form nobody finds again.

export interface BankStatementRow {
  bookingDate: string;
  amount: number;
  text: string;
  reference: string;
  fingerprint: string;
  // The fingerprint the same line had under the earlier reading of its file
  // (other text or reference columns, only the first CAMT purpose line),
  // when it differs: a statement imported back then is still known.
  formerFingerprint?: string;
}

export const CSV_COLUMNS_MISSING_TEXT = "CSV benötigt mindestens Datum/Buchungstag und Betrag.";
export const CAMT_UNREADABLE_TEXT = "CAMT-XML konnte nicht gelesen werden.";
export const NOT_A_STATEMENT_TEXT = "Die Datei ist kein Kontoauszug im CSV- oder CAMT-Format.";

// --- dates -----------------------------------------------------------------

const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;
// Day and month with one or two digits; two-digit years are this century's,
// as the common German exports write them ("30.12.24").
const DAY_MONTH_YEAR = /^(\d{1,2})[./](\d{1,2})[./](\d{4}|\d{2})$/;

export function normalizeBankDate(value: string): string {
  const text = value.trim();
  if (ISO_DATE.test(text)) return text;
  const match = DAY_MONTH_YEAR.exec(text);
  if (!match) return text;
  const year = match[3].length === 2 ? `20${match[3]}` : match[3];
  return `${year}-${match[2].padStart(2, "0")}-${match[1].padStart(2, "0")}`;
}

// --- amounts ---------------------------------------------------------------

// Both signs present: the later one separates the decimals. Only commas: the
// first is the decimal sign.
function decimalPointText(value: string): string {
  const compact = value.replace(/[\s\u00a0\u202f]/g, "");
  const comma = compact.lastIndexOf(",");
  const point = compact.lastIndexOf(".");
  if (comma >= 0 && point >= 0) {
    return comma > point ? compact.replace(/\./g, "").replace(",", ".") : compact.replace(/,/g, "");
  }
  if (comma >= 0) return compact.replace(",", ".");
  return compact;
}

// Lenient reading kept for callers that show an amount: "" is 0 and anything
// Number understands passes. Imports use statementAmountCents instead.
export function parseBankAmount(value: string): number {
  const text = decimalPointText(value);
  return text === "" ? 0 : Number(text);
}

const PLAIN_DECIMAL = /^([+-]?)(\d+)(?:\.(\d{1,2}))?$/;

// Whole cents of a statement amount, or null when the text is no plain
// decimal with at most two places ("0x10", "1e3", "Infinity", "1.234", "").
export function statementAmountCents(value: string): number | null {
  const plain = commaCents(value);
  if (plain !== null) return plain;
  const match = PLAIN_DECIMAL.exec(decimalPointText(value));
  if (!match) return null;
  const cents = Number(match[2]) * 100 + Number((match[3] ?? "").padEnd(2, "0"));
  if (!Number.isSafeInteger(cents)) return null;
  return match[1] === "-" && cents !== 0 ? -cents : cents;
}

// The form nearly every statement line has, "-1234,56" or "1234,56", read
// digit by digit without building the strings the general reading needs.
// Anything else (or more than 15 digits) is left to it: null here.
function commaCents(value: string): number | null {
  const comma = value.length - 3;
  const first = value.charCodeAt(0) === 45 ? 1 : 0;
  if (comma <= first || comma - first > 13 || value.charCodeAt(comma) !== 44) return null;
  let cents = 0;
  for (let at = first; at < value.length; at += 1) {
    if (at === comma) continue;
    const digit = value.charCodeAt(at) - 48;
    if (digit < 0 || digit > 9) return null;
    cents = cents * 10 + digit;
  }
  return first === 1 && cents !== 0 ? -cents : cents;
}

// The exact binary value of x times 100, rounded to a whole number with ties
// away from zero. A double is mantissa · 2^exponent, so the product is exact
// as a BigInt fraction.
function exactCents(x: number): bigint {
  if (!Number.isFinite(x)) throw new RangeError("Der Betrag ist keine Zahl.");
  if (x === 0) return 0n;
  const negative = x < 0;
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, Math.abs(x));
  const bits = view.getBigUint64(0);
  const biasedExponent = Number((bits >> 52n) & 0x7ffn);
  const fraction = bits & 0xfffffffffffffn;
  const mantissa = biasedExponent === 0 ? fraction : fraction | (1n << 52n);
  const exponent = (biasedExponent === 0 ? 1 : biasedExponent) - 1075;
  let cents: bigint;
  if (exponent >= 0) {
    cents = mantissa * 100n * (1n << BigInt(exponent));
  } else {
    const divisor = 1n << BigInt(-exponent);
    const scaled = mantissa * 100n;
    cents = scaled / divisor;
    if ((scaled % divisor) * 2n >= divisor) cents += 1n;
  }
  return negative ? -cents : cents;
}

function centsText(cents: bigint): string {
  const magnitude = cents < 0n ? -cents : cents;
  const whole = magnitude / 100n;
  const rest = (magnitude % 100n).toString().padStart(2, "0");
  return `${cents < 0n ? "-" : ""}${whole}.${rest}`;
}

function fingerprintOfCents(bookingDate: string, cents: bigint, reference: string, text: string): string {
  return [normalizeBankDate(bookingDate), centsText(cents), reference.trim(), text.trim()].join("|").toLowerCase();
}

export function bankRowFingerprint(bookingDate: string, amount: number, reference: string, text: string): string {
  return fingerprintOfCents(bookingDate, exactCents(amount), reference, text);
}

// A statement row's amount is read as whole cents, and cents / 100 rounds
// back to the same cents, so the fingerprint takes them as they are; its
// date is normalised already.
function statementRow(bookingDate: string, cents: number, text: string, reference: string): BankStatementRow {
  const amount = cents === 0 ? 0 : cents / 100;
  const magnitude = Math.abs(cents);
  const amountText = `${cents < 0 ? "-" : ""}${Math.floor(magnitude / 100)}.${String(magnitude % 100).padStart(2, "0")}`;
  const fingerprint = `${bookingDate}|${amountText}|${reference.trim()}|${text.trim()}`.toLowerCase();
  return { bookingDate, amount, text, reference, fingerprint };
}

// Two identical lines in one statement are two movements (two equal fees on
// one day), not a duplicate: from the second on, a line's fingerprint names
// its occurrence within the file. The first keeps the plain fingerprint, so
// those stored by earlier imports still match; the prefix cannot begin a
// plain fingerprint, which always starts with a calendar date.
// Repeats are rare, so a line costs one look-up in the set of fingerprints
// seen; only a repeat is counted apart.
function occurrenceNumbering(): (fingerprint: string) => string {
  const seen = new Set<string>();
  const repeats = new Map<string, number>();
  return (fingerprint) => {
    const before = seen.size;
    seen.add(fingerprint);
    if (seen.size !== before) return fingerprint;
    const occurrence = (repeats.get(fingerprint) ?? 1) + 1;
    repeats.set(fingerprint, occurrence);
    return `#${occurrence}|${fingerprint}`;
  };
}

// Numbers the rows' fingerprints, and apart from them the fingerprints the
// rows had under the earlier reading (`former`, the plain one; null for a
// file that reads as it did), as that reading numbered them.
function repeatedRowNumbering(): (row: BankStatementRow, former: string | null) => BankStatementRow {
  const current = occurrenceNumbering();
  const earlier = occurrenceNumbering();
  return (row, former) => {
    row.fingerprint = current(row.fingerprint);
    if (former !== null) {
      const formerFingerprint = earlier(former);
      if (formerFingerprint !== row.fingerprint) row.formerFingerprint = formerFingerprint;
    }
    return row;
  };
}

// A date that is present must be a calendar day once normalised; an absent
// date marks a line the bank has not booked yet, which is left out.
// CAMT states the direction apart from the amount; a CSV amount carries its
// own sign.
type Direction = "signed" | "credit" | "debit";

// A statement has few distinct dates among many lines; each is checked once.
const bookingDates = new Map<string, string | null>();

function bookingDateOf(rawDate: string): string | null {
  let known = bookingDates.get(rawDate);
  if (known === undefined) {
    const normalized = normalizeBankDate(rawDate);
    known = isCalendarDate(normalized) ? normalized : null;
    if (bookingDates.size > 10000) bookingDates.clear();
    bookingDates.set(rawDate, known);
  }
  return known;
}

// The place ("Zeile 4", "Eintrag 2") is only put together for a message:
// a statement has tens of thousands of lines and nearly all of them are fine.
function readRow(
  placeKind: "Zeile" | "Eintrag",
  placeNumber: number,
  rawDate: string,
  rawAmount: string | null,
  text: string,
  reference: string,
  direction: Direction = "signed",
): BankStatementRow | null {
  if (rawDate.trim() === "") return null;
  const bookingDate = bookingDateOf(rawDate);
  if (bookingDate === null) throw new Error(`${placeKind} ${placeNumber}: Buchungsdatum „${rawDate.trim()}“ ist ungültig.`);
  const cents = rawAmount === null ? null : statementAmountCents(rawAmount);
  if (cents === null) throw new Error(`${placeKind} ${placeNumber}: Betrag „${(rawAmount ?? "").trim()}“ ist ungültig.`);
  const signed = direction === "signed" ? cents : direction === "debit" ? -Math.abs(cents) : Math.abs(cents);
  return statementRow(bookingDate, signed, text, reference);
}

// --- CSV -------------------------------------------------------------------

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

export interface StatementRows {
  rows: BankStatementRow[];
  // Entries the bank has not booked yet (pending, or without a booking day).
  notBooked: number;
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
function* csvRows(content: string): Generator<void, StatementRows, void> {
  const head = yield* csvHead(content);
  if (!head) return { rows: [], notBooked: 0 };
  const reader = csvStatementReader(head);
  yield* csvRecords(head.text, head.separator, reader);
  return reader.result;
}

function readBankCsv(content: string): StatementRows {
  return runSteps(csvRows(content));
}

// --- CAMT (camt.052, .053, .054 of any version) --------------------------

function descendants(root: Element | Document, localName: string): Element[] {
  return Array.from(root.getElementsByTagNameNS("*", localName));
}

// The first match only: no list of all of them is built for every entry.
function firstText(root: Element, ...localNames: string[]): string | null {
  for (const localName of localNames) {
    const element = root.getElementsByTagNameNS("*", localName).item(0);
    if (element) return element.textContent ?? "";
  }
  return null;
}

function camtBookingDate(entry: Element): string {
  const booking = entry.getElementsByTagNameNS("*", "BookgDt").item(0);
  if (!booking) return "";
  return (firstText(booking, "Dt", "DtTm") ?? "").trim().slice(0, 10);
}

export const CAMT_DOCUMENT_TYPE_REFUSED_TEXT = documentTypeRefusedText("CAMT");

// Only a booked entry is a movement: a pending one ("PDNG") or an
// information ("INFO") comes again once the bank books it, with another
// date or text, and would then stand twice in the books. The status is
// written plainly up to camt.05x.001.07 and as a code from .08 on; an entry
// without one counts as booked.
function camtBooked(entry: Element): boolean {
  const status = Array.from(entry.children).find((child) => child.localName === "Sts");
  return !status || (status.textContent ?? "").trim().toUpperCase() === "BOOK";
}

export function parseCamtXml(content: string): BankStatementRow[] {
  return runSteps(camtRows(content)).rows;
}

// The XML parser does not build the whole document at once (a camt.053 of
// 50,000 entries held the window some 5 s and grew it by hundreds of
// megabytes): the entries, and the statements around them, are parsed a
// few hundred at a time, the window answering between them. `source` is the reading in one parse only where
// the two are compared.
export function* camtRows(content: string, source: XmlSource = xmlInPieces): Generator<void, StatementRows, void> {
  yield* refuseHostileStatementXml(content, ["Ntry"], "Umsätze", CAMT_DOCUMENT_TYPE_REFUSED_TEXT, CAMT_GROUP_NAMES);
  const reader = camtEntryReader();
  if (!(yield* source(content, ["Ntry"], reader.read, CAMT_GROUP_NAMES))) throw new Error(CAMT_UNREADABLE_TEXT);
  return reader.result;
}

// Reads the entries below each root it is given, numbering them across all.
function camtEntryReader() {
  const numbered = repeatedRowNumbering();
  const result: StatementRows = { rows: [], notBooked: 0 };
  let index = 0;
  const readEntry = (entry: Element) => {
    index += 1;
    if (!camtBooked(entry)) {
      result.notBooked += 1;
      return;
    }
    // A purpose is written over several lines of up to 140 characters; each
    // of them belongs to the text.
    const purposeLines = descendants(entry, "Ustrd").map((line) => line.textContent ?? "");
    const information = purposeLines.length > 0 ? "" : (firstText(entry, "AddtlNtryInf") ?? "");
    const reference = firstText(entry, "EndToEndId") ?? firstText(entry, "AcctSvcrRef") ?? "";
    const amount = firstText(entry, "Amt");
    // The purpose lines become one text: the bound holds for it as a whole,
    // however short each line is.
    const purposeChars = purposeLines.reduce((sum, line) => sum + line.length + 1, -1);
    if ([reference, information, amount ?? ""].some((value) => value.length > MAX_IMPORT_FIELD_CHARS) || purposeChars > MAX_IMPORT_FIELD_CHARS) {
      throw new Error(overlongFieldText(`Eintrag ${index}`));
    }
    const row = readRow(
      "Eintrag",
      index,
      camtBookingDate(entry),
      amount,
      purposeLines.length > 0 ? purposeLines.join("\n") : information,
      reference,
      (firstText(entry, "CdtDbtInd") ?? "CRDT").trim() === "DBIT" ? "debit" : "credit",
    );
    if (!row) {
      result.notBooked += 1;
      return;
    }
    // Earlier only the first purpose line was read; the fingerprint it gave
    // is still known for statements imported back then. Every entry counts
    // in that reading's numbering of repeats.
    const earlier = purposeLines.length > 1 ? statementRow(row.bookingDate, Math.round(row.amount * 100), purposeLines[0], reference).fingerprint : row.fingerprint;
    result.rows.push(numbered(row, earlier));
  };
  return {
    result,
    read: (root: Document | Element) => {
      for (const entry of descendants(root, "Ntry")) readEntry(entry);
    },
  };
}

// --- files -----------------------------------------------------------------

export type StatementFileType = "CSV" | "CAMT";

export function statementFileType(fileName: string): StatementFileType {
  const name = fileName.toLowerCase();
  return name.endsWith(".xml") || name.includes("camt") ? "CAMT" : "CSV";
}

// German bank CSVs usually come in Windows-1252; read as UTF-8 their umlauts
// would all become the same replacement character and "Müller" and "Möller"
// would share a fingerprint. Valid UTF-8 stays UTF-8; CAMT names its encoding
// in the XML declaration.
export function decodeStatementBytes(bytes: Uint8Array, fileType: StatementFileType): string {
  if (fileType === "CAMT") {
    try {
      return decodeGaebXmlBytes(bytes);
    } catch {
      throw new Error(CAMT_UNREADABLE_TEXT);
    }
  }
  return runSteps(csvText(bytes));
}

// A CSV of 25 MB took half a second to decode at once; it is decoded a few
// megabytes at a time, the window having its turn between.
const DECODE_PIECE_BYTES = 4 << 20;

function* decodedInPieces(bytes: Uint8Array, encoding: string, fatal: boolean): Generator<void, string, void> {
  const decoder = new TextDecoder(encoding, { fatal });
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += DECODE_PIECE_BYTES) {
    parts.push(decoder.decode(bytes.subarray(at, at + DECODE_PIECE_BYTES), { stream: true }));
    yield;
  }
  parts.push(decoder.decode());
  return parts.join("");
}

function* csvText(bytes: Uint8Array): Generator<void, string, void> {
  try {
    return yield* decodedInPieces(bytes, "utf-8", true);
  } catch {
    return yield* decodedInPieces(bytes, "windows-1252", false);
  }
}

export interface ParsedStatement extends StatementRows {
  fileType: StatementFileType;
}

// The file is no PDF and within the size bound.
function refuseNonStatement(bytes: Uint8Array): void {
  refuseOversizedStatement(bytes.length);
  const head = String.fromCharCode(...bytes.subarray(0, 5));
  if (head === "%PDF-") throw new Error(NOT_A_STATEMENT_TEXT);
}

export function parseStatementFile(fileName: string, bytes: Uint8Array): ParsedStatement {
  const fileType = statementFileType(fileName);
  refuseNonStatement(bytes);
  const text = decodeStatementBytes(bytes, fileType);
  return { fileType, ...(fileType === "CAMT" ? runSteps(camtRows(text)) : readBankCsv(text)) };
}

// The page's reading of a chosen file: the same, in stretches of a few
// tens of milliseconds with the window answering between them.
export async function readStatementFile(fileName: string, bytes: Uint8Array): Promise<ParsedStatement> {
  const fileType = statementFileType(fileName);
  refuseNonStatement(bytes);
  if (fileType === "CAMT") {
    const xml = decodeStatementBytes(bytes, fileType);
    await nextTask();
    return { fileType, ...(await runStepsPaused(camtRows(xml))) };
  }
  const text = await runStepsPaused(csvText(bytes));
  return { fileType, ...(await runStepsPaused(csvRows(text))) };
}
