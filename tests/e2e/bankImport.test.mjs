import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { chooseFileInput, completeSetup, navigate } from "./appFlows.mjs";
import {
  BANK_HELPERS,
  BATCH_ROWS,
  camtStatement,
  csvPurposeStatement,
  importStatement,
  openBankImport,
  pressButton,
  SAVINGS_HEADER,
  windows1252File,
} from "./bankFiles.mjs";
import { useApp } from "./webdriver.mjs";

// The bank statement import in the real window: a Windows-1252 CSV as German
// banks export it, the same file again, and a CAMT statement overlapping it.

const run = (session, body, args = []) => session.execute(`${BANK_HELPERS} ${body}`, args);

const CSV = [
  "Buchungstag;Valuta;Umsatzart;Verwendungszweck;Kundenreferenz;Betrag",
  "02.01.2025;02.01.2025;Gutschrift;Müller Malerarbeiten RE-1001;E2E-1001;1.190,00",
  "03.01.2025;03.01.2025;Lastschrift;Möller Farben GmbH;E2E-77;-250,40",
  "03.01.25;03.01.2025;Entgelt;Kontoführung;;-9,90",
  "",
].join("\r\n");

const CAMT = camtStatement("2025-01-05", [
  ["250.40", "DBIT", "2025-01-03", "E2E-77", "Möller Farben GmbH"],
  ["595.00", "CRDT", "2025-01-04", "E2E-1002", "Schäfer Anzahlung RE-1002"],
]);

// A savings bank's export: booking text left of the purpose, mandate
// reference left of the end-to-end reference, a pending line at the end.
const SAVINGS_CSV = [
  SAVINGS_HEADER,
  '"DE02120300000000202051";"06.01.25";"06.01.25";"GUTSCHR. UEBERWEISUNG";"RE 1000 Treppenhaus";"";"";"RE-1000";"";"";"";"Hausverwaltung Berger";"DE89370400440532013000";"COBADEFFXXX";"1.190,00";"EUR";"Umsatz gebucht"',
  '"DE02120300000000202051";"07.01.25";"07.01.25";"FOLGELASTSCHRIFT";"Farbe Januar";"DE98ZZZ09999999999";"MANDAT-7";"E2E-FARBE-1";"";"";"";"Farbenhandel Süd";"DE02500105170137075030";"INGDDEFFXXX";"-250,40";"EUR";"Umsatz gebucht"',
  '"DE02120300000000202051";"08.01.25";"08.01.25";"KARTENZAHLUNG";"Tankstelle Nord";"";"";"";"";"";"";"Tankstelle Nord";"";"";"-60,00";"EUR";"Umsatz vorgemerkt"',
  "",
].join("\r\n");

describe("bank statement import", () => {
  const app = useApp();

  it("imports a Windows-1252 CSV once, finds it again and takes only the new entry of an overlapping CAMT", async () => {
    const { session, profile } = app;
    const csvFile = path.join(profile.home, "Umsaetze_Januar.csv");
    assert.ok(!windows1252File(csvFile, CSV).includes(Buffer.from("ü")), "die Datei ist nicht UTF-8");
    const savingsFile = path.join(profile.home, "Sparkasse_Umsaetze.csv");
    windows1252File(savingsFile, SAVINGS_CSV);
    const camtFile = path.join(profile.home, "auszug_2025-01.xml");
    fs.writeFileSync(camtFile, CAMT);

    await completeSetup(session);
    await openBankImport(session);
    await importStatement(session, csvFile, "3 neue Umsätze importiert, 0 Dubletten übersprungen.");
    await importStatement(session, csvFile, "0 neue Umsätze importiert, 3 Dubletten übersprungen.");
    await importStatement(session, camtFile, "1 neue Umsätze importiert, 1 Dubletten übersprungen.");
    await session.waitFor(`return document.querySelectorAll(".bank-import-batches tbody tr").length === 3;`);
    await session.screenshot("bank-import-page");

    await navigate(session, "Bank & Kasse");
    await run(session, "const [from] = document.querySelectorAll('.bank-cash-period input'); setValue(from, '2025-01-01'); return true;");
    await pressButton(session, "Anzeigen");
    await session.waitFor(`return document.querySelectorAll(".bank-cash-movements tbody tr").length === 4;`);
    const texts = await run(session, "return [...document.querySelectorAll('.bank-cash-movements tbody tr')].map((r) => r.querySelectorAll('td')[2].textContent).sort();");
    assert.deepEqual(texts, ["Kontoführung", "Möller Farben GmbH", "Müller Malerarbeiten RE-1001", "Schäfer Anzahlung RE-1002"]);

    // The savings bank's purpose and end-to-end reference are what is
    // booked; its pending line waits for the bank.
    await navigate(session, "Bankimport");
    await session.waitFor(`return ${BATCH_ROWS} === 3;`);
    const pending = " 1 noch nicht gebuchte Einträge (vorgemerkt) nicht übernommen.";
    await importStatement(session, savingsFile, `2 neue Umsätze importiert, 0 Dubletten übersprungen.${pending}`);
    await importStatement(session, savingsFile, `0 neue Umsätze importiert, 2 Dubletten übersprungen.${pending}`);
    assert.deepEqual(
      await session.selectSql("SELECT booking_date, amount, text, reference FROM finance_transactions WHERE booking_date > '2025-01-05' ORDER BY booking_date"),
      [
        { booking_date: "2025-01-06", amount: 1190, text: "RE 1000 Treppenhaus", reference: "RE-1000" },
        { booking_date: "2025-01-07", amount: -250.4, text: "Farbe Januar", reference: "E2E-FARBE-1" },
      ],
    );
    // The list shows each import's time stamp as stored.
    const stamps = await session.selectSql("SELECT created_at FROM bank_import_batches ORDER BY created_at DESC, rowid DESC");
    await session.waitFor(`return ${BATCH_ROWS} === 5;`);
    assert.deepEqual(
      await run(session, "return [...document.querySelectorAll('.bank-import-batches tbody tr')].map((r) => r.querySelectorAll('td')[5].textContent);"),
      stamps.map((row) => row.created_at),
    );

    await navigate(session, "Bankimport-Integrität");
    await session.waitForText("Regeln ab Version 5.9");
    await session.screenshot("bank-import-integrity-page");
  });
});

// A statement whose rows make a request of several megabytes: the web view
// would hold the window while it takes one such body, so the rows go to the
// host in pieces, and are stored all together or not at all.
describe("bank statement import of several megabytes", () => {
  const app = useApp();

  it("stores the rows sent in pieces whole, and nothing when a piece is lost on the way", async () => {
    const { session, profile } = app;
    const file = path.join(profile.home, "Umsaetze_gross.csv");
    fs.writeFileSync(file, csvPurposeStatement(8000, "GROSS", { purposeLines: 30, purposeChars: 16 }));
    await completeSetup(session);
    await openBankImport(session);
    // Counts the pieces the page sends; with `lose` set, that piece's answer
    // is lost after the host took it.
    await session.execute(`
      const send = window.fetch.bind(window);
      window.__pieces = { sent: [], lose: 3 };
      window.fetch = async (url, init) => {
        const options = init?.headers?.options;
        if (!String(url).includes(encodeURIComponent("plugin:sql|batch")) || options === undefined) return send(url, init);
        window.__pieces.sent.push(JSON.parse(options).piece);
        const answer = await send(url, init);
        if (window.__pieces.sent.length === window.__pieces.lose) throw new TypeError("Verbindung unterbrochen");
        return answer;
      };
      return true;`);
    await run(session, 'document.querySelector(".bank-import-result").textContent = ""; return true;');
    await chooseFileInput(session, 'input[type=file][aria-label="Kontoauszug"]', file);
    await session.waitFor(`${BANK_HELPERS} return result() !== "";`, { timeoutMs: 60000 });
    assert.doesNotMatch(await run(session, "return result();"), /neue Umsätze/);
    const lost = await session.execute("return window.__pieces.sent;");
    assert.deepEqual(lost.slice(0, 3), ["first", "next", "next"]);
    assert.equal(lost.at(-1), "abandon");
    assert.deepEqual(await session.selectSql("SELECT count(*) AS n FROM finance_transactions"), [{ n: 0 }]);
    assert.deepEqual(await session.selectSql("SELECT count(*) AS n FROM bank_import_fingerprints"), [{ n: 0 }]);

    await session.execute("window.__pieces = { sent: [], lose: 0 }; return true;");
    await importStatement(session, file, "8000 neue Umsätze importiert, 0 Dubletten übersprungen.", 60000);
    const sent = await session.execute("return window.__pieces.sent;");
    assert.ok(sent.length > 2 && sent[0] === "first" && sent.at(-1) === "last", JSON.stringify(sent));
    const stored = await session.selectSql("SELECT text, reference FROM finance_transactions WHERE reference = 'GROSS-7999'");
    assert.equal(stored.length, 1);
    assert.equal(stored[0].text.split("\n").length, 30);
    // The fingerprints stored from the pieces are those a later import computes.
    await importStatement(session, file, "0 neue Umsätze importiert, 8000 Dubletten übersprungen.", 60000);
  });
});
