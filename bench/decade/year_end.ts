// Year-end on the decade file: the outgoing invoice journal of one year as a
// PDF (the page's road: journal rows, every row's payments, the HTML, the
// native export_journal_pdf) against the converter alone, weasyprint on the
// same HTML; and the tax adviser's evaluation of the year (the accounting
// overview's two reads) against one statement of the same figures. SQL goes
// to the host's own plugin through lasuro-command-cli. While the journal is
// made, a one-row select is due every 5 ms; its slowest answer is how long
// the window would wait. Prints medians and ratios; asserts nothing.
//
//   bench/decade/run.sh        (DECADE_FILE=<file> reuses a written file; PDF_ROUNDS=1, ROUNDS=5)
import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { getDb } from "../../ui/db/database";
import { listIncomingInvoicesForPeriod, listOutgoingInvoicesForPeriod } from "../../ui/areas/accounting/incomingInvoices";
import { journalHtml, loadPaymentsOfRows } from "../../ui/areas/invoices/invoiceJournalExport";
import { loadInvoiceJournal } from "../../ui/areas/invoices/invoiceJournalQuery";
import { invokeNativeAsync } from "../../ui/test/nativeCliAsync";
import { openTestDatabase } from "../../ui/test/testDatabase";
import { decadeFile, median, nativeSelect, oneRowLatency, throughNativePlugin } from "./support";

const PDF_ROUNDS = Number(process.env.PDF_ROUNDS ?? 1);
const ROUNDS = Number(process.env.ROUNDS ?? 5);

function weasyprint(input: string, output: string): Promise<void> {
  return new Promise((resolve, reject) => {
    execFile("weasyprint", [input, output], { maxBuffer: 64 * 1024 * 1024 }, (error, _stdout, stderr) =>
      error ? reject(new Error(`weasyprint: ${stderr || error.message}`)) : resolve(),
    );
  });
}

const file = await decadeFile();
const t = await openTestDatabase({ copyFrom: file, migrate: true });
throughNativePlugin(t);
const year = String(new Date().getFullYear() - 1);
const filter = { from: `${year}-01-01`, to: `${year}-12-31` };

try {
  const db = await getDb();
  const out = path.join(t.root, "rechnungsausgangsbuch.pdf");
  const htmlFile = path.join(t.root, "journal.html");
  let html = "";
  const journal: number[] = [];
  const direct: number[] = [];
  const waits: number[] = [];
  let invoices = 0;
  for (let round = 0; round < PDF_ROUNDS; round += 1) {
    let started = performance.now();
    waits.push(
      await oneRowLatency(db, async () => {
        const rows = await loadInvoiceJournal(filter);
        invoices = rows.length;
        html = journalHtml(rows, await loadPaymentsOfRows(rows), filter);
        await invokeNativeAsync("export_journal_pdf", { html, outputPdf: out }, t.env, [out]);
      }),
    );
    journal.push(performance.now() - started);
    fs.writeFileSync(htmlFile, html);
    started = performance.now();
    await weasyprint(htmlFile, path.join(t.root, "direct.pdf"));
    direct.push(performance.now() - started);
  }
  const [j, d] = [median(journal), median(direct)];
  console.log(
    `journal PDF ${year} (${invoices} invoices): page road ${j.toFixed(0)} ms, weasyprint alone ${d.toFixed(0)} ms, ratio ${(j / d).toFixed(2)}; slowest one-row select meanwhile ${Math.max(...waits).toFixed(0)} ms`,
  );

  const figures = `SELECT i.id, i.invoice_number, i.invoice_date, i.vat_rate, n.net, vat_cents(n.net, i.vat_rate) AS vat
    FROM invoices i JOIN (SELECT invoice_id, SUM(line_cents(quantity, unit_price)) AS net FROM invoice_items GROUP BY invoice_id) n ON n.invoice_id = i.id
   WHERE i.invoice_date BETWEEN '${filter.from}' AND '${filter.to}' AND i.status <> 'draft' ORDER BY i.invoice_date, i.invoice_number`;
  const evaluate = async () => Promise.all([listOutgoingInvoicesForPeriod(filter.from, filter.to), listIncomingInvoicesForPeriod(filter.from, filter.to)]);
  await evaluate();
  await nativeSelect(t, figures);
  const evaluations: number[] = [];
  const statements: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    let started = performance.now();
    await evaluate();
    evaluations.push(performance.now() - started);
    started = performance.now();
    await nativeSelect(t, figures);
    statements.push(performance.now() - started);
  }
  const [e, s] = [median(evaluations), median(statements)];
  console.log(`tax adviser evaluation ${year}: page road ${e.toFixed(0)} ms, one statement ${s.toFixed(0)} ms, ratio ${(e / s).toFixed(2)}`);
} finally {
  t.dispose();
}
