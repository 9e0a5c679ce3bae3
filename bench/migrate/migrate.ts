// Time of a full migration of an empty database through the plugin road (the
// Node SQL plugin for every statement, the native command tool for the two
// rebuilds) against the same statements on one direct SQLite connection.
// Prints both and their ratio; asserts nothing.
//
//   bench/migrate/run.sh [rounds]
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { performance } from "node:perf_hooks";
import { runMigrations } from "../../ui/db/migrations";
import { openTestDatabase, type InvokeCall } from "../../ui/test/testDatabase";

type DirectDatabase = {
  prepare(sql: string): { reader: boolean; all(values: object): unknown[]; run(values: object): unknown };
  pragma(sql: string): unknown;
  close(): void;
};
const uiRequire = createRequire(path.resolve(__dirname, "..", "..", "ui", "package.json"));
const Database = uiRequire("better-sqlite3") as new (file: string) => DirectDatabase;

const rounds = Number(process.argv[2] ?? 5);

function positional(values: unknown[] = []): Record<string, unknown> {
  return Object.fromEntries(values.map((value, index) => [String(index + 1), value]));
}

async function throughPlugin(): Promise<{ total: number; native: number; calls: InvokeCall[] }> {
  const t = await openTestDatabase();
  let native = 0;
  t.hook = async (command, _args, next) => {
    if (command.startsWith("plugin:")) return next();
    const start = performance.now();
    try {
      return await next();
    } finally {
      native += performance.now() - start;
    }
  };
  const start = performance.now();
  await runMigrations();
  const total = performance.now() - start;
  const calls = [...t.calls];
  t.dispose();
  return { total, native, calls };
}

// The statements the plugin road sent, replayed in order on one connection.
// The native rebuilds have no statements on this side and are left out.
function direct(calls: InvokeCall[]): number {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-bench-"));
  const db = new Database(path.join(dir, "kovarin.db"));
  // The same connection settings as the plugin's pool, so the difference is
  // the road, not the journal.
  db.pragma("foreign_keys = ON");
  db.pragma("journal_mode = WAL");
  db.pragma("synchronous = FULL");
  const start = performance.now();
  for (const call of calls) {
    const args = call.args as { query?: string; values?: unknown[] };
    if (call.command === "plugin:sql|select") db.prepare(args.query!).all(positional(args.values));
    else if (call.command === "plugin:sql|execute") db.prepare(args.query!).run(positional(args.values));
  }
  const elapsed = performance.now() - start;
  db.close();
  fs.rmSync(dir, { recursive: true, force: true });
  return elapsed;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main(): Promise<void> {
  const plugin: number[] = [];
  const nativeParts: number[] = [];
  const baseline: number[] = [];
  let statements = 0;
  for (let round = 0; round < rounds; round += 1) {
    const run = await throughPlugin();
    plugin.push(run.total);
    nativeParts.push(run.native);
    baseline.push(direct(run.calls));
    statements = run.calls.filter((c) => c.command === "plugin:sql|execute" || c.command === "plugin:sql|select").length;
  }
  const p = median(plugin);
  const n = median(nativeParts);
  const d = median(baseline);
  console.log(`full migration of an empty database, median of ${rounds} rounds, ${statements} SQL statements`);
  console.log(`plugin road:            ${p.toFixed(1)} ms (of which native rebuilds ${n.toFixed(1)} ms)`);
  console.log(`one direct connection:  ${d.toFixed(1)} ms (without the native rebuilds)`);
  console.log(`ratio plugin / direct:  ${(p / d).toFixed(1)}x, without the rebuilds ${((p - n) / d).toFixed(1)}x`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
