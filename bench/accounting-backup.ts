// The accounting backup's JSON text for 500 batches of six lines each, made
// through the interface's own repositories and SQL plugin, against one query
// of the same rows sent straight to better-sqlite3 and JSON.stringify. Prints
// the ratio; no time is asserted.
//
//   cd ui && npx vite-node ../bench/accounting-backup.ts      (ROUNDS=9)
import Database from "better-sqlite3";
import { getDb } from "../ui/db/database";
import { ensurePeriodChecklistTable, ensureSepaExportTables } from "../ui/db/ensureTables";
import { openTestDatabase } from "../ui/test/testDatabase";
import { accountingBackupJson } from "../ui/areas/accounting/accountingExports";

const ROUNDS = Number(process.env.ROUNDS ?? 9);
const BATCHES = 500;
const LINES_PER_BATCH = 6;

const t = await openTestDatabase({ migrate: true });
try {
  const db = await getDb();
  await ensurePeriodChecklistTable(db);
  await ensureSepaExportTables(db);
  const raw = new Database(t.databasePath);
  raw.exec(`
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${BATCHES})
    INSERT INTO booking_batches (id, booking_date, document_type, reference, text, status, total_debit, total_credit, created_at, posted_at)
    SELECT 'b' || i, date('2026-01-01', '+' || (i % 300) || ' days'), 'incoming_invoice', 'RE-' || i, 'Lieferant ' || i, 'posted', 300, 300,
           '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${BATCHES}),
                   k(no) AS (SELECT 1 UNION ALL SELECT no + 1 FROM k WHERE no < ${LINES_PER_BATCH})
    INSERT INTO booking_lines (id, batch_id, line_no, account, side, amount, tax_rate, tax_kind, description, created_at)
    SELECT 'l' || i || '-' || k.no, 'b' || i, k.no, CAST(4000 + k.no AS TEXT), CASE WHEN k.no <= 3 THEN 'debit' ELSE 'credit' END, 100,
           CASE k.no WHEN 2 THEN 19 ELSE 0 END, CASE k.no WHEN 2 THEN 'input' ELSE '' END, 'Zeile ' || k.no, '2026-01-01T00:00:00Z'
      FROM n, k;
    ANALYZE;`);

  const batches = raw.prepare(
    `SELECT id, booking_date AS bookingDate, document_type AS documentType, reference, text, status, total_debit AS totalDebit,
            total_credit AS totalCredit, created_at AS createdAt FROM booking_batches ORDER BY booking_date DESC, created_at DESC LIMIT 500`,
  );
  const lines = raw.prepare(
    `SELECT batch_id, id, line_no AS lineNo, account, side, amount, tax_rate AS taxRate, tax_kind AS taxKind, description
       FROM booking_lines WHERE batch_id IN (SELECT id FROM booking_batches ORDER BY booking_date DESC, created_at DESC LIMIT 500)
      ORDER BY batch_id, line_no`,
  );
  const periods = raw.prepare("SELECT * FROM accounting_periods ORDER BY period_key DESC");
  const exports = raw.prepare("SELECT * FROM sepa_export_batches ORDER BY created_at DESC LIMIT 200");
  const direct = () => {
    const byBatch = new Map<string, unknown[]>();
    for (const { batch_id: batchId, ...line } of lines.all() as { batch_id: string }[]) {
      const list = byBatch.get(batchId) ?? [];
      list.push(line);
      byBatch.set(batchId, list);
    }
    const rows = (batches.all() as { id: string }[]).map((batch) => ({ ...batch, lines: byBatch.get(batch.id) ?? [] }));
    return JSON.stringify({ periods: periods.all(), bookingBatches: rows, sepaExports: exports.all() }, null, 2);
  };

  const sizes = [(await accountingBackupJson()).length, direct().length]; // warm both paths once
  let repositoryMs = 0;
  let directMs = 0;
  for (let round = 0; round < ROUNDS; round += 1) {
    let started = performance.now();
    await accountingBackupJson();
    repositoryMs += performance.now() - started;
    started = performance.now();
    direct();
    directMs += performance.now() - started;
  }
  raw.close();
  console.log(`${BATCHES} batches × ${LINES_PER_BATCH} lines, ${ROUNDS} rounds, ${sizes[0]} / ${sizes[1]} characters`);
  console.log(`repository: ${(repositoryMs / ROUNDS).toFixed(1)} ms per backup, better-sqlite3: ${(directMs / ROUNDS).toFixed(1)} ms per backup`);
  console.log(`ratio repository / better-sqlite3: ${(repositoryMs / directMs).toFixed(2)}`);
} finally {
  t.dispose();
}
