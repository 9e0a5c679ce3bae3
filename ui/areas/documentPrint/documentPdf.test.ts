// @vitest-environment jsdom
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { invokeNativeAsync } from "../../test/nativeCliAsync";
import { checkPdf } from "../../test/pdfTestSupport";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { startCupsTestServer, printedJobText, type CupsTestServer } from "../../test/cupsTestServer";
import { CUSTOMER, INVOICE, QUOTE, item, measuredQuote, seedCompany } from "../../test/documentFixtures";
import { exportInvoicePdf, buildInvoiceHtml } from "./invoiceDocument";
import { exportInvoiceMeasurementSheet, exportQuoteMeasurementSheet } from "./measurementSheets";
import { buildQuoteHtml, exportQuotePdf } from "./quoteDocument";
import { getCompanySettings, saveCompanySettings } from "../../db/companySettings";
import { savePrintAlignment, setCompanyLogoPath, setFooterText, setLetterheadHtml } from "../../documents/documentSettingsStore";
import { printHtml } from "../../documents/printerCommands";

// The documents through the real converter and a real CUPS queue, read back
// with poppler: what a customer gets on paper.

let t: TestDatabase | null = null;
const answers: string[] = [];
let cups: CupsTestServer | null = null;

beforeAll(async () => {
  cups = await startCupsTestServer("Angebote_Test");
}, 60000);
afterAll(async () => {
  await cups?.stop();
});

beforeEach(async () => {
  t = await openTestDatabase({ migrate: true });
  await seedCompany();
  answers.length = 0;
  const targets: string[] = [];
  t.hook = async (command, args, next) => {
    if (command === "plugin:dialog|save") {
      const answer = answers.shift() ?? null;
      if (answer) targets.push(answer);
      return answer;
    }
    if (command === "print_html") return invokeNativeAsync(command, args, { ...t!.env, CUPS_SERVER: cups!.address });
    if (command === "export_html_pdf") return invokeNativeAsync(command, args, t!.env, targets);
    return next();
  };
});
afterEach(() => {
  t?.dispose();
  t = null;
});

// Every PDF checked here is also kept as PNG pages in test-artifacts/documents,
// to be looked at.
function keepPages(file: string): void {
  const folder = path.resolve(__dirname, "..", "..", "..", "test-artifacts", "documents");
  fs.mkdirSync(folder, { recursive: true });
  spawnSync("pdftoppm", ["-png", "-r", "60", file, path.join(folder, path.basename(file, ".pdf"))]);
}

function pdfPages(file: string): string[] {
  const info = checkPdf(file);
  keepPages(file);
  const pages = Number(/^Pages:\s+(\d+)$/m.exec(info)![1]);
  expect(info).toMatch(/^Page size:\s+595\.2\d* x 841\.8\d* pts \(A4\)$/m);
  return Array.from({ length: pages }, (_, index) => {
    const run = spawnSync("pdftotext", ["-layout", "-f", String(index + 1), "-l", String(index + 1), file, "-"], { encoding: "utf8" });
    return run.stdout;
  });
}

function firstLine(page: string): string {
  return page.split("\n").find((line) => line.trim() !== "")!.trim();
}

const ANNEXES = { showMeasurements: true, showMaterialList: true, showCostSummary: true, showWorkTimeSummary: true };

async function exportMeasuredQuote(name: string) {
  const { items, measurements } = measuredQuote();
  items[1] = { ...items[1], description: "<b>Wände</b> & Decken\nzweifach" };
  const file = path.join(t!.root, name);
  answers.push(file);
  const saved = await exportQuotePdf(
    QUOTE,
    items,
    CUSTOMER,
    "digital",
    ANNEXES,
    measurements,
    [{ name: "Dispersionsfarbe", quantity: 2.068, unit: "l" }],
    { materialTotal: 8.27, laborTotal: 103.39 },
    [{ description: "Wände streichen", quantity: 8.271, unit: "m²", hours: 2.0678 }],
  );
  expect(saved).toBe(true);
  return file;
}

describe("quote PDF", () => {
  it("adds up on paper, repeats the footer on every page and starts each annex on a new page", async () => {
    await setFooterText("Sparkasse Köln · IBAN DE00 1234");
    await setLetterheadHtml('<div style="font-size:20pt">Malerbetrieb Grün</div><!-- nicht geschlossen');
    const pages = pdfPages(await exportMeasuredQuote("Angebot-1001.pdf"));
    const all = pages.join("\f");
    // 8,271 m² × 12,50 € = 103,39 €; 2 m × 2,21 € = 4,42 €.
    expect(all).toMatch(/8,271\s+m²\s+12,50 €\s+103,39 €/);
    expect(all).toMatch(/Netto\s+107,81 €/);
    expect(all).toMatch(/MwSt\. \(19 %\)\s+20,48 €/);
    expect(all).toMatch(/Angebotssumme\s+128,29 €/);
    expect(all).toContain("<b>Wände</b> & Decken");
    expect(pages.every((page) => page.includes("Sparkasse Köln · IBAN DE00 1234"))).toBe(true);
    const starts = pages.map(firstLine);
    for (const heading of ["Aufmaß / Massenberechnung", "Materialliste", "Leistungsübersicht", "Arbeitsplan Personal"]) {
      expect(starts).toContain(heading);
    }
    expect(all).toMatch(/Aufmaßsumme\s+8,271 m²/);
    expect(all).toMatch(/Aufmaßsumme\s+2,000 m/);
    expect(all).toMatch(/Tür abziehen\s+-3\s+-3,000/);
    expect(all).toMatch(/Gesamteinsatz\s+111,66 €/);
  }, 60000);

  it("prints the blank crew copy without prices or totals, its text row spanning the table", async () => {
    const { items, measurements } = measuredQuote();
    const file = path.join(t!.root, "Angebot-1001-Blankett.pdf");
    answers.push(file);
    expect(await exportQuotePdf(QUOTE, items, CUSTOMER, "preprinted", { variant: "blank", showHeader: false, showFooter: false }, measurements)).toBe(true);
    const text = pdfPages(file).join("\f");
    expect(text).toMatch(/1\s+Wände streichen\s+8,271\s+m²/);
    expect(text).not.toMatch(/€|Angebotssumme|Netto/);
  }, 60000);

  it("prints the quote and the invoice on a real CUPS queue", async () => {
    const { items, measurements } = measuredQuote();
    const quoteHtml = await buildQuoteHtml(QUOTE, items, CUSTOMER, "preprinted", {}, measurements);
    await expect(printHtml(cups!.queue, quoteHtml, 1, "portrait", {})).resolves.toEqual(expect.any(String));
    const quoteJob = await printedJobText(cups!.output, /Angebotssumme/);
    expect(quoteJob).toMatch(/Angebotssumme\s+128,29 €/);

    const invoiceHtml = await buildInvoiceHtml(INVOICE, items, CUSTOMER, "preprinted");
    await printHtml(cups!.queue, invoiceHtml, 1, "portrait", {});
    const invoiceJob = await printedJobText(cups!.output, /Gesamtbetrag/);
    expect(invoiceJob).toMatch(/Gesamtbetrag\s+128,29 €/);
    expect(invoiceJob).toContain("Rechnung Nr. 2001");
  }, 120000);
});

describe("invoice PDF and measurement sheets", () => {
  it("prints the invoice on preprinted paper with its alignment and the fallback footer", async () => {
    await savePrintAlignment("invoice", { senderX: 5, senderY: -3, recipientX: 5, recipientY: -3 });
    const { items, measurements } = measuredQuote();
    const file = path.join(t!.root, "Rechnung-2001.pdf");
    answers.push(file);
    expect(await exportInvoicePdf(INVOICE, items, CUSTOMER, "preprinted", { showMeasurements: true }, measurements)).toBe(true);
    const pages = pdfPages(file);
    expect(pages.length).toBeGreaterThanOrEqual(2);
    expect(pages.every((page) => /Lasuro-Ruvuva · Rechnungsdruck\s+Rechnung Nr\. 2001/.test(page))).toBe(true);
    expect(pages[0]).toMatch(/Gesamtbetrag\s+128,29 €/);
    // Quantities and measures as plain number text, the sums in German.
    expect(pages[0]).toMatch(/Wände streichen zweifach\s+8\.271\s+m²/);
    expect(pages.join("\f")).toMatch(/4\.25 × 2\.6 × 1/);
    expect(pages.join("\f")).toMatch(/Aufmaßsumme\s+8,271 m²/);
    expect(firstLine(pages[pages.length - 1])).not.toBe("");
    expect(pages.map(firstLine)).toContain("Aufmaß / Massenberechnung");
  }, 60000);

  it("prints the logo and the tax number once each, where the firm put them: letterhead and footer", async () => {
    const logo = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
    await saveCompanySettings({ ...(await getCompanySettings()), taxNumber: "214/5678/9012", vatId: "DE123456789" });
    await setCompanyLogoPath(logo);
    await setLetterheadHtml(`<div><img src="${logo}" alt="Logo" style="width:20mm"> Malerbetrieb Grün</div>`);
    await setFooterText("Steuernummer 214/5678/9012 · USt-IdNr. DE123456789");
    const withHeader = path.join(t!.root, "Rechnung-2001.pdf");
    const withoutHeader = path.join(t!.root, "Rechnung-2001-ohne.pdf");
    answers.push(withHeader, withoutHeader);
    const { items } = measuredQuote();
    expect(await exportInvoicePdf(INVOICE, items, CUSTOMER, "digital", { showHeader: true })).toBe(true);
    expect(await exportInvoicePdf(INVOICE, items, CUSTOMER, "digital", { showHeader: false })).toBe(true);
    const images = (file: string) =>
      spawnSync("pdfimages", ["-list", file], { encoding: "utf8" }).stdout.split("\n").filter((line) => line.trim().split(/\s+/)[2] === "image").length;
    const count = (text: string, word: string) => text.split(word).length - 1;
    for (const [file, logos] of [[withHeader, 1], [withoutHeader, 0]] as const) {
      const text = pdfPages(file).join("\f");
      expect(images(file), file).toBe(logos);
      expect(count(text, "214/5678/9012"), file).toBe(1);
      expect(count(text, "DE123456789"), file).toBe(1);
    }
  }, 60000);

  it("saves both measurement sheets", async () => {
    const { items, measurements } = measuredQuote();
    const quoteSheet = path.join(t!.root, "Aufmass-Angebot-1001.pdf");
    const invoiceSheet = path.join(t!.root, "Aufmass-Rechnung-2001.pdf");
    answers.push(quoteSheet, invoiceSheet);
    expect(await exportQuoteMeasurementSheet(QUOTE, items, measurements, CUSTOMER, "digital")).toBe(true);
    expect(await exportInvoiceMeasurementSheet(INVOICE, items, measurements, { ...CUSTOMER, salutation: "Frau Dr." }, "digital")).toBe(true);
    const quoteText = pdfPages(quoteSheet).join("\f");
    expect(firstLine(quoteText)).toBe("Aufmaß / Massenberechnung");
    expect(quoteText).toMatch(/Aufmaßsumme\s+8,271 m²/);
    expect(quoteText).not.toContain("€");
    const invoiceText = pdfPages(invoiceSheet).join("\f");
    expect(invoiceText).toContain("Erika Muster");
    expect(invoiceText).not.toContain("Frau Dr.");
    expect(invoiceText).toMatch(/Lasuro-Ruvuva · Aufmaßblatt\s+Rechnung Nr\. 2001/);
    expect(invoiceText).toMatch(/Aufmaßsumme\s+2,000 m/);
    expect(fs.existsSync(quoteSheet) && fs.existsSync(invoiceSheet)).toBe(true);
  }, 60000);
});

describe("a customer name of 157 characters", () => {
  const NAME = "Gemeinnützige Wohnungsbau- und Siedlungsgesellschaft der Stadt Musterhausen am Rhein für Familien, Senioren und Studierende mit beschränkter Haftung & Co. KG";
  const company = { ...CUSTOMER, type: "company" as const, company: NAME };

  // The document and the lines of its title block, each to be found whole.
  const documents: Array<[string, (file: string) => Promise<boolean>, string[]]> = [
    [
      "quote",
      (file) => (answers.push(file), exportQuotePdf({ ...QUOTE, quoteNumber: 1000, validUntil: "2027-01-31" }, [item("a")], company, "digital")),
      ["Angebot 1000", "Kunde: 10001", "Gültig bis: 31.01.2027"],
    ],
    [
      "invoice",
      (file) => (answers.push(file), exportInvoicePdf({ ...INVOICE, invoiceNumber: 1000, dueDate: "2027-01-31" }, [item("a")], company, "digital")),
      ["Rechnung 1000", "Kunde: 10001", "Rechnungsdatum: 02.03.2026", "Fälligkeitsdatum: 31.01.2027"],
    ],
  ];

  it.each(documents)("%s: the title block keeps its words whole and the recipient block wraps", async (name, exportTo, titleLines) => {
    const file = path.join(t!.root, `langer-name-${name}.pdf`);
    expect(await exportTo(file)).toBe(true);
    pdfPages(file);
    // In reading order, each block's lines together.
    const page = spawnSync("pdftotext", ["-f", "1", "-l", "1", file, "-"], { encoding: "utf8" }).stdout;
    const words = page.split(/\s+/);
    for (const title of titleLines) {
      // A label and its value may stand on two lines; no word is cut apart.
      for (const word of title.split(" ")) expect(words, title).toContain(word);
      expect(page.replace(/\s+/g, " "), title).toContain(title);
    }
    // The name wraps over lines of its own, every word of it whole.
    for (const word of NAME.split(" ")) expect(words, word).toContain(word);
    expect(page.split("\n").filter((line) => line.length > 10 && NAME.includes(line.trim())).length).toBeGreaterThan(1);
    // The title block stays inside the right margin of 16 mm (A4, points).
    const boxes = spawnSync("pdftotext", ["-bbox", "-f", "1", "-l", "1", file, "-"], { encoding: "utf8" }).stdout;
    const rightEdges = [...boxes.matchAll(/xMax="([\d.]+)"[^>]*>([^<]*)</g)].filter(([, , word]) => word === "1000").map(([, xMax]) => Number(xMax));
    expect(rightEdges.length).toBeGreaterThan(0);
    for (const xMax of rightEdges) expect(xMax).toBeLessThanOrEqual(595.28 - (16 * 72) / 25.4);
  }, 60000);
});

describe("text that does not fit its column", () => {
  // A pasted link or a product code without spaces, longer than a line.
  const LONG_WORD = `Fassadenanstrich${"x".repeat(260)}Ende`;

  function longWordQuote() {
    const { items, measurements } = measuredQuote();
    items[1] = { ...items[1], description: LONG_WORD };
    measurements.p1 = [{ ...measurements.p1[0], label: LONG_WORD }, ...measurements.p1.slice(1)];
    return { items, measurements };
  }

  const documents: Array<[string, (file: string) => Promise<boolean>, RegExp]> = [
    ["quote", (file) => (answers.push(file), exportQuotePdf({ ...QUOTE, headerText: LONG_WORD }, longWordQuote().items, CUSTOMER, "digital")), /8,271\s+m²\s+12,50 €\s+103,39 €/],
    ["invoice", (file) => (answers.push(file), exportInvoicePdf({ ...INVOICE, closingText: LONG_WORD }, longWordQuote().items, CUSTOMER, "digital")), /8\.271\s+m²\s+12,50 €\s+103,39 €/],
    ["quote measurement sheet", (file) => (answers.push(file), exportQuoteMeasurementSheet(QUOTE, longWordQuote().items, longWordQuote().measurements)), /11,050/],
    [
      "invoice measurement sheet",
      (file) => (answers.push(file), exportInvoiceMeasurementSheet(INVOICE, longWordQuote().items, longWordQuote().measurements, CUSTOMER, "digital")),
      /11,050/,
    ],
  ];

  it.each(documents)("%s: wraps the word and keeps every column on the page", async (name, exportTo, amounts) => {
    const file = path.join(t!.root, `${name.replace(/ /g, "-")}.pdf`);
    expect(await exportTo(file)).toBe(true);
    const text = pdfPages(file).join("\f");
    expect(text).toMatch(amounts);
    expect(text.replace(/\s+/g, "")).toContain(LONG_WORD);
  }, 60000);
});

describe("the footer on a full page", () => {
  // Every word of the PDF with its page and vertical extent, in points.
  function words(file: string): Array<{ page: number; top: number; bottom: number; text: string }> {
    const xml = spawnSync("pdftotext", ["-bbox", file, "-"], { encoding: "utf8" }).stdout;
    const found: Array<{ page: number; top: number; bottom: number; text: string }> = [];
    let page = 0;
    for (const match of xml.matchAll(/<page |<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)<\/word>/g)) {
      if (match[0] === "<page ") page += 1;
      else found.push({ page, top: Number(match[1]), bottom: Number(match[2]), text: match[3] });
    }
    return found;
  }

  const FOOTER_LINES = [
    "Malerbetrieb Grün & Söhne · Farbweg 7 · 50667 Köln",
    "Sparkasse Köln · IBAN DE00 1234 5678 9012 3456 78",
    "Steuernummer 214/5678/9012",
    "Geschäftsführer Max Grün",
    "Amtsgericht Köln HRB 12345",
    "Fußzeile sechs",
    "Fußzeile sieben",
  ];
  const ITEMS = Array.from({ length: 45 }, (_, index) => ({ ...measuredQuote().items[2], id: `p${index}`, description: `Posten${index + 1}` }));

  // The document, its footer text and the footer's first word.
  const cases: Array<[string, string, (file: string) => Promise<boolean>, string]> = [
    ["a quote's footer of seven lines", FOOTER_LINES.join("\n"), () => exportQuotePdf(QUOTE, ITEMS, CUSTOMER, "digital"), "Malerbetrieb"],
    ["an invoice's footer of seven lines", FOOTER_LINES.join("\n"), () => exportInvoicePdf(INVOICE, ITEMS, CUSTOMER, "digital"), "Malerbetrieb"],
  ];

  it.each(cases)("%s keeps the page's content above it on every page", async (name, footerText, exportTo, footerWord) => {
    await setFooterText(footerText);
    const file = path.join(t!.root, `${name.replace(/\W+/g, "-")}.pdf`);
    answers.push(file);
    expect(await exportTo(file)).toBe(true);
    const all = words(file);
    const pages = Math.max(...all.map((word) => word.page));
    expect(pages).toBeGreaterThanOrEqual(2);
    expect(pdfPages(file)).toHaveLength(pages);
    for (let page = 1; page <= pages; page += 1) {
      const onPage = all.filter((word) => word.page === page);
      const footerTop = Math.min(...onPage.filter((word) => word.text === footerWord && word.top > 400).map((word) => word.top));
      const contentBottom = Math.max(...onPage.filter((word) => /^Posten\d+$|^Zahlbar$|^Gesamtbetrag$|^Angebotssumme$/.test(word.text)).map((word) => word.bottom));
      expect(contentBottom, `Seite ${page}`).toBeLessThan(footerTop);
    }
    expect(all.filter((word) => /^Posten\d+$/.test(word.text))).toHaveLength(45);
  }, 60000);
});
