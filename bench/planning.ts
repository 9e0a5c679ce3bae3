// The planning board's loads (projects, assignments, then every project's
// hour budget from its quote items) for 400 projects whose quotes hold 30
// items each and 10,000 assignments, the way the page loads them (repository
// calls through the SQL plugin), against one SELECT of those quote items sent
// straight to better-sqlite3 on the same file. Prints the ratio; no time is
// asserted.
//
//   cd ui && npx vite-node ../bench/planning.ts      (PROJECTS=400, ITEMS=30, ASSIGNMENTS=10000, ROUNDS=5)
import Database from "better-sqlite3";
import { getDb } from "../ui/db/database";
import { ensureItemTypeColumns } from "../ui/db/ensureTables";
import { listProjectAssignments } from "../ui/areas/projects/employees";
import { loadProjectBudgets } from "../ui/areas/projects/planning";
import { listProjects } from "../ui/areas/projects/projects";
import { openTestDatabase } from "../ui/test/testDatabase";

const PROJECTS = Number(process.env.PROJECTS ?? 400);
const ITEMS = Number(process.env.ITEMS ?? 30);
const ASSIGNMENTS = Number(process.env.ASSIGNMENTS ?? 10000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const STAMP = "2026-03-02T08:15:00.000Z";

const t = await openTestDatabase({ migrate: true });
try {
  await ensureItemTypeColumns(await getDb());
  const raw = new Database(t.databasePath);
  raw.exec(`
    INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at)
    VALUES ('c1', 10001, 'business', 'Kunde', '${STAMP}', '${STAMP}');
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
    INSERT INTO service_catalog (id, service_number, name, time_per_unit, created_at, updated_at)
    SELECT 's' || i, '' || i, 'Leistung ' || i, 5 + i % 20, '${STAMP}', '${STAMP}' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20)
    INSERT INTO employees (id, employee_number, first_name, last_name, created_at, updated_at)
    SELECT 'e' || i, 100 + i, 'Vorname' || i, 'Nachname' || i, '${STAMP}', '${STAMP}' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${PROJECTS})
    INSERT INTO quotes (id, quote_number, customer_id, title, created_at, updated_at)
    SELECT 'q' || i, 1000 + i, 'c1', 'Angebot ' || i, '${STAMP}', '${STAMP}' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${PROJECTS}),
                   k(no) AS (SELECT 1 UNION ALL SELECT no + 1 FROM k WHERE no < ${ITEMS})
    INSERT INTO quote_items (id, quote_id, position, description, quantity, unit, unit_price, service_id, item_type, created_at, updated_at)
    SELECT 'qi' || i || '-' || no, 'q' || i, no, 'Position', 2.5 + no, 'm²', 12, 's' || (1 + (i + no) % 50),
           CASE WHEN no % 10 = 0 THEN 'text' ELSE 'position' END, '${STAMP}', '${STAMP}' FROM n, k;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${PROJECTS})
    INSERT INTO projects (id, project_number, customer_id, quote_id, status, title, created_at, updated_at)
    SELECT 'p' || i, 1000 + i, 'c1', 'q' || i, 'active', 'Projekt ' || i, '${STAMP}', '${STAMP}' FROM n;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ASSIGNMENTS})
    INSERT INTO project_assignments (id, project_id, employee_id, work_date, planned_hours, created_at, updated_at)
    SELECT 'a' || i, 'p' || (1 + i % ${PROJECTS}), 'e' || (1 + i % 20), date('2026-01-05', '+' || (i % 300) || ' days'), 8,
           '${STAMP}', '${STAMP}' FROM n;
    ANALYZE;`);

  const quoteItems = raw.prepare(
    "SELECT qi.* FROM quote_items qi JOIN projects p ON p.quote_id = qi.quote_id ORDER BY qi.quote_id, qi.position",
  );

  async function boardLoads() {
    const projects = await listProjects();
    const assignments = await listProjectAssignments();
    const budgets = await loadProjectBudgets(projects);
    return { projects, assignments, budgets };
  }

  const first = await boardLoads(); // warm both paths once
  const rows = quoteItems.all().length;
  let boardMs = 0;
  let directMs = 0;
  for (let round = 0; round < ROUNDS; round += 1) {
    let started = performance.now();
    await boardLoads();
    boardMs += performance.now() - started;
    started = performance.now();
    quoteItems.all();
    directMs += performance.now() - started;
  }
  raw.close();
  const budgetSum = [...first.budgets.values()].reduce<number>((sum, hours) => sum + (hours ?? 0), 0);
  console.log(
    `${first.projects.length} projects, ${rows} quote items, ${first.assignments.length} assignments, ${ROUNDS} rounds; budgets ${budgetSum.toFixed(1)} h`,
  );
  console.log(`board loads: ${(boardMs / ROUNDS).toFixed(1)} ms, one SELECT of the quote items: ${(directMs / ROUNDS).toFixed(1)} ms`);
  console.log(`ratio board / SELECT: ${(boardMs / directMs).toFixed(2)}`);
} finally {
  t.dispose();
}
