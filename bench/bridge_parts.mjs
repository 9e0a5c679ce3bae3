// Where the time of one page round trip goes, for 1 and 1,000 rows. Each
// piece adds one step to the one before, all taken in the same page and
// interleaved call by call, so their differences are the steps' costs:
//   asset GET         fetch of a small file from the custom scheme: the
//                     scheme handler without the bridge
//   own command       POST to the bridge, origin check, body read, answered
//                     on the main thread (restore_restart_required_140)
//   worker no-op      the same through the SQL plugin on a worker thread and
//                     back on the main loop (SELECT 1)
//   echo N bytes      one row holding as many bytes as the 1,000-row answer:
//                     the cost of moving the bytes, without rows
//   select 1 / 1,000  the real answer, split into fetch + text (transport)
//                     and JSON.parse in the page
// Per-call p50/p99; where single calls are shorter than 20 steps of the
// page's clock, each sample is the mean of a group of calls (said so).
// Run under xvfb-run -a. Asserts nothing.
import { makeProfile, PAGE_BRIDGE, startApp } from "../tests/e2e/webdriver.mjs";
import { MEASURE_CLOCK_STEP, percentile, ROWS_QUERY, seedRows } from "./page_rows.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 30);
const CALLS = Number(process.env.CALLS ?? 20);


const profile = makeProfile();
const session = await startApp(profile);
try {
  const prepared = await session.executeAsync(
    `${PAGE_BRIDGE}
    const db = await callOk("plugin:sql|load", { db: "sqlite:kovarin.db" });
    ${seedRows(1000)}
    const sample = await fetch("/__bridge/" + encodeURIComponent("plugin:sql|select"), {
      method: "POST", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ db, query: ${JSON.stringify(ROWS_QUERY)}, values: [1000] }),
    }).then((r) => r.text());
    ${MEASURE_CLOCK_STEP}
    return { db, bytes: new TextEncoder().encode(sample).length, step, asset: "/index.html" };`,
    [],
  );
  if (prepared.__error) throw new Error(prepared.__error);
  const stepUs = prepared.step * 1000;

  // One round: every piece CALLS times, the pieces taking turns call by call.
  const round = (group) =>
    session.executeAsync(
      `${PAGE_BRIDGE}
      const [db, echoBytes, asset, calls, group] = arguments;
      const post = (name, args) => fetch("/__bridge/" + encodeURIComponent(name), {
        method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args),
      });
      const select = (limit) => ({ db, query: ${JSON.stringify(ROWS_QUERY)}, values: [limit] });
      const pieces = {
        asset: async () => { await (await fetch(asset, { cache: "no-store" })).text(); },
        own: async () => { JSON.parse(await (await post("restore_restart_required_140", {})).text()); },
        worker: async () => { JSON.parse(await (await post("plugin:sql|select", { db, query: "SELECT 1 AS one", values: [] })).text()); },
        echo: async () => { JSON.parse(await (await post("plugin:sql|select", { db, query: "SELECT printf('%.*c', $1, 'x') AS s", values: [echoBytes] })).text()); },
      };
      const out = { asset: [], own: [], worker: [], echo: [], fetch1: [], parse1: [], fetch1000: [], parse1000: [] };
      for (let i = 0; i < calls; i++) {
        for (const [name, piece] of Object.entries(pieces)) {
          const t = performance.now();
          for (let j = 0; j < group[name]; j++) await piece();
          out[name].push(((performance.now() - t) * 1000) / group[name]);
        }
        for (const limit of [1, 1000]) {
          const g = group["fetch" + limit];
          let fetchUs = 0, parseUs = 0;
          for (let j = 0; j < g; j++) {
            const t0 = performance.now();
            const text = await (await post("plugin:sql|select", select(limit))).text();
            const t1 = performance.now();
            const rows = JSON.parse(text).ok;
            const t2 = performance.now();
            if (rows.length !== limit) throw new Error("rows " + rows.length);
            fetchUs += (t1 - t0) * 1000;
            parseUs += (t2 - t1) * 1000;
          }
          out["fetch" + limit].push(fetchUs / g);
          out["parse" + limit].push(parseUs / g);
        }
      }
      return out;`,
      [prepared.db, prepared.bytes, prepared.asset, CALLS, group],
    );

  // A probe round of groups of 20 calls decides the grouping and warms every path.
  const twenties = { asset: 20, own: 20, worker: 20, echo: 20, fetch1: 20, fetch1000: 20 };
  const probe = await round(twenties);
  if (probe.__error) throw new Error(probe.__error);
  const group = Object.fromEntries(
    Object.keys(twenties).map((k) => [k, Math.max(1, Math.ceil((20 * stepUs) / Math.max(percentile(probe[k], 0.5), 1)))]),
  );
  const all = {};
  for (let r = 0; r < ROUNDS; r++) {
    const got = await round(group);
    if (got.__error) throw new Error(got.__error);
    for (const [k, v] of Object.entries(got)) (all[k] ??= []).push(...v);
  }
  const line = (label, key, g) => {
    const s = all[key];
    const unit = g > 1 ? ` (mean of ${g} calls per sample)` : "";
    console.log(`${label.padEnd(44)} p50 ${percentile(s, 0.5).toFixed(0).padStart(6)} µs, p99 ${percentile(s, 0.99).toFixed(0).padStart(6)} µs${unit}`);
  };
  console.log(`page clock step ${stepUs.toFixed(0)} µs; ${ROUNDS} rounds × ${CALLS} calls per piece, interleaved`);
  line("asset GET over the custom scheme", "asset", group.asset);
  line("own command on the main thread", "own", group.own);
  line("SQL plugin no-op on a worker thread", "worker", group.worker);
  line(`echo of ${prepared.bytes} bytes in one row`, "echo", group.echo);
  line("select 1 row: fetch and text", "fetch1", group.fetch1);
  line("select 1 row: JSON.parse in the page", "parse1", group.fetch1);
  line("select 1,000 rows: fetch and text", "fetch1000", group.fetch1000);
  line("select 1,000 rows: JSON.parse in the page", "parse1000", group.fetch1000);
  const m = (k) => percentile(all[k], 0.5);
  console.log(
    `steps (medians): bridge over a plain asset ${(m("own") - m("asset")).toFixed(0)} µs; worker hop ${(m("worker") - m("own")).toFixed(0)} µs; ` +
      `${prepared.bytes} bytes ${(m("echo") - m("worker")).toFixed(0)} µs; 1,000 rows over the same bytes ${(m("fetch1000") + m("parse1000") - m("echo")).toFixed(0)} µs`,
  );
} finally {
  await session.close();
  await profile.remove();
}
