import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { dbExecute, getDb } from "../../db/database";
import { STAMP, insertProjectRow, tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { createTenderQuote } from "../catalogue/dataExchange";
import type { GaebTender } from "../catalogue/gaebTender";
import { projectQuoteLinkStatement } from "../projects/projects";
import { item, quote } from "../quotes/quoteFixtures";
import { replaceQuoteMeasurements, saveQuoteItems, saveQuoteWithItems } from "../quotes/quoteItems";
import { invoiceRecord, itemRecord, seedCustomer } from "./invoiceFixtures";
import { saveInvoiceWithItems, takeOverQuoteIntoInvoice } from "./invoices";

// Every road that stores a quote or an invoice writes the head, the items,
// their measurement rows and the links as one unit: a trigger that refuses
// the unit's last statement must leave the database as it was, so a new
// document's number stays free.

const measurement = (id: string, sortOrder: number) => ({ id, sortOrder, length: 2, width: 1, factor: 1, result: 2, createdAt: STAMP, updatedAt: STAMP });

const tender = (count: number): GaebTender => ({
  phase: "X83",
  title: "GAEB-Ausschreibung",
  projectName: "Schule",
  warnings: [],
  errors: [],
  positions: Array.from({ length: count }, (_, index) => ({
    id: `p-${index}`,
    ordinal: `01.${String(index + 1).padStart(4, "0")}`,
    name: `Position ${index + 1}`,
    description: "",
    unit: "m2",
    quantity: 1,
    unitPrice: 2,
    totalPrice: 2,
    selectedForServiceCatalog: false,
  })),
});

// A quote with two items, one measured, for the take-over into an invoice.
async function seedSourceQuote(): Promise<void> {
  await saveQuoteWithItems(quote("q-src", { quoteNumber: 1000 }), [item("qi-1"), item("qi-2", { position: 2 })]);
  await replaceQuoteMeasurements("qi-2", [measurement("qm-1", 1), measurement("qm-2", 2)]);
}

// `when` is the trigger's event and condition, e.g. "AFTER INSERT ON quote_items WHEN NEW.id = 'i-3'".
async function refuse(when: string): Promise<void> {
  await dbExecute(await getDb(), `CREATE TRIGGER refuse_last ${when} BEGIN SELECT RAISE(ABORT, 'Schreiben verweigert'); END`);
}

async function documentRows() {
  const rows: Record<string, unknown[]> = {};
  for (const table of ["quotes", "quote_items", "quote_measurements", "invoices", "invoice_items", "invoice_measurements"]) {
    rows[table] = await tableRows(table);
  }
  rows.projectLinks = (await tableRows("projects")).map((project) => [project.id, project.quote_id]);
  return rows;
}

describe("a document is stored whole or not at all", () => {
  let t: TestDatabase;
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await insertProjectRow("p-1", 1, "c-1");
  });
  afterEach(() => t.dispose());

  const roads: { name: string; seed?: () => Promise<void>; refusal: string; write: () => Promise<unknown> }[] = [
    {
      name: "quote editor: a new quote with its items",
      refusal: "AFTER INSERT ON quote_items WHEN NEW.id = 'i-3'",
      write: () => saveQuoteWithItems(quote("q-1"), [item("i-1"), item("i-2", { position: 2 }), item("i-3", { position: 3 })]),
    },
    {
      name: "quote editor: the project's link written last",
      refusal: "BEFORE UPDATE OF quote_id ON projects",
      write: () => saveQuoteWithItems(quote("q-1"), [item("i-1")], { links: [projectQuoteLinkStatement("p-1", "q-1", "2026-03-03T10:00:00.000Z")] }),
    },
    {
      name: "quote editor: a stored quote's changed head and items",
      seed: async () => {
        await saveQuoteWithItems(quote("q-1", { title: "Alt" }), [item("i-1"), item("i-2", { position: 2 })]);
      },
      refusal: "AFTER INSERT ON quote_items WHEN NEW.id = 'i-9'",
      write: () => saveQuoteWithItems(quote("q-1", { title: "Neu" }), [item("i-2", { description: "geändert" }), item("i-9", { position: 2 })]),
    },
    {
      name: "measurement dialog: the quote, its items and the item's rows",
      refusal: "AFTER INSERT ON quote_measurements WHEN NEW.id = 'm-2'",
      write: () => saveQuoteWithItems(quote("q-1"), [item("i-1")], { measured: { itemId: "i-1", rows: [measurement("m-1", 1), measurement("m-2", 2)] } }),
    },
    {
      name: "quote from a tender",
      refusal: "AFTER INSERT ON quote_items WHEN NEW.position = 40",
      write: () => createTenderQuote({ tender: tender(40), fileName: "lv.x83", customerId: "c-1" }),
    },
    {
      name: "invoice editor: a new invoice with its items and taken-over rows",
      refusal: "AFTER INSERT ON invoice_measurements WHEN NEW.id = 'm-2'",
      write: () =>
        saveInvoiceWithItems(invoiceRecord("inv-1", 2026001), [itemRecord("it-1", 1, 2, 10), itemRecord("it-2", 2, 1, 5)], new Map([["it-2", [measurement("m-1", 1), measurement("m-2", 2)]]])),
    },
    {
      name: "invoice editor: a new invoice takes over a quote",
      seed: seedSourceQuote,
      refusal: "AFTER INSERT ON invoice_measurements WHEN NEW.sort_order = 2",
      write: () => takeOverQuoteIntoInvoice(invoiceRecord("inv-1", 2026001), "q-src"),
    },
    {
      name: "invoice editor: a stored invoice takes over a quote",
      seed: async () => {
        await seedSourceQuote();
        await saveInvoiceWithItems(invoiceRecord("inv-1", 2026001), [itemRecord("it-old", 1, 1, 1)]);
      },
      refusal: "AFTER INSERT ON invoice_measurements WHEN NEW.sort_order = 2",
      write: () => takeOverQuoteIntoInvoice(invoiceRecord("inv-1", 2026001, { title: "nicht gespeichert" }), "q-src"),
    },
  ];

  it.each(roads)("$name", async ({ seed, refusal, write }) => {
    await seed?.();
    const before = await documentRows();
    await refuse(refusal);
    await expect(write()).rejects.toThrow("Schreiben verweigert");
    expect(await documentRows()).toEqual(before);
  });

  it("stores the whole document when nothing refuses", async () => {
    await seedSourceQuote();
    await takeOverQuoteIntoInvoice(invoiceRecord("inv-1", 2026001), "q-src");
    await saveQuoteWithItems(quote("q-2", { quoteNumber: 1001 }), [item("i-1")], {
      links: [projectQuoteLinkStatement("p-1", "q-2", "2026-03-03T10:00:00.000Z")],
      measured: { itemId: "i-1", rows: [measurement("m-1", 1)] },
    });
    const rows = await documentRows();
    expect(rows.invoices.map((row) => (row as { invoice_number: number }).invoice_number)).toEqual([2026001]);
    expect(rows.invoice_items).toHaveLength(2);
    expect(rows.invoice_measurements).toHaveLength(2);
    expect(rows.quote_measurements.map((row) => (row as { id: string }).id).sort()).toEqual(["m-1", "qm-1", "qm-2"]);
    expect(rows.projectLinks).toEqual([["p-1", "q-2"]]);
  });

  it("drops the items a saved list leaves out, with their rows", async () => {
    await saveQuoteWithItems(quote("q-1"), [item("i-1"), item("i-2", { position: 2 })], { measured: { itemId: "i-2", rows: [measurement("m-1", 1)] } });
    await saveQuoteItems("q-1", [item("i-1")]);
    expect((await tableRows("quote_items")).map((row) => row.id)).toEqual(["i-1"]);
    expect(await tableRows("quote_measurements")).toEqual([]);
  });
});
