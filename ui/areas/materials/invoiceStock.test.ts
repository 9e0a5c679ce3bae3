import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { RestoreRestartRequiredError, applyRestoreStatusResult } from "../../db/restoreGuard";
import { STAMP, tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { computeInvoiceMaterialDemand, releaseInvoiceStock, syncInvoiceStock } from "./invoiceStock";
import { deleteMaterialReceipt, saveMaterialReceipt } from "./materialReceipts";
import { saveMaterial } from "./materials";
import { failBatchStatement, insertInvoiceWithItems, material, replaceInvoiceItems, seedMaterials, stockOf, type ItemFixture } from "./materialFixtures";

const paintPerSquareMetre = (quantityPerUnit: unknown, materialId: unknown = "paint"): ItemFixture["serviceSnapshot"] => ({
  name: "Wand streichen",
  materials: [{ materialId, name: "Farbe", unit: "l", quantityPerUnit, price: 4 }],
});

async function bookingRows() {
  const db = await getDb();
  return db.select<{ invoice_id: string; material_id: string; quantity: number }>(
    "SELECT invoice_id, material_id, quantity FROM invoice_material_usages ORDER BY invoice_id, material_id",
  );
}

async function everything() {
  return { materials: await tableRows("materials"), bookings: await tableRows("invoice_material_usages", "invoice_id, material_id") };
}

describe("stock bookings of invoices", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await seedMaterials(
      material("paint", { articleNumber: "1000", stockQuantity: 100 }),
      material("tape", { articleNumber: "1001", stockQuantity: 50 }),
      material("rental", { articleNumber: "1002", stockQuantity: 0, isStockItem: false }),
    );
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  describe("demand", () => {
    it("sums service lines and material snapshots of one paint", async () => {
      await insertInvoiceWithItems("inv-1", [
        { quantity: 12, serviceSnapshot: paintPerSquareMetre(0.15) },
        { quantity: 2, materialSnapshot: { materialId: "paint", name: "Farbe" } },
      ]);
      const demand = await computeInvoiceMaterialDemand("inv-1");
      expect(demand.map((d) => d.materialId)).toEqual(["paint"]);
      expect(demand[0].quantity).toBeCloseTo(3.8, 12);
    });

    it.each<[string, ItemFixture[], [string, number][]]>([
      ["ids are trimmed and merged", [{ quantity: 1, materialSnapshot: { materialId: " paint " } }, { quantity: 2, materialSnapshot: { materialId: "paint" } }], [["paint", 3]]],
      ["numeric ids are read as text", [{ quantity: 1, materialSnapshot: { materialId: 1000 } }], [["1000", 1]]],
      ["unreadable snapshots are skipped", [{ quantity: 1, materialSnapshot: "{kaputt", serviceSnapshot: "[" }, { quantity: 4, materialSnapshot: { materialId: "tape" } }], [["tape", 4]]],
      ["empty ids and missing ids add nothing", [{ quantity: 1, materialSnapshot: { materialId: "  " } }, { quantity: 1, materialSnapshot: { name: "ohne" } }], []],
      ["zero item quantity adds nothing", [{ quantity: 0, materialSnapshot: { materialId: "paint" } }], []],
      ["a line without quantity per unit adds nothing", [{ quantity: 5, serviceSnapshot: paintPerSquareMetre(undefined) }], []],
      ["a line with an unreadable quantity adds nothing", [{ quantity: 5, serviceSnapshot: paintPerSquareMetre("viel") }], []],
      ["a service snapshot without a material list adds nothing", [{ quantity: 5, serviceSnapshot: { materials: "paint" } }], []],
      ["broken lines are skipped, good ones counted", [{ quantity: 2, serviceSnapshot: { materials: [null, 7, { materialId: "tape", quantityPerUnit: "1.5" }] } }], [["tape", 3]]],
      ["negative amounts are summed", [{ quantity: 5, materialSnapshot: { materialId: "paint" } }, { quantity: -2, materialSnapshot: { materialId: "paint" } }], [["paint", 3]]],
      [
        "each material once, in order of first appearance",
        [
          { quantity: 1, materialSnapshot: { materialId: "tape" } },
          { quantity: 2, serviceSnapshot: { materials: [{ materialId: "paint", quantityPerUnit: 1 }, { materialId: "tape", quantityPerUnit: 1 }] } },
        ],
        [["tape", 3], ["paint", 2]],
      ],
    ])("%s", async (_, items, expected) => {
      await insertInvoiceWithItems("inv-1", items);
      const demand = await computeInvoiceMaterialDemand("inv-1");
      expect(demand.map((d) => [d.materialId, d.quantity])).toEqual(expected);
    });

    it("reads items in position order", async () => {
      await insertInvoiceWithItems("inv-1", []);
      const db = await getDb();
      for (const [id, position, materialId] of [["b", 2, "paint"], ["a", 1, "tape"]] as const) {
        await db.execute(
          "INSERT INTO invoice_items (id, invoice_id, position, quantity, material_snapshot, created_at, updated_at) VALUES ($1, 'inv-1', $2, 1, $3, $4, $4)",
          [id, position, JSON.stringify({ materialId }), STAMP],
        );
      }
      expect((await computeInvoiceMaterialDemand("inv-1")).map((d) => d.materialId)).toEqual(["tape", "paint"]);
    });
  });

  describe("booking", () => {
    it("lowers the stock once however often the same invoice is synced", async () => {
      await insertInvoiceWithItems("inv-1", [{ quantity: 10, materialSnapshot: { materialId: "paint" } }]);
      const answer = await syncInvoiceStock("inv-1");
      expect(answer).toEqual([{ materialId: "paint", quantity: 10 }]);
      const afterFirst = await tableRows("materials");
      expect(await stockOf("paint")).toBe(90);
      await syncInvoiceStock("inv-1");
      await syncInvoiceStock("inv-1");
      // No difference, no stock change: not even the material's time stamp moves.
      expect(await tableRows("materials")).toEqual(afterFirst);
      expect(await bookingRows()).toEqual([{ invoice_id: "inv-1", material_id: "paint", quantity: 10 }]);
    });

    it.each<[string, ItemFixture[], number, number, [string, number][]]>([
      ["a lowered item quantity gives the difference back", [{ quantity: 6, materialSnapshot: { materialId: "paint" } }], 94, 50, [["paint", 6]]],
      ["a removed item gives all back and loses its row", [{ quantity: 3, materialSnapshot: { materialId: "tape" } }], 100, 47, [["tape", 3]]],
      [
        "amounts that cancel out give all back and leave no row",
        [
          { quantity: 4, materialSnapshot: { materialId: "paint" } },
          { quantity: -4, materialSnapshot: { materialId: "paint" } },
        ],
        100,
        50,
        [],
      ],
    ])("%s", async (_, changedItems, paintStock, tapeStock, rows) => {
      await insertInvoiceWithItems("inv-1", [{ quantity: 10, materialSnapshot: { materialId: "paint" } }]);
      await syncInvoiceStock("inv-1");
      await replaceInvoiceItems("inv-1", changedItems);
      await syncInvoiceStock("inv-1");
      expect(await stockOf("paint")).toBe(paintStock);
      expect(await stockOf("tape")).toBe(tapeStock);
      expect((await bookingRows()).map((r) => [r.material_id, r.quantity])).toEqual(rows);
    });

    it("never books a material that is no stock item, though it is part of the demand", async () => {
      await insertInvoiceWithItems("inv-1", [{ quantity: 2, materialSnapshot: { materialId: "rental" } }]);
      expect(await syncInvoiceStock("inv-1")).toEqual([{ materialId: "rental", quantity: 2 }]);
      expect(await stockOf("rental")).toBe(0);
      expect(await bookingRows()).toEqual([]);
    });

    it("gives back what it booked when a material stops being a stock item, and books in full when it becomes one", async () => {
      await insertInvoiceWithItems("inv-1", [
        { quantity: 5, materialSnapshot: { materialId: "paint" } },
        { quantity: 2, materialSnapshot: { materialId: "rental" } },
      ]);
      await syncInvoiceStock("inv-1");
      await saveMaterial(material("paint", { articleNumber: "1000", stockQuantity: 95, isStockItem: false }));
      await saveMaterial(material("rental", { articleNumber: "1002", stockQuantity: 0, isStockItem: true }));
      await syncInvoiceStock("inv-1");
      expect(await stockOf("paint")).toBe(100);
      expect(await stockOf("rental")).toBe(-2);
      expect((await bookingRows()).map((r) => [r.material_id, r.quantity])).toEqual([["rental", 2]]);
    });

    it("skips materials that no longer exist and books the others", async () => {
      await insertInvoiceWithItems("inv-1", [
        { quantity: 1, materialSnapshot: { materialId: "gone" } },
        { quantity: 2, materialSnapshot: { materialId: "tape" } },
      ]);
      expect(await syncInvoiceStock("inv-1")).toEqual([
        { materialId: "gone", quantity: 1 },
        { materialId: "tape", quantity: 2 },
      ]);
      expect(await stockOf("tape")).toBe(48);
      expect((await bookingRows()).map((r) => r.material_id)).toEqual(["tape"]);
    });

    it("keeps the invoices apart", async () => {
      await insertInvoiceWithItems("inv-1", [{ quantity: 1, materialSnapshot: { materialId: "paint" } }]);
      await insertInvoiceWithItems("inv-2", [{ quantity: 2, materialSnapshot: { materialId: "paint" } }]);
      await syncInvoiceStock("inv-1");
      await syncInvoiceStock("inv-2");
      await releaseInvoiceStock("inv-1");
      expect(await stockOf("paint")).toBe(98);
      expect(await bookingRows()).toEqual([{ invoice_id: "inv-2", material_id: "paint", quantity: 2 }]);
    });

    it.each([0, 1, 2, 3, 4, 5])("a failure of statement %i leaves stock and bookings as they were", async (index) => {
      await insertInvoiceWithItems("inv-1", [
        { quantity: 10, materialSnapshot: { materialId: "paint" } },
        { quantity: 1, materialSnapshot: { materialId: "tape" } },
      ]);
      await syncInvoiceStock("inv-1");
      await replaceInvoiceItems("inv-1", [
        { quantity: 4, materialSnapshot: { materialId: "paint" } },
        { quantity: 3, materialSnapshot: { materialId: "tape" } },
      ]);
      const before = await everything();
      t!.hook = failBatchStatement(index);
      await expect(syncInvoiceStock("inv-1")).rejects.toMatch(/no such table/);
      t!.hook = null;
      expect(await everything()).toEqual(before);
    });
  });

  describe("release", () => {
    beforeEach(async () => {
      await insertInvoiceWithItems("inv-1", [
        { quantity: 10, materialSnapshot: { materialId: "paint" } },
        { quantity: 2.5, serviceSnapshot: { materials: [{ materialId: "tape", quantityPerUnit: 2 }] } },
      ]);
      await syncInvoiceStock("inv-1");
    });

    it("gives back exactly what was booked and leaves no rows; booking again takes it all again", async () => {
      expect(await releaseInvoiceStock("inv-1")).toEqual([
        { materialId: "paint", quantity: 10 },
        { materialId: "tape", quantity: 5 },
      ]);
      expect([await stockOf("paint"), await stockOf("tape")]).toEqual([100, 50]);
      expect(await bookingRows()).toEqual([]);
      expect(await releaseInvoiceStock("inv-1")).toEqual([]);
      expect([await stockOf("paint"), await stockOf("tape")]).toEqual([100, 50]);
      await syncInvoiceStock("inv-1");
      expect([await stockOf("paint"), await stockOf("tape")]).toEqual([90, 45]);
    });

    it("leaves a row of quantity 0 alone", async () => {
      const db = await getDb();
      await db.execute("UPDATE invoice_material_usages SET quantity = 0 WHERE material_id = 'tape'");
      await releaseInvoiceStock("inv-1");
      expect(await stockOf("tape")).toBe(45);
      expect((await bookingRows()).map((r) => [r.material_id, r.quantity])).toEqual([["tape", 0]]);
    });

    it("gives nothing back when a draft invoice is deleted", async () => {
      const db = await getDb();
      await db.execute("DELETE FROM invoices WHERE id = 'inv-1'");
      expect([await stockOf("paint"), await stockOf("tape")]).toEqual([90, 45]);
      expect(await bookingRows()).toEqual([]);
    });

    it.each([0, 1, 2, 3])("a failure of statement %i gives nothing back", async (index) => {
      const before = await everything();
      t!.hook = failBatchStatement(index);
      await expect(releaseInvoiceStock("inv-1")).rejects.toMatch(/no such table/);
      t!.hook = null;
      expect(await everything()).toEqual(before);
    });
  });

  it.each<[string, () => Promise<unknown>]>([
    ["booking", () => syncInvoiceStock("inv-1")],
    ["release", () => releaseInvoiceStock("inv-1")],
    [
      "saving a receipt",
      () =>
        saveMaterialReceipt({ id: "r-2", materialId: "tape", receiptDate: "2026-03-02", quantity: 1, reference: "", note: "", createdAt: STAMP, updatedAt: STAMP }),
    ],
    ["deleting a receipt", () => deleteMaterialReceipt("r-1")],
  ])("%s is refused as a whole while a restore waits for the restart", async (_, operation) => {
    await insertInvoiceWithItems("inv-1", [{ quantity: 10, materialSnapshot: { materialId: "paint" } }]);
    await syncInvoiceStock("inv-1");
    await saveMaterialReceipt({ id: "r-1", materialId: "paint", receiptDate: "2026-03-02", quantity: 3, reference: "", note: "", createdAt: STAMP, updatedAt: STAMP });
    await replaceInvoiceItems("inv-1", [{ quantity: 2, materialSnapshot: { materialId: "tape" } }]);
    const before = { ...(await everything()), receipts: await tableRows("material_receipts") };
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    await expect(operation()).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    applyRestoreStatusResult({ ok: true, restartRequired: false });
    expect({ ...(await everything()), receipts: await tableRows("material_receipts") }).toEqual(before);
  });
});
