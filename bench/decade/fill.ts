// Writes the decade's rows into a file the program made itself, whose tables
// were created as the program's pages were first used (no full migration):
//   cd ui && npx vite-node ../bench/decade/fill.ts <file.db> [divisor]
// The program must not have the file open meanwhile.
import type BetterSqlite3 from "better-sqlite3";
import fs from "node:fs";
import { createRequire } from "node:module";
import { decadeCounts, fillDecade } from "./decade";

const Database = createRequire(new URL("../../ui/package.json", import.meta.url))("better-sqlite3") as typeof BetterSqlite3;

const args = process.argv.slice(2).filter((arg) => arg !== "--");
const target = args[0];
if (!target || !fs.existsSync(target)) {
  console.error("Aufruf: npx vite-node ../bench/decade/fill.ts <vorhandene Datei.db> [Teiler]");
  process.exit(2);
}
const raw = new Database(target);
try {
  fillDecade(raw, decadeCounts(Number(args[1] ?? 1)));
} finally {
  raw.close();
}
