// Loading one accounting period the way its page does (trial balance, both
// party balances, the checklist) in a year of 240,000 posted booking lines,
// through the interface's own repository and SQL plugin, against the same
// queries sent straight to better-sqlite3 on the same file. Prints the ratio;
// no time is asserted.
//
//   cd ui && npx vite-node ../bench/accounting_period.ts      (LINES=240000, ROUNDS=5)
import Database from "better-sqlite3";
import { getDb } from "../ui/db/database";
import { ensureAccountPartyTables, ensurePeriodChecklistTable } from "../ui/db/ensureTables";
import { openTestDatabase } from "../ui/test/testDatabase";
import {
  ensureAccountingPeriod,
  getPartyBalances,
  getTrialBalance,
  listAccountingPeriods,
  listPeriodChecklist,
} from "../ui/areas/accounting/accountingPeriods";

const LINES = Number(process.env.LINES ?? 240000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const LINES_PER_BATCH = 4;

const t = await openTestDatabase({ migrate: true });
try {
  await ensureAccountingPeriod("2026-02-01");
  await ensureAccountPartyTables(await getDb());
  await ensurePeriodChecklistTable(await getDb());
  const raw = new Database(t.databasePath);
  const batches = LINES / LINES_PER_BATCH;
  // Four lines a batch spread over the year: a debtor, a creditor and two plain accounts.
  raw.exec(`
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${batches})
    INSERT INTO booking_batches (id, booking_date, document_type, status, total_debit, total_credit, created_at, posted_at)
    SELECT 'b' || i, date('2026-01-01', '+' || (i % 365) || ' days'), 'incoming_invoice', 'posted', 200, 200, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${batches})
    INSERT INTO booking_lines (id, batch_id, line_no, account, side, amount, party_type, party_id, created_at)
    SELECT 'l' || i || '-' || k.no, 'b' || i, k.no,
           CASE k.no WHEN 1 THEN CAST(10000 + i % 300 AS TEXT) WHEN 2 THEN '8400' WHEN 3 THEN '4930' ELSE CAST(70000 + i % 200 AS TEXT) END,
           CASE WHEN k.no IN (1, 3) THEN 'debit' ELSE 'credit' END, 100,
           CASE k.no WHEN 1 THEN 'debtor' WHEN 4 THEN 'creditor' ELSE '' END,
           CASE k.no WHEN 1 THEN 'c' || (i % 300) WHEN 4 THEN 'Lieferant ' || (i % 200) ELSE NULL END,
           '2026-01-01T00:00:00Z'
      FROM n, (SELECT 1 AS no UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4) k;
    ANALYZE;`);
  const [february] = await listAccountingPeriods();
  const from = february.startDate;
  const to = february.endDate;

  const cents = `SUM(CASE WHEN l.side = 'debit' THEN CAST(ROUND(l.amount * 100) AS INTEGER) ELSE 0 END) AS debit_cents,
    SUM(CASE WHEN l.side = 'credit' THEN CAST(ROUND(l.amount * 100) AS INTEGER) ELSE 0 END) AS credit_cents`;
  const range = `FROM booking_batches b JOIN booking_lines l ON l.batch_id = b.id WHERE b.status = 'posted' AND b.booking_date BETWEEN ? AND ?`;
  const trial = raw.prepare(`SELECT l.account AS account, ${cents} ${range} GROUP BY l.account ORDER BY l.account`);
  const parties = raw.prepare(`SELECT l.party_id, l.account, ${cents} ${range} AND l.party_type = ? GROUP BY l.party_id, l.account ORDER BY l.account, l.party_id`);
  const checklist = raw.prepare("SELECT * FROM period_checklist WHERE period_id = ? ORDER BY rowid");

  const viaRepository = async () => {
    await getTrialBalance(from, to);
    await getPartyBalances(from, to, "debtor");
    await getPartyBalances(from, to, "creditor");
    await listPeriodChecklist(february.id);
  };
  const direct = () => {
    trial.all(from, to);
    parties.all(from, to, "debtor");
    parties.all(from, to, "creditor");
    checklist.all(february.id);
  };

  await viaRepository(); // warm both paths once
  direct();
  let repositoryMs = 0;
  let directMs = 0;
  for (let round = 0; round < ROUNDS; round += 1) {
    let started = performance.now();
    await viaRepository();
    repositoryMs += performance.now() - started;
    started = performance.now();
    direct();
    directMs += performance.now() - started;
  }
  raw.close();
  console.log(`${LINES} posted lines, period ${february.periodKey}, ${ROUNDS} rounds`);
  console.log(`repository: ${(repositoryMs / ROUNDS).toFixed(1)} ms per load, better-sqlite3: ${(directMs / ROUNDS).toFixed(1)} ms per load`);
  console.log(`ratio repository / better-sqlite3: ${(repositoryMs / directMs).toFixed(2)}`);
} finally {
  t.dispose();
}
