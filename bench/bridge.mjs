// Round trips of plugin:sql|select through the command bridge, called from
// the page, for 1 to 100,000 rows, alternating with the same statement run
// through the SQLite C API (build/bridge_baseline) in the same run, so that
// both see the same machine load. Per size: per-call p50 and p99 of each side
// and the ratio of the medians, and the plugin's own select (rows written as
// JSON text, in the baseline's process) to show how much of a round trip is
// the web view's transport. Run under xvfb-run -a.
import { spawn } from "node:child_process";
import path from "node:path";
import readline from "node:readline";
import { makeProfile, PAGE_BRIDGE, repoRoot, startApp } from "../tests/e2e/webdriver.mjs";
import { MEASURE_CLOCK_STEP, percentile, ROWS_QUERY, seedRows } from "./page_rows.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 20);
const SIZES = [1, 10, 100, 1000, 10000, 100000];
// Calls per size and round: enough for a percentile, few enough for the big reads.
const CALLS = { 1: 50, 10: 50, 100: 40, 1000: 20, 10000: 4, 100000: 1 };


const profile = makeProfile();
const session = await startApp(profile);
let baseline;
try {
  const seeded = await session.executeAsync(
    `${PAGE_BRIDGE}
    const db = await callOk("plugin:sql|load", { db: "sqlite:kovarin.db" });
    ${seedRows(100000)}
    ${MEASURE_CLOCK_STEP}
    return { db, step };`,
    [],
  );
  if (seeded.__error) throw new Error(seeded.__error);
  const clockStepUs = seeded.step * 1000;

  baseline = spawn(path.join(repoRoot, "build", "bridge_baseline"), [path.join(profile.configDir, "kovarin.db")], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const lines = readline.createInterface({ input: baseline.stdout })[Symbol.asyncIterator]();
  const baselineCalls = async (limit, calls, side = "c") => {
    baseline.stdin.write(`${limit} ${calls} ${side}\n`);
    const { value, done } = await lines.next();
    if (done) throw new Error("bridge_baseline ended early");
    return value.trim().split(" ").map(Number);
  };
  // Each page sample is one call, or the mean of as many calls as it takes to
  // span 20 steps of the page's clock when single calls are shorter than that
  // (the p50 then comes from those means). A p99 of means would hide the slow
  // calls, so the tail always comes from single calls, each timed on its own
  // to within one step of the page's clock.
  const pageCalls = (limit, calls, group) =>
    session.executeAsync(
      `${PAGE_BRIDGE}
      const [db, limit, calls, group] = arguments;
      const query = ${JSON.stringify(ROWS_QUERY)};
      const samples = [];
      for (let i = 0; i < calls; i++) {
        const t = performance.now();
        for (let j = 0; j < group; j++) {
          const rows = await callOk("plugin:sql|select", { db, query, values: [limit] });
          if (rows.length !== limit) throw new Error("expected " + limit + " rows, got " + rows.length);
        }
        samples.push(((performance.now() - t) * 1000) / group);
      }
      return samples;`,
      [seeded.db, limit, calls, group],
    );

  const results = Object.fromEntries(SIZES.map((size) => [size, { page: [], single: [], base: [], plugin: [], group: 1 }]));
  // A first look at each size decides its grouping and warms both sides.
  for (const size of SIZES) {
    const [probe] = await pageCalls(size, 1, 1);
    results[size].group = Math.max(1, Math.ceil((20 * clockStepUs) / Math.max(probe, 1)));
    await baselineCalls(size, 1);
  }
  for (let round = 0; round < ROUNDS; round++) {
    for (const size of SIZES) {
      const r = results[size];
      // Alternate which side goes first, so neither always meets a warm cache.
      const runPage = async () => {
        r.page.push(...(await pageCalls(size, CALLS[size], r.group)));
        r.single.push(...(r.group === 1 ? r.page.slice(-CALLS[size]) : await pageCalls(size, CALLS[size] * r.group, 1)));
      };
      const runBase = async () => {
        r.base.push(...(await baselineCalls(size, CALLS[size] * r.group)));
        r.plugin.push(...(await baselineCalls(size, CALLS[size] * r.group, "plugin")));
      };
      if (round % 2 === 0) {
        await runPage();
        await runBase();
      } else {
        await runBase();
        await runPage();
      }
    }
  }
  console.log(`page clock step ${clockStepUs.toFixed(0)} µs; ${ROUNDS} interleaved rounds`);
  for (const size of SIZES) {
    const { page, single, base, plugin, group } = results[size];
    const [p50, p99, b50, b99] = [percentile(page, 0.5), percentile(single, 0.99), percentile(base, 0.5), percentile(base, 0.99)];
    const [w50, w99] = [percentile(plugin, 0.5), percentile(plugin, 0.99)];
    const unit = group === 1 ? "per call" : `per call; p50 of means of ${group} calls, p99 of single calls ± one clock step`;
    console.log(
      `bridge select ${String(size).padStart(6)} rows (${unit}): page p50 ${p50.toFixed(0)} µs, p99 ${p99.toFixed(0)} µs; ` +
        `C API p50 ${b50.toFixed(1)} µs, p99 ${b99.toFixed(1)} µs; ratio of medians ${(p50 / b50).toFixed(1)}; ` +
        `of which the plugin's select with its JSON text p50 ${w50.toFixed(1)} µs, p99 ${w99.toFixed(1)} µs (${(w50 / b50).toFixed(1)}× the C API)`,
    );
  }
} finally {
  baseline?.stdin.end();
  await session.close();
  await profile.remove();
}
