import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { CUSTOMER, seedCompany } from "../../test/documentFixtures";
import { insertCustomerRow, STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { buildInvoiceHtml } from "../documentPrint/invoiceDocument";
import type { MeasurementRow } from "../quotes/documentItems";
import { DEFAULT_OPTIONS } from "../quotes/PrintOptionsModal";
import { invoiceRecord, itemRecord } from "./invoiceFixtures";
import { invoiceDocumentKind } from "./invoiceDocumentKind";
import { listInvoiceItems, replaceInvoiceMeasurements, saveInvoiceItems } from "./invoiceItems";
import { exportEditorMeasurementSheet, invoicePrintAdapter } from "./invoicePrinting";
import { saveInvoice, type Invoice } from "./invoices";

// The measurement rows an invoice's documents print: three items, rows on the
// first and the last, stored out of their order.

let t: TestDatabase | null = null;

const INVOICE = { ...invoiceRecord("i-1", 1042, { customerId: "c1", status: "sent", title: "Fassade" }), customerName: "" } as Invoice;
const WITH_MEASUREMENTS = { ...DEFAULT_OPTIONS, showMeasurements: true };

beforeEach(async () => {
  t = await openTestDatabase({ migrate: true });
  await seedCompany();
  await insertCustomerRow("c1", 10001);
  await saveInvoice(INVOICE);
  await saveInvoiceItems("i-1", [
    itemRecord("it-1", 1, 3, 100, { createdAt: STAMP }),
    itemRecord("it-2", 2, 1, 20, { createdAt: STAMP }),
    itemRecord("it-3", 3, 4, 5, { createdAt: STAMP }),
  ]);
  const row = { calculationType: "area" as const, factor: 1, sign: 1, createdAt: STAMP, updatedAt: STAMP };
  await replaceInvoiceMeasurements("it-1", [
    { ...row, id: "m-b", sortOrder: 2, label: "Wand Nord", length: 2, width: 1, result: 2 },
    { ...row, id: "m-a", sortOrder: 1, label: "Wand Süd", length: 3, width: 0.5, result: 1.5 },
  ]);
  await replaceInvoiceMeasurements("it-3", [{ ...row, id: "m-c", sortOrder: 1, label: "Tür", length: 2, width: 1, sign: -1, result: -2 }]);
  // Every save dialog is cancelled: the rows have been read by then.
  t.hook = (command, _args, next) => (command === "plugin:dialog|save" ? Promise.resolve(null) : next());
});
afterEach(() => {
  t?.dispose();
  t = null;
});

const measurementQueries = () => t!.calls.filter((call) => JSON.stringify(call.args).includes("FROM invoice_measurements"));

// The document as printed when each item's rows were read on their own.
async function documentFromRowsPerItem(): Promise<string> {
  const items = await listInvoiceItems("i-1");
  const measurements: Record<string, MeasurementRow[]> = {};
  for (const item of items) {
    const rows = await invoiceDocumentKind.listMeasurements(item.id);
    if (rows.length > 0) measurements[item.id] = rows;
  }
  return buildInvoiceHtml(INVOICE, items, CUSTOMER, "digital", WITH_MEASUREMENTS, measurements, [], { materialTotal: 0, laborTotal: 0 }, []);
}

describe("measurement rows of the printed invoice", () => {
  type Adapter = ReturnType<typeof invoicePrintAdapter>;
  it.each([
    ["preview", (adapter: Adapter) => adapter.previewHtml(WITH_MEASUREMENTS)],
    ["direct print", (adapter: Adapter) => adapter.directPrintHtml(WITH_MEASUREMENTS)],
  ])("the %s reads the rows of all items in one query and prints them as before", async (_case, html) => {
    const expected = await documentFromRowsPerItem();
    expect(expected.indexOf("Wand Süd")).toBeLessThan(expected.indexOf("Wand Nord"));
    expect(expected).toContain("Tür");
    t!.calls.length = 0;
    expect(await html(invoicePrintAdapter(INVOICE, 3, [CUSTOMER], "digital"))).toBe(expected);
    expect(measurementQueries()).toHaveLength(1);
  });

  it("both measurement sheets read the rows of all items in one query", async () => {
    t!.calls.length = 0;
    expect(await invoicePrintAdapter(INVOICE, 3, [CUSTOMER], "digital").saveSheet()).toBe(false);
    expect(measurementQueries()).toHaveLength(1);
    t!.calls.length = 0;
    expect(await exportEditorMeasurementSheet(INVOICE, await listInvoiceItems("i-1"), [CUSTOMER], "digital")).toBe(false);
    expect(measurementQueries()).toHaveLength(1);
  });
});
