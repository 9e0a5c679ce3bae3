import { spawnSync } from "node:child_process";
import { saveCompanySettings, getCompanySettings } from "../db/companySettings";
import type { Customer } from "../areas/customers/customers";
import type { MeasurementRow } from "../areas/quotes/documentItems";
import { measuredQuantity, measurementRowResult, type MeasurementInput } from "../areas/quotes/measurements";
import type { PrintedItem } from "../areas/documentPrint/documentHtmlHelpers";
import type { PrintedInvoice } from "../areas/documentPrint/invoiceDocument";
import type { PrintedQuote } from "../areas/documentPrint/quoteDocument";

// Records for tests of the printed documents: a firm, a customer, a quote
// and an invoice with a text row and two measured positions, and the rows
// stored as the measurement dialog stores them (the result signed).

export async function seedCompany(): Promise<void> {
  await saveCompanySettings({
    ...(await getCompanySettings()),
    companyName: "Malerbetrieb Grün & Söhne",
    street: "Farbweg",
    houseNumber: "7",
    postalCode: "50667",
    city: "Köln",
  });
}

export const CUSTOMER: Customer = {
  id: "c1",
  customerNumber: 10001,
  type: "private",
  company: "",
  salutation: "Frau",
  firstName: "Erika",
  lastName: "Muster",
  street: "Lindenallee",
  houseNumber: "3",
  postalCode: "50823",
  city: "Köln",
  phone: "",
  mobile: "",
  email: "",
  notes: "",
  goodCustomer: false,
  createdAt: "",
  updatedAt: "",
};

export const QUOTE: PrintedQuote = {
  id: "q1",
  quoteNumber: 1001,
  title: "Renovierung Wohnzimmer",
  description: "",
  headerText: "Sehr geehrte Frau Muster,\nwir bieten an:",
  closingText: "Mit freundlichen Grüßen",
  validUntil: "2026-04-30",
  vatRate: 19,
};

export const INVOICE: PrintedInvoice = {
  invoiceNumber: 2001,
  projectId: null,
  title: "Renovierung Wohnzimmer",
  description: "",
  headerText: "Wir berechnen:",
  closingText: "Zahlbar ohne Abzug.",
  invoiceDate: "2026-03-02",
  dueDate: "2026-03-16",
  paymentTerms: "14 Tage netto",
  vatRate: 19,
};

export function item(id: string, fields: Partial<PrintedItem> = {}): PrintedItem {
  return { id, itemType: "position", description: `Leistung ${id}`, quantity: 1, unit: "m²", unitPrice: 10, ...fields };
}

// A row as stored: its result computed and signed as the dialog does.
export function measurement(id: string, itemId: string, input: MeasurementInput & { label?: string }): MeasurementRow {
  const row = {
    id,
    quoteItemId: itemId,
    sortOrder: 0,
    label: input.label ?? "",
    calculationType: (input.calculationType ?? "area") as MeasurementRow["calculationType"],
    formula: String(input.formula ?? ""),
    length: Number(input.length ?? 0),
    width: Number(input.width ?? 0),
    height: Number(input.height ?? 0),
    factor: input.factor === undefined ? 1 : Number(input.factor),
    sign: input.sign === -1 ? -1 : 1,
    result: 0,
    createdAt: "",
    updatedAt: "",
  };
  row.result = measurementRowResult(row);
  return row;
}

// The quote of the issue: a text row, a wall with a door deducted, and a
// formula position whose second line is negative.
export function measuredQuote() {
  const measurements = {
    p1: [
      measurement("m1", "p1", { label: "Wand Nord", calculationType: "wall", length: 4.25, height: 2.6 }),
      measurement("m2", "p1", { label: "Tür", calculationType: "area", length: 0.885, width: 2.01, sign: -1 }),
      measurement("m3", "p1", { label: "Nische", calculationType: "area", length: 1.0005, width: 1, sign: -1 }),
      measurement("m4", "p1", { label: "Fuge", calculationType: "area", length: 0.0005, width: 1, sign: -1 }),
    ],
    p2: [
      measurement("m5", "p2", { label: "Flur", calculationType: "length", length: 5 }),
      measurement("m6", "p2", { label: "Tür abziehen", calculationType: "formula", formula: "-3" }),
    ],
  };
  const items: PrintedItem[] = [
    item("t1", { itemType: "text", description: "Wohnzimmer", quantity: 0, unitPrice: 0, unit: "" }),
    item("p1", { description: "Wände streichen\nzweifach", unit: "m²", unitPrice: 12.5, quantity: measuredQuantity(measurements.p1) }),
    item("p2", { description: "Sockelleiste", unit: "m", unitPrice: 2.21, quantity: measuredQuantity(measurements.p2) }),
  ];
  return { items, measurements };
}

// Every text node of the document as html5lib parses it (Debian's python3,
// where the package lives, not a python of the user's own).
export function htmlTextNodes(html: string): string[] {
  const script = `
import html5lib, json, sys
doc = html5lib.parse(sys.stdin.read(), namespaceHTMLElements=False)
texts = []
for node in doc.iter():
    if node.tag in ("script", "style", "title"):
        continue
    if isinstance(node.tag, str) and node.text: texts.append(node.text)
    if node.tail: texts.append(node.tail)
print(json.dumps(texts))
`;
  const run = spawnSync("/usr/bin/python3", ["-c", script], { input: html, encoding: "utf8" });
  if (run.status !== 0) throw new Error(`html5lib: ${run.stderr}`);
  return JSON.parse(run.stdout) as string[];
}
