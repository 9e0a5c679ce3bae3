// The full migration of an empty database through the application's own
// bridge: the recorded statements of one run (SQL through plugin:sql, the two
// rebuilds as own commands), replayed from the page of the real program in a
// fresh profile, against the same calls run directly with the SQLite C API
// (migrate_baseline). Prints medians and the ratio; asserts nothing.
// Run under a display: xvfb-run -a node bench/migrate/bridge.mjs [rounds]
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { makeProfile, PAGE_BRIDGE, repoRoot, startApp } from "../../tests/e2e/webdriver.mjs";

const rounds = Number(process.argv[2] ?? 5);
const build = path.join(repoRoot, "build");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-bench-migrate-"));
const callsFile = path.join(work, "calls.json");

try {
  // One plugin-road run records the calls.
  const record = spawnSync("npx", ["vite-node", path.join(repoRoot, "bench", "migrate", "migrate.ts"), "1"], {
    cwd: path.join(repoRoot, "ui"),
    env: { ...process.env, LASURO_MIGRATE_CALLS_OUT: callsFile, LASURO_COMMAND_CLI: path.join(build, "lasuro-command-cli") },
    encoding: "utf8",
  });
  if (!fs.existsSync(callsFile)) throw new Error(`Aufzeichnung fehlgeschlagen: ${record.stderr}`);
  const calls = JSON.parse(fs.readFileSync(callsFile, "utf8"));

  const bridgeTimes = [];
  const baseTimes = [];
  for (let round = 0; round < rounds; round += 1) {
    const profile = makeProfile();
    const session = await startApp(profile);
    try {
      const result = await session.executeAsync(
        `
        const calls = arguments[0];
        ${PAGE_BRIDGE}
        const db = await callOk("plugin:sql|load", { db: "sqlite:kovarin.db" });
        const started = performance.now();
        for (const c of calls) {
          if (c.command === "plugin:sql|load") continue;
          if (c.command.startsWith("plugin:sql|")) await callOk(c.command, { db, query: c.query, values: c.values ?? [] });
          else await callOk(c.command, {});
        }
        return performance.now() - started;
      `,
        [calls],
      );
      if (typeof result !== "number") throw new Error(JSON.stringify(result));
      bridgeTimes.push(result);
    } finally {
      await session.close();
      await profile.remove();
    }
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-bench-base-"));
    try {
      const [statements, rebuilds] = execFileSync(path.join(build, "migrate_baseline"), [callsFile, dir], { encoding: "utf8" })
        .trim()
        .split(" ")
        .map(Number);
      baseTimes.push(statements + rebuilds);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const b = median(bridgeTimes);
  const a = median(baseTimes);
  const count = calls.filter((c) => c.command.startsWith("plugin:sql|") && c.command !== "plugin:sql|load").length;
  console.log(`migration through the bridge: median ${b.toFixed(0)} ms over ${rounds} fresh profiles (${count} statements + 2 rebuilds)`);
  console.log(`same calls through the SQLite C API: median ${a.toFixed(0)} ms`);
  console.log(`migration ratio (bridge / C API): ${(b / a).toFixed(2)}`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
