// The decade's pages in the real program: a window on a file with ten years
// of a firm's data and 100,000 articles, against a window on a freshly set-up
// file, each page visited from the dashboard in turn. Measures the click on
// the sidebar entry to the painted page with its data, and while the page
// loads, how late a timer due every 5 ms fires (how long the window would
// not answer). Prints medians and the ratio to the empty file; asserts
// nothing. Run under a display, after bench/decade/seed.ts wrote the file:
//
//   DECADE_FILE=<file> xvfb-run -a -s "-screen 0 1400x900x24" node bench/decade/window.mjs   (ROUNDS=5, PAGES=…)
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { ADMIN, completeSetup, signIn, waitForDashboard } from "../../tests/e2e/appFlows.mjs";
import { makeProfile, repoRoot, startApp } from "../../tests/e2e/webdriver.mjs";

const Database = createRequire(path.join(repoRoot, "ui", "package.json"))("better-sqlite3");
const DECADE_FILE = process.env.DECADE_FILE;
const ARTICLES = Number(process.env.MATERIAL_ARTICLES ?? 100_000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
// The decade's payments also stand as reconciled bank movements, as an
// imported account would have them, plus a few not yet matched.
const OPEN_MOVEMENTS = 30;
if (!DECADE_FILE || !fs.existsSync(DECADE_FILE)) {
  console.error("DECADE_FILE muss eine mit bench/decade/seed.ts geschriebene Datei nennen.");
  process.exit(2);
}

// Each page and the sign that its data (or, on the empty file, its empty
// list) is painted.
const PAGES = [
  ["Material", `!!document.querySelector(".materials-page tbody tr, .materials-page .empty-state") && !document.body.textContent.includes("Materialien werden geladen")`],
  ["Auswertungen", `!![...document.querySelectorAll(".reports-page .page-heading button")].find((b) => !b.disabled && b.textContent.includes("PDF"))`],
  ["Rechnungsausgangsbuch", `!!document.querySelector(".invoice-journal-page tbody tr, .invoice-journal-page .empty-list") && !document.body.textContent.includes("wird geladen")`],
  // The page shows its empty text while it loads: on the decade file only
  // rows count.
  ["Offene Posten", `!!document.querySelector(arguments[1] ? ".receivables-list tbody tr" : ".receivables-empty")`],
  // Shows its empty texts while it loads as well: on the decade file only the
  // unmatched movements count.
  ["OP-Abgleich", `!!document.querySelector(arguments[1] ? ".matching-page .matching-item" : ".matching-page .matching-empty")`],
  ["Dashboard", `!!document.querySelector(".dashboard-kpis") && !document.body.textContent.includes("Dashboard wird geladen")`],
];

// The set-up's rows (users, settings) go into a copy of the decade file,
// which then replaces the profile's file: the decade's own schema comes from
// the full migration, the sign-in from the set-up. The articles and the bank
// movements are added here.
function moveDecadeIn(profile) {
  const target = path.join(profile.configDir, "kovarin.db");
  const work = `${target}.decade`;
  fs.copyFileSync(DECADE_FILE, work);
  const db = new Database(work);
  db.exec(`ATTACH '${target.replaceAll("'", "''")}' AS setup`);
  const tables = (schema) =>
    db.prepare(`SELECT name, sql FROM ${schema}.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'`).all();
  const ours = new Set(tables("main").map((t) => t.name));
  const columns = (schema, table) => db.prepare(`SELECT name FROM pragma_table_info(?, ?)`).all(table, schema).map((c) => c.name);
  db.exec("BEGIN");
  for (const { name, sql } of tables("setup")) {
    const quoted = `"${name.replaceAll('"', '""')}"`;
    if (!ours.has(name)) db.exec(sql);
    const rows = db.prepare(`SELECT COUNT(*) AS n FROM setup.${quoted}`).get().n;
    if (rows === 0) continue;
    const theirs = new Set(columns("setup", name));
    const common = columns("main", name).filter((c) => theirs.has(c)).map((c) => `"${c}"`).join(", ");
    db.exec(`DELETE FROM main.${quoted}; INSERT INTO main.${quoted} (${common}) SELECT ${common} FROM setup.${quoted}`);
  }
  db.exec(`
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ARTICLES})
    INSERT INTO materials (id, article_number, name, description, unit, purchase_price, sale_price, stock_quantity, minimum_stock,
                         supplier, active, created_at, updated_at, is_stock_item)
    SELECT 'bm' || i, CASE WHEN i % 5 = 0 THEN (1000 + (i * 7919) % ${ARTICLES}) || 'a' ELSE CAST(1000 + (i * 7919) % ${ARTICLES} AS TEXT) END,
         'Artikel ' || (i % 300) || CASE WHEN i % 2 = 1 THEN ' Lack' ELSE ' Farbe' END,
         'Beschreibung des Artikels ' || i, CASE i % 3 WHEN 0 THEN 'l' WHEN 1 THEN 'kg' ELSE 'Stk.' END,
         (100 + i % 5000) / 100.0, (150 + i % 7000) / 100.0, i % 40, CASE WHEN i % 10 = 0 THEN 20 ELSE 0 END,
         CASE i % 4 WHEN 0 THEN 'Farbwerk Nord' WHEN 1 THEN 'Holzschutz AG' WHEN 2 THEN 'Malerbedarf Süd' ELSE 'Knauf' END,
         1, '2026-01-05T07:00:00.000Z', '2026-01-05T07:00:00.000Z', CASE WHEN i % 10 = 0 THEN 1 ELSE 0 END
      FROM n;
    INSERT OR IGNORE INTO cash_bank_accounts (id, name, account_type, ledger_account, iban, active, created_at)
    VALUES ('decade-bank', 'Girokonto', 'bank', '1200', '', 1, '2016-01-01T07:00:00.000Z');
    INSERT INTO finance_transactions (id, account_id, booking_date, amount, text, reference, invoice_id, invoice_type, reconciled, created_at)
    SELECT 'decade-' || p.id, 'decade-bank', p.payment_date, p.amount, 'Zahlungseingang', COALESCE(p.reference, ''), p.invoice_id, 'outgoing', 1, p.created_at
      FROM invoice_payments p;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${OPEN_MOVEMENTS})
    INSERT INTO finance_transactions (id, account_id, booking_date, amount, text, reference, invoice_id, invoice_type, reconciled, created_at)
    SELECT 'decade-open-' || i, 'decade-bank', '2026-01-' || printf('%02d', 1 + i % 28), 100 + i * 7.5, 'Zahlungseingang', 'Überweisung ' || i, NULL, NULL, 0,
           '2026-01-05T07:00:00.000Z'
      FROM n;
    COMMIT`);
  const version = db.prepare("PRAGMA setup.user_version").get().user_version;
  db.exec(`DETACH setup; PRAGMA user_version = ${Number(version)}`);
  db.close();
  for (const suffix of ["", "-wal", "-shm"]) fs.rmSync(`${target}${suffix}`, { force: true });
  fs.renameSync(work, target);
}

async function openWindow(withDecade) {
  const profile = makeProfile();
  let session = await startApp(profile);
  await completeSetup(session);
  await session.close();
  if (withDecade) moveDecadeIn(profile);
  session = await startApp(profile);
  await signIn(session, ADMIN.username, ADMIN.password);
  await waitForDashboard(session);
  await session.setScriptTimeout(120_000);
  return { profile, session };
}

// From the dashboard, click the page's entry and wait for its data to be
// painted; a timer due every 5 ms meanwhile records its worst lateness.
async function visit(window, label, ready, withDecade) {
  const result = await window.session.executeAsync(
    `const tick = () => new Promise((r) => setTimeout(r, 0));
     const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const entry = (text) => [...document.querySelectorAll(".sidebar .nav-item")].find((b) => b.textContent.trim() === text);
     if (arguments[0] !== "Dashboard") {
       entry("Dashboard").click();
       while (!document.querySelector(".dashboard-kpis") || document.body.textContent.includes("Dashboard wird geladen")) await tick();
     } else {
       entry("Material").click();
       while (!document.querySelector(".materials-page")) await tick();
     }
     await painted();
     let late = 0;
     let due = performance.now() + 5;
     const timer = setInterval(() => { late = Math.max(late, performance.now() - due); due = performance.now() + 5; }, 5);
     const started = performance.now();
     entry(arguments[0]).click();
     const deadline = started + 60000;
     while (!(${ready})) {
       if (performance.now() > deadline) throw new Error(arguments[0] + " nicht gezeigt");
       await tick();
     }
     await painted();
     const ms = performance.now() - started;
     clearInterval(timer);
     return [ms, late];`,
    [label, withDecade],
  );
  if (result && result.__error) throw new Error(result.__error);
  return result;
}

// On the journal's page with all rows loaded: single keystrokes into its
// search, each the time from the input to the figure card "Rechnungen"
// showing the new count, painted. A letter, then clearing it, in turn.
const JOURNAL_KEYSTROKES = ["7", "", "x", "", "9", "", "z", ""];
async function journalKeystrokes(window) {
  const result = await window.session.executeAsync(
    `const tick = () => new Promise((r) => setTimeout(r, 0));
     const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const count = () => [...document.querySelectorAll(".invoice-journal-figures .card")].find((c) => c.querySelector("span")?.textContent === "Rechnungen")?.querySelector("strong")?.textContent;
     const input = document.querySelector(".invoice-journal-page .table-toolbar input[type=search]");
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     const times = [];
     for (const text of arguments[0]) {
       const before = count();
       const started = performance.now();
       setValue.call(input, text);
       input.dispatchEvent(new Event("input", { bubbles: true }));
       const deadline = started + 5000;
       while (count() === before && performance.now() < deadline) await tick();
       await painted();
       times.push(performance.now() - started);
     }
     return times;`,
    [JOURNAL_KEYSTROKES],
  );
  if (result && result.__error) throw new Error(result.__error);
  return result;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};

// PAGES="Offene Posten,Dashboard" measures only those.
const chosen = process.env.PAGES ? PAGES.filter(([label]) => process.env.PAGES.split(",").includes(label)) : PAGES;

async function measure(withDecade) {
  const window = await openWindow(withDecade);
  try {
    const figures = {};
    for (const [label, ready] of chosen) {
      await visit(window, label, ready, withDecade); // the first visit warms the page's code
      const times = [];
      const lates = [];
      for (let round = 0; round < ROUNDS; round++) {
        const [ms, late] = await visit(window, label, ready, withDecade);
        times.push(ms);
        lates.push(late);
      }
      figures[label] = { ms: median(times), late: Math.max(...lates) };
      // The empty file's count never changes, so only the decade's is timed.
      if (label === "Rechnungsausgangsbuch" && withDecade) figures.keystrokes = await journalKeystrokes(window);
    }
    return figures;
  } finally {
    await window.session.close();
    await window.profile.remove();
  }
}

const empty = await measure(false);
const decade = await measure(true);
console.log(`pages in the program, decade file plus ${ARTICLES} articles against a freshly set-up file, ${ROUNDS} visits each, medians`);
for (const [label] of chosen) {
  const [d, e] = [decade[label], empty[label]];
  console.log(
    `${label}: ${d.ms.toFixed(0)} ms (empty file ${e.ms.toFixed(0)} ms, ${(d.ms / e.ms).toFixed(1)}×); timer late at most ${d.late.toFixed(0)} ms (${e.late.toFixed(0)} ms)`,
  );
}
if (decade.keystrokes) {
  const shown = (times) => `median ${median(times).toFixed(0)} ms, slowest ${Math.max(...times).toFixed(0)} ms`;
  console.log(`journal search of all years, keystroke to the new count painted: ${shown(decade.keystrokes)} (${decade.keystrokes.map((t) => t.toFixed(0)).join(", ")})`);
}
