import { describe, expect, it } from "vitest";
import { quoteReportColumns, validUntilProblem } from "./quotesList";
import type { Quote } from "./quotes";

describe("validity of a quote", () => {
  const createdAt = "2026-03-02T12:00:00.000Z";
  it.each<[string, string | null]>([
    ["", null],
    ["2026-03-02", null],
    ["2026-04-01", null],
    ["2026-03-01", "„Gültig bis“ darf nicht vor dem Angebotsdatum (02.03.2026) liegen."],
    ["2025-12-31", "„Gültig bis“ darf nicht vor dem Angebotsdatum (02.03.2026) liegen."],
  ])("valid until %j", (validUntil, problem) => {
    expect(validUntilProblem({ validUntil, createdAt })).toBe(problem);
  });
});

describe("printed quote list", () => {
  // The printed list shows the date as stored, as the screen list does.
  it.each<[string, string]>([
    ["2026-03-05", "2026-03-05"],
    ["", "—"],
  ])("prints valid until %j as %j", (validUntil, printed) => {
    const row = { id: "q-1", quoteNumber: 1000, title: "Flur", customerName: "Muster", status: "sent", validUntil } as Quote;
    expect(quoteReportColumns.map((column) => column.value(row))).toEqual(["1000", "Flur", "Muster", "Versendet", printed]);
  });
});
