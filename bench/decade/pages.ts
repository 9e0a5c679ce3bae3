// The pages that show money totals, loaded the way each page loads them
// (repository, the host's SQL plugin through lasuro-command-cli, totals summed
// by line_cents / vat_cents) on the decade file, each against one statement of
// the same figures through the same plugin (SQLite's own ROUND, no mapping).
// While each page loads, a one-row select is due every 5 ms; its slowest
// answer is how long the window would wait. Prints medians and ratios;
// asserts nothing.
//
//   bench/decade/run.sh        (DECADE_FILE=<file> reuses a written file; ROUNDS=5)
import { getDb } from "../../ui/db/database";
import { loadDashboardStatistics } from "../../ui/areas/dashboard/dashboard";
import { loadInvoiceJournal } from "../../ui/areas/invoices/invoiceJournalQuery";
import { listUnreconciledIncoming } from "../../ui/areas/banking/cashBank";
import { listOpenReceivables } from "../../ui/areas/payments/payments";
import { loadOverviewStatistics } from "../../ui/areas/reports/overviewStatistics";
import { openTestDatabase } from "../../ui/test/testDatabase";
import { decadeFile, median, nativeSelect, oneRowLatency, throughNativePlugin } from "./support";
const ROUNDS = Number(process.env.ROUNDS ?? 5);

const file = await decadeFile();
const t = await openTestDatabase({ copyFrom: file, migrate: true });
throughNativePlugin(t);
const year = String(new Date().getFullYear() - 1);

// Each invoice's gross by SQLite's ROUND: the figures, not their exact rule.
const GROSS = `SELECT i.id, i.status, i.invoice_date, i.due_date,
       ROUND(ROUND(SUM(ROUND(it.quantity * it.unit_price, 2)), 2) * (1 + i.vat_rate / 100.0), 2) AS gross
  FROM invoices i JOIN invoice_items it ON it.invoice_id = i.id`;
const PAID = "SELECT invoice_id, SUM(allocated_amount) AS paid FROM payment_allocations WHERE invoice_type = 'outgoing' GROUP BY invoice_id";

interface Page {
  name: string;
  load: () => Promise<unknown>;
  baseline: string;
}

const pages: Page[] = [
  {
    name: "Auswertungen",
    load: loadOverviewStatistics,
    baseline: (`WITH g AS (${GROSS} WHERE i.status NOT IN ('draft', 'cancelled') GROUP BY i.id)
      SELECT (SELECT COUNT(*) FROM customers), (SELECT COUNT(*) FROM projects), (SELECT SUM(gross) FROM g),
             (SELECT SUM(g.gross - COALESCE(p.paid, 0)) FROM g LEFT JOIN (${PAID}) p ON p.invoice_id = g.id WHERE g.gross - COALESCE(p.paid, 0) > 0.005)`),
  },
  {
    name: "Rechnungsausgangsbuch (alle Jahre, wie beim Öffnen)",
    load: () => loadInvoiceJournal({}),
    baseline: (`${GROSS} JOIN customers c ON c.id = i.customer_id GROUP BY i.id ORDER BY i.invoice_date, i.invoice_number`),
  },
  {
    name: `Rechnungsausgangsbuch ${year}`,
    load: () => loadInvoiceJournal({ from: `${year}-01-01`, to: `${year}-12-31` }),
    baseline: (
      `${GROSS} JOIN customers c ON c.id = i.customer_id WHERE i.invoice_date BETWEEN '${year}-01-01' AND '${year}-12-31' GROUP BY i.id ORDER BY i.invoice_date, i.invoice_number`,
    ),
  },
  {
    name: "Offene Posten",
    load: listOpenReceivables,
    baseline: (`SELECT g.*, COALESCE(p.paid, 0) AS paid FROM (${GROSS} WHERE i.status NOT IN ('draft', 'cancelled') GROUP BY i.id) g
      LEFT JOIN (${PAID}) p ON p.invoice_id = g.id WHERE g.gross - COALESCE(p.paid, 0) > 0.005 ORDER BY g.due_date`),
  },
  {
    name: "OP-Abgleich",
    load: async () => Promise.all([listUnreconciledIncoming("2000-01-01", "2100-12-31"), listOpenReceivables()]),
    baseline: (`SELECT g.*, COALESCE(p.paid, 0) AS paid FROM (${GROSS} WHERE i.status NOT IN ('draft', 'cancelled') GROUP BY i.id) g
      LEFT JOIN (${PAID}) p ON p.invoice_id = g.id WHERE g.gross - COALESCE(p.paid, 0) > 0.005 ORDER BY g.due_date`),
  },
  {
    name: "Dashboard",
    load: loadDashboardStatistics,
    baseline: (`SELECT substr(invoice_date, 1, 7) AS month, status, SUM(gross) FROM (${GROSS} GROUP BY i.id) GROUP BY month, status`),
  },
];

try {
  const db = await getDb();
  console.log(`decade file ${file}, ${ROUNDS} rounds per page, medians`);
  for (const page of pages) {
    await page.load(); // warm both once
    await nativeSelect(t, page.baseline);
    const loads: number[] = [];
    const direct: number[] = [];
    const waits: number[] = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      let started = performance.now();
      waits.push(await oneRowLatency(db, page.load));
      loads.push(performance.now() - started);
      started = performance.now();
      await nativeSelect(t, page.baseline);
      direct.push(performance.now() - started);
    }
    const [l, d] = [median(loads), median(direct)];
    console.log(
      `${page.name}: page ${l.toFixed(0)} ms, one statement ${d.toFixed(0)} ms, ratio ${(l / d).toFixed(2)}; slowest one-row select meanwhile ${Math.max(...waits).toFixed(0)} ms`,
    );
  }
} finally {
  t.dispose();
}
