import { dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { ensureBankImportTables } from "../../db/ensureChain";
import { nowIso } from "../../lib/format";
import type { BankStatementRow, StatementFileType } from "./bankStatementParsers";

// Owns bank_import_batches and bank_import_fingerprints, and writes the
// imported movements into finance_transactions. One import is one
// transaction: its movements, their fingerprints and the batch row are all
// stored or none is, so a failure half way never leaves a movement whose
// fingerprint is missing (and that the next import would book again).

export interface BankImportResult {
  batchId: string;
  imported: number;
  duplicates: number;
}

export interface BankImportBatch {
  id: string;
  fileName: string;
  fileType: string;
  importedCount: number;
  duplicateCount: number;
  createdAt: string;
  accountName: string;
}

// Rows travel as one JSON array per statement, unpacked by json_each: the
// statement text stays short and the same for every import, so neither side
// parses or prepares SQL that grows with the file, and 20,000 lines are a few
// statements instead of hundreds. The chunks keep each bound text at a few
// megabytes however long the file is.
const ROWS_PER_STATEMENT = 5000;

const MOVEMENTS_FROM_JSON =
  "INSERT INTO finance_transactions (id, account_id, booking_date, amount, text, reference, invoice_id, invoice_type, reconciled, created_at) " +
  "SELECT value ->> 0, $2, value ->> 1, value ->> 2, value ->> 3, value ->> 4, NULL, NULL, 0, $3 FROM json_each($1)";

const FINGERPRINTS_FROM_JSON =
  "INSERT INTO bank_import_fingerprints (fingerprint, transaction_id, batch_id, created_at) " +
  "SELECT value ->> 0, value ->> 1, $2, $3 FROM json_each($1)";

async function knownFingerprints(fingerprints: readonly string[]): Promise<Set<string>> {
  if (fingerprints.length === 0) return new Set();
  const db = await getDb();
  const rows = await db.select<{ fingerprint: string }>(
    "SELECT fingerprint FROM bank_import_fingerprints WHERE fingerprint IN (SELECT value FROM json_each($1))",
    [JSON.stringify(fingerprints)],
  );
  return new Set(rows.map((row) => row.fingerprint));
}

function chunks<T>(items: readonly T[], size: number): T[][] {
  const result: T[][] = [];
  for (let start = 0; start < items.length; start += size) result.push(items.slice(start, start + size));
  return result;
}

export async function importBankRows(
  accountId: string,
  fileName: string,
  fileType: StatementFileType,
  rows: readonly BankStatementRow[],
): Promise<BankImportResult> {
  const db = await getDb();
  await ensureBankImportTables(db);
  const batchId = crypto.randomUUID();
  const createdAt = nowIso();
  const seen = await knownFingerprints([...new Set(rows.map((row) => row.fingerprint).filter((fp) => fp !== ""))]);
  const movements: unknown[][] = [];
  const fingerprints: unknown[][] = [];
  let duplicates = 0;
  for (const row of rows) {
    if (row.fingerprint !== "" && seen.has(row.fingerprint)) {
      duplicates += 1;
      continue;
    }
    const id = crypto.randomUUID();
    movements.push([id, row.bookingDate, row.amount, row.text ?? "", row.reference ?? ""]);
    if (row.fingerprint !== "") {
      seen.add(row.fingerprint);
      fingerprints.push([row.fingerprint, id]);
    }
  }
  const statements: SqlStatement[] = [
    ...chunks(movements, ROWS_PER_STATEMENT).map((part) => ({
      query: MOVEMENTS_FROM_JSON,
      values: [JSON.stringify(part), accountId, createdAt],
    })),
    ...chunks(fingerprints, ROWS_PER_STATEMENT).map((part) => ({
      query: FINGERPRINTS_FROM_JSON,
      values: [JSON.stringify(part), batchId, createdAt],
    })),
    {
      query:
        "INSERT INTO bank_import_batches (id, account_id, file_name, file_type, imported_count, duplicate_count, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
      values: [batchId, accountId, fileName, fileType, movements.length, duplicates, createdAt],
    },
  ];
  await dbTransaction(db, statements);
  return { batchId, imported: movements.length, duplicates };
}

interface BatchRow {
  id: string;
  file_name: string;
  file_type: string;
  imported_count: number;
  duplicate_count: number;
  created_at: string;
  account_name: string;
}

export async function listBankImportBatches(): Promise<BankImportBatch[]> {
  const db = await getDb();
  await ensureBankImportTables(db);
  const rows = await db.select<BatchRow>(
    "SELECT b.id, b.file_name, b.file_type, b.imported_count, b.duplicate_count, b.created_at, a.name AS account_name " +
      "FROM bank_import_batches b JOIN cash_bank_accounts a ON a.id = b.account_id ORDER BY b.created_at DESC, b.rowid DESC LIMIT 100",
  );
  return rows.map((row) => ({
    id: row.id,
    fileName: row.file_name,
    fileType: row.file_type,
    importedCount: Number(row.imported_count),
    duplicateCount: Number(row.duplicate_count),
    createdAt: row.created_at,
    accountName: row.account_name,
  }));
}

export const bankImportRepository = { importBankRows, listBankImportBatches };
