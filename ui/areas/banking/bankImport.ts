import { dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { ensureBankImportTables } from "../../db/ensureChain";
import { nowIso } from "../../lib/format";
import { nextTask } from "../../lib/nextTask";
import type { StatementFileType } from "./bankStatementParsers";
import type { BankStatementRow } from "./bankStatementRows";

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
// parses or prepares SQL that grows with the file, and 20,000 lines are two
// statements instead of thousands. The chunks keep each bound text at a few
// megabytes however long the file is, or its purposes: a part also ends
// at some two million characters of text.
const ROWS_PER_STATEMENT = 20000;
const CHARS_PER_STATEMENT = 2 * 1024 * 1024;

// A movement's id is made where the row is stored: a version-4 UUID in the
// text form crypto.randomUUID() gives, so ids need not cross the bridge
// twice (once with the fingerprint, once with the movement).
const NEW_ID =
  "lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-4' || substr(hex(randomblob(2)), 2) || '-' || " +
  "substr('89ab', 1 + (random() & 3), 1) || substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6)))";

// The key a fingerprint is stored under on an account when another account
// holds it plainly (both given as SQL). The id's length keeps the two parts
// apart whatever the id holds; "@" never begins a plain fingerprint.
const accountKey = (account: string, fingerprint: string) => `'@' || length(${account}) || ':' || ${account} || '|' || ${fingerprint}`;

// A fingerprint is known on the account whose movement it names: the
// account of the import that stored it, or, for a fingerprint whose import
// left no batch row, of its movement. One of which neither is left counts on
// every account, as all of them once did. The same fee on a second account
// is that account's own movement; its fingerprint is stored under the
// account's key, since the plain one is taken. A line is known when its
// fingerprint, or the one its file gave it under the earlier reading, is
// known on the account in either form.
// Rows travel as [fingerprint, former fingerprint or null, …movement values].
const knownOnAccount = (fingerprint: string) =>
  "EXISTS (SELECT 1 FROM bank_import_fingerprints AS s LEFT JOIN bank_import_batches AS b ON b.id = s.batch_id " +
  `LEFT JOIN finance_transactions AS t ON t.id = s.transaction_id WHERE s.fingerprint = ${fingerprint} ` +
  "AND (s.batch_id = $2 OR coalesce(b.account_id, t.account_id, $4) = $4)) " +
  `OR EXISTS (SELECT 1 FROM bank_import_fingerprints AS s WHERE s.fingerprint = ${accountKey("$4", fingerprint)})`;

// Which lines are known already is decided inside the transaction, by the
// fingerprint table itself: a fingerprint that is stored (by an earlier
// import, or by an identical line of this one) is not stored again. Each
// fingerprint this batch did store names a new movement id. (SQLite reads
// ON CONFLICT after INSERT … SELECT only behind a WHERE.)
const FINGERPRINTS_FROM_JSON =
  "INSERT INTO bank_import_fingerprints (fingerprint, transaction_id, batch_id, created_at) " +
  "SELECT CASE WHEN EXISTS (SELECT 1 FROM bank_import_fingerprints AS s WHERE s.fingerprint = j.value ->> 0) " +
  `THEN ${accountKey("$4", "(j.value ->> 0)")} ELSE j.value ->> 0 END, ${NEW_ID}, $2, $3 FROM json_each($1) AS j ` +
  `WHERE NOT (${knownOnAccount("(j.value ->> 0)")}) AND (j.value ->> 1 IS NULL OR NOT (${knownOnAccount("(j.value ->> 1)")})) ` +
  "ON CONFLICT (fingerprint) DO NOTHING";

const MOVEMENT_COLUMNS =
  "INSERT INTO finance_transactions (id, account_id, booking_date, amount, text, reference, invoice_id, invoice_type, reconciled, created_at) ";
// A movement is written only for a fingerprint this batch stored, under the
// id stored with it, found by the fingerprint's primary key. CROSS JOIN keeps
// the JSON rows outermost: with the batch index the planner could otherwise
// walk the batch's fingerprints and read the whole JSON for every one. Two
// rows handed in with one fingerprint meet the same id; the first is kept.
const FINGERPRINTED_MOVEMENTS_FROM_JSON =
  `${MOVEMENT_COLUMNS}SELECT f.transaction_id, $2, j.value ->> 2, j.value ->> 3, j.value ->> 4, j.value ->> 5, NULL, NULL, 0, $3 ` +
  "FROM json_each($1) AS j CROSS JOIN bank_import_fingerprints AS f " +
  `ON f.fingerprint IN (j.value ->> 0, ${accountKey("$2", "(j.value ->> 0)")}) ` +
  "WHERE f.batch_id = $4 ON CONFLICT (id) DO NOTHING";
const UNPRINTED_MOVEMENTS_FROM_JSON =
  `${MOVEMENT_COLUMNS}SELECT ${NEW_ID}, $2, value ->> 0, value ->> 1, value ->> 2, value ->> 3, NULL, NULL, 0, $3 FROM json_each($1)`;

// The counts come from the rows written, in the same transaction: imported
// are this batch's fingerprints and the lines without one ($5 of them).
const BATCH_FROM_FINGERPRINTS =
  "INSERT INTO bank_import_batches (id, account_id, file_name, file_type, imported_count, duplicate_count, created_at) " +
  "SELECT $1, $2, $3, $4, count(*) + $5, $6 - count(*) - $5, $7 FROM bank_import_fingerprints WHERE batch_id = $1";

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
  const statements: SqlStatement[] = [];
  // Lines without a fingerprint cannot be recognised again and are always written.
  const unprinted: unknown[][] = [];
  let movements: unknown[][] = [];
  let partChars = 0;
  // Each part's JSON is a stretch of work of its own; the window answers
  // between them. The fingerprints' statement reads the two fingerprints
  // of each row only, and gets no more.
  const flush = async () => {
    if (movements.length === 0) return;
    await nextTask();
    const json = JSON.stringify(movements);
    const prints = JSON.stringify(movements.map(([fingerprint, former]) => [fingerprint, former]));
    statements.push(
      { query: FINGERPRINTS_FROM_JSON, values: [prints, batchId, createdAt, accountId] },
      { query: FINGERPRINTED_MOVEMENTS_FROM_JSON, values: [json, accountId, createdAt, batchId] },
    );
    movements = [];
    partChars = 0;
  };
  for (const row of rows) {
    if (row.fingerprint === "") {
      unprinted.push([row.bookingDate, row.amount, row.text ?? "", row.reference ?? ""]);
      continue;
    }
    movements.push([
      row.fingerprint,
      row.formerFingerprint ? row.formerFingerprint : null,
      row.bookingDate,
      row.amount,
      row.text ?? "",
      row.reference ?? "",
    ]);
    partChars += row.fingerprint.length + (row.formerFingerprint?.length ?? 0) + (row.text?.length ?? 0) + (row.reference?.length ?? 0);
    if (movements.length === ROWS_PER_STATEMENT || partChars >= CHARS_PER_STATEMENT) await flush();
  }
  await flush();
  for (let start = 0; start < unprinted.length; start += ROWS_PER_STATEMENT) {
    const part = unprinted.slice(start, start + ROWS_PER_STATEMENT);
    statements.push({ query: UNPRINTED_MOVEMENTS_FROM_JSON, values: [JSON.stringify(part), accountId, createdAt] });
  }
  statements.push({
    query: BATCH_FROM_FINGERPRINTS,
    values: [batchId, accountId, fileName, fileType, unprinted.length, rows.length, createdAt],
  });
  // Building the statements and sending them are two stretches of work on
  // the window's thread: the window answers between them.
  await nextTask();
  const results = await dbTransaction(db, statements);
  let imported = 0;
  statements.forEach((statement, index) => {
    if (statement.query !== FINGERPRINTS_FROM_JSON && statement.query !== BATCH_FROM_FINGERPRINTS) imported += results[index].rowsAffected;
  });
  return { batchId, imported, duplicates: rows.length - imported };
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
