import { dbExecute, dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { multiRowInsertStatements } from "../../db/multiRowInsert";
import {
  documentItemColumnValues,
  documentItemFromColumns,
  documentMeasurementsQuery,
  itemTypeFromColumn,
  measurementColumnValues,
  measurementFromColumns,
  measurementRowsByItem,
  storedDocumentRowIdQuery,
  type DocumentItem,
  type DocumentItemColumns,
  type MeasurementColumns,
  type MeasurementRow,
  type StoredDocumentRowId,
} from "./documentItems";
import { quoteHeadStatement, type QuoteToStore } from "./quotes";

// The items of quotes and their site measurement rows: the only code that
// reads and writes quote_items and quote_measurements. It stores what it is
// given and computes no quantities. Every item function runs
// ensureItemTypeColumns first.

export interface QuoteItem extends DocumentItem {
  quoteId: string;
}

interface QuoteItemColumns extends DocumentItemColumns {
  quote_id: string;
}

const ITEM_COLUMNS =
  "id, quote_id, position, item_type, description, quantity, unit, unit_price, service_id, service_snapshot, material_snapshot, created_at, updated_at";
const ITEM_PLACEHOLDERS = "$1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13";

// Every column but id and created_at follows the new list, quote_id included.
const UPSERT_ITEM_TAIL = `ON CONFLICT(id) DO UPDATE SET
   quote_id = excluded.quote_id,
   position = excluded.position,
   item_type = excluded.item_type,
   description = excluded.description,
   quantity = excluded.quantity,
   unit = excluded.unit,
   unit_price = excluded.unit_price,
   service_id = excluded.service_id,
   service_snapshot = excluded.service_snapshot,
   material_snapshot = excluded.material_snapshot,
   updated_at = excluded.updated_at`;

function itemValues(quoteId: string, item: Partial<DocumentItem> & { id: string }): unknown[] {
  return [item.id, quoteId, ...documentItemColumnValues(item)];
}

export async function listQuoteItems(quoteId: string): Promise<QuoteItem[]> {
  const db = await getDb();
  await ensureItemTypeColumns(db);
  const rows = await db.select<QuoteItemColumns>(
    `SELECT ${ITEM_COLUMNS} FROM quote_items WHERE quote_id = $1 ORDER BY position`,
    [quoteId],
  );
  return rows.map((row) => ({ ...documentItemFromColumns(row), quoteId: row.quote_id }));
}

// The items of several quotes, keyed by quote id, in one query: a board that
// shows many projects' budgets must not ask once per quote. A quote without
// items is absent from the map.
export async function listQuoteItemsByQuote(quoteIds: readonly string[]): Promise<Map<string, QuoteItem[]>> {
  const byQuote = new Map<string, QuoteItem[]>();
  if (quoteIds.length === 0) return byQuote;
  const db = await getDb();
  await ensureItemTypeColumns(db);
  const rows = await db.select<QuoteItemColumns>(
    `SELECT ${ITEM_COLUMNS} FROM quote_items WHERE quote_id IN (SELECT value FROM json_each($1)) ORDER BY quote_id, position`,
    [JSON.stringify(quoteIds)],
  );
  for (const row of rows) {
    const quoteId = String(row.quote_id);
    const list = byQuote.get(quoteId) ?? [];
    list.push({ ...documentItemFromColumns(row), quoteId });
    byQuote.set(quoteId, list);
  }
  return byQuote;
}

// What hours budgets read of the items of many quotes, in each quote's
// order: the type, quantity and service of each item and its frozen service's
// time per unit as listQuoteItemsByQuote's snapshot would give it; the texts
// and the rest of the snapshots stay in the file. A snapshot that is no JSON
// object counts as none, as there.
export interface QuoteItemHours {
  itemType: DocumentItem["itemType"];
  quantity: number;
  serviceId: string | null;
  // Typed as the snapshot's field; like a parsed snapshot it may hold any
  // JSON value, which the hours rules read as 0 unless it is a number.
  serviceSnapshot: { timePerUnit?: number | null } | null;
}

interface QuoteItemHoursRow {
  quote_id: string;
  item_type: unknown;
  quantity: number;
  service_id: string | null;
  snapshot_object: number;
  time_type: string | null;
  time_per_unit: unknown;
}

export async function listQuoteItemHoursByQuote(quoteIds: readonly string[]): Promise<Map<string, QuoteItemHours[]>> {
  const byQuote = new Map<string, QuoteItemHours[]>();
  if (quoteIds.length === 0) return byQuote;
  const db = await getDb();
  await ensureItemTypeColumns(db);
  const rows = await db.select<QuoteItemHoursRow>(
    `SELECT quote_id, item_type, quantity, service_id, snapshot_object,
            CASE WHEN snapshot_object = 1 THEN json_type(service_snapshot, '$.timePerUnit') END AS time_type,
            CASE WHEN snapshot_object = 1 THEN json_extract(service_snapshot, '$.timePerUnit') END AS time_per_unit
       FROM (SELECT quote_id, position, item_type, quantity, service_id, service_snapshot,
                    CASE WHEN typeof(service_snapshot) = 'text' AND json_valid(service_snapshot) AND json_type(service_snapshot) = 'object'
                         THEN 1 ELSE 0 END AS snapshot_object
               FROM quote_items WHERE quote_id IN (SELECT value FROM json_each($1)))
      ORDER BY quote_id, position`,
    [JSON.stringify(quoteIds)],
  );
  for (const row of rows) {
    const quoteId = String(row.quote_id);
    const list = byQuote.get(quoteId) ?? [];
    list.push({
      itemType: itemTypeFromColumn(row.item_type),
      quantity: Number(row.quantity),
      serviceId: row.service_id ? row.service_id : null,
      serviceSnapshot: row.snapshot_object === 1 ? { timePerUnit: snapshotValue(row.time_type, row.time_per_unit) as number | null | undefined } : null,
    });
    byQuote.set(quoteId, list);
  }
  return byQuote;
}

// A JSON value as JSON.parse gives it: SQLite hands true and false over as 1
// and 0, and arrays and objects as their text.
function snapshotValue(type: string | null, value: unknown): unknown {
  if (type === "true") return true;
  if (type === "false") return false;
  if (type === "array" || type === "object") return JSON.parse(String(value));
  return type === null ? undefined : value;
}

type QuoteItemInput = Partial<DocumentItem> & { id: string };

// The new list replaces the stored one: items left out go (their measurement
// rows by cascade), the others are inserted or updated, and rows of items that
// stay are not touched. The delete is one statement over the list itself, so
// it needs no earlier read that a parallel write could outdate.
function itemSetStatements(quoteId: string, items: readonly QuoteItemInput[]): SqlStatement[] {
  return [
    {
      query: "DELETE FROM quote_items WHERE quote_id = $1 AND id NOT IN (SELECT value FROM json_each($2))",
      values: [quoteId, JSON.stringify(items.map((item) => String(item.id)))],
    },
    ...multiRowInsertStatements(
      `INSERT INTO quote_items (${ITEM_COLUMNS})`,
      UPSERT_ITEM_TAIL,
      items.map((item) => itemValues(quoteId, item)),
    ),
  ];
}

// All of it is one transaction, so a failure part way never leaves half the
// old list beside half the new.
export async function saveQuoteItems(quoteId: string, items: readonly QuoteItemInput[]): Promise<void> {
  const db = await getDb();
  await ensureItemTypeColumns(db);
  await dbTransaction(db, itemSetStatements(quoteId, items));
}

// A quote is stored whole: its head, its items and the given links (a
// project's link to it) in one transaction. A crash or a failing item leaves
// the quote as it was before, and a new quote's number stays free.
export async function saveQuoteWithItems(
  quote: QuoteToStore,
  items: readonly QuoteItemInput[],
  { links = [], measured }: { links?: readonly SqlStatement[]; measured?: { itemId: string; rows: readonly (Partial<MeasurementRow> & { id: string })[] } } = {},
): Promise<void> {
  const db = await getDb();
  await ensureItemTypeColumns(db);
  await dbTransaction(db, [
    quoteHeadStatement(quote),
    ...itemSetStatements(quote.id, items),
    ...(measured ? measurementSetStatements(measured.itemId, measured.rows) : []),
    ...links,
  ]);
}

const INSERT_ITEM_SQL = `INSERT INTO quote_items (${ITEM_COLUMNS}) VALUES (${ITEM_PLACEHOLDERS})`;

// An item of a quote the project archive brings back new, to go in one
// transaction with the head; the item-type columns must have been ensured
// before. A plain insert: an id that a row of another quote holds fails the
// whole quote, where skipping it would store the head without the item.
export function newQuoteItemStatement(quoteId: string, item: Partial<DocumentItem> & { id: string }): SqlStatement {
  return { query: INSERT_ITEM_SQL, values: itemValues(quoteId, item) };
}

// For the project archive: an item already present is left as it is.
export async function importQuoteItem(quoteId: string, item: Partial<DocumentItem> & { id: string }): Promise<void> {
  const db = await getDb();
  await ensureItemTypeColumns(db);
  await dbExecute(db, `${INSERT_ITEM_SQL} ON CONFLICT(id) DO NOTHING`, itemValues(quoteId, item));
}

const MEASUREMENT_COLUMNS =
  "id, quote_item_id, sort_order, label, calculation_type, formula, length, width, height, factor, sign, result, created_at, updated_at";
const INSERT_MEASUREMENT_SQL = `INSERT INTO quote_measurements (${MEASUREMENT_COLUMNS}) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)`;

function measurementValues(itemId: string, row: Partial<MeasurementRow> & { id: string }): unknown[] {
  return [row.id, itemId, ...measurementColumnValues(row)];
}

export async function listQuoteMeasurements(itemId: string): Promise<MeasurementRow[]> {
  const db = await getDb();
  const rows = await db.select<MeasurementColumns>(
    `SELECT ${MEASUREMENT_COLUMNS} FROM quote_measurements WHERE quote_item_id = $1 ORDER BY sort_order, id`,
    [itemId],
  );
  return rows.map((row) => measurementFromColumns(row, itemId));
}

// The rows of all items of a quote, keyed by item id, in one query: copying a
// quote must not ask once per item.
export async function listQuoteMeasurementsByItem(quoteId: string): Promise<Map<string, MeasurementRow[]>> {
  const db = await getDb();
  const rows = await db.select<MeasurementColumns & { item_id: string }>(documentMeasurementsQuery("quote", MEASUREMENT_COLUMNS), [
    quoteId,
  ]);
  return measurementRowsByItem(rows);
}

// Delete and inserts go as one transaction: a failing insert must not cost the
// rows stored before.
export async function replaceQuoteMeasurements(
  itemId: string,
  rows: readonly (Partial<MeasurementRow> & { id: string })[],
): Promise<void> {
  const db = await getDb();
  await dbTransaction(db, measurementSetStatements(itemId, rows));
}

function measurementSetStatements(itemId: string, rows: readonly (Partial<MeasurementRow> & { id: string })[]): SqlStatement[] {
  return [
    { query: "DELETE FROM quote_measurements WHERE quote_item_id = $1", values: [itemId] },
    ...multiRowInsertStatements(
      `INSERT INTO quote_measurements (${MEASUREMENT_COLUMNS})`,
      "",
      rows.map((row) => measurementValues(itemId, row)),
    ),
  ];
}

// Which of these ids a stored quote item or measurement row already holds
// (the first found), to name it when a new quote cannot go in.
export async function storedQuoteRowId(itemIds: readonly string[], rowIds: readonly string[]): Promise<StoredDocumentRowId | null> {
  const rows = await (await getDb()).select<StoredDocumentRowId>(storedDocumentRowIdQuery("quote"), [
    JSON.stringify(itemIds),
    JSON.stringify(rowIds),
  ]);
  return rows[0] ?? null;
}

// A measurement row of an item of a new quote, as newQuoteItemStatement.
export function newQuoteMeasurementStatement(itemId: string, row: Partial<MeasurementRow> & { id: string }): SqlStatement {
  return { query: INSERT_MEASUREMENT_SQL, values: measurementValues(itemId, row) };
}

// For the project archive: a row already present is left as it is.
export async function importQuoteMeasurement(itemId: string, row: Partial<MeasurementRow> & { id: string }): Promise<void> {
  await dbExecute(await getDb(), `${INSERT_MEASUREMENT_SQL} ON CONFLICT(id) DO NOTHING`, measurementValues(itemId, row));
}
