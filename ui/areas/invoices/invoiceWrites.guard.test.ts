import { afterEach, describe, expect, it } from "vitest";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { insertQuoteRow, tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { saveQuoteItems } from "../quotes/quoteItems";
import { logInvoiceAudit } from "./invoiceAudit";
import { convertQuoteToInvoice } from "./invoiceConversion";
import { invoiceRecord, itemRecord, seedCustomer, seedInvoice } from "./invoiceFixtures";
import { copyQuoteItemsToInvoice, importInvoiceItem, importInvoiceMeasurement, replaceInvoiceMeasurements, saveInvoiceItems } from "./invoiceItems";
import { createCancellationInvoice, createCorrectionInvoice } from "./invoiceReversals";
import { deleteDraftInvoice, importInvoice, saveInvoice, setInvoiceProjectIfMissing } from "./invoices";

// While a restored database waits for the restart, no invoice function may
// write a single row: each is refused before its first write.

let t: TestDatabase | null = null;
afterEach(() => {
  setRestoreFlag(restartRequiredKey, false);
  t?.dispose();
  t = null;
});

const WRITERS: ReadonlyArray<readonly [string, () => Promise<unknown>]> = [
  ["saveInvoice", () => saveInvoice(invoiceRecord("i-new", 1100))],
  ["setInvoiceProjectIfMissing", () => setInvoiceProjectIfMissing("i-draft", "p-1")],
  ["importInvoice", () => importInvoice(invoiceRecord("i-arch", 1200))],
  ["deleteDraftInvoice of a draft", () => deleteDraftInvoice("i-draft")],
  ["deleteDraftInvoice of an issued invoice", () => deleteDraftInvoice("i-sent")],
  ["saveInvoiceItems", () => saveInvoiceItems("i-draft", [itemRecord("it-9", 1, 1, 1)])],
  ["importInvoiceItem", () => importInvoiceItem("i-draft", itemRecord("it-9", 1, 1, 1))],
  ["replaceInvoiceMeasurements", () => replaceInvoiceMeasurements("it-1", [{ id: "m-9", sortOrder: 1 }])],
  ["importInvoiceMeasurement", () => importInvoiceMeasurement("it-1", { id: "m-9", sortOrder: 1 })],
  ["copyQuoteItemsToInvoice", () => copyQuoteItemsToInvoice("i-draft", "q-1")],
  ["convertQuoteToInvoice", () => convertQuoteToInvoice("q-1")],
  ["logInvoiceAudit", () => logInvoiceAudit("i-sent", "created", "Titel", "Details")],
  ["createCancellationInvoice", () => createCancellationInvoice({ id: "i-sent" })],
  ["createCorrectionInvoice", () => createCorrectionInvoice({ id: "i-sent" })],
];

async function snapshot() {
  const tables = ["invoices", "invoice_items", "invoice_measurements", "invoice_material_usages", "materials"];
  const rows = await Promise.all(tables.map((table) => tableRows(table, "rowid")));
  const schema = await tableRows("sqlite_master", "name");
  return { rows, schema };
}

describe("invoice writes under the restore guard", () => {
  it.each(WRITERS)("%s is refused before its first write", async (_name, write) => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await insertQuoteRow("q-1", 500, "c-1");
    await saveQuoteItems("q-1", [itemRecord("qi-1", 1, 2, 50)]);
    await seedInvoice("i-draft", 1000);
    await seedInvoice("i-sent", 1001, { status: "sent" });
    await saveInvoiceItems("i-draft", [itemRecord("it-1", 1, 2, 50)]);
    const before = await snapshot();
    setRestoreFlag(restartRequiredKey, true);
    const firstCall = t.calls.length;
    await expect(write()).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    const sent = t.calls.slice(firstCall).map((call) => call.command);
    expect(sent.filter((command) => command === "plugin:sql|execute" || command === "plugin:sql|batch")).toEqual([]);
    setRestoreFlag(restartRequiredKey, false);
    expect(await snapshot()).toEqual(before);
  });
});
