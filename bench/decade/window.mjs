// The decade's pages in the real program: every sidebar page, the project
// editor and the customer file, each timed on a window over a file with ten
// years of a firm's data and 100,000 articles and against a window on a
// freshly set-up file in the same run. Two kinds of decade file are measured:
// the one bench/decade/seed.ts writes (the full migration and every ensure
// step), and one the program made itself, whose tables were created as its
// pages were first used, with the same rows written into it afterwards.
//
// Per page: the click to the page painted with its data (the last change of
// the main area before it stays still, no loading text left), the longest
// time the window did not answer meanwhile (how late a timer due every 5 ms
// fired) and the web process's resident memory (the highest sample while the
// page was visited). Prints medians, the ratio to the empty file and which
// pages miss "painted within 0.5 s (1 s for the pages that show all rows of
// the decade and for the two editors), no freeze over 100 ms, web process
// under 600 MB". Asserts nothing. Run under a display:
//
//   DECADE_FILE=<file from seed.ts> xvfb-run -a -s "-screen 0 1400x900x24" node bench/decade/window.mjs
//   (ROUNDS=3, PAGES="Rechnungen,Projekteditor", KINDS="seed,own"; SHOW_PAGES=1 prints
//   the start of each measured page's text, to see what was counted as painted)
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { ADMIN, completeSetup, signIn, waitForDashboard } from "../../tests/e2e/appFlows.mjs";
import { makeProfile, repoRoot, startApp } from "../../tests/e2e/webdriver.mjs";
import { webProcessMb } from "../webProcess.mjs";

const Database = createRequire(path.join(repoRoot, "ui", "package.json"))("better-sqlite3");
const DECADE_FILE = process.env.DECADE_FILE;
const ARTICLES = Number(process.env.MATERIAL_ARTICLES ?? 100_000);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const KINDS = (process.env.KINDS ?? "seed,own").split(",");
// The decade's payments also stand as reconciled bank movements, as an
// imported account would have them, plus a few not yet matched.
const OPEN_MOVEMENTS = 30;
// The project the editor opens gets this many time entries more: a site
// worked on for years.
const EDITOR_TIME_ENTRIES = 2000;
// A page counts as painted once its main area has not changed for this long.
const QUIET_MS = 400;
// A page still changing after this long is reported as never still.
const DEADLINE_MS = Number(process.env.PAGE_DEADLINE_MS ?? 20_000);
const TARGET = { painted: 500, allRows: 1000, freeze: 100, rssMb: 600 };
// Pages that show every row of the decade, and the editors: 1 s.
const ALL_ROWS = new Set(["Rechnungsausgangsbuch", "Projekteditor", "Kundenakte"]);
// The pages that read the whole material catalogue for their dialogs' choices:
// counted until all their data is in (the last change of the page, the last
// bridge answer, the last stretch the window was busy), then 600 ms still;
// 1 s.
const CATALOGUE_PAGES = new Set(["Projekte", "Material", "Materialzugang", "Materialverbrauch", "Leistungsstamm"]);
const CATALOGUE_QUIET_MS = 600;
if (KINDS.includes("seed") && (!DECADE_FILE || !fs.existsSync(DECADE_FILE))) {
  console.error("DECADE_FILE muss eine mit bench/decade/seed.ts geschriebene Datei nennen.");
  process.exit(2);
}

// Signs that a page's data (or, on the empty file, its empty list) is shown,
// beyond the main area standing still: these pages show an empty text while
// they load.
const READY = {
  Material: `!!document.querySelector(".materials-page tbody tr, .materials-page .empty-state")`,
  Auswertungen: `!![...document.querySelectorAll(".reports-page .page-heading button")].find((b) => !b.disabled && b.textContent.includes("PDF"))`,
  Rechnungsausgangsbuch: `!!document.querySelector(".invoice-journal-page tbody tr, .invoice-journal-page .empty-list")`,
  "Offene Posten": `!!document.querySelector(decade ? ".receivables-list tbody tr" : ".receivables-empty")`,
  "OP-Abgleich": `!!document.querySelector(decade ? ".matching-page .matching-item" : ".matching-page .matching-empty")`,
  Dashboard: `!!document.querySelector(".dashboard-kpis")`,
  Projekteditor: `!!document.querySelector(".project-editor")`,
  Kundenakte: `!!document.querySelector(".customer-file")`,
};

// The editors: opened from their list page's first row.
const EDITORS = {
  Projekteditor: { page: "Projekte", open: `.projects-page button[aria-label="Projekt bearbeiten"]` },
  Kundenakte: { page: "Kunden", open: `.customers-page button[aria-label="Kundenakte öffnen"]` },
};

// Rows both kinds of decade file get besides the decade: the articles, the
// bank movements and the editor's project's extra time entries.
function addBenchRows(db) {
  db.exec(`
    BEGIN;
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
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${EDITOR_TIME_ENTRIES})
    INSERT INTO time_entries (id, employee_id, project_id, work_date, start_time, end_time, break_minutes, note, created_at, updated_at)
    SELECT 'bench-t' || i, (SELECT id FROM employees ORDER BY rowid LIMIT 1), (SELECT id FROM projects ORDER BY project_number DESC LIMIT 1),
           date('2024-01-01', '+' || (i % 700) || ' days'), '07:00', '15:30', 30, '', '2026-01-05T07:00:00.000Z', '2026-01-05T07:00:00.000Z'
      FROM n;
    COMMIT`);
}

// The seed's file: the set-up's rows (users, settings) go into a copy of it,
// which then replaces the profile's file: the decade's own schema comes from
// the full migration, the sign-in from the set-up.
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
  db.exec("COMMIT");
  const version = db.prepare("PRAGMA setup.user_version").get().user_version;
  db.exec(`DETACH setup; PRAGMA user_version = ${Number(version)}`);
  addBenchRows(db);
  db.close();
  for (const suffix of ["", "-wal", "-shm"]) fs.rmSync(`${target}${suffix}`, { force: true });
  fs.renameSync(work, target);
}

// The program's own file: every sidebar page visited once (each area's
// tables appear on first use), the program closed, then the decade's rows
// written into that file as it stands.
async function growOwnFile(profile, session) {
  for (const label of await sidebarLabels(session)) await visit(session, label, { ready: "true", decade: false, quiet: 150 });
  await session.close();
  const file = path.join(profile.configDir, "kovarin.db");
  execFileSync("npx", ["vite-node", "../bench/decade/fill.ts", file], { cwd: path.join(repoRoot, "ui"), stdio: "inherit" });
  const db = new Database(file);
  addBenchRows(db);
  db.close();
}

// The empty file's editors need a record to open, its booking dialogs an
// article to offer: one customer with one project and one article, nothing
// else.
function addEditorRecords(profile) {
  const db = new Database(path.join(profile.configDir, "kovarin.db"));
  db.exec(`
    INSERT INTO customers (id, customer_number, customer_type, company, first_name, last_name, created_at, updated_at)
    VALUES ('bench-c', 10001, 'business', 'Malerbetrieb Probe GmbH', '', '', '2026-01-05T07:00:00.000Z', '2026-01-05T07:00:00.000Z');
    INSERT INTO projects (id, project_number, customer_id, status, title, start_date, end_date, created_at, updated_at)
    VALUES ('bench-p', 30001, 'bench-c', 'active', 'Projekt Probe', '2026-01-05', '2026-01-19', '2026-01-05T07:00:00.000Z', '2026-01-05T07:00:00.000Z');
    INSERT INTO materials (id, article_number, name, description, unit, purchase_price, sale_price, stock_quantity, minimum_stock, supplier, active,
                           created_at, updated_at)
    VALUES ('bench-m', '1000', 'Wandfarbe weiß', '', 'l', 4.5, 6.9, 10, 0, 'Farbwerk Nord', 1, '2026-01-05T07:00:00.000Z', '2026-01-05T07:00:00.000Z')`);
  db.close();
}

async function openWindow(kind) {
  console.error(`${kind}: opening the window`);
  const profile = makeProfile();
  let session = await startApp(profile);
  await completeSetup(session);
  await session.setScriptTimeout(120_000);
  if (kind === "own") await growOwnFile(profile, session);
  else await session.close();
  if (kind === "seed") moveDecadeIn(profile);
  if (kind === "empty") addEditorRecords(profile);
  session = await startApp(profile);
  await signIn(session, ADMIN.username, ADMIN.password);
  await waitForDashboard(session);
  await session.setScriptTimeout(120_000);
  return { profile, session };
}

function sidebarLabels(session) {
  return session.execute(`return [...document.querySelectorAll(".sidebar .nav-item")].map((b) => b.textContent.trim());`);
}

// From a start page (the dashboard; for the dashboard itself the customers),
// click the page's entry, or for an editor its list page's first row, and
// wait until the main area shows no loading text, meets the page's sign and
// has not changed for a while; a timer due every 5 ms meanwhile records its
// worst lateness. Answers [click to last change, lateness, still changing].
async function visit(session, label, { ready, decade, quiet = QUIET_MS, editor = null, allData = false }) {
  const result = await session.executeAsync(
    `const [label, decade, quiet, editor, limit, allData] = arguments;
     const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
     const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const entry = (text) => [...document.querySelectorAll(".sidebar .nav-item")].find((b) => b.textContent.trim() === text);
     const main = () => document.querySelector(".main-area") ?? document.body;
     const loading = () => /wird geladen|werden geladen/.test(main().textContent);
     // Bridge calls in flight and the time the last one answered: a page
     // that shows its empty text while it loads is not still before its
     // answers are in and drawn.
     if (!window.__benchFetch) {
       const original = window.fetch;
       window.__benchFetch = { inFlight: 0, answered: 0 };
       window.fetch = function (...args) {
         const calls = window.__benchFetch;
         calls.inFlight += 1;
         const answer = original.apply(this, args);
         answer.finally(() => {
           calls.inFlight -= 1;
           calls.answered = performance.now();
         }).catch(() => undefined);
         return answer;
       };
     }
     const calls = window.__benchFetch;
     const still = (last) => calls.inFlight === 0 && performance.now() - Math.max(last, calls.answered) >= quiet;
     const closeDialogs = async () => {
       for (let i = 0; i < 5 && document.querySelector("[role=dialog]"); i++) {
         const close = document.querySelector('[role=dialog] button[aria-label="Schließen"]');
         if (!close) break;
         close.click();
         await sleep(50);
       }
     };
     const settle = async (deadline) => {
       let last = performance.now();
       const observer = new MutationObserver(() => (last = performance.now()));
       observer.observe(document.body, { childList: true, subtree: true, characterData: true });
       try {
         while (performance.now() < deadline) {
           if (!loading() && still(last)) return false;
           await sleep(5);
         }
         return true;
       } finally {
         observer.disconnect();
       }
     };
     await closeDialogs();
     const start = editor ? editor.page : label === "Dashboard" ? "Kunden" : "Dashboard";
     entry(start).click();
     await settle(performance.now() + limit);
     await painted();
     let late = 0;
     let due = performance.now() + 5;
     const timer = setInterval(() => { late = Math.max(late, performance.now() - due); due = performance.now() + 5; }, 5);
     // The whole body: a page may bring a main area of its own.
     let last = performance.now();
     const observer = new MutationObserver(() => (last = performance.now()));
     observer.observe(document.body, { childList: true, subtree: true, characterData: true });
     const started = performance.now();
     const deadline = started + limit;
     if (editor) {
       const button = document.querySelector(editor.open);
       if (!button) throw new Error(label + ": keine Zeile zum Öffnen");
       button.click();
     } else entry(label).click();
     // A window held up (a long collection, say) may not yet have sent the
     // page's first call: the quiet time starts again after such a gap.
     let restless = true;
     let quietFrom = started;
     let tick = started;
     // The end of the last stretch in which the window was busy (this loop
     // came back more than 20 ms late): work on data already answered.
     let busy = started;
     while (performance.now() < deadline) {
       const now = performance.now();
       if (now - tick > 50) quietFrom = now;
       if (now - tick > 25) busy = now;
       tick = now;
       if (!loading() && (${ready}) && still(Math.max(last, quietFrom))) {
         restless = false;
         break;
       }
       await sleep(5);
     }
     observer.disconnect();
     clearInterval(timer);
     const ms = (allData ? Math.max(last, calls.answered, busy) : last) - started;
     const shown = main().textContent.slice(0, 300);
     await closeDialogs();
     return [ms, late, restless, shown];`,
    [label, decade, quiet, editor, DEADLINE_MS, allData],
  );
  if (result && result.__error) throw new Error(result.__error);
  return result;
}

// On the journal's page with all rows loaded: single keystrokes into its
// search, each the time from the input to the figure card "Rechnungen"
// showing the new count, painted. A letter, then clearing it, in turn.
const JOURNAL_KEYSTROKES = ["7", "", "x", "", "9", "", "z", ""];
async function journalKeystrokes(session) {
  const result = await session.executeAsync(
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

// On the materials page with its data in: single keystrokes into its search,
// each the time from the input to the list showing its new count or first
// row, painted; a keystroke that changes neither (on a small file, say)
// counts until its last change, bridge answer or busy stretch, once the page
// has been still for 300 ms. The longest timer delay meanwhile too. Typed as
// a user types, digit by digit, then taken back.
const MATERIAL_KEYSTROKES = ["1", "12", "123", "1234", "123", "12", "1", "", "7", "77", "777", "77", "7", ""];
async function materialKeystrokes(session) {
  const result = await session.executeAsync(
    `const tick = () => new Promise((r) => setTimeout(r, 0));
     const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const page = document.querySelector(".materials-page");
     const shown = () => (page.querySelector(".table-toolbar .muted")?.textContent ?? "") + "|" + (page.querySelector("tbody tr")?.textContent ?? page.querySelector(".empty-state")?.textContent ?? "");
     const input = page.querySelector(".table-toolbar input[type=search]");
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     const calls = window.__benchFetch;
     const times = [];
     let late = 0;
     let due = performance.now() + 5;
     const timer = setInterval(() => { late = Math.max(late, performance.now() - due); due = performance.now() + 5; }, 5);
     let changed = 0;
     const observer = new MutationObserver(() => (changed = performance.now()));
     observer.observe(page, { childList: true, subtree: true, characterData: true });
     for (const text of arguments[0]) {
       const before = shown();
       const started = performance.now();
       changed = started;
       let busy = started;
       let last = started;
       setValue.call(input, text);
       input.dispatchEvent(new Event("input", { bubbles: true }));
       let ms = null;
       while (performance.now() - started < 5000) {
         const now = performance.now();
         if (now - last > 25) busy = now;
         last = now;
         if (shown() !== before) {
           await painted();
           ms = performance.now() - started;
           break;
         }
         const settled = Math.max(changed, calls.answered, busy);
         if (calls.inFlight === 0 && now - settled >= 300) {
           ms = Math.max(settled - started, 0);
           break;
         }
         await tick();
       }
       times.push(ms ?? 5000);
       await new Promise((r) => setTimeout(r, 150));
     }
     observer.disconnect();
     clearInterval(timer);
     return [times, late];`,
    [MATERIAL_KEYSTROKES],
  );
  if (result && result.__error) throw new Error(result.__error);
  return result;
}

// On a booking page with its data in: the click on its button to the
// dialog's material choice offering every active article with one chosen
// (the field shows it), painted; then the click on the field to its open
// list showing options, painted; the longest timer delay over both. On the
// receipt dialog, keystrokes into "Material suchen" follow: each from the
// input to the choice offering its new count or another chosen article,
// painted (a keystroke that changes neither counts until the window has been
// still for 300 ms). The dialog is closed again.
const BOOKING_BUTTONS = { Materialzugang: "Zugang erfassen", Materialverbrauch: "Verbrauch erfassen" };
const BOOKING_SEARCH = ["9", "", "99", "991", "9912", "99123", "9912", "991", "99", "9", ""];
async function bookingDialog(session, label, activeArticles) {
  const result = await session.executeAsync(
    `const [button, wanted, keystrokes] = arguments;
     const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
     const tick = () => new Promise((r) => setTimeout(r, 0));
     const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const open = [...document.querySelectorAll(".main-area button")].find((b) => b.textContent.trim() === button);
     if (!open || open.disabled) throw new Error(button + ": Knopf fehlt oder ist gesperrt");
     let late = 0;
     let due = performance.now() + 5;
     const timer = setInterval(() => { late = Math.max(late, performance.now() - due); due = performance.now() + 5; }, 5);
     const started = performance.now();
     open.click();
     const choice = () => [...document.querySelectorAll('[role=dialog] [role="combobox"]')].find((c) => document.getElementById(c.getAttribute("aria-labelledby"))?.textContent === "Material");
     const offered = () => Number(choice()?.dataset.entries ?? 0);
     const shown = () => offered() + "|" + (choice()?.textContent ?? "");
     let entries = 0;
     while (performance.now() - started < 30000) {
       entries = offered();
       if (entries >= wanted && choice().textContent.trim() !== "") break;
       await sleep(5);
     }
     await painted();
     const ms = performance.now() - started;
     const listStarted = performance.now();
     choice().click();
     while (performance.now() - listStarted < 30000 && !document.querySelector('[role=dialog] [role="option"]')) await sleep(5);
     await painted();
     const listMs = performance.now() - listStarted;
     choice().dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
     await sleep(100);
     const search = [...document.querySelectorAll("[role=dialog] label")].find((l) => l.firstChild?.textContent.trim() === "Material suchen")?.querySelector("input");
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     const times = [];
     for (const text of search ? keystrokes : []) {
       const before = shown();
       const typed = performance.now();
       let busy = typed;
       let last = typed;
       setValue.call(search, text);
       search.dispatchEvent(new Event("input", { bubbles: true }));
       let spent = null;
       while (performance.now() - typed < 5000) {
         const now = performance.now();
         if (now - last > 25) busy = now;
         last = now;
         if (shown() !== before) {
           await painted();
           spent = performance.now() - typed;
           break;
         }
         if (now - busy >= 300) {
           spent = Math.max(busy - typed, 0);
           break;
         }
         await tick();
       }
       times.push(spent ?? 5000);
       await sleep(150);
     }
     clearInterval(timer);
     const cancel = [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === "Abbrechen");
     cancel?.click();
     await sleep(200);
     // The search chose another article: closing asks first.
     const question = document.querySelector('[role="alertdialog"]');
     [...(question?.querySelectorAll("button") ?? [])].find((b) => b.textContent.trim() === "Verwerfen")?.click();
     await sleep(300);
     return [ms, late, entries, listMs, times];`,
    [BOOKING_BUTTONS[label], activeArticles, BOOKING_SEARCH],
  );
  if (result && result.__error) throw new Error(result.__error);
  return result;
}

// The item editor of a new quote, opened from Angebote: its material picker
// (the click on "Material suchen" to its count of every active article,
// painted) and the service calculation dialog of a new service (the click on
// "Neue Leistung" in the service picker to the dialog's material search,
// given `probe` as soon as its field is there, showing its hits, painted:
// both read the catalogue when they open); the longest timer delay over each.
async function quoteEditorDialogs(session, activeCount, probe) {
  const result = await session.executeAsync(
    `const [wanted, probe] = arguments;
     const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
     const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const until = async (probeFn, what) => {
       const started = performance.now();
       for (;;) {
         const found = probeFn();
         if (found) return found;
         if (performance.now() - started > 60000) throw new Error(what + " erscheint nicht");
         await sleep(5);
       }
     };
     const buttonIn = (root, text) => [...(root ?? document).querySelectorAll("button")].find((b) => b.textContent.trim() === text && !b.disabled);
     const timed = async (start, done) => {
       let late = 0;
       let due = performance.now() + 5;
       const timer = setInterval(() => { late = Math.max(late, performance.now() - due); due = performance.now() + 5; }, 5);
       const started = performance.now();
       await start();
       await done();
       await painted();
       const ms = performance.now() - started;
       clearInterval(timer);
       return [ms, late];
     };
     [...document.querySelectorAll(".sidebar .nav-item")].find((b) => b.textContent.trim() === "Angebote").click();
     (await until(() => buttonIn(document.querySelector(".main-area .page-heading"), "Neues Angebot"), "Neues Angebot")).click();
     const toolbar = await until(() => document.querySelector(".document-items-toolbar"), "Positionsleiste");
     await sleep(500);
     const picker = await timed(
       async () => buttonIn(toolbar, "Material suchen").click(),
       () => until(() => {
         const count = [...document.querySelectorAll(".material-picker p.muted")].map((p) => p.textContent).find((t) => t.endsWith(" Material(ien) gefunden"));
         return count !== undefined && Number(count.split(" ")[0].replaceAll(".", "")) >= wanted;
       }, "Materialzahl"),
     );
     buttonIn(document.querySelector(".material-picker .modal-footer"), "Schließen").click();
     await sleep(300);
     buttonIn(toolbar, "Leistung suchen").click();
     const servicePicker = await until(() => buttonIn(document.querySelector(".service-picker"), "Neue Leistung"), "Leistungsauswahl");
     await sleep(300);
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     const calculation = await timed(
       async () => servicePicker.click(),
       async () => {
         const search = await until(() => [...document.querySelectorAll(".service-material-picker label")].find((l) => l.firstChild?.textContent.trim() === "Material suchen")?.querySelector("input"), "Materialsuche");
         setValue.call(search, probe);
         search.dispatchEvent(new Event("input", { bubbles: true }));
         await until(() => /Treffer/.test(document.querySelector(".service-material-hits")?.textContent ?? ""), "Treffer");
       },
     );
     // Closed again, each answering "Verwerfen" where it asks.
     const discard = async () => {
       await sleep(200);
       const question = document.querySelector('[role="alertdialog"]');
       if (question) buttonIn(question, "Verwerfen")?.click();
       await sleep(200);
     };
     buttonIn(document.querySelector(".service-calculation-modal .modal-footer"), "Abbrechen")?.click();
     await discard();
     buttonIn(document.querySelector(".service-picker .modal-footer"), "Schließen")?.click();
     await sleep(200);
     buttonIn(document.querySelector(".quote-editor-footer"), "Schließen")?.click();
     await discard();
     return [picker, calculation];`,
    [activeCount, probe],
  );
  if (result && result.__error) throw new Error(result.__error);
  return result;
}

// The first active article's number: typed into a material search, it finds
// at least that article on any file.
function firstArticleNumber(profile) {
  const db = new Database(path.join(profile.configDir, "kovarin.db"), { readonly: true });
  try {
    return String(db.prepare("SELECT article_number FROM materials WHERE COALESCE(active, 1) <> 0 ORDER BY article_number LIMIT 1").get().article_number);
  } finally {
    db.close();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};

// Samples the web process's memory every 100 ms while `work` runs.
async function withPeakRss(profile, work) {
  let peak = webProcessMb(profile);
  const sampler = setInterval(() => (peak = Math.max(peak, webProcessMb(profile))), 100);
  try {
    const value = await work();
    return [value, Math.max(peak, webProcessMb(profile))];
  } finally {
    clearInterval(sampler);
  }
}

// The articles a booking dialog offers, read beside the running program.
function activeArticles(profile) {
  const db = new Database(path.join(profile.configDir, "kovarin.db"), { readonly: true });
  try {
    return db.prepare("SELECT COUNT(*) AS n FROM materials WHERE COALESCE(active, 1) <> 0").get().n;
  } finally {
    db.close();
  }
}

async function measure(kind) {
  const decade = kind !== "empty";
  const window = await openWindow(kind);
  try {
    const wanted = process.env.PAGES?.split(",");
    const labels = [...(await sidebarLabels(window.session)), ...Object.keys(EDITORS)].filter((label) => !wanted || wanted.includes(label));
    const figures = {};
    for (const label of labels) {
      const allData = CATALOGUE_PAGES.has(label);
      const options = { ready: READY[label] ?? "true", decade, editor: EDITORS[label] ?? null, allData, ...(allData ? { quiet: CATALOGUE_QUIET_MS } : {}) };
      try {
        await visit(window.session, label, options); // the first visit warms the page's code
        const times = [];
        const lates = [];
        let restless = false;
        let rss = 0;
        for (let round = 0; round < ROUNDS; round++) {
          const [[ms, late, stillChanging, shown], peak] = await withPeakRss(window.profile, () => visit(window.session, label, options));
          times.push(ms);
          lates.push(late);
          restless ||= stillChanging;
          if (process.env.SHOW_PAGES) console.error(`${label}: ${shown}`);
          rss = Math.max(rss, peak);
        }
        figures[label] = { ms: median(times), late: Math.max(...lates), rss, restless };
        console.error(`${kind}: ${label} ${figures[label].ms.toFixed(0)} ms, freeze ${figures[label].late.toFixed(0)} ms, ${rss.toFixed(0)} MB${restless ? ", never still" : ""}`);
      } catch (failure) {
        figures[label] = { failed: String(failure?.message ?? failure).split("\n")[0] };
        console.error(`${kind}: ${label} failed: ${figures[label].failed}`);
      }
      if (label === "Rechnungsausgangsbuch" && decade && !figures[label].failed) figures.keystrokes = await journalKeystrokes(window.session);
      if (label === "Material" && !figures[label].failed) figures.materialKeystrokes = await materialKeystrokes(window.session);
      if (BOOKING_BUTTONS[label] && !figures[label].failed) {
        const active = activeArticles(window.profile);
        const rounds = [];
        for (let round = 0; round < ROUNDS; round++) rounds.push(await bookingDialog(window.session, label, active));
        const keystrokes = rounds.flatMap((r) => r[4]);
        figures[`${label} dialog`] = {
          ms: median(rounds.map((r) => r[0])),
          slowest: Math.max(...rounds.map((r) => r[0])),
          late: Math.max(...rounds.map((r) => r[1])),
          options: rounds[0][2],
          active,
          listMs: median(rounds.map((r) => r[3])),
          keystrokes,
        };
        const f = figures[`${label} dialog`];
        console.error(`${kind}: ${label} dialog ${f.ms.toFixed(0)} ms, list ${f.listMs.toFixed(0)} ms, freeze ${f.late.toFixed(0)} ms, ${f.options} offered` + (keystrokes.length ? `, keystrokes ${keystrokes.map((t) => t.toFixed(0)).join(" ")} ms` : ""));
      }
    }
    if (!process.env.PAGES || wanted.includes("Angebotsdialoge")) {
      try {
        const active = activeArticles(window.profile);
        const probe = firstArticleNumber(window.profile);
        const rounds = [];
        for (let round = 0; round < ROUNDS; round++) rounds.push(await quoteEditorDialogs(window.session, active, probe));
        const summary = (index) => ({ ms: median(rounds.map((r) => r[index][0])), slowest: Math.max(...rounds.map((r) => r[index][0])), late: Math.max(...rounds.map((r) => r[index][1])) });
        figures.quoteDialogs = { picker: summary(0), calculation: summary(1), active };
        console.error(`${kind}: item editor material picker ${figures.quoteDialogs.picker.ms.toFixed(0)} ms, freeze ${figures.quoteDialogs.picker.late.toFixed(0)} ms; service calculation ${figures.quoteDialogs.calculation.ms.toFixed(0)} ms, freeze ${figures.quoteDialogs.calculation.late.toFixed(0)} ms`);
      } catch (failure) {
        console.error(`${kind}: quote editor dialogs failed: ${String(failure?.message ?? failure).split("\n")[0]}`);
      }
    }
    return { labels, figures };
  } finally {
    await window.session.close();
    await window.profile.remove();
  }
}

function misses(label, figure) {
  const limit = ALL_ROWS.has(label) || CATALOGUE_PAGES.has(label) ? TARGET.allRows : TARGET.painted;
  const missed = [];
  if (figure.ms > limit) missed.push(`painted > ${limit / 1000} s`);
  if (figure.late > TARGET.freeze) missed.push(`freeze > ${TARGET.freeze} ms`);
  if (figure.rss > TARGET.rssMb) missed.push(`RSS > ${TARGET.rssMb} MB`);
  if (figure.restless) missed.push("never still");
  return missed;
}

const empty = await measure("empty");
for (const kind of KINDS) {
  const decade = await measure(kind);
  const name = kind === "seed" ? `seed.ts decade file (${DECADE_FILE})` : "decade file the program made itself (tables created on first use)";
  console.log(`\n${name}, plus ${ARTICLES} articles, against a freshly set-up file; ${ROUNDS} visits each, medians; freeze = longest timer delay`);
  console.log("| page | painted | freeze | web process RSS | empty file: painted, freeze, RSS | vs empty | misses |");
  console.log("|---|---|---|---|---|---|---|");
  const missing = [];
  for (const label of decade.labels) {
    const [d, e] = [decade.figures[label], empty.figures[label]];
    if (!d || d.failed) {
      console.log(`| ${label} | – | – | – | – | – | failed: ${d?.failed ?? "not measured"} |`);
      missing.push(label);
      continue;
    }
    const missed = misses(label, d);
    if (missed.length > 0) missing.push(label);
    const base = e && !e.failed ? `${e.ms.toFixed(0)} ms, ${e.late.toFixed(0)} ms, ${e.rss.toFixed(0)} MB` : "–";
    const ratio = e && !e.failed && e.ms > 0 ? `${(d.ms / e.ms).toFixed(1)}×` : "–";
    console.log(
      `| ${label} | ${d.ms.toFixed(0)} ms | ${d.late.toFixed(0)} ms | ${d.rss.toFixed(0)} MB | ${base} | ${ratio} | ${missed.join(", ") || "–"} |`,
    );
  }
  if (decade.figures.materialKeystrokes) {
    const [times, late] = decade.figures.materialKeystrokes;
    const [base, baseLate] = empty.figures.materialKeystrokes ?? [[], 0];
    const baseText = base.length > 0 ? `; empty file: median ${median(base).toFixed(0)} ms, slowest ${Math.max(...base).toFixed(0)} ms, freeze ${baseLate.toFixed(0)} ms` : "";
    console.log(
      `materials search, keystroke to the list updated and painted (${times.length} keystrokes): median ${median(times).toFixed(0)} ms, slowest ${Math.max(...times).toFixed(0)} ms, first ${times[0].toFixed(0)} ms, freeze ${late.toFixed(0)} ms${baseText}` +
        (median(times) > 100 || Math.max(...times) > 200 ? " – misses ≤ 100 ms median, ≤ 200 ms slowest" : ""),
    );
  }
  for (const label of Object.keys(BOOKING_BUTTONS)) {
    const [d, e] = [decade.figures[`${label} dialog`], empty.figures[`${label} dialog`]];
    if (!d) continue;
    const base = e ? `; empty file (${e.active} article): ${e.ms.toFixed(0)} ms, list ${e.listMs.toFixed(0)} ms, freeze ${e.late.toFixed(0)} ms` : "";
    const missed = d.slowest > 1000 || d.late > 150 ? " – misses ≤ 1 s, freeze ≤ 150 ms" : "";
    console.log(
      `${label}, booking dialog until its choice offers all ${d.active} active articles with one chosen, painted: ${d.ms.toFixed(0)} ms (slowest ${d.slowest.toFixed(0)} ms), its list opened ${d.listMs.toFixed(0)} ms, freeze ${d.late.toFixed(0)} ms${base}${missed}`,
    );
    if (d.keystrokes.length > 0) {
      const baseKeys = e?.keystrokes.length ? `; empty file: median ${median(e.keystrokes).toFixed(0)} ms, slowest ${Math.max(...e.keystrokes).toFixed(0)} ms` : "";
      const keysMissed = median(d.keystrokes) > 100 || Math.max(...d.keystrokes) > 200 ? " – misses ≤ 100 ms median, ≤ 200 ms slowest" : "";
      console.log(
        `${label}, "Material suchen", keystroke to the choice updated and painted (${d.keystrokes.length} keystrokes): median ${median(d.keystrokes).toFixed(0)} ms, slowest ${Math.max(...d.keystrokes).toFixed(0)} ms${baseKeys}${keysMissed}`,
      );
    }
  }
  if (decade.figures.quoteDialogs) {
    const { picker, calculation, active } = decade.figures.quoteDialogs;
    const base = empty.figures.quoteDialogs;
    for (const [name, d, e] of [
      [`item editor's material picker, click to its count of all ${active} active articles`, picker, base?.picker],
      ["service calculation dialog of a new service, click to its material search showing hits", calculation, base?.calculation],
    ]) {
      const baseText = e ? `; empty file: ${e.ms.toFixed(0)} ms, freeze ${e.late.toFixed(0)} ms` : "";
      const missed = d.slowest > 1000 || d.late > 150 ? " – misses ≤ 1 s, freeze ≤ 150 ms" : "";
      console.log(`${name}, painted: ${d.ms.toFixed(0)} ms (slowest ${d.slowest.toFixed(0)} ms), freeze ${d.late.toFixed(0)} ms${baseText}${missed}`);
    }
  }
  if (decade.figures.keystrokes) {
    const times = decade.figures.keystrokes;
    console.log(`journal search of all years, keystroke to the new count painted: median ${median(times).toFixed(0)} ms, slowest ${Math.max(...times).toFixed(0)} ms`);
  }
  console.log(missing.length === 0 ? "every page meets the targets" : `missing the targets: ${missing.join(", ")}`);
}
