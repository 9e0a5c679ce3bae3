import { dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { nowIso } from "../../lib/format";

// The stock that issued invoices take out, one row per invoice and material
// in invoice_material_usages. The only code that writes that table. Invoicing
// decides when to book (after saving a sent, paid or overdue invoice) and
// when to give back (after cancelling one); deleting a draft invoice or a
// material drops its rows through the cascade without giving stock back.

export interface MaterialDemand {
  materialId: string;
  quantity: number;
}

export interface InvoiceStockBooking {
  materialId: string;
  quantity: number;
}

// An unreadable snapshot counts as none: an old or hand-edited invoice must
// still be bookable.
function readSnapshot(text: unknown): Record<string, unknown> | null {
  if (typeof text !== "string" || text.trim() === "") return null;
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function materialIdText(id: unknown): string {
  return typeof id === "string" || typeof id === "number" ? String(id).trim() : "";
}

class DemandSum {
  private readonly sums = new Map<string, number>();

  add(id: unknown, amount: number): void {
    const materialId = materialIdText(id);
    if (materialId === "" || amount === 0 || !Number.isFinite(amount)) return;
    this.sums.set(materialId, (this.sums.get(materialId) ?? 0) + amount);
  }

  list(): MaterialDemand[] {
    return [...this.sums].map(([materialId, quantity]) => ({ materialId, quantity }));
  }
}

// An invoice item as its row stores it: the snapshots as their JSON text.
export interface DemandItemRow {
  quantity: number | null;
  material_snapshot: string | null;
  service_snapshot: string | null;
}

export async function computeInvoiceMaterialDemand(invoiceId: string): Promise<MaterialDemand[]> {
  const db = await getDb();
  const items = await db.select<DemandItemRow>(
    "SELECT quantity, material_snapshot, service_snapshot FROM invoice_items WHERE invoice_id = $1 ORDER BY position",
    [invoiceId],
  );
  return demandOfItems(items);
}

function demandOfItems(items: readonly DemandItemRow[]): MaterialDemand[] {
  const demand = new DemandSum();
  for (const item of items) {
    const quantity = Number(item.quantity ?? 0);
    const materialSnapshot = readSnapshot(item.material_snapshot);
    if (materialSnapshot) demand.add(materialSnapshot.materialId, quantity);
    const lines = readSnapshot(item.service_snapshot)?.materials;
    if (!Array.isArray(lines)) continue;
    for (const line of lines) {
      if (line === null || typeof line !== "object") continue;
      const { materialId, quantityPerUnit } = line as Record<string, unknown>;
      demand.add(materialId, quantity * Number(quantityPerUnit ?? 0));
    }
  }
  return demand.list();
}

async function readBookings(invoiceId: string): Promise<InvoiceStockBooking[]> {
  const db = await getDb();
  const rows = await db.select<{ material_id: string | null; quantity: number | null }>(
    "SELECT material_id, quantity FROM invoice_material_usages WHERE invoice_id = $1 ORDER BY rowid",
    [invoiceId],
  );
  return rows.map((row) => ({ materialId: row.material_id ?? "", quantity: Number(row.quantity ?? 0) }));
}

// The statements below read the material's stock-item mark and the booked
// quantity themselves, inside the transaction: two saves of one invoice in
// quick succession then book the difference once, whatever they read before.
// A material that no longer exists matches none of them.
const TARGET_SQL = "(SELECT CASE WHEN is_stock_item = 1 THEN $3 ELSE 0 END FROM materials WHERE id = $2)";
const BOOKED_SQL =
  "COALESCE((SELECT quantity FROM invoice_material_usages WHERE invoice_id = $1 AND material_id = $2), 0)";

function bookingStatements(invoiceId: string, materialId: string, demand: number, stamp: string): SqlStatement[] {
  const values = [invoiceId, materialId, demand, stamp];
  return [
    {
      query: `UPDATE materials SET stock_quantity = stock_quantity - (${TARGET_SQL} - ${BOOKED_SQL}), updated_at = $4
WHERE id = $2 AND ${TARGET_SQL} <> ${BOOKED_SQL}`,
      values,
    },
    {
      query: `DELETE FROM invoice_material_usages WHERE invoice_id = $1 AND material_id = $2 AND ${TARGET_SQL} = 0`,
      values: [invoiceId, materialId, demand],
    },
    {
      query: `INSERT INTO invoice_material_usages (invoice_id, material_id, quantity, created_at, updated_at)
SELECT $1, $2, $3, $4, $4 FROM materials WHERE id = $2 AND is_stock_item = 1 AND $3 <> 0
ON CONFLICT(invoice_id, material_id) DO UPDATE SET quantity = excluded.quantity, updated_at = excluded.updated_at`,
      values,
    },
  ];
}

async function syncStatements(invoiceId: string, demand: readonly MaterialDemand[], stamp: string): Promise<SqlStatement[]> {
  const bookings = await readBookings(invoiceId);
  const targets = new Map(demand.map((entry) => [entry.materialId, entry.quantity]));
  for (const booking of bookings) if (!targets.has(booking.materialId)) targets.set(booking.materialId, 0);
  return [...targets].flatMap(([materialId, quantity]) => bookingStatements(invoiceId, materialId, quantity, stamp));
}

// Books the difference between the invoice's demand and what is booked, so an
// invoice can be saved any number of times; all of it or nothing.
export async function syncInvoiceStock(invoiceId: string): Promise<MaterialDemand[]> {
  const demand = await computeInvoiceMaterialDemand(invoiceId);
  const statements = await syncStatements(invoiceId, demand, nowIso());
  if (statements.length > 0) await dbTransaction(statements);
  return demand;
}

// The same booking for items about to be stored, for a caller that writes
// them and the booking in one transaction: an issued invoice is then never
// stored without the stock it takes out.
export async function invoiceStockSyncStatements(
  invoiceId: string,
  items: readonly DemandItemRow[],
  stamp: string,
): Promise<SqlStatement[]> {
  return syncStatements(invoiceId, demandOfItems(items), stamp);
}

// The statements that give every booked quantity back and drop its row, for a
// caller that writes them in its own transaction (a cancellation). The
// quantity added is the one stored when the transaction runs, so a second
// release racing the first gives nothing back twice.
export async function invoiceStockReleaseStatements(
  invoiceId: string,
  stamp: string,
): Promise<{ bookings: InvoiceStockBooking[]; statements: SqlStatement[] }> {
  const bookings = await readBookings(invoiceId);
  const statements = bookings
    .filter((booking) => booking.materialId !== "" && Number.isFinite(booking.quantity) && booking.quantity !== 0)
    .flatMap(({ materialId }): SqlStatement[] => [
      {
        query: `UPDATE materials SET stock_quantity = stock_quantity + (SELECT quantity FROM invoice_material_usages WHERE invoice_id = $1 AND material_id = $2), updated_at = $3
WHERE id = $2 AND EXISTS (SELECT 1 FROM invoice_material_usages WHERE invoice_id = $1 AND material_id = $2)`,
        values: [invoiceId, materialId, stamp],
      },
      { query: "DELETE FROM invoice_material_usages WHERE invoice_id = $1 AND material_id = $2", values: [invoiceId, materialId] },
    ]);
  return { bookings, statements };
}

// Gives every booked quantity back and drops its row, all or nothing.
export async function releaseInvoiceStock(invoiceId: string): Promise<InvoiceStockBooking[]> {
  const { bookings, statements } = await invoiceStockReleaseStatements(invoiceId, nowIso());
  if (statements.length > 0) await dbTransaction(statements);
  return bookings;
}
