import { centsToEuros } from "../../lib/money";
import { MAX_IMPORT_FIELD_CHARS, overlongFieldText } from "../../lib/importLimits";
import { documentTypeRefusedText } from "../../lib/xmlShape";
import { CAMT_GROUP_NAMES } from "../../lib/statementLimits";
import { refuseHostileStatementXml } from "../../lib/statementXmlRefusal";
import { xmlInPieces, type XmlSource } from "../../lib/xmlPieces";

// Reading a bank status file (CAMT) into its report lines.

export const XML_UNREADABLE_TEXT = "XML konnte nicht gelesen werden.";

function descendantsByLocalName(root: Document | Element, localName: string): Element[] {
  return Array.from(root.getElementsByTagNameNS("*", localName));
}

export function xmlChildText(element: Element, localName: string): string {
  const found = element.getElementsByTagNameNS("*", localName).item(0);
  return (found?.textContent ?? "").trim();
}

function firstOf(element: Element, ...localNames: string[]): string {
  for (const name of localNames) {
    const text = xmlChildText(element, name);
    if (text !== "") return text;
  }
  return "";
}

function childElement(element: Element, localName: string): Element | undefined {
  return Array.from(element.children).find((child) => child.localName === localName);
}

// Every element below the root in document order, with the nearest entry
// (Ntry) around it. One walk: looking each one's entry up through its
// ancestors took as long as the elements times their depth (31,000
// transactions below a tower of 4,890 elements held the window 16 s).
function eachElementInEntry(root: Document | Element, visit: (element: Element, entry: Element | null) => void): void {
  const entries: Element[] = [];
  let element: Element | null = root.firstElementChild;
  while (element) {
    visit(element, entries.length === 0 ? null : entries[entries.length - 1]);
    const child: Element | null = element.firstElementChild;
    if (child) {
      if (element.localName === "Ntry") entries.push(element);
      element = child;
      continue;
    }
    let done: Element | null = element;
    while (done && done !== root && !done.nextElementSibling) {
      done = done.parentElement;
      if (done && done === entries[entries.length - 1]) entries.pop();
    }
    element = !done || done === root ? null : done.nextElementSibling;
  }
}

export interface ReportLine {
  endToEndId: string;
  statusCode: string;
  bankReference: string;
  // Euros as reported, 0 when missing or not read.
  amount: number;
  // A reported amount that is not read, as "<text> <currency>"; else empty.
  unreadAmount: string;
  bookingDate: string;
}

// The whole amount field a decimal number, its first comma read as a
// point: a sign, and digits with a point before, between or after them
// ("+119.00", "119.", ".5"). What Number() would take besides ("0x10",
// "1e3", "Infinity") is no amount a bank writes, and reading it would move
// money by a guess.
const DECIMAL_AMOUNT = /^([+-]?)(\d*)(?:\.(\d*))?$/;

interface ReportedAmount {
  amount: number;
  unreadAmount: string;
}

// Whole cents of a decimal amount text, or null when it is none or holds a
// part of a cent ("99.999"): rounded, it would allocate a sum the bank
// never booked. Trailing zeros are no part of a cent ("100.000").
function decimalCents(text: string): number | null {
  const match = DECIMAL_AMOUNT.exec(text.replace(",", "."));
  if (!match) return null;
  const [, sign, whole, fraction = ""] = match;
  if (whole === "" && fraction === "") return null;
  let places = fraction.length;
  while (places > 0 && fraction.charCodeAt(places - 1) === 48) places -= 1;
  if (places > 2) return null;
  const cents = Number(whole) * 100 + Number(fraction.slice(0, 2).padEnd(2, "0"));
  if (!Number.isSafeInteger(cents)) return null;
  return sign === "-" && cents !== 0 ? -cents : cents;
}

// Only euros reach the supplier invoice: an amount in another currency is
// kept out, not taken for euros. A file naming no currency at all is taken to
// speak in its account's, the euro.
function reportedAmount(element: Element | undefined): ReportedAmount {
  const text = (element?.textContent ?? "").trim();
  if (!element || text === "") return { amount: 0, unreadAmount: "" };
  const currency = (element.getAttribute("Ccy") ?? "").trim();
  const cents = currency === "" || currency.toUpperCase() === "EUR" ? decimalCents(text) : null;
  if (cents !== null) return { amount: centsToEuros(cents), unreadAmount: "" };
  return { amount: 0, unreadAmount: currency === "" ? text : `${text} ${currency}` };
}

// What transaction details lack they take from their entry's own children,
// never from a descendant, so that another transaction of the same entry
// never lends its value.
function entryText(entry: Element | null, localName: string): string {
  if (!entry) return "";
  return (childElement(entry, localName)?.textContent ?? "").trim();
}

function amountDetail(element: Element, kind: string): Element | undefined {
  const details = childElement(element, "AmtDtls");
  const detail = details && childElement(details, kind);
  return detail && childElement(detail, "Amt");
}

// The amount booked on the account: the element's own, else the transaction
// amount of its amount details. The instructed amount and the counter value
// beside it may be in the payer's currency, and charges have amounts of
// their own; none of them was booked.
function bookedAmounts(element: Element): (Element | undefined)[] {
  return [childElement(element, "Amt"), amountDetail(element, "TxAmt")];
}

// Details without a booked amount of their own that are their entry's only
// transaction are the whole entry, and the entry's booked amount is theirs;
// an entry of several transactions books their total, which is none of them.
// Only then does an amount detail of another kind stand for the payment.
// Each candidate is looked at only when those before it are empty: counting
// the entry's transactions walks the whole entry, and doing so for every
// transaction of a batch grows with the square of its payments.
function amountElement(element: Element, entry: Element | null, onlyDetails: boolean): Element | undefined {
  const hasText = (candidate: Element | undefined) => candidate !== undefined && (candidate.textContent ?? "").trim() !== "";
  const own = bookedAmounts(element).find(hasText);
  if (own) return own;
  if (entry !== null && onlyDetails) {
    const entrysOwn = bookedAmounts(entry).find(hasText);
    if (entrysOwn) return entrysOwn;
  }
  const details = childElement(element, "AmtDtls");
  const anyDetail = details && descendantsByLocalName(details, "Amt")[0];
  return hasText(anyDetail) ? anyDetail : undefined;
}

// A candidate line; of transaction details, `entry` is the entry they stand
// in and `onlyDetails` whether they are its only ones.
function readLine(element: Element, entry: Element | null, onlyDetails: boolean): ReportLine | null {
  const endToEndId = xmlChildText(element, "EndToEndId");
  if (endToEndId === "" || endToEndId === "NOTPROVIDED") return null;
  return {
    endToEndId,
    // The bank may report the booking ("ACSC", later "RTND") once for the
    // whole entry; the booking date is the entry's in a notification.
    statusCode: firstOf(element, "TxSts", "Sts") || entryText(entry, "Sts") || xmlChildText(element, "AddtlNtryInf"),
    bankReference: firstOf(element, "AcctSvcrRef", "InstrId") || endToEndId,
    ...reportedAmount(amountElement(element, entry, onlyDetails)),
    bookingDate: firstOf(element, "Dt", "BookgDt") || entryText(entry, "BookgDt"),
  };
}

const isOverlong = (line: ReportLine) =>
  line.endToEndId.length > MAX_IMPORT_FIELD_CHARS ||
  line.statusCode.length > MAX_IMPORT_FIELD_CHARS ||
  line.bankReference.length > MAX_IMPORT_FIELD_CHARS ||
  line.bookingDate.length > MAX_IMPORT_FIELD_CHARS;

// The candidate lines in document order. An entry whose transaction details
// name an end-to-end id is left to those details, so that one report is
// applied once. The report is parsed an entry (or transaction details
// outside one) at a time, a few hundred in each step; `source` is the
// reading in one parse only where the two are compared.
export function* bankStatusLines(text: string, source: XmlSource = xmlInPieces): Generator<void, ReportLine[], void> {
  yield* refuseHostileStatementXml(text, ["Ntry", "TxDtls"], "Einträge (Ntry und TxDtls)", documentTypeRefusedText("CAMT"), CAMT_GROUP_NAMES);
  const lines: ReportLine[] = [];
  const read = (root: Document | Element) => {
    // How many transaction details each entry holds, counted once.
    const details = new Map<Element, number>();
    eachElementInEntry(root, (element, entry) => {
      const name = element.localName;
      if (name !== "TxDtls" && name !== "Ntry") return;
      if (name === "Ntry" && descendantsByLocalName(element, "TxDtls").some((inner) => xmlChildText(inner, "EndToEndId") !== "")) return;
      const inEntry = name === "TxDtls" ? entry : null;
      let count = 0;
      if (inEntry) {
        count = details.get(inEntry) ?? inEntry.getElementsByTagNameNS("*", "TxDtls").length;
        details.set(inEntry, count);
      }
      const line = readLine(element, inEntry, count === 1);
      if (!line) return;
      // Text in a CDATA section may hold "<" and pass the check above.
      if (isOverlong(line)) throw new Error(overlongFieldText(`Rückmeldung ${lines.length + 1}`));
      lines.push(line);
    });
  };
  if (!(yield* source(text, ["Ntry", "TxDtls"], read, CAMT_GROUP_NAMES))) throw new Error(XML_UNREADABLE_TEXT);
  return lines;
}
