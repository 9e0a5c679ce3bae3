// The bank import in the real program: a statement of 20,000 CSV lines (or,
// with FORMAT=camt, a camt.053 of as many entries) chosen
// on the page "Bankimport" of a freshly set-up file, timed in the window from
// the file input's change to the result line, while a timer due every 5 ms
// records its worst lateness (how long the window did not answer). Each round
// imports a statement of new lines; then the same file again, every line a
// duplicate. Against it, better-sqlite3 inserting the rows the program stored
// (movements and fingerprints) in one transaction into a copy of the file as
// it was before that import, with the program's tables, indexes and journal
// settings, and into a new file holding only the two tables. Prints medians
// and the ratios, of the whole import (reading and parsing the file included)
// and of the bridge calls that store the rows (in pieces or one), and the web process's
// peak memory; asserts nothing. Run under a display:
//
//   xvfb-run -a -s "-screen 0 1400x900x24" node bench/bank_import_window.mjs   (ROWS=20000, ROUNDS=3, FORMAT=csv)
//
// SHAPE=lines gives every CSV movement a quoted purpose over 30 lines (50,000
// of them some 25 MB), SHAPE=long one line of PURPOSE_CHARS characters
// (44,000 of 700 some 32 MB): the statements at the bounds.
//
// LASURO_APP_BINARY names another build of the program, so that two builds
// are compared on one machine one after the other.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { completeSetup, navigate, scriptPrompts } from "../tests/e2e/appFlows.mjs";
import { camtStatement, csvPurposeStatement } from "../tests/e2e/bankFiles.mjs";
import { makeProfile, repoRoot, startApp } from "../tests/e2e/webdriver.mjs";
import { webProcessPeakMb } from "./webProcess.mjs";

const Database = createRequire(path.join(repoRoot, "ui", "package.json"))("better-sqlite3");
const ROWS = Number(process.env.ROWS ?? 20000);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const CAMT = process.env.FORMAT === "camt";
const SHAPE = process.env.SHAPE ?? "";
const PURPOSE_CHARS = Number(process.env.PURPOSE_CHARS ?? 700);

function statement(round) {
  if (SHAPE === "lines") return csvPurposeStatement(ROWS, `R${round}`, { year: 2020 + round, purposeLines: 30, purposeChars: 14 });
  if (SHAPE === "long") return csvPurposeStatement(ROWS, `R${round}`, { year: 2020 + round, purposeLines: 1, purposeChars: PURPOSE_CHARS });
  const lines = ["Buchungstag;Verwendungszweck;Kundenreferenz;Betrag"];
  const entries = [];
  for (let i = 0; i < ROWS; i += 1) {
    const day = String((i % 28) + 1).padStart(2, "0");
    const month = String((Math.floor(i / 28) % 12) + 1).padStart(2, "0");
    const cents = ((i * 7919) % 500000) - 250000;
    const euros = `${Math.floor(Math.abs(cents) / 100)}`;
    const hundredths = String(Math.abs(cents) % 100).padStart(2, "0");
    const purpose = `Rechnung RE-${10000 + i} Müller`;
    lines.push(`${day}.${month}.${2020 + round};${purpose};E2E-${round}-${i};${cents < 0 ? "-" : ""}${euros},${hundredths}`);
    entries.push([`${euros}.${hundredths}`, cents < 0 ? "DBIT" : "CRDT", `${2020 + round}-${month}-${day}`, `E2E-${round}-${i}`, purpose]);
  }
  return CAMT ? camtStatement(`${2020 + round}-12-31`, entries) : lines.join("\n");
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

// Chooses the file and waits in the page for the result line; the timer runs
// from before the choice to the painted result.
async function importTimed(session, file) {
  await session.execute(
    `const input = document.querySelector('input[type=file][aria-label="Kontoauszug"]');
     window.__bankBench = { late: 0, lateElsewhere: 0, started: 0, storing: false };
     let due = performance.now() + 5;
     window.__bankBench.timer = setInterval(() => {
       window.__bankBench.late = Math.max(window.__bankBench.late, performance.now() - due);
       // A timer due while the rows were handed to the store, or not.
       if (!window.__bankBench.storing) window.__bankBench.lateElsewhere = Math.max(window.__bankBench.lateElsewhere, performance.now() - due);
       due = performance.now() + 5;
     }, 5);
     input.addEventListener("change", () => { window.__bankBench.started = performance.now(); }, { once: true, capture: true });
     // The store step's bridge calls: the batch that carries the rows, in one
     // request or in pieces of some megabytes (their bytes are not made into
     // a text here, which would hold the window itself).
     window.__bankBench.stored = 0;
     if (!window.__bankBenchSend) {
       const send = window.fetch.bind(window);
       window.__bankBenchSend = send;
       window.fetch = async (url, init) => {
         const body = init?.body;
         const size = body instanceof Uint8Array ? body.byteLength : String(body ?? "").length;
         if (!String(url).includes(encodeURIComponent("plugin:sql|batch")) || size < 100000) return send(url, init);
         const begun = performance.now();
         window.__bankBench.storing = true;
         try { return await send(url, init); } finally { window.__bankBench.stored += performance.now() - begun; window.__bankBench.storing = false; }
       };
     }
     document.querySelector(".bank-import-result").textContent = "";
     return true;`,
  );
  const [element] = await session.findCss('input[type=file][aria-label="Kontoauszug"]');
  await session.command("POST", `/element/${element}/value`, { text: file });
  const result = await session.executeAsync(
    `const tick = () => new Promise((r) => setTimeout(r, 0));
     const result = () => document.querySelector(".bank-import-result").textContent;
     const deadline = performance.now() + 120000;
     while (!/importiert|Fehler|ungültig|nicht/.test(result())) {
       if (performance.now() > deadline) throw new Error("kein Ergebnis");
       await tick();
     }
     await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     const ms = performance.now() - window.__bankBench.started;
     clearInterval(window.__bankBench.timer);
     return [ms, window.__bankBench.late, result(), window.__bankBench.stored, window.__bankBench.lateElsewhere];`,
  );
  if (result && result.__error) throw new Error(result.__error);
  return result;
}

// The file as it is before an import: the program writes into a file that
// holds the earlier rounds' rows, and so does the baseline. The program is
// idle here, so the file and its write-ahead log are one consistent state.
function copyOfFile(databaseFile, copy) {
  for (const suffix of ["", "-wal", "-shm"]) fs.rmSync(copy + suffix, { force: true });
  fs.copyFileSync(databaseFile, copy);
  if (fs.existsSync(`${databaseFile}-wal`)) fs.copyFileSync(`${databaseFile}-wal`, `${copy}-wal`);
}

// What the program stored for its latest batch of new lines, and the
// definitions of the two tables it wrote.
function storedBatch(databaseFile) {
  const stored = new Database(databaseFile, { readonly: true });
  const batch = stored.prepare("SELECT id FROM bank_import_batches WHERE imported_count > 0 ORDER BY rowid DESC LIMIT 1").get().id;
  const rows = stored
    .prepare(
      "SELECT t.id, t.account_id, t.booking_date, t.amount, t.text, t.reference, t.created_at, f.fingerprint, f.batch_id FROM bank_import_fingerprints f JOIN finance_transactions t ON t.id = f.transaction_id WHERE f.batch_id = ?",
    )
    .all(batch);
  const definitions = stored
    .prepare("SELECT sql FROM sqlite_master WHERE tbl_name IN ('finance_transactions', 'bank_import_fingerprints') AND sql IS NOT NULL ORDER BY type DESC, name")
    .all()
    .map((row) => row.sql);
  stored.close();
  return { rows, definitions };
}

// better-sqlite3 inserting those rows in one transaction; answers milliseconds.
function insertTimed(raw, rows) {
  const movement = raw.prepare(
    "INSERT INTO finance_transactions (id, account_id, booking_date, amount, text, reference, invoice_id, invoice_type, reconciled, created_at) VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, 0, ?)",
  );
  const fingerprint = raw.prepare("INSERT INTO bank_import_fingerprints (fingerprint, transaction_id, batch_id, created_at) VALUES (?, ?, ?, ?)");
  const started = performance.now();
  raw.transaction(() => {
    for (const row of rows) {
      movement.run(row.id, row.account_id, row.booking_date, row.amount, row.text, row.reference, row.created_at);
      fingerprint.run(row.fingerprint, row.id, row.batch_id, row.created_at);
    }
  })();
  const took = performance.now() - started;
  raw.close();
  return took;
}

// Into the copy of the file taken before the program's import (WAL and
// synchronous=FULL, as the program writes), and into a new file holding only
// the two tables and their indexes.
function baselines(databaseFile, copy, empty) {
  const { rows, definitions } = storedBatch(databaseFile);
  const inCopy = new Database(copy);
  inCopy.pragma("synchronous = FULL");
  const sameFile = insertTimed(inCopy, rows);
  fs.rmSync(empty, { force: true });
  const bare = new Database(empty);
  for (const sql of definitions) bare.exec(sql);
  return { rows: rows.length, sameFile, emptyFile: insertTimed(bare, rows) };
}

const profile = makeProfile();
const session = await startApp(profile);
try {
  await completeSetup(session);
  await navigate(session, "Bank & Kasse");
  await scriptPrompts(session, ["Hausbank", "1200"]);
  await session.execute(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Bank").click(); return true;`);
  await session.waitFor(`return document.querySelector('[aria-label="Konto"]').value !== "";`);
  await navigate(session, "Bankimport");
  await session.waitFor(`return document.querySelector('[aria-label="Bankkonto"]')?.selectedOptions[0]?.textContent === "Hausbank";`);
  await session.setScriptTimeout(180_000);
  const databaseFile = path.join(profile.configDir, "kovarin.db");
  const first = [];
  const again = [];
  const lates = [];
  const elsewhere = [];
  const direct = [];
  const batchCalls = [];
  const intoEmpty = [];
  const copy = path.join(profile.home, "baseline.db");
  for (let round = 0; round < ROUNDS; round += 1) {
    const file = path.join(profile.home, CAMT ? `auszug-${round}.xml` : `umsaetze-${round}.csv`);
    fs.writeFileSync(file, statement(round));
    copyOfFile(databaseFile, copy);
    const [ms, late, text, storedMs, lateElsewhere] = await importTimed(session, file);
    if (!text.startsWith(`${ROWS} neue Umsätze importiert`)) throw new Error(`unerwartet: ${text}`);
    first.push(ms);
    batchCalls.push(storedMs);
    lates.push(late);
    elsewhere.push(lateElsewhere);
    const base = baselines(databaseFile, copy, path.join(profile.home, "empty.db"));
    if (base.rows !== ROWS) throw new Error(`Grundlinie: ${base.rows} Zeilen`);
    direct.push(base.sameFile);
    intoEmpty.push(base.emptyFile);
    const [msAgain, lateAgain, textAgain, , elsewhereAgain] = await importTimed(session, file);
    elsewhere.push(elsewhereAgain);
    if (!textAgain.startsWith(`0 neue Umsätze importiert, ${ROWS} Dubletten`)) throw new Error(`unerwartet: ${textAgain}`);
    again.push(msAgain);
    lates.push(lateAgain);
  }
  console.log(`${ROWS} statement ${CAMT ? "entries (camt.053)" : `lines (CSV${SHAPE ? `, ${SHAPE}` : ""})`} in the window, ${ROUNDS} rounds (medians)`);
  console.log(
    `first import: ${median(first).toFixed(0)} ms, again (all duplicates): ${median(again).toFixed(0)} ms, ` +
      `of the first import the bridge calls that store the rows: ${median(batchCalls).toFixed(0)} ms`,
  );
  for (const [name, times] of [["into the same file", direct], ["into an empty file", intoEmpty]]) {
    const base = median(times);
    console.log(
      `better-sqlite3 insert ${name}: ${base.toFixed(0)} ms; ratio first import ${(median(first) / base).toFixed(2)}, ` +
        `repeated ${(median(again) / base).toFixed(2)}, bridge call ${(median(batchCalls) / base).toFixed(2)}`,
    );
  }
  console.log(
    `longest the window did not answer (a 5 ms timer's worst lateness): ${Math.max(...lates).toFixed(0)} ms, ` +
      `of which outside the bridge calls that store the rows (reading the file, preparing the rows): ${Math.max(...elsewhere).toFixed(0)} ms`,
  );
  console.log(`the web process's peak memory: ${webProcessPeakMb(profile).toFixed(0)} MB`);
} finally {
  await session.close();
}
