// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { buttonByText, click, render, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { tableRows } from "../../test/repositoryFixtures";
import { RefundsCreditsPage } from "./RefundsCreditsPage";
import * as refunds from "./refunds";
import { listRefundsCredits } from "./refunds";

const page = setUpPageTests({ listHeight: 2000 });

const field = (container: HTMLElement, label: string) =>
  container.querySelector(`[aria-label="${label}"]`) as HTMLInputElement | HTMLSelectElement;
const errorBox = (container: HTMLElement) => container.querySelector(".error-box")?.textContent ?? "";
const rows = (container: HTMLElement) =>
  [...container.querySelectorAll("tbody tr")].map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent));

describe("refunds and credits page", () => {
  it("records 12,50 as a refund and a credit, newest first, and clears the fields", async () => {
    page.view = await render(<RefundsCreditsPage />);
    const { container } = page.view;
    await typeInto(field(container, "Datum"), "2026-03-01");
    await typeInto(field(container, "Betrag"), "12,50");
    await typeInto(field(container, "Grund / Text"), "Doppelt bezahlt");
    await click(buttonByText(container, "Erfassen"));
    await waitFor(() => rows(container).length === 1);
    expect(rows(container)[0]).toEqual(["2026-03-01", "Rückzahlung", "Doppelt bezahlt", "12,50\u00a0€"]);
    expect([field(container, "Betrag").value, field(container, "Grund / Text").value]).toEqual(["", ""]);

    await typeInto(field(container, "Art"), "credit");
    await typeInto(field(container, "Datum"), "2026-04-02");
    await typeInto(field(container, "Betrag"), "30");
    await click(buttonByText(container, "Erfassen"));
    await waitFor(() => rows(container).length === 2);
    expect(rows(container).map((row) => row.slice(0, 2))).toEqual([
      ["2026-04-02", "Gutschrift"],
      ["2026-03-01", "Rückzahlung"],
    ]);
    expect(errorBox(container)).toBe("");
  });

  it("keeps a new entry when the list read at opening answers after the one that follows it", async () => {
    let releaseOpening = () => {};
    const opening = new Promise<void>((resolve) => (releaseOpening = resolve));
    const read = listRefundsCredits;
    const spy = vi.spyOn(refunds, "listRefundsCredits").mockImplementationOnce(async () => {
      const listed = await read();
      await opening;
      return listed;
    });
    page.view = await render(<RefundsCreditsPage />);
    const { container } = page.view;
    await typeInto(field(container, "Datum"), "2026-03-01");
    await typeInto(field(container, "Betrag"), "12,50");
    await click(buttonByText(container, "Erfassen"));
    await waitFor(() => rows(container).length === 1);
    releaseOpening();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(rows(container).map((row) => row[3])).toEqual(["12,50\u00a0€"]);
    spy.mockRestore();
  });

  it.each([
    ["abc", "„Betrag“ ist keine gültige Zahl: „abc“."],
    ["-5", "„Betrag“ darf nicht negativ sein."],
    ["1000000000000", "„Betrag“ darf höchstens 999.999.999,99 sein."],
  ])("says what is wrong with %j and records nothing", async (typed, problem) => {
    page.view = await render(<RefundsCreditsPage />);
    const { container } = page.view;
    await typeInto(field(container, "Betrag"), typed);
    await click(buttonByText(container, "Erfassen"));
    await waitFor(() => errorBox(container) !== "");
    expect(errorBox(container)).toBe(problem);
    expect(field(container, "Betrag").value).toBe(typed);
    expect(await listRefundsCredits()).toEqual([]);
  });

  it("refuses an emptied date and records nothing", async () => {
    page.view = await render(<RefundsCreditsPage />);
    const { container } = page.view;
    await typeInto(field(container, "Datum"), "");
    await typeInto(field(container, "Betrag"), "5");
    await click(buttonByText(container, "Erfassen"));
    await waitFor(() => errorBox(container) !== "");
    expect(errorBox(container)).toBe("Bitte „Datum“ ausfüllen.");
    expect(await listRefundsCredits()).toEqual([]);
  });

  it("ignores an empty amount and shows a refused write", async () => {
    page.view = await render(<RefundsCreditsPage />);
    const { container } = page.view;
    await click(buttonByText(container, "Erfassen"));
    expect(await listRefundsCredits()).toEqual([]);
    expect(errorBox(container)).toBe("");

    await (await getDb()).execute(
      "CREATE TRIGGER refuse_refund BEFORE INSERT ON refunds_credits BEGIN SELECT RAISE(ABORT, 'gesperrt'); END",
    );
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await typeInto(field(container, "Betrag"), "5");
    await click(buttonByText(container, "Erfassen"));
    await waitFor(() => errorBox(container) !== "");
    quiet.mockRestore();
    expect(errorBox(container)).toContain("Eintrag konnte nicht erfasst werden:");
    expect(errorBox(container)).toContain("gesperrt");
    expect(await tableRows("refunds_credits")).toEqual([]);
  });
});
