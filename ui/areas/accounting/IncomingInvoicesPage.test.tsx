// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { listIncomingInvoices } from "./incomingInvoices";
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
