// listOpenReceivables as the receivables, matching and overview pages call it
// on every load: four grouped reads through the SQL plugin and the printed
// cent totals in TypeScript, against the least any open-item list must do,
// one grouped query with SQLite's own sums, straight through better-sqlite3.
// Vitest's summary prints how many times faster the baseline runs.
// Run: bench/payment-open-items/run.sh

import type BetterSqlite3 from "better-sqlite3";
import { createRequire } from "node:module";
import { bench, describe } from "vitest";
import { ensureAllPaymentTables, seedPaymentCustomer } from "../../ui/areas/payments/paymentFixtures";
import { listOpenReceivables } from "../../ui/areas/payments/payments";
import { openTestDatabase } from "../../ui/test/testDatabase";

// Loaded from the interface's own dependencies, which this folder lies outside.
const Database = createRequire(new URL("../../ui/package.json", import.meta.url))("better-sqlite3") as typeof BetterSqlite3;

const INVOICES = 5_000;
const ITEMS = 5;
const ALLOCATIONS = 6_000;
const REVERSALS = 500;
const STAMP = "2026-03-02T08:15:00.000Z";

const t = await openTestDatabase({ migrate: true });
await seedPaymentCustomer();
await ensureAllPaymentTables();
const raw = new Database(t.databasePath);
raw.transaction(() => {
  const invoice = raw.prepare(
    "INSERT INTO invoices (id, invoice_number, customer_id, status, vat_rate, due_date, created_at, updated_at) VALUES (?, ?, 'c-1', 'sent', 19, ?, ?, ?)",
  );
  const item = raw.prepare(
    "INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
  );
  for (let i = 0; i < INVOICES; i++) {
    invoice.run(`i-${i}`, 10_000 + i, `2026-0${1 + (i % 9)}-15`, STAMP, STAMP);
    for (let p = 0; p < ITEMS; p++) item.run(`i-${i}-${p}`, `i-${i}`, p, 1.5 + (p % 3), 12.34 + ((i + p) % 50), STAMP, STAMP);
  }
  const allocation = raw.prepare(
    "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at) VALUES (?, ?, ?, 'outgoing', ?, '2026-03-02', ?)",
  );
  for (let a = 0; a < ALLOCATIONS; a++) allocation.run(`a-${a}`, `t-${a}`, `i-${(a * 7) % INVOICES}`, 20 + (a % 40), STAMP);
  const reversal = raw.prepare("INSERT INTO payment_allocation_reversals (id, allocation_id, reversed_amount) VALUES (?, ?, ?)");
  for (let r = 0; r < REVERSALS; r++) reversal.run(`r-${r}`, `a-${r * 11}`, 5);
})();

const GROUPED = raw.prepare(`
  SELECT i.id, i.invoice_number, i.due_date,
         COALESCE(n.net, 0) * (1 + i.vat_rate / 100.0) - COALESCE(p.paid, 0) AS open
  FROM invoices i
  LEFT JOIN (SELECT invoice_id, SUM(quantity * unit_price) AS net FROM invoice_items GROUP BY invoice_id) n ON n.invoice_id = i.id
  LEFT JOIN (SELECT a.invoice_id, SUM(a.allocated_amount) - COALESCE(SUM(r.reversed), 0) AS paid
             FROM payment_allocations a
             LEFT JOIN (SELECT allocation_id, SUM(reversed_amount) AS reversed FROM payment_allocation_reversals GROUP BY allocation_id) r
               ON r.allocation_id = a.id
             WHERE a.invoice_type = 'outgoing' GROUP BY a.invoice_id) p ON p.invoice_id = i.id
  WHERE i.status NOT IN ('draft', 'cancelled')
    AND COALESCE(n.net, 0) * (1 + i.vat_rate / 100.0) - COALESCE(p.paid, 0) > 0.005
  ORDER BY i.due_date, i.invoice_number`);

const expected = (await listOpenReceivables()).length;

describe(`open items over ${INVOICES} issued invoices`, () => {
  bench("one grouped query through better-sqlite3 (baseline)", () => {
    if (GROUPED.all().length === 0) throw new Error("no open items");
  });

  bench("listOpenReceivables through the Node SQL plugin", async () => {
    const rows = await listOpenReceivables();
    if (rows.length !== expected) throw new Error(`listed ${rows.length}, expected ${expected}`);
  });
});
