import { describe, expect, it } from "vitest";
import { daysInMonth, isCalendarDate } from "./calendarDate";

describe("calendar dates as text", () => {
  it.each([
    ["2024-02-29", true],
    ["2025-02-29", false],
    ["2000-02-29", true],
    ["2100-02-29", false],
    ["2026-04-31", false],
    ["2026-12-31", true],
    ["2026-13-01", false],
    ["2026-00-10", false],
    ["2026-03-00", false],
    ["2026-03-5", false],
    ["2026-03", false],
    [" 2026-03-05", false],
    ["", false],
    [null, false],
    [20260305, false],
  ])("%j is a calendar date: %s", (text, expected) => {
    expect(isCalendarDate(text)).toBe(expected);
  });

  it("gives each month its length, February by the Gregorian leap rule", () => {
    expect(Array.from({ length: 12 }, (_, index) => daysInMonth(2026, index + 1))).toEqual([31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]);
    expect([2028, 2100, 2000].map((year) => daysInMonth(year, 2))).toEqual([29, 28, 29]);
  });
});
