import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { insertCustomerRow, insertProjectRow, insertQuoteRow, STAMP, tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { syncInvoiceStock } from "../materials/invoiceStock";
import { deleteMaterialUsage, listMaterialUsages, saveMaterialUsage } from "../materials/materialUsages";
import { insertInvoiceWithItems, insertServiceLine, material, seedMaterials, stockOf } from "../materials/materialFixtures";
import type { InvoiceItem } from "../invoices/invoiceItems";
import { listQuoteItems } from "../quotes/quoteItems";
import { editorProject, editorTask } from "./projectCompletionFixtures";
import {
  invoiceMaterials,
  loadProjectEditorData,
  plannedMaterials,
  saveEditedProject,
  taskProgress,
  type InvoiceMaterial,
} from "./projectEditor";
import { takeOverInvoiceMaterials, TAKEN_OVER_NOTE } from "./projectMaterials";

const snapshotLine = (materialId: string, quantityPerUnit: number, price = 4) => ({
  materialId,
  name: `Material ${materialId}`,
  unit: "l",
  quantityPerUnit,
  price,
});

describe("planned and invoice materials", () => {
  it("plans from frozen lines first, else from the catalogue service, and ignores items with only a material", () => {
    const catalogue = new Map([
      ["svc", [{ materialId: "paint", materialName: "Katalogfarbe", materialUnit: "kg", quantityPerUnit: 0.5, materialPrice: 9 }]],
    ]);
    const planned = plannedMaterials(
      [
        { quantity: 10, serviceId: "svc", serviceSnapshot: { materials: [snapshotLine("paint", 0.2), snapshotLine("", 3)] } as never },
        { quantity: 4, serviceId: "svc", serviceSnapshot: null },
        { quantity: 2, serviceId: null, serviceSnapshot: null },
      ],
      catalogue,
    );
    expect(planned).toEqual([{ materialId: "paint", name: "Material paint", unit: "l", plannedQuantity: 4, price: 4 }]);
  });

  it("sums service lines and material snapshots per material, costed at the calculation price when above 0", () => {
    const items = [
      { quantity: 12, unit: "m²", serviceSnapshot: { materials: [snapshotLine("paint", 0.15, 4)] }, materialSnapshot: null },
      { quantity: 2, unit: "Eimer", serviceSnapshot: null, materialSnapshot: { materialId: "paint", name: "X", unit: "l", calculationPurchasePrice: 5, purchasePrice: 3 } },
      { quantity: 3, unit: "Rolle", serviceSnapshot: null, materialSnapshot: { materialId: "tape", name: "Band", unit: "", calculationPurchasePrice: 0, purchasePrice: 2 } },
    ] as unknown as InvoiceItem[];
    const [paint, tape] = invoiceMaterials(items);
    expect(paint).toMatchObject({ materialId: "paint", name: "Material paint", unit: "l" });
    expect(paint.quantity).toBeCloseTo(3.8, 12);
    expect(paint.cost).toBeCloseTo(7.2 + 10, 12);
    expect(tape).toEqual({ materialId: "tape", name: "Band", unit: "Rolle", quantity: 3, cost: 6 });
  });

  it("costs invoice material in exact cents: 7.5 at 45.33 € is 339.98 €, not a cent less", () => {
    const items = [
      { quantity: 7.5, unit: "l", serviceSnapshot: null, materialSnapshot: { materialId: "paint", name: "Farbe", unit: "l", calculationPurchasePrice: 45.33, purchasePrice: 0 } },
      { quantity: 2.5, unit: "m²", serviceSnapshot: { materials: [snapshotLine("tape", 3, 45.33)] }, materialSnapshot: null },
    ] as unknown as InvoiceItem[];
    expect(invoiceMaterials(items).map(({ materialId, quantity, cost }) => [materialId, quantity, cost])).toEqual([
      ["paint", 7.5, 339.98],
      ["tape", 7.5, 339.98],
    ]);
  });

  it.each([
    [[], "0/0 · 0%"],
    [[true, true, false], "2/3 · 67%"],
    [[true], "1/1 · 100%"],
  ])("task progress of %o reads %s", (done, text) => {
    const progress = taskProgress(done.map((value) => ({ done: value })));
    expect(`${progress.done}/${progress.all} · ${progress.percent}%`).toBe(text);
  });
});

describe("project editor storage", () => {
  let t: TestDatabase | null = null;
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("c-1", 1);
  });
  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it("creates draft quote 1000 once for a new project, also when the first project save fails", async () => {
    let quoteIdKept: string | null = null;
    let project = editorProject({ title: "Treppenhaus", description: "" });
    t!.hook = (command, args, next) => {
      const statements = (args as { statements?: { query: string }[] }).statements ?? [];
      if (command === "plugin:sql|batch" && statements.some((statement) => statement.query.trim().startsWith("INSERT INTO projects"))) {
        t!.hook = null;
        return Promise.reject("disk I/O error");
      }
      return next();
    };
    const options = { isNew: true, vatRate: 19, onDraftQuote: (id: string) => (quoteIdKept = id) };
    await expect(saveEditedProject(project, [editorTask()], options)).rejects.toBe("disk I/O error");
    expect(quoteIdKept).not.toBeNull();
    // The editor keeps the quote's id before it retries.
    project = { ...project, quoteId: quoteIdKept };
    const saved = await saveEditedProject(project, [editorTask()], options);
    await saveEditedProject(saved, [editorTask()], { ...options, isNew: false });

    const quotes = await tableRows("quotes");
    expect(quotes).toHaveLength(1);
    expect(quotes[0]).toMatchObject({ id: quoteIdKept, quote_number: 1000, status: "draft", title: "Treppenhaus", vat_rate: 19, customer_id: "c-1", valid_until: "" });
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", quote_id: quoteIdKept }]);
    expect(await tableRows("project_tasks")).toMatchObject([{ id: "task-1", project_id: "p-1" }]);
  });

  it("keeps the stored project as it was when its tasks cannot be written", async () => {
    await insertProjectRow("p-1", 1000, "c-1");
    const [before] = await tableRows("projects");
    t!.hook = (command, _args, next) => (command === "plugin:sql|batch" ? Promise.reject("disk I/O error") : next());
    await expect(
      saveEditedProject(editorProject({ title: "Fassade Nord", status: "paused" }), [editorTask()], { isNew: false, vatRate: 19, onDraftQuote: () => {} }),
    ).rejects.toBe("disk I/O error");
    t!.hook = null;
    expect(await tableRows("projects")).toEqual([before]);
    expect(await tableRows("project_tasks")).toEqual([]);
  });

  it("a new project with a quote chosen creates none; the next number follows the highest", async () => {
    await insertQuoteRow("q-7", 1207, "c-1");
    await saveEditedProject(editorProject({ quoteId: "q-7" }), [], { isNew: true, vatRate: 19, onDraftQuote: () => {} });
    expect((await tableRows("quotes")).map((quote) => quote.id)).toEqual(["q-7"]);
    await saveEditedProject(editorProject({ id: "p-2", projectNumber: 1001 }), [], { isNew: true, vatRate: 7, onDraftQuote: () => {} });
    expect((await tableRows("quotes", "quote_number")).map((quote) => quote.quote_number)).toEqual([1207, 1208]);
  });

  describe("material take-over", () => {
    beforeEach(async () => {
      await seedMaterials(material("paint", { articleNumber: "1000", stockQuantity: 100, calculationPurchasePrice: 6 }));
      await insertProjectRow("p-1", 1000, "c-1");
    });

    async function projectInvoice(id: string, status: string) {
      await insertInvoiceWithItems(
        id,
        [
          { quantity: 12, serviceSnapshot: { materials: [snapshotLine("paint", 0.15, 4)] } },
          { quantity: 2, materialSnapshot: { materialId: "paint", name: "Farbe", unit: "l", calculationPurchasePrice: 6 } },
        ],
        status,
      );
      const db = await getDb();
      await db.execute("UPDATE invoices SET project_id = 'p-1' WHERE id = $1", [id]);
    }

    async function takeOver() {
      const data = await loadProjectEditorData({ id: "p-1", quoteId: null });
      const invoiceIds = [...new Set(data.invoiceItems.map((item) => item.invoiceId))];
      return takeOverInvoiceMaterials("p-1", invoiceIds, invoiceMaterials(data.invoiceItems), "2026-03-02");
    }

    it.each([
      ["sent", 96.2, 96.2],
      ["draft", 100, 96.2],
    ])("a %s invoice's 3.8 l are recorded once and lower the stock once", async (status, stockBefore, stockAfter) => {
      await projectInvoice("inv-1", status);
      if (status !== "draft") await syncInvoiceStock("inv-1");
      expect(await stockOf("paint")).toBeCloseTo(stockBefore, 9);
      expect(await takeOver()).toBe(1);
      expect(await stockOf("paint")).toBeCloseTo(stockAfter, 9);
      const usages = await tableRows("material_usages");
      expect(usages).toHaveLength(1);
      expect(usages[0]).toMatchObject({ material_id: "paint", project_id: "p-1", cost_price: 6, note: TAKEN_OVER_NOTE, usage_date: "2026-03-02" });
      expect(usages[0].quantity as number).toBeCloseTo(3.8, 9);
    });

    it("sums the stock two invoices booked and lowers only the unbooked rest", async () => {
      await projectInvoice("inv-1", "sent");
      await syncInvoiceStock("inv-1");
      await projectInvoice("inv-2", "draft");
      await takeOver();
      expect(await stockOf("paint")).toBeCloseTo(92.4, 9);
      expect((await tableRows("material_usages"))[0].quantity as number).toBeCloseTo(7.6, 9);
    });

    // The sent invoice books 3.8 l itself; the draft books nothing. Whatever
    // happens to the usage afterwards, the sent invoice's 3.8 l stay out.
    it.each<[string, string[], (id: string) => Promise<void>, number]>([
      ["deleting it after a sent invoice gives nothing back", ["sent"], (id) => deleteMaterialUsage(id), 96.2],
      ["deleting it after a sent and a draft invoice gives back only the draft's share", ["sent", "draft"], (id) => deleteMaterialUsage(id), 96.2],
      ["deleting it after a draft invoice gives all back", ["draft"], (id) => deleteMaterialUsage(id), 100],
      ["raising it from 3.8 to 5 l after a sent invoice takes 1.2 l more", ["sent"], (id) => changeUsage(id, { quantity: 5 }), 95],
      ["lowering it to 2 l after a sent invoice gives nothing back", ["sent"], (id) => changeUsage(id, { quantity: 2 }), 96.2],
      ["saving it unchanged after a sent invoice moves nothing", ["sent"], (id) => changeUsage(id, {}), 96.2],
    ])("a taken-over usage: %s", async (_, statuses, change, stockAfter) => {
      for (const [index, status] of statuses.entries()) {
        await projectInvoice(`inv-${index + 1}`, status);
        if (status !== "draft") await syncInvoiceStock(`inv-${index + 1}`);
      }
      await takeOver();
      const [taken] = await tableRows("material_usages");
      await change(taken.id as string);
      expect(await stockOf("paint")).toBeCloseTo(stockAfter, 9);
      expect((await tableRows("invoice_material_usages", "invoice_id")).map((row) => row.quantity as number)).toEqual(
        statuses.includes("sent") ? [expect.closeTo(3.8, 9)] : [],
      );
    });

    async function changeUsage(id: string, fields: { quantity?: number; materialId?: string }) {
      const [stored] = (await listMaterialUsages()).filter((entry) => entry.id === id);
      await saveMaterialUsage({ ...stored, ...fields });
    }

    it("a taken-over usage moved to another material takes all of it from there and gives nothing of the invoice's back", async () => {
      await seedMaterials(material("tape", { articleNumber: "1001", stockQuantity: 50 }));
      await projectInvoice("inv-1", "sent");
      await syncInvoiceStock("inv-1");
      await takeOver();
      const [taken] = await tableRows("material_usages");
      await changeUsage(taken.id as string, { materialId: "tape" });
      expect([await stockOf("paint"), await stockOf("tape")]).toEqual([expect.closeTo(96.2, 9), expect.closeTo(46.2, 9)]);
      // Now wholly its own: deleting it gives all of it back to the tape.
      await deleteMaterialUsage(taken.id as string);
      expect([await stockOf("paint"), await stockOf("tape")]).toEqual([expect.closeTo(96.2, 9), 50]);
    });

    it("a usage recorded by hand beside a taken-over one still gives its whole quantity back", async () => {
      await projectInvoice("inv-1", "sent");
      await syncInvoiceStock("inv-1");
      await takeOver();
      await saveMaterialUsage({
        id: "u-hand",
        materialId: "paint",
        projectId: "p-1",
        usageDate: "2026-03-03",
        quantity: 4,
        note: "Nachgestrichen",
        createdAt: STAMP,
        updatedAt: STAMP,
      });
      expect(await stockOf("paint")).toBeCloseTo(92.2, 9);
      await deleteMaterialUsage("u-hand");
      expect(await stockOf("paint")).toBeCloseTo(96.2, 9);
    });

    it("writes nothing when one statement fails, and skips a material deleted since", async () => {
      await seedMaterials(material("tape", { articleNumber: "1001", stockQuantity: 5 }));
      const materials: InvoiceMaterial[] = [
        { materialId: "paint", name: "Farbe", unit: "l", quantity: 2, cost: 8 },
        { materialId: "tape", name: "Band", unit: "Rolle", quantity: 1, cost: 2 },
        { materialId: "gone", name: "Alt", unit: "St.", quantity: 1, cost: 1 },
      ];
      t!.hook = (command, args, next) => {
        const holder = args as { statements?: { query: string; values: unknown[] }[] };
        if (command === "plugin:sql|batch" && holder.statements) holder.statements[3] = { query: "INSERT INTO no_such_table (x) VALUES ($1)", values: [1] };
        return next();
      };
      await expect(takeOverInvoiceMaterials("p-1", [], materials, "2026-03-02")).rejects.toBeDefined();
      expect(await tableRows("material_usages")).toEqual([]);
      expect([await stockOf("paint"), await stockOf("tape")]).toEqual([100, 5]);
      t!.hook = null;
      expect(await takeOverInvoiceMaterials("p-1", [], materials, "2026-03-02")).toBe(2);
      expect([await stockOf("paint"), await stockOf("tape")]).toEqual([98, 4]);
    });
  });

  it("loads the project's own records and plans from its quote", async () => {
    await seedMaterials(material("paint", { articleNumber: "1000" }));
    await insertServiceLine("svc", "paint");
    await insertQuoteRow("q-1", 1000, "c-1");
    // Reading once adds the item columns the quote items' repository ensures.
    await listQuoteItems("q-1");
    const db = await getDb();
    await db.execute(
      "INSERT INTO quote_items (id, quote_id, position, item_type, quantity, service_id, service_snapshot, created_at, updated_at) VALUES ('qi-1', 'q-1', 1, 'position', 20, 'svc', $1, $2, $2), ('qi-2', 'q-1', 2, 'position', 8, 'svc', NULL, $2, $2)",
      [JSON.stringify({ serviceId: "svc", timePerUnit: 15, materials: [snapshotLine("paint", 0.1)] }), STAMP],
    );
    await insertProjectRow("p-1", 1000, "c-1", { quote_id: "q-1" });
    await insertProjectRow("p-2", 1001, "c-1");
    await db.execute("INSERT INTO project_tasks (id, project_id, title, created_at, updated_at) VALUES ('t1', 'p-1', 'A', $1, $1), ('t2', 'p-2', 'B', $1, $1)", [STAMP]);
    const data = await loadProjectEditorData({ id: "p-1", quoteId: "q-1" });
    expect(data.tasks.map((task) => task.id)).toEqual(["t1"]);
    expect(data.plannedHours).toBe(5);
    // 20 × 0.1 frozen plus 8 × 0.25 from the catalogue.
    expect(data.plannedMaterials).toEqual([{ materialId: "paint", name: "Material paint", unit: "l", plannedQuantity: 4, price: 4 }]);
    expect(data.invoiceItems).toEqual([]);
  });
});
