import { execFileSync } from "node:child_process";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensureBookingLinkTables, ensureInvoiceAuditTables } from "../../db/ensureTables";
import { insertCustomerRow, insertInvoiceRow, STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  deleteIncomingInvoice,
  incomingGross,
  listIncomingInvoices,
  listIncomingInvoicesForPeriod,
  listOutgoingInvoicesForPeriod,
  saveIncomingInvoice,
  setIncomingInvoiceStatus,
  type IncomingInvoiceInput,
} from "./incomingInvoices";

const invoice: IncomingInvoiceInput = { invoiceNumber: "L-77", supplier: "Farbenwerk", invoiceDate: "2026-02-10", netAmount: 100, vatRate: 19 };

// Python's decimal with ROUND_HALF_UP is the outside reference for gross.
function pythonGross(cases: [number, number][]): number[] {
  const script =
    "import sys, json\nfrom decimal import Decimal, ROUND_HALF_UP\n" +
    "cases = json.loads(sys.stdin.read())\n" +
    "out = []\n" +
    "for net, rate in cases:\n" +
    "    n = Decimal(str(net)); vat = (n * Decimal(str(rate)) / 100).quantize(Decimal('0.01'), rounding=ROUND_HALF_UP)\n" +
    "    out.append(float(n + vat))\n" +
    "print(json.dumps(out))\n";
  return JSON.parse(execFileSync("python3", ["-c", script], { input: JSON.stringify(cases), encoding: "utf8" }));
}

describe("incoming invoices", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it("stores gross as net plus VAT rounded to the cent, as decimal arithmetic does", async () => {
    const cases: [number, number][] = [
      [100, 19],
      [10.1, 7],
      [0.05, 19],
      [-10.1, 7],
      [1234.57, 19],
      [99.99, 0],
      [0.07, 7],
    ];
    expect(cases.map(([net, rate]) => incomingGross(net, rate))).toEqual(pythonGross(cases));
    const id = await saveIncomingInvoice({ ...invoice, netAmount: 10.1, vatRate: 7 });
    const [row] = await (await getDb()).select<{ gross_amount: number }>("SELECT gross_amount FROM incoming_invoices WHERE id = $1", [id]);
    expect(row.gross_amount).toBe(10.81);
    // A later change of the rate recomputes gross on the same row.
    await saveIncomingInvoice({ ...invoice, id, netAmount: 10.1, vatRate: 19 });
    expect((await listIncomingInvoices()).map((i) => [i.id, i.grossAmount])).toEqual([[id, 12.02]]);
  });

  it.each([
    ["a net below the cent", { netAmount: 10.105 }, "Bitte einen gültigen Nettobetrag eingeben."],
    ["a net that is no number", { netAmount: Number.NaN }, "Bitte einen gültigen Nettobetrag eingeben."],
    ["an emptied invoice date", { invoiceDate: "" }, "Bitte ein gültiges Rechnungsdatum eingeben."],
    ["an impossible invoice date", { invoiceDate: "2026-02-30" }, "Bitte ein gültiges Rechnungsdatum eingeben."],
  ])("refuses %s and writes nothing", async (_, fields, message) => {
    await expect(saveIncomingInvoice({ ...invoice, ...fields })).rejects.toThrow(message);
    expect(await listIncomingInvoices()).toEqual([]);
  });

  it("keeps an invoice that is paid, proposed for payment or booked, and deletes a plain one", async () => {
    const db = await getDb();
    await ensureBookingLinkTables(db);
    const plain = await saveIncomingInvoice(invoice);
    const paid = await saveIncomingInvoice({ ...invoice, invoiceNumber: "L-78" });
    const proposed = await saveIncomingInvoice({ ...invoice, invoiceNumber: "L-79" });
    const booked = await saveIncomingInvoice({ ...invoice, invoiceNumber: "L-80" });
    const draftBooked = await saveIncomingInvoice({ ...invoice, invoiceNumber: "L-81" });
    await db.execute(
      "INSERT INTO payment_allocations VALUES ('a1', 'tx', $1, 'incoming', 119, '2026-02-20', $2)",
      [paid, STAMP],
    );
    await db.execute(
      "INSERT INTO payment_proposals (id, invoice_id, supplier, invoice_number, due_date, amount, created_at) VALUES ('p1', $1, 'Farbenwerk', 'L-79', '2026-03-01', 119, $2)",
      [proposed, STAMP],
    );
    for (const [source, batch, status] of [[booked, "b1", "posted"], [draftBooked, "b2", "draft"]]) {
      await db.execute("INSERT INTO booking_batches (id, booking_date, document_type, status, created_at) VALUES ($1, '2026-02-10', 'incoming_invoice', $2, $3)", [batch, status, STAMP]);
      await db.execute("INSERT INTO booking_links (id, source_type, source_id, booking_batch_id, created_at) VALUES ($1, 'incoming_invoice', $2, $1, $3)", [batch, source, STAMP]);
    }
    for (const id of [paid, proposed, booked]) {
      await expect(deleteIncomingInvoice(id)).rejects.toThrow(
        "Eingangsrechnung kann nicht gelöscht werden: Sie ist bereits bezahlt, zur Zahlung vorgeschlagen oder gebucht.",
      );
    }
    await deleteIncomingInvoice(plain);
    await deleteIncomingInvoice(draftBooked);
    await deleteIncomingInvoice("gibt-es-nicht");
    expect((await listIncomingInvoices()).map((i) => i.id).sort()).toEqual([paid, proposed, booked].sort());
    await setIncomingInvoiceStatus(paid, "paid");
    expect((await listIncomingInvoicesForPeriod("2026-02-10", "2026-02-10")).find((i) => i.id === paid)?.status).toBe("paid");
  });

  it("lists a period's outgoing invoices with their printed cents and stored status, every issued one included", async () => {
    const db = await getDb();
    await insertCustomerRow("firm", 1, { customer_type: "company", company: "", first_name: "Eva", last_name: "Maler" });
    await insertCustomerRow("solo", 2, { first_name: "", last_name: "Nur" });
    await insertInvoiceRow("i1", 1001, "firm", { status: "sent", invoice_date: "2026-03-31", vat_rate: 19 });
    await insertInvoiceRow("i2", 1002, "solo", { status: "cancelled", invoice_date: "2026-03-02", vat_rate: 19 });
    await insertInvoiceRow("i3", 1003, "solo", { status: "draft", invoice_date: "2026-03-03" });
    await insertInvoiceRow("i4", 1004, "solo", { status: "sent", invoice_date: "2026-04-01" });
    await insertInvoiceRow("gone", 1005, "solo", { status: "sent", invoice_date: "2026-03-04", vat_rate: 7 });
    // i1 is reversed by i2: the adviser still gets i1's stored status.
    await ensureInvoiceAuditTables(db);
    await db.execute(
      "INSERT INTO invoice_links (id, source_invoice_id, target_invoice_id, relation_type, created_at) VALUES ('l-1', 'i1', 'i2', 'storno', $1)",
      [STAMP],
    );
    const item = (id: string, invoiceId: string, quantity: number, price: number, position = 1) =>
      db.execute(
        "INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $6)",
        [id, invoiceId, position, quantity, price, STAMP],
      );
    await item("x1", "i1", 1.5, 7.39);
    await item("x2", "i1", 1, 0.0);
    // A customer row removed behind the schema's back must not hide an issued invoice.
    await db.execute("PRAGMA foreign_keys = OFF");
    await db.execute("UPDATE invoices SET customer_id = 'missing' WHERE id = 'gone'");
    const rows = await listOutgoingInvoicesForPeriod("2026-03-01", "2026-03-31");
    expect(rows.map((r) => [r.invoiceNumber, r.customer, r.net, r.tax, r.gross, r.status])).toEqual([
      [1002, "Nur", 0, 0, 0, "cancelled"],
      [1005, "", 0, 0, 0, "sent"],
      [1001, "Eva Maler", 11.09, 2.11, 13.2, "sent"],
    ]);
  });
});
