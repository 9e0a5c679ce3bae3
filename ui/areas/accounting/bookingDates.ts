import { daysInMonth, isCalendarDate } from "../../lib/calendarDate";

// Booking dates as the ledger compares them: plain "YYYY-MM-DD" text. Periods,
// the trial balance and the close all select by text range, so "2026-03-5"
// would sort after "2026-03-31" and drop out of its own month. Only real
// calendar dates in that exact form are let through.

export function invalidDateMessage(text: string): string {
  return `Ungültiges Datum „${text}“: bitte im Format JJJJ-MM-TT angeben.`;
}

export const isBookingDate = isCalendarDate;

export function assertBookingDate(text: unknown): string {
  if (!isBookingDate(text)) throw new Error(invalidDateMessage(String(text ?? "")));
  return text;
}

export interface PeriodBounds {
  periodKey: string;
  startDate: string;
  endDate: string;
}

// Computed on the text alone: a Date object would move the month end in time
// zones far from UTC.
export function periodBoundsOf(date: string): PeriodBounds {
  const periodKey = assertBookingDate(date).slice(0, 7);
  const year = Number(periodKey.slice(0, 4));
  const month = Number(periodKey.slice(5, 7));
  const lastDay = String(daysInMonth(year, month)).padStart(2, "0");
  return { periodKey, startDate: `${periodKey}-01`, endDate: `${periodKey}-${lastDay}` };
}

// The first day of the month after the one that ends on `endDate`.
export function dayAfterPeriodEnd(endDate: string): string {
  const year = Number(endDate.slice(0, 4));
  const month = Number(endDate.slice(5, 7));
  return month === 12 ? `${String(year + 1).padStart(4, "0")}-01-01` : `${endDate.slice(0, 4)}-${String(month + 1).padStart(2, "0")}-01`;
}
