// @vitest-environment jsdom
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { buttonByText, click, render, settle, waitFor, type Rendered } from "../../test/domHarness";
import { CUSTOMER, seedCompany } from "../../test/documentFixtures";
import { invokeNativeAsync } from "../../test/nativeCliAsync";
import { checkPdf } from "../../test/pdfTestSupport";
import { printedJobText, startCupsTestServer, type CupsTestServer } from "../../test/cupsTestServer";
import { insertCustomerRow, STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { getCompanySettings, saveCompanySettings } from "../../db/companySettings";
import type { Customer } from "../customers/customers";
import { NO_MATERIAL_BASIS } from "../documentPrint/documentAnnexData";
import { NO_INVOICE_MEASUREMENTS } from "../documentPrint/measurementSheets";
import type { ServiceSnapshot } from "../quotes/documentItems";
import { DocumentPrintDialog } from "../quotes/PrintOptionsModal";
import { collectPrintMessages, lastMessage, printCheckbox, printDialogHook, printDialogOf, type PrintMessages } from "../quotes/printDialogTestSupport";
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
// The archive checker is not installable: a stand-in jar whose verdict file
// says PASS or FAIL; everything else of the e-invoice pipeline is real.
let verapdf: { jar: string; verdict: string; dir: string } | null = null;
// Replaces the native e-invoice command where its failures are shown.
let zugferdFailure: string | null = null;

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
  const dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? "/tmp", "lasuro-verapdf-"));
  const classes = path.join(dir, "classes");
  fs.mkdirSync(classes);
  const source = path.resolve(__dirname, "../../../tests/native/zugferd_verapdf_stub/VeraPdfStub.java");
  execFileSync("javac", ["-d", classes, source]);
  const jar = path.join(dir, "verapdf.jar");
  execFileSync("jar", ["cfe", jar, "VeraPdfStub", "-C", classes, "VeraPdfStub.class"]);
  verapdf = { jar, verdict: path.join(dir, "verdict"), dir };
}, 120000);
afterAll(async () => {
  await cups?.stop();
  if (verapdf) fs.rmSync(verapdf.dir, { recursive: true, force: true });
});

beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  t = await openTestDatabase({ migrate: true });
  await seedCompany();
  await insertCustomerRow("c1", 10001);
  await saveInvoice(INVOICE);
  await saveInvoiceItems("i-1", [itemRecord("it-1", 1, 3, 100, { serviceSnapshot: SERVICE, createdAt: STAMP })]);
  saveAnswers.length = 0;
  zugferdFailure = null;
  t.hook = printDialogHook(t, cups!, saveAnswers, (command, args, targets) => {
    if (command !== "create_zugferd_pdfa3") return undefined;
    if (zugferdFailure !== null) return Promise.reject(zugferdFailure);
    const env = { ...t!.env, LASURO_TEST_VERAPDF_JAR: verapdf!.jar, VERAPDF_STUB_FILE: verapdf!.verdict };
    return invokeNativeAsync(command, args, env, targets);
  });
});
afterEach(() => {
  view?.unmount();
  view = null;
  t?.dispose();
  t = null;
  vi.restoreAllMocks();
});

async function open(customers: readonly Customer[] = [CUSTOMER]): Promise<PrintMessages> {
  const { messages, ...callbacks } = collectPrintMessages();
  view = await render(<DocumentPrintDialog adapter={invoicePrintAdapter(INVOICE, 1, customers, "digital")} {...callbacks} />);
  await settle();
  return messages;
}

const dialog = () => printDialogOf(view!.container);
const last = lastMessage;
const checkbox = (label: string) => printCheckbox(dialog(), label);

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
      "ZUGFeRD E-Rechnung",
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

describe("ZUGFeRD E-Rechnung from the print options", () => {
  const ZUGFERD = "ZUGFeRD E-Rechnung";
  const file = () => path.join(t!.root, "Rechnung-1042.pdf");

  async function sellerWithVatId() {
    await saveCompanySettings({ ...(await getCompanySettings()), vatId: "DE123456789", iban: "DE02120300000000202051", email: "info@example.de" });
  }

  it("refuses a blocked invoice with every reason joined, and an invoice whose customer is not listed", async () => {
    const nameless: Customer = { ...CUSTOMER, company: "", firstName: " ", lastName: "" };
    let messages = await open([nameless]);
    await click(buttonByText(dialog(), ZUGFERD));
    await waitFor(() => last(messages.error) !== undefined, 30000);
    expect(last(messages.error)).toBe("ZUGFeRD konnte nicht vorbereitet werden: USt-IdNr. oder Steuernummer fehlt., Kundenname fehlt.");
    expect(last(messages.info)).toBeUndefined();
    expect(fs.existsSync(file())).toBe(false);
    view!.unmount();
    messages = await open([]);
    await click(buttonByText(dialog(), ZUGFERD));
    await waitFor(() => last(messages.error) !== undefined, 30000);
    expect(last(messages.error)).toBe("ZUGFeRD konnte nicht vorbereitet werden: Kunde zur Rechnung nicht gefunden.");
    expect(messages.closed).toBe(0);
  }, 60000);

  it("says nothing when the save dialog is cancelled and reports a failed pipeline with its message", async () => {
    await sellerWithVatId();
    const messages = await open();
    zugferdFailure = "Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: XSD";
    await click(buttonByText(dialog(), ZUGFERD));
    await settle(20);
    expect(last(messages.error)).toBeUndefined();
    expect(last(messages.info)).toBeUndefined();
    saveAnswers.push(file());
    await click(buttonByText(dialog(), ZUGFERD));
    await waitFor(() => last(messages.error) !== undefined, 30000);
    expect(last(messages.error)).toBe("ZUGFeRD konnte nicht vorbereitet werden: Offizielle ZUGFeRD-XML-Prüfung nicht bestanden: XSD");
    expect(last(messages.info)).toBeUndefined();
    expect(messages.closed).toBe(0);
  }, 60000);

  it("writes the hybrid PDF with the invoice's XML embedded, keeps the dialog open and never calls a failed archive check a success", async () => {
    await sellerWithVatId();
    const messages = await open();
    fs.writeFileSync(verapdf!.verdict, "fail");
    saveAnswers.push(file());
    await click(buttonByText(dialog(), ZUGFERD));
    await waitFor(() => messages.info.length > 1 && last(messages.info) !== undefined, 150000);
    expect(last(messages.info)).toBe("ZUGFeRD E-Rechnung Nr. 1042 wurde gespeichert.");
    expect(last(messages.error)).toMatch(/^veraPDF: PDF\/A-3b-Prüfung nicht bestanden\./);

    fs.writeFileSync(verapdf!.verdict, "pass");
    fs.rmSync(file());
    saveAnswers.push(file());
    const infos = messages.info.length;
    await click(buttonByText(dialog(), ZUGFERD));
    await waitFor(() => messages.info.length > infos + 1, 150000);
    expect(last(messages.info)).toBe("ZUGFeRD E-Rechnung Nr. 1042 wurde gespeichert.");
    expect(messages.error.at(-1)).toBe("");
    expect(messages.closed).toBe(0);
    expect(dialog()).not.toBeNull();

    checkPdf(file());
    const xml = path.join(t!.root, "extracted.xml");
    const detach = spawnSync("pdfdetach", ["-save", "1", "-o", xml, file()], { encoding: "utf8" });
    expect(detach.status, detach.stderr).toBe(0);
    const embedded = fs.readFileSync(xml, "utf8");
    expect(embedded).toContain("<ram:ID>1042</ram:ID>");
    // 3 m² at 100 € plus 19 %: the XML's amount due is the document's.
    expect(embedded).toMatch(/<ram:DuePayableAmount>357\.00<\/ram:DuePayableAmount>/);
    expect(embedded).toContain("<ram:Name>Erika Muster</ram:Name>");
    const text = spawnSync("pdftotext", ["-layout", file(), "-"], { encoding: "utf8" }).stdout;
    expect(text).toMatch(/357,00 €/);
  }, 320000);
});
