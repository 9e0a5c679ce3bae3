// A statement of 20,000 CSV lines read and imported through the interface's
// own parser, repository and SQL plugin, then imported again (every line a
// duplicate), against better-sqlite3 inserting the same movements and
// fingerprints in one transaction on a file of its own. Rounds alternate the
// two; prints medians and both ratios; no time is asserted. The SQL plugin
// runs on a worker thread of the host in the application, so the window is
// held up only by the rest: reading the file and preparing the statements,
// printed apart as the script thread's share of the first import.
//
//   cd ui && npx vite-node ../bench/bank_import.ts      (ROWS=20000, ROUNDS=3)
import Database from "better-sqlite3";
import path from "node:path";
import { importBankRows } from "../ui/areas/banking/bankImport";
import { parseStatementFile } from "../ui/areas/banking/bankStatementParsers";
import { createCashBankAccount } from "../ui/areas/banking/cashBank";
import { ensureBankImportTables } from "../ui/db/ensureChain";
import { getDb } from "../ui/db/database";
import { setInvokeImplementation } from "../ui/db/bridge";
import { openTestDatabase } from "../ui/test/testDatabase";

const ROWS = Number(process.env.ROWS ?? 20000);
const ROUNDS = Number(process.env.ROUNDS ?? 3);

function statement(): Uint8Array {
  const lines = ["Buchungstag;Verwendungszweck;Kundenreferenz;Betrag"];
  for (let i = 0; i < ROWS; i += 1) {
    const day = String((i % 28) + 1).padStart(2, "0");
    const month = String((Math.floor(i / 28) % 12) + 1).padStart(2, "0");
    const cents = (i * 7919) % 500000 - 250000;
    const amount = `${cents < 0 ? "-" : ""}${Math.floor(Math.abs(cents) / 100)},${String(Math.abs(cents) % 100).padStart(2, "0")}`;
    lines.push(`${day}.${month}.2025;Rechnung RE-${10000 + i} Müller;E2E-${i};${amount}`);
  }
  return new TextEncoder().encode(lines.join("\n"));
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const bytes = statement();
const first: number[] = [];
const scriptShare: number[] = [];
const again: number[] = [];
const direct: number[] = [];
for (let round = 0; round < ROUNDS; round += 1) {
  const t = await openTestDatabase();
  try {
    await ensureBankImportTables(await getDb());
    const account = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    let inPlugin = 0;
    setInvokeImplementation(async (command, args) => {
      const called = performance.now();
      try {
        return await t.plugin.invoke(command, args);
      } finally {
        inPlugin += performance.now() - called;
      }
    });
    let started = performance.now();
    const { rows } = parseStatementFile("umsaetze.csv", bytes);
    const fresh = await importBankRows(account, "umsaetze.csv", "CSV", rows);
    first.push(performance.now() - started);
    scriptShare.push(performance.now() - started - inPlugin);
    started = performance.now();
    const repeated = await importBankRows(account, "umsaetze.csv", "CSV", parseStatementFile("umsaetze.csv", bytes).rows);
    again.push(performance.now() - started);
    if (fresh.imported !== ROWS || repeated.duplicates !== ROWS) throw new Error(`unerwartet: ${JSON.stringify([fresh, repeated])}`);

    // The baseline: the same rows, prepared statements, one transaction.
    const raw = new Database(path.join(t.root, "baseline.db"));
    raw.exec(
      "CREATE TABLE finance_transactions(id TEXT PRIMARY KEY,account_id TEXT NOT NULL,booking_date TEXT NOT NULL,amount REAL NOT NULL,text TEXT NOT NULL DEFAULT '',reference TEXT NOT NULL DEFAULT '',invoice_id TEXT,invoice_type TEXT,reconciled INTEGER NOT NULL DEFAULT 0,created_at TEXT NOT NULL);" +
        "CREATE TABLE bank_import_fingerprints(fingerprint TEXT PRIMARY KEY,transaction_id TEXT NOT NULL,batch_id TEXT NOT NULL,created_at TEXT NOT NULL);",
    );
    const movement = raw.prepare("INSERT INTO finance_transactions VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, 0, ?)");
    const fingerprint = raw.prepare("INSERT INTO bank_import_fingerprints VALUES (?, ?, ?, ?)");
    started = performance.now();
    raw.transaction(() => {
      rows.forEach((row, index) => {
        const id = `t${index}`;
        movement.run(id, account, row.bookingDate, row.amount, row.text, row.reference, "2025-01-01T00:00:00Z");
        fingerprint.run(row.fingerprint, id, "b", "2025-01-01T00:00:00Z");
      });
    })();
    direct.push(performance.now() - started);
    raw.close();
  } finally {
    t.dispose();
  }
}
console.log(`${ROWS} statement lines, ${ROUNDS} rounds (medians)`);
console.log(`first import: ${median(first).toFixed(0)} ms, again (all duplicates): ${median(again).toFixed(0)} ms, better-sqlite3 insert: ${median(direct).toFixed(0)} ms`);
console.log(`ratio first import / better-sqlite3: ${(median(first) / median(direct)).toFixed(2)}`);
console.log(`ratio repeated import / better-sqlite3: ${(median(again) / median(direct)).toFixed(2)}`);
console.log(`script thread's share of the first import (outside the SQL plugin): ${median(scriptShare).toFixed(0)} ms`);
