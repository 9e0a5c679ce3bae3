// Statements and status reports at the bounds of the XML imports, honest
// and crafted, chosen in the real program on the pages "Bankimport" and
// "Bank-Rückmeldungen" of a freshly set-up file. For each file: the time
// from the file input's change to the result line, the longest the window
// did not answer (a timer due every 5 ms, its worst lateness), and the web
// process's peak memory so far. The baseline of the run is the honest
// camt.053 of 50,000 entries at the bound of entries: every other file's
// longest stall is printed as a ratio to its. Asserts nothing. Run under a
// display:
//
//   xvfb-run -a -s "-screen 0 1400x900x24" node bench/bank_import_hostile.mjs   (ONLY=name,name to pick files)
//
// LASURO_APP_BINARY names another build of the program, so that two builds
// are compared on one machine one after the other.
import fs from "node:fs";
import path from "node:path";
import { chooseFileInput, completeSetup, navigate } from "../tests/e2e/appFlows.mjs";
import { CAMT053_ROOT, CAMT054_ROOT, camtStatement, dailyStatements, notifications, openBankImport, writeLines } from "../tests/e2e/bankFiles.mjs";
import { makeProfile, startApp } from "../tests/e2e/webdriver.mjs";
import { webProcessPeakMb } from "./webProcess.mjs";

const ONLY = process.env.ONLY ? process.env.ONLY.split(",") : null;
const frame = camtStatement("2025-01-05", []);
const [head, tail] = [frame.slice(0, frame.indexOf("</Stmt>")), frame.slice(frame.indexOf("</Stmt>"))];
const entry = (i, purpose = `Rechnung ${i}`) =>
  `<Ntry><Amt Ccy="EUR">${i % 1000}.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2024-03-04</Dt></BookgDt><NtryDtls><TxDtls><Refs><EndToEndId>H-${i}</EndToEndId></Refs><RmtInf><Ustrd>${purpose}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>\n`;
const attributes = (count) => Array.from({ length: count }, (_, i) => ` a${i}=""`).join("");

// Open supplier invoices of 1,000 € and their exported proposals, whose
// end-to-end ids "K-0" … are those of notifications(count, "K"): every line
// of such a report is known and written. The pages opened first bring the
// tables into being, as for a user.
async function seedKnownProposals(session, count) {
  await navigate(session, "Rechnungseingang");
  await navigate(session, "Zahlungsfälle");
  const tables = ["incoming_invoices", "payment_proposals", "payment_case_events"];
  for (const deadline = Date.now() + 20_000; ; ) {
    const rows = await session.selectSql(`SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('${tables.join("', '")}')`);
    if (rows.length === tables.length) break;
    if (Date.now() > deadline) throw new Error(`Tabellen fehlen: ${tables.join(", ")}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  // The lookup indexes a file gets on its next start: tables made in this
  // session have none yet, and no firm has 10,000 proposals in its first.
  await session.runSql(
    ["payment_allocations (invoice_id)", "payment_allocations (transaction_id)", "payment_proposals (end_to_end_id)", "payment_case_events (case_id)", "sepa_bank_returns (proposal_id)"].map(
      (on) => ({ query: `CREATE INDEX IF NOT EXISTS idx_${on.replace(/[^a-z_]+/g, "_").replace(/_+$/, "")} ON ${on}` }),
    ),
  );
  const numbers = `WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < ${count})`;
  const stamp = "2026-03-02T08:15:00.000Z";
  await session.runSql([
    {
      query: `${numbers} INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at)
        SELECT 'in-K-' || k, 'ER-K-' || k, 'Farbenhandel Süd GmbH', '2026-03-01', 840.34, 19, 1000, 'open', $1, $1 FROM n`,
      values: [stamp],
    },
    {
      query: `${numbers} INSERT INTO payment_proposals (id, invoice_id, supplier, invoice_number, due_date, amount, iban, bic, purpose, status, approved_at, created_at, execution_date, end_to_end_id, export_batch_id)
        SELECT 'p-K-' || k, 'in-K-' || k, 'Farbenhandel Süd GmbH', 'ER-K-' || k, '2026-03-20', 1000, 'DE89370400440532013000', 'COBADEFFXXX', 'ER-K-' || k, 'exported', $1, $1, '2026-03-10', 'K-' || k, 'batch-K' FROM n`,
      values: [stamp],
    },
  ]);
}

// [name, page, writer(file), seed(session)?]: the statements on
// "Bankimport", the reports on "Bank-Rückmeldungen".
const FILES = [
  ["50.000 Einträge", "statement", (file) => writeLines(file, 50_000, (i) => entry(i), head, tail)],
  ["Jahr, 10 Konten (3.650 Auszüge)", "statement", (file) => fs.writeFileSync(file, dailyStatements(10))],
  ["Kommentare zwischen Texten", "statement", (file) => fs.writeFileSync(file, `${head}${entry(1)}<X>${"t<!---->".repeat(50_000)}</X>${tail}`)],
  ["Kommentare im Eintrag", "statement", (file) => fs.writeFileSync(file, `${head}${entry(2, "t<!---->".repeat(50_000))}${tail}`)],
  ["Anweisungen zwischen Texten", "statement", (file) => fs.writeFileSync(file, `${head}${entry(3)}<X>${"t<?p?>".repeat(50_000)}</X>${tail}`)],
  ["CDATA zwischen Texten", "statement", (file) => fs.writeFileSync(file, `${head}${entry(4)}<X>${"t<![CDATA[u]]>".repeat(50_000)}</X>${tail}`)],
  ["32 MB Kommentare", "statement", (file) => writeLines(file, 4_000_000, () => "t<!---->", `${head}${entry(5)}<X>`, `</X>${tail}`)],
  ["28 MB Kommentare in Einträgen", "statement", (file) => writeLines(file, 20, (i) => entry(100 + i, `t${"<!---->".repeat(200_000)}`), head, tail)],
  ["32 MB Attribute außerhalb", "statement", (file) => writeLines(file, 4_000, () => `<a${attributes(999)}/>`, `${head}${entry(6)}`, tail)],
  ["Attribute in Einträgen bis zur Grenze", "statement", (file) => writeLines(file, 16, (i) => `<Ntry>${`<a${attributes(999)}/>`.repeat(249)}</Ntry>${entry(i)}`, head, tail)],
  ["10.000 Benachrichtigungen", "report", (file) => fs.writeFileSync(file, notifications(10_000))],
  [
    "10.000 bekannte Benachrichtigungen",
    "report",
    (file) => fs.writeFileSync(file, notifications(10_000, "K")),
    (session) => seedKnownProposals(session, 10_000),
  ],
  ["Meldung: Kommentare zwischen Texten", "report", (file) => fs.writeFileSync(file, `${CAMT054_ROOT[0]}<X>${"t<!---->".repeat(50_000)}</X>${CAMT054_ROOT[1]}`)],
  ["Meldung: 32 MB Attribute", "report", (file) => writeLines(file, 4_000, () => `<a${attributes(999)}/>`, CAMT054_ROOT[0], CAMT054_ROOT[1])],
  [
    "Meldung: Turm von 4.890 Elementen, 31.000 Transaktionen",
    "report",
    (file) =>
      writeLines(
        file,
        31_000,
        (i) => `<TxDtls><Refs><EndToEndId>T-${i}</EndToEndId></Refs></TxDtls>`,
        `${CAMT054_ROOT[0]}<Ntry><Amt Ccy="EUR">1.00</Amt><Sts>BOOK</Sts><NtryDtls>${"<T>".repeat(4_890)}`,
        `${"</T>".repeat(4_890)}</NtryDtls></Ntry>${CAMT054_ROOT[1]}`,
      ),
  ],
  ["Auszug: Stapel von 4.890 Elementen", "statement", (file) => fs.writeFileSync(file, `${CAMT053_ROOT[0]}${entry(7).replace("<NtryDtls>", `<NtryDtls>${"<T>".repeat(4_890)}${"<TxDtls/>".repeat(31_000)}${"</T>".repeat(4_890)}`)}${CAMT053_ROOT[1]}`)],
];

const RESULT = {
  statement: ["Kontoauszug", ".bank-import-result"],
  report: ["Statusdatei", ".bank-returns-result"],
};

async function importTimed(session, page, file) {
  const [label, result] = RESULT[page];
  await session.execute(
    `window.__hostile = { late: 0, started: 0 };
     let due = performance.now() + 5;
     window.__hostile.timer = setInterval(() => {
       const late = performance.now() - due;
       if (late > window.__hostile.late) {
         window.__hostile.late = late;
         window.__hostile.lateAt = performance.now();
       }
       due = performance.now() + 5;
     }, 5);

     document.querySelector('input[type=file][aria-label="${label}"]').addEventListener("change", () => { window.__hostile.started = performance.now(); }, { once: true, capture: true });
     // The page's button stands disabled while it reads: the import is done
     // once it was disabled and is no longer (two files may end in the same
     // line, which is then not written anew).
     const button = document.querySelector(".primary-button");
     window.__hostile.busy = false;
     window.__hostile.done = false;
     new MutationObserver((_changes, observer) => {
       if (button.disabled) window.__hostile.busy = true;
       else if (window.__hostile.busy) { window.__hostile.done = true; observer.disconnect(); }
     }).observe(button, { attributes: true, attributeFilter: ["disabled"] });
     return true;`,
  );
  await chooseFileInput(session, `input[type=file][aria-label="${label}"]`, file);
  return session.executeAsync(
    `const note = () => document.querySelector("${result}")?.textContent ?? "";
     const deadline = performance.now() + 600000;
     while (!window.__hostile.done || window.__hostile.started === 0) {
       if (performance.now() > deadline) throw new Error("kein Ergebnis");
       await new Promise((r) => setTimeout(r, 0));
     }
     const ms = performance.now() - window.__hostile.started;
     clearInterval(window.__hostile.timer);
     return [ms, window.__hostile.late, note(), window.__hostile.lateAt - window.__hostile.started];`,
  );
}

const profile = makeProfile();
const session = await startApp(profile);
try {
  await completeSetup(session);
  await openBankImport(session);
  await session.setScriptTimeout(700_000);
  let page = "statement";
  let baseline = null;
  for (const [name, kind, write, seed] of FILES) {
    if (ONLY && !ONLY.some((pick) => name.includes(pick))) continue;
    const file = path.join(profile.home, `${name.replace(/[^A-Za-z0-9]+/g, "-")}.xml`);
    write(file);
    if (seed) {
      await seed(session);
      page = null;
    }
    if (kind !== page) {
      await navigate(session, kind === "report" ? "Bank-Rückmeldungen" : "Bankimport");
      await session.waitFor(`return document.querySelector('input[type=file][aria-label="${RESULT[kind][0]}"]') !== null;`);
      page = kind;
    }
    const [ms, late, note, afterNote] = await importTimed(session, kind, file);
    if (baseline === null) baseline = late;
    const mb = (fs.statSync(file).size / 1024 / 1024).toFixed(1);
    console.log(
      `${name} (${mb} MB): ${ms.toFixed(0)} ms, window held at most ${late.toFixed(0)} ms (${(late / baseline).toFixed(2)}× the honest file's), ` +
        `the longest stall ending ${afterNote.toFixed(0)} ms after the choice, web process peak ${webProcessPeakMb(profile).toFixed(0)} MB: ${note.slice(0, 160)}`,
    );
    fs.rmSync(file);
  }
} finally {
  await session.close();
}
