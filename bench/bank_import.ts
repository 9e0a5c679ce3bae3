// A statement of 20,000 CSV lines read and imported through the interface's
// own parser, repository and SQL plugin, then imported again (every line a
// duplicate), against better-sqlite3 inserting the movements and
// fingerprints the import stored in one transaction on a file of its own,
// once into the program's own tables and indexes and once into bare tables.
// Prints medians and the ratios; no time is asserted. The SQL plugin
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
import { ensureLookupIndexes } from "../ui/db/ensureIndexes";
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
const sameTables: number[] = [];
for (let round = 0; round < ROUNDS; round += 1) {
  const t = await openTestDatabase();
  try {
    // The tables as a firm's file holds them: the lookup indexes the program
    // adds at every start are there once the tables are.
    await ensureBankImportTables(await getDb());
    await ensureLookupIndexes(await getDb());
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

    // The baselines: the rows the import stored (their ids and fingerprints),
    // inserted by prepared statements in one transaction on a file of their
    // own. "Same tables" copies the program's definitions of both tables with
    // their lookup indexes; "bare tables" has the columns and keys only, as
    // earlier figures of this benchmark were measured against.
    const stored = new Database(t.databasePath, { readonly: true });
    const storedRows = stored
      .prepare(
        "SELECT t.id, t.booking_date, t.amount, t.text, t.reference, f.fingerprint FROM finance_transactions t JOIN bank_import_fingerprints f ON f.transaction_id = t.id ORDER BY t.rowid",
      )
      .all() as { id: string; booking_date: string; amount: number; text: string; reference: string; fingerprint: string }[];
    const definitions = (
      stored
        .prepare(
          "SELECT sql FROM sqlite_master WHERE tbl_name IN ('finance_transactions', 'bank_import_fingerprints') AND sql IS NOT NULL ORDER BY type DESC, name",
        )
        .all() as { sql: string }[]
    ).map((row) => row.sql);
    stored.close();
    const baseline = (file: string, schema: string[]) => {
      const raw = new Database(path.join(t.root, file));
      for (const sql of schema) raw.exec(sql);
      const movement = raw.prepare("INSERT INTO finance_transactions VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, 0, ?)");
      const fingerprint = raw.prepare("INSERT INTO bank_import_fingerprints VALUES (?, ?, ?, ?)");
      const begun = performance.now();
      raw.transaction(() => {
        for (const row of storedRows) {
          movement.run(row.id, account, row.booking_date, row.amount, row.text, row.reference, "2025-01-01T00:00:00Z");
          fingerprint.run(row.fingerprint, row.id, "b", "2025-01-01T00:00:00Z");
        }
      })();
      const took = performance.now() - begun;
      raw.close();
      return took;
    };
    sameTables.push(baseline("same-tables.db", definitions));
    direct.push(baseline("bare-tables.db", [
      "CREATE TABLE finance_transactions(id TEXT PRIMARY KEY,account_id TEXT NOT NULL,booking_date TEXT NOT NULL,amount REAL NOT NULL,text TEXT NOT NULL DEFAULT '',reference TEXT NOT NULL DEFAULT '',invoice_id TEXT,invoice_type TEXT,reconciled INTEGER NOT NULL DEFAULT 0,created_at TEXT NOT NULL)",
      "CREATE TABLE bank_import_fingerprints(fingerprint TEXT PRIMARY KEY,transaction_id TEXT NOT NULL,batch_id TEXT NOT NULL,created_at TEXT NOT NULL)",
    ]));
  } finally {
    t.dispose();
  }
}
console.log(`${ROWS} statement lines, ${ROUNDS} rounds (medians)`);
console.log(
  `first import: ${median(first).toFixed(0)} ms, again (all duplicates): ${median(again).toFixed(0)} ms, ` +
    `better-sqlite3 insert into the same tables: ${median(sameTables).toFixed(0)} ms, into bare tables: ${median(direct).toFixed(0)} ms`,
);
console.log(`ratio first import / better-sqlite3, same tables: ${(median(first) / median(sameTables)).toFixed(2)}, bare tables: ${(median(first) / median(direct)).toFixed(2)}`);
console.log(`ratio repeated import / better-sqlite3, same tables: ${(median(again) / median(sameTables)).toFixed(2)}, bare tables: ${(median(again) / median(direct)).toFixed(2)}`);
console.log(`script thread's share of the first import (outside the SQL plugin): ${median(scriptShare).toFixed(0)} ms`);
