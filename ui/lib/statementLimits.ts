import { formatGermanNumber } from "./germanNumber";

// Bank statements and the bank's status reports. A busy firm books some
// 10,000 movements a year: a CSV of about 3 MB, a camt.053 of about 15 MB.
// Read whole, the XML parser took about 40 times the file's size in memory
// (a camt.053 of a million entries, 223 MB, grew the window to 8.6 GB);
// read in pieces, the rows read and the file's text still grow with it.
// The bounds keep the reading within some seconds and well below a gigabyte.
export const MAX_STATEMENT_BYTES = 32 * 1024 * 1024;
export const MAX_STATEMENT_ENTRIES = 50_000;

// The groups of entries of a CAMT file: a statement (camt.053), a report
// (camt.052), a notification (camt.054). A file holds one for each account
// and day, a year of ten accounts some 3,650.
export const CAMT_GROUP_NAMES: readonly string[] = ["Stmt", "Rpt", "Ntfctn"];

export const STATEMENT_TOO_LARGE_TEXT = `Die Datei ist größer als ${MAX_STATEMENT_BYTES / 1024 / 1024} MB; sie wird nicht eingelesen.`;

export function tooManyEntriesText(entries: string): string {
  return `Die Datei hat mehr als ${formatGermanNumber(MAX_STATEMENT_ENTRIES, 0)} ${entries}; sie wird nicht eingelesen.`;
}

// Bank exports write a few dozen columns. A CSV line of a million short
// fields (some 8 MB) held the window for seconds while the column head was
// searched for its keywords; the bound stays far above every real export.
export const MAX_CSV_COLUMNS = 1_000;

export function tooManyColumnsText(place: string): string {
  return `${place} hat mehr als ${formatGermanNumber(MAX_CSV_COLUMNS, 0)} Spalten; die Datei wird nicht eingelesen.`;
}

// A CSV record is read whole, and one that does not end within a piece of
// the file is read again with the next: the bound keeps that work within a
// few times the file's length. Real records are a line or a purpose over a
// few dozen lines, some hundreds of characters; a record of ten fields at
// their bound stays within it.
export const MAX_CSV_RECORD_CHARS = 1_000_000;

export function overlongRecordText(place: string): string {
  return `${place}: Ein Datensatz ist länger als ${formatGermanNumber(MAX_CSV_RECORD_CHARS, 0)} Zeichen; die Datei wird nicht eingelesen.`;
}

// Checked on the file's size before it is read at all, and again on the text.
export function refuseOversizedStatement(size: number): void {
  if (size > MAX_STATEMENT_BYTES) throw new Error(STATEMENT_TOO_LARGE_TEXT);
}

// What honest statements and status reports hold in elements: an entry
// some ten to a hundred (a batch booking carries some thirty for each of
// its transactions, a batch of a thousand direct debits some thirty
// thousand), a statement or notification outside its entries (header,
// account, balances) some dozens, the rest of the file (group header) a
// handful, and, with entries of real size, the
// size bound leaves room for well under two million in all. The window's
// parser takes some microseconds for every element and reading it as much
// again, and it builds an entry, a statement without its entries, or the
// rest of the file, in one step: the
// bounds keep each step below a few tenths of a second and the whole
// reading within seconds and within a few hundred megabytes.
export const MAX_STATEMENT_ELEMENTS = 2_000_000;
export const MAX_ELEMENTS_PER_ENTRY = 100_000;
export const MAX_ELEMENTS_OUTSIDE_ENTRIES = 50_000;

export function tooManyElementsText(place: string): string {
  return `${place}: Die Datei hat mehr als ${formatGermanNumber(MAX_STATEMENT_ELEMENTS, 0)} Elemente; sie wird nicht eingelesen.`;
}

export function crowdedEntryText(place: string): string {
  return `${place}: Ein Eintrag hat mehr als ${formatGermanNumber(MAX_ELEMENTS_PER_ENTRY, 0)} Elemente; die Datei wird nicht eingelesen.`;
}

export function crowdedOutsideEntriesText(place: string): string {
  return `${place}: Außerhalb der Einträge stehen mehr als ${formatGermanNumber(MAX_ELEMENTS_OUTSIDE_ENTRIES, 0)} Elemente; die Datei wird nicht eingelesen.`;
}

// The namespaces of real files are URIs of some tens of characters. The
// reading in pieces hands each group of entries the declarations in scope
// where they stand, so their text is bounded as well as their number.
export const MAX_XML_NAMESPACE_CHARS_IN_SCOPE = 10_000;

export function longNamespacesText(place: string): string {
  return `${place}: Die für ein Element geltenden Namensraum-Deklarationen sind zusammen länger als ${formatGermanNumber(MAX_XML_NAMESPACE_CHARS_IN_SCOPE, 0)} Zeichen; die Datei wird nicht eingelesen.`;
}

// The work the XML parser does on a text, in one measure: every tag,
// comment, processing instruction, CDATA section and declaration counts
// one, every attribute one more; the texts between them are no more than
// those. What it costs differs little between them as long as each piece
// the parser is given holds no more than some tens of thousands, so the
// work of a file and of each piece bounds the time it holds the window
// (comments, instructions and sections between texts cost far more in one
// parse; the reading in pieces takes them out of the pieces first).
// An honest camt.053 at the size bound, of compact entries, comes to some
// four million; an entry, read in one parse, to a batch booking of a
// thousand direct debits, some seventy thousand; a statement's own
// elements (header, account, balances) to a few dozen.
export const MAX_XML_WORK = 5_000_000;
export const MAX_XML_WORK_PER_PIECE = 250_000;

const WORK_ITEMS = "Bestandteile (Tags, Attribute, Kommentare, Verarbeitungsanweisungen, CDATA-Abschnitte)";

export function tooMuchWorkText(place: string): string {
  return `${place}: Die Datei hat mehr als ${formatGermanNumber(MAX_XML_WORK, 0)} ${WORK_ITEMS}; sie wird nicht eingelesen.`;
}

export function busyEntryText(place: string): string {
  return `${place}: Ein Eintrag hat mehr als ${formatGermanNumber(MAX_XML_WORK_PER_PIECE, 0)} ${WORK_ITEMS}; die Datei wird nicht eingelesen.`;
}

export function busyOutsideEntriesText(place: string): string {
  return `${place}: Außerhalb der Einträge stehen mehr als ${formatGermanNumber(MAX_XML_WORK_PER_PIECE, 0)} ${WORK_ITEMS}; die Datei wird nicht eingelesen.`;
}
