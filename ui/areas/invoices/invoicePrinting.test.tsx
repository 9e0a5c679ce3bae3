// @vitest-environment jsdom
import { spawnSync } from "node:child_process";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { buttonByText, click, render, settle, waitFor, type Rendered } from "../../test/domHarness";
import { CUSTOMER, seedCompany } from "../../test/documentFixtures";
import { invokeNativeAsync } from "../../test/nativeCliAsync";
import { checkPdf } from "../../test/pdfTestSupport";
import { printedJobText, startCupsTestServer, type CupsTestServer } from "../../test/cupsTestServer";
import { insertCustomerRow, STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { NO_MATERIAL_BASIS } from "../../documents/documentAnnexData";
import { NO_INVOICE_MEASUREMENTS } from "../../documents/measurementSheets";
import type { ServiceSnapshot } from "../quotes/documentItems";
import { DocumentPrintDialog } from "../quotes/PrintOptionsModal";
import { invoiceRecord, itemRecord } from "./invoiceFixtures";
import { saveInvoiceItems } from "./invoiceItems";
import { invoicePrintAdapter } from "./invoicePrinting";
import { saveInvoice, type Invoice } from "./invoices";

// The invoice's print options on a sent invoice with one calculated service
// (2 h labour per m² at 50 €/h, no material lines): documents go through the
// real converter and a real CUPS queue; only the save dialog is answered here.

let t: TestDatabase | null = null;
let view: Rendered | null = null;
let cups: CupsTestServer | null = null;
const saveAnswers: string[] = [];

const SERVICE: ServiceSnapshot = {
  serviceId: "s-1",
  name: "Wand streichen",
  unit: "m²",
  timePerUnit: 120,
  hourlyRate: 50,
  laborRateProfileId: null,
  laborCost: 100,
  equipmentCost: 0,
  otherCost: 0,
  materialCost: 0,
  baseCost: 100,
  markupPercent: 0,
  calculatedPrice: 100,
  salePrice: 100,
  materials: [],
} as unknown as ServiceSnapshot;

const INVOICE = { ...invoiceRecord("i-1", 1042, { customerId: "c1", status: "sent", title: "Fassade" }), customerName: "" } as Invoice;

beforeAll(async () => {
  cups = await startCupsTestServer("Rechnung_Dialog");
}, 60000);
afterAll(async () => {
  await cups?.stop();
});

beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  t = await openTestDatabase({ migrate: true });
  await seedCompany();
  await insertCustomerRow("c1", 10001);
  await saveInvoice(INVOICE);
  await saveInvoiceItems("i-1", [itemRecord("it-1", 1, 3, 100, { serviceSnapshot: SERVICE, createdAt: STAMP })]);
  saveAnswers.length = 0;
  const targets: string[] = [];
  t.hook = async (command, args, next) => {
    if (command === "plugin:dialog|save") {
      const answer = saveAnswers.shift() ?? null;
      if (answer) targets.push(answer);
      return answer;
    }
    if (["list_printers", "get_printer_options", "print_html"].includes(command)) {
      return invokeNativeAsync(command, args, { ...t!.env, CUPS_SERVER: cups!.address });
    }
    if (command === "export_html_pdf") return invokeNativeAsync(command, args, t!.env, targets);
    return next();
  };
});
afterEach(() => {
  view?.unmount();
  view = null;
  t?.dispose();
  t = null;
  vi.restoreAllMocks();
});

interface Messages {
  info: string[];
  error: string[];
  closed: number;
}

async function open(): Promise<Messages> {
  const messages: Messages = { info: [], error: [], closed: 0 };
  view = await render(
    <DocumentPrintDialog
      adapter={invoicePrintAdapter(INVOICE, 1, [CUSTOMER], "digital")}
      onClose={() => (messages.closed += 1)}
      onInfo={(text) => messages.info.push(text)}
      onError={(text) => messages.error.push(text)}
    />,
  );
  await settle();
  return messages;
}

const dialog = () => view!.container.querySelector(".print-options-modal") as HTMLElement;
const last = (list: string[]) => list.filter((text) => text !== "").at(-1);

function checkbox(label: string): HTMLInputElement {
  const strong = [...dialog().querySelectorAll("label strong")].find((node) => node.textContent === label)!;
  return strong.closest("label")!.querySelector("input") as HTMLInputElement;
}

describe("invoice print options", () => {
  it("shows the invoice's wording and its two total choices in order", async () => {
    await open();
    expect(dialog().querySelector(".modal-header p")!.textContent).toBe("Rechnung Nr. 1042 · 1 Position(en)");
    expect(dialog().textContent).toContain("Einzelpreise, Positionssummen, Netto, MwSt. und Rechnungsbetrag");
    const labels = [...dialog().querySelectorAll(".print-options-document strong")].map((node) => node.textContent);
    expect(labels.slice(4)).toEqual(["Leistungsübersicht Material/Lohn", "Gesamten Lohnanteil ausdrucken", "Gesamten Materialanteil ausdrucken", "Arbeitsplan Personal"]);
    expect([...dialog().querySelectorAll(".modal-footer button")].map((node) => node.textContent)).toEqual([
      "Abbrechen",
      "Vorschau",
      "Nur Aufmaß",
      "Drucken",
      "PDF erstellen",
    ]);
  }, 60000);

  it("refuses preview and PDF without material basis or measurement rows, while a direct print proceeds with the labour total", async () => {
    const messages = await open();
    await waitFor(() => (dialog().querySelector("select") as HTMLSelectElement | null)?.value === cups!.queue, 30000);
    await click(checkbox("Aufmaß als Anlage"));
    await click(buttonByText(dialog(), "Vorschau"));
    await waitFor(() => last(messages.error) === `Vorschau konnte nicht geöffnet werden: ${NO_INVOICE_MEASUREMENTS}`, 30000);
    await click(checkbox("Aufmaß als Anlage"));
    await click(checkbox("Gesamten Lohnanteil ausdrucken"));
    await click(buttonByText(dialog(), "Vorschau"));
    await waitFor(() => last(messages.error) === `Vorschau konnte nicht geöffnet werden: ${NO_MATERIAL_BASIS}`, 30000);
    await click(buttonByText(dialog(), "PDF erstellen"));
    await waitFor(() => last(messages.error) === `PDF konnte nicht erstellt werden: ${NO_MATERIAL_BASIS}`, 30000);
    await click(checkbox("Aufmaß als Anlage"));
    await click(checkbox("Materialliste als Anlage"));
    await click(buttonByText(dialog(), "Drucken"));
    await waitFor(() => messages.closed === 1, 60000);
    expect(last(messages.info)).toMatch(new RegExp(`^Rechnung Nr\\. 1042 wurde an ${cups!.queue} gesendet\\. `));
    // 3 m² × 120 min = 6 h at 50 €/h.
    const job = await printedJobText(cups!.output, /Gesamter Lohnanteil/);
    expect(job).toMatch(/Gesamter Lohnanteil\s+300,00 €/);
    expect(job).not.toMatch(/Materialliste/);
  }, 90000);

  it("saves Rechnung-<n>.pdf whose gross is the invoice's, and says nothing when the save dialog is cancelled", async () => {
    const messages = await open();
    await click(buttonByText(dialog(), "PDF erstellen"));
    await settle(20);
    expect(messages.closed).toBe(0);
    expect(last(messages.info)).toBeUndefined();
    expect(last(messages.error)).toBeUndefined();
    const file = path.join(t!.root, "Rechnung-1042.pdf");
    saveAnswers.push(file);
    await click(buttonByText(dialog(), "PDF erstellen"));
    await waitFor(() => messages.closed === 1, 30000);
    expect(last(messages.info)).toBe("Rechnung Nr. 1042 wurde als PDF gespeichert.");
    checkPdf(file);
    const text = spawnSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" }).stdout;
    expect(text).toContain("1042");
    expect(text).toMatch(/357,00 €/);
  }, 60000);
});
