// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { insertCustomerRow, insertProjectRow, insertQuoteRow } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { CUSTOMER, INVOICE, QUOTE, item, measuredQuote, seedCompany } from "../../test/documentFixtures";
import { buildInvoiceHtml } from "./invoiceDocument";
import { buildQuoteHtml } from "./quoteDocument";
import { buildInvoiceMeasurementSheetHtml, buildQuoteMeasurementSheetHtml, exportQuoteMeasurementSheet } from "./measurementSheets";
import { getCompanySettings, saveCompanySettings } from "../../db/companySettings";
import { savePrintAlignment, setCompanyLogoPath, setFooterText, setLetterheadHtml } from "../../documents/documentSettingsStore";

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
// One red pixel.
const PIXEL_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

describe("invoice document", () => {
  it("prints plain quantities on one line, the invoice's dates and terms and the Gesamtbetrag", async () => {
    const items = [item("t", { itemType: "text", description: "Flur", quantity: 0, unitPrice: 0 }), item("a", { description: "Decke\nweiß", quantity: 2.5, unitPrice: 12.5 })];
    const doc = parse(await buildInvoiceHtml(INVOICE, items, CUSTOMER, "digital"));
    const cells = [...doc.querySelectorAll("table.items tbody tr")[1].querySelectorAll("td")].map((cell) => cell.textContent);
    expect(cells).toEqual(["1", "Decke weiß", "2.5", "m²", `12,50${NBSP}€`, `31,25${NBSP}€`]);
    expect(doc.title).toBe("Rechnung 2001");
    expect(doc.querySelector(".title > div:last-child")!.innerHTML).toBe(
      "Rechnungsdatum: 02.03.2026<br>Fälligkeitsdatum: 16.03.2026<br>Zahlungsbedingungen: 14 Tage netto",
    );
    expect([...doc.querySelectorAll(".totals > div")].map((line) => line.textContent)).toEqual([
      `Netto31,25${NBSP}€`,
      `MwSt. (19 %)5,94${NBSP}€`,
      `Gesamtbetrag37,19${NBSP}€`,
    ]);
    expect([...doc.querySelectorAll(".note")].map((note) => note.textContent)).toEqual(["Wir berechnen:"]);
  });

  it("ends the title block after the due date without terms and shows dashes for missing dates", async () => {
    const doc = parse(await buildInvoiceHtml({ ...INVOICE, paymentTerms: "", dueDate: "" }, [item("a")], CUSTOMER, "digital"));
    expect(doc.querySelector(".title > div:last-child")!.innerHTML).toBe("Rechnungsdatum: 02.03.2026<br>Fälligkeitsdatum: \u2014");
  });

  // The firm prints its tax number and VAT id in its letterhead or footer;
  // the title block repeating them would print them twice.
  it.each([
    ["with payment terms", "14 Tage netto", "<br>Zahlungsbedingungen: 14 Tage netto"],
    ["without payment terms", "", ""],
  ])("holds only the invoice's dates %s, whatever tax identifiers the firm has", async (_name, paymentTerms, terms) => {
    await saveCompanySettings({ ...(await getCompanySettings()), taxNumber: "214/5678/9012", vatId: "DE123456789" });
    const html = await buildInvoiceHtml({ ...INVOICE, paymentTerms }, [item("a")], CUSTOMER, "preprinted", { showHeader: false });
    expect(parse(html).querySelector(".title > div:last-child")!.innerHTML).toBe(`Rechnungsdatum: 02.03.2026<br>Fälligkeitsdatum: 16.03.2026${terms}`);
    expect(html).not.toMatch(/Steuernummer|USt-IdNr|214\/5678|DE123456789/);
  });

  // The stored logo is the settings page's preview; a printed logo is part
  // of the letterhead, and printing the stored one as well doubled it.
  it.each([
    ["digital", {}, "<p>Malerbetrieb</p>", []],
    ["digital", {}, `<p><img src="${PIXEL_PNG}" alt="Logo">Malerbetrieb</p>`, [PIXEL_PNG]],
    ["digital", { showHeader: false }, `<p><img src="${PIXEL_PNG}" alt="Logo">Malerbetrieb</p>`, []],
    ["preprinted", {}, `<p><img src="${PIXEL_PNG}" alt="Logo">Malerbetrieb</p>`, []],
  ] as const)("with %s letterhead, %j and the letterhead %s prints the pictures %j", async (mode, options, letterhead, pictures) => {
    await setCompanyLogoPath(PIXEL_PNG);
    await setLetterheadHtml(letterhead);
    const doc = parse(await buildInvoiceHtml(INVOICE, [item("a")], CUSTOMER, mode, options));
    expect([...doc.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toEqual(pictures);
  });

  it.each([
    ["no footer text", "", {}, "fallback"],
    ["a footer text", "Bank", {}, "text"],
    ["the footer switched off", "", { showFooter: false }, "none"],
    ["the footer switched off with text", "Bank", { showFooter: false }, "none"],
  ] as const)("with %s prints the %s footer", async (_name, text, options, expected) => {
    await setFooterText(text);
    const doc = parse(await buildInvoiceHtml(INVOICE, [item("a")], CUSTOMER, "digital", options));
    const fallback = doc.querySelector(".footer");
    const footer = doc.querySelector(".document-footer");
    expect(fallback ? "fallback" : footer ? "text" : "none").toBe(expected);
    if (fallback) expect([...fallback.children].map((part) => part.textContent)).toEqual(["Lasuro-Ruvuva · Rechnungsdruck", "Rechnung Nr. 2001"]);
  });

  it.each([
    [{}, []],
    [{ showLaborTotal: true }, [`Gesamter Lohnanteil120,46${NBSP}€`]],
    [{ showLaborTotal: true, showMaterialTotal: true, variant: "blank" }, [`Gesamter Lohnanteil120,46${NBSP}€`, `Gesamter Materialanteil0,00${NBSP}€`]],
  ] as const)("cost shares with %j", async (options, lines) => {
    const doc = parse(await buildInvoiceHtml(INVOICE, [item("a")], CUSTOMER, "digital", options, {}, [], { materialTotal: 0, laborTotal: 120.455 }));
    expect([...doc.querySelectorAll(".cost-totals > div")].map((line) => line.textContent)).toEqual(lines);
    expect(doc.querySelector(".cost-totals") !== null).toBe(lines.length > 0);
  });

  it("names a project only when the invoice references it, and uses the invoice alignment", async () => {
    await insertCustomerRow("c1", 10001);
    await insertQuoteRow("q1", 1001, "c1");
    await insertProjectRow("p3", 3, "c1", { quote_id: "q1" });
    await savePrintAlignment("invoice", { senderX: 0, senderY: 0, recipientX: 0, recipientY: 5 });
    const without = parse(await buildInvoiceHtml(INVOICE, [item("a")], CUSTOMER, "digital"));
    expect([...without.querySelectorAll(".document-numbers div")].map((div) => div.textContent)).toEqual(["Kunde: 10001"]);
    const html = await buildInvoiceHtml({ ...INVOICE, projectId: "p3" }, [item("a")], CUSTOMER, "digital");
    expect([...parse(html).querySelectorAll(".document-numbers div")].map((div) => div.textContent)).toEqual(["Kunde: 10001", "Projekt: 3"]);
    expect(html).toContain("margin-left: 10mm; position: relative; top: -25mm; transform: translate(0mm, 5mm); }");
  });

  it("puts the annexes after the footer, in their order", async () => {
    const { items, measurements } = measuredQuote();
    await setFooterText("Bank");
    const html = await buildInvoiceHtml(INVOICE, items, CUSTOMER, "digital", { showMeasurements: true, showWorkTimeSummary: true }, measurements, [], undefined, [
      { description: "Streichen", quantity: 1, unit: "m²", hours: 1 },
    ]);
    const at = (name: string) => html.indexOf(`class="${name}"`);
    expect(at("document-footer")).toBeGreaterThan(at("totals"));
    expect(at("document-footer")).toBeLessThan(at("measurement-attachment"));
    expect(at("measurement-attachment")).toBeLessThan(at("worktime-attachment"));
  });
});

describe("measurement sheets", () => {
  it("cuts the quote's measurement section out, with the footer but without prices or letterhead", async () => {
    const { items, measurements } = measuredQuote();
    await setLetterheadHtml('<div class="lh">Briefkopf</div>');
    await setFooterText("Bank");
    const doc = parse(await buildQuoteMeasurementSheetHtml(QUOTE, items, measurements));
    expect(doc.title).toBe("Aufmaßblatt Angebot 1001");
    expect(doc.body.firstElementChild!.className).toBe("measurement-attachment");
    expect(doc.querySelector(".lh")).toBeNull();
    expect(doc.body.textContent).not.toContain("€");
    expect(doc.querySelector(".document-footer")!.textContent).toBe("Bank");
    expect([...doc.querySelectorAll("h3")].map((h) => h.textContent)).toEqual(["Pos. 2 \u2013 Wände streichen", "Pos. 3 \u2013 Sockelleiste"]);
  });

  it("fails before any dialog when the quote has no measurement", async () => {
    t!.calls.length = 0;
    await expect(exportQuoteMeasurementSheet(QUOTE, [item("a")], { a: [] }, CUSTOMER, "digital")).rejects.toThrow(
      "Für dieses Angebot ist kein Aufmaß vorhanden.",
    );
    expect(t!.calls.filter((call) => !call.command.startsWith("plugin:sql"))).toEqual([]);
  });

  it("builds the invoice sheet with spacer, address without salutation and the fallback footer", async () => {
    const { items, measurements } = measuredQuote();
    const doc = parse(await buildInvoiceMeasurementSheetHtml(INVOICE, items, measurements, CUSTOMER, "preprinted"));
    expect(doc.body.firstElementChild!.className).toBe("preprinted-space");
    expect(doc.querySelector(".customer")!.innerHTML).toBe("Erika Muster<br>Lindenallee 3<br>50823 Köln");
    expect(doc.querySelector(".title")!.textContent).toBe("AufmaßblattRechnung Nr. 2001Rechnungsdatum: 02.03.2026");
    expect([...doc.querySelectorAll(".position h2")].map((h) => h.textContent)).toEqual(["Pos. 2 \u2013 Wände streichen", "Pos. 3 \u2013 Sockelleiste"]);
    expect([...doc.querySelectorAll(".position-total strong")].map((s) => s.textContent)).toEqual(["8,271 m²", "2,000 m"]);
    expect(doc.querySelectorAll("td.formula")).toHaveLength(6);
    expect([...doc.querySelector(".footer")!.children].map((part) => part.textContent)).toEqual(["Lasuro-Ruvuva · Aufmaßblatt", "Rechnung Nr. 2001"]);
    await expect(buildInvoiceMeasurementSheetHtml(INVOICE, items, {}, CUSTOMER, "digital")).rejects.toThrow("Für diese Rechnung ist kein Aufmaß vorhanden.");
  });
});

describe("quantities on the printed invoice", () => {
  // The invoice prints the plain number (a point, no grouping); the quote
  // the German form of the same quantity.
  it.each<[number, number, string, string, string]>([
    [47.26, 19, "47.26", "47,26", "MwSt. (19 %)"],
    [2.5, 7, "2.5", "2,5", "MwSt. (7 %)"],
    [1234.5, 19, "1234.5", "1.234,5", "MwSt. (19 %)"],
    [0.125, 7.5, "0.125", "0,125", "MwSt. (7.5 %)"],
    [0.1 + 0.2, 19, "0.3", "0,3", "MwSt. (19 %)"],
    [-3, 0, "-3", "-3", "MwSt. (0 %)"],
  ])("quantity %s at %s %% prints %s on the invoice and %s on the quote, both with %s", async (quantity, vatRate, invoiceText, quoteText, vatLabel) => {
    const quantityCell = (doc: Document) => doc.querySelectorAll("table.items tbody tr")[0].querySelectorAll("td")[2].textContent;
    const invoice = parse(await buildInvoiceHtml({ ...INVOICE, vatRate }, [item("a", { quantity, unitPrice: 1 })], CUSTOMER, "digital"));
    expect(quantityCell(invoice)).toBe(invoiceText);
    expect(invoice.querySelector(".totals > div:nth-child(2)")!.textContent).toContain(vatLabel);
    const quote = parse(await buildQuoteHtml({ ...QUOTE, vatRate }, [item("a", { quantity, unitPrice: 1 })], CUSTOMER, "digital"));
    expect(quantityCell(quote)).toBe(quoteText);
    expect(quote.querySelector(".totals > div:nth-child(2)")!.textContent).toContain(vatLabel);
  });
});
