// The reports page's seven figures on 20,000 invoices of six items each, the
// way the page loads them (repository, SQL plugin, cent totals per invoice),
// against one SQL aggregate of the same figures sent straight to
// better-sqlite3 on the same file. Prints the ratio; no time is asserted.
//
//   cd ui && npx vite-node ../bench/reports_overview.ts      (INVOICES=20000, ROUNDS=5)
import Database from "better-sqlite3";
import { openTestDatabase } from "../ui/test/testDatabase";
import { loadOverviewStatistics } from "../ui/areas/reports/overviewStatistics";

const INVOICES = Number(process.env.INVOICES ?? 20000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const STAMP = "2026-03-02T08:15:00.000Z";

const t = await openTestDatabase({ migrate: true });
try {
  const raw = new Database(t.databasePath);
  raw.exec(`
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
    INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at)
    SELECT 'c' || i, 10000 + i, 'business', 'Kunde ' || i, '${STAMP}', '${STAMP}' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${INVOICES})
    INSERT INTO invoices (id, invoice_number, customer_id, status, title, invoice_date, due_date, vat_rate, created_at, updated_at)
    SELECT 'i' || i, 1000 + i, 'c' || (i % 200 + 1), CASE i % 5 WHEN 0 THEN 'draft' WHEN 1 THEN 'paid' ELSE 'sent' END,
           'Rechnung ' || i, '2026-02-01', '2026-02-15', 19, '${STAMP}', '${STAMP}' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${INVOICES})
    INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, created_at, updated_at)
    SELECT 'it' || i || '-' || k.no, 'i' || i, k.no, 'Position', 1.5 + k.no, 'm²', 12.35 + (i % 7), '${STAMP}', '${STAMP}'
      FROM n, (SELECT 1 AS no UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6) k;
    ANALYZE;`);

  // The same figures in one statement, each invoice's gross rounded to the cent.
  const aggregate = raw.prepare(`
    WITH gross AS (
      SELECT i.id, ROUND(ROUND(SUM(ROUND(it.quantity * it.unit_price, 2)), 2) * (1 + i.vat_rate / 100.0), 2) AS gross
        FROM invoices i JOIN invoice_items it ON it.invoice_id = i.id
       WHERE i.status NOT IN ('draft', 'cancelled') GROUP BY i.id)
    SELECT (SELECT COUNT(*) FROM customers) AS customers, (SELECT COUNT(*) FROM projects) AS projects,
           (SELECT COUNT(*) FROM employees) AS employees, (SELECT SUM(gross) FROM gross) AS invoice_gross`);

  const figures = await loadOverviewStatistics(); // warm both paths once
  aggregate.get();
  let loaderMs = 0;
  let directMs = 0;
  for (let round = 0; round < ROUNDS; round += 1) {
    let started = performance.now();
    await loadOverviewStatistics();
    loaderMs += performance.now() - started;
    started = performance.now();
    aggregate.get();
    directMs += performance.now() - started;
  }
  raw.close();
  console.log(`${INVOICES} invoices with 6 items each, ${ROUNDS} rounds; gross ${figures.invoiceGrossTotal.toFixed(2)}`);
  console.log(`loadOverviewStatistics: ${(loaderMs / ROUNDS).toFixed(1)} ms per load, one SQL aggregate: ${(directMs / ROUNDS).toFixed(1)} ms per load`);
  console.log(`ratio loader / aggregate: ${(loaderMs / directMs).toFixed(2)}`);
} finally {
  t.dispose();
}
