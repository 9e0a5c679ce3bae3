import Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { runMigrations } from "../../db/migrations";
import { STAMP, insertCustomerRow, insertProjectRow, tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { deleteProject } from "../projects/projects";
import { deleteMaterial, saveMaterial } from "./materials";
import { failBatchStatement, material, seedMaterials, stockOf } from "./materialFixtures";
import { deleteMaterialUsage, importMaterialUsage, listMaterialUsages, saveMaterialUsage, type MaterialUsage } from "./materialUsages";

function usage(id: string, fields: Partial<MaterialUsage> = {}): MaterialUsage {
  return {
    id,
    materialId: "m-1",
    projectId: "p-1",
    usageDate: "2026-03-02",
    quantity: 5,
    note: "",
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

async function snapshot() {
  return { materials: await tableRows("materials"), usages: await tableRows("material_usages") };
}

async function storedCostPrice(id: string): Promise<number | undefined> {
  const rows = await tableRows("material_usages");
  return rows.find((row) => row.id === id)?.cost_price as number | undefined;
}

describe("material usages", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await seedMaterials(
      material("m-1", { articleNumber: "1000", name: "Dispersionsfarbe", unit: "l", stockQuantity: 20, purchasePrice: 10, calculationPurchasePrice: 12 }),
      material("m-2", { articleNumber: "1001", name: "Spachtel", unit: "kg", stockQuantity: 10, purchasePrice: 7.5, calculationPurchasePrice: 0 }),
    );
    await insertCustomerRow("c-1", 10001);
    await insertProjectRow("p-1", 1000, "c-1", { title: "Treppenhaus" });
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it("lists usages with material and project, newest day first, then newest entry", async () => {
    await saveMaterialUsage(usage("u-old", { usageDate: "2026-01-05" }));
    await saveMaterialUsage(usage("u-a", { createdAt: "2026-03-02T08:00:00.000Z" }));
    await saveMaterialUsage(usage("u-b", { materialId: "m-2", projectId: null, createdAt: "2026-03-02T09:00:00.000Z", note: "Lager" }));
    const listed = await listMaterialUsages();
    expect(listed.map((entry) => entry.id)).toEqual(["u-b", "u-a", "u-old"]);
    expect(listed[0]).toEqual({
      ...usage("u-b", { materialId: "m-2", projectId: null, createdAt: "2026-03-02T09:00:00.000Z", note: "Lager" }),
      costPrice: 7.5,
      materialName: "1001 – Spachtel",
      unit: "kg",
      projectName: "Ohne Projekt",
    });
    expect(listed[1]).toMatchObject({ projectName: "1000 – Treppenhaus", materialName: "1000 – Dispersionsfarbe", costPrice: 12 });
  });

  it.each<[string, MaterialUsage[], Record<string, number>]>([
    ["a new usage takes its quantity", [usage("u-1", { quantity: 2.5 })], { "m-1": 17.5, "m-2": 10 }],
    ["a change from 5 to 3 gives 2 back", [usage("u-1"), usage("u-1", { quantity: 3 })], { "m-1": 17, "m-2": 10 }],
    [
      "a move gives 5 back to the old material and takes 3 from the new one",
      [usage("u-1"), usage("u-1", { materialId: "m-2", quantity: 3 })],
      { "m-1": 20, "m-2": 7 },
    ],
    ["saving the same usage again changes nothing", [usage("u-1"), usage("u-1"), usage("u-1")], { "m-1": 15, "m-2": 10 }],
  ])("%s", async (_, saves, stocks) => {
    for (const entry of saves) await saveMaterialUsage(entry);
    for (const [id, stock] of Object.entries(stocks)) expect(await stockOf(id)).toBe(stock);
  });

  it("keeps the cost price of the first save through price, quantity, material and project changes", async () => {
    await saveMaterialUsage(usage("u-1"));
    expect(await storedCostPrice("u-1")).toBe(12);
    const db = await getDb();
    await db.execute("UPDATE materials SET calculation_purchase_price = 30, purchase_price = 25");
    await insertProjectRow("p-2", 1001, "c-1");
    await saveMaterialUsage(usage("u-1", { quantity: 2, costPrice: 99 }));
    await saveMaterialUsage(usage("u-1", { materialId: "m-2", projectId: "p-2", createdAt: "2030-01-01T00:00:00.000Z", updatedAt: "2030-01-02T00:00:00.000Z" }));
    const [stored] = await tableRows("material_usages");
    expect(stored).toMatchObject({ cost_price: 12, material_id: "m-2", project_id: "p-2", created_at: STAMP, updated_at: "2030-01-02T00:00:00.000Z" });
  });

  it.each<[string, Partial<Parameters<typeof material>[1]>, number]>([
    ["the calculated cost price when above 0", { purchasePrice: 10, calculationPurchasePrice: 12.345678 }, 12.345678],
    ["the purchase price when the calculated one is 0", { purchasePrice: 7.5, calculationPurchasePrice: 0 }, 7.5],
    ["0 when the material has no price", { purchasePrice: 0, calculationPurchasePrice: 0 }, 0],
  ])("a first save freezes %s, unrounded", async (_, prices, expected) => {
    await saveMaterial(material("m-3", { articleNumber: "1002", ...prices }));
    await saveMaterialUsage(usage("u-1", { materialId: "m-3" }));
    expect(await storedCostPrice("u-1")).toBe(expected);
  });

  it("gives only the stock back: the material's time stamp stays when a usage moves away or is deleted", async () => {
    await saveMaterialUsage(usage("u-1"));
    await saveMaterialUsage(usage("u-2", { materialId: "m-2", quantity: 1 }));
    const db = await getDb();
    await db.execute("UPDATE materials SET updated_at = $1", [STAMP]);
    await saveMaterialUsage(usage("u-1", { materialId: "m-2" }));
    await deleteMaterialUsage("u-2");
    const stamps = Object.fromEntries((await tableRows("materials")).map((row) => [row.id, row.updated_at]));
    expect(stamps["m-1"]).toBe(STAMP);
    expect(stamps["m-2"]).not.toBe(STAMP);
    expect(await stockOf("m-1")).toBe(20);
    expect(await stockOf("m-2")).toBe(5);
  });

  it("stores a usage changed to 0 and gives its quantity back to the stock", async () => {
    await saveMaterialUsage(usage("u-1", { quantity: 4 }));
    await saveMaterialUsage(usage("u-1", { quantity: 0 }));
    expect(await stockOf("m-1")).toBe(20);
    expect((await listMaterialUsages()).map((entry) => entry.quantity)).toEqual([0]);
  });

  it("opens a file written before usages kept their invoice's share: its usages list, change and give back whole", async () => {
    await saveMaterialUsage(usage("u-1", { quantity: 4 }));
    await saveMaterialUsage(usage("u-2", { quantity: 3, note: "Aus Rechnung übernommen" }));
    const older = new Database(t!.databasePath);
    older.exec(`ALTER TABLE material_usages DROP COLUMN invoice_booked_quantity;
      DELETE FROM schema_migrations WHERE version = 41;`);
    older.close();
    await runMigrations();
    expect((await listMaterialUsages()).map((entry) => [entry.id, entry.quantity]).sort()).toEqual([["u-1", 4], ["u-2", 3]]);
    expect(await stockOf("m-1")).toBe(13);
    await saveMaterialUsage(usage("u-1", { quantity: 1 }));
    await deleteMaterialUsage("u-2");
    expect(await stockOf("m-1")).toBe(19);
  });

  it("gives a deleted usage back to the stock and ignores an unknown id", async () => {
    await saveMaterialUsage(usage("u-1", { quantity: 4 }));
    await deleteMaterialUsage("u-1");
    expect(await stockOf("m-1")).toBe(20);
    expect(await listMaterialUsages()).toEqual([]);
    const before = await snapshot();
    await deleteMaterialUsage("u-unknown");
    expect(await snapshot()).toEqual(before);
  });

  it.each<[string, number | null | undefined, string]>([
    ["negative", -1, "Die Menge darf nicht negativ sein."],
    ["empty", null, "Bitte eine gültige Menge eingeben."],
    ["not a number", Number.NaN, "Bitte eine gültige Menge eingeben."],
  ])("refuses a quantity that is %s and writes nothing", async (_, quantity, message) => {
    await saveMaterialUsage(usage("u-1"));
    const before = await snapshot();
    const sent = t!.calls.length;
    await expect(saveMaterialUsage(usage("u-1", { quantity: quantity as number }))).rejects.toThrow(message);
    await expect(saveMaterialUsage(usage("u-2", { quantity: quantity as number }))).rejects.toThrow(message);
    expect(t!.calls.slice(sent)).toEqual([]);
    expect(await snapshot()).toEqual(before);
  });

  it("moves no stock when the usage is refused, however often the dialog saves it again", async () => {
    await saveMaterialUsage(usage("u-1"));
    await insertProjectRow("p-2", 1001, "c-1");
    // The project and a material are deleted while dialogs are open on usages
    // that name them.
    await deleteProject("p-2");
    await deleteMaterial("m-2");
    const before = await snapshot();
    for (let attempt = 0; attempt < 3; attempt += 1) {
      await expect(saveMaterialUsage(usage("u-1", { materialId: "m-2", quantity: 4 }))).rejects.toMatch(/FOREIGN KEY/);
      await expect(saveMaterialUsage(usage("u-1", { projectId: "p-2", quantity: 4 }))).rejects.toMatch(/FOREIGN KEY/);
      await expect(saveMaterialUsage(usage("u-new", { projectId: "p-2" }))).rejects.toMatch(/FOREIGN KEY/);
    }
    expect(await snapshot()).toEqual(before);
    expect(await stockOf("m-1")).toBe(15);
  });

  it("a deleted project leaves its usages without project", async () => {
    await saveMaterialUsage(usage("u-1"));
    await deleteProject("p-1");
    const [listed] = await listMaterialUsages();
    expect(listed).toMatchObject({ projectId: null, projectName: "Ohne Projekt" });
  });

  describe("a statement failing in the middle leaves everything as it was", () => {
    it.each([0, 1, 2])("moving a usage, statement %i fails", async (index) => {
      await saveMaterialUsage(usage("u-1"));
      const before = await snapshot();
      t!.hook = failBatchStatement(index);
      await expect(saveMaterialUsage(usage("u-1", { materialId: "m-2", quantity: 4 }))).rejects.toMatch(/no such table/);
      t!.hook = null;
      expect(await snapshot()).toEqual(before);
    });

    it.each([0, 1])("deleting a usage, statement %i fails", async (index) => {
      await saveMaterialUsage(usage("u-1"));
      const before = await snapshot();
      t!.hook = failBatchStatement(index);
      await expect(deleteMaterialUsage("u-1")).rejects.toMatch(/no such table/);
      t!.hook = null;
      expect(await snapshot()).toEqual(before);
    });
  });

  describe("reading a project archive back", () => {
    it("inserts each usage once, for the given project, and never touches the stock", async () => {
      await insertProjectRow("p-2", 1001, "c-1");
      const archived = { ...usage("u-arch", { projectId: "p-1", quantity: 3 }), costPrice: 8.25 };
      const before = await tableRows("materials");
      await importMaterialUsage("p-2", archived);
      await importMaterialUsage("p-2", { ...archived, quantity: 99, note: "geändert" });
      expect(await tableRows("materials")).toEqual(before);
      expect(await tableRows("material_usages")).toEqual([
        {
          id: "u-arch",
          material_id: "m-1",
          project_id: "p-2",
          usage_date: "2026-03-02",
          quantity: 3,
          cost_price: 8.25,
          note: "",
          created_at: STAMP,
          updated_at: STAMP,
          invoice_booked_quantity: 0,
        },
      ]);
    });

    it("leaves a usage recorded here alone and reads absent price and note as 0 and empty", async () => {
      await saveMaterialUsage(usage("u-1", { note: "hier erfasst" }));
      const before = await snapshot();
      await importMaterialUsage("p-1", { ...usage("u-1", { quantity: 1 }), note: undefined as unknown as string });
      expect(await snapshot()).toEqual(before);
      await importMaterialUsage(null, { id: "u-2", materialId: "m-2", usageDate: "2026-03-03", quantity: 2, createdAt: STAMP, updatedAt: STAMP });
      const rows = await tableRows("material_usages");
      expect(rows.find((row) => row.id === "u-2")).toMatchObject({ project_id: null, cost_price: 0, note: "" });
      expect(await stockOf("m-2")).toBe(10);
    });
  });
});
