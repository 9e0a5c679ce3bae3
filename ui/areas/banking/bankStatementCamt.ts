import { MAX_IMPORT_FIELD_CHARS, overlongFieldText } from "../../lib/importLimits";
import { documentTypeRefusedText } from "../../lib/xmlShape";
import { CAMT_GROUP_NAMES } from "../../lib/statementLimits";
import { refuseHostileStatementXml } from "../../lib/statementXmlRefusal";
import { runSteps } from "../../lib/nextTask";
import { xmlInPieces, type XmlSource } from "../../lib/xmlPieces";
import { readRow, repeatedRowNumbering, statementRow, type BankStatementRow, type StatementRows } from "./bankStatementRows";

// CAMT statements (camt.052, .053, .054 of any version): the booked entries,
// read a few hundred at a time.

export const CAMT_UNREADABLE_TEXT = "CAMT-XML konnte nicht gelesen werden.";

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
