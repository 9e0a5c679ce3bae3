// The project archive file of a large project (150 invoices of 20 items with
// 3 measurement rows each, 3,000 time entries) in a firm of 50,000 time
// entries: write-and-verify, and the restore into a database that lost the
// project, each against JSON.stringify, write, read and JSON.parse of the same
// archive object in the same run. Prints both ratios; no time is asserted.
//
//   cd ui && npx vite-node ../bench/project-archive.ts    (ROUNDS=3, FIRM_ENTRIES=50000)
import Database from "better-sqlite3";
import fs from "node:fs";
import path from "node:path";
import { setInvokeImplementation, type InvokeArgs, type InvokeOptions } from "../ui/db/bridge";
import { invokeNative } from "../ui/test/nativeCli";
import { openTestDatabase } from "../ui/test/testDatabase";
import { ensureInvoiceAuditTables, ensurePaymentAndDunningTables } from "../ui/db/ensureTables";
import { getDb } from "../ui/db/database";
import { listProjects } from "../ui/areas/projects/projects";
import { buildProjectArchive } from "../ui/areas/projects/projectArchive";
import { restoreProjectArchiveData } from "../ui/areas/projects/projectArchiveRestore";
import { writeProjectArchive } from "../ui/areas/projects/projectArchiveWriter";

const ROUNDS = Number(process.env.ROUNDS ?? 3);
const FIRM_ENTRIES = Number(process.env.FIRM_ENTRIES ?? 50000);
const INVOICES = 150;
const ITEMS = 20;
const ROWS = 3;
const PROJECT_ENTRIES = 3000;
const STAMP = "2026-03-02T08:15:00.000Z";

const t = await openTestDatabase({ migrate: true });
const folder = path.join(t.root, "Archiv");
fs.mkdirSync(folder);
setInvokeImplementation(async (command: string, args: InvokeArgs, options?: InvokeOptions) => {
  if (command === "plugin:fs|write_text_file") {
    fs.writeFileSync(decodeURIComponent(options!.headers!.path), args as Uint8Array);
    return null;
  }
  if (command === "plugin:fs|read_text_file") return new Uint8Array(fs.readFileSync((args as { path: string }).path));
  if (command.startsWith("plugin:")) return t.plugin.invoke(command, args);
  return invokeNative(command, args, t.env);
});

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

try {
  const db = await getDb();
  await ensureInvoiceAuditTables(db);
  await ensurePaymentAndDunningTables(db);
  const raw = new Database(t.databasePath);
  const numbers = (count: number) => `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})`;
  raw.exec(`
    INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at) VALUES ('c-1', 10001, 'business', 'Haus AG', '${STAMP}', '${STAMP}');
    ${numbers(20)} INSERT INTO employees (id, employee_number, first_name, last_name, created_at, updated_at)
      SELECT 'e' || i, 100 + i, 'Vorname', 'Maler ' || i, '${STAMP}', '${STAMP}' FROM n;
    ${numbers(100)} INSERT INTO projects (id, project_number, customer_id, title, created_at, updated_at)
      SELECT 'p' || i, 1000 + i, 'c-1', 'Projekt ' || i, '${STAMP}', '${STAMP}' FROM n;
    ${numbers(FIRM_ENTRIES)} INSERT INTO time_entries (id, employee_id, project_id, work_date, start_time, end_time, break_minutes, created_at, updated_at)
      SELECT 'te' || i, 'e' || (i % 20 + 1), CASE WHEN i <= ${PROJECT_ENTRIES} THEN 'p1' ELSE 'p' || (i % 99 + 2) END,
             date('2024-01-01', '+' || (i % 700) || ' days'), '07:00', '15:30', 30, '${STAMP}', '${STAMP}' FROM n;
    ${numbers(INVOICES)} INSERT INTO invoices (id, invoice_number, customer_id, project_id, status, title, invoice_date, due_date, vat_rate, created_at, updated_at)
      SELECT 'i' || i, 1000 + i, 'c-1', 'p1', 'sent', 'Rechnung ' || i, '2026-02-01', '2026-02-15', 19, '${STAMP}', '${STAMP}' FROM n;
    ${numbers(INVOICES * ITEMS)} INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, created_at, updated_at)
      SELECT 'it' || i, 'i' || ((i - 1) / ${ITEMS} + 1), (i - 1) % ${ITEMS} + 1, 'Wände streichen', 10.625, 'm²', 12.5, '${STAMP}', '${STAMP}' FROM n;
    ${numbers(INVOICES * ITEMS * ROWS)} INSERT INTO invoice_measurements (id, invoice_item_id, sort_order, label, calculation_type, formula, length, width, height, factor, sign, result, created_at, updated_at)
      SELECT 'im' || i, 'it' || ((i - 1) / ${ROWS} + 1), (i - 1) % ${ROWS} + 1, 'Wand', 'area', '', 4.25, 2.5, 0, 1, 1, 10.625, '${STAMP}', '${STAMP}' FROM n;
    ANALYZE;`);

  const project = (await listProjects()).find((entry) => entry.id === "p1")!;
  const archive = await buildProjectArchive(project);
  const baselineFile = path.join(folder, "baseline.json");

  const baselineMs: number[] = [];
  const writeMs: number[] = [];
  const restoreMs: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    let started = performance.now();
    fs.writeFileSync(baselineFile, JSON.stringify(archive, null, 2));
    JSON.parse(fs.readFileSync(baselineFile, "utf8"));
    baselineMs.push(performance.now() - started);

    started = performance.now();
    await writeProjectArchive(project, folder);
    writeMs.push(performance.now() - started);

    // The project gone with its invoices and time entries: everything comes back.
    raw.exec("DELETE FROM invoices WHERE project_id = 'p1'; DELETE FROM time_entries WHERE project_id = 'p1'; DELETE FROM projects WHERE id = 'p1';");
    started = performance.now();
    await restoreProjectArchiveData(archive);
    restoreMs.push(performance.now() - started);
  }
  const counts = raw.prepare("SELECT (SELECT COUNT(*) FROM time_entries) AS entries, (SELECT COUNT(*) FROM invoice_measurements) AS rows").get() as { entries: number; rows: number };
  raw.close();
  const baseline = median(baselineMs);
  console.log(`${INVOICES} invoices × ${ITEMS} items × ${ROWS} rows, ${PROJECT_ENTRIES} of ${counts.entries} time entries, ${counts.rows} rows after the last restore; ${ROUNDS} rounds`);
  console.log(`stringify+write+read+parse: ${baseline.toFixed(1)} ms, write and verify: ${median(writeMs).toFixed(1)} ms, restore: ${median(restoreMs).toFixed(1)} ms`);
  console.log(`ratio write-and-verify / baseline: ${(median(writeMs) / baseline).toFixed(2)}`);
  console.log(`ratio restore / baseline: ${(median(restoreMs) / baseline).toFixed(2)}`);
} finally {
  t.dispose();
}
