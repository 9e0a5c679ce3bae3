import { dbExecute, dbTransaction, getDb, type SqlDatabase, type SqlStatement } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";
import { centsToEuros, documentTotals, type DocumentTotals, type MoneyItem } from "../../lib/money";
import {
  documentItemColumnValues,
  documentItemFromColumns,
  documentMeasurementsQuery,
  measurementColumnValues,
  measurementFromColumns,
  measurementRowsByItem,
  storedDocumentRowIdQuery,
  type DocumentItem,
  type DocumentItemColumns,
  type MeasurementColumns,
  type MeasurementRow,
  type StoredDocumentRowId,
} from "../quotes/documentItems";
import { listQuoteItems, listQuoteMeasurementsByItem } from "../quotes/quoteItems";

// The items of invoices and their site measurement rows: the only code that
// reads and writes invoice_items and invoice_measurements. Every item
// function runs ensureItemTypeColumns first.

export interface InvoiceItem extends DocumentItem {
  invoiceId: string;
}

export type InvoiceMeasurementRow = Omit<MeasurementRow, "quoteItemId"> & { invoiceItemId: string };

// What the save functions take: the editor's rows, new or stored.
export type InvoiceItemInput = Partial<DocumentItem> & { id: string };
export type InvoiceMeasurementInput = Partial<Omit<MeasurementRow, "quoteItemId">> & { id: string };

export const ITEM_OF_OTHER_INVOICE_MESSAGE = "Eine Position gehört bereits zu einer anderen Rechnung.";

interface InvoiceItemColumns extends DocumentItemColumns {
  invoice_id: string;
}

const ITEM_COLUMNS =
  "id, invoice_id, position, item_type, description, quantity, unit, unit_price, service_id, service_snapshot, material_snapshot, created_at, updated_at";
const ITEM_PLACEHOLDERS = "$1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13";
export const INSERT_ITEM_SQL = `INSERT INTO invoice_items (${ITEM_COLUMNS}) VALUES (${ITEM_PLACEHOLDERS})`;

// An item id is updated only under its own invoice: a row of another invoice
// is never taken over (the save refuses such ids before it writes, and this
// WHERE holds even against a row moved there in the meantime).
const UPSERT_ITEM_SQL = `${INSERT_ITEM_SQL}
 ON CONFLICT(id) DO UPDATE SET
   position = excluded.position,
   item_type = excluded.item_type,
   description = excluded.description,
   quantity = excluded.quantity,
   unit = excluded.unit,
   unit_price = excluded.unit_price,
   service_id = excluded.service_id,
   service_snapshot = excluded.service_snapshot,
   material_snapshot = excluded.material_snapshot,
   updated_at = excluded.updated_at
 WHERE invoice_items.invoice_id = excluded.invoice_id`;

export function invoiceItemValues(invoiceId: string, item: InvoiceItemInput): unknown[] {
  return [item.id, invoiceId, ...documentItemColumnValues(item)];
}

export async function listInvoiceItems(invoiceId: string): Promise<InvoiceItem[]> {
  const db = await getDb();
  await ensureItemTypeColumns(db);
  const rows = await db.select<InvoiceItemColumns>(
    `SELECT ${ITEM_COLUMNS} FROM invoice_items WHERE invoice_id = $1 ORDER BY position`,
    [invoiceId],
  );
  return rows.map((row) => ({ ...documentItemFromColumns(row), invoiceId: row.invoice_id }));
}

// The items of every invoice of a project, as listInvoices' invoices of the
// project (highest number first) each with listInvoiceItems: one read
// instead of the whole invoice list and a read per invoice.
export async function listProjectInvoiceItems(projectId: string): Promise<InvoiceItem[]> {
  const db = await getDb();
  await ensureItemTypeColumns(db);
  const rows = await db.select<InvoiceItemColumns>(
    `WITH chosen AS (
       SELECT i.id AS chosen_id, i.invoice_number AS chosen_number
         FROM invoices i JOIN customers c ON c.id = i.customer_id
        WHERE i.project_id = $1)
     SELECT ${ITEM_COLUMNS} FROM invoice_items JOIN chosen ON chosen_id = invoice_id
      ORDER BY chosen_number DESC, position`,
    [projectId],
  );
  return rows.map((row) => ({ ...documentItemFromColumns(row), invoiceId: row.invoice_id }));
}

// The totals of a stored invoice as every reader shows and compares them:
// each line rounded to the cent, the lines summed, VAT once from that net.
export async function invoiceTotalsOf(invoiceId: string, vatRate: number): Promise<DocumentTotals> {
  return documentTotals(await listInvoiceItems(invoiceId), vatRate);
}

async function refuseItemsOfOtherInvoices(db: SqlDatabase, invoiceId: string, ids: readonly string[]): Promise<void> {
  if (ids.length === 0) return;
  const foreign = await db.select<{ id: string }>(
    "SELECT id FROM invoice_items WHERE invoice_id <> $1 AND id IN (SELECT value FROM json_each($2)) LIMIT 1",
    [invoiceId, JSON.stringify(ids)],
  );
  if (foreign.length > 0) throw new Error(ITEM_OF_OTHER_INVOICE_MESSAGE);
}

// Upserts first, then one delete of the rest: inside one transaction the
// stored rows survive any refused or failing write.
function itemSetStatements(invoiceId: string, items: readonly InvoiceItemInput[]): SqlStatement[] {
  return [
    ...items.map((item) => ({ query: UPSERT_ITEM_SQL, values: invoiceItemValues(invoiceId, item) })),
    {
      query: "DELETE FROM invoice_items WHERE invoice_id = $1 AND id NOT IN (SELECT value FROM json_each($2))",
      values: [invoiceId, JSON.stringify(items.map((item) => String(item.id)))],
    },
  ];
}

// Makes the stored items equal to the list; items left out go with their
// measurement rows (cascade). Rows given for an item of the list replace that
// item's rows in the same transaction (a new invoice's rows taken over from a
// quote). All of it or nothing.
export async function saveInvoiceItems(
  invoiceId: string,
  items: readonly InvoiceItemInput[],
  rowsOfItems: ReadonlyMap<string, readonly InvoiceMeasurementInput[]> = new Map(),
): Promise<void> {
  const db = await getDb();
  await dbTransaction(db, await invoiceItemsWrite(db, invoiceId, items, rowsOfItems));
}

// The statements of saveInvoiceItems, for a transaction that stores the
// invoice's head with them. Items of another invoice are refused here,
// before anything is written.
export async function invoiceItemsWrite(
  db: SqlDatabase,
  invoiceId: string,
  items: readonly InvoiceItemInput[],
  rowsOfItems: ReadonlyMap<string, readonly InvoiceMeasurementInput[]> = new Map(),
): Promise<SqlStatement[]> {
  await ensureItemTypeColumns(db);
  await refuseItemsOfOtherInvoices(db, invoiceId, items.map((item) => String(item.id)));
  const stamp = nowIso();
  const rowStatements = items.flatMap((item) => {
    const rows = rowsOfItems.get(item.id);
    return rows ? measurementSetStatements(item.id, rows, stamp) : [];
  });
  return [...itemSetStatements(invoiceId, items), ...rowStatements];
}

// The priced lines of many invoices at once, keyed by invoice, for figures
// that need each invoice's printed totals (one query instead of one per
// invoice). `where` filters on the joined invoice as "i" and starts with
// " WHERE" when given.
export async function moneyItemsByInvoice(db: SqlDatabase, where = "", values: unknown[] = []): Promise<Map<string, MoneyItem[]>> {
  const rows = await db.select<{ invoice_id: string; quantity: number | null; unit_price: number | null }>(
    `SELECT it.invoice_id, it.quantity, it.unit_price FROM invoice_items it JOIN invoices i ON i.id = it.invoice_id${where} ORDER BY it.invoice_id, it.position`,
    values,
  );
  const items = new Map<string, MoneyItem[]>();
  for (const row of rows) {
    const item = { quantity: row.quantity == null ? null : Number(row.quantity), unitPrice: row.unit_price == null ? null : Number(row.unit_price) };
    const list = items.get(row.invoice_id);
    if (list) list.push(item);
    else items.set(row.invoice_id, [item]);
  }
  return items;
}

// --- printed totals summed inside SQLite -------------------------------------
// Both SQL plugins register line_cents(quantity, unit_price) and
// vat_cents(net_cents, vat_rate), the rule of documentTotals as SQL functions
// (held to the same table of cases), so a page that shows the totals of
// thousands of invoices gets one row per invoice, or one sum, instead of
// every item across the bridge.

// A derived table of the net cents of the invoices of alias `i` that `where`
// selects (" WHERE …" on `i`, with the outer query's $N values), to be joined
// as `LEFT JOIN ${invoiceNetCentsTable(where)} nc ON nc.invoice_id = i.id`;
// an invoice without items has no row there and a net of 0.
export function invoiceNetCentsTable(where = ""): string {
  // Without a condition the invoices need not be read: the outer join to
  // them drops the items of any missing invoice anyway.
  if (where === "") return "(SELECT it.invoice_id, SUM(line_cents(it.quantity, it.unit_price)) AS net_cents FROM invoice_items it GROUP BY it.invoice_id)";
  return `(SELECT it.invoice_id, SUM(line_cents(it.quantity, it.unit_price)) AS net_cents
             FROM invoices i JOIN invoice_items it ON it.invoice_id = i.id${where} GROUP BY it.invoice_id)`;
}

// The columns net_cents, vat_cents and gross_cents over that join, for the
// invoice alias `i` and the net table alias `nc`.
export const INVOICE_CENT_COLUMNS =
  "COALESCE(nc.net_cents, 0) AS net_cents, vat_cents(COALESCE(nc.net_cents, 0), i.vat_rate) AS vat_cents, " +
  "COALESCE(nc.net_cents, 0) + vat_cents(COALESCE(nc.net_cents, 0), i.vat_rate) AS gross_cents";

export interface InvoiceCentColumns {
  net_cents: number | null;
  vat_cents: number | null;
  gross_cents: number | null;
}

// The row's cents as the totals documentTotals would give for its items.
export function invoiceCentTotals(row: InvoiceCentColumns): Omit<DocumentTotals, "lineCents" | "lineAmounts"> {
  const netCents = Number(row.net_cents ?? 0);
  const vatCents = Number(row.vat_cents ?? 0);
  const grossCents = Number(row.gross_cents ?? 0);
  return { netCents, vatCents, grossCents, net: centsToEuros(netCents), vat: centsToEuros(vatCents), gross: centsToEuros(grossCents) };
}

// An item of an invoice the project archive brings back new, to go in one
// transaction with the head; the item-type columns must have been ensured
// before. A plain insert: an id that a row of another invoice holds fails the
// whole invoice, where skipping it would store the head without the item.
export function newInvoiceItemStatement(invoiceId: string, item: InvoiceItemInput): SqlStatement {
  return { query: INSERT_ITEM_SQL, values: invoiceItemValues(invoiceId, item) };
}

// For the project archive: an item already present is left as it is. One
// statement, so no row can slip in between a look and the insert.
export async function importInvoiceItem(invoiceId: string, item: InvoiceItemInput): Promise<void> {
  const db = await getDb();
  await ensureItemTypeColumns(db);
  await dbExecute(db, `${INSERT_ITEM_SQL} ON CONFLICT(id) DO NOTHING`, invoiceItemValues(invoiceId, item));
}

const MEASUREMENT_COLUMNS =
  "id, invoice_item_id, sort_order, label, calculation_type, formula, length, width, height, factor, sign, result, created_at, updated_at";
export const INSERT_MEASUREMENT_SQL = `INSERT INTO invoice_measurements (${MEASUREMENT_COLUMNS}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)`;
const UPSERT_MEASUREMENT_SQL = `${INSERT_MEASUREMENT_SQL}
 ON CONFLICT(id) DO UPDATE SET
   sort_order = excluded.sort_order,
   label = excluded.label,
   calculation_type = excluded.calculation_type,
   formula = excluded.formula,
   length = excluded.length,
   width = excluded.width,
   height = excluded.height,
   factor = excluded.factor,
   sign = excluded.sign,
   result = excluded.result,
   created_at = excluded.created_at,
   updated_at = excluded.updated_at
 WHERE invoice_measurements.invoice_item_id = excluded.invoice_item_id`;

export function invoiceMeasurementValues(itemId: string, row: InvoiceMeasurementInput): unknown[] {
  return [row.id, itemId, ...measurementColumnValues(row)];
}

export async function listInvoiceMeasurements(itemId: string): Promise<InvoiceMeasurementRow[]> {
  const db = await getDb();
  const rows = await db.select<MeasurementColumns>(
    `SELECT ${MEASUREMENT_COLUMNS} FROM invoice_measurements WHERE invoice_item_id = $1 ORDER BY sort_order, id`,
    [itemId],
  );
  return rows.map((row) => {
    const { quoteItemId: _quoteItemId, ...measurement } = measurementFromColumns(row, itemId);
    return { ...measurement, invoiceItemId: itemId };
  });
}

// The rows of all items of an invoice, keyed by item id, in one query: a
// printed invoice of hundreds of positions must not ask once per item.
export async function listInvoiceMeasurementsByItem(invoiceId: string): Promise<Map<string, InvoiceMeasurementRow[]>> {
  const db = await getDb();
  const rows = await db.select<MeasurementColumns & { item_id: string }>(documentMeasurementsQuery("invoice", MEASUREMENT_COLUMNS), [
    invoiceId,
  ]);
  const byItem = new Map<string, InvoiceMeasurementRow[]>();
  for (const [itemId, list] of measurementRowsByItem(rows)) {
    byItem.set(
      itemId,
      list.map(({ quoteItemId: _quoteItemId, ...measurement }) => ({ ...measurement, invoiceItemId: itemId })),
    );
  }
  return byItem;
}

// A row without time stamps is stamped with the given time.
function measurementSetStatements(itemId: string, rows: readonly InvoiceMeasurementInput[], stamp: string): SqlStatement[] {
  return [
    ...rows.map((row) => ({
      query: UPSERT_MEASUREMENT_SQL,
      values: invoiceMeasurementValues(itemId, { ...row, createdAt: row.createdAt || stamp, updatedAt: row.updatedAt || stamp }),
    })),
    {
      query: "DELETE FROM invoice_measurements WHERE invoice_item_id = $1 AND id NOT IN (SELECT value FROM json_each($2))",
      values: [itemId, JSON.stringify(rows.map((row) => String(row.id)))],
    },
  ];
}

// Makes the item's rows equal to the list, all or nothing.
export async function replaceInvoiceMeasurements(itemId: string, rows: readonly InvoiceMeasurementInput[]): Promise<void> {
  await dbTransaction(await getDb(), measurementSetStatements(itemId, rows, nowIso()));
}

// For the project archive: a row already present is left as it is.
// Which of these ids a stored invoice item or measurement row already holds
// (the first found), to name it when a new invoice cannot go in.
export async function storedInvoiceRowId(itemIds: readonly string[], rowIds: readonly string[]): Promise<StoredDocumentRowId | null> {
  const rows = await (await getDb()).select<StoredDocumentRowId>(storedDocumentRowIdQuery("invoice"), [
    JSON.stringify(itemIds),
    JSON.stringify(rowIds),
  ]);
  return rows[0] ?? null;
}

// A measurement row of an item of a new invoice, as newInvoiceItemStatement.
export function newInvoiceMeasurementStatement(itemId: string, row: InvoiceMeasurementInput): SqlStatement {
  return { query: INSERT_MEASUREMENT_SQL, values: invoiceMeasurementValues(itemId, row) };
}

export async function importInvoiceMeasurement(itemId: string, row: InvoiceMeasurementInput): Promise<void> {
  await dbExecute(await getDb(), `${INSERT_MEASUREMENT_SQL} ON CONFLICT(id) DO NOTHING`, invoiceMeasurementValues(itemId, row));
}

// Copies of the quote's items with fresh ids and no service reference, with
// their measurement rows, replacing every item the invoice had: one
// transaction. The invoice is not marked as converted from the quote.
export async function copyQuoteItemsToInvoice(invoiceId: string, quoteId: string): Promise<void> {
  const db = await getDb();
  await dbTransaction(db, await quoteTakeOverWrite(db, invoiceId, quoteId));
}

// The statements of copyQuoteItemsToInvoice, for a transaction that also
// stores a new invoice's head: the invoice and the copied items are one unit.
export async function quoteTakeOverWrite(db: SqlDatabase, invoiceId: string, quoteId: string): Promise<SqlStatement[]> {
  await ensureItemTypeColumns(db);
  const [quoteItems, rowsOfQuoteItems] = await Promise.all([listQuoteItems(quoteId), listQuoteMeasurementsByItem(quoteId)]);
  const stamp = nowIso();
  const items: InvoiceItemInput[] = [];
  const measurementStatements: SqlStatement[] = [];
  for (const quoteItem of quoteItems) {
    const item: InvoiceItemInput = {
      id: crypto.randomUUID(),
      position: quoteItem.position,
      itemType: quoteItem.itemType,
      description: quoteItem.description,
      quantity: quoteItem.quantity,
      unit: quoteItem.unit,
      unitPrice: quoteItem.unitPrice,
      serviceId: null,
      serviceSnapshot: quoteItem.serviceSnapshot,
      materialSnapshot: quoteItem.materialSnapshot,
      createdAt: stamp,
      updatedAt: stamp,
    };
    items.push(item);
    for (const row of rowsOfQuoteItems.get(quoteItem.id) ?? []) {
      measurementStatements.push({
        query: INSERT_MEASUREMENT_SQL,
        values: invoiceMeasurementValues(item.id, { ...row, id: crypto.randomUUID(), createdAt: stamp, updatedAt: stamp }),
      });
    }
  }
  return [...itemSetStatements(invoiceId, items), ...measurementStatements];
}
