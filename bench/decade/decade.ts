// Ten years of a painting firm's data in one file, written into the schema
// the program itself creates (the full migration and every ensure step), so
// the benchmarks meet the tables, columns and indexes a user's file has.
// Deterministic: every value follows from its row number, no randomness, so
// two runs write the same rows.
//
//   cd ui && npx vite-node ../bench/decade/seed.ts <target.db> [divisor]
//
// (seed.ts is the command; the benchmarks import writeDecade from here.)
//
// divisor 1 (the default) writes the decade: 3,000 customers, 8,000 quotes
// with 64,000 items, 5,000 projects, 30,000 invoices with 300,000 items,
// 29,700 payments, 100,002 booking lines, 20,000 time entries and 3,000
// dunning entries; divisor 600 writes the same shape at 1/600.
//
// Amounts are chosen so that the cent arithmetic can be done in integers here:
// a quantity is a whole number of halves, a price a whole number of cents, so
// each line, the VAT and the gross below are the figures documentTotals gives,
// and every paid invoice is paid to the cent.
import type BetterSqlite3 from "better-sqlite3";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { getDb } from "../../ui/db/database";
import { openTestDatabase, runEveryEnsure } from "../../ui/test/testDatabase";

// Outside ui/ the package is found from ui/, as the program's own tests find it.
const Database = createRequire(new URL("../../ui/package.json", import.meta.url))("better-sqlite3") as typeof BetterSqlite3;

export interface DecadeCounts {
  customers: number;
  quotes: number;
  quoteItemsPerQuote: number;
  projects: number;
  invoices: number;
  invoiceItemsPerInvoice: number;
  employees: number;
  timeEntries: number;
  dunningEntries: number;
  bookingBatches: number;
}

export function decadeCounts(divisor = 1): DecadeCounts {
  const scaled = (n: number) => Math.max(1, Math.round(n / divisor));
  return {
    customers: scaled(3000),
    quotes: scaled(8000),
    quoteItemsPerQuote: 8,
    projects: scaled(5000),
    invoices: scaled(30000),
    invoiceItemsPerInvoice: 10,
    employees: Math.max(2, Math.round(20 / Math.sqrt(divisor))),
    timeEntries: scaled(20000),
    dunningEntries: scaled(3000),
    // three lines each: debtor, revenue, output tax
    bookingBatches: scaled(33334),
  };
}

// The first and the last day the invoices, quotes and time entries cover.
export const DECADE_START = "2016-01-01";
export const DECADE_DAYS = 3652;
const STAMP = "2026-01-05T07:00:00.000Z";

// One invoice in a hundred stays open (the others are paid in full), one in a
// thousand is a draft; one in ten carries 7 % VAT.
export async function writeDecade(target: string, divisor = 1): Promise<DecadeCounts> {
  const counts = decadeCounts(divisor);
  const t = await openTestDatabase({ migrate: true });
  try {
    await runEveryEnsure(await getDb());
    const raw = new Database(t.databasePath);
    fillDecade(raw, counts);
    raw.close();
    // Close every handle before the copy: a WAL file left behind would hold
    // rows the copy lacks.
    t.plugin.close();
    fs.mkdirSync(path.dirname(path.resolve(target)), { recursive: true });
    fs.copyFileSync(t.databasePath, target, fs.constants.COPYFILE_EXCL);
  } finally {
    t.dispose();
  }
  return counts;
}

// The decade's rows, written in one transaction into an open file that has
// the tables already: a file set up by the full migration, or one whose
// tables the program created itself on first use.
export function fillDecade(raw: BetterSqlite3.Database, counts: DecadeCounts): void {
  const n = (count: number) => `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})`;
  const spread = (count: number) => `date('${DECADE_START}', '+' || ((i - 1) * ${DECADE_DAYS} / ${count}) || ' days')`;
  const c = counts;
  raw.exec("BEGIN");
  raw.exec(`
    ${n(c.customers)}
    INSERT INTO customers (id, customer_number, customer_type, company, first_name, last_name, street, house_number, postal_code, city, email, created_at, updated_at)
    SELECT 'c' || i, 10000 + i, CASE WHEN i % 3 = 0 THEN 'private' ELSE 'business' END,
           CASE WHEN i % 3 = 0 THEN '' ELSE 'Firma ' || i || ' GmbH' END, 'Vorname' || i, 'Nachname' || i,
           'Hauptstraße', CAST(i % 120 + 1 AS TEXT), printf('%05d', 10000 + i * 7 % 89999), 'Stadt ' || (i % 150),
           'kunde' || i || '@example.de', '${STAMP}', '${STAMP}' FROM n;

    ${n(c.employees)}
    INSERT INTO employees (id, employee_number, first_name, last_name, role, created_at, updated_at)
    SELECT 'e' || i, 100 + i, 'Maler' || i, 'Mitarbeiter' || i, 'Geselle', '${STAMP}', '${STAMP}' FROM n;

    ${n(c.quotes)}
    INSERT INTO quotes (id, quote_number, customer_id, status, title, valid_until, vat_rate, created_at, updated_at)
    SELECT 'q' || i, 20000 + i, 'c' || ((i - 1) % ${c.customers} + 1),
           CASE i % 4 WHEN 0 THEN 'draft' WHEN 1 THEN 'accepted' WHEN 2 THEN 'sent' ELSE 'rejected' END,
           'Angebot Malerarbeiten ' || i, date(${spread(c.quotes)}, '+30 days'), 19,
           ${spread(c.quotes)} || 'T08:00:00.000Z', ${spread(c.quotes)} || 'T08:00:00.000Z' FROM n;

    ${n(c.quotes * c.quoteItemsPerQuote)}
    INSERT INTO quote_items (id, quote_id, position, description, quantity, unit, unit_price, created_at, updated_at)
    SELECT 'qi' || i, 'q' || ((i - 1) / ${c.quoteItemsPerQuote} + 1), (i - 1) % ${c.quoteItemsPerQuote} + 1,
           'Wandfläche streichen, Position ' || i, ((i * 7) % 40 + 1) / 2.0, 'm²', (500 + (i * 13) % 9000) / 100.0,
           '${STAMP}', '${STAMP}' FROM n;

    ${n(c.projects)}
    INSERT INTO projects (id, project_number, customer_id, quote_id, status, title, start_date, end_date, created_at, updated_at)
    SELECT 'p' || i, 30000 + i, 'c' || ((i - 1) % ${c.customers} + 1), CASE WHEN i <= ${c.quotes} THEN 'q' || i END,
           CASE WHEN i % 10 = 0 THEN 'active' ELSE 'completed' END, 'Projekt ' || i,
           ${spread(c.projects)}, date(${spread(c.projects)}, '+14 days'), '${STAMP}', '${STAMP}' FROM n;

    ${n(c.invoices)}
    INSERT INTO invoices (id, invoice_number, customer_id, project_id, status, title, invoice_date, due_date, vat_rate, created_at, updated_at)
    SELECT 'i' || i, 40000 + i, 'c' || ((i - 1) % ${c.customers} + 1), 'p' || ((i - 1) % ${c.projects} + 1),
           CASE WHEN i % 1000 = 507 THEN 'draft' WHEN i % 100 = 7 THEN 'sent' ELSE 'paid' END,
           'Rechnung Malerarbeiten ' || i, ${spread(c.invoices)}, date(${spread(c.invoices)}, '+14 days'),
           CASE WHEN i % 10 = 3 THEN 7 ELSE 19 END, '${STAMP}', '${STAMP}' FROM n;

    ${n(c.invoices * c.invoiceItemsPerInvoice)}
    INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, created_at, updated_at)
    SELECT 'ii' || i, 'i' || ((i - 1) / ${c.invoiceItemsPerInvoice} + 1), (i - 1) % ${c.invoiceItemsPerInvoice} + 1,
           'Decke und Wände streichen, Position ' || i, ((i * 7) % 40 + 1) / 2.0, 'm²', (500 + (i * 13) % 9000) / 100.0,
           '${STAMP}', '${STAMP}' FROM n;`);

  // Whole-cent totals per invoice, by integer arithmetic on the halves and
  // cents the items were made of (halves away from zero; all positive).
  raw.exec(`
    CREATE TEMP TABLE seeded_totals AS
    SELECT inv.id, inv.invoice_number, inv.customer_id, inv.invoice_date, inv.vat_rate, inv.status, lines.net,
           (lines.net * CAST(inv.vat_rate AS INTEGER) + 50) / 100 AS vat
      FROM invoices inv
      JOIN (SELECT invoice_id, SUM(((CAST(ROUND(quantity * 2) AS INTEGER)) * CAST(ROUND(unit_price * 100) AS INTEGER) + 1) / 2) AS net
              FROM invoice_items GROUP BY invoice_id) lines ON lines.invoice_id = inv.id;

    INSERT INTO invoice_payments (id, invoice_id, amount, payment_date, reference, created_at)
    SELECT 'pay' || substr(id, 2), id, (net + vat) / 100.0, date(invoice_date, '+10 days'), 'RE ' || invoice_number, '${STAMP}'
      FROM seeded_totals WHERE status = 'paid';
    INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at)
    SELECT 'manual-payment-' || p.id, 'manual-' || p.id, p.invoice_id, 'outgoing', p.amount, p.payment_date, '${STAMP}'
      FROM invoice_payments p;

    ${n(c.timeEntries)}
    INSERT INTO time_entries (id, employee_id, project_id, work_date, start_time, end_time, break_minutes, note, created_at, updated_at)
    SELECT 't' || i, 'e' || ((i - 1) % ${c.employees} + 1), 'p' || ((i - 1) % ${c.projects} + 1), ${spread(c.timeEntries)},
           '07:00', '15:30', 30, '', '${STAMP}', '${STAMP}' FROM n;

    ${n(c.dunningEntries)}
    INSERT INTO dunning_entries (id, invoice_id, level, dunning_date, fee, note, created_at)
    SELECT 'd' || i, 'i' || (i * 10), 1 + i % 3, date(${spread(c.dunningEntries)}, '+21 days'), CASE i % 3 WHEN 0 THEN 0 WHEN 1 THEN 5 ELSE 10 END,
           '', '${STAMP}' FROM n WHERE i * 10 <= ${c.invoices};

    ${n(c.bookingBatches)}
    INSERT INTO booking_batches (id, booking_date, document_type, document_id, reference, text, status, total_debit, total_credit, created_at, posted_at)
    SELECT 'b' || i, COALESCE(t.invoice_date, ${spread(c.bookingBatches)}),
           CASE WHEN t.id IS NULL THEN 'manual' ELSE 'outgoing_invoice' END, t.id,
           COALESCE(CAST(t.invoice_number AS TEXT), 'U' || i), 'Buchung ' || i, 'posted',
           COALESCE((t.net + t.vat) / 100.0, 119), COALESCE((t.net + t.vat) / 100.0, 119), '${STAMP}', '${STAMP}'
      FROM n LEFT JOIN seeded_totals t ON t.id = 'i' || i AND t.status <> 'draft';
    INSERT INTO booking_links (id, source_type, source_id, booking_batch_id, link_type, created_at)
    SELECT 'bl' || id, 'outgoing_invoice', document_id, id, 'primary', '${STAMP}' FROM booking_batches WHERE document_type = 'outgoing_invoice';
    INSERT INTO booking_lines (id, batch_id, line_no, account, side, amount, tax_rate, tax_kind, party_type, party_id, description, created_at)
    SELECT b.id || '-1', b.id, 1, '1400', 'debit', b.total_debit, 0, '', 'debtor', t.customer_id, 'Debitor', '${STAMP}'
      FROM booking_batches b LEFT JOIN seeded_totals t ON t.id = b.document_id
    UNION ALL
    SELECT b.id || '-2', b.id, 2, CASE WHEN COALESCE(t.vat_rate, 19) = 7 THEN '8300' ELSE '8400' END, 'credit',
           COALESCE(t.net / 100.0, 100), COALESCE(t.vat_rate, 19), 'revenue', '', NULL, 'Erlös', '${STAMP}'
      FROM booking_batches b LEFT JOIN seeded_totals t ON t.id = b.document_id
    UNION ALL
    SELECT b.id || '-3', b.id, 3, CASE WHEN COALESCE(t.vat_rate, 19) = 7 THEN '1771' ELSE '1776' END, 'credit',
           COALESCE(t.vat / 100.0, 19), COALESCE(t.vat_rate, 19), 'output', '', NULL, 'Umsatzsteuer', '${STAMP}'
      FROM booking_batches b LEFT JOIN seeded_totals t ON t.id = b.document_id;
    DROP TABLE seeded_totals;`);
  raw.exec("COMMIT");
}
