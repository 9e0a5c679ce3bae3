import { afterEach, describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { ensureInvoiceAuditTables } from "../../db/ensureTables";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { documentTotals } from "../../lib/money";
import { STAMP, insertProjectRow, tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { failBatchStatement, material, seedMaterials, stockOf } from "../materials/materialFixtures";
import { listInvoiceAudit } from "./invoiceAudit";
import { invoiceRecord, itemRecord, rowCounts, seedCustomer, seedInvoice, textRow } from "./invoiceFixtures";
import { listInvoiceItems, saveInvoiceItems } from "./invoiceItems";
import { listInvoiceLinks } from "./invoiceLinks";
import { createCancellationInvoice, createCorrectionInvoice } from "./invoiceReversals";
import { deleteDraftInvoice, listInvoices } from "./invoices";

let t: TestDatabase | null = null;
afterEach(() => {
  vi.useRealTimers();
  setRestoreFlag(restartRequiredKey, false);
  t?.dispose();
  t = null;
});

// Invoice 1003 (sent, 7 %, project p-1, due 2026-02-13) with a position, a
// discount line, a negative quantity and a text row; 1007 is the highest
// number. 5 l of paint are booked for 1003.
async function seed(): Promise<TestDatabase> {
  const opened = await openTestDatabase({ migrate: true });
  await seedCustomer();
  await insertProjectRow("p-1", 1, "c-1");
  await seedInvoice("i-1003", 1003, { status: "sent", project_id: "p-1", vat_rate: 7, payment_terms: "14 Tage ohne Abzug" });
  await seedInvoice("i-1005", 1005, { status: "draft" });
  await seedInvoice("i-1007", 1007, { status: "paid" });
  await saveInvoiceItems("i-1003", [
    itemRecord("it-1", 1, 2, 50, { serviceId: "s-1" }),
    itemRecord("it-2", 2, -1, 10, { description: "Nachlass" }),
    itemRecord("it-3", 3, -1.5, 3.33),
    textRow("it-4", 4),
  ]);
  await seedMaterials(material("paint", { articleNumber: "1000", stockQuantity: 20 }));
  const db = await getDb();
  await db.execute(
    "INSERT INTO invoice_material_usages (invoice_id, material_id, quantity, created_at, updated_at) VALUES ('i-1003', 'paint', 5, $1, $1)",
    [STAMP],
  );
  return opened;
}

// The editor's unsaved record: every head field differs from the stored row.
const EDITED = invoiceRecord("i-1003", 1003, { customerId: "c-edited", projectId: null, dueDate: "2027-01-01", vatRate: 19 });

describe("createCancellationInvoice", () => {
  it("makes the next number a cancelled invoice from the stored head that offsets every line", async () => {
    t = await seed();
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-10T09:00:00.000Z"));
    const created = await createCancellationInvoice(EDITED);
    expect(created).toEqual({ id: expect.any(String), invoiceNumber: 1008 });

    const invoices = await listInvoices();
    expect(invoices.find((invoice) => invoice.id === created.id)).toMatchObject({
      invoiceNumber: 1008,
      customerId: "c-1",
      projectId: "p-1",
      status: "cancelled",
      title: "Stornorechnung zu Rechnung 1003",
      description: "Stornierung der Rechnung Nr. 1003",
      invoiceDate: "2026-03-10",
      dueDate: "2026-02-13",
      vatRate: 7,
      headerText: "",
      closingText: "",
      paymentTerms: "",
      invoiceType: "final",
    });
    expect(invoices.find((invoice) => invoice.id === "i-1003")).toMatchObject({ status: "sent", updatedAt: STAMP });

    const original = await listInvoiceItems("i-1003");
    const reversal = await listInvoiceItems(created.id);
    expect(reversal.map((item) => [item.position, item.itemType, item.description, item.quantity, item.unitPrice, item.serviceId])).toEqual([
      [1, "position", "Position 1", -2, 50, null],
      [2, "position", "Nachlass", 1, 10, null],
      [3, "position", "Position 3", 1.5, 3.33, null],
      [4, "text", "Hinweis zur Ausführung", 0, 0, null],
    ]);
    expect(Object.is(reversal[3].quantity, -0)).toBe(false);
    // Original and cancellation add up to nothing, line by line and in total.
    const sum = documentTotals([...original, ...reversal], 7);
    expect(sum.grossCents).toBe(0);
    expect(documentTotals(reversal, 7).lineCents).toEqual(documentTotals(original, 7).lineCents.map((cents) => (cents === 0 ? 0 : -cents)));

    expect(await stockOf("paint")).toBe(25);
    expect(await tableRows("invoice_material_usages", "invoice_id")).toEqual([]);
    expect(await listInvoiceAudit("i-1003")).toMatchObject([
      { action: "storno_created", title: "Stornorechnung erstellt", details: "Stornorechnung Nr. 1008 wurde angelegt." },
    ]);
    expect(await listInvoiceAudit(created.id)).toMatchObject([
      { action: "created", title: "Stornorechnung angelegt", details: "Bezug auf Rechnung Nr. 1003.", createdAt: "2026-03-10T09:00:00.000Z" },
    ]);
    const link = { source_invoice_id: "i-1003", target_invoice_id: created.id, relation_type: "storno" };
    expect(await listInvoiceLinks("i-1003")).toMatchObject([{ ...link, related_number: 1008 }]);
    expect(await listInvoiceLinks(created.id)).toMatchObject([{ ...link, related_number: 1003 }]);
  });

  it.each([
    ["a second cancellation", "i-1003", "Rechnung Nr. 1003 ist bereits storniert (Stornorechnung Nr. 1008)."],
    ["a cancellation invoice", "the cancellation", "Eine Stornorechnung kann nicht storniert werden."],
    ["an invoice never saved", "i-unsaved", "Rechnung wurde nicht gefunden. Bitte zuerst speichern."],
    // The editor offers cancelling once its status field says issued, before that is saved.
    ["a stored draft", "i-1005", "Rechnung Nr. 1005 ist noch ein Entwurf und kann nicht storniert werden."],
  ])("refuses %s and writes nothing", async (_case, id, message) => {
    t = await seed();
    const cancellation = await createCancellationInvoice({ id: "i-1003" });
    const before = { counts: await rowCounts(), materials: await tableRows("materials") };
    await expect(createCancellationInvoice({ id: id === "the cancellation" ? cancellation.id : id })).rejects.toThrow(message);
    expect({ counts: await rowCounts(), materials: await tableRows("materials") }).toEqual(before);
  });

  // Two cancellations of one invoice at once: a double click sends both before
  // either is written; a second window passes its check before the first one
  // commits and writes only afterwards.
  it.each([
    ["a double click", () => Promise.allSettled([createCancellationInvoice({ id: "i-1003" }), createCancellationInvoice({ id: "i-1003" })])],
    [
      "a second window that finishes in between",
      async () => {
        let other: Promise<unknown> | null = null;
        t!.hook = async (command, args, next) => {
          if (other === null && JSON.stringify(args).includes("MAX(invoice_number)")) {
            other = createCancellationInvoice({ id: "i-1003" });
            await other;
          }
          return next();
        };
        const mine = await Promise.allSettled([createCancellationInvoice({ id: "i-1003" })]);
        return [...(await Promise.allSettled([other!])), ...mine];
      },
    ],
  ])("lets only one of two simultaneous cancellations through: %s", async (_case, race) => {
    t = await seed();
    const outcomes = await race();
    t.hook = null;
    expect(outcomes.map((outcome) => outcome.status).sort()).toEqual(["fulfilled", "rejected"]);
    const refused = outcomes.find((outcome) => outcome.status === "rejected") as PromiseRejectedResult;
    expect(String(refused.reason)).toContain("Rechnung Nr. 1003 ist bereits storniert (Stornorechnung Nr. 1008).");
    expect((await listInvoiceLinks("i-1003")).map((link) => [link.relation_type, link.related_number])).toEqual([["storno", 1008]]);
    expect((await listInvoices()).filter((invoice) => invoice.status === "cancelled").map((invoice) => invoice.invoiceNumber)).toEqual([1008]);
    expect(await listInvoiceAudit("i-1003")).toHaveLength(1);
    expect(await stockOf("paint")).toBe(25);
  });

  it("refuses an invoice that another window saved back as a draft after the check", async () => {
    t = await seed();
    await ensureInvoiceAuditTables(await getDb());
    const before = { counts: await rowCounts(), materials: await tableRows("materials") };
    let reverted = false;
    t.hook = async (command, args, next) => {
      if (!reverted && JSON.stringify(args).includes("MAX(invoice_number)")) {
        reverted = true;
        await (await getDb()).execute("UPDATE invoices SET status = 'draft' WHERE id = 'i-1003'");
      }
      return next();
    };
    await expect(createCancellationInvoice({ id: "i-1003" })).rejects.toThrow(
      "Rechnung Nr. 1003 ist noch ein Entwurf und kann nicht storniert werden.",
    );
    t.hook = null;
    expect({ counts: await rowCounts(), materials: await tableRows("materials") }).toEqual(before);
  });

  it("writes nothing and gives no stock back when the last statement fails", async () => {
    t = await seed();
    await ensureInvoiceAuditTables(await getDb());
    const before = { counts: await rowCounts(), materials: await tableRows("materials") };
    t.hook = failBatchStatement(99);
    await expect(createCancellationInvoice({ id: "i-1003" })).rejects.toThrow(/no such table/);
    t.hook = null;
    expect({ counts: await rowCounts(), materials: await tableRows("materials") }).toEqual(before);
    // Nothing half-made stands in the way of the real cancellation.
    await expect(createCancellationInvoice({ id: "i-1003" })).resolves.toMatchObject({ invoiceNumber: 1008 });
  });

  it("is refused by the restore guard before it writes", async () => {
    t = await seed();
    const before = await rowCounts();
    setRestoreFlag(restartRequiredKey, true);
    await expect(createCancellationInvoice({ id: "i-1003" })).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    await expect(createCorrectionInvoice({ id: "i-1003" })).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    setRestoreFlag(restartRequiredKey, false);
    expect(await rowCounts()).toEqual(before);
  });
});

describe("createCorrectionInvoice", () => {
  it("makes a draft with unchanged quantities, leaves the stock booked and links both ways until the draft is deleted", async () => {
    t = await seed();
    const created = await createCorrectionInvoice(EDITED);
    expect(created.invoiceNumber).toBe(1008);
    expect((await listInvoices()).find((invoice) => invoice.id === created.id)).toMatchObject({
      status: "draft",
      customerId: "c-1",
      projectId: "p-1",
      dueDate: "2026-02-13",
      vatRate: 7,
      title: "Korrekturrechnung zu Rechnung 1003",
      description: "Korrektur mit Bezug auf Rechnung Nr. 1003",
    });
    expect((await listInvoiceItems(created.id)).map((item) => [item.quantity, item.unitPrice, item.itemType])).toEqual([
      [2, 50, "position"],
      [-1, 10, "position"],
      [-1.5, 3.33, "position"],
      [0, 0, "text"],
    ]);
    expect(await stockOf("paint")).toBe(20);
    expect(await tableRows("invoice_material_usages", "invoice_id")).toHaveLength(1);
    expect(await listInvoiceAudit("i-1003")).toMatchObject([
      { action: "correction_created", title: "Korrekturrechnung angelegt", details: "Korrekturrechnung Nr. 1008 wurde angelegt." },
    ]);
    expect(await listInvoiceAudit(created.id)).toMatchObject([
      { action: "created", title: "Korrekturrechnung angelegt", details: "Bezug auf Rechnung Nr. 1003." },
    ]);
    expect(await listInvoiceLinks("i-1003")).toMatchObject([{ relation_type: "correction", related_number: 1008 }]);

    await deleteDraftInvoice(created.id);
    expect(await listInvoiceLinks("i-1003")).toMatchObject([{ relation_type: "correction", related_number: null }]);
    expect(await listInvoiceAudit(created.id)).toHaveLength(1);
  });
});
