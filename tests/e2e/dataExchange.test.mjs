import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { chooseFileInput, completeSetup, navigate, PAGE_FORM_HELPERS, reachDashboard } from "./appFlows.mjs";
import { cp850, datanorm, drawingInText, FACADE_LINES, tenderWithLongTexts, tenderXml, V_RECORD } from "./tenderFiles.mjs";
import { makeProfile, PAGE_BRIDGE, startApp } from "./webdriver.mjs";
import { webProcessMb } from "../../bench/webProcess.mjs";

// The data exchange page in the real window: a DATANORM file taken over into
// the materials, a priced GAEB tender turned into one quote, positions of it
// prepared for the service catalogue, and a large catalogue whose takeover
// shows its progress.

const STAMP = "2026-03-02T08:15:00.000Z";

const HELPERS = `${PAGE_FORM_HELPERS}
  const message = () => document.querySelector(".data-exchange-message")?.textContent ?? "";
`;
const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, text) => run(session, `button(document, arguments[0]).click(); return true;`, [text]);
const messageText = (session) => run(session, "return message();");
const scrollTo = (session, selector) =>
  session.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: "start" }); return true;`, [selector]);

// The page's file inputs are named after their card.
function chooseFile(session, label, file) {
  return chooseFileInput(session, `input[type=file][aria-label="${label}: Datei auswählen"]`, file);
}

async function select(session, query, values = []) {
  const result = await session.executeAsync(
    `${PAGE_BRIDGE}
     const db = await callOk("plugin:sql|load", { db: "sqlite:kovarin.db" });
     return callOk("plugin:sql|select", { db, query: arguments[0], values: arguments[1] });`,
    [query, values],
  );
  if (!Array.isArray(result)) throw new Error(`Abfrage fehlgeschlagen: ${JSON.stringify(result)}`);
  return result;
}

describe("data exchange page", () => {
  let profile;
  let session;
  let folder;

  before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-exchange-"));
    fs.chmodSync(folder, 0o700);
    profile = makeProfile();
    session = await startApp(profile);
    await completeSetup(session);
    await session.runSql([
      {
        query: `INSERT INTO customers (id, customer_number, customer_type, company, first_name, last_name, created_at, updated_at)
                VALUES ('c1', 10001, 'company', 'Wohnbau Nordstadt GmbH', '', '', $1, $1)`,
        values: [STAMP],
      },
      {
        query: `INSERT INTO materials (id, article_number, name, description, unit, purchase_price, sale_price, created_at, updated_at)
                VALUES ('m-old', '200100', 'Tiefgrund alt', '', 'l', 4, 6, $1, $1)`,
        values: [STAMP],
      },
    ]);
    // The root loads the customers at start; a reload hands the new one to the page.
    await session.execute("location.reload(); return true;");
    await reachDashboard(session);
    await navigate(session, "Datenaustausch");
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  it("takes over a DATANORM file of three articles, one already in the catalogue", async (t) => {
    const file = path.join(folder, "ARTIKEL.001");
    fs.writeFileSync(
      file,
      datanorm([
        ["200100", "Tiefgrund LF", "1250"],
        ["200200", "Dispersionsfarbe weiß", "4590"],
        ["200300", "Abdeckfolie", "395"],
      ]),
    );
    t.diagnostic(`Datei gewählt über ${await chooseFile(session, "Material Import", file)}`);
    await session.waitFor(`return document.querySelectorAll(".import-preview tbody tr").length === 3;`);
    assert.equal(await messageText(session), "Importvorschau erstellt · 3 Datensätze");
    const statuses = await session.execute(
      `return [...document.querySelectorAll(".import-preview tbody tr")].map((row) => row.lastElementChild.textContent);`,
    );
    assert.deepEqual(statuses, ["duplicate", "new", "new"]);
    await scrollTo(session, ".import-preview");
    await session.screenshot("data-exchange-preview");

    await press(session, "Alle Treffer auswählen");
    await session.waitForText("3 von 3 ausgewählt");
    await press(session, "Ausgewählte übernehmen");
    await session.waitFor(`${HELPERS} return message().startsWith("Übernommen");`);
    assert.equal(await messageText(session), "Übernommen: 2, aktualisiert: 0, übersprungen: 1");

    await navigate(session, "Material");
    await session.waitForText("Dispersionsfarbe weiß");
    const text = await session.bodyText();
    assert.ok(text.includes("Abdeckfolie"));
    assert.ok(text.includes("Tiefgrund alt"));
    assert.ok(!text.includes("Tiefgrund LF"));
    await navigate(session, "Datenaustausch");
  });

  it("prices a tender, creates exactly one quote and prepares two positions for the catalogue", async () => {
    const file = path.join(folder, "Neubau Schule.x83");
    fs.writeFileSync(
      file,
      tenderXml([
        ["0010", "Wandflächen streichen", "10"],
        ["0020", "Decke spachteln", "4"],
        ["0030", "Türzargen lackieren", "1"],
      ]),
    );
    await chooseFile(session, "GAEB-Ausschreibung öffnen", file);
    await session.waitFor(`return document.querySelectorAll(".tender-table tbody tr").length === 3;`);
    assert.equal(await messageText(session), "GAEB-Ausschreibung geöffnet: 3 Position(en)");

    const ordinals = await session.execute(
      `return [...document.querySelectorAll(".tender-table tbody tr td:first-child")].map((cell) => cell.textContent);`,
    );
    for (const [index, price] of ["2", "0", "5"].entries()) {
      await session.type(`input[aria-label="Einheitspreis Position ${ordinals[index]}"]`, price);
    }
    await session.waitFor(`return document.querySelector(".tender-sum strong").textContent === "25,00\u00a0€";`);
    // Each price box stays within its column, clear of the line's total.
    const overlapping = await session.execute(
      `return [...document.querySelectorAll('.tender-table input[aria-label^="Einheitspreis"]')]
        .filter((box) => box.getBoundingClientRect().right > box.closest("td").getBoundingClientRect().right)
        .map((box) => box.getAttribute("aria-label"));`,
    );
    assert.deepEqual(overlapping, []);
    await scrollTo(session, ".tender-boq");
    await session.screenshot("data-exchange-tender");

    await press(session, "Angebot erstellen");
    await session.waitFor(`return !!document.querySelector(".tender-quote-status");`);
    assert.equal(await messageText(session), "Angebot Nr. 1000 wurde aus der GAEB-Ausschreibung erstellt.");
    assert.equal(
      await session.execute(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Angebot erstellen");`),
      false,
    );
    assert.equal(await session.execute(`return document.querySelector(".tender-customer select").disabled;`), true);
    const quotes = await select(session, "SELECT quote_number, title, vat_rate FROM quotes");
    assert.deepEqual(quotes, [{ quote_number: 1000, title: "Neubau Schule", vat_rate: 19 }]);
    const items = await select(session, "SELECT description, quantity, unit_price FROM quote_items ORDER BY position");
    assert.deepEqual(
      items.map((item) => [item.description.split("\n")[0], item.quantity, item.unit_price]),
      [
        [`${ordinals[0]} – Wandflächen streichen`, 10, 2],
        [`${ordinals[1]} – Decke spachteln`, 4, 0],
        [`${ordinals[2]} – Türzargen lackieren`, 1, 5],
      ],
    );

    for (const ordinal of [ordinals[0], ordinals[2]]) {
      await session.click(`input[aria-label="Position ${ordinal} in Leistungsstamm übernehmen"]`);
    }
    await press(session, "Auswahl für Leistungsstamm vorbereiten");
    await session.waitForText("2 LV-Position(en) für den Leistungsstamm vorbereitet.");
    await session.waitFor(`return document.querySelectorAll(".import-preview tbody tr").length === 2;`);
    await press(session, "Ausgewählte übernehmen");
    await session.waitFor(`${HELPERS} return message().startsWith("Übernommen");`);
    assert.equal(await messageText(session), "Übernommen: 2, aktualisiert: 0, übersprungen: 0");
    const services = await select(session, "SELECT service_number, name, sale_price FROM service_catalog ORDER BY service_number");
    assert.deepEqual(services, [
      { service_number: ordinals[0], name: "Wandflächen streichen", sale_price: 2 },
      { service_number: ordinals[2], name: "Türzargen lackieren", sale_price: 5 },
    ]);
  });

  it("shows the progress of a large takeover", async () => {
    const file = path.join(folder, "GROSS.001");
    const articles = Array.from({ length: 4000 }, (_, i) => [String(300000 + i), `Artikel ${i}`, "1000"]);
    fs.writeFileSync(file, datanorm(articles));
    await chooseFile(session, "Material Import", file);
    await session.waitForText("4.000 Datensätze", { timeoutMs: 60000 });
    await press(session, "Ausgewählte übernehmen");
    await session.waitFor(
      `const card = document.querySelector(".import-progress");
       return !!card && Number(card.querySelector("progress").value) > 0;`,
      { intervalMs: 20, timeoutMs: 60000 },
    );
    const heading = await session.execute(`return document.querySelector(".import-progress h2")?.textContent ?? null;`);
    await session.screenshot("data-exchange-progress");
    assert.equal(heading, "DATANORM-Import");
    await session.waitFor(`${HELPERS} return message().startsWith("Übernommen");`, { timeoutMs: 180000 });
    assert.equal(await messageText(session), "Übernommen: 4000, aktualisiert: 0, übersprungen: 0");
  });

  // A text of 50 MB kept the window busy for minutes and grew it by
  // gigabytes; such a file is now refused at once, and nothing of it is shown.
  const HUGE_FIELD_FILES = [
    [
      "GAEB-Ausschreibung öffnen",
      "Riesentext.x83",
      '<?xml version="1.0" encoding="UTF-8"?><GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"><Award><BoQ><BoQBody><Itemlist><Item RNoPart="10"><Description><OutlineText>',
      "</OutlineText></Description></Item></Itemlist></BoQBody></BoQ></Award></GAEB>",
      "Position 10: Ein Feld ist länger als 100.000 Zeichen; die Datei wird nicht eingelesen. Bitte beim Absender die Ausschreibung mit gekürztem Text oder ohne eingebettete Bilder anfordern.",
    ],
    [
      "Material Import",
      "RIESE.001",
      `${V_RECORD}\r\nA;N;200900;00;`,
      ";;1;0;Stk;100;R1;WG10;;\r\n",
      "Importfehler: Zeile 2: Ein Feld ist länger als 100.000 Zeichen; die Datei wird nicht eingelesen.",
    ],
  ];
  for (const [label, name, head, tail, expected] of HUGE_FIELD_FILES) {
    it(`refuses a file with a field of 50 MB chosen in ${label}`, async (t) => {
      const file = path.join(folder, name);
      fs.writeFileSync(file, Buffer.concat([Buffer.from(head), Buffer.alloc(50_000_000, "x"), Buffer.from(tail)]));
      const started = Date.now();
      await chooseFile(session, label, file);
      await session.waitFor(`${HELPERS} return message() === ${JSON.stringify(expected)};`, { timeoutMs: 60000 });
      t.diagnostic(`Meldung nach ${Date.now() - started} ms`);
      assert.equal(await session.execute(`return document.body.innerText.includes("x".repeat(1000));`), false);
    });
  }

  // A million short positions grew the window past 10 GB; an element of a
  // million attributes kept the XML parser busy for minutes. Both are refused
  // from the file's text, and a tender of 10,000 positions opens with only the
  // rows near its box drawn.
  it("refuses hostile tender files and opens a large real one", async (t) => {
    const attributes = Array.from({ length: 1_000_000 }, (_, i) => ` a${i}="1"`).join("");
    const refused = [
      ["Millionen.d83", Buffer.from("21\r\n".repeat(1_000_000)), "Die Ausschreibung hat mehr als 50.000 Positionen; die Datei wird nicht eingelesen."],
      [
        "Attribute.x83",
        Buffer.from(`<?xml version="1.0" encoding="UTF-8"?>\n<GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"><Award><BoQ><BoQBody><Itemlist>\n<Item${attributes}/></Itemlist></BoQBody></BoQ></Award></GAEB>`),
        "Zeile 3: Ein Element hat mehr als 1.000 Attribute; die Datei wird nicht eingelesen.",
      ],
    ];
    for (const [name, bytes, expected] of refused) {
      const file = path.join(folder, name);
      fs.writeFileSync(file, bytes);
      const started = Date.now();
      await chooseFile(session, "GAEB-Ausschreibung öffnen", file);
      await session.waitFor(`${HELPERS} return message() === ${JSON.stringify(expected)};`, { timeoutMs: 60000 });
      t.diagnostic(`${name}: Meldung nach ${Date.now() - started} ms`);
      assert.equal(await session.execute(`return document.querySelector(".tender-table") === null;`), true);
    }

    const record = (text) => text.padEnd(80, " ");
    const lines = [];
    for (let i = 1; i <= 10_000; i++) lines.push(record(`21${String(i).padStart(9, "0")}`.padEnd(23, " ") + "       1000m2"), record(`25Position ${i}`));
    const file = path.join(folder, "Klinikum.d83");
    fs.writeFileSync(file, cp850(lines.join("\r\n")));
    await chooseFile(session, "GAEB-Ausschreibung öffnen", file);
    await session.waitFor(`${HELPERS} return message() === "GAEB-Ausschreibung geöffnet: 10000 Position(en)";`, { timeoutMs: 60000 });
    const drawn = await session.execute(`return document.querySelectorAll(".tender-table tbody tr").length;`);
    t.diagnostic(`${drawn} von 10000 Zeilen gezeichnet, Webprozess ${webProcessMb(profile).toFixed(0)} MB`);
    assert.ok(drawn > 0 && drawn < 200, `${drawn} Zeilen gezeichnet`);
    // The last position is reached by scrolling the table's own box.
    await session.execute(`const box = document.querySelector(".tender-table-scroll"); box.scrollTop = box.scrollHeight; return true;`);
    await session.waitFor(`return [...document.querySelectorAll(".tender-table tbody strong")].some((name) => name.textContent === "Position 10000");`);
    await scrollTo(session, ".tender-boq");
    await session.screenshot("data-exchange-large-tender");
    assert.ok(webProcessMb(profile) < 1024, `Webprozess ${webProcessMb(profile).toFixed(0)} MB`);
  });

  // Cut to 12 lines, a long text lost its billing rules, and a drawing in a
  // position's long text had the whole tender refused. Each row shows its
  // whole long text, a line of the text on a line of its own, and stands as
  // high as it with the next row below; the drawing is left out, and only a
  // crafted text of 40,000 letters is cut. A text linking 14 data sheets
  // (each link 160 characters, longer than a line) had lost its last line.
  it("shows whole long texts in rows as high as they are, leaves a drawing out and cuts only a crafted text", async (t) => {
    const inner = Array.from({ length: 60 }, (_, i) => `Absatz ${i + 1}: Wandflächen spachteln, schleifen und zweimal deckend streichen.`);
    const links = [...FACADE_LINES, ...Array.from({ length: 14 }, (_, i) => `Merkblatt ${i + 1}: ${`https://www.farbenwerk-beispiel.de/service/downloads/technische-merkblaetter/TM-${i + 1}.pdf?dokument=`.padEnd(160, "0123456789")}`)];
    const xml = tenderWithLongTexts([
      ["0010", "Fassade streichen", FACADE_LINES],
      ["0020", "Innenwände streichen", inner],
      ["0030", "Fenster lasieren", ["Fenster außen lasieren.", "Abrechnung nach Stück."]],
      ["0040", "Datenblätter", links],
      ["0050", "Buchstaben", ["a".repeat(40_000)]],
    ]).replace("<p><span>Fenster außen lasieren.</span></p>", (paragraph) => `${paragraph}\n${drawingInText(1_100_000)}`);
    const file = path.join(folder, "Langtexte.x83");
    fs.writeFileSync(file, xml);
    assert.ok(fs.statSync(file).size > 1_100_000);
    await chooseFile(session, "GAEB-Ausschreibung öffnen", file);
    await session.waitFor(`${HELPERS} return message() === "GAEB-Ausschreibung geöffnet: 5 Position(en)";`, { timeoutMs: 60000 });
    await session.waitFor(`return document.querySelectorAll(".tender-table tbody tr").length === 5;`);
    const rows = await session.execute(
      `return [...document.querySelectorAll(".tender-table tbody tr")].map((row) => {
         const box = row.getBoundingClientRect();
         const lines = [...row.querySelectorAll(".tender-long-text")];
         const last = lines.length ? lines[lines.length - 1].getBoundingClientRect().bottom : box.bottom;
         return { top: box.top, bottom: box.bottom, last, lines: lines.map((line) => line.textContent), tops: new Set(lines.map((line) => Math.round(line.getBoundingClientRect().top))).size };
       });`,
    );
    t.diagnostic(`Zeilenhöhen: ${rows.map((row) => Math.round(row.bottom - row.top)).join(", ")} px`);
    assert.deepEqual(rows[0].lines, FACADE_LINES);
    assert.deepEqual(rows[1].lines, inner);
    assert.deepEqual(rows[2].lines, ["Fenster außen lasieren.", "Abrechnung nach Stück."]);
    assert.deepEqual(rows[3].lines, links);
    assert.equal(rows[4].lines.length, 1);
    assert.ok(rows[4].lines[0].length > 1_000 && rows[4].lines[0].length < 40_000 && rows[4].lines[0].endsWith("…"), `Langtext ${rows[4].lines[0].length} Zeichen`);
    for (const [index, row] of rows.entries()) {
      if (index < 4) assert.equal(row.tops, row.lines.length, `Position ${index + 1}: jede Zeile auf einer eigenen Zeile`);
      assert.ok(row.last <= row.bottom + 0.5, `Position ${index + 1}: Text endet bei ${row.last}, Zeile bei ${row.bottom}`);
      if (index > 0) assert.ok(row.top >= rows[index - 1].bottom - 0.5, `Position ${index + 1} beginnt bei ${row.top}, über dem Ende der vorigen (${rows[index - 1].bottom})`);
    }
    assert.equal(await session.execute(`return document.body.innerText.includes("iVBORw0KGgo");`), false);
    await session.screenshot("data-exchange-whole-long-texts");
  });

  // The amount of such a price was worked out while the row was drawn, and
  // its failure left the page blank.
  it("refuses a typed price whose amount with a huge quantity cannot be computed, and no quote is made of it", async () => {
    const file = path.join(folder, "Riesenmenge.x83");
    fs.writeFileSync(file, tenderXml([["0010", "Wandflächen streichen", "1000000000000"]]));
    await chooseFile(session, "GAEB-Ausschreibung öffnen", file);
    await session.waitFor(`${HELPERS} return message() === "GAEB-Ausschreibung geöffnet: 1 Position(en)";`, { timeoutMs: 60000 });
    const ordinal = await session.execute(`return document.querySelector(".tender-table tbody tr td:first-child").textContent;`);
    const price = `input[aria-label="Einheitspreis Position ${ordinal}"]`;
    const quotesBefore = await select(session, "SELECT quote_number FROM quotes");
    await session.type(price, "99999999");
    const problem = `„Einheitspreis Position ${ordinal}“: Betrag nicht berechenbar: Der Betrag ist zu groß.`;
    await session.waitFor(`return document.querySelector(".tender-table .field-problem")?.textContent === ${JSON.stringify(problem)};`);
    const shown = await session.execute(
      `return [document.querySelector(arguments[0]).value,
               document.querySelector(".tender-table tbody tr td:nth-child(6) strong").textContent,
               document.querySelector(".tender-sum strong").textContent,
               document.querySelector(".totals-incomplete")?.textContent ?? null];`,
      [price],
    );
    assert.deepEqual(shown, [
      "99999999",
      "—",
      "0,00\u00a0€",
      `Summen unvollständig: „Einheitspreis Position ${ordinal}“ ist nicht lesbar.`,
    ]);
    await press(session, "Angebot erstellen");
    await session.waitFor(`${HELPERS} return message() === ${JSON.stringify(problem)};`);
    assert.deepEqual(await select(session, "SELECT quote_number FROM quotes"), quotesBefore);
  });
});
