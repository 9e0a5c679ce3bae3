// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { buttonByText, click, render, settle, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { itemRecord, seedCustomer, seedInvoice } from "../invoices/invoiceFixtures";
import { saveInvoiceItems } from "../invoices/invoiceItems";
import { addLegacyJournalEntry } from "./accountParties";
import { saveAccountingSettings, saveOutputTaxAccounts } from "./accountingSettings";
import { BookingIntegrationPage } from "./BookingIntegrationPage";
import { BookingMigrationPage } from "./BookingMigrationPage";
import { assertLedgerInvariants } from "./ledgerInvariants";

const page = setUpPageTests({ listHeight: 2000 });

const rowTexts = (container: HTMLElement, label: string) =>
  [...container.querySelectorAll(`[aria-label="${label}"] tbody tr`)].map((row) =>
    [...row.querySelectorAll("td")].map((td) => (td.textContent ?? "").trim()),
  );

const count = async (table: string) => Number((await (await getDb()).select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))[0].n);

describe("booking integration page", () => {
  it.each([
    ["the invoices", ["FROM invoices i"], "database is locked"],
    ["the accounts", ["FROM accounting_settings"], "disk I/O error"],
    // Read at the same time; the invoices' failure is the one named.
    ["both", ["FROM invoices i", "FROM accounting_settings"], "database is locked"],
  ])("names a failed load of %s instead of offering nothing", async (_, fromClauses, cause) => {
    await seedCustomer();
    await seedInvoice("i-1", 1001, { status: "sent" });
    page.db!.hook = async (command, args, next) => {
      const query = String((args as { query?: string }).query ?? "");
      if (query.includes("FROM invoices i") && fromClauses.includes("FROM invoices i")) throw "database is locked";
      if (query.includes("FROM accounting_settings") && fromClauses.includes("FROM accounting_settings")) throw "disk I/O error";
      return next();
    };
    page.view = await render(<BookingIntegrationPage />);
    const { container } = page.view;
    await waitFor(() => container.querySelector('[role="alert"]')?.textContent === `Buchungsintegration konnte nicht geladen werden: ${cause}`);
    await settle();
    expect(container.querySelector('[role="alert"]')?.textContent).toBe(`Buchungsintegration konnte nicht geladen werden: ${cause}`);
  });

  it("offers issued invoices only, prepares one once and names missing accounts", async () => {
    await seedCustomer();
    await seedInvoice("i-1", 1001, { status: "sent", title: "Fassade" });
    await seedInvoice("i-2", 1002, { status: "draft" });
    await seedInvoice("i-3", 1003, { status: "paid", vat_rate: 7 });
    await saveInvoiceItems("i-1", [itemRecord("a", 1, 3, 0.125), itemRecord("b", 2, 1, 10.005)]);
    await saveInvoiceItems("i-3", [itemRecord("c", 1, 1, 10)]);
    await saveAccountingSettings({ chart: "SKR03", revenue19: "8400" });
    await saveOutputTaxAccounts({ outputTax19: "1776" });
    page.view = await render(<BookingIntegrationPage />);
    const { container } = page.view;
    await waitFor(() => container.querySelector('[aria-label="Ausgangsrechnungen"] tbody tr'));
    expect(rowTexts(container, "Ausgangsrechnungen").map((row) => row.slice(0, 2))).toEqual([
      ["1003", ""],
      ["1001", "Fassade"],
    ]);
    expect(container.textContent).toContain("19 % USt: 1776 · 7 % USt: fehlt");
    const buttons = () => [...container.querySelectorAll<HTMLButtonElement>('[aria-label="Ausgangsrechnungen"] tbody button')];
    await click(buttons()[1]);
    await waitFor(() => container.textContent?.includes("Buchungssatz für 1001 vorbereitet."));
    await click(buttons()[1]);
    await settle();
    expect(await count("booking_batches")).toBe(1);
    await click(buttons()[0]);
    await waitFor(() => container.textContent?.includes("Erlöskonto für 7% fehlt."));
    expect(await count("booking_batches")).toBe(1);
    await assertLedgerInvariants(await getDb());
  });
});

describe("booking migration page", () => {
  it("shows the figures, takes a row over and reloads", async () => {
    await addLegacyJournalEntry({
      bookingDate: "2026-02-10",
      documentType: "payment",
      documentId: "pay-1",
      documentNumber: "RE-1001",
      text: "Zahlung",
      debitAccount: "1200",
      creditAccount: "8400",
      amount: 119,
    });
    await addLegacyJournalEntry({
      bookingDate: "2026-02-11",
      documentType: "payment",
      documentId: "pay-2",
      documentNumber: "",
      text: "Zahlung",
      debitAccount: "1200",
      creditAccount: "",
      amount: 5,
    });
    page.view = await render(<BookingMigrationPage />);
    const { container } = page.view;
    const figures = () => [...container.querySelectorAll("[data-figure] strong")].map((node) => node.textContent);
    await waitFor(() => container.querySelector('[aria-label="Offene Altbuchungen"] tbody tr'));
    expect(figures()).toEqual(["2", "0", "2"]);
    expect(rowTexts(container, "Offene Altbuchungen").map((row) => row.slice(0, 5))).toEqual([
      ["10.02.2026", "RE-1001", "1200", "8400", "119"],
      ["11.02.2026", "–", "1200", "", "5"],
    ]);
    const buttons = () => [...container.querySelectorAll<HTMLButtonElement>('[aria-label="Offene Altbuchungen"] tbody button')];
    await click(buttons()[1]);
    await waitFor(() => container.textContent?.includes("Legacy-Buchung ist unvollständig."));
    await click(buttons()[0]);
    await waitFor(() => container.textContent?.includes("Altbuchung übernommen."));
    await waitFor(() => figures().join() === "2,1,1");
    expect(rowTexts(container, "Offene Altbuchungen")).toHaveLength(1);
    expect(buttonByText(container, "Übernehmen")).toBeTruthy();
    await assertLedgerInvariants(await getDb());
  });
});
