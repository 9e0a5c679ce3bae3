import { afterEach, describe, expect, it } from "vitest";
import { dbTransaction, getDb } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { applyRestoreStatusResult, RestoreRestartRequiredError } from "../../db/restoreGuard";
import { STAMP, insertCustomerRow, insertQuoteRow, tableRows } from "../../test/repositoryFixtures";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  measurementFactor,
  measurementSign,
  type DocumentItem,
  type MaterialSnapshot,
  type MeasurementRow,
  type ServiceSnapshot,
} from "./documentItems";
import { quote } from "./quoteFixtures";
import { quoteHeadStatement } from "./quotes";
import {
  importQuoteItem,
  newQuoteItemStatement,
  importQuoteMeasurement,
  newQuoteMeasurementStatement,
  listQuoteItems,
  listQuoteMeasurements,
  listQuoteMeasurementsByItem,
  replaceQuoteMeasurements,
  saveQuoteItems,
  saveQuoteWithItems,
} from "./quoteItems";

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

const LATER = "2026-03-05T10:00:00.000Z";

async function migratedWithQuotes(): Promise<void> {
  t = await openTestDatabase({ migrate: true });
  await insertCustomerRow("c-1", 10001);
  await insertQuoteRow("q-1", 1000, "c-1");
  await insertQuoteRow("q-2", 1001, "c-1");
}

function item(id: string, position: number, fields: Partial<DocumentItem> = {}): DocumentItem {
  return {
    id,
    position,
    itemType: "position",
    description: `Position ${id}\nzweite Zeile`,
    quantity: 12.5,
    unit: "m²",
    unitPrice: 8.4,
    serviceId: null,
    serviceSnapshot: null,
    materialSnapshot: null,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

function row(id: string, sortOrder: number, fields: Partial<MeasurementRow> = {}): MeasurementRow {
  return {
    id,
    quoteItemId: "ignored",
    sortOrder,
    label: `Wand ${id}`,
    calculationType: "wall",
    formula: "",
    length: 4,
    width: 0,
    height: 2.5,
    factor: 1,
    sign: 1,
    result: 10,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

// Keys deliberately out of order: the stored text must not depend on them.
const serviceSnapshot = {
  materials: [{ price: 3.2, quantityPerUnit: 0.15, unit: "l", name: "Dispersion", materialId: "m-1" }],
  salePrice: 9.5,
  calculatedPrice: 9.36,
  markupPercent: 20,
  baseCost: 7.8,
  materialCost: 0.48,
  otherCost: 0,
  equipmentCost: 0.12,
  laborCost: 7.2,
  laborRateProfileId: null,
  hourlyRate: 48,
  timePerUnit: 9,
  unit: "m²",
  name: "Wand streichen",
  serviceId: "s-1",
} as ServiceSnapshot;

const materialSnapshot = {
  salePrice: 14,
  calculatedSalePrice: 13.8,
  materialMarkupPercent: 15,
  calculationPurchasePrice: 12,
  freightPercent: 5,
  purchasePrice: 11.43,
  unit: "Eimer",
  description: "10 l",
  name: "Tiefgrund",
  articleNumber: "A-77",
  materialId: "m-2",
} as MaterialSnapshot;

async function insertItemRow(id: string, quoteId: string, fields: Record<string, unknown> = {}): Promise<void> {
  const columns = { id, quote_id: quoteId, position: 1, created_at: STAMP, updated_at: STAMP, ...fields };
  const names = Object.keys(columns);
  const db = await getDb();
  await db.execute(
    `INSERT INTO quote_items (${names.join(", ")}) VALUES (${names.map((_, index) => `$${index + 1}`).join(", ")})`,
    Object.values(columns),
  );
}

async function insertMeasurementRow(id: string, itemId: string, fields: Record<string, unknown> = {}): Promise<void> {
  const columns = { id, quote_item_id: itemId, created_at: STAMP, updated_at: STAMP, ...fields };
  const names = Object.keys(columns);
  const db = await getDb();
  await db.execute(
    `INSERT INTO quote_measurements (${names.join(", ")}) VALUES (${names.map((_, index) => `$${index + 1}`).join(", ")})`,
    Object.values(columns),
  );
}

// Makes the first or the last statement of the next transaction fail inside
// SQLite, after the ones before it have run there.
function failTransactionStatement(which: "first" | "last"): void {
  t!.hook = async (command, args, next) => {
    if (command === "plugin:sql|batch") {
      const statements = (args as { statements: { query: string }[] }).statements;
      statements[which === "first" ? 0 : statements.length - 1].query = "INSERT INTO no_such_table VALUES (1)";
    }
    return next();
  };
}

describe("items", () => {
  it("reads back what was saved, ordered by position, with snapshots and item types", async () => {
    await migratedWithQuotes();
    await saveQuoteItems("q-1", [
      item("b", 2, { itemType: "text", description: "Hinweis", quantity: 0, unitPrice: 0 }),
      item("a", 1, { serviceId: "s-1", serviceSnapshot }),
      item("c", 3, { materialSnapshot }),
    ]);
    const items = await listQuoteItems("q-1");
    expect(items.map((entry) => [entry.id, entry.position, entry.itemType, entry.quoteId])).toEqual([
      ["a", 1, "position", "q-1"],
      ["b", 2, "text", "q-1"],
      ["c", 3, "position", "q-1"],
    ]);
    expect(items[0]).toMatchObject({ serviceId: "s-1", serviceSnapshot, materialSnapshot: null, unit: "m²", unitPrice: 8.4 });
    expect(items[2]).toMatchObject({ serviceId: null, serviceSnapshot: null, materialSnapshot });
  });

  it("writes the snapshots with their keys in a fixed order", async () => {
    await migratedWithQuotes();
    await saveQuoteItems("q-1", [item("a", 1, { serviceSnapshot, materialSnapshot })]);
    const [stored] = await tableRows("quote_items");
    expect(stored.service_snapshot).toBe(
      '{"serviceId":"s-1","name":"Wand streichen","unit":"m²","timePerUnit":9,"hourlyRate":48,"laborRateProfileId":null,' +
        '"laborCost":7.2,"equipmentCost":0.12,"otherCost":0,"materialCost":0.48,"baseCost":7.8,"markupPercent":20,' +
        '"calculatedPrice":9.36,"salePrice":9.5,' +
        '"materials":[{"materialId":"m-1","name":"Dispersion","unit":"l","quantityPerUnit":0.15,"price":3.2}]}',
    );
    expect(stored.material_snapshot).toBe(
      '{"materialId":"m-2","articleNumber":"A-77","name":"Tiefgrund","description":"10 l","unit":"Eimer",' +
        '"purchasePrice":11.43,"freightPercent":5,"calculationPurchasePrice":12,"materialMarkupPercent":15,' +
        '"calculatedSalePrice":13.8,"salePrice":14}',
    );
  });

  it.each([
    { stored: { item_type: "Text" }, itemType: "position" },
    { stored: { item_type: "" }, itemType: "position" },
    { stored: { item_type: "text " }, itemType: "position" },
    { stored: { item_type: "text" }, itemType: "text" },
    { stored: {}, itemType: "position" },
  ])("reads item_type $stored as $itemType", async ({ stored, itemType }) => {
    await migratedWithQuotes();
    await listQuoteItems("q-1");
    await insertItemRow("x", "q-1", stored);
    expect((await listQuoteItems("q-1"))[0].itemType).toBe(itemType);
  });

  it.each([
    { column: "service_snapshot", text: "{kaputt" },
    { column: "service_snapshot", text: "" },
    { column: "service_snapshot", text: "42" },
    { column: "material_snapshot", text: "[1,2" },
    { column: "material_snapshot", text: "null" },
  ])("reads unreadable $column $text as no snapshot", async ({ column, text }) => {
    await migratedWithQuotes();
    await listQuoteItems("q-1");
    await insertItemRow("x", "q-1", { [column]: text, service_id: "" });
    const [read] = await listQuoteItems("q-1");
    expect(read).toMatchObject({ serviceSnapshot: null, materialSnapshot: null, serviceId: null });
  });

  it("adds the item_type column first on an older table", async () => {
    await migratedWithQuotes();
    const db = await getDb();
    // The migrated table may already carry the column; start from one without it.
    const columns = await db.select<{ name: string }>("PRAGMA table_info(quote_items)");
    if (columns.some((column) => column.name === "item_type")) {
      await db.execute("ALTER TABLE quote_items DROP COLUMN item_type");
    }
    // Its ensure step would have to write: even the list is refused then.
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    await expect(listQuoteItems("q-1")).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    applyRestoreStatusResult({ ok: true, restartRequired: false });
    await saveQuoteItems("q-1", [item("a", 1, { itemType: "text" })]);
    expect((await listQuoteItems("q-1"))[0].itemType).toBe("text");
  });

  it("replaces the set: removed items go with their rows, kept ones keep created_at and their rows", async () => {
    await migratedWithQuotes();
    await saveQuoteItems("q-1", [item("1", 1), item("2", 2), item("10", 3)]);
    await saveQuoteItems("q-2", [item("other", 1)]);
    await replaceQuoteMeasurements("1", [row("m-1", 1)]);
    await replaceQuoteMeasurements("2", [row("m-2", 1)]);

    await saveQuoteItems("q-1", [
      item("1", 2, { createdAt: LATER, updatedAt: LATER, description: "neu" }),
      item("new", 1, { createdAt: LATER, updatedAt: LATER }),
      item("10", 3, { updatedAt: LATER }),
    ]);

    const rows = await tableRows("quote_items", "quote_id, position");
    expect(rows.map((entry) => [entry.id, entry.quote_id, entry.position, entry.created_at, entry.updated_at])).toEqual([
      ["new", "q-1", 1, LATER, LATER],
      ["1", "q-1", 2, STAMP, LATER],
      ["10", "q-1", 3, STAMP, LATER],
      ["other", "q-2", 1, STAMP, STAMP],
    ]);
    expect(rows[1].description).toBe("neu");
    expect((await tableRows("quote_measurements")).map((entry) => entry.id)).toEqual(["m-1"]);
  });

  it("compares ids as text: numeric-looking ids stay apart from their numbers", async () => {
    await migratedWithQuotes();
    await insertItemRow("7", "q-1");
    await insertItemRow("07", "q-1", { position: 2 });
    await saveQuoteItems("q-1", [item("07", 1)]);
    expect((await tableRows("quote_items")).map((entry) => entry.id)).toEqual(["07"]);
  });

  it("deletes every item and all their rows for an empty list, and nothing of other quotes", async () => {
    await migratedWithQuotes();
    await saveQuoteItems("q-1", [item("a", 1), item("b", 2)]);
    await saveQuoteItems("q-2", [item("c", 1)]);
    await replaceQuoteMeasurements("a", [row("m-a", 1)]);
    await replaceQuoteMeasurements("c", [row("m-c", 1)]);
    await saveQuoteItems("q-1", []);
    expect((await tableRows("quote_items")).map((entry) => entry.id)).toEqual(["c"]);
    expect((await tableRows("quote_measurements")).map((entry) => entry.id)).toEqual(["m-c"]);
  });

  it("leaves the table unchanged but for updated_at when the same list is saved twice", async () => {
    await migratedWithQuotes();
    const list = [item("a", 1, { serviceSnapshot }), item("b", 2, { itemType: "text" })];
    await saveQuoteItems("q-1", list);
    const before = await tableRows("quote_items");
    await saveQuoteItems("q-1", list.map((entry) => ({ ...entry, updatedAt: LATER })));
    const after = await tableRows("quote_items");
    expect(after.map((entry) => ({ ...entry, updated_at: STAMP }))).toEqual(before);
    expect(after.map((entry) => entry.updated_at)).toEqual([LATER, LATER]);
  });

  it.each(["first", "last"] as const)("keeps the stored set whole when the %s statement of the save fails", async (which) => {
    await migratedWithQuotes();
    await saveQuoteItems("q-1", [item("a", 1), item("b", 2)]);
    await replaceQuoteMeasurements("a", [row("m-a", 1)]);
    const itemsBefore = await tableRows("quote_items");
    const rowsBefore = await tableRows("quote_measurements");
    // The save deletes "a" and writes "b", "c" and "d".
    failTransactionStatement(which);
    await expect(
      saveQuoteItems("q-1", [item("b", 1, { description: "geändert" }), item("c", 2), item("d", 3)]),
    ).rejects.toBeTruthy();
    t!.hook = null;
    expect(await tableRows("quote_items")).toEqual(itemsBefore);
    expect(await tableRows("quote_measurements")).toEqual(rowsBefore);
  });

  it("is refused while the restore guard blocks, and the list only when a column is missing", async () => {
    await migratedWithQuotes();
    await saveQuoteItems("q-1", [item("a", 1)]);
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    await expect(saveQuoteItems("q-1", [])).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    await expect(replaceQuoteMeasurements("a", [])).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    await expect(listQuoteItems("q-1")).resolves.toHaveLength(1);
    await expect(listQuoteMeasurements("a")).resolves.toEqual([]);
  });

  it("imports an item only when its id is new, without an error otherwise", async () => {
    await migratedWithQuotes();
    await importQuoteItem("q-1", item("a", 1, { materialSnapshot }));
    await importQuoteItem("q-1", item("a", 5, { description: "anders" }));
    const [stored] = await listQuoteItems("q-1");
    expect(stored).toMatchObject({ id: "a", position: 1, materialSnapshot });
  });
});

describe("measurement factor and sign as read", () => {
  it.each([
    { value: null, factor: 1 },
    { value: undefined, factor: 1 },
    { value: 0, factor: 0 },
    { value: "0", factor: 0 },
    { value: 2.5, factor: 2.5 },
  ])("factor $value reads as $factor", ({ value, factor }) => {
    expect(measurementFactor(value)).toBe(factor);
  });

  it.each([
    { value: -1, sign: -1 },
    { value: "-1", sign: -1 },
    { value: "-1.0", sign: -1 },
    { value: 1, sign: 1 },
    { value: 0, sign: 1 },
    { value: -2, sign: 1 },
    { value: "", sign: 1 },
    { value: null, sign: 1 },
    { value: "Abzug", sign: 1 },
  ])("sign $value reads as $sign", ({ value, sign }) => {
    expect(measurementSign(value)).toBe(sign);
  });
});

describe("measurement rows", () => {
  it("reads the stored rows with the defaults for empty values, ordered by sort_order then id", async () => {
    await migratedWithQuotes();
    await insertItemRow("it", "q-1");
    await insertMeasurementRow("r-b", "it", { sort_order: 1, factor: 0, sign: "-1", label: "Fenster" });
    await insertMeasurementRow("r-a", "it", { sort_order: 1, sign: -1 });
    await insertMeasurementRow("r-0", "it", { sort_order: 0, calculation_type: "", sign: 0, factor: 2.5 });
    await insertMeasurementRow("r-x", "it", { sort_order: 2, sign: "abc", length: "", result: "" });
    const rows = await listQuoteMeasurements("it");
    expect(rows.map((entry) => [entry.id, entry.factor, entry.sign, entry.calculationType])).toEqual([
      ["r-0", 2.5, 1, "area"],
      ["r-a", 1, -1, "area"],
      ["r-b", 0, -1, "area"],
      ["r-x", 1, 1, "area"],
    ]);
    expect(rows[2]).toMatchObject({ label: "Fenster", quoteItemId: "it", formula: "" });
    expect(rows[3]).toMatchObject({ length: 0, result: 0 });
  });

  it("stores the rows with their conversions, in list order", async () => {
    await migratedWithQuotes();
    await insertItemRow("it", "q-1");
    await replaceQuoteMeasurements("it", [
      row("r-1", 1, { quoteItemId: "other", sign: -1, factor: 0, formula: "3*2", calculationType: "formula", result: -6 }),
      {
        ...row("r-2", 2),
        label: "",
        calculationType: "" as never,
        length: null as never,
        factor: null as never,
        sign: "-1" as never,
        result: undefined as never,
      },
      row("r-3", 3, { sign: 5 }),
    ]);
    const stored = await tableRows("quote_measurements", "sort_order");
    expect(stored.map((entry) => [entry.id, entry.quote_item_id, entry.calculation_type, entry.length, entry.factor, entry.sign, entry.result])).toEqual([
      ["r-1", "it", "formula", 4, 0, -1, -6],
      ["r-2", "it", "area", 0, 1, -1, 0],
      ["r-3", "it", "wall", 4, 1, 1, 10],
    ]);
    expect(stored[0].formula).toBe("3*2");
  });

  it("replaces every row of the item and none of another", async () => {
    await migratedWithQuotes();
    await insertItemRow("it", "q-1");
    await insertItemRow("it-2", "q-1", { position: 2 });
    await replaceQuoteMeasurements("it", [row("old-1", 1), row("old-2", 2)]);
    await replaceQuoteMeasurements("it-2", [row("keep", 1)]);
    const writesBefore = t!.calls.length;
    await replaceQuoteMeasurements("it", [row("new", 1)]);
    expect(t!.calls.slice(writesBefore).map((call) => call.command)).toEqual(["plugin:sql|batch"]);
    expect((await tableRows("quote_measurements")).map((entry) => entry.id)).toEqual(["keep", "new"]);
  });

  it.each(["first", "last"] as const)("keeps the stored rows when the %s statement of the replacement fails", async (which) => {
    await migratedWithQuotes();
    await insertItemRow("it", "q-1");
    await replaceQuoteMeasurements("it", [row("old-1", 1), row("old-2", 2)]);
    const before = await tableRows("quote_measurements");
    failTransactionStatement(which);
    await expect(replaceQuoteMeasurements("it", [row("new-1", 1), row("new-2", 2)])).rejects.toBeTruthy();
    t!.hook = null;
    expect(await tableRows("quote_measurements")).toEqual(before);
  });

  it("reads the rows of every item of one quote in one query, as the per-item read has them", async () => {
    await migratedWithQuotes();
    await insertItemRow("it-1", "q-1");
    await insertItemRow("it-2", "q-1", { position: 2 });
    await insertItemRow("it-3", "q-1", { position: 3 });
    await insertItemRow("it-other", "q-2");
    await replaceQuoteMeasurements("it-1", [row("r-2", 2), row("r-1", 1, { sign: -1, factor: 0 })]);
    await replaceQuoteMeasurements("it-2", [row("r-3", 1)]);
    await replaceQuoteMeasurements("it-other", [row("r-x", 1)]);
    const readsBefore = t!.calls.length;
    const byItem = await listQuoteMeasurementsByItem("q-1");
    expect(t!.calls.length - readsBefore).toBe(1);
    expect([...byItem.keys()].sort()).toEqual(["it-1", "it-2"]);
    expect(byItem.get("it-1")).toEqual(await listQuoteMeasurements("it-1"));
    expect(byItem.get("it-2")).toEqual(await listQuoteMeasurements("it-2"));
    expect(byItem.get("it-1")!.map((entry) => entry.id)).toEqual(["r-1", "r-2"]);
  });

  it("imports a row only when its id is new", async () => {
    await migratedWithQuotes();
    await insertItemRow("it", "q-1");
    await importQuoteMeasurement("it", row("r-1", 1, { factor: null as never, sign: "-1" as never }));
    await importQuoteMeasurement("it", row("r-1", 9, { label: "anders" }));
    const stored = await listQuoteMeasurements("it");
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ id: "r-1", sortOrder: 1, factor: 1, sign: -1, label: "Wand r-1" });
  });
});

// A long document: more items than one statement of the save carries, with
// awkward numbers, snapshots, text rows and measurement rows.
const AWKWARD = [0.1 + 0.2, 1e-7, 999_999_999.99, 3, 2 / 3, 0, 12.345, 1 / 3, 0.07];

function longItems(count: number): DocumentItem[] {
  return Array.from({ length: count }, (_, i) =>
    item(`i-${i}`, i + 1, {
      itemType: i % 9 === 0 ? "text" : "position",
      description: i % 5 === 0 ? `Wand „${i}“ 'innen'\n✓ zweimal` : `Position ${i}`,
      quantity: AWKWARD[i % AWKWARD.length],
      unitPrice: AWKWARD[(i + 4) % AWKWARD.length],
      serviceId: i % 7 === 0 ? "s-1" : null,
      serviceSnapshot: i % 7 === 0 ? serviceSnapshot : null,
      materialSnapshot: i % 11 === 0 ? materialSnapshot : null,
    }),
  );
}

function longRows(itemIndex: number): MeasurementRow[] {
  return Array.from({ length: 5 }, (_, k) =>
    row(`m-${itemIndex}-${k}`, k + 1, { length: AWKWARD[(itemIndex + k) % AWKWARD.length], factor: k === 2 ? 0 : 1, sign: k === 4 ? -1 : 1, result: 1 / (k + 3) }),
  );
}

// Every column, and how SQLite holds each number, in a fixed order.
async function storedDocument(): Promise<unknown> {
  const db = await getDb();
  return {
    quotes: await db.select("SELECT * FROM quotes ORDER BY id"),
    items: await db.select(
      "SELECT *, typeof(position) AS position_type, typeof(quantity) AS quantity_type, typeof(unit_price) AS price_type FROM quote_items ORDER BY id",
    ),
    rows: await db.select(
      "SELECT *, typeof(length) AS length_type, typeof(factor) AS factor_type, typeof(sign) AS sign_type, typeof(result) AS result_type FROM quote_measurements ORDER BY id",
    ),
  };
}

describe("a long document stored whole", () => {
  const ITEMS = 1300;
  const MEASURED = [1, 640, ITEMS - 1];

  it("stores items and rows exactly as one statement per row does", async () => {
    const items = longItems(ITEMS);
    const head = quote("q-1");

    // One statement per row, as the document was written before.
    await migratedWithQuotes();
    await ensureItemTypeColumns(await getDb());
    await dbTransaction([
      quoteHeadStatement(head),
      ...items.map((entry) => newQuoteItemStatement("q-1", entry)),
      ...MEASURED.flatMap((index) => longRows(index).map((entry) => newQuoteMeasurementStatement(`i-${index}`, entry))),
    ]);
    const oneByOne = await storedDocument();
    t!.dispose();

    await migratedWithQuotes();
    await saveQuoteWithItems(head, items, { measured: { itemId: `i-${MEASURED[0]}`, rows: longRows(MEASURED[0]) } });
    for (const index of MEASURED.slice(1)) await replaceQuoteMeasurements(`i-${index}`, longRows(index));
    expect(await storedDocument()).toEqual(oneByOne);
  });

  // A trigger stands for anything SQLite refuses part way: a full disk, a
  // broken constraint. Its refusal comes after every other row of the save
  // has been written inside the transaction.
  it.each([
    { refused: "the last item", table: "quote_items", id: `i-${ITEMS - 1}` },
    { refused: "the last measurement row", table: "quote_measurements", id: `m-${MEASURED[0]}-4` },
  ])("leaves the stored quote as it was when SQLite refuses $refused", async ({ table, id }) => {
    await migratedWithQuotes();
    await saveQuoteWithItems(quote("q-1", { title: "Alt" }), [item("i-1", 1), item("old", 2)], {
      measured: { itemId: "i-1", rows: [row("m-old", 1)] },
    });
    const before = await storedDocument();
    await (await getDb()).execute(
      `CREATE TRIGGER refuse BEFORE INSERT ON ${table} WHEN NEW.id = '${id}' BEGIN SELECT RAISE(ABORT, 'abgelehnt'); END`,
    );

    await expect(
      saveQuoteWithItems(quote("q-1", { title: "Neu" }), longItems(ITEMS), {
        measured: { itemId: `i-${MEASURED[0]}`, rows: longRows(MEASURED[0]) },
      }),
    ).rejects.toThrow(/abgelehnt/);
    expect(await storedDocument()).toEqual(before);
  });
});
