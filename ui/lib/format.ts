// One form for money, dates, durations, time stamps and escaped text, on
// pages as well as in printed documents, XML and CSV files. Every helper takes
// the value as a record or a control holds it and never fails on an empty one.

import { roundPrice } from "./money";

type Maybe<T> = T | null | undefined;

const EM_DASH = "\u2014";
const NO_BREAK_SPACE = "\u00a0";

function groupThousands(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ".");
}

// An amount is shown with the cents it is saved with (roundPrice): 1.005 is
// held a hair below the half cent, and laid out from its binary value it
// showed 1,00 in one list while the dialog and the stored price said 1,01.
// The cents are laid out here rather than by Intl, whose rounding differs
// between ICU versions.
function amountOf(value: Maybe<number | string | boolean>): number {
  const amount = value === null || value === undefined || value === "" || value === false ? 0 : Number(value);
  return Number.isFinite(amount) ? roundPrice(amount) : 0;
}

// The amount's German figure without the euro sign ("1.234,50"), for a
// read-only box or a printed table whose label names the currency.
export function formatEuroFigure(value: Maybe<number | string | boolean>): string {
  const fixed = amountOf(value).toFixed(2);
  const negative = fixed.startsWith("-");
  const [whole, cents] = (negative ? fixed.slice(1) : fixed).split(".");
  return `${negative ? "-" : ""}${groupThousands(whole)},${cents}`;
}

export function formatEuro(value: Maybe<number | string | boolean>): string {
  return `${formatEuroFigure(value)}${NO_BREAK_SPACE}€`;
}

// DD.MM.YYYY of the local date, as de-DE writes it. Laid out by hand: each
// toLocaleDateString builds a formatter of its own, and a year's journal with
// thousands of dates spent seconds on that alone while the window waited.
function germanDate(date: Date): string {
  const day = String(date.getDate()).padStart(2, "0");
  const month = String(date.getMonth() + 1).padStart(2, "0");
  return `${day}.${month}.${date.getFullYear()}`;
}

// Read at local noon, so that no time zone moves the day.
export function formatDisplayDate(value: Maybe<string>): string {
  if (value === null || value === undefined || value === "") return EM_DASH;
  const date = new Date(`${value}T12:00:00`);
  if (Number.isNaN(date.getTime())) return EM_DASH;
  return germanDate(date);
}

// Like formatDisplayDate, but also takes a stored date-time ("2026-03-05 14:30:00").
export function formatDisplayDateLenient(value: Maybe<string>): string {
  const text = (value ?? "").trim();
  if (text === "") return EM_DASH;
  const date = /^\d{4}-\d{2}-\d{2}$/.test(text) ? new Date(`${text}T12:00:00`) : new Date(text.replace(" ", "T"));
  if (Number.isNaN(date.getTime())) return EM_DASH;
  return germanDate(date);
}

// A stored time stamp as DD.MM.YYYY, HH:MM in local time.
export function formatDisplayDateTime(value: Maybe<string>): string {
  if (value === null || value === undefined || value === "") return EM_DASH;
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return EM_DASH;
  return date.toLocaleString("de-DE", {
    day: "2-digit",
    month: "2-digit",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

const ZERO_DURATION = "0 Std. 00 Min.";

// The sign stays even when the duration rounds to nothing, so a negative
// booking never looks like an empty one.
export function formatHoursText(value: Maybe<number | string>): string {
  const hours = Number(value);
  if (!Number.isFinite(hours)) return ZERO_DURATION;
  const sign = hours < 0 ? "-" : "";
  const totalMinutes = Math.round(Math.abs(hours) * 60);
  const wholeHours = Math.floor(totalMinutes / 60);
  const minutes = totalMinutes % 60;
  return `${sign}${wholeHours} Std. ${String(minutes).padStart(2, "0")} Min.`;
}

export function formatMinutesText(value: Maybe<number | string>): string {
  const minutes = Number(value);
  if (!Number.isFinite(minutes)) return ZERO_DURATION;
  return formatHoursText(minutes / 60);
}

// The form of every time stamp the interface writes (created_at, updated_at).
export function nowIso(): string {
  return new Date().toISOString();
}

// The UTC date: shortly after midnight in Germany it is still yesterday.
export function todayIso(): string {
  return nowIso().slice(0, 10);
}

// Plain calendar arithmetic on the date itself: the same answer in every time
// zone, including those east of UTC+12 where noon local is the day before in UTC.
export function addDays(date: string, days: number): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(date);
  if (!match) {
    const fallback = new Date(`${date}T12:00:00`);
    fallback.setDate(fallback.getDate() + days);
    return fallback.toISOString().slice(0, 10);
  }
  const shifted = new Date(Date.UTC(Number(match[1]), Number(match[2]) - 1, Number(match[3]) + days, 12));
  return shifted.toISOString().slice(0, 10);
}

const HTML_ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };
const XML_ESCAPES: Record<string, string> = { ...HTML_ESCAPES, "'": "&apos;" };

// One pass: an entity already in the text is escaped again, on purpose.
export function escapeHtml(value: unknown): string {
  return (value === null || value === undefined ? "" : String(value)).replace(/[&<>"]/g, (ch) => HTML_ESCAPES[ch]);
}

// Characters XML 1.0 cannot carry at all: control characters other than tab,
// line feed and carriage return, lone surrogates, U+FFFE and U+FFFF. Text
// pasted from a word processor brings them along; one of them makes the whole
// file unreadable for the receiver, so they are dropped.
const XML_FORBIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function withoutXmlForbidden(value: string): string {
  return value.replace(XML_FORBIDDEN, "");
}

export function escapeXml(value: unknown): string {
  return withoutXmlForbidden(value === null || value === undefined ? "" : String(value)).replace(/[&<>"']/g, (ch) => XML_ESCAPES[ch]);
}

// A plain decimal number (amount, rate, account, number of a record): the
// adviser's import reads it as a value, and a spreadsheet cannot run it.
const CSV_PLAIN_NUMBER = /^-?\d+(?:[.,]\d+)?$/;

// A spreadsheet runs a cell that starts with one of these as a formula
// ("=HYPERLINK(...)" in a customer name opens a web address on a click).
const CSV_FORMULA_START = /^[=+\-@\t\r]/;

// Always quoted: semicolons, line breaks and edge blanks survive any reader.
// A text that a spreadsheet would take for a formula gets a leading
// apostrophe, which spreadsheets read as "this is text".
export function quoteCsvField(value: unknown): string {
  const raw = value === null || value === undefined ? "" : String(value);
  const text = CSV_FORMULA_START.test(raw) && !CSV_PLAIN_NUMBER.test(raw) ? `'${raw}` : raw;
  return `"${text.replace(/"/g, '""')}"`;
}

// The good-customers export puts each customer on one line.
export function quoteCsvFieldSingleLine(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value);
  return quoteCsvField(text.replace(/\r?\n/g, " "));
}
