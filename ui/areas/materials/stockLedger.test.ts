import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { STAMP } from "../../test/repositoryFixtures";
import { seededRandom } from "../../test/seededRandom";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { releaseInvoiceStock, syncInvoiceStock } from "./invoiceStock";
import { deleteMaterialReceipt, saveMaterialReceipt, type MaterialReceipt } from "./materialReceipts";
import { listMaterials, saveMaterial } from "./materials";
import { deleteMaterialUsage, saveMaterialUsage, type MaterialUsage } from "./materialUsages";
import { failNthWrite, insertInvoiceWithItems, material, replaceInvoiceItems, seedMaterials, type ItemFixture } from "./materialFixtures";

// Every stock is its starting value plus what came in minus what went out,
// whatever order receipts, usages and invoice bookings come in and wherever
// one of them fails.

const MATERIAL_IDS = ["m-1", "m-2", "m-3", "m-4"];
const INVOICE_IDS = ["inv-1", "inv-2", "inv-3"];
const START_STOCK: Record<string, number> = { "m-1": 20, "m-2": 0, "m-3": 7.5, "m-4": -1 };

interface LedgerRow {
  id: string;
  stock: number;
  received: number;
  used: number;
  booked: number;
}

// Independent of the repositories: sums straight from the tables.
const LEDGER_SQL = `SELECT m.id, m.stock_quantity AS stock,
  COALESCE((SELECT SUM(r.quantity) FROM material_receipts r WHERE r.material_id = m.id), 0) AS received,
  COALESCE((SELECT SUM(u.quantity) FROM material_usages u WHERE u.material_id = m.id), 0) AS used,
  COALESCE((SELECT SUM(b.quantity) FROM invoice_material_usages b WHERE b.material_id = m.id), 0) AS booked
FROM materials m ORDER BY m.id`;

describe("stock ledger under a random run of receipts, usages and invoice bookings", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await seedMaterials(
      ...MATERIAL_IDS.map((id, index) =>
        material(id, { articleNumber: String(1000 + index), stockQuantity: START_STOCK[id], isStockItem: index !== 3 }),
      ),
    );
    for (const id of INVOICE_IDS) await insertInvoiceWithItems(id, []);
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it.each([1, 2, 3])("seed %i: every stock equals start + receipts − usages − bookings after each step", async (seed) => {
    const random = seededRandom(seed);
    const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
    // Quantities in tenths, as entered on the pages: their binary sums drift.
    const quantity = () => Math.round(random() * 100 + 1) / 10;
    const receipts: string[] = [];
    let nextReceipt = 1;
    const usages: string[] = [];
    let nextUsage = 1;
    const usage = (id: string): MaterialUsage => ({
      id,
      materialId: pick(MATERIAL_IDS),
      projectId: null,
      usageDate: "2026-03-02",
      quantity: quantity(),
      note: "",
      createdAt: STAMP,
      updatedAt: STAMP,
    });
    const receipt = (id: string): MaterialReceipt => ({
      id,
      materialId: pick(MATERIAL_IDS),
      receiptDate: "2026-03-02",
      quantity: quantity(),
      reference: "",
      note: "",
      createdAt: STAMP,
      updatedAt: STAMP,
    });
    const item = (): ItemFixture =>
      random() < 0.5
        ? { quantity: quantity(), materialSnapshot: { materialId: pick([...MATERIAL_IDS, " m-2 ", "gone"]) } }
        : {
            quantity: quantity(),
            serviceSnapshot: {
              materials: [
                { materialId: pick(MATERIAL_IDS), quantityPerUnit: quantity() / 10 },
                { materialId: pick(MATERIAL_IDS), quantityPerUnit: quantity() / 10 },
              ],
            },
          };

    const operations: (() => Promise<unknown>)[] = [
      async () => {
        const id = `r-${nextReceipt++}`;
        await saveMaterialReceipt(receipt(id));
        receipts.push(id);
      },
      // a changed quantity, often on another material
      async () => (receipts.length > 0 ? saveMaterialReceipt(receipt(pick(receipts))) : undefined),
      async () => {
        if (receipts.length === 0) return;
        const id = receipts.splice(Math.floor(random() * receipts.length), 1)[0];
        await deleteMaterialReceipt(id);
      },
      async () => {
        const id = `u-${nextUsage++}`;
        await saveMaterialUsage(usage(id));
        usages.push(id);
      },
      // a changed quantity, often on another material
      async () => (usages.length > 0 ? saveMaterialUsage(usage(pick(usages))) : undefined),
      async () => {
        if (usages.length === 0) return;
        const id = usages.splice(Math.floor(random() * usages.length), 1)[0];
        await deleteMaterialUsage(id);
      },
      async () => {
        const invoice = pick(INVOICE_IDS);
        await replaceInvoiceItems(invoice, Array.from({ length: 1 + Math.floor(random() * 3) }, item));
        await syncInvoiceStock(invoice);
      },
      () => syncInvoiceStock(pick(INVOICE_IDS)),
      () => releaseInvoiceStock(pick(INVOICE_IDS)),
      async () => {
        const target = pick(await listMaterials());
        await saveMaterial({ ...target, isStockItem: !target.isStockItem });
      },
    ];

    const db = await getDb();
    for (let step = 0; step < 120; step += 1) {
      const operation = pick(operations);
      // Now and then one statement of the step's transaction fails.
      const failing = random() < 0.25;
      if (failing) t!.hook = failNthWrite(Math.floor(random() * 8));
      await operation().catch((error: unknown) => {
        if (!failing) throw error;
      });
      t!.hook = null;
      const ledger = await db.select<LedgerRow>(LEDGER_SQL);
      for (const row of ledger) {
        const expected = START_STOCK[row.id] + row.received - row.used - row.booked;
        expect(row.stock, `seed ${seed}, step ${step}, ${row.id}`).toBeCloseTo(expected, 9);
      }
    }
  });
});
