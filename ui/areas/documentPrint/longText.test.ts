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
// document or a whole cell, the converter measures every long text character
// by character and a position of 5,000 characters takes minutes. Only a word
// too long for any column may break, in a span of its own.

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

function textNodes(root: Node): Text[] {
  const walker = root.ownerDocument!.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const found: Text[] = [];
  while (walker.nextNode()) found.push(walker.currentNode as Text);
  return found;
}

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
    expect(doc.querySelector("style")!.textContent).not.toMatch(/overflow-wrap|word-wrap/);
  });

  it.each(DOCUMENTS)("%s: only an overlong word itself may break, also inside a long text", async (name, build) => {
    const items = [
      item("t1", { itemType: "text", description: `Siehe ${LINK}` }),
      item("p1", { description: `${LONG_TEXT} Anstrich nach ${LINK}`, unit: "m²" }),
    ];
    const measurements = { p1: [measurement("m1", "p1", { label: `Plan ${LINK}`, calculationType: "length", length: 2 })] };
    const customer = { ...CUSTOMER, type: "company" as const, company: `Hausverwaltung ${LINK.slice(8)}` };
    const doc = parse(await build(items, measurements, customer));
    const marked = [...doc.querySelectorAll(".long-word")];
    expect(marked.length).toBeGreaterThan(0);
    for (const element of marked) {
      expect(element.tagName, name).toBe("SPAN");
      expect(element.textContent).toMatch(/^\S{30,}$/);
    }
    // Every overlong word is in such a span; the text around it is not.
    for (const node of textNodes(doc.body)) {
      if (/\S{30}/.test(node.textContent ?? "")) expect(node.parentElement!.classList.contains("long-word"), node.textContent!.slice(0, 40)).toBe(true);
    }
    // The letters print the position's whole text: the cell keeps its own
    // class, only the link inside it may break.
    const cell = doc.querySelector("td.description");
    expect(cell !== null, name).toBe(!name.includes("sheet"));
    if (cell) {
      expect(cell.className).toBe("description");
      expect(cell.textContent).toContain(LONG_TEXT);
      expect([...cell.querySelectorAll(".long-word")].map((span) => span.textContent)).toEqual([LINK]);
    }
    expect(doc.body.textContent).toContain(LINK);
  });

  it("the list report lets only its overlong words break", () => {
    const html = buildListReportHtml("Kunden", [{ name: LONG_TEXT }, { name: `Siehe ${LINK}` }], [{ label: "Name", value: (row: { name: string }) => row.name }]);
    const doc = parse(html);
    expect(wordBreakingSelectors(doc)).toEqual([".long-word"]);
    expect([...doc.querySelectorAll("td")].map((cell) => cell.innerHTML)).toEqual([LONG_TEXT, `Siehe <span class="long-word">${LINK}</span>`]);
  });
});
