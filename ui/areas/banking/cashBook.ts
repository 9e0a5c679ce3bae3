import { saveListReportPdf, type ListReportColumn } from "../../documents/listReport";
import { formatEuro } from "../../lib/format";
import { daysInMonth } from "../../lib/calendarDate";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { listFinanceTransactions, type CashBankAccount, type FinanceTransaction } from "./cashBank";
import { listCashClosings, type CashClosing } from "./cashClosings";

// The figures of the cash book page and its monthly list, all summed in
// whole cents. Months are handled as text so that no time zone moves a day
// into the neighbouring month.

export const INVALID_MONTH_TEXT = "Bitte einen gültigen Monat auswählen.";
export const NO_CASH_MOVEMENTS_TEXT = "Für den ausgewählten Monat sind keine Kassenbuchungen vorhanden.";

const MONTH_NAMES = [
  "Januar", "Februar", "März", "April", "Mai", "Juni",
  "Juli", "August", "September", "Oktober", "November", "Dezember",
];

export interface CashMonth {
  first: string;
  last: string;
  label: string;
}

// The month field may render as plain text, so its value is checked here.
export function cashMonth(field: string): CashMonth | null {
  const match = /^(\d{4})-(\d{2})$/.exec(field.trim());
  if (!match) return null;
  const year = Number(match[1]);
  const month = Number(match[2]);
  if (year === 0 || month < 1 || month > 12) return null;
  return {
    first: `${match[1]}-${match[2]}-01`,
    last: `${match[1]}-${match[2]}-${String(daysInMonth(year, month)).padStart(2, "0")}`,
    label: `${MONTH_NAMES[month - 1]} ${match[1]}`,
  };
}

export interface DayFigures {
  incomeCents: number;
  expenseCents: number;
}

export function dayFigures(movements: readonly FinanceTransaction[], accountId: string, day: string): DayFigures {
  let incomeCents = 0;
  let expenseCents = 0;
  for (const movement of movements) {
    if (movement.accountId !== accountId || movement.bookingDate !== day) continue;
    const cents = eurosToCents(movement.amount);
    if (cents > 0) incomeCents += cents;
    else expenseCents -= cents;
  }
  return { incomeCents, expenseCents };
}

function movementCents(movements: readonly FinanceTransaction[], accountId: string, onDay: (day: string) => boolean): number {
  return movements
    .filter((m) => m.accountId === accountId && onDay(m.bookingDate))
    .reduce((sum, m) => sum + eurosToCents(m.amount), 0);
}

// The balance on the morning of the month's first day. A count before the
// month is carried forward by the movements after its day; an opening balance
// within the month is carried back by the month's movements before its day.
export function monthOpeningCents(
  closings: readonly CashClosing[],
  movements: readonly FinanceTransaction[],
  accountId: string,
  month: CashMonth,
): number {
  const own = closings.filter((closing) => closing.accountId === accountId);
  const before = own.filter((c) => c.closingDate < month.first).sort((a, b) => b.closingDate.localeCompare(a.closingDate))[0];
  if (before) {
    const later = (day: string) => day > before.closingDate && day < month.first;
    return eurosToCents(before.countedBalance) + movementCents(movements, accountId, later);
  }
  const within = own
    .filter((c) => c.closingDate >= month.first && c.closingDate <= month.last)
    .sort((a, b) => a.closingDate.localeCompare(b.closingDate))[0];
  if (within) {
    const earlier = (day: string) => day >= month.first && day < within.closingDate;
    return eurosToCents(within.openingBalance) - movementCents(movements, accountId, earlier);
  }
  return 0;
}

export interface CashBookRow {
  bookingDate: string;
  text: string;
  reference: string;
  incomeCents: number;
  expenseCents: number;
  balanceCents: number;
}

// The month's movements (as listed, newest first) oldest first with a
// running balance, then "SUMMEN".
export function cashBookRows(
  movements: readonly FinanceTransaction[],
  accountId: string,
  month: CashMonth,
  openingCents: number,
): CashBookRow[] {
  // The movements come newest first; reversed before the stable sort, a day's
  // movements keep the order in which they were booked.
  const inMonth = movements
    .filter((m) => m.accountId === accountId && m.bookingDate >= month.first && m.bookingDate <= month.last)
    .reverse()
    .sort((a, b) => a.bookingDate.localeCompare(b.bookingDate));
  let balance = openingCents;
  let income = 0;
  let expense = 0;
  const rows: CashBookRow[] = inMonth.map((m) => {
    const cents = eurosToCents(m.amount);
    balance += cents;
    const row = {
      bookingDate: m.bookingDate,
      text: m.text,
      reference: m.reference,
      incomeCents: cents > 0 ? cents : 0,
      expenseCents: cents < 0 ? -cents : 0,
      balanceCents: balance,
    };
    income += row.incomeCents;
    expense += row.expenseCents;
    return row;
  });
  if (rows.length === 0) return rows;
  rows.push({ bookingDate: "", text: "SUMMEN", reference: "", incomeCents: income, expenseCents: expense, balanceCents: balance });
  return rows;
}

const euroOrEmpty = (cents: number) => (cents === 0 ? "" : formatEuro(centsToEuros(cents)));

export const CASH_BOOK_COLUMNS: ListReportColumn<CashBookRow>[] = [
  { label: "Datum", value: (row) => row.bookingDate },
  { label: "Text", value: (row) => row.text || "—" },
  { label: "Referenz", value: (row) => row.reference },
  { label: "Einnahme", value: (row) => euroOrEmpty(row.incomeCents), align: "right" },
  { label: "Ausgabe", value: (row) => euroOrEmpty(row.expenseCents), align: "right" },
  { label: "Bestand", value: (row) => formatEuro(centsToEuros(row.balanceCents)), align: "right" },
];

export function cashBookTitle(month: CashMonth, accountName: string, openingCents: number): string {
  return `Kassenbuch ${month.label} – ${accountName || "Kasse"} – Anfangsbestand ${formatEuro(centsToEuros(openingCents))}`;
}

// Saves the month's cash book through the PDF dialog and answers the line the
// page shows: empty when the dialog was cancelled. Failures of loading or
// saving are thrown for the page to report.
export async function exportCashBookPdf(account: CashBankAccount, monthField: string): Promise<string> {
  const month = cashMonth(monthField);
  if (!month) return INVALID_MONTH_TEXT;
  const movements = await listFinanceTransactions("1900-01-01", month.last);
  const openingCents = monthOpeningCents(await listCashClosings(account.id), movements, account.id, month);
  const rows = cashBookRows(movements, account.id, month, openingCents);
  if (rows.length === 0) return NO_CASH_MOVEMENTS_TEXT;
  const saved = await saveListReportPdf(
    `kassenbuch_${monthField.trim()}.pdf`,
    cashBookTitle(month, account.name, openingCents),
    rows,
    CASH_BOOK_COLUMNS,
  );
  return saved ? `Kassenbuch ${month.label} wurde als PDF gespeichert.` : "";
}
