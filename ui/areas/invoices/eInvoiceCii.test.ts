// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  buildCiiXml,
  checkEInvoiceReadiness,
  ciiDate,
  ciiNumber,
  eInvoiceBuyerOf,
  eInvoiceSellerOf,
  prepareEInvoice,
} from "./eInvoiceCii";
import { baseInvoice, baseItems, fullBuyer, fullSeller } from "./eInvoiceFixtures";

function parse(xml: string): Document {
  const doc = new DOMParser().parseFromString(xml, "application/xml");
  expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
  return doc;
}

function texts(doc: Document | Element, name: string): string[] {
  return Array.from(doc.getElementsByTagName(name), (node) => node.textContent ?? "");
}

function headerTotals(doc: Document): Record<string, string> {
  const summation = doc.getElementsByTagName("ram:SpecifiedTradeSettlementHeaderMonetarySummation")[0];
  return Object.fromEntries(Array.from(summation.children, (child) => [child.localName, child.textContent ?? ""]));
}

describe("checkEInvoiceReadiness", () => {
  it("reports every missing value in the order of the checks", () => {
    const check = checkEInvoiceReadiness(
      { invoiceNumber: 0, invoiceDate: "", vatRate: 19 },
      [{ description: "Fassade", quantity: 1, unitPrice: 10 }, { description: "   ", quantity: 1, unitPrice: 5 }],
      { company: "", name: "" },
      { companyName: "", street: "Weg 1", postalCode: "", city: "Bonn" },
    );
    expect(check).toEqual({
      ok: false,
      errors: [
        "Rechnungsnummer fehlt.",
        "Rechnungsdatum fehlt.",
        "Firmenname fehlt.",
        "Vollständige Firmenanschrift fehlt.",
        "USt-IdNr. oder Steuernummer fehlt.",
        "Kundenname fehlt.",
        "Position 2: Bezeichnung fehlt.",
        "Fälligkeitsdatum oder Zahlungsbedingungen fehlen.",
      ],
      warnings: ["IBAN fehlt.", "E-Mail fehlt."],
    });
  });

  it.each([
    ["a complete invoice", {}, {}, [], true],
    ["a tax number without VAT id", { vatId: "" }, {}, ["USt-IdNr. fehlt (die Steuernummer allein genügt für die E-Rechnung nicht)."], false],
    ["a blank-only company name (reported by the official rules instead)", { companyName: "   " }, {}, [], true],
    ["terms without a due date", {}, { dueDate: "" }, [], true],
    ["a due date without terms", {}, { paymentTerms: "" }, [], true],
    ["the seller's default terms only", { paymentTerms: "Zahlbar sofort." }, { dueDate: "", paymentTerms: " " }, [], true],
    ["neither due date nor terms", {}, { dueDate: "", paymentTerms: "  " }, ["Fälligkeitsdatum oder Zahlungsbedingungen fehlen."], false],
    ["nothing due (a cancellation) without terms", {}, { dueDate: "", paymentTerms: "", vatRate: 19, _negative: true }, [], true],
  ] as const)("%s", (_name, sellerFields, invoiceFields, errors, ok) => {
    const { _negative, ...invoiceRest } = invoiceFields as Record<string, unknown>;
    const items = _negative ? baseItems.map((item) => ({ ...item, quantity: -(item.quantity ?? 0) })) : baseItems;
    const check = checkEInvoiceReadiness({ ...baseInvoice, ...invoiceRest }, items, fullBuyer, { ...fullSeller, ...sellerFields });
    expect(check.errors).toEqual(errors);
    expect(check.ok).toBe(ok);
  });

  it("blocks an invoice without items and builds no XML", () => {
    const prepared = prepareEInvoice(baseInvoice, [], fullBuyer, fullSeller);
    expect(prepared).toEqual({ state: "blocked", check: { ok: false, errors: ["Rechnungspositionen fehlen."], warnings: [] }, xml: "" });
  });

  it("only warns about a missing IBAN", () => {
    const prepared = prepareEInvoice(baseInvoice, baseItems, fullBuyer, { ...fullSeller, iban: "" });
    expect(prepared.state).toBe("xml-ready");
    expect(prepared.check.warnings).toEqual(["IBAN fehlt."]);
    expect(prepared.xml).not.toContain("PaymentMeans");
  });
});

describe("buildCiiXml", () => {
  it("writes the document in the fixed order and layout", () => {
    const xml = buildCiiXml(baseInvoice, baseItems, fullBuyer, fullSeller);
    const [declaration, root, context, exchanged, transaction, ...rest] = xml.split("\n");
    expect(rest).toEqual([]);
    expect(declaration).toBe('<?xml version="1.0" encoding="UTF-8"?>');
    expect(root).toBe(
      '<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100" xmlns:qdt="urn:un:unece:uncefact:data:standard:QualifiedDataType:100" xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100" xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">',
    );
    expect(context).toBe(
      "<rsm:ExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter><ram:ID>urn:cen.eu:en16931:2017</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter></rsm:ExchangedDocumentContext>",
    );
    expect(exchanged).toBe(
      '<rsm:ExchangedDocument><ram:ID>20250017</ram:ID><ram:TypeCode>380</ram:TypeCode><ram:IssueDateTime><udt:DateTimeString format="102">20250131</udt:DateTimeString></ram:IssueDateTime></rsm:ExchangedDocument>',
    );
    expect(transaction).toMatch(/^<rsm:SupplyChainTradeTransaction>.*<\/rsm:CrossIndustryInvoice>$/);

    const doc = parse(xml);
    expect(texts(doc, "udt:DateTimeString")).toEqual(["20250131", "20250131", "20250214"]);
    const seller = doc.getElementsByTagName("ram:SellerTradeParty")[0];
    expect(Array.from(seller.getElementsByTagName("ram:PostalTradeAddress")[0].children, (c) => c.textContent)).toEqual([
      "50667",
      "Hauptstraße 12a",
      "Köln",
      "DE",
    ]);
    // VAT id wins over the tax number; only one registration is written.
    expect(seller.getElementsByTagName("ram:SpecifiedTaxRegistration")).toHaveLength(1);
    expect(seller.getElementsByTagName("ram:ID")[0].getAttribute("schemeID")).toBe("VA");
    expect(texts(doc, "ram:IBANID")).toEqual(["DE89370400440532013000"]);
    expect(texts(doc, "ram:BICID")).toEqual(["COBADEFFXXX"]);
    const terms = doc.getElementsByTagName("ram:SpecifiedTradePaymentTerms")[0];
    expect(texts(terms, "ram:Description")).toEqual(["Zahlbar innerhalb von 14 Tagen ohne Abzug."]);
    expect(headerTotals(doc)).toEqual({
      LineTotalAmount: "717.00",
      TaxBasisTotalAmount: "717.00",
      TaxTotalAmount: "136.23",
      GrandTotalAmount: "853.23",
      DuePayableAmount: "853.23",
    });
  });

  it("writes a text row as a zero line and numbers lines by their place", () => {
    const items = [baseItems[0], { description: "Hinweis: Material vom Kunden", quantity: 0, unitPrice: 0 }, baseItems[1]];
    const doc = parse(buildCiiXml(baseInvoice, items, fullBuyer, fullSeller));
    expect(texts(doc, "ram:LineID")).toEqual(["1", "2", "3"]);
    const textLine = doc.getElementsByTagName("ram:IncludedSupplyChainTradeLineItem")[1];
    expect(texts(textLine, "ram:BilledQuantity")).toEqual(["0"]);
    expect(texts(textLine, "ram:ChargeAmount")).toEqual(["0.00"]);
    expect(texts(textLine, "ram:LineTotalAmount")).toEqual(["0.00"]);
  });

  it("writes rate 0 as category Z everywhere", () => {
    const doc = parse(buildCiiXml({ ...baseInvoice, vatRate: 0 }, baseItems, fullBuyer, fullSeller));
    expect(texts(doc, "ram:CategoryCode")).toEqual(["Z", "Z", "Z"]);
    expect(texts(doc, "ram:RateApplicablePercent")).toEqual(["0", "0", "0"]);
    expect(texts(doc, "ram:CalculatedAmount")).toEqual(["0.00"]);
    expect(headerTotals(doc).TaxTotalAmount).toBe("0.00");
  });

  it.each([
    // Lines rounded one by one, VAT once from their sum: the header adds up.
    ["1 × 10.005 twice", [[1, 10.005], [1, 10.005]], 19, ["10.01", "10.01"], ["20.02", "3.80", "23.82"]],
    ["three sub-cent products", [[1.5, 3.33], [2.5, 1.11], [1.5, 2.21]], 19, ["5.00", "2.78", "3.32"], ["11.10", "2.11", "13.21"]],
    ["12.345 × 8.15 at 7.5 %", [[12.345, 8.15]], 7.5, ["100.61"], ["100.61", "7.55", "108.16"]],
    ["a cancellation", [[-42.5, 8.4], [-3, 120]], 19, ["-357.00", "-360.00"], ["-717.00", "-136.23", "-853.23"]],
  ])("adds up to the cent: %s", (_name, pairs, vatRate, lines, [net, vat, gross]) => {
    const items = pairs.map(([quantity, unitPrice]) => ({ description: "Leistung", quantity, unitPrice }));
    const doc = parse(buildCiiXml({ ...baseInvoice, vatRate }, items, fullBuyer, fullSeller));
    const lineItems = Array.from(doc.getElementsByTagName("ram:IncludedSupplyChainTradeLineItem"));
    expect(lineItems.map((line) => texts(line, "ram:LineTotalAmount")[0])).toEqual(lines);
    expect(texts(doc, "ram:BasisAmount")).toEqual([net]);
    expect(texts(doc, "ram:CalculatedAmount")).toEqual([vat]);
    expect(headerTotals(doc)).toMatchObject({ LineTotalAmount: net, TaxTotalAmount: vat, GrandTotalAmount: gross });
  });

  it("keeps a sub-cent unit price as entered", () => {
    const doc = parse(buildCiiXml(baseInvoice, [{ description: "x", quantity: 1, unitPrice: 10.005 }], fullBuyer, fullSeller));
    expect(texts(doc, "ram:ChargeAmount")).toEqual(["10.005"]);
  });

  it("moves a discount's sign from the price to the quantity", () => {
    const items = [{ description: "Rabatt", quantity: 1, unitPrice: -10 }, { description: "Gutschrift Rabatt", quantity: -1, unitPrice: -10 }];
    const doc = parse(buildCiiXml(baseInvoice, items, fullBuyer, fullSeller));
    expect(texts(doc, "ram:ChargeAmount")).toEqual(["10.00", "10.00"]);
    expect(texts(doc, "ram:BilledQuantity")).toEqual(["-1", "1"]);
    expect(texts(doc, "ram:LineTotalAmount").slice(0, 2)).toEqual(["-10.00", "10.00"]);
  });

  it("leaves empty and blank address parts out and writes the street alone without a house number", () => {
    const buyer = { company: "", name: "Erika Muster", street: "  ", houseNumber: "", postalCode: "", city: " " };
    const seller = { ...fullSeller, houseNumber: "" };
    const doc = parse(buildCiiXml(baseInvoice, baseItems, buyer, seller));
    const buyerParty = doc.getElementsByTagName("ram:BuyerTradeParty")[0];
    expect(texts(buyerParty, "ram:Name")).toEqual(["Erika Muster"]);
    expect(Array.from(buyerParty.getElementsByTagName("ram:PostalTradeAddress")[0].children, (c) => c.localName)).toEqual([
      "CountryID",
    ]);
    const sellerParty = doc.getElementsByTagName("ram:SellerTradeParty")[0];
    expect(texts(sellerParty, "ram:LineOne")).toEqual(["Hauptstraße"]);
  });

  it("writes the tax number as FC when there is no VAT id, and no payment terms when none are given", () => {
    const doc = parse(
      buildCiiXml({ ...baseInvoice, dueDate: "", paymentTerms: "" }, baseItems, fullBuyer, { ...fullSeller, vatId: "" }),
    );
    const registration = doc.getElementsByTagName("ram:SpecifiedTaxRegistration")[0];
    expect(registration.textContent).toBe("214/5678/9012");
    expect(registration.firstElementChild?.getAttribute("schemeID")).toBe("FC");
    expect(doc.getElementsByTagName("ram:SpecifiedTradePaymentTerms")).toHaveLength(0);
  });

  it("escapes special characters, never writing them raw", () => {
    const xml = buildCiiXml(baseInvoice, [{ description: 'Lack & Farbe <matt> "weiß"\nzweite Zeile', quantity: 1, unitPrice: 1 }], fullBuyer, fullSeller);
    expect(xml).toContain("<ram:Name>Lack &amp; Farbe &lt;matt&gt; &quot;weiß&quot;\nzweite Zeile</ram:Name>");
    expect(xml).toContain("Farbe &amp; Form GmbH");
    expect(texts(parse(xml), "ram:Name")[0]).toBe('Lack & Farbe <matt> "weiß"\nzweite Zeile');
  });

  it("drops characters XML cannot carry and writes no element left empty by them", () => {
    const xml = buildCiiXml(
      baseInvoice,
      [{ description: "Wand\u000Bstreichen\u0001", quantity: 1, unitPrice: 1 }],
      { ...fullBuyer, company: "Müller\u0001 GmbH", city: "\u0001" },
      fullSeller,
    );
    expect(xml).not.toMatch(/[\u0001\u000B]/);
    const doc = parse(xml);
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    expect(texts(doc, "ram:Name")).toEqual(["Wandstreichen", "Malerbetrieb Farbe & Form GmbH", "Müller GmbH"]);
    const buyer = doc.getElementsByTagName("ram:BuyerTradeParty")[0];
    expect(buyer.getElementsByTagName("ram:CityName")).toHaveLength(0);
  });

  it("writes each line's unit as its UN/ECE code", () => {
    const units = ["m²", "m2", "qm", "m", "lfm", "m³", "l", "Liter", "kg", "t", "Std.", "h", "Tag", "Stk.", "Stk", "St.", "Stück", "psch", "Pauschal", "Rolle", "", null];
    const xml = buildCiiXml(baseInvoice, units.map((unit) => ({ description: "x", quantity: 47.26, unit, unitPrice: 1 })), fullBuyer, fullSeller);
    const codes = Array.from(parse(xml).getElementsByTagName("ram:BilledQuantity"), (node) => node.getAttribute("unitCode"));
    expect(codes).toEqual(["MTK", "MTK", "MTK", "MTR", "MTR", "MTQ", "LTR", "LTR", "KGM", "TNE", "HUR", "HUR", "DAY", "H87", "H87", "H87", "H87", "LS", "LS", "C62", "C62", "C62"]);
  });
});

describe("number and date texts", () => {
  it.each([
    [19, "19"],
    [0, "0"],
    [-0, "0"],
    [-3, "-3"],
    [2.5, "2.5"],
    [7.5, "7.5"],
    [0.1 + 0.2, "0.30000000000000004"],
    [1e-7, "0.0000001"],
    [-1.5e-8, "-0.000000015"],
    [1e21, "1000000000000000000000"],
    [1.25e22, "12500000000000000000000"],
  ])("ciiNumber(%s) = %s", (value, text) => {
    expect(ciiNumber(value)).toBe(text);
    expect(Number(ciiNumber(value))).toBe(value === 0 ? 0 : value);
  });

  it.each([
    ["2025-01-31", "20250131"],
    ["", ""],
    [null, ""],
    [undefined, ""],
  ])("ciiDate(%s) = %s", (value, text) => {
    expect(ciiDate(value)).toBe(text);
  });
});

describe("records from the page", () => {
  const address = { street: "Ringweg", houseNumber: "3", postalCode: "20095", city: "Hamburg" };

  it.each([
    ["a company", { company: "Hausverwaltung Nord", firstName: "Erika", lastName: "Muster" }, "Hausverwaltung Nord"],
    ["a private customer", { company: "", firstName: " Erika", lastName: "Muster " }, "Erika Muster"],
    ["a last name only", { company: "", firstName: "", lastName: "Muster" }, "Muster"],
  ])("names the buyer: %s", (_name, fields, name) => {
    expect(eInvoiceBuyerOf({ ...address, ...fields })).toEqual({ ...address, company: fields.company, name });
  });

  it("takes the seller from the firm's settings, without country and terms", () => {
    const seller = eInvoiceSellerOf({
      companyName: "Maler GmbH", owner: "O", street: "Weg", houseNumber: "1", postalCode: "1", city: "C", phone: "p",
      email: "e", website: "w", taxNumber: "t", vatId: "v", standardVatRate: 19, bankName: "b", iban: "i", bic: "x",
    });
    expect(seller).toEqual({
      companyName: "Maler GmbH", street: "Weg", houseNumber: "1", postalCode: "1", city: "C",
      vatId: "v", taxNumber: "t", iban: "i", bic: "x", email: "e",
    });
  });
});
