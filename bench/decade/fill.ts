// Writes the decade's rows into a file the program made itself, whose tables
// were created as the program's pages were first used:
//   cd ui && npx vite-node ../bench/decade/fill.ts <file.db> [divisor]
// The program must not have the file open meanwhile. Tables that visiting
// the pages did not bring into being (those of payments, say, appear with the
// first payment) are made by the program's own ensure steps first, as that
// use would have made them; their names are printed.
import type BetterSqlite3 from "better-sqlite3";
import fs from "node:fs";
import { createRequire } from "node:module";
import { getDb } from "../../ui/db/database";
import { openTestDatabase, runEveryEnsure } from "../../ui/test/testDatabase";
import { decadeCounts, fillDecade } from "./decade";

const Database = createRequire(new URL("../../ui/package.json", import.meta.url))("better-sqlite3") as typeof BetterSqlite3;

const args = process.argv.slice(2).filter((arg) => arg !== "--");
const target = args[0];
if (!target || !fs.existsSync(target)) {
  console.error("Aufruf: npx vite-node ../bench/decade/fill.ts <vorhandene Datei.db> [Teiler]");
  process.exit(2);
}
const tablesOf = (db: BetterSqlite3.Database) =>
  new Set((db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'").all() as { name: string }[]).map((row) => row.name));
// Everything the program wrote goes into the main file before it is copied.
let raw = new Database(target);
raw.pragma("wal_checkpoint(TRUNCATE)");
const before = tablesOf(raw);
raw.close();
const t = await openTestDatabase({ copyFrom: target });
try {
  await runEveryEnsure(await getDb());
  t.plugin.close();
  fs.copyFileSync(t.databasePath, target);
} finally {
  t.dispose();
}
raw = new Database(target);
const added = [...tablesOf(raw)].filter((name) => !before.has(name));
console.log(`by the ensure steps, not yet used: ${added.length === 0 ? "none" : added.join(", ")}`);
try {
  fillDecade(raw, decadeCounts(Number(args[1] ?? 1)));
} finally {
  raw.close();
}
