import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { invokeNativeAsync } from "../../test/nativeCliAsync";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  STAMP,
  insertCustomerRow,
  insertMaterialUsageRow,
  insertProjectRow,
  tableRows,
} from "../../test/repositoryFixtures";
import { insertInvoiceWithItems, insertServiceLine, material, seedMaterials, stockOf } from "./materialFixtures";
import { bulkUpdateMaterials, deleteMaterial, listMaterials, listMaterialsWithIds, saveMaterial } from "./materials";
import type { Material } from "./materialRecord";
import { calculateMaterialPrices, materialCostPrice } from "./materialPrices";
import { nextArticleNumber } from "./newMaterialRecords";
import { listPickerMaterials } from "./pickerMaterials";
import { isLowStock, listMaterialSearchEntries } from "./materialsPageQueries";
import { BulkUpsertStopped, bulkUpsertMaterials } from "./materialBulkUpsert";
import { CATALOGUE_PART_SIZE, compareStoredArticleNumbers } from "./materialCatalogueParts";

describe("material prices and rules", () => {
  it("calculates cost and sale price from purchase price, surcharge and markup, unrounded", () => {
    expect(calculateMaterialPrices(10, 5, 20)).toEqual({ calculationPurchasePrice: 10.5, calculatedSalePrice: 12.6 });
    const odd = calculateMaterialPrices(3.33, 7, 13);
    expect(odd.calculationPurchasePrice).toBe(3.33 * 1.07);
    expect(odd.calculatedSalePrice).toBe(3.33 * 1.07 * 1.13);
  });

  it.each<[string, Partial<Material>, number]>([
    ["calculated cost price above 0 wins", { calculationPurchasePrice: 12, purchasePrice: 9 }, 12],
    ["calculated cost price of 0 falls back", { calculationPurchasePrice: 0, purchasePrice: 9 }, 9],
    ["negative calculated cost price falls back", { calculationPurchasePrice: -1, purchasePrice: 9 }, 9],
    ["nothing known is free", {}, 0],
  ])("cost price: %s", (_, fields, expected) => {
    expect(materialCostPrice(fields)).toBe(expected);
  });

  it.each<[string, Partial<Material>, boolean]>([
    ["stock equal to the minimum", { isStockItem: true, minimumStock: 5, stockQuantity: 5 }, true],
    ["stock below the minimum, negative", { isStockItem: true, minimumStock: 5, stockQuantity: -2 }, true],
    ["stock above the minimum", { isStockItem: true, minimumStock: 5, stockQuantity: 5.01 }, false],
    ["minimum 0", { isStockItem: true, minimumStock: 0, stockQuantity: -3 }, false],
    ["no stock item", { isStockItem: false, minimumStock: 5, stockQuantity: 1 }, false],
  ])("low stock: %s", (_, fields, expected) => {
    expect(isLowStock(material("m-1", fields))).toBe(expected);
  });

  it.each<[string, string[], string]>([
    ["empty list", [], "1000"],
    ["numbers below the start", ["12", "300"], "1000"],
    ["letters ignored", ["1000", "1001", "A-77"], "1002"],
    ["blank reads as 0", ["  "], "1000"],
    ["trimmed", [" 2500 "], "2501"],
    ["text order does not decide", ["10000", "1000", "1001"], "10001"],
    ["beyond 2^53", ["9007199254740993"], "9007199254740994"],
    ["close neighbours beyond 2^53", ["9007199254740992", "9007199254740993"], "9007199254740994"],
    ["supplier numbers of 20 digits", ["40123456789012345678", "40123456789012345677"], "40123456789012345679"],
    ["leading zeros", ["0001500"], "1501"],
    ["exponent text", ["1e20"], "100000000000000000001"],
    ["decimal text", ["1500.5"], "1501.5"],
    ["infinity ignored", ["Infinity", "1200"], "1201"],
  ])("next article number: %s", (_, numbers, expected) => {
    const list = numbers.map((articleNumber) => ({ articleNumber }));
    const next = nextArticleNumber(list);
    expect(next).toBe(expected);
    expect(numbers.map((n) => n.trim())).not.toContain(next);
  });
});

describe("material repository", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it("stores every field as given and reads it back, listed in plain text order", async () => {
    const paint = material("m-1", {
      articleNumber: "10000",
      description: "seidenmatt",
      purchasePrice: 3.33,
      freightPercent: 7,
      calculationPurchasePrice: 3.33 * 1.07,
      materialMarkupPercent: 13,
      calculatedSalePrice: 3.33 * 1.07 * 1.13,
      salePrice: 5.99,
      stockQuantity: 0.1 + 0.2,
      minimumStock: 2.5,
      isStockItem: true,
      supplier: "Farbenwerk Süd",
      active: false,
    });
    await seedMaterials(paint, material("m-2", { articleNumber: "1001" }), material("m-3", { articleNumber: "1000" }));
    const listed = await listMaterials();
    expect(listed.map((m) => m.articleNumber)).toEqual(["1000", "10000", "1001"]);
    expect(listed[1]).toEqual(paint);
  });

  it("keeps article number and creation time on a second save and changes everything else", async () => {
    await saveMaterial(material("m-1", { articleNumber: "1000", isStockItem: true }));
    const changed = material("m-1", {
      articleNumber: "4711",
      name: "Neu",
      isStockItem: false,
      createdAt: "2030-01-01T00:00:00.000Z",
      updatedAt: "2030-01-02T00:00:00.000Z",
    });
    await saveMaterial(changed);
    expect(await listMaterials()).toEqual([{ ...changed, articleNumber: "1000", createdAt: STAMP }]);
  });

  it("refuses a second article with a used article number", async () => {
    await saveMaterial(material("m-1", { articleNumber: "1000" }));
    await expect(saveMaterial(material("m-2", { articleNumber: "1000" }))).rejects.toMatch(/UNIQUE/);
    expect((await listMaterials()).map((m) => m.id)).toEqual(["m-1"]);
  });

  it("reads missing calculation fields as 0 and the marks from any non-zero integer", async () => {
    const db = await getDb();
    await db.execute(
      "INSERT INTO materials (id, article_number, name, created_at, updated_at, is_stock_item, active) VALUES ('m-1', '1000', 'Alt', $1, $1, 7, 0)",
      [STAMP],
    );
    const [read] = await listMaterials();
    expect(read).toMatchObject({
      freightPercent: 0,
      calculationPurchasePrice: 0,
      materialMarkupPercent: 0,
      calculatedSalePrice: 0,
      unit: "Stk.",
      isStockItem: true,
      active: false,
    });
  });

  describe("bulk upsert", () => {
    const imported = (count: number, offset = 0) =>
      Array.from({ length: count }, (_, i) => material(`imp-${i + offset}`, { articleNumber: String(20000 + i + offset) }));

    it("writes nothing for an empty list", async () => {
      const progress: number[] = [];
      const before = t!.calls.length;
      expect(await bulkUpsertMaterials([], (n) => progress.push(n))).toBe(0);
      expect(progress).toEqual([]);
      expect(t!.calls.slice(before).filter((c) => c.command === "plugin:sql|execute")).toEqual([]);
    });

    it("writes each batch as one transaction and reports progress after whole batches", async () => {
      const progress: number[] = [];
      const before = t!.calls.length;
      expect(await bulkUpsertMaterials(imported(600), (n) => progress.push(n))).toBe(600);
      expect(progress).toEqual([250, 500, 600]);
      const calls = t!.calls.slice(before);
      expect(calls.filter((c) => c.command === "plugin:sql|execute")).toEqual([]);
      // One statement per batch, its articles in one JSON array.
      const statements = calls
        .filter((c) => c.command === "plugin:sql|batch")
        .map((c) => (c.args as { statements: { query: string; values: unknown[] }[] }).statements);
      expect(statements.map((batch) => batch.length)).toEqual([1, 1, 1]);
      expect(statements.map(([{ values }]) => (JSON.parse(String(values[0])) as unknown[]).length)).toEqual([250, 250, 100]);
      expect(statements[0][0].query).not.toMatch(/is_stock_item/);
      expect(await listMaterials()).toHaveLength(600);
    });

    it("makes new articles no stock items and keeps the mark, number and creation time of existing ones", async () => {
      await saveMaterial(material("m-1", { articleNumber: "1000", isStockItem: true, stockQuantity: 4 }));
      const reimport = material("m-1", {
        articleNumber: "9999",
        name: "Neuer Katalogname",
        isStockItem: false,
        createdAt: "2031-01-01T00:00:00.000Z",
      });
      const fresh = material("m-2", { articleNumber: "1001", isStockItem: true });
      expect(await bulkUpsertMaterials([reimport, fresh])).toBe(2);
      const [first, second] = await listMaterials();
      expect(first).toEqual({ ...reimport, articleNumber: "1000", createdAt: STAMP, isStockItem: true });
      expect(second).toEqual({ ...fresh, isStockItem: false });
    });

    it("stops at the failing batch, keeps the batches before it whole and names how many were stored", async () => {
      await saveMaterial(material("taken", { articleNumber: "20300" }));
      const list = imported(400);
      const progress: number[] = [];
      // imp-300 wants the article number that "taken" holds: its whole batch
      // (imp-250 to imp-399) is refused, the first batch stays.
      const failure = await bulkUpsertMaterials(list, (n) => progress.push(n)).then(
        () => undefined,
        (error: unknown) => error,
      );
      expect(failure).toBeInstanceOf(BulkUpsertStopped);
      expect(failure).toMatchObject({ written: 250 });
      expect(String((failure as BulkUpsertStopped).failure)).toMatch(/UNIQUE/);
      expect(progress).toEqual([250]);
      const ids = new Set((await listMaterials()).map((m) => m.id));
      expect(ids.size).toBe(251);
      expect(ids.has("imp-249")).toBe(true);
      expect(ids.has("imp-250")).toBe(false);
    });
  });

  describe("mass change", () => {
    beforeEach(async () => {
      await seedMaterials(
        material("m-1", {
          articleNumber: "1000",
          purchasePrice: 10,
          freightPercent: 5,
          materialMarkupPercent: 20,
          // stored uncalculated by an older import
          calculationPurchasePrice: 0,
          calculatedSalePrice: 0,
          salePrice: 14,
          stockQuantity: 3,
          supplier: "Alt",
          unit: "kg",
          name: "Spachtel",
          description: "fein",
        }),
        material("m-2", { articleNumber: "1001", purchasePrice: 2, freightPercent: 0, materialMarkupPercent: 50 }),
      );
    });

    it("changes nothing for an empty id list", async () => {
      const before = await tableRows("materials");
      expect(await bulkUpdateMaterials([], { stockQuantity: 1 })).toBe(0);
      expect(await tableRows("materials")).toEqual(before);
    });

    it("recomputes both calculated prices even for a stock-only change and keeps the rest", async () => {
      expect(await bulkUpdateMaterials(["m-1"], { stockQuantity: 8 })).toBe(1);
      const [changed] = await listMaterials();
      expect(changed).toMatchObject({
        purchasePrice: 10,
        calculationPurchasePrice: 10.5,
        calculatedSalePrice: 12.6,
        salePrice: 14,
        stockQuantity: 8,
        supplier: "Alt",
        unit: "kg",
        name: "Spachtel",
        description: "fein",
        articleNumber: "1000",
        createdAt: STAMP,
      });
      expect(changed.updatedAt).not.toBe(STAMP);
    });

    it("applies given fields to every row with one time stamp, skipping but counting missing ids", async () => {
      const answer = await bulkUpdateMaterials(["m-1", "gone", "m-2"], {
        purchasePrice: 4,
        materialMarkupPercent: 25,
        supplier: "Neu",
        unit: "Eimer",
        active: false,
        minimumStock: 2,
      });
      expect(answer).toBe(3);
      const [first, second] = await listMaterials();
      expect(first).toMatchObject({ purchasePrice: 4, freightPercent: 5, calculationPurchasePrice: 4.2, calculatedSalePrice: 5.25 });
      expect(second).toMatchObject({ purchasePrice: 4, freightPercent: 0, calculationPurchasePrice: 4, calculatedSalePrice: 5 });
      for (const row of [first, second]) expect(row).toMatchObject({ supplier: "Neu", unit: "Eimer", active: false, minimumStock: 2 });
      expect(first.updatedAt).toBe(second.updatedAt);
      expect((await listMaterials()).map((m) => m.id)).toEqual(["m-1", "m-2"]);
    });

    it("reads the selection in one query and changes every row or none", async () => {
      const db = await getDb();
      await db.execute(
        "CREATE TRIGGER refuse_m2 BEFORE UPDATE ON materials WHEN NEW.id = 'm-2' BEGIN SELECT RAISE(ABORT, 'refused'); END",
      );
      const before = await tableRows("materials");
      const calls = t!.calls.length;
      await expect(bulkUpdateMaterials(["m-1", "m-2"], { stockQuantity: 99 })).rejects.toThrow(/refused/);
      expect(t!.calls.slice(calls).map((c) => c.command)).toEqual(["plugin:sql|select", "plugin:sql|batch"]);
      expect(await tableRows("materials")).toEqual(before);
    });

    it("keeps the stock-item mark", async () => {
      await bulkUpdateMaterials(["m-1"], { active: true });
      expect((await listMaterials())[0].isStockItem).toBe(true);
    });
  });

  describe("delete", () => {
    beforeEach(async () => {
      await seedMaterials(material("m-1", { articleNumber: "1000", stockQuantity: 7 }), material("m-2", { articleNumber: "1001", stockQuantity: 9 }));
      await insertCustomerRow("c-1", 1);
      await insertProjectRow("p-1", 1, "c-1");
      await insertMaterialUsageRow("u-1", "m-1", "p-1");
      await insertMaterialUsageRow("u-2", "m-2", "p-1");
      const db = await getDb();
      await db.execute(
        "INSERT INTO material_receipts (id, material_id, receipt_date, quantity, created_at, updated_at) VALUES ('r-1', 'm-1', '2026-03-01', 4, $1, $1)",
        [STAMP],
      );
      await insertInvoiceWithItems("inv-1", []);
      await db.execute(
        "INSERT INTO invoice_material_usages (invoice_id, material_id, quantity, created_at, updated_at) VALUES ('inv-1', 'm-1', 2, $1, $1)",
        [STAMP],
      );
    });

    it("sends one statement and lets the schema remove usages, receipts and bookings", async () => {
      const before = t!.calls.length;
      await deleteMaterial("m-1");
      const sent = t!.calls.slice(before).filter((c) => c.command.startsWith("plugin:sql|"));
      expect(sent.map(callQuery)).toEqual(["DELETE FROM materials WHERE id = $1"]);
      expect((await listMaterials()).map((m) => m.id)).toEqual(["m-2"]);
      expect((await tableRows("material_usages")).map((r) => r.id)).toEqual(["u-2"]);
      expect(await tableRows("material_receipts")).toEqual([]);
      expect(await tableRows("invoice_material_usages", "invoice_id")).toEqual([]);
      expect(await stockOf("m-2")).toBe(9);
    });

    it("refuses as a whole while a service line uses the material: usages and stocks stay", async () => {
      await insertServiceLine("s-1", "m-1");
      const tables = ["materials", "material_usages", "material_receipts"];
      const before = await Promise.all(tables.map((table) => tableRows(table)));
      const bookings = await tableRows("invoice_material_usages", "invoice_id");
      await expect(deleteMaterial("m-1")).rejects.toMatch(/FOREIGN KEY/);
      expect(await Promise.all(tables.map((table) => tableRows(table)))).toEqual(before);
      expect(await tableRows("invoice_material_usages", "invoice_id")).toEqual(bookings);
    });
  });
});

describe("the order of stored article numbers", () => {
  it.each<[string, unknown, unknown, number]>([
    ["integers by value", 900, 1000, -1],
    ["integers before texts", 99999, "1000", -1],
    ["texts by their characters", "10000", "1000a", -1],
    ["a shorter text first", "1000", "10000", -1],
    ["a character beyond U+FFFF after one from U+E000", "A🎨", "A\uff01", 1],
    ["equal", "ß-1", "ß-1", 0],
  ])("orders stored article numbers as SQLite does: %s", (_, a, b, sign) => {
    expect(Math.sign(compareStoredArticleNumbers(a, b))).toBe(sign);
    expect(Math.sign(compareStoredArticleNumbers(b, a))).toBe(-sign || 0);
  });
});

// A whole record as the pickers must see it.
// Every field a choice may ask for.
const ALL_PICKER_FIELDS = ["name", "description", "unit", "supplier", "stockQuantity", "salePrice", "calculatedSalePrice"] as const;
const asPicked = ({ id, articleNumber, name, description, unit, supplier, stockQuantity, salePrice, calculatedSalePrice, active }: Material) => ({
  id,
  articleNumber,
  name,
  description,
  unit,
  supplier,
  stockQuantity,
  salePrice,
  calculatedSalePrice,
  active,
});

// The pickers and the materials page read the whole catalogue packed into
// JSON by SQLite, and the project editor reads only the articles it names:
// each must give what listMaterials gave, in its order.
describe("the catalogue read in parts", () => {
  let t: TestDatabase | null = null;
  // More articles than one answer holds, numbers and texts mixed, not stored
  // in their order.
  const ARTICLES = CATALOGUE_PART_SIZE + 250;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    const db = await getDb();
    await db.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
       INSERT INTO materials (id, article_number, name, description, unit, supplier, stock_quantity, sale_price, calculated_sale_price, active, is_stock_item, created_at, updated_at)
       SELECT 'm' || ((i * 7919) % $1), CASE WHEN i % 7 = 0 THEN (20000 + i) || 'a' ELSE 20000 + (i * 7919) % $1 END,
              'Artikel ' || i || CASE WHEN i % 3 = 0 THEN ' SÜDLACK' ELSE ' Farbe' END, 'Text ' || i,
              CASE WHEN i % 11 = 0 THEN 'Stk.' ELSE 'l' END, CASE WHEN i % 2 = 0 THEN 'Nord' ELSE '' END,
              i % 40, i / 10.0, i / 8.0, i % 13 <> 0, i % 5 = 0, $2, $2
         FROM n`,
      [ARTICLES, STAMP],
    );
    // Values a plain JSON of SQLite would not carry unchanged: prices beyond
    // fifteen digits, quotes, line breaks, umlauts, "ß" and a name longer
    // than any label.
    await db.execute(
      `INSERT INTO materials (id, article_number, name, description, unit, supplier, stock_quantity, minimum_stock, purchase_price, sale_price,
                              calculated_sale_price, active, is_stock_item, created_at, updated_at)
       SELECT value ->> 0, value ->> 1, value ->> 2, value ->> 3, value ->> 4, value ->> 5, value ->> 6, value ->> 7, value ->> 8, value ->> 9,
              value ->> 10, value ->> 11, value ->> 12, $2, $2
         FROM json_each($1)`,
      [
        JSON.stringify([
          ["odd-1", "0042", "Straßenmarkierung „weiß“ \"matt\"", "Zeile 1\nZeile 2\tTab \\ Ende", "m²", "Öl & Söhne", 0.1 + 0.2, 0, 1.005, 12.600000000000001, 0, 1, 0],
          ["odd-2", "A-ß-1", "Ä".repeat(300) + " Grundierung", "", "kg", "", -3.75, 2.5, 19.99, 123456789.12345679, 3.33 * 1.07 * 1.13, 0, 1],
          ["odd-3", "99999999999999999999", "Lasur 🎨", "", "l", "Müller", 1e-9, 0, 0, 0.07, 0, 1, 0],
        ]),
        STAMP,
      ],
    );
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it("gives the pickers every article of listMaterials, in its order, with their fields, a part of the catalogue per statement", async () => {
    const whole = await listMaterials();
    expect(whole).toHaveLength(ARTICLES + 3);
    t!.calls.length = 0;
    const picked = await listPickerMaterials(ALL_PICKER_FIELDS);
    expect(picked).toEqual(whole.map(asPicked));
    expect(picked.find((entry) => entry.id === "odd-2")).toMatchObject({ salePrice: 123456789.12345679, calculatedSalePrice: 3.33 * 1.07 * 1.13, stockQuantity: -3.75 });
    expect(picked.find((entry) => entry.id === "odd-1")).toMatchObject({ stockQuantity: 0.1 + 0.2, salePrice: 12.600000000000001, calculatedSalePrice: 0 });
    // The count, the number that ends the first part, then the two parts.
    expect(t!.calls).toHaveLength(4);
    // The program's own SQLite writes JSON numbers its own way: the host's
    // plugin must hand over the same values.
    t!.hook = async (command, args, next) => (command.startsWith("plugin:sql|") ? invokeNativeAsync(command, args, t!.env) : next());
    expect(await listPickerMaterials(ALL_PICKER_FIELDS)).toEqual(picked);
  });

  // A page's choice reads the fields it shows and searches, not the rest:
  // the columns it leaves out are neither asked of SQLite nor in its records.
  it.each([
    { fields: ["name", "unit"] as const, absent: ["description", "supplier", "stock_quantity", "sale_price"] },
    { fields: ["name", "description", "supplier", "unit", "stockQuantity"] as const, absent: ["sale_price", "calculated_sale_price"] },
    { fields: ["name", "salePrice", "calculatedSalePrice"] as const, absent: ["description", "unit", "stock_quantity"] },
  ])("reads only the columns of the fields $fields", async ({ fields, absent }) => {
    const whole = (await listMaterials()).map(asPicked);
    t!.calls.length = 0;
    const picked = await listPickerMaterials(fields);
    const keep = ["id", "articleNumber", "active", ...fields];
    expect(picked).toEqual(whole.map((entry) => Object.fromEntries(Object.entries(entry).filter(([key]) => keep.includes(key)))));
    const queries = t!.calls.map((call) => String((call.args as { query?: string }).query ?? ""));
    for (const column of absent) expect(queries.join("\n")).not.toMatch(new RegExp(`\\b${column}\\b`));
  });

  it("puts an answer that SQLite handed over out of order back into the order of listMaterials", async () => {
    const whole = await listMaterials();
    t!.hook = async (command, args, next) => {
      const answer = (await next()) as Record<string, string>[];
      if (command !== "plugin:sql|select" || !String((args as { query?: string }).query).includes("json_group_array")) return answer;
      return answer.map((row) => Object.fromEntries(Object.entries(row).map(([column, array]) => [column, JSON.stringify((JSON.parse(array) as unknown[]).reverse())])));
    };
    expect((await listPickerMaterials(ALL_PICKER_FIELDS)).map((entry) => entry.id)).toEqual(whole.map((entry) => entry.id));
  });

  it("reads each article once when articles are stored and removed while the parts are read", async () => {
    const db = await getDb();
    let bounds = 0;
    t!.hook = async (command, args, next) => {
      const answer = await next();
      if (command === "plugin:sql|select" && String((args as { query?: string }).query).includes("LIMIT 1 OFFSET") && bounds++ === 0) {
        // One before every other, one among the first part's, one at the very end; one of the first part gone.
        await db.execute(
          `INSERT INTO materials (id, article_number, name, created_at, updated_at)
           VALUES ('new-1', '0000', 'Neu 1', $1, $1), ('new-2', '20001b', 'Neu 2', $1, $1), ('new-3', 'ZZZ', 'Neu 3', $1, $1)`,
          [STAMP],
        );
        await db.execute("DELETE FROM materials WHERE id = (SELECT id FROM materials ORDER BY article_number LIMIT 1 OFFSET 5)");
      }
      return answer;
    };
    const picked = await listPickerMaterials(["name"]);
    t!.hook = null;
    expect(picked.map((entry) => entry.id)).toEqual((await listMaterials()).map((entry) => entry.id));
    expect(picked.map((entry) => entry.id)).toEqual(expect.arrayContaining(["new-1", "new-2", "new-3"]));
  });

  it("reads missing values as listMaterials does, in a table whose columns allow them", async () => {
    t!.dispose();
    t = await openTestDatabase();
    const db = await getDb();
    await db.execute(
      `CREATE TABLE materials (id TEXT PRIMARY KEY, article_number TEXT, name TEXT, description TEXT, unit TEXT, purchase_price REAL,
         freight_percent REAL, calculation_purchase_price REAL, material_markup_percent REAL, calculated_sale_price REAL, sale_price REAL,
         stock_quantity REAL, minimum_stock REAL, is_stock_item INTEGER, supplier TEXT, active INTEGER, created_at TEXT, updated_at TEXT)`,
    );
    await db.execute(`INSERT INTO materials (id, article_number, name, created_at, updated_at) VALUES ('bare', '7', 'Rest', $1, $1), ('full', '8', 'Voll', $1, $1)`, [STAMP]);
    await db.execute(`UPDATE materials SET unit = 'l', supplier = 'Süd', stock_quantity = 2.5, sale_price = 9.99, active = 0, is_stock_item = 1 WHERE id = 'full'`);
    const whole = await listMaterials();
    expect(whole[0]).toMatchObject({ unit: "Stk.", description: "", supplier: "", stockQuantity: 0, salePrice: 0, active: true, isStockItem: false });
    expect(await listPickerMaterials(ALL_PICKER_FIELDS)).toEqual(whole.map(asPicked));
    expect((await listMaterialSearchEntries()).map(({ text, isStockItem }) => [text, isStockItem])).toEqual([
      ["7 rest  stk.", false],
      ["8 voll süd l", true],
    ]);
  });

  it("gives the search every article in the order of listMaterials, its text lowered from number, name, supplier and unit", async () => {
    const whole = await listMaterials();
    const entries = await listMaterialSearchEntries();
    expect(entries.map((entry) => entry.id)).toEqual(whole.map((entry) => entry.id));
    const m7 = whole.find((entry) => entry.articleNumber === "20007a")!;
    expect(entries.find((entry) => entry.id === m7.id)).toEqual({ id: m7.id, articleNumber: "20007a", isStockItem: false, text: "20007a artikel 7 farbe  l" });
    const m33 = entries.find((entry) => entry.text.startsWith(`${whole.find((entry) => entry.name === "Artikel 33 SÜDLACK")!.articleNumber} `))!;
    expect(m33.text).toMatch(/ artikel 33 südlack  stk\.$/);
  });

  it.each<[string, string[]]>([
    ["several, given in any order and twice", ["m9", "m3", "m4000", "m3"]],
    ["some not stored", ["m5", "gone"]],
    ["none", []],
  ])("looks up %s as listMaterials holds them, in its order", async (_, ids) => {
    const expected = (await listMaterials()).filter((entry) => ids.includes(entry.id));
    expect(await listMaterialsWithIds(ids)).toEqual(expected);
  });
});
