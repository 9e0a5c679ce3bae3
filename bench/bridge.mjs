// Round trips through the command bridge, called from the page: the SQL
// plugin's select for 1 and for 1,000 rows and the own command
// restore_restart_required_140, against the same queries through the SQLite C
// API in one process. Prints medians, p99 and ratios. Run under xvfb-run -a.
import { spawnSync } from "node:child_process";
import path from "node:path";
import { makeProfile, PAGE_BRIDGE, repoRoot, startApp } from "../tests/e2e/webdriver.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 50);
const profile = makeProfile();
const session = await startApp(profile);
try {
  const page = await session.executeAsync(
    `
    const rounds = arguments[0];
    ${PAGE_BRIDGE}
    const db = await callOk("plugin:sql|load", { db: "sqlite:kovarin.db" });
    await callOk("plugin:sql|execute", { db, query: "CREATE TABLE IF NOT EXISTS bench_rows (id INTEGER PRIMARY KEY, name TEXT, city TEXT, amount INTEGER)", values: [] });
    await callOk("plugin:sql|execute", { db, query: "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) INSERT INTO bench_rows SELECT i, 'Kunde ' || i, 'Köln', i * 7 FROM n", values: [] });
    const sql = "SELECT id, name, city, amount FROM bench_rows ORDER BY id LIMIT $1";
    // The page's clock is coarsened to whole milliseconds, so each sample is
    // the mean of a batch of sequential calls.
    const batch = 20;
    const time = async (fn) => {
      const samples = [];
      for (let i = 0; i < rounds; i++) {
        const t = performance.now();
        for (let j = 0; j < batch; j++) await fn();
        samples.push(((performance.now() - t) * 1000) / batch);
      }
      samples.sort((a, b) => a - b);
      return [samples[Math.round(0.5 * (samples.length - 1))], samples[Math.round(0.99 * (samples.length - 1))]];
    };
    return {
      select1: await time(() => callOk("plugin:sql|select", { db, query: sql, values: [1] })),
      select1000: await time(() => callOk("plugin:sql|select", { db, query: sql, values: [1000] })),
      flag: await time(() => callOk("restore_restart_required_140", {})),
    };
  `,
    [ROUNDS],
  );
  if (page.__error) throw new Error(page.__error);
  const dbFile = path.join(profile.configDir, "kovarin.db");
  const run = spawnSync(path.join(repoRoot, "build", "bridge_baseline"), [dbFile, String(ROUNDS * 20)], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(`bridge_baseline: ${run.stderr}`);
  const base = Object.fromEntries(
    run.stdout.trim().split("\n").map((line) => {
      const [label, median, p99] = line.split(" ");
      return [label, [Number(median), Number(p99)]];
    }),
  );
  const row = (label, [m, p], [bm, bp]) =>
    console.log(
      `bridge ${label} (page: batches of 20 calls): median ${m.toFixed(0)} µs, p99 ${p.toFixed(0)} µs; C API median ${bm.toFixed(1)} µs, p99 ${bp.toFixed(1)} µs; ratio median ${(m / bm).toFixed(1)}, p99 ${(p / bp).toFixed(1)}`,
    );
  row("select 1 row", page.select1, base.select1);
  row("select 1000 rows", page.select1000, base.select1000);
  // The flag query touches no database: compared with the cheapest C API query.
  row("restore_restart_required_140 (vs 1-row C API select)", page.flag, base.select1);
} finally {
  await session.close();
  await profile.remove();
}
