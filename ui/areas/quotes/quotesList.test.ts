import { describe, expect, it } from "vitest";
import { validUntilProblem } from "./quotesList";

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
