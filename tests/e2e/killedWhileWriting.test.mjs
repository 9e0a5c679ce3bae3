import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { chooseFileInput, completeSetup, navigate, PAGE_FORM_HELPERS, reachDashboard } from "./appFlows.mjs";
import { makeProfile, repoRoot, startApp } from "./webdriver.mjs";

// The program killed with SIGKILL while it writes a whole document: a quote
// made from a tender of 2,000 positions, a quote of some hundred items saved
// in the editor, and a quote taken over into a new invoice. Each road is cut
// while its pages go into the log file and again after the page reports the
// document stored; whichever moment the kill hits, the file opened afterwards
// holds each document whole (head, every item, every measurement row) or not
// at all, no number stands without its document, and SQLite finds the file
// sound. The program then starts again on the same file.

const require = createRequire(path.join(repoRoot, "ui", "package.json"));
const Database = require("better-sqlite3");

const STAMP = "2026-03-02T08:15:00.000Z";
const QUOTE_ITEMS = 240;
const MEASURED_ITEMS = 80;
const ROWS_PER_MEASURED_ITEM = 3;
const TENDER_POSITIONS = 2000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const HELPERS = `${PAGE_FORM_HELPERS}
  const quoteEditor = () => document.querySelector(".quote-editor");
  const invoiceEditor = () => document.querySelector(".invoice-editor");
  const dialog = (label) => document.querySelector('[role="dialog"][aria-label="' + label + '"]');
`;
const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const waitScript = (session, body, options) => session.waitFor(`${HELPERS} try { ${body} } catch { return false; }`, options);
const press = (session, scope, text) => run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]);

// A customer and quote 1000 of QUOTE_ITEMS items, the first MEASURED_ITEMS of
// them with measurement rows, all written by the seed at STAMP.
const SEED = [
  {
    query: `INSERT INTO customers (id, customer_number, customer_type, company, first_name, last_name, created_at, updated_at)
            VALUES ('c-1', 10001, 'company', 'Wohnbau Nordstadt GmbH', '', '', $1, $1)`,
    values: [STAMP],
  },
  {
    query: `INSERT INTO quotes (id, quote_number, customer_id, title, created_at, updated_at)
            VALUES ('q-src', 1000, 'c-1', 'Sanierung Wohnanlage', $1, $1)`,
    values: [STAMP],
  },
  {
    query: `INSERT INTO quote_items (id, quote_id, position, description, quantity, unit, unit_price, created_at, updated_at)
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
            SELECT 'qi-' || i, 'q-src', i, 'Wandflächen streichen, Treppenhaus ' || i || char(10) || 'Untergrund prüfen, grundieren, zweimal deckend streichen',
                   10 + i % 7, 'm²', 8.5 + (i % 5) * 0.25, $1, $1 FROM n`,
    values: [STAMP, QUOTE_ITEMS],
  },
  {
    query: `INSERT INTO quote_measurements (id, quote_item_id, sort_order, label, calculation_type, length, width, height, factor, sign, result, created_at, updated_at)
            WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $2 * $3 - 1)
            SELECT 'qm-' || i, 'qi-' || (i / $3 + 1), i % $3 + 1, 'Wand ' || (i % $3 + 1), 'area', 4, 2.5, 0, 1, 1, 10, $1, $1 FROM n`,
    values: [STAMP, MEASURED_ITEMS, ROWS_PER_MEASURED_ITEM],
  },
];

function tenderXml(count) {
  const items = Array.from({ length: count }, (_, index) => {
    const ordinal = String(index + 1).padStart(4, "0");
    return `
        <Item ID="i-${ordinal}" RNoPart="${ordinal}">
          <Qty>${(index % 40) + 1}</Qty><QU>m2</QU>
          <Description><CompleteText>
            <DetailTxt><Text><p><span>Untergrund reinigen, grundieren und zweimal deckend streichen, Position ${ordinal}</span></p></Text></DetailTxt>
            <OutlineText><OutlTxt><TextOutlTxt><span>Wandfläche ${ordinal} streichen</span></TextOutlTxt></OutlTxt></OutlineText>
          </CompleteText></Description>
        </Item>`;
  }).join("");
  return `<?xml version="1.0" encoding="UTF-8"?>
<GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"><Award><DP>83</DP><BoQ><BoQBody>
  <BoQCtgy RNoPart="01"><BoQBody><Itemlist>${items}</Itemlist></BoQBody></BoQCtgy>
</BoQBody></BoQ></Award></GAEB>`;
}

// The program's own process (not the driver's, not the web process): the
// executable started with this profile's HOME.
function programPid(profile) {
  const binary = path.basename(process.env.LASURO_APP_BINARY ?? "lasuro-office").slice(0, 15);
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readFileSync(`/proc/${entry}/comm`, "utf8").trim() !== binary) continue;
      const environment = fs.readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (environment.includes(`HOME=${profile.home}`)) return Number(entry);
    } catch {
      // the process ended while it was looked at
    }
  }
  throw new Error("Programmprozess nicht gefunden");
}

function gone(pid) {
  try {
    process.kill(pid, 0);
    return fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]?.startsWith("Z") ?? true;
  } catch {
    return true;
  }
}

function walSize(profile) {
  try {
    return fs.statSync(path.join(profile.configDir, "kovarin.db-wal")).size;
  } catch {
    return 0;
  }
}

// The moments a road is cut at: while the document's pages stream into the
// log file (it has grown by more than the few pages other writes of the
// click take, so the kill lands inside the write; a commit quicker than the
// kill leaves the document whole, and a log reused from its start after a
// checkpoint does not grow: then the page's report ends the wait); and once
// the page reports the document stored, which must then be there whole. A
// kill right after the click only finds the road still preparing: it adds a
// start of the program and nothing else.
const STREAMING_BYTES = 32 * 1024;
const MOMENTS = [
  { name: "während die Seiten ins Log gehen", streaming: true },
  { name: "nach der Erfolgsmeldung", reported: true },
];

const NOT_STORED_AFTER_MS = 60000;

async function notStored(session) {
  const shown = await session.execute(`return (document.querySelector("main") ?? document.body).innerText.slice(-2000);`);
  return new Error(`Das Dokument wurde nicht gespeichert: ${shown}`);
}

// Clicks with `click`, then kills the program at `moment`; `stored` answers
// whether the page reports the document stored. Answers the milliseconds
// from the click to the kill.
async function clickAndKill(app, click, stored, moment) {
  const pid = programPid(app.profile);
  const walBefore = walSize(app.profile);
  await click();
  const clicked = Date.now();
  // The page is asked beside the log's watch, which must not pause for it.
  let reported = false;
  let watching = true;
  const asking = (async () => {
    while (watching && !reported) {
      reported = await stored();
      if (!reported) await sleep(20);
    }
  })();
  const reached = moment.streaming ? () => reported || walSize(app.profile) >= walBefore + STREAMING_BYTES : () => reported;
  while (!reached()) {
    if (Date.now() - clicked > NOT_STORED_AFTER_MS) {
      watching = false;
      await asking;
      throw await notStored(app.session);
    }
    await new Promise((resolve) => setImmediate(resolve));
  }
  watching = false;
  // A question still on its way finds the program gone.
  asking.catch(() => {});
  const waited = Date.now() - clicked;
  process.kill(pid, "SIGKILL");
  for (let i = 0; i < 100 && !gone(pid); i++) await sleep(20);
  await app.session.close();
  app.session = undefined;
  return waited;
}

// Opens the file as the next start would (the log is replayed), answers what
// `read` finds and checks the file's own soundness.
function inspectFile(profile, read) {
  const db = new Database(path.join(profile.configDir, "kovarin.db"));
  try {
    assert.deepEqual(db.pragma("integrity_check"), [{ integrity_check: "ok" }]);
    assert.deepEqual(db.pragma("foreign_key_check"), []);
    return read(db);
  } finally {
    db.close();
  }
}

// Document numbers are drawn as the highest stored number plus one: a number
// is used up only by a stored head, so the numbers stored are 1000 upwards
// without a gap, and every head carries its items.
function assertNumbersWhole(db) {
  for (const [table, column, items, owner] of [
    ["quotes", "quote_number", "quote_items", "quote_id"],
    ["invoices", "invoice_number", "invoice_items", "invoice_id"],
  ]) {
    const numbers = db.prepare(`SELECT ${column} AS n FROM ${table} ORDER BY ${column}`).all().map((row) => row.n);
    assert.deepEqual(numbers, numbers.map((_, index) => 1000 + index), `${table}: ${numbers.join(", ")}`);
    const empty = db.prepare(`SELECT ${column} AS n FROM ${table} t WHERE NOT EXISTS (SELECT 1 FROM ${items} WHERE ${owner} = t.id)`).all();
    assert.deepEqual(empty, [], `${table} ohne Positionen`);
  }
}

async function restart(app) {
  app.session = await startApp(app.profile);
  await reachDashboard(app.session);
}

// Each kill's outcome for the report of the run.
function outcome(t, road, moment, found, waited) {
  t.diagnostic(`${road}, ${moment.name} (${waited} ms): ${found}`);
}

describe("whole documents when the program is killed while writing", () => {
  const app = { profile: undefined, session: undefined };
  let folder;
  let tenderFile;

  before(async () => {
    app.profile = makeProfile();
    folder = fs.mkdtempSync(path.join(app.profile.home, "tender-"));
    tenderFile = path.join(folder, "Wohnanlage Nord.x83");
    fs.writeFileSync(tenderFile, tenderXml(TENDER_POSITIONS));
    app.session = await startApp(app.profile);
    await completeSetup(app.session);
    await app.session.runSql(SEED);
    // The pages load the customers at start: each road starts the program anew.
    await app.session.close();
    app.session = undefined;
  });

  after(async () => {
    await app.session?.close();
    await app.profile?.remove();
  });

  it("keeps a quote made from a tender of 2,000 positions whole or leaves it out", async (t) => {
    for (const moment of MOMENTS) {
      if (!app.session) await restart(app);
      const { session } = app;
      await navigate(session, "Datenaustausch");
      await chooseFileInput(session, 'input[type=file][aria-label="GAEB-Ausschreibung öffnen: Datei auswählen"]', tenderFile);
      // The table draws only the rows in view; the message counts them all.
      await session.waitFor(
        `return (document.querySelector(".data-exchange-message")?.textContent ?? "").includes("GAEB-Ausschreibung geöffnet: ${TENDER_POSITIONS} Position(en)");`,
        { timeoutMs: 60000 },
      );
      await run(session, `setValue(document.querySelector(".tender-customer select"), "c-1"); return true;`);
      assert.equal(await session.execute(`return document.querySelector(".tender-customer select").value;`), "c-1");
      const before = inspectFile(app.profile, (db) => db.prepare("SELECT COUNT(*) AS n FROM quotes").get().n);
      const stored = () => session.execute(`return (document.querySelector(".data-exchange-message")?.textContent ?? "").includes("wurde aus der GAEB-Ausschreibung erstellt");`);
      const waited = await clickAndKill(app, () => press(session, "document", "Angebot erstellen"), stored, moment);

      const made = inspectFile(app.profile, (db) => {
        assertNumbersWhole(db);
        return db
          .prepare("SELECT q.quote_number AS number, (SELECT COUNT(*) FROM quote_items WHERE quote_id = q.id) AS items FROM quotes q ORDER BY q.quote_number LIMIT -1 OFFSET $before")
          .all({ before });
      });
      assert.ok(made.length <= 1, JSON.stringify(made));
      for (const quote of made) assert.equal(quote.items, TENDER_POSITIONS, `Angebot ${quote.number}`);
      if (moment.reported) assert.equal(made.length, 1);
      outcome(t, "Angebot aus Ausschreibung", moment, made.length === 0 ? "keins" : `Nr. ${made[0].number} ganz`, waited);
    }
  });

  it("keeps a quote of some hundred items saved in the editor as it was or as saved", async (t) => {
    const state = (db) => ({
      head: db.prepare("SELECT title, updated_at FROM quotes WHERE id = 'q-src'").get(),
      stamps: db.prepare("SELECT updated_at AS stamp, COUNT(*) AS n FROM quote_items WHERE quote_id = 'q-src' GROUP BY updated_at").all(),
      rows: db.prepare("SELECT COUNT(*) AS n FROM quote_measurements m JOIN quote_items i ON i.id = m.quote_item_id WHERE i.quote_id = 'q-src'").get().n,
    });
    for (const [index, moment] of MOMENTS.entries()) {
      if (!app.session) await restart(app);
      const { session } = app;
      const previous = inspectFile(app.profile, state);
      const title = `Sanierung Wohnanlage, Fassung ${index + 1}`;
      await navigate(session, "Angebote");
      await waitScript(session, `return !!document.querySelector('[data-quote-id="q-src"] [aria-label="Angebot öffnen"]');`);
      await session.click('[data-quote-id="q-src"] [aria-label="Angebot öffnen"]');
      await waitScript(session, `return quoteEditor().querySelector(".document-items-scroll")?.dataset.itemCount === "${QUOTE_ITEMS}" && !!quoteEditor().querySelector(".item-row");`, { timeoutMs: 60000 });
      await run(session, `setValue(field(quoteEditor(), "Bezeichnung"), arguments[0]); return true;`, [title]);
      const stored = async () => (await session.selectSql("SELECT title FROM quotes WHERE id = 'q-src'"))[0]?.title === title;
      const waited = await clickAndKill(app, () => press(session, "quoteEditor()", "Angebot speichern"), stored, moment);

      const now = inspectFile(app.profile, (db) => {
        assertNumbersWhole(db);
        return state(db);
      });
      assert.equal(now.rows, MEASURED_ITEMS * ROWS_PER_MEASURED_ITEM);
      if (now.head.title === title) {
        // Saved: every item was written with the head, in its transaction.
        assert.deepEqual(now.stamps, [{ stamp: now.head.updated_at, n: QUOTE_ITEMS }]);
      } else {
        assert.deepEqual(now, previous);
      }
      if (moment.reported) assert.equal(now.head.title, title);
      outcome(t, "Angebot im Editor", moment, now.head.title === title ? "gespeichert, ganz" : "wie zuvor", waited);
    }
  });

  it("keeps a new invoice taken over from the quote whole or leaves it out", async (t) => {
    for (const moment of MOMENTS) {
      if (!app.session) await restart(app);
      const { session } = app;
      await navigate(session, "Rechnungen");
      await press(session, "document", "Neue Rechnung");
      await waitScript(session, `return !!invoiceEditor();`);
      await run(session, `setValue(field(invoiceEditor(), "Rechnungsbezeichnung"), "Schlussrechnung Wohnanlage"); return true;`);
      await press(session, `invoiceEditor().querySelector(".quote-editor-footer")`, "Angebot übernehmen");
      const before = inspectFile(app.profile, (db) => db.prepare("SELECT COUNT(*) AS n FROM invoices").get().n);
      const pick = `[...dialog("Angebot übernehmen").querySelectorAll("button")].find((b) => b.textContent.startsWith("Angebot Nr. 1000 "))`;
      await waitScript(session, `return !!${pick};`);
      const stored = () => session.execute(`${HELPERS} return invoiceEditor()?.textContent.includes("Angebot übernommen.") ?? false;`);
      const waited = await clickAndKill(app, () => run(session, `${pick}.click(); return true;`), stored, moment);

      const invoices = inspectFile(app.profile, (db) => {
        assertNumbersWhole(db);
        return db
          .prepare(
            `SELECT v.invoice_number AS number,
                    (SELECT COUNT(*) FROM invoice_items WHERE invoice_id = v.id) AS items,
                    (SELECT COUNT(*) FROM invoice_measurements m JOIN invoice_items i ON i.id = m.invoice_item_id WHERE i.invoice_id = v.id) AS rows
               FROM invoices v ORDER BY v.invoice_number`,
          )
          .all();
      });
      for (const invoice of invoices) {
        assert.deepEqual(invoice, { number: invoice.number, items: QUOTE_ITEMS, rows: MEASURED_ITEMS * ROWS_PER_MEASURED_ITEM });
      }
      assert.ok(invoices.length - before <= 1, JSON.stringify(invoices));
      const made = invoices[before];
      if (moment.reported) assert.ok(made);
      outcome(t, "Angebot in neue Rechnung übernommen", moment, made ? `Nr. ${made.number} ganz` : "keine", waited);
    }
  });
});
