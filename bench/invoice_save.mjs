// Saving an invoice of 500 items from the real web view through the
// interface's own database layer: all items in one dbTransaction (one bridge
// call, one transaction) against one dbExecute call per item (500 round
// trips, 500 commits). The two alternate round by round in the same page;
// the items are removed between saves, outside the timing. Prints medians
// and the ratio; asserts nothing.
// Run under a display: xvfb-run -a node bench/invoice_save.mjs
import path from "node:path";
import { makeProfile, repoRoot, startApp } from "../tests/e2e/webdriver.mjs";
import { bundleForPage } from "./webview_bundle.mjs";

const ITEMS = Number(process.env.INVOICE_ITEMS ?? 500);
const ROUNDS = Number(process.env.ROUNDS ?? 7);

const bundle = await bundleForPage(path.join(repoRoot, "bench", "invoice_entry.ts"), "database");
const profile = makeProfile();
const session = await startApp(profile);
try {
  await session.setScriptTimeout(30 * 60 * 1000);
  // The page migrates the database only after sign-in; the benchmark runs the
  // same migrations itself once the first screen is up.
  await session.waitFor("return !!document.querySelector('form input');", { timeoutMs: 60000 });
  const result = await session.executeAsync(
    `${bundle}
    const [items, rounds] = arguments;
    const { dbExecute, dbTransaction, getDb, runMigrations } = database;
    await runMigrations();
    const db = await getDb();
    const now = new Date().toISOString();
    // A row with every required column that has no default filled in, so the
    // benchmark follows the schema as it grows.
    const insertRow = async (table, given) => {
      const columns = await db.select("SELECT name, type, \\"notnull\\" AS required, dflt_value AS fallback FROM pragma_table_info($1)", [table]);
      const row = { ...given };
      for (const c of columns) {
        if (c.name in row || !c.required || c.fallback !== null) continue;
        row[c.name] = /INT|REAL|NUM/i.test(c.type) ? 1 : "bench";
      }
      const names = Object.keys(row);
      await dbExecute(db, "INSERT INTO " + table + " (" + names.join(", ") + ") VALUES (" + names.map((_, i) => "$" + (i + 1)).join(", ") + ")", Object.values(row));
    };
    await insertRow("customers", { id: "bench-customer", customer_number: 990001, customer_type: "private", created_at: now, updated_at: now });
    await insertRow("invoices", { id: "bench-invoice", invoice_number: 990001, customer_id: "bench-customer", created_at: now, updated_at: now });
    const query = "INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";
    const statements = (round) => Array.from({ length: items }, (_, i) => ({
      query,
      values: ["bench-" + round + "-" + i, "bench-invoice", i + 1, "Wandfläche streichen, Raum " + (i + 1), 12.5 + i, "m²", 4.35, now, now],
    }));
    const count = async () => (await db.select("SELECT count(*) AS n FROM invoice_items WHERE invoice_id = $1", ["bench-invoice"]))[0].n;
    const clear = () => dbExecute(db, "DELETE FROM invoice_items WHERE invoice_id = $1", ["bench-invoice"]);
    const ways = {
      transaction: async (round) => { await dbTransaction(db, statements(round)); },
      single: async (round) => { for (const s of statements(round)) await dbExecute(db, s.query, s.values); },
    };
    const times = { transaction: [], single: [] };
    const median = (s) => [...s].sort((a, b) => a - b)[Math.floor(s.length / 2)];
    for (let r = -1; r < rounds; r++) { // round -1 warms both ways up
      for (const way of r % 2 === 0 ? ["transaction", "single"] : ["single", "transaction"]) {
        const t = performance.now();
        await ways[way](way + r);
        const ms = performance.now() - t;
        if ((await count()) !== items) throw new Error(way + " saved " + (await count()) + " items");
        await clear();
        if (r >= 0) times[way].push(ms);
      }
    }
    return { transaction: median(times.transaction), single: median(times.single) };`,
    [ITEMS, ROUNDS],
  );
  if (result.__error) throw new Error(result.__error);
  console.log(`invoice with ${ITEMS} items saved from the web view, ${ROUNDS} interleaved rounds`);
  console.log(`dbTransaction (one call):     median ${result.transaction.toFixed(1)} ms`);
  console.log(`dbExecute per item:           median ${result.single.toFixed(1)} ms`);
  console.log(`ratio (per item / transaction): ${(result.single / result.transaction).toFixed(1)}`);
} finally {
  await session.close();
  await profile.remove();
}
