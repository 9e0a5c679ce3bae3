import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { webProcessMb, webProcessPeakMb } from "../../bench/webProcess.mjs";
import { chooseFileInput, completeSetup, navigate, PAGE_FORM_HELPERS } from "./appFlows.mjs";
import {
  BATCH_ROWS,
  CAMT053_ROOT,
  CAMT054_ROOT,
  camtStatement,
  csvPurposeStatement,
  csvStatement,
  dailyStatements,
  importStatement,
  notifications,
  openBankImport,
  writeLines,
} from "./bankFiles.mjs";
import { commentedTender, namespacePile, tenderWithDrawings, tenderXml } from "./tenderFiles.mjs";
import { useApp } from "./webdriver.mjs";

// Files built to hold the window: namespace declarations piled up in nested
// elements kept the XML parser busy for seconds in each of the three XML
// imports; a camt.053 of a million entries grew the window to gigabytes and
// a CSV of a million lines, or a column head of a million columns, held it
// for seconds. Each is refused from its
// text with a message, and a statement within the bounds is imported.

const PILED = "Zeile 3: Für ein Element gelten mehr als 100 Namensraum-Deklarationen; die Datei wird nicht eingelesen.";

const dataExchangeMessage = "document.querySelector('.data-exchange-message')?.textContent ?? ''";
const returnsNote = "document.querySelector('.bank-returns-result')?.textContent ?? ''";

async function waitForMessage(session, expression, expected, t, name, timeoutMs = 60000) {
  const started = Date.now();
  await session.waitFor(`return (${expression}) === ${JSON.stringify(expected)};`, { timeoutMs });
  t.diagnostic(`${name}: Meldung nach ${Date.now() - started} ms`);
}

describe("hostile bank and tender files", () => {
  const app = useApp();

  it("refuses a tender, a statement and a status report whose namespace declarations pile up", async (t) => {
    const { session, profile } = app;
    const files = {
      tender: ["Stapel.x83", namespacePile(['<GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"><Award>', "</Award></GAEB>"])],
      statement: ["stapel-camt053.xml", namespacePile(CAMT053_ROOT)],
      report: ["stapel-camt054.xml", namespacePile(CAMT054_ROOT)],
    };
    for (const [name, text] of Object.values(files)) {
      assert.ok(text.length > 4_000_000, `${name}: ${text.length} Zeichen`);
      fs.writeFileSync(path.join(profile.home, name), text);
    }
    const file = (kind) => path.join(profile.home, files[kind][0]);

    await completeSetup(session);
    await navigate(session, "Datenaustausch");
    await chooseFileInput(session, 'input[type=file][aria-label="GAEB-Ausschreibung öffnen: Datei auswählen"]', file("tender"));
    await waitForMessage(session, dataExchangeMessage, PILED, t, "GAEB");
    assert.equal(await session.execute("return document.querySelector('.tender-table') === null;"), true);

    await openBankImport(session);
    await importStatement(session, file("statement"), PILED);

    await navigate(session, "Bank-Rückmeldungen");
    await session.waitForText("CAMT/XML: EndToEndId, Status und Kreditoren-OP-Abgleich.");
    await chooseFileInput(session, 'input[type=file][aria-label="Statusdatei"]', file("report"));
    await waitForMessage(session, returnsNote, PILED, t, "camt.054");
    assert.deepEqual(await session.selectSql("SELECT count(*) AS n FROM bank_import_batches"), [{ n: 0 }]);
  });

  it("refuses statements of a million entries and imports one of as many as the bound", async (t) => {
    const { session, profile } = app;
    const camt = path.join(profile.home, "auszug-million.xml");
    // The statement's frame without entries, the entries written between.
    const frame = camtStatement("2025-01-05", []);
    const [head, tail] = [frame.slice(0, frame.indexOf("</Stmt>")), frame.slice(frame.indexOf("</Stmt>"))];
    writeLines(
      camt,
      1_000_000,
      (i) => `<Ntry><Amt Ccy="EUR">${i % 1000}.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2025-01-02</Dt></BookgDt><NtryDtls><TxDtls><Refs><EndToEndId>E-${i}</EndToEndId></Refs><RmtInf><Ustrd>Rechnung ${i}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>\n`,
      head,
      tail,
    );
    assert.ok(fs.statSync(camt).size > 200_000_000);
    // Small entries: a million of them fit below the size bound.
    const tiny = path.join(profile.home, "auszug-klein.xml");
    writeLines(tiny, 1_000_000, () => "<Ntry/>\n", head, tail);
    const csv = path.join(profile.home, "umsaetze-million.csv");
    writeLines(csv, 1_000_000, (i) => `02.01.2025;Porto ${i};;-0,85\r\n`, "Buchungstag;Verwendungszweck;Kundenreferenz;Betrag\r\n");
    // A column head of a million columns, some 8 MB.
    const wide = path.join(profile.home, "umsaetze-breit.csv");
    writeLines(wide, 1_000_000, (i) => `;Spalte ${i}`, "Buchungstag;Betrag", "\r\n02.01.2025;1,00\r\n");
    const bound = path.join(profile.home, "umsaetze-jahr.csv");
    fs.writeFileSync(bound, csvStatement(50_000, "JAHR"));

    await navigate(session, "Bankimport");
    await session.waitFor(`return document.querySelector('[aria-label="Bankkonto"]')?.selectedOptions[0]?.textContent === "Hausbank";`);
    const refusals = [
      [tiny, "Die Datei hat mehr als 50.000 Umsätze; sie wird nicht eingelesen."],
      [camt, "Die Datei ist größer als 32 MB; sie wird nicht eingelesen."],
      [csv, "Die Datei hat mehr als 50.000 Umsätze; sie wird nicht eingelesen."],
      [wide, "Zeile 1 hat mehr als 1.000 Spalten; die Datei wird nicht eingelesen."],
    ];
    for (const [file, expected] of refusals) {
      const started = Date.now();
      await importStatement(session, file, expected);
      t.diagnostic(`${path.basename(file)}: Meldung nach ${Date.now() - started} ms`);
    }
    assert.deepEqual(await session.selectSql("SELECT count(*) AS n FROM finance_transactions"), [{ n: 0 }]);

    await session.setScriptTimeout(120_000);
    const started = Date.now();
    await importStatement(session, bound, "50000 neue Umsätze importiert, 0 Dubletten übersprungen.");
    t.diagnostic(`50.000 Zeilen nach ${Date.now() - started} ms, Webprozess ${webProcessMb(profile).toFixed(0)} MB`);
    assert.equal(await session.execute(`return ${BATCH_ROWS};`), 1);
    assert.ok(webProcessMb(profile) < 1024, `Webprozess ${webProcessMb(profile).toFixed(0)} MB`);

    // A camt.053 of as many entries: its entries are parsed a few hundred at
    // a time, so the web process never holds the whole document. The first
    // is not booked yet, which also sets its result apart from the CSV's.
    const camtBound = path.join(profile.home, "auszug-jahr.xml");
    writeLines(
      camtBound,
      50_000,
      (i) => `<Ntry><Amt Ccy="EUR">${i % 1000}.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>${i === 0 ? "PDNG" : "BOOK"}</Sts><BookgDt><Dt>2024-03-04</Dt></BookgDt><NtryDtls><TxDtls><Refs><EndToEndId>C-${i}</EndToEndId></Refs><RmtInf><Ustrd>Lastschrift ${i}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>\n`,
      head,
      tail,
    );
    const camtStarted = Date.now();
    await importStatement(session, camtBound, "49999 neue Umsätze importiert, 0 Dubletten übersprungen. 1 noch nicht gebuchte Einträge (vorgemerkt) nicht übernommen.");
    t.diagnostic(`50.000 CAMT-Einträge nach ${Date.now() - camtStarted} ms, Webprozess höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);
    assert.deepEqual(await session.selectSql("SELECT count(*) AS n FROM finance_transactions WHERE text LIKE 'Lastschrift %'"), [{ n: 49_999 }]);
    assert.ok(webProcessPeakMb(profile) < 1024, `Webprozess höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);
  });

  // Within the bounds of size and entries: millions of empty elements beside
  // one entry held the window for seconds and grew it by gigabytes; long
  // namespace declarations at the root were copied for every entry; an entry
  // nested deeper than the window's parser takes a whole document was read
  // in its piece. Each is refused from its text within a moment, and an
  // entry exactly as deep as the parser allows is booked.
  it("refuses statements and reports of millions of elements, long declarations or too deep nesting", async (t) => {
    const { session, profile } = app;
    const frame = camtStatement("2025-01-05", []);
    const [head, tail] = [frame.slice(0, frame.indexOf("</Stmt>")), frame.slice(frame.indexOf("</Stmt>"))];
    const entry = (i, extra = "") =>
      `<Ntry${extra}><Amt Ccy="EUR">1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2025-01-02</Dt></BookgDt><NtryDtls><TxDtls><Refs><EndToEndId>T-${i}</EndToEndId></Refs></TxDtls></NtryDtls></Ntry>\n`;
    // 8.2 million empty elements on the line after the one entry: 31.5 MB.
    const elements = (name, [open, close]) => {
      const file = path.join(profile.home, name);
      const before = `${open}\n${entry(0)}`;
      writeLines(file, 8_200, () => "<a/>".repeat(1_000), before, close);
      assert.ok(fs.statSync(file).size > 31_000_000 && fs.statSync(file).size < 32 * 1024 * 1024);
      return [file, `Zeile ${before.split("\n").length}: Die Datei hat mehr als 2.000.000 Elemente; sie wird nicht eingelesen.`];
    };
    const [statement, statementRefused] = elements("elemente-camt053.xml", [head, tail]);
    const [report, reportRefused] = elements("elemente-camt054.xml", CAMT054_ROOT);
    const declared = path.join(profile.home, "deklarationen-camt053.xml");
    const long = Array.from({ length: 98 }, (_, i) => ` xmlns:n${i}="urn:${String(i).padStart(9_990, "n")}"`).join("");
    writeLines(declared, 1_500, (i) => entry(i, ` xmlns:e${i}="urn:e:${i}"`), head.replace("<Document", `<Document${long}`), tail);
    const declaredLine = head.slice(0, head.indexOf("<Document")).split("\n").length;
    // An entry whose innermost element stands 5,001 levels deep in the
    // document (Document, BkToCstmrStmt, Stmt, Ntry and those inside), and
    // one of 5,000.
    const nested = (levels) => `${head}<Ntry><Amt Ccy="EUR">1.00</Amt><BookgDt><Dt>2023-07-19</Dt></BookgDt>${"<A>".repeat(levels - 4)}${"</A>".repeat(levels - 4)}</Ntry>\n${tail}`;
    const tooDeep = path.join(profile.home, "tief-camt053.xml");
    fs.writeFileSync(tooDeep, nested(5_001));
    const deepest = path.join(profile.home, "tiefst-camt053.xml");
    fs.writeFileSync(deepest, nested(5_000));

    // The window's own parser takes the one and refuses the other whole.
    const parsed = await session.execute(
      `return Array.from(arguments).map((xml) => new DOMParser().parseFromString(xml, "application/xml").getElementsByTagNameNS("*", "parsererror")[0]?.textContent ?? "");`,
      [nested(5_001), nested(5_000)],
    );
    assert.match(parsed[0], /Excessive node nesting/);
    assert.equal(parsed[1], "");

    await navigate(session, "Bankimport");
    await session.waitFor(`return document.querySelector('[aria-label="Bankkonto"]')?.selectedOptions[0]?.textContent === "Hausbank";`);
    const refusals = [
      [statement, statementRefused],
      [declared, `Zeile ${declaredLine}: Die für ein Element geltenden Namensraum-Deklarationen sind zusammen länger als 10.000 Zeichen; die Datei wird nicht eingelesen.`],
      [tooDeep, "CAMT-XML konnte nicht gelesen werden."],
    ];
    for (const [file, expected] of refusals) {
      const started = Date.now();
      await importStatement(session, file, expected);
      t.diagnostic(`${path.basename(file)}: Meldung nach ${Date.now() - started} ms, Webprozess höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);
    }
    const booked = "SELECT count(*) AS n FROM finance_transactions WHERE booking_date = '2023-07-19'";
    assert.deepEqual(await session.selectSql(booked), [{ n: 0 }]);
    await importStatement(session, deepest, "1 neue Umsätze importiert, 0 Dubletten übersprungen.");
    assert.deepEqual(await session.selectSql(booked), [{ n: 1 }]);

    await navigate(session, "Bank-Rückmeldungen");
    await session.waitForText("CAMT/XML: EndToEndId, Status und Kreditoren-OP-Abgleich.");
    await chooseFileInput(session, 'input[type=file][aria-label="Statusdatei"]', report);
    await waitForMessage(session, returnsNote, reportRefused, t, "camt.054");
    assert.ok(webProcessPeakMb(profile) < 1024, `Webprozess höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);
  });

  // Purposes over thirty quoted lines, or of 700 characters on one: such
  // statements at the bounds of entries and size held the window for many
  // seconds and grew it past a gigabyte. A record over the whole file was
  // read again with every megabyte; one past the bound of a record's
  // characters is refused as soon as the reading meets it.
  it("imports statements of long purposes at the bounds and refuses a record past its bound", async (t) => {
    const { session, profile } = app;
    const lines = path.join(profile.home, "umsaetze-zeilen.csv");
    fs.writeFileSync(lines, csvPurposeStatement(50_000, "Z", { year: 2019, purposeLines: 30, purposeChars: 14 }));
    const long = path.join(profile.home, "umsaetze-lang.csv");
    fs.writeFileSync(long, csvPurposeStatement(44_060, "L", { year: 2022, purposeLines: 1, purposeChars: 700 }));
    assert.ok(fs.statSync(long).size > 32_000_000 && fs.statSync(long).size <= 32 * 1024 * 1024);
    // Ten quoted purposes of short lines, 1,000,001 characters in all.
    const record = path.join(profile.home, "umsaetze-datensatz.csv");
    const purpose = (chars) => "Fassade\n".repeat(chars).slice(0, chars);
    const fields = Array.from({ length: 10 }, (_, i) => `"${purpose(i === 0 ? 100_000 : 99_995)}"`).join(";");
    const longRecord = `02.01.2021;-1,00;${fields}`;
    assert.equal(longRecord.length, 1_000_001);
    fs.writeFileSync(record, `Buchungstag;Betrag;Verwendungszweck\r\n03.01.2021;1,00;Porto\r\n${longRecord}\r\n`);

    await navigate(session, "Bankimport");
    await session.waitFor(`return document.querySelector('[aria-label="Bankkonto"]')?.selectedOptions[0]?.textContent === "Hausbank";`);
    const started = Date.now();
    await importStatement(session, record, "Zeile 3: Ein Datensatz ist länger als 1.000.000 Zeichen; die Datei wird nicht eingelesen.");
    t.diagnostic(`Datensatz: Meldung nach ${Date.now() - started} ms`);
    assert.deepEqual(await session.selectSql("SELECT count(*) AS n FROM finance_transactions WHERE booking_date LIKE '2021-%'"), [{ n: 0 }]);

    await session.setScriptTimeout(180_000);
    for (const [file, count, year, tag, text] of [
      [lines, 50_000, "2019", "Z", Array.from({ length: 30 }, (_, l) => `Z-49999/${l} Malerarbeiten`.slice(0, 14)).join("\r\n")],
      [long, 44_060, "2022", "L", `L-44059/0 ${"Malerarbeiten Treppenhaus Fassade Anstrich ".repeat(17)}`.slice(0, 700)],
    ]) {
      const begun = Date.now();
      await importStatement(session, file, `${count} neue Umsätze importiert, 0 Dubletten übersprungen.`, 150_000);
      t.diagnostic(`${path.basename(file)}: ${count} Umsätze nach ${Date.now() - begun} ms, Webprozess höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);
      assert.deepEqual(await session.selectSql("SELECT count(*) AS n FROM finance_transactions WHERE booking_date LIKE $1", [`${year}-%`]), [{ n: count }]);
      assert.deepEqual(await session.selectSql("SELECT booking_date, amount, text FROM finance_transactions WHERE reference = $1", [`${tag}-${count - 1}`]), [
        { booking_date: `${year}-${String(((count - 1) % 12) + 1).padStart(2, "0")}-${String(((count - 1) % 28) + 1).padStart(2, "0")}`, amount: -(((count - 1) % 1000) + ((count - 1) % 100) / 100), text },
      ]);
    }
    assert.ok(webProcessPeakMb(profile) < 1536, `Webprozess höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);
  });
});

describe("statements and reports of many parts, and what the parser pays for", () => {
  const app = useApp();

  // A year of one statement per account and day, each with its header and
  // balances, was refused for its elements outside the entries; a status
  // report of a notification per transaction as well.
  it("imports a year of daily statements of ten accounts and reads a report of ten thousand notifications", async (t) => {
    const { session, profile } = app;
    const year = path.join(profile.home, "jahr-zehn-konten.xml");
    fs.writeFileSync(year, dailyStatements(10));
    const report = path.join(profile.home, "zehntausend-benachrichtigungen.xml");
    fs.writeFileSync(report, notifications(10_000));

    await completeSetup(session);
    await openBankImport(session);
    const started = Date.now();
    await importStatement(session, year, "7300 neue Umsätze importiert, 0 Dubletten übersprungen.");
    t.diagnostic(`3.650 Auszüge nach ${Date.now() - started} ms, Webprozess höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);
    assert.deepEqual(await session.selectSql("SELECT count(*) AS n, sum(amount) AS total FROM finance_transactions WHERE reference LIKE 'J-%'"), [{ n: 7300, total: 3650 }]);

    await navigate(session, "Bank-Rückmeldungen");
    await session.waitForText("CAMT/XML: EndToEndId, Status und Kreditoren-OP-Abgleich.");
    await chooseFileInput(session, 'input[type=file][aria-label="Statusdatei"]', report);
    // Each of the ten thousand is looked up in the store: that takes its time.
    await waitForMessage(session, returnsNote, "0 Rückmeldung(en) zugeordnet, 10000 nicht gefunden.", t, "10.000 Benachrichtigungen", 300_000);
  });

  // Comments, instructions and sections between texts held the window for
  // minutes (50,000 comments in 0.4 MB: 176 s); elements of 999 attributes
  // filling the size bound outside the entries for 9.5 s. The first are read
  // within moments, the second refused.
  it("reads comments, instructions and sections between texts within moments and refuses piles of attributes", async (t) => {
    const { session, profile } = app;
    const [head, tail] = CAMT053_ROOT;
    const entry = (reference, purpose) =>
      `<Ntry><Amt Ccy="EUR">1.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2022-05-04</Dt></BookgDt><NtryDtls><TxDtls><Refs><EndToEndId>${reference}</EndToEndId></Refs><RmtInf><Ustrd>${purpose}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>`;
    // The n-th file holds n entries, so that each result line differs from
    // the one before.
    const others = (n) => Array.from({ length: n - 1 }, (_, i) => entry(`Z-${n}-${i}`, "Weitere")).join("");
    const files = [
      ["kommentare.xml", `${head}${entry("K-1", "Kommentare")}<X>${"t<!---->".repeat(50_000)}</X>${tail}`],
      ["kommentare-im-eintrag.xml", `${head}${entry("K-2", "t<!---->".repeat(50_000))}${others(2)}${tail}`],
      ["anweisungen.xml", `${head}${entry("K-3", "Anweisungen")}<X>${"t<?p?>".repeat(50_000)}</X>${others(3)}${tail}`],
      ["abschnitte.xml", `${head}${entry("K-4", "t<![CDATA[u]]>".repeat(40_000))}${others(4)}${tail}`],
    ];
    await navigate(session, "Bankimport");
    await session.waitFor(`return document.querySelector('[aria-label="Bankkonto"]')?.selectedOptions[0]?.textContent === "Hausbank";`);
    // The year's batch listed: each import adds one to the list loaded.
    await session.waitFor(`return ${BATCH_ROWS} === 1;`);
    for (const [index, [name, text]] of files.entries()) {
      const file = path.join(profile.home, name);
      fs.writeFileSync(file, text);
      const started = Date.now();
      await importStatement(session, file, `${index + 1} neue Umsätze importiert, 0 Dubletten übersprungen.`);
      t.diagnostic(`${name}: nach ${Date.now() - started} ms`);
    }
    assert.deepEqual(await session.selectSql("SELECT reference, length(text) AS chars, substr(text, 1, 4) AS start FROM finance_transactions WHERE reference LIKE 'K-%' ORDER BY reference"), [
      { reference: "K-1", chars: 10, start: "Komm" },
      { reference: "K-2", chars: 50_000, start: "tttt" },
      { reference: "K-3", chars: 11, start: "Anwe" },
      { reference: "K-4", chars: 80_000, start: "tutu" },
    ]);

    // 4,000 elements of 999 attributes each, one a line: the 250th passes
    // the bound of the statement's own work.
    const piled = (name, [open, close]) => {
      const file = path.join(profile.home, name);
      writeLines(file, 4_000, () => `<a${Array.from({ length: 999 }, (_, i) => ` a${i}=""`).join("")}/>\n`, `${open}\n`, close);
      assert.ok(fs.statSync(file).size > 30_000_000 && fs.statSync(file).size < 32 * 1024 * 1024);
      return file;
    };
    const refused = "Zeile 251: Außerhalb der Einträge stehen mehr als 250.000 Bestandteile (Tags, Attribute, Kommentare, Verarbeitungsanweisungen, CDATA-Abschnitte); die Datei wird nicht eingelesen.";
    const statement = piled("attribute-camt053.xml", CAMT053_ROOT);
    const started = Date.now();
    await importStatement(session, statement, refused);
    t.diagnostic(`Attribute: Meldung nach ${Date.now() - started} ms, Webprozess höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);

    await navigate(session, "Bank-Rückmeldungen");
    await session.waitForText("CAMT/XML: EndToEndId, Status und Kreditoren-OP-Abgleich.");
    const commented = path.join(profile.home, "kommentare-camt054.xml");
    fs.writeFileSync(commented, `${CAMT054_ROOT[0]}<X>${"t<!---->".repeat(50_000)}</X>${CAMT054_ROOT[1]}`);
    await chooseFileInput(session, 'input[type=file][aria-label="Statusdatei"]', commented);
    await waitForMessage(session, returnsNote, "0 Rückmeldung(en) zugeordnet, 0 nicht gefunden.", t, "camt.054 mit Kommentaren");
    await chooseFileInput(session, 'input[type=file][aria-label="Statusdatei"]', piled("attribute-camt054.xml", CAMT054_ROOT));
    await waitForMessage(session, returnsNote, refused, t, "camt.054 mit Attributen");
    assert.ok(webProcessPeakMb(profile) < 1536, `Webprozess höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);
  });
});

describe("tenders at their bounds", () => {
  const app = useApp();

  // A tender whose positions carry drawings as base64 text was refused for
  // a field no position reads; one of 153 MB held the window for 37 s and
  // grew it by 2.4 GB, a position of 50,000 comments held it for minutes.
  // Drawings up to the size bound open, a file beyond it is refused before
  // it is read, and a position of as much markup as its bound opens while
  // one more is refused; the window keeps answering all the while.
  it("opens tenders at the bounds of size and of a position's markup, and refuses them past", async (t) => {
    const { session, profile } = app;
    const MAX_TENDER_BYTES = 64 * 1024 * 1024;
    // The tags and attributes of the position beside its comments.
    const AT_BOUND = 100_000 - 28;
    const files = [
      ["Zeichnungen.x83", tenderWithDrawings(44, 1_500_000), "GAEB-Ausschreibung geöffnet: 44 Position(en)"],
      ["Zu-gross.x83", `${tenderXml([["0001", "Wand", "1"]])}${" ".repeat(MAX_TENDER_BYTES)}`, "Die GAEB-Datei ist größer als 64 MB; sie wird nicht eingelesen. Bitte beim Absender die Ausschreibung in Teilen oder ohne eingebettete Bilder anfordern."],
      ["Kommentare.x83", commentedTender(AT_BOUND), "GAEB-Ausschreibung geöffnet: 1 Position(en)"],
      [
        "Kommentare-zu-viele.x83",
        commentedTender(AT_BOUND + 1),
        "Position 01.0001: Die Position hat mehr als 100.000 Elemente, Attribute und Kommentare; die Datei wird nicht eingelesen.",
      ],
    ];
    await completeSetup(session);
    await navigate(session, "Datenaustausch");
    for (const [name, text, expected] of files) {
      const file = path.join(profile.home, name);
      fs.writeFileSync(file, text);
      if (name === "Zeichnungen.x83") assert.ok(fs.statSync(file).size > MAX_TENDER_BYTES - 2_000_000 && fs.statSync(file).size <= MAX_TENDER_BYTES);
      await session.execute(
        `window.__held = 0;
         let due = performance.now() + 20;
         window.__heldTimer = setInterval(() => { window.__held = Math.max(window.__held, performance.now() - due); due = performance.now() + 20; }, 20);
         const message = document.querySelector('.data-exchange-message');
         if (message) message.textContent = "";
         return true;`,
      );
      await chooseFileInput(session, 'input[type=file][aria-label="GAEB-Ausschreibung öffnen: Datei auswählen"]', file);
      await waitForMessage(session, dataExchangeMessage, expected, t, name);
      const held = await session.execute("clearInterval(window.__heldTimer); return window.__held;");
      t.diagnostic(`${name}: Fenster höchstens ${held.toFixed(0)} ms blockiert, Webprozess bisher höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);
      // Far above the targets, so that a busy machine does not fail it; a
      // file parsed whole held the window for tens of seconds.
      assert.ok(held < 10_000, `${name}: Fenster ${held.toFixed(0)} ms blockiert`);
    }
    assert.equal(await session.execute("return document.querySelector('.tender-table') === null;"), true);
    assert.ok(webProcessPeakMb(profile) < 2048, `Webprozess höchstens ${webProcessPeakMb(profile).toFixed(0)} MB`);
  });
});
