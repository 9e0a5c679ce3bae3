// What the bridge benchmarks share: the table of rows they read, filled from
// the page through the SQL plugin, and the step of the page's clock, which
// decides whether single calls can be timed at all.
export const ROWS_QUERY = "SELECT id, name, city, amount FROM bench_rows ORDER BY id LIMIT $1";

// A script fragment for a page script that has PAGE_BRIDGE and `db`: the
// table with exactly `count` rows.
export const seedRows = (count) => `
  await callOk("plugin:sql|execute", { db, query: "CREATE TABLE IF NOT EXISTS bench_rows (id INTEGER PRIMARY KEY, name TEXT, city TEXT, amount INTEGER)", values: [] });
  await callOk("plugin:sql|execute", { db, query: "DELETE FROM bench_rows", values: [] });
  await callOk("plugin:sql|execute", { db, query: "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${Number(count)}) INSERT INTO bench_rows SELECT i, 'Kunde ' || i, 'Köln', i * 7 FROM n", values: [] });
`;

// A script fragment that sets `step` to the page clock's step in ms (it may be
// coarsened).
export const MEASURE_CLOCK_STEP = `
  let step = Infinity;
  for (let i = 0; i < 20; i++) {
    const a = performance.now();
    let b = a;
    while (b === a) b = performance.now();
    step = Math.min(step, b - a);
  }
`;

export const percentile = (samples, p) => {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.round(p * (sorted.length - 1))];
};
