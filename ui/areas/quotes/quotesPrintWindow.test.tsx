// @vitest-environment jsdom
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import { listPrinters } from "../../documents/printerCommands";
import { buttonByText, click, render, settle, waitFor, type Rendered } from "../../test/domHarness";
import { InvoicesPrintWindow } from "../invoices/invoicePrinting";
import type { Invoice } from "../invoices/invoices";
import type { Quote } from "./quotes";
import { QuotesPrintWindow } from "./quotesPrintWindow";

vi.mock("../../documents/listReport", () => ({ printListReport: vi.fn(), saveListReportPdf: vi.fn() }));
vi.mock("../../documents/printerCommands", () => ({ listPrinters: vi.fn(), NO_CUPS_PRINTERS_TEXT: "Keine CUPS-Drucker gefunden" }));

const quoteRow = { id: "q-1", quoteNumber: 1000, title: "Flur", customerName: "Muster", status: "draft", validUntil: "2026-03-05" } as unknown as Quote;
const invoiceRow = { id: "i-1", invoiceNumber: 1000, title: "Flur", customerName: "Muster", status: "open", invoiceDate: "2026-03-05", dueDate: "2026-03-19" } as unknown as Invoice;

const windows = [
  {
    name: "Angebotsliste",
    Window: ({ printer }: { printer: string }) => {
      const [chosen, setChosen] = useState(printer);
      return <QuotesPrintWindow shown={[quoteRow]} printer={chosen} onPrinterChange={setChosen} onClose={() => undefined} />;
    },
  },
  {
    name: "Rechnungsliste",
    Window: ({ printer }: { printer: string }) => {
      const [chosen, setChosen] = useState(printer);
      return <InvoicesPrintWindow shown={[invoiceRow]} printer={chosen} onPrinterChange={setChosen} onClose={() => undefined} />;
    },
  },
];

let view: Rendered | undefined;
beforeEach(() => vi.resetAllMocks());
afterEach(() => view?.unmount());

const message = () => view!.container.querySelector(".info-box")?.textContent ?? "";
const printerOptions = () => [...view!.container.querySelector("select")!.options].map((option) => option.textContent);

describe.each(windows)("print window of the $name", ({ name, Window }) => {
  it.each([
    ["no queue listed", () => Promise.resolve([]), ["Bitte auswählen"], ""],
    ["two queues", () => Promise.resolve(["Büro", "Werkstatt"]), ["Bitte auswählen", "Büro", "Werkstatt"], ""],
    ["the listing fails with a message", () => Promise.reject(new Error("lpstat fehlt")), ["Bitte auswählen"], "lpstat fehlt"],
    ["the listing fails without one", () => Promise.reject(new Error("")), ["Bitte auswählen"], "Druckerliste konnte nicht geladen werden."],
  ])("printer choice when %s", async (_case, answer, options, expected) => {
    vi.mocked(listPrinters).mockImplementation(answer);
    view = await render(<Window printer="" />);
    await settle();
    expect(printerOptions()).toEqual(options);
    expect(message()).toBe(expected);
  });

  it.each([
    [new Error("Drucker Büro ist angehalten."), "Drucker Büro ist angehalten."],
    [new Error(""), `${name} konnte nicht gedruckt werden.`],
  ])("a failed print shows the print service's message alone (%s)", async (failure, expected) => {
    vi.mocked(listPrinters).mockResolvedValue(["Büro"]);
    vi.mocked(printListReport).mockRejectedValue(failure);
    view = await render(<Window printer="Büro" />);
    await settle();
    await click(buttonByText(view.container, "Drucken"));
    await waitFor(() => message());
    expect(message()).toBe(expected);
  });

  it("a failed PDF keeps its prefix", async () => {
    vi.mocked(listPrinters).mockResolvedValue([]);
    vi.mocked(saveListReportPdf).mockRejectedValue(new Error("Datenträger voll"));
    view = await render(<Window printer="" />);
    await settle();
    await click(buttonByText(view.container, "Als PDF speichern"));
    await waitFor(() => message());
    expect(message()).toBe("PDF konnte nicht gespeichert werden: Datenträger voll");
  });
});
