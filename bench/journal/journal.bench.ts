// loadInvoiceJournal as the journal page calls it on opening and on every
// "Anwenden": three reads through the SQL plugin and the printed cent totals
// in TypeScript, against one grouped query with SQLite's own sums, straight
// through better-sqlite3. Vitest's summary prints how many times faster the
// baseline runs.
// Run: bench/journal/run.sh

import type BetterSqlite3 from "better-sqlite3";
import { createRequire } from "node:module";
import { bench, describe } from "vitest";
import { getDb } from "../../ui/db/database";
import { ensureInvoiceAuditTables } from "../../ui/db/ensureTables";
import { loadInvoiceJournal } from "../../ui/areas/invoices/invoiceJournalQuery";
import { ensureAllPaymentTables, seedPaymentCustomer } from "../../ui/areas/payments/paymentFixtures";
import { openTestDatabase } from "../../ui/test/testDatabase";

const Database = createRequire(new URL("../../ui/package.json", import.meta.url))("better-sqlite3") as typeof BetterSqlite3;

const INVOICES = 5_000;
const ITEMS = 5;
const ALLOCATIONS = 6_000;
const REVERSALS = 500;
const LINKS = 300;
const STAMP = "2026-03-02T08:15:00.000Z";

const t = await openTestDatabase({ migrate: true });
await seedPaymentCustomer();
await ensureAllPaymentTables();
await ensureInvoiceAuditTables(await getDb());
const raw = new Database(t.databasePath);
raw.transaction(() => {
  const invoice = raw.prepare(
    "INSERT INTO invoices (id, invoice_number, customer_id, status, vat_rate, invoice_date, due_date, created_at, updated_at) VALUES (?, ?, 'c-1', 'sent', 19, ?, ?, ?, ?)",
  );
  const item = raw.prepare(
    "INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
  );
  for (let i = 0; i < INVOICES; i++) {
    const day = `2026-0${1 + (i % 9)}-15`;
    invoice.run(`i-${i}`, 10_000 + i, day, day, STAMP, STAMP);
    for (let p = 0; p < ITEMS; p++) item.run(`i-${i}-${p}`, `i-${i}`, p, 1.5 + (p % 3), 12.34 + ((i + p) % 50), STAMP, STAMP);
  }
  const allocation = raw.prepare(
    "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at) VALUES (?, ?, ?, 'outgoing', ?, '2026-03-02', ?)",
  );
  for (let a = 0; a < ALLOCATIONS; a++) allocation.run(`a-${a}`, `t-${a}`, `i-${(a * 7) % INVOICES}`, 20 + (a % 40), STAMP);
  const reversal = raw.prepare("INSERT INTO payment_allocation_reversals (id, allocation_id, reversed_amount) VALUES (?, ?, ?)");
  for (let r = 0; r < REVERSALS; r++) reversal.run(`r-${r}`, `a-${r * 11}`, 5);
  const link = raw.prepare(
    "INSERT INTO invoice_links (id, source_invoice_id, target_invoice_id, relation_type, created_at) VALUES (?, ?, ?, ?, ?)",
  );
  for (let l = 0; l < LINKS; l++) link.run(`l-${l}`, `i-${l * 2}`, `i-${l * 2 + 1}`, l % 2 === 0 ? "storno" : "correction", STAMP);
})();

const GROUPED = raw.prepare(`
  SELECT i.id, i.invoice_number, i.invoice_date, c.company, p.project_number,
         COALESCE(n.net, 0) AS net, COALESCE(n.net, 0) * (1 + i.vat_rate / 100.0) AS gross, COALESCE(pd.paid, 0) AS paid,
         (SELECT l.relation_type FROM invoice_links l WHERE l.source_invoice_id = i.id OR l.target_invoice_id = i.id ORDER BY l.created_at DESC LIMIT 1) AS relation
  FROM invoices i
  JOIN customers c ON c.id = i.customer_id
  LEFT JOIN projects p ON p.id = i.project_id
  LEFT JOIN (SELECT invoice_id, SUM(quantity * unit_price) AS net FROM invoice_items GROUP BY invoice_id) n ON n.invoice_id = i.id
  LEFT JOIN (SELECT a.invoice_id, SUM(a.allocated_amount) - COALESCE(SUM(r.reversed), 0) AS paid
             FROM payment_allocations a
             LEFT JOIN (SELECT allocation_id, SUM(reversed_amount) AS reversed FROM payment_allocation_reversals GROUP BY allocation_id) r
               ON r.allocation_id = a.id
             WHERE a.invoice_type = 'outgoing' GROUP BY a.invoice_id) pd ON pd.invoice_id = i.id
  ORDER BY i.invoice_date, i.invoice_number`);

describe(`invoice journal over ${INVOICES} invoices`, () => {
  bench("one grouped query through better-sqlite3 (baseline)", () => {
    if (GROUPED.all().length !== INVOICES) throw new Error("rows missing");
  });

  bench("loadInvoiceJournal through the Node SQL plugin", async () => {
    const rows = await loadInvoiceJournal({});
    if (rows.length !== INVOICES) throw new Error(`listed ${rows.length}, expected ${INVOICES}`);
  });
});
