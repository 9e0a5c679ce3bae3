// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { saveAccountingSettings } from "./accountingSettings";
import { listIncomingInvoices, saveIncomingInvoice } from "./incomingInvoices";
import { IncomingInvoicesPage } from "./IncomingInvoicesPage";

const page = setUpPageTests({ listHeight: 2000 });

describe("incoming invoices page: closing the dialog", () => {
  it("closes an untouched dialog at once, asks once an amount is typed, and stores it on Speichern", async () => {
    page.view = await render(<IncomingInvoicesPage />);
    const container = page.view.container;
    const modal = () => container.querySelector<HTMLElement>('[role="dialog"]');
    const question = () => container.querySelector<HTMLElement>('[role="alertdialog"]');
    const openNew = async () => {
      await click(buttonByText(container, "Eingangsrechnung"));
      await waitFor(() => modal());
    };
    const close = async () => {
      await click(buttonByText(modal()!, "Abbrechen"));
      await settle();
    };

    await openNew();
    await close();
    expect(question()).toBeNull();
    expect(modal()).toBeNull();

    await openNew();
    await typeInto(fieldByLabel(modal()!, "Rechnungsnummer")!, "RE-77");
    await typeInto(fieldByLabel(modal()!, "Nettobetrag")!, "100,50");
    await close();
    expect(question()?.textContent).toContain("Die Änderungen an Eingangsrechnung RE-77 sind noch nicht gespeichert.");
    await click(buttonByText(question()!, "Abbrechen"));
    expect((fieldByLabel(modal()!, "Nettobetrag") as HTMLInputElement).value).toBe("100,50");
    await close();
    await click(buttonByText(question()!, "Speichern"));
    await waitFor(() => modal() === null);
    expect((await listIncomingInvoices()).map((invoice) => [invoice.invoiceNumber, invoice.netAmount])).toEqual([["RE-77", 100.5]]);
  });
});

describe("incoming invoices page: list", () => {
  it("names a failed load instead of claiming no invoices were entered, and shows them once the list reads again", async () => {
    await saveIncomingInvoice({ invoiceNumber: "L-77", supplier: "Farbenwerk", invoiceDate: "2026-02-10", dueDate: "2026-03-12", netAmount: 100, vatRate: 19 });
    let failLoad = true;
    page.db!.hook = (command, args, next) =>
      failLoad && String((args as { query?: string }).query ?? "").includes("FROM incoming_invoices ORDER BY")
        ? Promise.reject(new Error("database is locked"))
        : next();
    page.view = await render(<IncomingInvoicesPage />);
    const { container } = page.view;
    const alert = () => container.querySelector('[role="alert"]')?.textContent ?? "";
    await waitFor(() => alert() === "Eingangsrechnungen konnten nicht geladen werden: database is locked");
    expect(container.textContent).not.toContain("Noch keine Eingangsrechnungen erfasst.");

    failLoad = false;
    await click(buttonByText(container, "Eingangsrechnung"));
    await waitFor(() => container.querySelector('[role="dialog"]'));
    await typeInto(fieldByLabel(container.querySelector<HTMLElement>('[role="dialog"]')!, "Rechnungsnummer")!, "L-78");
    await click(buttonByText(container.querySelector<HTMLElement>('[role="dialog"]')!, "Speichern"));
    await waitFor(() => container.querySelector('[data-incoming-id]') !== null && alert() === "");
    expect([...container.querySelectorAll("[data-incoming-id] strong")].map((cell) => cell.textContent).sort()).toEqual(["L-77", "L-78"]);
    // The invoice date as stored, the due date for reading.
    const row = [...container.querySelectorAll("[data-incoming-id]")].find((shown) => shown.textContent!.includes("L-77"))!;
    expect([...row.querySelectorAll("td")].slice(0, 4).map((cell) => cell.textContent)).toEqual(["L-77", "Farbenwerk", "2026-02-10", "12.03.2026"]);
  });
});

describe("incoming invoices page: booking", () => {
  it("prepares the booking only from what is shown and stored, and names why a booked amount cannot change", async () => {
    await saveAccountingSettings({ chart: "SKR03", expenseDefault: "4900", inputTax19: "1576" });
    await saveIncomingInvoice({ invoiceNumber: "L-77", supplier: "Farbenwerk", invoiceDate: "2026-02-10", netAmount: 100, vatRate: 19 });
    page.view = await render(<IncomingInvoicesPage />);
    const { container } = page.view;
    const row = await waitFor(() => container.querySelector("[data-incoming-id]"));
    await act(async () => {
      row.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    });
    const modal = await waitFor(() => container.querySelector<HTMLElement>('[role="dialog"]'));
    const status = () => modal.querySelector('[role="status"]')?.textContent ?? "";
    const batches = async () =>
      (await getDb()).select<{ total_debit: number }>("SELECT total_debit FROM booking_batches ORDER BY created_at");

    await typeInto(fieldByLabel(modal, "Nettobetrag")!, "200");
    await click(buttonByText(modal, "Buchung vorbereiten"));
    await waitFor(() => status() === "FEHLER: Die Änderungen an der Eingangsrechnung sind noch nicht gespeichert. Bitte zuerst speichern.");
    expect(await batches()).toEqual([]);

    // A slow list read after the save: "gespeichert" must not show while
    // the dialog still ignores the next press.
    page.db!.hook = async (command, args, next) => {
      if (String((args as { query?: string }).query ?? "").includes("FROM incoming_invoices ORDER BY")) {
        await new Promise((resolve) => setTimeout(resolve, 300));
      }
      return next();
    };
    await click(buttonByText(modal, "Speichern"));
    await waitFor(() => status() === "Eingangsrechnung gespeichert.");
    await click(buttonByText(modal, "Buchung vorbereiten"));
    await waitFor(() => status() === "Buchungssatz vorbereitet.");
    expect(await batches()).toEqual([{ total_debit: 238 }]);

    await typeInto(fieldByLabel(modal, "Nettobetrag")!, "300");
    await click(buttonByText(modal, "Speichern"));
    await waitFor(() => status().startsWith("FEHLER BEIM SPEICHERN: Eingangsrechnung ist bereits zur Buchung vorbereitet"));
    expect((await listIncomingInvoices()).map((invoice) => invoice.grossAmount)).toEqual([238]);
  });
});
