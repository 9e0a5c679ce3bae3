import { afterEach, describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { STAMP, insertQuoteRow } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { releaseInvoiceStock, syncInvoiceStock } from "../materials/invoiceStock";
import { material, seedMaterials, stockOf } from "../materials/materialFixtures";
import { listInvoiceAudit } from "./invoiceAudit";
import { convertQuoteToInvoice } from "./invoiceConversion";
import { seedCustomer } from "./invoiceFixtures";
import { listInvoiceItems, listInvoiceMeasurements } from "./invoiceItems";
import { listInvoiceLinks } from "./invoiceLinks";
import { createCancellationInvoice, createCorrectionInvoice } from "./invoiceReversals";
import { automaticStatusOf, deleteDraftInvoice, listInvoices, saveInvoice, type Invoice } from "./invoices";

// One invoice's life on one database file: converted from a quote, issued,
// cancelled, corrected, and the correction draft thrown away.

let t: TestDatabase | null = null;
afterEach(() => {
  vi.useRealTimers();
  t?.dispose();
  t = null;
});

// Stored as a person's older version wrote them: key order and spacing that a
// re-serialisation would change.
const SERVICE_SNAPSHOT = '{"serviceId":"s-7", "name":"Wand streichen","materials":[{"quantityPerUnit":0.2,"materialId":"paint"}]}';
const MATERIAL_SNAPSHOT = '{"name":"Abdeckband","materialId":"tape" ,"salePrice":3.5}';

async function seedQuote(): Promise<void> {
  await seedCustomer();
  await seedMaterials(material("paint", { articleNumber: "1000", stockQuantity: 100 }), material("tape", { articleNumber: "1001", stockQuantity: 40 }));
  await insertQuoteRow("q-1", 700, "c-1", { title: "Treppenhaus", vat_rate: 19 });
  const db = await getDb();
  await ensureItemTypeColumns(db);
  const item =
    "INSERT INTO quote_items (id, quote_id, position, item_type, description, quantity, unit, unit_price, service_id, service_snapshot, material_snapshot, created_at, updated_at) VALUES ($1, 'q-1', $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $11)";
  await db.execute(item, ["qi-1", 1, "position", "Wände streichen", 50, "m²", 8.5, "s-7", SERVICE_SNAPSHOT, null, STAMP]);
  await db.execute(item, ["qi-2", 2, "position", "Abkleben", 12.5, "m", 3.5, null, null, MATERIAL_SNAPSHOT, STAMP]);
  await db.execute(item, ["qi-3", 3, "text", "Ausführung nach Absprache", 0, "", 0, null, null, null, STAMP]);
  const row =
    "INSERT INTO quote_measurements (id, quote_item_id, sort_order, label, calculation_type, formula, length, width, height, factor, sign, result, created_at, updated_at) VALUES ($1, 'qi-2', $2, $3, $4, $5, $6, 0, 0, 1, $7, $8, $9, $9)";
  await db.execute(row, ["qm-b", 2, "Tür", "formula", "2*1", 0, -1, -2, STAMP]);
  await db.execute(row, ["qm-a", 1, "Sockel", "length", "", 14.5, 1, 14.5, STAMP]);
}

async function storedSnapshots(invoiceId: string) {
  const db = await getDb();
  return db.select<{ service_id: string | null; service_snapshot: string | null; material_snapshot: string | null }>(
    "SELECT service_id, service_snapshot, material_snapshot FROM invoice_items WHERE invoice_id = $1 ORDER BY position",
    [invoiceId],
  );
}

describe("an invoice from quote to correction", () => {
  it("converts, issues, cancels, corrects and deletes the correction draft", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedQuote();
    vi.useFakeTimers({ toFake: ["Date"] });
    const at = (stamp: string) => vi.setSystemTime(new Date(stamp));

    at("2026-01-30T08:00:00.000Z");
    const converted = await convertQuoteToInvoice("q-1");
    expect(converted).toMatchObject({ invoiceNumber: 1000, status: "draft", invoiceDate: "2026-01-30", dueDate: "2026-02-13" });
    expect(await storedSnapshots(converted.id)).toEqual([
      { service_id: "s-7", service_snapshot: SERVICE_SNAPSHOT, material_snapshot: null },
      { service_id: null, service_snapshot: null, material_snapshot: MATERIAL_SNAPSHOT },
      { service_id: null, service_snapshot: null, material_snapshot: null },
    ]);
    const items = await listInvoiceItems(converted.id);
    expect(items.map((item) => item.itemType)).toEqual(["position", "position", "text"]);
    expect((await listInvoiceMeasurements(items[1].id)).map((row) => [row.label, row.calculationType, row.formula, row.sign, row.result])).toEqual([
      ["Sockel", "length", "", 1, 14.5],
      ["Tür", "formula", "2*1", -1, -2],
    ]);
    await expect(convertQuoteToInvoice("q-1")).rejects.toThrow("Dieses Angebot wurde bereits in Rechnung Nr. 1000 übernommen.");

    // Issued as the invoices page does it: saved as sent, then the stock booked.
    at("2026-01-31T10:00:00.000Z");
    const stored = (await listInvoices())[0];
    const sent: Invoice = { ...stored, status: "sent", paymentTerms: "14 Tage ohne Abzug", updatedAt: "2026-01-31T10:00:00.000Z" };
    await saveInvoice(sent);
    await syncInvoiceStock(converted.id);
    expect([await stockOf("paint"), await stockOf("tape")]).toEqual([90, 27.5]);

    at("2026-02-20T09:00:00.000Z");
    const cancellation = await createCancellationInvoice(sent);
    expect(cancellation.invoiceNumber).toBe(1001);
    expect((await listInvoiceItems(cancellation.id)).map((item) => [item.description, item.quantity])).toEqual([
      ["Wände streichen", -50],
      ["Abkleben", -12.5],
      ["Ausführung nach Absprache", 0],
    ]);
    expect([await stockOf("paint"), await stockOf("tape")]).toEqual([100, 40]);
    await expect(createCancellationInvoice(sent)).rejects.toThrow(
      "Rechnung Nr. 1000 ist bereits storniert (Stornorechnung Nr. 1001).",
    );
    await releaseInvoiceStock(converted.id);
    expect([await stockOf("paint"), await stockOf("tape")]).toEqual([100, 40]);
    // Past its due date and unpaid, the cancelled original is still not overdue.
    expect(await automaticStatusOf(sent, 0, new Date())).toBe("sent");

    at("2026-02-21T09:00:00.000Z");
    const correction = await createCorrectionInvoice(sent);
    expect(correction.invoiceNumber).toBe(1002);
    const byId = new Map((await listInvoices()).map((invoice) => [invoice.id, invoice]));
    expect([byId.get(converted.id)?.status, byId.get(cancellation.id)?.status, byId.get(correction.id)?.status]).toEqual([
      "sent",
      "cancelled",
      "draft",
    ]);
    expect((await listInvoiceItems(correction.id)).map((item) => item.quantity)).toEqual([50, 12.5, 0]);
    expect([await stockOf("paint"), await stockOf("tape")]).toEqual([100, 40]);

    expect((await listInvoiceAudit(converted.id)).map((entry) => [entry.action, entry.details, entry.createdAt])).toEqual([
      ["correction_created", "Korrekturrechnung Nr. 1002 wurde angelegt.", "2026-02-21T09:00:00.000Z"],
      ["storno_created", "Stornorechnung Nr. 1001 wurde angelegt.", "2026-02-20T09:00:00.000Z"],
    ]);
    expect((await listInvoiceLinks(converted.id)).map((link) => [link.relation_type, link.related_number])).toEqual([
      ["correction", 1002],
      ["storno", 1001],
    ]);
    expect((await listInvoiceLinks(cancellation.id)).map((link) => [link.relation_type, link.source_invoice_id, link.related_number])).toEqual([
      ["storno", converted.id, 1000],
    ]);

    await deleteDraftInvoice(correction.id);
    expect((await listInvoiceLinks(converted.id)).map((link) => [link.relation_type, link.related_number])).toEqual([
      ["correction", null],
      ["storno", 1001],
    ]);
    expect((await listInvoices()).map((invoice) => invoice.invoiceNumber)).toEqual([1001, 1000]);
  });
});
