// @vitest-environment jsdom
import { execFileSync } from "node:child_process";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { seededRandom } from "../../test/seededRandom";
import { saveSetting } from "../../db/settings";
import { getDb } from "../../db/database";
import { listQuoteItems } from "../quotes/quoteItems";
import { insertCustomerRow, insertProjectRow, insertQuoteRow, STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { CUSTOMER, QUOTE, htmlTextNodes, item, measuredQuote, seedCompany } from "../../test/documentFixtures";
import { buildQuoteHtml } from "./quoteDocument";
import { savePrintAlignment, setFooterText, setLetterheadHtml } from "../../documents/documentSettingsStore";
import { documentProjectLines } from "./documentHtmlHelpers";

// The quote as HTML, built from settings, company data and projects in a real
// database. The PDFs made from it are checked in documentPdf.test.ts.

let t: TestDatabase | null = null;
beforeEach(async () => {
  t = await openTestDatabase({ migrate: true });
  await seedCompany();
});
afterEach(() => {
  t?.dispose();
  t = null;
});

const NBSP = "\u00a0";

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

function cells(doc: Document, row: number): string[] {
  return [...doc.querySelectorAll("table.items tbody tr")[row].querySelectorAll("td")].map((cell) => cell.textContent ?? "");
}

describe("quote document", () => {
  it("numbers only positions, spans text rows over every column and adds up the printed lines", async () => {
    const items = [
      item("t", { itemType: "text", description: "Flur\nund Treppe", quantity: 0, unitPrice: 0 }),
      item("a", { description: "Decke\nweiß", quantity: 1234.5, unitPrice: 12.5 }),
      item("b", { quantity: 10.473, unitPrice: 12.5 }),
    ];
    const doc = parse(await buildQuoteHtml(QUOTE, items, CUSTOMER, "digital"));
    const text = doc.querySelector("tr.text-row td")!;
    expect(text.getAttribute("colspan")).toBe("6");
    expect(text.textContent).toBe("Flur\nund Treppe");
    expect(cells(doc, 1)).toEqual(["1", "Decke\nweiß", "1.234,5", "m²", `12,50${NBSP}€`, `15.431,25${NBSP}€`]);
    expect(cells(doc, 2)).toEqual(["2", "Leistung b", "10,473", "m²", `12,50${NBSP}€`, `130,91${NBSP}€`]);
    const totals = [...doc.querySelectorAll(".totals > div")].map((line) => line.textContent);
    // 15.431,25 + 130,91 = 15.562,16; 19 % of it once: 2.956,81.
    expect(totals).toEqual([`Netto15.562,16${NBSP}€`, `MwSt. (19 %)2.956,81${NBSP}€`, `Angebotssumme18.518,97${NBSP}€`]);
    expect(doc.title).toBe("Angebot 1001");
    expect(doc.querySelector(".title h1")!.textContent).toBe("Angebot 1001");
    expect(doc.querySelector(".title")!.textContent).toContain("Gültig bis: 30.04.2026");
  });

  it.each([
    ["10,473 × 12,50 € at 19 %", [{ quantity: 10.473, unitPrice: 12.5 }], ["130,91", "24,87", "155,78"]],
    ["three lines of 1,333 × 1,00 €", [1, 2, 3].map(() => ({ quantity: 1.333, unitPrice: 1 })), ["3,99", "0,76", "4,75"]],
    ["1,5 × 2,21 €", [{ quantity: 1.5, unitPrice: 2.21 }], ["3,32", "0,63", "3,95"]],
    ["a credit that rounds to nothing", [{ quantity: -0.001, unitPrice: 1 }], ["0,00", "0,00", "0,00"]],
  ])("totals of %s", async (_name, lines, expected) => {
    const items = lines.map((line, index) => item(`i${index}`, line));
    const doc = parse(await buildQuoteHtml(QUOTE, items, CUSTOMER, "digital"));
    const amounts = [...doc.querySelectorAll(".totals > div span:last-child")].map((span) => span.textContent);
    expect(amounts).toEqual(expected.map((amount) => `${amount}${NBSP}€`));
  });

  it("prints neither prices nor totals in the blank variant", async () => {
    const doc = parse(await buildQuoteHtml(QUOTE, [item("t", { itemType: "text" }), item("a")], CUSTOMER, "digital", { variant: "blank" }));
    expect(doc.querySelector("tr.text-row td")!.getAttribute("colspan")).toBe("4");
    expect([...doc.querySelectorAll("th")].map((th) => th.textContent)).toEqual(["Pos.", "Leistung / Material", "Menge", "Einheit"]);
    expect(doc.querySelector(".totals")).toBeNull();
    expect(doc.body.textContent).not.toContain("€");
  });

  it.each([
    ["digital", {}, "letterhead"],
    ["preprinted", {}, "spacer"],
    ["Preprinted", {}, "spacer"],
    ["digital", { showHeader: false }, "nothing"],
    ["preprinted", { showHeader: false }, "nothing"],
  ] as const)("mode %s with %j prints the %s on top", async (mode, options, expected) => {
    await setLetterheadHtml('<div class="lh">Malerbetrieb Grün</div>');
    const doc = parse(await buildQuoteHtml(QUOTE, [item("a")], CUSTOMER, mode, options));
    const first = doc.body.firstElementChild!;
    const shown = first.classList.contains("lh") ? "letterhead" : first.classList.contains("preprinted-space") ? "spacer" : "nothing";
    expect(shown).toBe(expected);
    if (expected === "nothing") expect(first.className).toBe("window-space");
  });

  it("closes a broken letterhead so items and totals stay visible, and keeps the stored text", async () => {
    const broken = '<div style="display:none"><b>Briefkopf<!-- ohne Ende';
    await setLetterheadHtml(broken);
    const html = await buildQuoteHtml(QUOTE, [item("a", { description: "MARKER-POSITION" })], CUSTOMER, "digital");
    const texts = htmlTextNodes(html);
    expect(texts).toContain("MARKER-POSITION");
    expect(texts).toContain("Angebotssumme");
    const doc = parse(html);
    // The hidden block holds only what the letterhead brought.
    expect(doc.querySelector("div[style='display:none']")!.textContent).toBe("Briefkopf");
    expect(doc.querySelector(".totals")!.closest("[style*='display:none']")).toBeNull();
    const db = await getDb();
    expect(await db.select("SELECT value FROM settings WHERE key = 'letterhead_html'")).toEqual([{ value: broken }]);
  });

  it("escapes every inserted value and prints what is no finite number as 0", async () => {
    const evil = '<img src="file:///etc/passwd">';
    await insertCustomerRow("c1", 10001);
    await insertQuoteRow("q1", 1001, "c1");
    const db = await getDb();
    await listQuoteItems("q1"); // adds the item type columns of older schemas
    // A REAL column keeps text that an edited archive put there.
    await db.execute(
      `INSERT INTO quote_items (id, quote_id, position, item_type, description, quantity, unit, unit_price, created_at, updated_at)
       VALUES ('x', 'q1', 1, 'position', $1, $1, $1, $1, $2, $2)`,
      [evil, STAMP],
    );
    const items = await listQuoteItems("q1");
    const quote = { ...QUOTE, title: evil, headerText: evil, closingText: evil, vatRate: evil as unknown as number, quoteNumber: evil as unknown as number };
    const customer = { ...CUSTOMER, lastName: evil, city: evil, customerNumber: evil as unknown as number };
    await setFooterText(evil);
    const html = await buildQuoteHtml(quote, items, customer, "preprinted");
    expect(html).not.toMatch(/<img/);
    const doc = parse(html);
    expect(cells(doc, 0)).toEqual(["1", evil, "0", evil, `0,00${NBSP}€`, `0,00${NBSP}€`]);
    expect(doc.querySelectorAll(".totals > div")[1].textContent).toBe(`MwSt. (0 %)0,00${NBSP}€`);
    expect(htmlTextNodes(html).filter((text) => text.includes(evil)).length).toBeGreaterThanOrEqual(6);
  });

  it("puts the sender line and the recipient of a company where they belong", async () => {
    const company = { ...CUSTOMER, type: "company" as const, company: "  " };
    const doc = parse(await buildQuoteHtml(QUOTE, [item("a")], company, "digital"));
    expect(doc.querySelector(".sender-window")!.textContent).toBe("Malerbetrieb Grün & Söhne · Farbweg 7 · 50667 Köln");
    expect(doc.querySelector(".customer")!.innerHTML).toBe("Lindenallee 3<br>50823 Köln");
    const missing = parse(await buildQuoteHtml(QUOTE, [item("a")], null, "digital"));
    expect(missing.querySelector(".customer")!.innerHTML).toBe("");
    expect(missing.querySelector(".document-numbers")!.textContent).toBe("");
  });

  it("shifts the address window by the stored quote alignment only", async () => {
    await savePrintAlignment("quote", { senderX: 0, senderY: 2, recipientX: 5, recipientY: -3 });
    await savePrintAlignment("invoice", { senderX: 9, senderY: 9, recipientX: 9, recipientY: 9 });
    const html = await buildQuoteHtml(QUOTE, [item("a")], CUSTOMER, "digital");
    expect(html).toContain(".customer { line-height: 1.55; margin-left: 20mm; transform: translate(5mm, -3mm); }");
    expect(html).toContain("transform: translate(0mm, 2mm); }");
  });

  it("builds with unreadable stored alignment at the template's own place", async () => {
    await saveSetting("print_alignment_quote", '{"senderX":"links","recipientX":1e400');
    const html = await buildQuoteHtml(QUOTE, [item("a")], CUSTOMER, "digital");
    expect(html).toContain("margin-left: 20mm; transform: translate(0mm, 0mm); }");
    expect(html).not.toMatch(/NaN|Infinity/);
  });

  it("prints the totals Python's decimal arithmetic computes for random documents", async () => {
    const next = seededRandom(26);
    const rates = [19, 7, 0, 5.5];
    const documents = Array.from({ length: 60 }, () => ({
      rate: rates[Math.floor(next() * rates.length)],
      lines: Array.from({ length: 1 + Math.floor(next() * 30) }, () => ({
        quantity: ((next() < 0.2 ? -1 : 1) * Math.floor(next() * 100000)) / 1000,
        unitPrice: Math.floor(next() * 100000) / 100,
      })),
    }));
    const oracle = `
import json, sys
from decimal import Decimal, ROUND_HALF_UP
def cents(x): return int(x.quantize(Decimal(1), rounding=ROUND_HALF_UP))
def euro(c):
    sign = "-" if c < 0 else ""
    whole, rest = divmod(abs(c), 100)
    return f"{sign}{whole:,}".replace(",", ".") + f",{rest:02d}\u00a0€"
out = []
for doc in json.load(sys.stdin):
    lines = [cents(Decimal(q) * Decimal(p) * 100) for q, p in doc["lines"]]
    net = sum(lines)
    vat = cents(Decimal(net) * Decimal(doc["rate"]) / 100)
    out.append([euro(c) for c in lines] + [euro(net), euro(vat), euro(net + vat)])
json.dump(out, sys.stdout)
`;
    const input = documents.map((doc) => ({ rate: String(doc.rate), lines: doc.lines.map((line) => [String(line.quantity), String(line.unitPrice)]) }));
    const expected = JSON.parse(execFileSync("python3", ["-c", oracle], { input: JSON.stringify(input), encoding: "utf8" }));
    const printed: string[][] = [];
    for (const doc of documents) {
      const items = doc.lines.map((line, index) => item(`i${index}`, line));
      const page = parse(await buildQuoteHtml({ ...QUOTE, vatRate: doc.rate }, items, CUSTOMER, "digital"));
      printed.push([
        ...[...page.querySelectorAll("table.items tbody tr")].map((row) => row.querySelectorAll("td")[5].textContent ?? ""),
        ...[...page.querySelectorAll(".totals > div span:last-child")].map((span) => span.textContent ?? ""),
      ]);
    }
    expect(printed).toEqual(expected);
  });

  it("repeats the footer text with its line breaks, and prints none when it is blank or switched off", async () => {
    await setFooterText("Sparkasse Köln\r\nIBAN DE00 1234");
    const footer = parse(await buildQuoteHtml(QUOTE, [item("a")], CUSTOMER, "digital")).querySelector(".document-footer")!;
    expect(footer.innerHTML).toBe("Sparkasse Köln<br>IBAN DE00 1234");
    expect(footer.getAttribute("style")).toContain("position:fixed");
    expect(parse(await buildQuoteHtml(QUOTE, [item("a")], CUSTOMER, "digital", { showFooter: false })).querySelector(".document-footer")).toBeNull();
    await setFooterText("  \n ");
    expect(parse(await buildQuoteHtml(QUOTE, [item("a")], CUSTOMER, "digital")).querySelector(".document-footer")).toBeNull();
  });

  it("carries the annexes the options ask for, in their order, after the closing text", async () => {
    const { items, measurements } = measuredQuote();
    const html = await buildQuoteHtml(
      QUOTE,
      items,
      CUSTOMER,
      "digital",
      { showMeasurements: true, showMaterialList: true, showCostSummary: true, showWorkTimeSummary: true },
      measurements,
      [{ materialId: "m", name: "Dispersionsfarbe", quantity: 2.5, unit: "l" }],
      { materialTotal: 10, laborTotal: 50 },
      [{ description: "Streichen", quantity: 8.271, unit: "m²", hours: 1.5 }],
    );
    const doc = parse(html);
    const sections = [...doc.querySelectorAll("section")].map((section) => section.querySelector("h1")!.textContent);
    expect(sections).toEqual(["Aufmaß / Massenberechnung", "Materialliste", "Leistungsübersicht", "Arbeitsplan Personal"]);
    expect(html.indexOf("Mit freundlichen Grüßen")).toBeLessThan(html.indexOf("<section"));
    const none = await buildQuoteHtml(QUOTE, items, CUSTOMER, "digital", {}, measurements, [{ name: "x", quantity: 1, unit: "l" }]);
    expect(none).not.toContain("<section");
  });
});

describe("customer and project lines", () => {
  beforeEach(async () => {
    await insertCustomerRow("c1", 10001);
    await insertQuoteRow("q1", 1001, "c1");
    await insertQuoteRow("q2", 1002, "c1");
    await insertProjectRow("p5", 5, "c1", { quote_id: "q1" });
    await insertProjectRow("p7", 7, "c1", { quote_id: "q1" });
    await insertProjectRow("p9", 9, "c1");
  });

  it.each([
    ["a quote without project reference finds the newest project made from it", null, "q1", "Projekt: 7"],
    ["a project reference wins", "p9", "q1", "Projekt: 9"],
    ["an unknown reference finds nothing", "gone", "q1", ""],
    ["a quote no project was made from", null, "q2", ""],
  ])("%s", async (_name, projectId, quoteId, projectLine) => {
    expect(await documentProjectLines(CUSTOMER, projectId, quoteId)).toEqual({ customerLine: "Kunde: 10001", projectLine });
  });

  it("prints both under the quote's number", async () => {
    const doc = parse(await buildQuoteHtml({ ...QUOTE, id: "q1" }, [item("a")], CUSTOMER, "digital"));
    expect([...doc.querySelectorAll(".document-numbers div")].map((div) => div.textContent)).toEqual(["Kunde: 10001", "Projekt: 7"]);
  });
});
