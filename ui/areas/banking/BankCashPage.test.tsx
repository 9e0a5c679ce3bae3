// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { buttonByText, click, render, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { tableRows } from "../../test/repositoryFixtures";
import { BankCashPage, accountOptionText } from "./BankCashPage";
import { createCashBankAccount, createFinanceTransaction } from "./cashBank";

const page = setUpPageTests({ listHeight: 2000 });

const field = (container: HTMLElement, label: string) =>
  container.querySelector(`[aria-label="${label}"]`) as HTMLInputElement | HTMLSelectElement;
const figure = (container: HTMLElement, name: string) => container.querySelector(`[data-figure="${name}"]`)?.textContent;
const errorBox = (container: HTMLElement) => container.querySelector(".error-box")?.textContent ?? "";
const movementRows = (container: HTMLElement) =>
  [...container.querySelectorAll("tbody tr")].map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent));

describe("bank and cash page", () => {
  it("names an account by name, kind and the end of its id", () => {
    expect(accountOptionText({ id: "abcdef-1234", name: "Volksbank", accountType: "bank", ledgerAccount: "", iban: "", active: true })).toBe(
      "Volksbank · Bank · 1234",
    );
  });

  it("creates an account through both prompts, books in German notation and deactivates after asking", async () => {
    const prompt = vi.spyOn(window, "prompt").mockReturnValueOnce("Sparkasse").mockReturnValueOnce("1200");
    page.view = await render(<BankCashPage />);
    const { container } = page.view;
    await click(buttonByText(container, "Bank"));
    await waitFor(() => figure(container, "accounts") === "1");
    expect(prompt.mock.calls).toEqual([
      ["Name des Bankkontos", "Geschäftskonto"],
      ["Buchhaltungskonto laut Steuerberater", ""],
    ]);
    expect(await tableRows("cash_bank_accounts")).toMatchObject([{ name: "Sparkasse", account_type: "bank", ledger_account: "1200", iban: "", active: 1 }]);
    // The first account is chosen by itself.
    await waitFor(() => (field(container, "Konto") as HTMLSelectElement).value !== "");

    await typeInto(field(container, "Betrag"), "12,50");
    await typeInto(field(container, "Buchungstext"), "Anzahlung");
    await click(buttonByText(container, "Buchen"));
    await waitFor(() => figure(container, "movements") === "1");
    expect(field(container, "Betrag").value).toBe("");
    expect(field(container, "Buchungstext").value).toBe("");
    await typeInto(field(container, "Betrag"), "-7,5");
    await click(buttonByText(container, "Buchen"));
    await waitFor(() => figure(container, "movements") === "2");
    expect(figure(container, "balance")).toBe("5,00\u00a0€");
    expect(movementRows(container).map((row) => [row[4], row[5]]).sort()).toEqual([["-7,50\u00a0€", "offen"], ["12,50\u00a0€", "offen"]]);

    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    await click(buttonByText(container, "Konto deaktivieren"));
    expect(confirm).toHaveBeenLastCalledWith('Konto "Sparkasse" wirklich deaktivieren?\n\nVorhandene Buchungen bleiben erhalten.');
    expect(figure(container, "accounts")).toBe("1");
    await click(buttonByText(container, "Konto deaktivieren"));
    await waitFor(() => figure(container, "accounts") === "0");
    expect((field(container, "Konto") as HTMLSelectElement).value).toBe("");
    expect(buttonByText(container, "Konto deaktivieren")?.disabled).toBe(true);
    // The movements stay listed with the account's name.
    expect(movementRows(container).map((row) => row[1])).toEqual(["Sparkasse", "Sparkasse"]);
  });

  it("books nothing for an amount that is no number and keeps the fields", async () => {
    await createCashBankAccount({ name: "Kasse", accountType: "cash" });
    page.view = await render(<BankCashPage />);
    const { container } = page.view;
    await waitFor(() => (field(container, "Konto") as HTMLSelectElement).value !== "");
    for (const typed of ["abc", "1,2,3"]) {
      await typeInto(field(container, "Betrag"), typed);
      await typeInto(field(container, "Referenz"), "R-1");
      await click(buttonByText(container, "Buchen"));
      expect(errorBox(container)).toBe(`„Betrag“ ist keine gültige Zahl: „${typed}“.`);
      expect(field(container, "Betrag").value).toBe(typed);
      expect(field(container, "Referenz").value).toBe("R-1");
    }
    expect(await tableRows("finance_transactions")).toEqual([]);

    await typeInto(field(container, "Betrag"), "1.234,56");
    await click(buttonByText(container, "Buchen"));
    await waitFor(() => figure(container, "movements") === "1");
    expect(errorBox(container)).toBe("");
    expect(await tableRows("finance_transactions")).toMatchObject([{ amount: 1234.56, reference: "R-1", reconciled: 0 }]);
  });

  it("shows the chosen period and a refusal of the store in the error box", async () => {
    const account = await createCashBankAccount({ name: "Bank", accountType: "bank" });
    await createFinanceTransaction({ accountId: account, bookingDate: "2020-01-15", amount: 40 });
    page.view = await render(<BankCashPage />);
    const { container } = page.view;
    await waitFor(() => figure(container, "accounts") === "1");
    expect(figure(container, "movements")).toBe("0");
    const [from, to] = [...container.querySelectorAll(".bank-cash-period input")] as HTMLInputElement[];
    await typeInto(from, "2020-01-01");
    await typeInto(to, "2020-01-31");
    await click(buttonByText(container, "Anzeigen"));
    await waitFor(() => figure(container, "movements") === "1");
    expect(figure(container, "balance")).toBe("40,00\u00a0€");

    setRestoreFlag(restartRequiredKey, true);
    await typeInto(field(container, "Betrag"), "5");
    await click(buttonByText(container, "Buchen"));
    await waitFor(() => errorBox(container).startsWith("Zahlung konnte nicht gebucht werden: "));
    expect(field(container, "Betrag").value).toBe("5");
    setRestoreFlag(restartRequiredKey, false);
    expect(await tableRows("finance_transactions")).toHaveLength(1);
  });
});
