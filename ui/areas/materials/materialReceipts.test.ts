import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { STAMP, tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { deleteMaterialReceipt, listMaterialReceipts, saveMaterialReceipt, type MaterialReceipt } from "./materialReceipts";
import { deleteMaterial } from "./materials";
import { failBatchStatement, material, seedMaterials, stockOf } from "./materialFixtures";

function receipt(id: string, fields: Partial<MaterialReceipt> = {}): MaterialReceipt {
  return {
    id,
    materialId: "m-1",
    receiptDate: "2026-03-02",
    quantity: 10,
    reference: "",
    note: "",
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

async function snapshot() {
  return { materials: await tableRows("materials"), receipts: await tableRows("material_receipts") };
}

describe("material receipts", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await seedMaterials(
      material("m-1", { articleNumber: "1000", name: "Tiefgrund", unit: "l", stockQuantity: 5 }),
      material("m-2", { articleNumber: "1001", name: "Spachtel", unit: "kg", stockQuantity: 0 }),
    );
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it("lists receipts with their material, newest day first, then newest entry", async () => {
    await saveMaterialReceipt(receipt("r-old", { receiptDate: "2026-01-05" }));
    await saveMaterialReceipt(receipt("r-a", { receiptDate: "2026-03-02", createdAt: "2026-03-02T08:00:00.000Z" }));
    await saveMaterialReceipt(
      receipt("r-b", { materialId: "m-2", receiptDate: "2026-03-02", createdAt: "2026-03-02T09:00:00.000Z", reference: "LS 4711", note: "Palette" }),
    );
    const listed = await listMaterialReceipts();
    expect(listed.map((r) => r.id)).toEqual(["r-b", "r-a", "r-old"]);
    expect(listed[0]).toEqual({
      ...receipt("r-b", { materialId: "m-2", createdAt: "2026-03-02T09:00:00.000Z", reference: "LS 4711", note: "Palette" }),
      materialName: "1001 – Spachtel",
      unit: "kg",
    });
  });

  it.each<[string, MaterialReceipt[], Record<string, number>]>([
    ["a new receipt adds its quantity", [receipt("r-1", { quantity: 2.5 })], { "m-1": 7.5, "m-2": 0 }],
    ["a changed quantity moves the stock by the difference", [receipt("r-1"), receipt("r-1", { quantity: 4 })], { "m-1": 9, "m-2": 0 }],
    [
      "a move to another material takes the old quantity off and puts the new one on",
      [receipt("r-1"), receipt("r-1", { materialId: "m-2", quantity: 4 })],
      { "m-1": 5, "m-2": 4 },
    ],
    ["saving the same receipt again changes nothing", [receipt("r-1"), receipt("r-1"), receipt("r-1")], { "m-1": 15, "m-2": 0 }],
  ])("%s", async (_, saves, stocks) => {
    for (const entry of saves) await saveMaterialReceipt(entry);
    for (const [id, stock] of Object.entries(stocks)) expect(await stockOf(id)).toBe(stock);
  });

  it("keeps the creation time and marks the changed materials", async () => {
    await saveMaterialReceipt(receipt("r-1"));
    await saveMaterialReceipt(receipt("r-1", { materialId: "m-2", createdAt: "2030-01-01T00:00:00.000Z", updatedAt: "2030-01-02T00:00:00.000Z" }));
    const [stored] = await tableRows("material_receipts");
    expect(stored).toMatchObject({ material_id: "m-2", created_at: STAMP, updated_at: "2030-01-02T00:00:00.000Z" });
    for (const row of await tableRows("materials")) expect(row.updated_at).not.toBe(STAMP);
  });

  it("takes a deleted receipt off the stock, even below 0, and ignores an unknown id", async () => {
    await saveMaterialReceipt(receipt("r-1", { quantity: 3 }));
    const db = await getDb();
    await db.execute("UPDATE materials SET stock_quantity = 1 WHERE id = 'm-1'");
    await deleteMaterialReceipt("r-1");
    expect(await stockOf("m-1")).toBe(-2);
    expect(await listMaterialReceipts()).toEqual([]);
    const before = await snapshot();
    await deleteMaterialReceipt("r-unknown");
    expect(await snapshot()).toEqual(before);
  });

  it.each<[string, number | null | undefined]>([
    ["0", 0],
    ["negative", -1],
    ["empty", null],
    ["missing", undefined],
    ["not a number", Number.NaN],
  ])("refuses a quantity that is %s and writes nothing", async (_, quantity) => {
    await saveMaterialReceipt(receipt("r-1"));
    const before = await snapshot();
    const sent = t!.calls.length;
    await expect(saveMaterialReceipt(receipt("r-1", { quantity: quantity as number }))).rejects.toThrow("Die Menge muss größer als 0 sein.");
    await expect(saveMaterialReceipt(receipt("r-2", { quantity: quantity as number }))).rejects.toThrow("Die Menge muss größer als 0 sein.");
    expect(t!.calls.slice(sent)).toEqual([]);
    expect(await snapshot()).toEqual(before);
  });

  it("moves no stock when the receipt is refused, however often the dialog saves it again", async () => {
    await saveMaterialReceipt(receipt("r-1"));
    await saveMaterialReceipt(receipt("r-2", { materialId: "m-2", quantity: 3 }));
    // The receipt's material is deleted while its dialog is open: its row goes
    // with it, and saving it again names a material that is gone.
    await deleteMaterial("m-2");
    const before = await snapshot();
    for (let attempt = 0; attempt < 3; attempt += 1) {
      await expect(saveMaterialReceipt(receipt("r-2", { materialId: "m-2", quantity: 4 }))).rejects.toMatch(/FOREIGN KEY/);
      await expect(saveMaterialReceipt(receipt("r-1", { materialId: "m-2", quantity: 4 }))).rejects.toMatch(/FOREIGN KEY/);
    }
    expect(await snapshot()).toEqual(before);
    expect(await stockOf("m-1")).toBe(15);
  });

  describe("a statement failing in the middle leaves everything as it was", () => {
    it.each([0, 1, 2])("moving a receipt, statement %i fails", async (index) => {
      await saveMaterialReceipt(receipt("r-1"));
      const before = await snapshot();
      t!.hook = failBatchStatement(index);
      await expect(saveMaterialReceipt(receipt("r-1", { materialId: "m-2", quantity: 4 }))).rejects.toMatch(/no such table/);
      t!.hook = null;
      expect(await snapshot()).toEqual(before);
    });

    it.each([0, 1])("deleting a receipt, statement %i fails", async (index) => {
      await saveMaterialReceipt(receipt("r-1"));
      const before = await snapshot();
      t!.hook = failBatchStatement(index);
      await expect(deleteMaterialReceipt("r-1")).rejects.toMatch(/no such table/);
      t!.hook = null;
      expect(await snapshot()).toEqual(before);
    });
  });
});
