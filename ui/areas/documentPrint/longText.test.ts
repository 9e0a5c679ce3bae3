// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { CUSTOMER, INVOICE, QUOTE, item, measurement, seedCompany } from "../../test/documentFixtures";
import { buildQuoteHtml } from "./quoteDocument";
import { buildInvoiceHtml } from "./invoiceDocument";
import { buildInvoiceMeasurementSheetHtml, buildQuoteMeasurementSheetHtml } from "./measurementSheets";
import { buildListReportHtml } from "../../documents/listReport";
import { setFooterText } from "../../documents/documentSettingsStore";
import type { DocumentCustomer, PrintedItem } from "./documentHtmlHelpers";
import type { MeasurementRow } from "../quotes/documentItems";

// Whether the converter may break text inside words decides both how a
// document looks and how long it takes: with that allowed for a whole
// document, the converter measures every long text character by character
// and a position of 5,000 characters takes minutes. Only the elements that
// hold a word too long for any column may carry it.

let t: TestDatabase | null = null;
beforeEach(async () => {
  t = await openTestDatabase({ migrate: true });
  await seedCompany();
  await setFooterText("Sparkasse Köln · IBAN DE00 1234");
});
afterEach(() => {
  t?.dispose();
  t = null;
});

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

// Selectors of the style rules that let text break inside words.
function wordBreakingSelectors(doc: Document): string[] {
  const css = [...doc.querySelectorAll("style")].map((style) => style.textContent ?? "").join("\n");
  return [...css.matchAll(/([^{}]+)\{([^}]*)\}/g)]
    .filter(([, , body]) => /overflow-wrap\s*:\s*(?:anywhere|break-word)|word-break\s*:\s*break-(?:all|word)|word-wrap/.test(body))
    .map(([, selector]) => selector.trim());
}

// A GAEB long text: ordinary words, an emoji, several thousand characters.
const LONG_TEXT = Array.from({ length: 75 }, (_, i) => `Wandflächen spachteln, schleifen und zweifach deckend streichen 🎨 (${i + 1}).`).join(" ");
// A pasted link: one word wider than any column.
const LINK = `https://www.example.com/ausschreibung/${"leistungsverzeichnis".repeat(6)}`;

type Build = (items: PrintedItem[], measurements: Record<string, MeasurementRow[]>, customer: DocumentCustomer) => Promise<string>;

const DOCUMENTS: Array<[string, Build]> = [
  ["quote", (items, m, customer) => buildQuoteHtml(QUOTE, items, customer, "digital", { showMeasurements: true }, m)],
  ["invoice", (items, m, customer) => buildInvoiceHtml(INVOICE, items, customer, "digital", { showMeasurements: true }, m)],
  ["quote measurement sheet", (items, m) => buildQuoteMeasurementSheetHtml(QUOTE, items, m)],
  ["invoice measurement sheet", (items, m, customer) => buildInvoiceMeasurementSheetHtml(INVOICE, items, m, customer, "digital")],
];

describe("long texts in the printed documents", () => {
  it.each(DOCUMENTS)("%s: a 5,000-character position breaks only between words", async (_name, build) => {
    expect(LONG_TEXT.length).toBeGreaterThan(5000);
    const items = [item("p1", { description: LONG_TEXT, quantity: 2.5 })];
    const measurements = { p1: [measurement("m1", "p1", { label: LONG_TEXT, calculationType: "length", length: 2.5 })] };
    const doc = parse(await build(items, measurements, CUSTOMER));
    expect(doc.body.textContent).toContain(LONG_TEXT);
    expect(wordBreakingSelectors(doc)).toEqual([".long-word"]);
    expect(doc.querySelectorAll(".long-word")).toHaveLength(0);
  });

  it.each(DOCUMENTS)("%s: only the elements holding an overlong word may break inside it", async (name, build) => {
    const items = [item("t1", { itemType: "text", description: `Siehe ${LINK}` }), item("p1", { description: `Anstrich nach ${LINK}`, unit: "m²" })];
    const measurements = { p1: [measurement("m1", "p1", { label: `Plan ${LINK}`, calculationType: "length", length: 2 })] };
    const customer = { ...CUSTOMER, type: "company" as const, company: `Hausverwaltung ${LINK.slice(8)}` };
    const doc = parse(await build(items, measurements, customer));
    const marked = [...doc.querySelectorAll(".long-word")];
    expect(marked.length).toBeGreaterThan(0);
    for (const element of marked) expect(element.textContent, element.outerHTML.slice(0, 80)).toMatch(/\S{30}/);
    // Every element whose own text holds the word is marked, or lies inside a marked one.
    const holders = [...doc.body.querySelectorAll("*")].filter((element) =>
      [...element.childNodes].some((node) => node.nodeType === 3 && /\S{30}/.test(node.textContent ?? "")),
    );
    expect(holders.length).toBeGreaterThan(0);
    for (const holder of holders) expect(holder.closest(".long-word"), `${name}: ${holder.outerHTML.slice(0, 80)}`).not.toBeNull();
    // Headings and amounts never are.
    expect(doc.querySelectorAll("th.long-word, td.r.long-word, .title .long-word, .totals .long-word")).toHaveLength(0);
  });

  it("the list report marks only its cells holding an overlong word", () => {
    const html = buildListReportHtml("Kunden", [{ name: LONG_TEXT }, { name: LINK }], [{ label: "Name", value: (row: { name: string }) => row.name }]);
    const doc = parse(html);
    expect(wordBreakingSelectors(doc)).toEqual([".long-word"]);
    expect([...doc.querySelectorAll("td")].map((cell) => cell.className)).toEqual(["", "long-word"]);
  });
});
