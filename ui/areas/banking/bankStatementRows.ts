import { isCalendarDate } from "../../lib/calendarDate";

// The rows bank statements (CSV exports and CAMT XML) are read into, with a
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

export interface StatementRows {
  rows: BankStatementRow[];
  // Entries the bank has not booked yet (pending, or without a booking day).
  notBooked: number;
}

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
export function statementRow(bookingDate: string, cents: number, text: string, reference: string): BankStatementRow {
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
export function repeatedRowNumbering(): (row: BankStatementRow, former: string | null) => BankStatementRow {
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
export type Direction = "signed" | "credit" | "debit";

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
export function readRow(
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
