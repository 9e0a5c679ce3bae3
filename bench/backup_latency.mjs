// How long a one-row select waits while a backup of a large database runs:
// select latency during the backup against the same select with nothing else
// running, in alternating rounds in one window. The backup runs on a worker
// thread, so the ratio should stay near 1; the backup's own duration shows how
// long the window would wait if it ran on the main thread. No time is asserted.
//
//   xvfb-run -a node bench/backup_latency.mjs      (SIZE_MB=200, ROUNDS=2)
import { makeProfile, PAGE_BRIDGE, startApp } from "../tests/e2e/webdriver.mjs";

const SIZE_MB = Number(process.env.SIZE_MB ?? 200);
const ROUNDS = Number(process.env.ROUNDS ?? 2);
const profile = makeProfile();
const session = await startApp(profile);
try {
  await session.setScriptTimeout(30 * 60 * 1000);
  await session.runSql([
    { query: "CREATE TABLE ballast (id INTEGER PRIMARY KEY, body BLOB)" },
    {
      query: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${SIZE_MB * 1024}) INSERT INTO ballast (body) SELECT randomblob(900) FROM n`,
    },
  ]);
  const page = await session.executeAsync(
    `
    const rounds = arguments[0];
    ${PAGE_BRIDGE}
    const select = () => callOk("plugin:sql|select", { db: "sqlite:kovarin.db", query: "SELECT id FROM ballast WHERE id = 1", values: [] });
    const idle = [];
    const during = [];
    const backups = [];
    // Single selects are shorter than the page clock's step, so the mean comes
    // from the loops' whole time; percentiles are of single calls.
    let idleTime = 0;
    let duringTime = 0;
    for (let round = 0; round < rounds; round++) {
      // Idle: as many selects as the last backup round took, at least 200.
      const count = Math.max(200, during.length / Math.max(round, 1));
      const idleStart = performance.now();
      for (let i = 0; i < count; i++) {
        const t = performance.now();
        await select();
        idle.push(performance.now() - t);
      }
      idleTime += performance.now() - idleStart;
      let running = true;
      const started = performance.now();
      const backup = callOk("create_sqlite_backup", { label: "bench" }).finally(() => (running = false));
      while (running) {
        const t = performance.now();
        await select();
        during.push(performance.now() - t);
      }
      duringTime += performance.now() - started;
      await backup;
      backups.push(performance.now() - started);
    }
    const stats = (samples) => {
      const sorted = [...samples].sort((a, b) => a - b);
      const at = (q) => sorted[Math.round(q * (sorted.length - 1))];
      return { n: sorted.length, median: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1] };
    };
    return { idle: { ...stats(idle), mean: idleTime / idle.length }, during: { ...stats(during), mean: duringTime / during.length }, backups };
  `,
    [ROUNDS],
  );
  if (page.__error) throw new Error(page.__error);
  const ms = (x) => `${x.toFixed(1)} ms`;
  const line = (label, s) => console.log(`${label}: ${s.n} selects, mean ${(s.mean * 1000).toFixed(0)} µs, p99 ${ms(s.p99)}, max ${ms(s.max)}`);
  console.log(`backup of ~${SIZE_MB} MB: ${page.backups.map((b) => ms(b)).join(", ")}`);
  line("1-row select, nothing else running", page.idle);
  line("1-row select during the backup", page.during);
  console.log(
    `ratio during/idle: mean ${(page.during.mean / page.idle.mean).toFixed(2)}; ` +
      `on the main thread a select would wait up to the backup's duration (${(Math.min(...page.backups) / page.idle.mean).toFixed(0)}× the idle mean)`,
  );
} finally {
  await session.close();
  await profile.remove();
}
