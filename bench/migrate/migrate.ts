// A full migration of an empty database along the plugin road (runMigrations:
// every statement through `invoke` to the Node SQL plugin, the two rebuilds
// through the native command tool) against the very statements it sent, in
// the same order, run directly with the SQLite C API (migrate_baseline, the
// rebuilds called in-process). Prints times and ratios; asserts nothing.
//
//   bench/migrate/run.sh [rounds]
//
// Both sides do the same work: the same statements with the same values on a
// new file with the plugin's settings (foreign keys on, WAL, synchronous=FULL),
// the baseline in a process warmed by an untimed replay, each side after a
// sync and in alternating order, so that neither pays for the other's files.
// With synchronous=FULL every write waits for an fsync, so a second pass on a
// memory file system shows the road without the disk. The rebuilds are
// compared on their own: on the plugin road each one starts a process of the
// command tool, which the application (one process) never does.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { getDb } from "../../ui/db/database";
import { runMigrations } from "../../ui/db/migrations";
import { openTestDatabase, type InvokeCall } from "../../ui/test/testDatabase";

const rounds = Number(process.argv[2] ?? 9);
// Beside the command tool of the same build, else in the repository's build/.
const baselineBinary =
  process.env.LASURO_MIGRATE_BASELINE ??
  (process.env.LASURO_COMMAND_CLI
    ? path.join(path.dirname(process.env.LASURO_COMMAND_CLI), "migrate_baseline")
    : path.resolve(__dirname, "..", "..", "build", "migrate_baseline"));

const isStatement = (call: InvokeCall) => call.command === "plugin:sql|execute" || call.command === "plugin:sql|select";

interface Run {
  statements: number;
  rebuilds: number;
}

async function pluginRoad(): Promise<Run & { calls: InvokeCall[] }> {
  const t = await openTestDatabase();
  let statements = 0;
  let rebuilds = 0;
  // Each call is timed where it enters the bridge, so both sides count the
  // same thing: the statement's round trip, nothing of the runner around it.
  t.hook = async (command, _args, next) => {
    const start = performance.now();
    try {
      return await next();
    } finally {
      const elapsed = performance.now() - start;
      // Opening the pool is left out, as the baseline opens its connection untimed.
      if (command === "plugin:sql|execute" || command === "plugin:sql|select") statements += elapsed;
      else if (!command.startsWith("plugin:")) rebuilds += elapsed;
    }
  };
  await runMigrations();
  const calls = [...t.calls];
  t.dispose();
  return { statements, rebuilds, calls };
}

let baselineSqlite = "";

function direct(callsFile: string): Run & { count: number } {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-bench-"));
  try {
    const out = execFileSync(baselineBinary, [callsFile, dir], { encoding: "utf8" }).trim().split(" ");
    baselineSqlite = out[3];
    return { statements: Number(out[0]), rebuilds: Number(out[1]), count: Number(out[2]) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

interface Pass {
  road: Run[];
  base: Run[];
  statementCount: number;
}

// Flushes what earlier work left dirty (a removed test folder, the other
// side's files), so that neither side pays for the other's writes.
function quietDisk(): void {
  execFileSync("sync");
}

async function pass(): Promise<Pass> {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-bench-calls-"));
  const callsFile = path.join(work, "calls.json");
  const result: Pass = { road: [], base: [], statementCount: 0 };
  try {
    // An untimed first run records the statements the baseline replays.
    const recorded = await pluginRoad();
    const replay = recorded.calls.map(({ command, args }) => {
      const { query, values } = args as { query?: string; values?: unknown[] };
      return { command, query, values };
    });
    fs.writeFileSync(callsFile, JSON.stringify(replay));
    // bench/migrate/bridge.mjs replays the same calls through the application's bridge.
    if (process.env.LASURO_MIGRATE_CALLS_OUT) fs.copyFileSync(callsFile, process.env.LASURO_MIGRATE_CALLS_OUT);
    result.statementCount = recorded.calls.filter(isStatement).length;

    // Which side goes first alternates, so that neither always runs on a disk
    // still busy with the other's files.
    for (let round = 0; round < rounds; round += 1) {
      const sides = [
        async () => {
          quietDisk();
          result.road.push(await pluginRoad());
        },
        async () => {
          quietDisk();
          const baseline = direct(callsFile);
          if (baseline.count !== result.statementCount) throw new Error("Die Baseline hat andere Anweisungen ausgeführt.");
          result.base.push(baseline);
        },
      ];
      if (round % 2 === 1) sides.reverse();
      for (const side of sides) await side();
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  return result;
}

function report(title: string, { road, base, statementCount }: Pass): void {
  const rs = median(road.map((r) => r.statements));
  const rr = median(road.map((r) => r.rebuilds));
  const bs = median(base.map((r) => r.statements));
  const br = median(base.map((r) => r.rebuilds));
  console.log(`${title}: median of ${rounds} rounds, ${statementCount} SQL statements + 2 rebuilds`);
  console.log(
    `  statements  plugin road ${rs.toFixed(1)} ms   C API ${bs.toFixed(1)} ms   ratio ${(rs / bs).toFixed(2)}x   road cost ${(((rs - bs) * 1000) / statementCount).toFixed(0)} µs per statement`,
  );
  console.log(
    `  rebuilds    command tool ${rr.toFixed(1)} ms (process start included)   in-process ${br.toFixed(1)} ms   ratio ${(rr / br).toFixed(2)}x`,
  );
  console.log(`  whole run   ${(rs + rr).toFixed(1)} ms against ${(bs + br).toFixed(1)} ms   ratio ${((rs + rr) / (bs + br)).toFixed(2)}x`);
}

async function main(): Promise<void> {
  if (!fs.existsSync(baselineBinary)) {
    throw new Error(`${baselineBinary} fehlt (LASURO_MIGRATE_BASELINE nennt den Baseline-Baustein).`);
  }
  report("on disk, every write waits for its fsync", await pass());
  const pluginSqlite = await pluginSqliteVersion();
  // The same comparison on a memory file system, where an fsync returns at
  // once: what remains is the road and SQLite's own work.
  const memory = "/dev/shm";
  if (fs.existsSync(memory)) {
    const previous = process.env.TMPDIR;
    process.env.TMPDIR = memory;
    try {
      report(`in ${memory}, no wait for the disk`, await pass());
    } finally {
      if (previous === undefined) delete process.env.TMPDIR;
      else process.env.TMPDIR = previous;
    }
  }
  // The Node plugin brings its own SQLite build; the host and the baseline
  // use the system's library.
  console.log(`SQLite: plugin road ${pluginSqlite}, C API baseline ${baselineSqlite}`);
}

async function pluginSqliteVersion(): Promise<string> {
  const t = await openTestDatabase();
  try {
    const db = await getDb();
    const [row] = await db.select<{ version: string }>("SELECT sqlite_version() AS version");
    return row.version;
  } finally {
    t.dispose();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
