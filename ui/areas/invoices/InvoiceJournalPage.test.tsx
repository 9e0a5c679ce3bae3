// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { saveFileDialog } from "../../documents/fileExchange";
import { exportJournalPdf } from "../../documents/pdfExportBridge";
import { saveTextFileDialog } from "../../documents/saveTextFileDialog";
import { click, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { ensureAllPaymentTables, insertAllocation, insertOldPayment, insertReversal, seedInvoice, seedPaymentCustomer } from "../payments/paymentFixtures";
import { requiredButton, requiredField } from "../services/pageTestSupport";
import * as journalExport from "./invoiceJournalExport";
import { InvoiceJournalPage } from "./InvoiceJournalPage";

vi.mock("../../documents/saveTextFileDialog", () => ({ saveTextFileDialog: vi.fn() }));
vi.mock("../../documents/fileExchange", async (original) => ({
  ...(await original<typeof import("../../documents/fileExchange")>()),
  saveFileDialog: vi.fn(),
}));
vi.mock("../../documents/pdfExportBridge", async (original) => ({
  ...(await original<typeof import("../../documents/pdfExportBridge")>()),
  exportJournalPdf: vi.fn(),
}));

const page = setUpPageTests({ clearMocks: true, listHeight: 40 * 60 });
const root = () => page.view!.container;
const text = () => root().textContent ?? "";
const button = (label: string) => requiredButton(root(), label);
const field = (label: string) => requiredField(root(), label);
const shownNumbers = () => [...root().querySelectorAll("[data-journal-invoice]")].map((row) => row.getAttribute("data-journal-invoice"));

async function seed() {
  await seedPaymentCustomer();
  await seedInvoice("i-1", 1000, [[1, 100]], { invoice_date: "2026-03-01" });
  await seedInvoice("i-2", 1001, [[1, 50]], { invoice_date: "2026-03-10", status: "draft" });
  await seedInvoice("i-3", 1002, [[2, 10]], { invoice_date: "2026-03-20" });
  await ensureAllPaymentTables();
  // A natively booked payment: the payment row and its allocation.
  await insertOldPayment("p-1", "i-1", 50, "2026-03-02");
  await insertAllocation("manual-payment-p-1", "manual-p-1", "i-1", 50);
  await insertReversal("r-1", "manual-payment-p-1", 30);
}

async function visit() {
  page.view = await render(<InvoiceJournalPage />);
  await waitFor(() => !text().includes("wird geladen"));
}

describe("invoice journal page", () => {
  it("applies dates and status only through Anwenden, searches at once and totals the visible rows", async () => {
    await seed();
    await visit();
    expect(shownNumbers()).toEqual(["1000", "1001", "1002"]);
    expect(root().querySelector(".invoice-journal-figures")!.textContent).toContain("Bezahlt20,00\u00a0€Offen182,30\u00a0€");
    await typeInto(field("Bis"), "2026-03-10");
    await typeInto(field("Status"), "sent");
    expect(shownNumbers()).toEqual(["1000", "1001", "1002"]);
    await click(button("Anwenden"));
    await waitFor(() => shownNumbers().length === 1);
    expect(shownNumbers()).toEqual(["1000"]);
    await typeInto(field("Status"), "all");
    await click(button("Anwenden"));
    await waitFor(() => shownNumbers().length === 2);
    await typeInto(root().querySelector('input[type="search"]')!, "entwurf");
    expect(shownNumbers()).toEqual(["1001"]);
    expect(text()).toContain("Umsatzsteuer-Aufschlüsselung");
    await typeInto(root().querySelector('input[type="search"]')!, "nichts");
    expect(text()).toContain("Keine Rechnungen für die aktuelle Auswahl vorhanden.");
  });

  it("shows the rate as stored, followed by %, in the table and the VAT card", async () => {
    await seedPaymentCustomer();
    await seedInvoice("i-1", 1000, [[1, 100]], { invoice_date: "2026-03-01", vat_rate: 7.5 });
    await visit();
    const cells = [...root().querySelector('[data-journal-invoice="1000"]')!.querySelectorAll("td")].map((cell) => cell.textContent);
    expect(cells.slice(5, 8)).toEqual(["100,00\u00a0€", "7.5%", "7,50\u00a0€"]);
    expect(root().querySelector(".invoice-journal-vat tbody td")!.textContent).toBe("7.5%");
  });

  it("loads an invoice's payments on the first opening only", async () => {
    await seed();
    const loads = vi.spyOn(journalExport, "loadJournalPayments");
    await visit();
    const rowButton = () => root().querySelector('[data-journal-invoice="1000"] button')!;
    await click(rowButton());
    await waitFor(() => text().includes("zurückgenommen 30,00"));
    expect(text()).toContain("noch rücknehmbar 20,00");
    expect(rowButton().textContent).toBe("Schließen");
    await click(root().querySelector('[data-journal-invoice="1001"] button'));
    await waitFor(() => text().includes("Keine gebuchten Zahlungen vorhanden."));
    expect(text()).not.toContain("zurückgenommen 30,00");
    await click(button("Anwenden"));
    await settle(10);
    await click(rowButton());
    await waitFor(() => text().includes("zurückgenommen 30,00"));
    expect(loads.mock.calls.map(([id]) => id)).toEqual(["i-1", "i-2"]);
  });

  it("exports the CSV and the PDF of the visible rows; the PDF names the applied period", async () => {
    await seed();
    vi.mocked(saveTextFileDialog).mockResolvedValue(true);
    vi.mocked(saveFileDialog).mockResolvedValueOnce(null).mockResolvedValueOnce("/tmp/out/rechnungsausgangsbuch.pdf");
    vi.mocked(exportJournalPdf).mockResolvedValue("ok");
    await visit();
    await typeInto(field("Von"), "2026-03-05");
    await click(button("Anwenden"));
    await waitFor(() => shownNumbers().length === 2);
    // Edited but not applied: neither rows nor the printed period follow.
    await typeInto(field("Von"), "2026-01-01");

    await click(button("CSV exportieren"));
    await waitFor(() => text().includes("Rechnungsausgangsbuch wurde als CSV gespeichert."));
    const [name, csv, extension, filter] = vi.mocked(saveTextFileDialog).mock.calls[0];
    expect([name, extension, filter]).toEqual(["rechnungsausgangsbuch.csv", "csv", "CSV-Datei"]);
    expect(csv.split("\n")).toHaveLength(3);

    await click(button("Drucken / PDF"));
    await settle(10);
    expect(exportJournalPdf).not.toHaveBeenCalled();
    expect(text()).not.toContain("gespeichert.");
    await click(button("Drucken / PDF"));
    await waitFor(() => text().includes("Rechnungsausgangsbuch wurde als PDF gespeichert."));
    const [html, target] = vi.mocked(exportJournalPdf).mock.calls[0];
    expect(target).toBe("/tmp/out/rechnungsausgangsbuch.pdf");
    expect(html).toContain("Zeitraum: 05.03.2026 bis heute");
    expect(vi.mocked(saveFileDialog).mock.calls[1][0]).toMatchObject({ defaultPath: "rechnungsausgangsbuch.pdf" });

    vi.mocked(exportJournalPdf).mockRejectedValueOnce(new Error("Konverter fehlt"));
    vi.mocked(saveFileDialog).mockResolvedValueOnce("/tmp/x.pdf");
    await click(button("Drucken / PDF"));
    await waitFor(() => text().includes("PDF konnte nicht erstellt werden: Konverter fehlt"));
  });
});
