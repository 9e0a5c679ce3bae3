import { dbTransaction, getDb } from "../../db/database";
import { assertPositiveQuantity, deleteStockRecordStatements, saveStockRecordStatements } from "./materialStock";

// Goods received into stock. The only code that writes material_receipts;
// every change of a receipt changes its material's stock by the same
// difference, in the same transaction. Failures of the database reach the
// caller unchanged.

export interface MaterialReceipt {
  id: string;
  materialId: string;
  receiptDate: string;
  quantity: number;
  reference: string;
  note: string;
  createdAt: string;
  updatedAt: string;
}

// A receipt as the list shows it, with its material.
export interface ListedMaterialReceipt extends MaterialReceipt {
  materialName: string;
  unit: string;
}

interface ListedReceiptRow {
  id: string;
  material_id: string;
  receipt_date: string;
  quantity: number | null;
  reference: string | null;
  note: string | null;
  created_at: string;
  updated_at: string;
  article_number: string | number;
  material_name: string;
  unit: string;
}

function mapListedReceiptRow(row: ListedReceiptRow): ListedMaterialReceipt {
  return {
    id: row.id,
    materialId: row.material_id,
    receiptDate: row.receipt_date,
    quantity: row.quantity ?? 0,
    reference: row.reference ?? "",
    note: row.note ?? "",
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    materialName: `${row.article_number} – ${row.material_name}`,
    unit: row.unit,
  };
}

export async function listMaterialReceipts(): Promise<ListedMaterialReceipt[]> {
  const db = await getDb();
  const rows = await db.select<ListedReceiptRow>(
    `SELECT r.*, m.article_number, m.name AS material_name, m.unit
FROM material_receipts r JOIN materials m ON m.id = r.material_id
ORDER BY r.receipt_date DESC, r.created_at DESC`,
  );
  return rows.map(mapListedReceiptRow);
}

const UPSERT_RECEIPT_SQL = `INSERT INTO material_receipts (id, material_id, receipt_date, quantity, reference, note, created_at, updated_at)
VALUES ($1, $2, $3, $4, $5, $6, $7, $8)
ON CONFLICT(id) DO UPDATE SET material_id = excluded.material_id, receipt_date = excluded.receipt_date,
  quantity = excluded.quantity, reference = excluded.reference, note = excluded.note, updated_at = excluded.updated_at`;

// The stored quantity goes off its stored material and the new one on the
// (possibly other) material, with the row, as one unit: a receipt refused
// because its material was deleted meanwhile moves no stock, and saving it
// again from the open dialog cannot move it twice.
export async function saveMaterialReceipt(receipt: MaterialReceipt): Promise<void> {
  assertPositiveQuantity(receipt.quantity);
  await dbTransaction(
    saveStockRecordStatements("material_receipts", receipt, {
      query: UPSERT_RECEIPT_SQL,
      values: [
        receipt.id,
        receipt.materialId,
        receipt.receiptDate,
        receipt.quantity,
        receipt.reference ?? "",
        receipt.note ?? "",
        receipt.createdAt,
        receipt.updatedAt,
      ],
    }),
  );
}

// The stock may fall below 0 when the material was used meanwhile; nothing
// prevents that. An unknown id changes nothing.
export async function deleteMaterialReceipt(id: string): Promise<void> {
  await dbTransaction(deleteStockRecordStatements("material_receipts", id));
}
