// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { todayIso } from "../../lib/format";
import { deferred } from "../../test/deferred";
import { buttonByText, click, render, typeInto, typeKeys, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { tableRows } from "../../test/repositoryFixtures";
import { CashBookPage } from "./CashBookPage";
import { createCashBankAccount, createFinanceTransaction } from "./cashBank";

const page = setUpPageTests({ listHeight: 2000 });

const field = (container: HTMLElement, label: string) =>
  container.querySelector(`[aria-label="${label}"]`) as HTMLInputElement | HTMLSelectElement;
const figure = (container: HTMLElement, name: string) => container.querySelector(`[data-figure="${name}"]`)?.textContent;
const errorBox = (container: HTMLElement) => container.querySelector(".error-box")?.textContent ?? "";
const infoLine = (container: HTMLElement) => container.querySelector(".cash-book-message")?.textContent ?? "";
const closingRows = (container: HTMLElement) =>
  [...container.querySelectorAll(".cash-book-closings tbody tr")].map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent));

async function cashBoxWithToday() {
  await createCashBankAccount({ name: "Bankkonto", accountType: "bank" });
  const kasse = await createCashBankAccount({ name: "Hauptkasse", accountType: "cash" });
  await createFinanceTransaction({ accountId: kasse, bookingDate: todayIso(), amount: 20, text: "Barverkauf" });
  await createFinanceTransaction({ accountId: kasse, bookingDate: todayIso(), amount: -5.5, text: "Porto" });
  await createFinanceTransaction({ accountId: kasse, bookingDate: "2025-01-02", amount: 99, text: "Früher" });
  return kasse;
}

describe("cash book page", () => {
  it("figures today in cents from the typed opening balance and saves the day's closing once, overwritten by a second save", async () => {
    const kasse = await cashBoxWithToday();
    page.view = await render(<CashBookPage />);
    const { container } = page.view;
    await waitFor(() => field(container, "Kasse").value === kasse);
    expect([...(field(container, "Kasse") as HTMLSelectElement).options].map((o) => o.text)).toEqual(["Kasse wählen", "Hauptkasse"]);
    await waitFor(() => figure(container, "income") === "20,00\u00a0€");
    expect(figure(container, "expense")).toBe("5,50\u00a0€");
    expect(container.querySelectorAll(".cash-book-movements tbody tr")).toHaveLength(3);

    await typeInto(field(container, "Anfangsbestand"), "150,50");
    expect(figure(container, "calculated")).toBe("165,00\u00a0€");
    await typeInto(field(container, "Gezählter Bestand"), "160");
    await typeInto(field(container, "Notiz"), "Fehlbetrag");
    await click(buttonByText(container, "Tagesabschluss speichern"));
    await waitFor(() => closingRows(container).length === 1);
    expect(closingRows(container)[0].slice(1)).toEqual(["150,50\u00a0€", "20,00\u00a0€", "5,50\u00a0€", "165,00\u00a0€", "160,00\u00a0€", "-5,00\u00a0€"]);
    expect(field(container, "Notiz").value).toBe("Fehlbetrag");

    await typeInto(field(container, "Anfangsbestand"), "");
    await typeInto(field(container, "Gezählter Bestand"), "1.234,56");
    await click(buttonByText(container, "Tagesabschluss speichern"));
    await waitFor(() => closingRows(container)[0]?.[1] === "0,00\u00a0€");
    expect(await tableRows("cash_closings")).toMatchObject([
      { account_id: kasse, closing_date: todayIso(), opening_balance: 0, calculated_balance: 14.5, counted_balance: 1234.56, difference: 1220.06 },
    ]);
  });

  it.each([["Anfangsbestand"], ["Gezählter Bestand"]])("names an unreadable %s and saves nothing", async (label) => {
    await cashBoxWithToday();
    page.view = await render(<CashBookPage />);
    const { container } = page.view;
    await waitFor(() => figure(container, "income") === "20,00\u00a0€");
    await typeInto(field(container, label), "abc");
    await click(buttonByText(container, "Tagesabschluss speichern"));
    expect(errorBox(container)).toBe(`„${label}“ ist keine gültige Zahl: „abc“.`);
    expect(await tableRows("cash_closings")).toEqual([]);
  });

  it("shows no calculated balance from a refused opening balance, says so, and saving focuses it", async () => {
    await cashBoxWithToday();
    page.view = await render(<CashBookPage />);
    const { container } = page.view;
    await waitFor(() => figure(container, "income") === "20,00\u00a0€");
    await typeKeys(field(container, "Anfangsbestand"), "150,5x");
    expect(figure(container, "calculated")).toBe("—");
    expect(container.querySelector(".totals-incomplete")?.textContent).toBe("Summen unvollständig: „Anfangsbestand“ ist nicht lesbar.");
    await click(buttonByText(container, "Tagesabschluss speichern"));
    expect(document.activeElement).toBe(field(container, "Anfangsbestand"));
    expect(await tableRows("cash_closings")).toEqual([]);

    await typeInto(field(container, "Anfangsbestand"), "150,5");
    expect(figure(container, "calculated")).toBe("165,00\u00a0€");
    expect(container.querySelector(".totals-incomplete")).toBeNull();
  });

  it("makes the month's PDF: busy while it runs, silent when cancelled, the cause on failure, a word on a bad month", async () => {
    await cashBoxWithToday();
    page.view = await render(<CashBookPage />);
    const { container } = page.view;
    await waitFor(() => figure(container, "income") === "20,00\u00a0€");
    const dialog = deferred<string | null>();
    page.db!.hook = async (command, _args, next) => (command === "plugin:dialog|save" ? dialog.promise : next());
    await click(buttonByText(container, "Kassenbuch als PDF"));
    await waitFor(() => buttonByText(container, "PDF wird erstellt..."));
    expect(buttonByText(container, "PDF wird erstellt...")!.disabled).toBe(true);
    dialog.resolve(null);
    await waitFor(() => buttonByText(container, "Kassenbuch als PDF") && !buttonByText(container, "Kassenbuch als PDF")!.disabled);
    expect(infoLine(container)).toBe("");

    page.db!.hook = async (command, _args, next) => {
      if (command === "plugin:dialog|save") return "/tmp/kassenbuch.pdf";
      if (command === "export_html_pdf") throw new Error("Konverter fehlt");
      return next();
    };
    await click(buttonByText(container, "Kassenbuch als PDF"));
    await waitFor(() => infoLine(container).startsWith("PDF konnte nicht gespeichert werden: "));
    expect(infoLine(container)).toContain("Konverter fehlt");

    await typeInto(field(container, "Monat"), "2026-13");
    await click(buttonByText(container, "Kassenbuch als PDF"));
    await waitFor(() => infoLine(container) === "Bitte einen gültigen Monat auswählen.");
  });
});
