import type { SqlStatement } from "../../db/database";
import { nowIso } from "../../lib/format";

// Stock changes shared by the records that move material in and out of
// stock (receipts in, usages out). Each is a statement for a transaction of
// its caller, never sent on its own: a stock change must stand or fall with
// the row that causes it.

export const QUANTITY_REQUIRED_TEXT = "Die Menge muss größer als 0 sein.";

// An empty entry reads as 0, and so does anything that is not a number.
export function assertPositiveQuantity(quantity: number | null | undefined): void {
  const value = Number(quantity ?? 0);
  if (!Number.isFinite(value) || value <= 0) throw new Error(QUANTITY_REQUIRED_TEXT);
}

export const QUANTITY_INVALID_TEXT = "Bitte eine gültige Menge eingeben.";
export const QUANTITY_NEGATIVE_TEXT = "Die Menge darf nicht negativ sein.";

// A usage of 0 is a record too: the project used none of a planned material.
export function assertUsageQuantity(quantity: number | null | undefined): void {
  if (typeof quantity !== "number" || !Number.isFinite(quantity)) throw new Error(QUANTITY_INVALID_TEXT);
  if (quantity < 0) throw new Error(QUANTITY_NEGATIVE_TEXT);
}

// The tables whose rows each hold a quantity of one material, and whether a
// row adds to the stock (+1) or takes from it (−1).
export const STOCK_RECORD_DIRECTION = {
  material_receipts: 1,
  material_usages: -1,
} as const;

export type StockRecordTable = keyof typeof STOCK_RECORD_DIRECTION;

// Whether taking a stored row back also marks its material as changed: a
// receipt's does; a usage gives back the stock only.
const REVERT_MARKS_MATERIAL: Record<StockRecordTable, boolean> = {
  material_receipts: true,
  material_usages: false,
};

// How much of a stored row moved the stock itself. A usage taken over from an
// issued invoice found part of its quantity already taken out by that
// invoice's own booking, which stays with the invoice: only the rest is the
// usage's to give back or to take again.
const STOCK_SHARE_SQL: Record<StockRecordTable, string> = {
  material_receipts: "quantity",
  material_usages: "quantity - MIN(MAX(invoice_booked_quantity, 0), quantity)",
};

// Takes back what the stored row `id` did to its stored material. The row is
// read by the statement itself, inside the transaction, so a save or delete
// that raced ahead cannot make it take back a quantity twice; without a
// stored row nothing changes. Without a stamp the material's updated_at
// stays: giving back a usage changes the stock only.
function revertStoredRecord(table: StockRecordTable, id: string, stamp: string | null): SqlStatement {
  const sign = STOCK_RECORD_DIRECTION[table] > 0 ? "-" : "+";
  return {
    query: `UPDATE materials SET stock_quantity = stock_quantity ${sign} (SELECT ${STOCK_SHARE_SQL[table]} FROM ${table} WHERE id = $1), updated_at = COALESCE($2, updated_at)
WHERE id = (SELECT material_id FROM ${table} WHERE id = $1)`,
    values: [id, stamp],
  };
}

// Applies the row `id` as its upsert has just written it to its material: the
// share is read from the row, so a booked share kept by the upsert counts.
function applyRecord(table: StockRecordTable, id: string, materialId: string, stamp: string): SqlStatement {
  const sign = STOCK_RECORD_DIRECTION[table] > 0 ? "+" : "-";
  return {
    query: `UPDATE materials SET stock_quantity = stock_quantity ${sign} (SELECT ${STOCK_SHARE_SQL[table]} FROM ${table} WHERE id = $1), updated_at = $2
WHERE id = $3`,
    values: [id, stamp, materialId],
  };
}

// A save as one transaction: what the stored row did is taken back, the row
// is written by `upsert`, and its new quantity goes to its (possibly other)
// material.
export function saveStockRecordStatements(
  table: StockRecordTable,
  record: { id: string; materialId: string; quantity: number },
  upsert: SqlStatement,
): SqlStatement[] {
  const stamp = nowIso();
  return [
    revertStoredRecord(table, record.id, REVERT_MARKS_MATERIAL[table] ? stamp : null),
    upsert,
    applyRecord(table, record.id, record.materialId, stamp),
  ];
}

// A delete as one transaction: what the row did is taken back, then the row
// goes. An unknown id changes nothing.
export function deleteStockRecordStatements(table: StockRecordTable, id: string): SqlStatement[] {
  return [
    revertStoredRecord(table, id, REVERT_MARKS_MATERIAL[table] ? nowIso() : null),
    { query: `DELETE FROM ${table} WHERE id = $1`, values: [id] },
  ];
}
