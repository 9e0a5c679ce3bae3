// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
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
    await saveIncomingInvoice({ invoiceNumber: "L-77", supplier: "Farbenwerk", invoiceDate: "2026-02-10", netAmount: 100, vatRate: 19 });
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
  });
});
