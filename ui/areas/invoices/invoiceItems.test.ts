import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { STAMP, insertQuoteRow, tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { failBatchStatement } from "../materials/materialFixtures";
import { replaceQuoteMeasurements, saveQuoteItems } from "../quotes/quoteItems";
import { itemRecord, rowCounts, seedCustomer, seedInvoice, textRow } from "./invoiceFixtures";
import {
  copyQuoteItemsToInvoice,
  importInvoiceItem,
  importInvoiceMeasurement,
  invoiceNetCentsTable,
  invoiceTotalsOf,
  listInvoiceItems,
  listInvoiceMeasurements,
  replaceInvoiceMeasurements,
  saveInvoiceItems,
} from "./invoiceItems";

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

async function openWithInvoices(): Promise<TestDatabase> {
  const opened = await openTestDatabase({ migrate: true });
  await seedCustomer();
  await seedInvoice("i-1", 1000);
  await seedInvoice("i-2", 1001);
  return opened;
}

async function everything() {
  return {
    items: await tableRows("invoice_items"),
    measurements: await tableRows("invoice_measurements"),
  };
}

describe("invoice totals of the stored rows", () => {
  it.each([
    ["half-cent lines rounded one by one", [itemRecord("a", 1, 1.5, 3.33), itemRecord("b", 2, 2.5, 1.11), itemRecord("c", 3, 1.5, 2.21)], [11.1, 2.11, 13.21]],
    ["a position of 2 × 50 and a text row", [itemRecord("a", 1, 2, 50), textRow("b", 2)], [100, 19, 119]],
  ])("%s", async (_case, items, [net, vat, gross]) => {
    t = await openWithInvoices();
    await saveInvoiceItems("i-1", items);
    const stored = await invoiceTotalsOf("i-1", 19);
    expect([stored.net, stored.vat, stored.gross]).toEqual([net, vat, gross]);
  });

  it("sums every invoice from an index of the amounts, without reading the item rows", async () => {
    t = await openTestDatabase({ migrate: true });
    const plan = await (await getDb()).select<{ detail: string }>(`EXPLAIN QUERY PLAN SELECT * FROM ${invoiceNetCentsTable()}`);
    expect(plan.map((row) => row.detail)).toContain("SCAN it USING COVERING INDEX idx_invoice_items_invoice_id_quantity_unit_price");
  });
});

describe("listInvoiceItems and listInvoiceMeasurements", () => {
  it("read positions, text rows, snapshots and measurement defaults as stored", async () => {
    t = await openWithInvoices();
    const db = await getDb();
    await ensureItemTypeColumns(db);
    const insert =
      "INSERT INTO invoice_items (id, invoice_id, position, item_type, description, quantity, unit, unit_price, service_id, service_snapshot, material_snapshot, created_at, updated_at) VALUES ($1, 'i-1', $2, $3, '', 1, 'Stk.', 2, $4, $5, $6, $7, $7)";
    await db.execute(insert, ["it-b", 2, "Text", "", "{kaputt", null, STAMP]);
    await db.execute(insert, ["it-a", 1, "text", "s-1", null, '{"materialId":"m-1","name":"Farbe"}', STAMP]);
    const items = await listInvoiceItems("i-1");
    expect(items.map((item) => [item.id, item.itemType, item.serviceId, item.serviceSnapshot, item.materialSnapshot])).toEqual([
      ["it-a", "text", "s-1", null, { materialId: "m-1", name: "Farbe" }],
      ["it-b", "position", null, null, null],
    ]);
    expect(items[0]).toMatchObject({ invoiceId: "i-1", quantity: 1, unitPrice: 2, createdAt: STAMP });

    await db.execute(
      "INSERT INTO invoice_measurements (id, invoice_item_id, sort_order, factor, sign, created_at, updated_at) VALUES ('m-2', 'it-a', 2, 0, -1, $1, $1), ('m-1', 'it-a', 1, 1, 5, $1, $1)",
      [STAMP],
    );
    const rows = await listInvoiceMeasurements("it-a");
    expect(rows.map((row) => [row.id, row.invoiceItemId, row.factor, row.sign, row.calculationType])).toEqual([
      ["m-1", "it-a", 1, 1, "area"],
      ["m-2", "it-a", 0, -1, "area"],
    ]);
    expect(rows[0]).not.toHaveProperty("quoteItemId");
  });
});

describe("saveInvoiceItems", () => {
  it("replaces the set, keeps creation times of kept rows and removes the measurement rows of dropped items", async () => {
    t = await openWithInvoices();
    await saveInvoiceItems("i-1", [itemRecord("it-1", 1, 2, 50), itemRecord("it-2", 2, 1, 10), textRow("it-3", 3)]);
    await replaceInvoiceMeasurements("it-2", [{ id: "m-1", sortOrder: 1, result: 1 }]);
    await saveInvoiceItems("i-1", [
      itemRecord("it-3", 1, 0, 0, { itemType: "text", createdAt: "2030-01-01T00:00:00.000Z", updatedAt: "2026-04-01T00:00:00.000Z" }),
      itemRecord("it-1", 2, 3, 50, { updatedAt: "2026-04-01T00:00:00.000Z" }),
    ]);
    const items = await listInvoiceItems("i-1");
    expect(items.map((item) => [item.id, item.position, item.itemType, item.quantity, item.createdAt, item.updatedAt])).toEqual([
      ["it-3", 1, "text", 0, STAMP, "2026-04-01T00:00:00.000Z"],
      ["it-1", 2, "position", 3, STAMP, "2026-04-01T00:00:00.000Z"],
    ]);
    expect(await rowCounts()).toMatchObject({ invoice_items: 2, invoice_measurements: 0 });

    await saveInvoiceItems("i-1", []);
    expect(await rowCounts()).toMatchObject({ invoice_items: 0 });
  });

  it("refuses an item stored under another invoice and writes nothing", async () => {
    t = await openWithInvoices();
    await saveInvoiceItems("i-2", [itemRecord("it-theirs", 1, 1, 99)]);
    await saveInvoiceItems("i-1", [itemRecord("it-mine", 1, 2, 50)]);
    const before = await everything();
    await expect(saveInvoiceItems("i-1", [itemRecord("it-new", 1, 5, 5), itemRecord("it-theirs", 2, 1, 1)])).rejects.toThrow(
      "Eine Position gehört bereits zu einer anderen Rechnung.",
    );
    expect(await everything()).toEqual(before);
  });

  it.each([
    ["the first upsert", 0],
    ["the closing delete", 99],
  ])("keeps every stored row when %s fails", async (_case, index) => {
    t = await openWithInvoices();
    await saveInvoiceItems("i-1", [itemRecord("it-1", 1, 2, 50), itemRecord("it-2", 2, 1, 10)]);
    await replaceInvoiceMeasurements("it-2", [{ id: "m-1", sortOrder: 1, result: 1 }]);
    const before = await everything();
    t.hook = failBatchStatement(index);
    await expect(saveInvoiceItems("i-1", [itemRecord("it-1", 1, 7, 50)])).rejects.toThrow(/no such table/);
    t.hook = null;
    expect(await everything()).toEqual(before);
  });
});

describe("saveInvoiceItems with measurement rows of new items", () => {
  const rowsOf = new Map([["it-new", [{ id: "m-1", sortOrder: 1, result: 4 }, { id: "m-2", sortOrder: 2, result: 6 }]]]);

  it("writes the items and the rows given for them, and only those rows", async () => {
    t = await openWithInvoices();
    await saveInvoiceItems("i-1", [itemRecord("it-old", 1, 1, 1)]);
    await replaceInvoiceMeasurements("it-old", [{ id: "m-old", sortOrder: 1, result: 9 }]);
    await saveInvoiceItems("i-1", [itemRecord("it-old", 1, 1, 1), itemRecord("it-new", 2, 10, 2)], rowsOf);
    expect((await listInvoiceMeasurements("it-new")).map((row) => [row.id, row.result])).toEqual([
      ["m-1", 4],
      ["m-2", 6],
    ]);
    expect((await listInvoiceMeasurements("it-old")).map((row) => row.id)).toEqual(["m-old"]);
  });

  it.each([
    ["the item upsert", 0],
    ["the last row statement", 99],
  ])("keeps the stored state when %s fails: items and rows are one unit", async (_case, index) => {
    t = await openWithInvoices();
    await saveInvoiceItems("i-1", [itemRecord("it-old", 1, 1, 1)]);
    const before = await everything();
    t.hook = failBatchStatement(index);
    await expect(saveInvoiceItems("i-1", [itemRecord("it-new", 1, 10, 2)], rowsOf)).rejects.toThrow(/no such table/);
    t.hook = null;
    expect(await everything()).toEqual(before);
  });
});

describe("measurement rows", () => {
  it("replaces the rows of one item with defaults and keeps them all when a write fails", async () => {
    t = await openWithInvoices();
    await saveInvoiceItems("i-1", [itemRecord("it-1", 1, 2, 50), itemRecord("it-2", 2, 1, 1)]);
    await replaceInvoiceMeasurements("it-2", [{ id: "m-other", sortOrder: 1, result: 4 }]);
    await replaceInvoiceMeasurements("it-1", [
      { id: "m-1", sortOrder: 1, label: "Wand Nord", length: 4, height: 2.5, calculationType: "wall", result: 10, createdAt: STAMP, updatedAt: STAMP },
      { id: "m-2", sortOrder: 2, factor: 0, sign: -1, result: -1 },
    ]);
    const rows = await listInvoiceMeasurements("it-1");
    expect(rows.map((row) => [row.id, row.label, row.calculationType, row.factor, row.sign, row.result])).toEqual([
      ["m-1", "Wand Nord", "wall", 1, 1, 10],
      ["m-2", "", "area", 0, -1, -1],
    ]);
    expect(rows[1].createdAt).toMatch(/^\d{4}-\d{2}-\d{2}T.*Z$/);

    const before = await everything();
    t.hook = failBatchStatement(1);
    await expect(replaceInvoiceMeasurements("it-1", [{ id: "m-3", sortOrder: 1 }, { id: "m-4", sortOrder: 2 }])).rejects.toThrow(
      /no such table/,
    );
    t.hook = null;
    expect(await everything()).toEqual(before);

    await replaceInvoiceMeasurements("it-1", [{ id: "m-2", sortOrder: 1, result: 3 }]);
    expect((await listInvoiceMeasurements("it-1")).map((row) => [row.id, row.result])).toEqual([["m-2", 3]]);
    expect((await listInvoiceMeasurements("it-2")).map((row) => row.id)).toEqual(["m-other"]);
  });

  it("imports an item or a row only when its id is free", async () => {
    t = await openWithInvoices();
    await importInvoiceItem("i-1", itemRecord("it-1", 1, 2, 50));
    await importInvoiceItem("i-1", itemRecord("it-1", 1, 9, 9));
    await importInvoiceMeasurement("it-1", { id: "m-1", sortOrder: 1, result: 2, createdAt: STAMP, updatedAt: STAMP });
    await importInvoiceMeasurement("it-1", { id: "m-1", sortOrder: 1, result: 7, createdAt: STAMP, updatedAt: STAMP });
    expect((await listInvoiceItems("i-1")).map((item) => item.quantity)).toEqual([2]);
    expect(await listInvoiceMeasurements("it-1")).toMatchObject([{ id: "m-1", result: 2, createdAt: STAMP }]);
  });
});

describe("copyQuoteItemsToInvoice", () => {
  it("replaces five invoice items by fresh copies of three quote items with their measurement rows", async () => {
    t = await openWithInvoices();
    await insertQuoteRow("q-1", 500, "c-1");
    const snapshot = { materialId: "m-9", articleNumber: "9", name: "Lack", description: "", unit: "l", purchasePrice: 1, freightPercent: 0, calculationPurchasePrice: 1, materialMarkupPercent: 0, calculatedSalePrice: 2, salePrice: 2 };
    await saveQuoteItems("q-1", [
      itemRecord("qi-1", 1, 2, 50, { serviceId: "s-1" }),
      itemRecord("qi-2", 2, 12.5, 8, { materialSnapshot: snapshot }),
      textRow("qi-3", 3),
    ]);
    await replaceQuoteMeasurements("qi-2", [
      { id: "qm-1", sortOrder: 1, length: 5, height: 2.5, calculationType: "wall", result: 12.5, createdAt: STAMP, updatedAt: STAMP },
      { id: "qm-2", sortOrder: 2, formula: "1+1", calculationType: "formula", sign: -1, result: -2, createdAt: STAMP, updatedAt: STAMP },
    ]);
    await saveInvoiceItems("i-1", [1, 2, 3, 4, 5].map((n) => itemRecord(`old-${n}`, n, 1, 1)));
    await replaceInvoiceMeasurements("old-2", [{ id: "old-m", sortOrder: 1 }]);

    await copyQuoteItemsToInvoice("i-1", "q-1");
    const items = await listInvoiceItems("i-1");
    expect(items.map((item) => [item.position, item.itemType, item.quantity, item.serviceId, item.materialSnapshot?.name ?? null])).toEqual([
      [1, "position", 2, null, null],
      [2, "position", 12.5, null, "Lack"],
      [3, "text", 0, null, null],
    ]);
    expect(items.some((item) => item.id.startsWith("qi-") || item.id.startsWith("old-"))).toBe(false);
    const rows = await listInvoiceMeasurements(items[1].id);
    expect(rows.map((row) => [row.sortOrder, row.calculationType, row.formula, row.sign, row.result])).toEqual([
      [1, "wall", "", 1, 12.5],
      [2, "formula", "1+1", -1, -2],
    ]);
    expect(rows.some((row) => row.id.startsWith("qm-"))).toBe(false);
    expect(await rowCounts()).toMatchObject({ invoice_items: 3, invoice_measurements: 2 });
    const db = await getDb();
    expect(await db.select("SELECT source_quote_id FROM invoices WHERE id = 'i-1'")).toEqual([{ source_quote_id: null }]);
  });
});
