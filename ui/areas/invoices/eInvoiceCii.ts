import type { CompanySettings } from "../../db/companySettings";
import { escapeXml, withoutXmlForbidden } from "../../lib/format";
import type { Customer } from "../customers/customers";
import { documentTotals } from "../../lib/money";

// The structured side of an e-invoice: the readiness check and the UN/CEFACT
// CII document of the EN 16931 profile. Pure functions: no database, no
// native command. The invoices page hands in the records it has loaded.

export const zugferdVersion = "2.5.2";
export const facturXVersion = "1.09.2";

export interface EInvoiceInvoice {
  invoiceNumber?: number | string | null;
  invoiceDate?: string | null;
  vatRate?: number | null;
  // The invoice's own due date and terms (BT-9, BT-20).
  dueDate?: string | null;
  paymentTerms?: string | null;
}

export interface EInvoiceItem {
  description?: string | null;
  quantity?: number | null;
  unit?: string | null;
  unitPrice?: number | null;
}

export interface EInvoiceBuyer {
  company?: string | null;
  name?: string | null;
  street?: string | null;
  houseNumber?: string | null;
  postalCode?: string | null;
  city?: string | null;
  countryCode?: string | null;
}

export interface EInvoiceSeller {
  companyName?: string | null;
  street?: string | null;
  houseNumber?: string | null;
  postalCode?: string | null;
  city?: string | null;
  countryCode?: string | null;
  vatId?: string | null;
  taxNumber?: string | null;
  iban?: string | null;
  bic?: string | null;
  email?: string | null;
  paymentTerms?: string | null;
}

export interface EInvoiceCheck {
  ok: boolean;
  errors: string[];
  warnings: string[];
}

export interface PreparedEInvoice {
  state: "xml-ready" | "blocked";
  check: EInvoiceCheck;
  xml: string;
}

function missing(value: unknown): boolean {
  return value === null || value === undefined || value === "";
}

// Optional elements carry no empty or blank-only value: an empty element is a
// failed assertion of the official rules, so it would never be an e-invoice.
// Judged on the text as written, without the characters XML cannot carry.
function present(value: string | null | undefined): value is string {
  return typeof value === "string" && withoutXmlForbidden(value).trim() !== "";
}

export function ciiDate(value: string | null | undefined): string {
  return value ? value.replace(/-/g, "") : "";
}

// The invoice's terms, else the seller's default terms.
function paymentTermsOf(invoice: EInvoiceInvoice, seller: EInvoiceSeller): string {
  if (present(invoice.paymentTerms)) return invoice.paymentTerms;
  return present(seller.paymentTerms) ? seller.paymentTerms : "";
}

export function checkEInvoiceReadiness(
  invoice: EInvoiceInvoice,
  items: readonly EInvoiceItem[],
  buyer: EInvoiceBuyer,
  seller: EInvoiceSeller,
): EInvoiceCheck {
  if (!Array.isArray(items)) throw new TypeError("Die Rechnungspositionen müssen eine Liste sein.");
  const errors: string[] = [];
  if (missing(invoice.invoiceNumber) || invoice.invoiceNumber === 0) errors.push("Rechnungsnummer fehlt.");
  if (missing(invoice.invoiceDate)) errors.push("Rechnungsdatum fehlt.");
  if (missing(seller.companyName)) errors.push("Firmenname fehlt.");
  if (missing(seller.street) || missing(seller.postalCode) || missing(seller.city)) {
    errors.push("Vollständige Firmenanschrift fehlt.");
  }
  // EN 16931 wants the VAT id (BR-CO-26); a tax number alone names no one.
  if (missing(seller.vatId)) {
    errors.push(
      missing(seller.taxNumber)
        ? "USt-IdNr. oder Steuernummer fehlt."
        : "USt-IdNr. fehlt (die Steuernummer allein genügt für die E-Rechnung nicht).",
    );
  }
  if (missing(buyer.company) && missing(buyer.name)) errors.push("Kundenname fehlt.");
  if (items.length === 0) errors.push("Rechnungspositionen fehlen.");
  items.forEach((item, index) => {
    if (!present(item.description)) errors.push(`Position ${index + 1}: Bezeichnung fehlt.`);
  });
  // An amount due needs a due date or terms (BR-CO-25).
  if (
    documentTotals(items, invoice.vatRate ?? 0).grossCents > 0 &&
    !present(invoice.dueDate) &&
    !present(paymentTermsOf(invoice, seller))
  ) {
    errors.push("Fälligkeitsdatum oder Zahlungsbedingungen fehlen.");
  }
  const warnings: string[] = [];
  if (missing(seller.iban)) warnings.push("IBAN fehlt.");
  if (missing(seller.email)) warnings.push("E-Mail fehlt.");
  return { ok: errors.length === 0, errors, warnings };
}

// The shortest decimal text that reads back as the same number, never in
// exponent notation (1e-7 is written 0.0000001, 1e21 with its 22 digits).
export function ciiNumber(value: number | null | undefined): string {
  const number = value ?? 0;
  if (!Number.isFinite(number)) throw new RangeError(`Keine endliche Zahl: ${String(number)}`);
  const text = String(number === 0 ? 0 : number);
  const match = /^(-?)(\d+)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (!match) return text;
  const [, sign, whole, fraction = "", exponentText] = match;
  const digits = whole + fraction;
  const point = whole.length + Number(exponentText);
  if (point <= 0) return `${sign}0.${"0".repeat(-point)}${digits}`;
  if (point >= digits.length) return sign + digits + "0".repeat(point - digits.length);
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}

// The units the firm types, by UN/ECE Recommendation 20, so the buyer's
// software reads 47.26 m² and not 47.26 pieces. Keys are lower case without
// blanks and final dots; a unit not listed stays "one" (C62).
const UNIT_CODES: Readonly<Record<string, string>> = {
  "m²": "MTK", m2: "MTK", qm: "MTK",
  m: "MTR", lfm: "MTR", "lfd.m": "MTR",
  "m³": "MTQ", m3: "MTQ", cbm: "MTQ",
  l: "LTR", ltr: "LTR", liter: "LTR",
  kg: "KGM",
  t: "TNE",
  std: "HUR", h: "HUR", stunde: "HUR", stunden: "HUR",
  tag: "DAY", tage: "DAY",
  stk: "H87", st: "H87", "stück": "H87",
  psch: "LS", pauschal: "LS", pausch: "LS",
};

export function unitCodeOf(unit: string | null | undefined): string {
  const key = (unit ?? "").toLowerCase().replace(/\s+/g, "").replace(/\.+$/, "");
  return UNIT_CODES[key] ?? "C62";
}

// Whole cents as an amount with exactly two decimals.
function centsText(cents: number): string {
  const magnitude = Math.abs(cents);
  const euros = Math.trunc(magnitude / 100);
  const rest = String(magnitude % 100).padStart(2, "0");
  return `${cents < 0 ? "-" : ""}${euros}.${rest}`;
}

// A unit price as entered: at least two decimals, more only when it has them,
// so 10.005 is not passed on as 10.01.
function priceText(price: number): string {
  const text = ciiNumber(price);
  const point = text.indexOf(".");
  if (point < 0) return `${text}.00`;
  return text.length - point - 1 >= 2 ? text : `${text}0`;
}

function element(name: string, content: string, attributes = ""): string {
  return `<${name}${attributes}>${content}</${name}>`;
}

function optionalElement(name: string, value: string | null | undefined): string {
  return present(value) ? element(name, escapeXml(value)) : "";
}

function addressLine(street: string | null | undefined, houseNumber: string | null | undefined): string {
  return [street, houseNumber].filter(present).join(" ");
}

function postalAddress(party: EInvoiceBuyer | EInvoiceSeller): string {
  return element(
    "ram:PostalTradeAddress",
    optionalElement("ram:PostcodeCode", party.postalCode) +
      optionalElement("ram:LineOne", addressLine(party.street, party.houseNumber)) +
      optionalElement("ram:CityName", party.city) +
      element("ram:CountryID", escapeXml(present(party.countryCode) ? party.countryCode : "DE")),
  );
}

function dateElement(name: string, date: string | null | undefined): string {
  return element(name, element("udt:DateTimeString", ciiDate(date), ' format="102"'));
}

export function buildCiiXml(
  invoice: EInvoiceInvoice,
  items: readonly EInvoiceItem[],
  buyer: EInvoiceBuyer,
  seller: EInvoiceSeller,
): string {
  const rate = invoice.vatRate ?? 0;
  // Line amounts, net, VAT and gross as the printed invoice shows them: each
  // line rounded to the cent, VAT once from the net, so the XML adds up.
  const totals = documentTotals(items, rate);
  const category = rate === 0 ? "Z" : "S";
  const tax = element("ram:TypeCode", "VAT") + element("ram:CategoryCode", category);
  const ratePercent = element("ram:RateApplicablePercent", ciiNumber(rate));

  const lines = items
    .map((item, index) => {
      const price = item.unitPrice ?? 0;
      // The net price is never negative (BR-27): a discount's sign moves to the quantity.
      const quantity = price < 0 ? -(item.quantity ?? 0) : (item.quantity ?? 0);
      return element(
        "ram:IncludedSupplyChainTradeLineItem",
        element("ram:AssociatedDocumentLineDocument", element("ram:LineID", String(index + 1))) +
          element("ram:SpecifiedTradeProduct", element("ram:Name", escapeXml(item.description))) +
          element(
            "ram:SpecifiedLineTradeAgreement",
            element("ram:NetPriceProductTradePrice", element("ram:ChargeAmount", priceText(Math.abs(price)))),
          ) +
          element(
            "ram:SpecifiedLineTradeDelivery",
            element("ram:BilledQuantity", ciiNumber(quantity), ` unitCode="${unitCodeOf(item.unit)}"`),
          ) +
          element(
            "ram:SpecifiedLineTradeSettlement",
            element("ram:ApplicableTradeTax", tax + ratePercent) +
              element(
                "ram:SpecifiedTradeSettlementLineMonetarySummation",
                element("ram:LineTotalAmount", centsText(totals.lineCents[index])),
              ),
          ),
      );
    })
    .join("");

  let registration = "";
  if (!missing(seller.vatId)) {
    registration = element("ram:SpecifiedTaxRegistration", element("ram:ID", escapeXml(seller.vatId), ' schemeID="VA"'));
  } else if (!missing(seller.taxNumber)) {
    registration = element(
      "ram:SpecifiedTaxRegistration",
      element("ram:ID", escapeXml(seller.taxNumber), ' schemeID="FC"'),
    );
  }
  const agreement = element(
    "ram:ApplicableHeaderTradeAgreement",
    element("ram:SellerTradeParty", element("ram:Name", escapeXml(seller.companyName)) + postalAddress(seller) + registration) +
      element(
        "ram:BuyerTradeParty",
        element("ram:Name", escapeXml(present(buyer.company) ? buyer.company : (buyer.name ?? ""))) + postalAddress(buyer),
      ),
  );
  const delivery = element(
    "ram:ApplicableHeaderTradeDelivery",
    element("ram:ActualDeliverySupplyChainEvent", dateElement("ram:OccurrenceDateTime", invoice.invoiceDate)),
  );

  let paymentMeans = "";
  if (!missing(seller.iban)) {
    const iban = (seller.iban ?? "").replace(/\s/g, "");
    paymentMeans = element(
      "ram:SpecifiedTradeSettlementPaymentMeans",
      element("ram:TypeCode", "58") +
        element("ram:PayeePartyCreditorFinancialAccount", element("ram:IBANID", escapeXml(iban))) +
        (missing(seller.bic)
          ? ""
          : element("ram:PayeeSpecifiedCreditorFinancialInstitution", element("ram:BICID", escapeXml(seller.bic)))),
    );
  }
  const terms = paymentTermsOf(invoice, seller);
  const paymentTerms =
    present(terms) || present(invoice.dueDate)
      ? element(
          "ram:SpecifiedTradePaymentTerms",
          optionalElement("ram:Description", terms) +
            (present(invoice.dueDate) ? dateElement("ram:DueDateDateTime", invoice.dueDate) : ""),
        )
      : "";
  const net = centsText(totals.netCents);
  const vat = centsText(totals.vatCents);
  const gross = centsText(totals.grossCents);
  const settlement = element(
    "ram:ApplicableHeaderTradeSettlement",
    element("ram:InvoiceCurrencyCode", "EUR") +
      paymentMeans +
      element(
        "ram:ApplicableTradeTax",
        element("ram:CalculatedAmount", vat) +
          element("ram:TypeCode", "VAT") +
          element("ram:BasisAmount", net) +
          element("ram:CategoryCode", category) +
          ratePercent,
      ) +
      paymentTerms +
      element(
        "ram:SpecifiedTradeSettlementHeaderMonetarySummation",
        element("ram:LineTotalAmount", net) +
          element("ram:TaxBasisTotalAmount", net) +
          element("ram:TaxTotalAmount", vat, ' currencyID="EUR"') +
          element("ram:GrandTotalAmount", gross) +
          element("ram:DuePayableAmount", gross),
      ),
  );

  return (
    '<?xml version="1.0" encoding="UTF-8"?>\n' +
    '<rsm:CrossIndustryInvoice xmlns:rsm="urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100"' +
    ' xmlns:qdt="urn:un:unece:uncefact:data:standard:QualifiedDataType:100"' +
    ' xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100"' +
    ' xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100">\n' +
    element(
      "rsm:ExchangedDocumentContext",
      element("ram:GuidelineSpecifiedDocumentContextParameter", element("ram:ID", "urn:cen.eu:en16931:2017")),
    ) +
    "\n" +
    element(
      "rsm:ExchangedDocument",
      element("ram:ID", escapeXml(invoice.invoiceNumber)) +
        element("ram:TypeCode", "380") +
        dateElement("ram:IssueDateTime", invoice.invoiceDate),
    ) +
    "\n" +
    element("rsm:SupplyChainTradeTransaction", lines + agreement + delivery + settlement) +
    "</rsm:CrossIndustryInvoice>"
  );
}

// The records the invoices page hands in. The firm's settings carry no
// country and no terms (the invoice's own terms are written); a customer has
// no country either, so both are "DE".
export function eInvoiceBuyerOf(
  customer: Pick<Customer, "company" | "firstName" | "lastName" | "street" | "houseNumber" | "postalCode" | "city">,
): EInvoiceBuyer {
  const name = customer.company || `${customer.firstName ?? ""} ${customer.lastName ?? ""}`.trim();
  return {
    company: customer.company,
    name,
    street: customer.street,
    houseNumber: customer.houseNumber,
    postalCode: customer.postalCode,
    city: customer.city,
  };
}

export function eInvoiceSellerOf(company: CompanySettings): EInvoiceSeller {
  const { companyName, street, houseNumber, postalCode, city, vatId, taxNumber, iban, bic, email } = company;
  return { companyName, street, houseNumber, postalCode, city, vatId, taxNumber, iban, bic, email };
}

export function prepareEInvoice(
  invoice: EInvoiceInvoice,
  items: readonly EInvoiceItem[],
  buyer: EInvoiceBuyer,
  seller: EInvoiceSeller,
): PreparedEInvoice {
  const check = checkEInvoiceReadiness(invoice, items, buyer, seller);
  if (!check.ok) return { state: "blocked", check, xml: "" };
  return { state: "xml-ready", check, xml: buildCiiXml(invoice, items, buyer, seller) };
}
