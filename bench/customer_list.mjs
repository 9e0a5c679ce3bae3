// The customer list with a firm's real volume: 50,000 customers seeded with
// sqlite3 into a profile, against a baseline of 50 customers in a second
// window, the two measured in turn in every round. For each: the first visit
// of the page (click to painted rows), a search keystroke (input to the
// repainted count), leaving for the dashboard and returning, and the
// resident memory of the window's web process. Prints medians and the ratio
// to the baseline; asserts nothing. Run under
// xvfb-run -a -s "-screen 0 2600x900x24" (room for both windows).
//
// Goals: painted within 0.5 s of the data being there (the root has read the
// list at sign-in), a keystroke answered within 100 ms, the web process under
// 600 MB, and returning as fast as the first visit.
import { spawnSync } from "node:child_process";
import path from "node:path";
import { ADMIN, completeSetup, signIn, waitForDashboard } from "../tests/e2e/appFlows.mjs";
import { makeProfile, startApp } from "../tests/e2e/webdriver.mjs";
import { webProcessMb as webProcessMbOf } from "./webProcess.mjs";

const LARGE = Number(process.env.CUSTOMERS ?? 50_000);
const SMALL = 50;
const ROUNDS = Number(process.env.ROUNDS ?? 5);
// Single keystrokes into the search, each changing the count (the only
// sign that the filtered list is there): a letter, then clearing it.
const KEYSTROKES = ["k", "", "b", "", "m", "", "9", ""];

// Rows like a firm's: private customers and firms, twelve cities, phones and
// e-mail addresses, generated inside SQLite so seeding takes a moment only.
function seedSql(count) {
  const list = (values) => `'${JSON.stringify(values)}'`;
  const first = list(["Anna", "Bernd", "Clara", "Dieter", "Elif", "Frank", "Gisela", "Hakan", "Ines", "Jonas", "Katrin", "Lukas"]);
  const last = list(["Albers", "Brandt", "Celik", "Dreyer", "Engel", "Fuchs", "Graf", "Hoffmann", "Imhof", "Jansen", "Krüger", "Lorenz", "Maier"]);
  const cities = list(["Berlin", "Hamburg", "Bremen", "Hannover", "Kassel", "Göttingen", "Dortmund", "Köln", "Frankfurt am Main", "Stuttgart", "München", "Nürnberg"]);
  return `
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
    INSERT INTO customers (id, customer_number, customer_type, company, salutation, first_name, last_name, street, house_number,
                           postal_code, city, phone, mobile, email, notes, good_customer, created_at, updated_at)
    SELECT printf('bench-%06d', i), 10000 + i,
           CASE WHEN i % 4 = 0 THEN 'company' ELSE 'private' END,
           CASE WHEN i % 4 = 0 THEN 'Hausverwaltung ' || json_extract(${last}, '$[' || (i % 13) || ']') || ' GmbH' ELSE '' END,
           '', json_extract(${first}, '$[' || (i % 12) || ']'), json_extract(${last}, '$[' || (i * 7 % 13) || ']'),
           'Hauptstraße', CAST(i % 120 + 1 AS TEXT), printf('%05d', 10000 + i % 80000),
           json_extract(${cities}, '$[' || (i * 5 % 12) || ']'),
           printf('0%d %d', 30 + i % 60, 100000 + i), printf('0151 %d', 2000000 + i),
           CASE WHEN i % 9 = 0 THEN '' ELSE printf('kunde.%d@example.de', i) END,
           '', i % 7 = 0, '2026-03-02T08:15:00.000Z', '2026-03-02T08:15:00.000Z'
    FROM n;`;
}

// A window on a fresh profile holding `count` customers, signed in, the
// dashboard showing: the root has read the list.
// The two windows stand side by side: a covered window gets no animation
// frames, and its paints would never be seen.
async function openWindow(count, x) {
  const profile = makeProfile();
  let session = await startApp(profile);
  await completeSetup(session);
  await session.close();
  const seeded = spawnSync("sqlite3", [path.join(profile.configDir, "kovarin.db")], { input: seedSql(count), encoding: "utf8" });
  if (seeded.status !== 0) throw new Error(`sqlite3: ${seeded.stderr}`);
  session = await startApp(profile);
  await session.command("POST", "/window/rect", { x, y: 0, width: 1280, height: 800 });
  const started = Date.now();
  await signIn(session, ADMIN.username, ADMIN.password);
  await waitForDashboard(session);
  return { count, profile, session, signInMs: Date.now() - started };
}

// In-page helpers: a click on a sidebar entry, a value set as React sees it,
// and the wait for the next two frames (the one painting the change).
const PAGE = `
  const tick = () => new Promise((r) => setTimeout(r, 0));
  const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const entry = (label) => [...document.querySelectorAll(".sidebar .nav-item")].find((b) => b.textContent.trim() === label);
  const count = () => document.querySelector(".table-toolbar .muted")?.textContent;
  function setValue(control, value) {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(control), "value").set.call(control, value);
    control.dispatchEvent(new Event("input", { bubbles: true }));
  }
`;

async function inPage(session, body, args) {
  const result = await session.executeAsync(`${PAGE} ${body}`, args);
  if (result && result.__error) throw new Error(result.__error);
  return result;
}

// Click on "Kunden" until the rows and the full count are painted.
function visitCustomers(window) {
  return inPage(
    window.session,
    `entry("Dashboard").click();
     while (!document.querySelector(".dashboard-kpis")) await tick();
     await painted();
     const started = performance.now();
     entry("Kunden").click();
     const deadline = started + 25000;
     while (!document.querySelector(".table-card tbody tr") || count() !== arguments[0]) {
       if (performance.now() > deadline) throw new Error("Liste nicht gezeigt, Zähler: " + count());
       await tick();
     }
     const committed = performance.now() - started;
     await painted();
     return [committed, performance.now() - started];`,
    [`${window.count} Kunde(n)`],
  );
}

// One keystroke each: the time until the changed count is painted.
function typeSearch(window) {
  return inPage(
    window.session,
    `const input = document.querySelector(".customer-search input");
     const times = [];
     for (const text of arguments[0]) {
       const before = count();
       const started = performance.now();
       setValue(input, text);
       const deadline = started + 3000;
       while (count() === before && performance.now() < deadline) await tick();
       const committed = performance.now() - started;
       await painted();
       times.push([committed, performance.now() - started]);
     }
     return times;`,
    [KEYSTROKES],
  );
}

const webProcessMb = (window) => webProcessMbOf(window.profile);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};

const windows = [];
try {
  windows.push(await openWindow(LARGE, 0));
  windows.push(await openWindow(SMALL, 1300));
  const results = new Map(windows.map((w) => [w, { visits: [], keystrokes: [], memory: [] }]));
  for (let round = 0; round < ROUNDS; round++) {
    // Paired: the large list and its baseline take turns in every round.
    for (const window of round % 2 === 0 ? windows : [...windows].reverse()) {
      const result = results.get(window);
      result.visits.push(await visitCustomers(window));
      result.keystrokes.push(...(await typeSearch(window)));
      result.memory.push(webProcessMb(window));
    }
  }
  const [large, small] = windows.map((w) => results.get(w));
  // Each time twice: until the page holds the change, and until the frame
  // showing it (frame pacing under Xvfb adds its own delay to the latter).
  const both = (label, pick, goal) => {
    for (const [stage, index] of [["in the page", 0], ["painted", 1]]) {
      const value = pick(large, index);
      const base = pick(small, index);
      console.log(`${label}, ${stage}: ${value.toFixed(0)} ms (${SMALL} customers: ${base.toFixed(0)} ms, ratio ${(value / base).toFixed(1)}; goal ${goal})`);
    }
  };
  console.log(`customer list, ${LARGE} customers against ${SMALL}, ${ROUNDS} rounds, medians`);
  console.log(`sign-in until the dashboard with the list read: ${windows[0].signInMs} ms (${SMALL} customers: ${windows[1]?.signInMs} ms)`);
  both("first visit, click to list", (r, i) => r.visits[0][i], "≤ 500 ms");
  both("returning, click to list", (r, i) => median(r.visits.slice(1).map((v) => v[i])), "as the first visit");
  both("search keystroke to new count", (r, i) => median(r.keystrokes.map((k) => k[i])), "≤ 100 ms");
  both("slowest keystroke", (r, i) => Math.max(...r.keystrokes.map((k) => k[i])), "≤ 100 ms");
  const memory = Math.max(...large.memory);
  const baseMemory = Math.max(...small.memory);
  console.log(`web process resident memory, largest: ${memory.toFixed(0)} MB (${SMALL} customers: ${baseMemory.toFixed(0)} MB, ratio ${(memory / baseMemory).toFixed(2)}; goal < 600 MB)`);
} finally {
  for (const window of windows) {
    await window.session.close();
    await window.profile.remove();
  }
}
