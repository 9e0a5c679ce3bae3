import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ADMIN, completeSetup, navigate, PAGE_FORM_HELPERS, signIn, waitForDashboard } from "./appFlows.mjs";
import { printedJobText, startCupsServer } from "./cups.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";
import { resizeWindow, WINDOW_SIZES } from "./windowSize.mjs";

// A stored quote leaves the house from the quotes page in the real window:
// opened from the list, "PDF / Drucken" in its editor opens the print
// options; the preview shows the PDF, "PDF erstellen" writes it into the path
// the save dialog answers (with the measurement annex), "Direkt drucken" sends
// it to the tests' own CUPS queue and "Nur Aufmaß" writes the measurement
// sheet. Every figure is read back from the files with pdftotext and checked
// against totals worked out here from the seeded figures.

const STAMP = "2026-03-02T08:15:00.000Z";
const QUOTE_NUMBER = 1000;
const QUEUE = "Angebote_Test";

// The quote as it was stored: a measured wall position with a window
// deducted, a text row, and a skirting position whose formula row takes the
// door openings off. Figures are the decimal texts a user typed; each row's
// result is stored signed and to three decimals, as the measurement dialog
// stores it.
const ITEMS = [
  {
    id: "qi-walls",
    type: "position",
    description: "Wandflächen Treppenhaus streichen",
    unit: "m²",
    price: "14.50",
    rows: [
      // 5 × 2,5 = 12,500
      { id: "qm-walls-1", label: "Wand Treppenauge", type: "area", length: "5", width: "2.5", height: "0", sign: 1, result: "12.5", formula: "" },
      // 1,01 × 2,01 = 2,0301 → 2,030, deducted
      { id: "qm-walls-2", label: "Fenster Podest", type: "wall", length: "1.01", width: "0", height: "2.01", sign: -1, result: "-2.03", formula: "" },
    ],
  },
  { id: "qi-text", type: "text", description: "Vorarbeiten im Treppenhaus", unit: "", price: "0", rows: [] },
  {
    id: "qi-skirting",
    type: "position",
    description: "Sockelleisten lackieren",
    unit: "m",
    price: "8.35",
    rows: [
      { id: "qm-skirting-1", label: "Sockel rundum", type: "length", length: "12.4", width: "0", height: "0", sign: 1, result: "12.4", formula: "" },
      // A formula row keeps the sign "+" and stores its own negative result.
      { id: "qm-skirting-2", label: "Türen", type: "formula", length: "0", width: "0", height: "0", sign: 1, result: "-1.9", formula: "Türöffnungen: -0,95*2" },
    ],
  },
];

// A decimal text as a whole number of 10^-places units, without binary
// fractions on the way.
function units(text, places) {
  const negative = text.startsWith("-");
  const [whole, fraction = ""] = (negative ? text.slice(1) : text).split(".");
  const value = Number(whole) * 10 ** places + Number(fraction.padEnd(places, "0").slice(0, places) || "0");
  return negative ? -value : value;
}

// numerator / denominator to a whole number, halves away from zero.
function roundHalfAway(numerator, denominator) {
  const magnitude = Math.floor((2 * Math.abs(numerator) + denominator) / (2 * denominator));
  return numerator < 0 ? -magnitude : magnitude;
}

function euro(cents) {
  const sign = cents < 0 ? "-" : "";
  const whole = String(Math.floor(Math.abs(cents) / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  return `${sign}${whole},${String(Math.abs(cents) % 100).padStart(2, "0")} €`;
}

function threeDecimals(thousandths) {
  const sign = thousandths < 0 ? "-" : "";
  const magnitude = Math.abs(thousandths);
  return `${sign}${Math.floor(magnitude / 1000)},${String(magnitude % 1000).padStart(3, "0")}`;
}

// What the printed quote must show: each position's quantity is the sum of
// its measurement rows; each line to the cent (half away from zero), Netto
// the sum of the lines, MwSt. rounded once from Netto at 19 %, the gross
// their sum.
const EXPECTED = (() => {
  const positions = ITEMS.filter((item) => item.type === "position").map((item) => {
    const quantity = item.rows.reduce((sum, row) => sum + units(row.result, 3), 0);
    return { ...item, quantity, lineCents: roundHalfAway(quantity * units(item.price, 2), 1000) };
  });
  const net = positions.reduce((sum, item) => sum + item.lineCents, 0);
  const vat = roundHalfAway(net * 19, 100);
  return { positions, net, vat, gross: net + vat };
})();

const SEED_QUOTE = [
  {
    query: `INSERT INTO customers (id, customer_number, customer_type, salutation, first_name, last_name, street, house_number,
              postal_code, city, created_at, updated_at)
            VALUES ('c-print', 10001, 'private', 'Frau', 'Erika', 'Musterfrau', 'Lindenweg', '12', '37073', 'Göttingen', $1, $1)`,
    values: [STAMP],
  },
  {
    query: `INSERT INTO quotes (id, quote_number, customer_id, title, vat_rate, created_at, updated_at)
            VALUES ('q-print', $1, 'c-print', 'Renovierung Treppenhaus', 19, $2, $2)`,
    values: [QUOTE_NUMBER, STAMP],
  },
];

function seedItems() {
  const statements = [];
  ITEMS.forEach((item, index) => {
    const quantity = item.rows.reduce((sum, row) => sum + units(row.result, 3), 0) / 1000;
    statements.push({
      query: `INSERT INTO quote_items (id, quote_id, position, item_type, description, quantity, unit, unit_price, created_at, updated_at)
              VALUES ($1, 'q-print', $2, $3, $4, $5, $6, $7, $8, $8)`,
      values: [item.id, index + 1, item.type, item.description, quantity, item.unit, Number(item.price), STAMP],
    });
    item.rows.forEach((row, order) =>
      statements.push({
        query: `INSERT INTO quote_measurements (id, quote_item_id, sort_order, label, calculation_type, formula, length, width,
                  height, factor, sign, result, created_at, updated_at)
                VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 1, $10, $11, $12, $12)`,
        values: [row.id, item.id, order + 1, row.label, row.type, row.formula, Number(row.length), Number(row.width), Number(row.height), row.sign, Number(row.result), STAMP],
      }),
    );
  });
  return statements;
}

const HELPERS = `
${PAGE_FORM_HELPERS}
  const editor = () => document.querySelector(".quote-editor");
  const printDialog = () => document.querySelector(".print-options-modal");
  const preview = () => document.querySelector('[role="dialog"][aria-label="Angebotsvorschau"]');
  const checkbox = (label) => [...printDialog().querySelectorAll(".checkbox-label")]
    .find((l) => l.querySelector("strong").textContent === label).querySelector("input");
`;

function run(session, body, args = []) {
  return session.execute(`${HELPERS} ${body}`, args);
}

async function press(session, scope, text) {
  assert.equal(await run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]), true);
}

function waitScript(session, body, options) {
  return session.waitFor(`${HELPERS} try { ${body} } catch { return false; }`, options);
}

function select(session, query, values = []) {
  return session.selectSql(query, values);
}

// pdftotext's layout text, the currency's no-break space made plain.
function pdfText(file) {
  const result = spawnSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
  assert.equal(result.status, 0, `pdftotext ${file}: ${result.stderr}`);
  return result.stdout.replace(/\u00a0/g, " ");
}

function pdfPages(file) {
  const result = spawnSync("pdfinfo", [file], { encoding: "utf8" });
  assert.equal(result.status, 0, `pdfinfo ${file}: ${result.stderr}`);
  assert.match(result.stdout, /^Page size:\s+595\.27\d? x 841\.89 pts \(A4\)/m);
  return Number(/^Pages:\s+(\d+)$/m.exec(result.stdout)[1]);
}

// Waits until the file is there and has stopped growing.
async function waitForFile(file, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs;
  let size = -1;
  while (Date.now() < deadline) {
    const now = fs.existsSync(file) ? fs.statSync(file).size : -1;
    if (now > 0 && now === size) return;
    size = now;
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  assert.fail(`Datei nicht geschrieben: ${file}`);
}

function scriptDialog(profile, target) {
  fs.writeFileSync(profile.dialogScript, JSON.stringify(target) + "\n");
}

function lastDialog(profile) {
  return fs.readFileSync(profile.dialogLog, "utf8").trim().split("\n").map((line) => JSON.parse(line)).at(-1);
}

// The "Aufmaßsumme" figures of a text, in order, as thousandths.
function measurementSums(text) {
  return [...text.matchAll(/Aufmaßsumme\s+(-?[\d.]+,\d{3}) (\S+)/g)].map((match) => ({
    thousandths: units(match[1].replace(/\./g, "").replace(",", "."), 3),
    unit: match[2],
  }));
}

// The share of dark pixels (text, lines) of a screenshot inside `area`; the
// page's own canvas decodes the PNG.
function darkShare(session, file, area) {
  return session.executeAsync(
    `const image = new Image();
     image.src = "data:image/png;base64," + arguments[0];
     await image.decode();
     const { x, y, width, height } = arguments[1];
     const canvas = document.createElement("canvas");
     canvas.width = image.width;
     canvas.height = image.height;
     const context = canvas.getContext("2d");
     context.drawImage(image, 0, 0);
     const scale = image.width / window.innerWidth;
     if (x < 0 || y < 0 || x + width > window.innerWidth || y + height > window.innerHeight) throw new Error("Bereich außerhalb des Fensters");
     const pixels = context.getImageData(Math.round(x * scale), Math.round(y * scale), Math.round(width * scale), Math.round(height * scale)).data;
     let dark = 0;
     for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 110 && pixels[i + 1] < 110 && pixels[i + 2] < 110) dark++;
     return dark / (pixels.length / 4);`,
    [fs.readFileSync(file).toString("base64"), area],
  );
}

// Item and measurement rows as stored; printing must leave them unchanged.
function storedRows(session) {
  return select(
    session,
    `SELECT i.id, i.position, i.item_type, i.quantity, i.unit_price,
            (SELECT group_concat(m.result, ' ') FROM (SELECT result FROM quote_measurements WHERE quote_item_id = i.id ORDER BY sort_order) m) AS results
       FROM quote_items i ORDER BY i.position`,
  );
}

describe("printing a stored quote from the quotes page", () => {
  let profile;
  let session;
  let cups;
  let seededRows;

  before(async () => {
    profile = makeProfile();
    cups = await startCupsServer(QUEUE);
    session = await startApp(profile, { CUPS_SERVER: cups.address });
    await completeSetup(session);
    await session.runSql(SEED_QUOTE);
    // The customers are read once at start: the seeded one shows after a reload.
    await session.execute(`location.reload(); return true;`);
    const shown = await session.waitFor(
      `if (document.querySelector(".login-card input")) return "login";
       return document.querySelector(".sidebar") && document.querySelector(".page-heading") ? "app" : false;`,
      { timeoutMs: 30000 },
    );
    if (shown === "login") await signIn(session, ADMIN.username, ADMIN.password);
    await waitForDashboard(session);
    await navigate(session, "Angebote");
    // Opening the empty quote once lets the application add its item-type
    // column; the items and their rows are stored after that.
    await openQuote();
    assert.equal(await run(session, `return editor().querySelectorAll(".item-row").length;`), 0);
    await press(session, `document.querySelector(".quote-editor-footer")`, "Schließen");
    await waitScript(session, `return !editor();`);
    await session.runSql(seedItems());
    seededRows = await storedRows(session);
  });

  after(async () => {
    await session?.close();
    await cups?.stop();
    await profile?.remove();
  });

  // The quote open in its editor and the print options shown over it, with the
  // test queue chosen and its options loaded.
  async function openQuote() {
    await waitScript(session, `return !!document.querySelector('[data-quote-id="q-print"] [aria-label="Angebot öffnen"]');`);
    await session.click('[data-quote-id="q-print"] [aria-label="Angebot öffnen"]');
    await waitScript(session, `return !!editor() && editor().textContent.includes("Angebot Nr. ${QUOTE_NUMBER}");`);
  }

  async function openPrintOptions() {
    if (!(await run(session, `return !!editor();`))) {
      await openQuote();
      await waitScript(session, `return editor().querySelectorAll(".item-row").length === 3;`);
    }
    await press(session, `document.querySelector(".quote-editor-footer")`, "PDF / Drucken");
    await waitScript(
      session,
      `return field(printDialog(), "Drucker").value === ${JSON.stringify(QUEUE)} && !!printDialog().querySelector(".print-options-cups select");`,
    );
  }

  // The dialog's outcome: the editor's info or error line once the action is done.
  function messageAfter(action) {
    return waitScript(
      session,
      `const busy = printDialog() && [...printDialog().querySelectorAll("button")].some((b) => b.textContent.includes("Bitte warten") || b.textContent.includes("wird erstellt"));
       if (busy) return false;
       const info = editor().querySelector('[role="status"]');
       const error = editor().querySelector('[role="alert"]');
       if (error) return "Fehler: " + error.textContent;
       return info && info.textContent.startsWith(${JSON.stringify(action)}) ? info.textContent : false;`,
      { timeoutMs: 60000 },
    );
  }

  it("opens the print options over the stored quote and shows its PDF in the preview", async () => {
    await openPrintOptions();
    assert.match(await run(session, `return printDialog().querySelector(".modal-header").textContent;`), /Angebot Nr\. 1000 · 3 Position\(en\)/);
    assert.deepEqual(
      await run(session, `return [...printDialog().querySelectorAll('input[type="checkbox"]')].map((b) => b.checked);`),
      [true, true, false, false, false, false],
    );
    await session.screenshot("quote-print-options");

    await press(session, "printDialog()", "Vorschau");
    const source = await waitScript(session, `const frame = preview().querySelector("iframe"); return frame.src.startsWith("blob:") ? frame.src : false;`, {
      timeoutMs: 60000,
    });
    assert.match(source, /^blob:lasuro:/);
    // The frame's PDF is the quote: the same bytes the preview was made of.
    const head = await session.executeAsync(
      `const bytes = new Uint8Array(await (await fetch(arguments[0])).arrayBuffer());
       return { head: String.fromCharCode(...bytes.subarray(0, 5)), size: bytes.length };`,
      [source],
    );
    assert.equal(head.head, "%PDF-");
    // The viewer draws the page a moment after the frame has loaded; until
    // then the frame below the viewer's toolbar is blank white.
    const frame = await run(session, `const r = preview().querySelector("iframe").getBoundingClientRect();
       const shown = preview().getBoundingClientRect();
       return { x: r.left, y: r.top + 60, width: r.width, height: Math.min(r.bottom, shown.bottom) - r.top - 60 };`);
    // It draws in several passes: the page counts as shown once two shots agree.
    let share = 0;
    let previous = -1;
    for (let attempt = 0; attempt < 80 && (share < 0.005 || share !== previous); attempt++) {
      await new Promise((resolve) => setTimeout(resolve, 250));
      previous = share;
      share = await darkShare(session, await session.screenshot("quote-print-preview"), frame);
    }
    assert.ok(share >= 0.005, `die Vorschau zeigt die Angebotsseite (Anteil dunkler Punkte: ${share.toFixed(4)})`);
    // The viewer's own "Speichern" (in its toolbar and its tools menu) would
    // hand the PDF to nobody, so it is not offered; its "Drucken" is.
    const viewerButtons = await session.waitInFrames(
      ['[role="dialog"][aria-label="Angebotsvorschau"] iframe', "iframe"],
      `const offered = (title) => [...document.querySelectorAll("button")].filter((b) => b.title === title)
         .map((b) => getComputedStyle(b).display !== "none");
       return document.getElementById("print") ? { Speichern: offered("Speichern"), Drucken: offered("Drucken") } : false;`,
    );
    assert.deepEqual(viewerButtons.Speichern, [false, false]);
    assert.equal(viewerButtons.Drucken.includes(true), true, JSON.stringify(viewerButtons));
    await press(session, "preview()", "Schließen");
    await waitScript(session, `return !preview() && !!printDialog();`);
    await press(session, "printDialog()", "Abbrechen");
    await waitScript(session, `return !printDialog();`);
  });

  it("keeps the dialog's actions in the window, unscrolled, at the firm's screen sizes", async () => {
    for (const size of [...WINDOW_SIZES].reverse()) {
      await resizeWindow(session, size);
      await openPrintOptions();
      // Each action inside the window and the button itself what a click there
      // meets, before anything is scrolled.
      const actions = await run(
        session,
        `return [...printDialog().querySelectorAll(".modal-footer button")].map((button) => {
           const r = button.getBoundingClientRect();
           const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
           return { text: button.textContent.trim(), inside: r.top >= 0 && r.bottom <= window.innerHeight, reached: !!hit && button.contains(hit) };
         });`,
      );
      const label = `${size.width} × ${size.height}`;
      assert.deepEqual(
        actions.map((action) => action.text),
        ["Abbrechen", "Nur Aufmaß", "Vorschau", "Direkt drucken", "PDF erstellen"],
        label,
      );
      assert.deepEqual(actions.filter((action) => !action.inside || !action.reached), [], label);
      await session.screenshot(`quote-print-options-${size.width}x${size.height}`);
      // Scrolled to its end, the last fields are not hidden under the actions.
      const lastFields = await run(
        session,
        `printDialog().scrollTop = printDialog().scrollHeight;
         return ["Drucker", "Ausrichtung", "Exemplare"].filter((label) => {
           const control = field(printDialog(), label);
           const r = control.getBoundingClientRect();
           const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
           return !(r.bottom <= window.innerHeight && hit === control);
         });`,
      );
      assert.deepEqual(lastFields, [], `${label}: verdeckte Felder`);
      await session.screenshot(`quote-print-options-${size.width}x${size.height}-end`);
      await press(session, "printDialog()", "Abbrechen");
      await waitScript(session, `return !printDialog();`);
    }
  });

  it("writes the quote with its measurement annex into the path the save dialog answers", async () => {
    await openPrintOptions();
    await run(session, `checkbox("Aufmaß als Anlage").click(); return true;`);
    assert.equal(await run(session, `return checkbox("Aufmaß als Anlage").checked;`), true);
    const target = path.join(profile.home, "Angebote", "Angebot-1000-Treppenhaus.pdf");
    fs.mkdirSync(path.dirname(target), { recursive: true });
    scriptDialog(profile, target);
    await press(session, "printDialog()", "PDF erstellen");
    assert.equal(await messageAfter("Angebot Nr."), `Angebot Nr. ${QUOTE_NUMBER} wurde als PDF gespeichert.`);
    assert.equal(await run(session, `return !printDialog();`), true);
    assert.deepEqual(lastDialog(profile), {
      kind: "save",
      options: { defaultPath: `Angebot-${QUOTE_NUMBER}.pdf`, filters: [{ name: "PDF-Datei", extensions: ["pdf"] }] },
    });

    await waitForFile(target);
    // The letter on one A4 page, the annex on the next.
    assert.equal(pdfPages(target), 2);
    const text = pdfText(target);
    const [letter, ...annexPages] = text.split("\f");
    const annex = annexPages.join("\f");
    // The letter: the positions numbered without the text row, each line to the cent, the totals.
    assert.match(letter, /Renovierung Treppenhaus/);
    assert.match(letter, /Vorarbeiten im Treppenhaus/);
    const [walls, skirting] = EXPECTED.positions;
    assert.match(letter, new RegExp(`1\\s+Wandflächen Treppenhaus streichen\\s+10,47\\s+m²\\s+14,50 €\\s+${euro(walls.lineCents)}`));
    assert.match(letter, new RegExp(`2\\s+Sockelleisten lackieren\\s+10,5\\s+m\\s+8,35 €\\s+${euro(skirting.lineCents)}`));
    assert.match(letter, new RegExp(`Netto\\s+${euro(EXPECTED.net)}`));
    assert.match(letter, new RegExp(`MwSt\\. \\(19 %\\)\\s+${euro(EXPECTED.vat)}`));
    assert.match(letter, new RegExp(`Angebotssumme\\s+${euro(EXPECTED.gross)}`));
    assert.doesNotMatch(letter, /Aufmaß \/ Massenberechnung/);

    // The annex on a page of its own: places count the text row, rows print
    // their stored signed results, and each sum is the billed quantity.
    assert.match(annex, /Aufmaß \/ Massenberechnung/);
    assert.match(annex, /Pos\. 1 – Wandflächen Treppenhaus streichen/);
    assert.match(annex, /Pos\. 3 – Sockelleisten lackieren/);
    assert.match(annex, /2\s+Fenster Podest\s+1\.01 × 2\.01 × 1\s+-2,030/);
    assert.match(annex, /2\s+Türen\s+Türöffnungen: -0,95\*2\s+-1,900/);
    assert.doesNotMatch(annex, /Angebotssumme/);
    const stored = await select(session, "SELECT quantity, unit FROM quote_items WHERE item_type = 'position' ORDER BY position");
    assert.deepEqual(
      measurementSums(annex),
      stored.map((item) => ({ thousandths: Math.round(item.quantity * 1000), unit: item.unit })),
    );
    assert.deepEqual(
      measurementSums(annex).map((sum) => threeDecimals(sum.thousandths)),
      EXPECTED.positions.map((item) => threeDecimals(item.quantity)),
    );
  });

  it("prints the quote directly on the tests' CUPS queue", async () => {
    await openPrintOptions();
    assert.equal(await run(session, `return checkbox("Aufmaß als Anlage").checked;`), false);
    await press(session, "printDialog()", "Direkt drucken");
    assert.match(await messageAfter("Angebot Nr."), new RegExp(`^Angebot Nr\\. ${QUOTE_NUMBER} wurde an ${QUEUE} gesendet\\.`));
    assert.equal(await run(session, `return !printDialog();`), true);

    const printed = await printedJobText(cups.output);
    assert.match(printed, new RegExp(`Netto\\s+${euro(EXPECTED.net)}`));
    assert.match(printed, new RegExp(`MwSt\\. \\(19 %\\)\\s+${euro(EXPECTED.vat)}`));
    assert.match(printed, new RegExp(`Angebotssumme\\s+${euro(EXPECTED.gross)}`));
    assert.doesNotMatch(printed, /Aufmaßsumme/);
  });

  it("writes the measurement sheet alone, without prices, with every annex left off", async () => {
    await openPrintOptions();
    assert.deepEqual(
      await run(session, `return [...printDialog().querySelectorAll('input[type="checkbox"]')].slice(2).map((b) => b.checked);`),
      [false, false, false, false],
    );
    const target = path.join(profile.home, "Angebote", "Aufmass-1000.pdf");
    scriptDialog(profile, target);
    await press(session, "printDialog()", "Nur Aufmaß");
    assert.equal(await messageAfter("Aufmaßblatt"), "Aufmaßblatt wurde als PDF gespeichert.");
    // The sheet leaves the dialog open for the next document.
    assert.equal(await run(session, `return !!printDialog();`), true);
    assert.deepEqual(lastDialog(profile), {
      kind: "save",
      options: { defaultPath: `Aufmass-Angebot-${QUOTE_NUMBER}.pdf`, filters: [{ name: "PDF-Datei", extensions: ["pdf"] }] },
    });

    await waitForFile(target);
    const sheet = pdfText(target);
    assert.equal(pdfPages(target), 1);
    assert.match(sheet, /Aufmaß \/ Massenberechnung/);
    assert.match(sheet, /Pos\. 1 – Wandflächen Treppenhaus streichen/);
    assert.match(sheet, /Pos\. 3 – Sockelleisten lackieren/);
    assert.match(sheet, /1\s+Wand Treppenauge\s+5 × 2\.5 × 1\s+12,500/);
    assert.match(sheet, /1\s+Sockel rundum\s+12\.4 × 1\s+12,400/);
    assert.deepEqual(
      measurementSums(sheet),
      EXPECTED.positions.map((item) => ({ thousandths: item.quantity, unit: item.unit })),
    );
    assert.doesNotMatch(sheet, /€|Angebotssumme|Netto|Vorarbeiten im Treppenhaus/);
    await press(session, "printDialog()", "Abbrechen");
    await waitScript(session, `return !printDialog();`);

    // Storing before each printout kept every item and row as seeded.
    assert.deepEqual(await storedRows(session), seededRows);
  });

  // Last week's PDF on a stick with little room left: the new one does not
  // fit, and the window says that the earlier one is kept, as every other
  // save does.
  it("keeps an earlier PDF on a nearly full disk and says so", async (t) => {
    const stick = path.join(profile.home, "Stick");
    fs.mkdirSync(stick, { recursive: true });
    if (spawnSync("mount", ["-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", stick]).status !== 0) {
      return t.skip("no tmpfs may be mounted here");
    }
    try {
      const target = path.join(stick, "Angebot-1000.pdf");
      const earlier = Buffer.from("%PDF-1.7 Angebot 1000 vom letzten Montag\n");
      fs.writeFileSync(target, earlier);
      // All but a page of the stick taken.
      fs.writeFileSync(path.join(stick, "Fotos.zip"), Buffer.alloc(52 * 1024, 1));
      await openPrintOptions();
      scriptDialog(profile, target);
      await press(session, "printDialog()", "PDF erstellen");
      const shown = await messageAfter("Angebot Nr.");
      assert.ok(shown.startsWith("Fehler: Angebots-PDF konnte nicht erstellt werden: PDF-Datei konnte nicht gespeichert werden: "), shown);
      assert.ok(shown.endsWith(". Die bisherige Datei blieb unverändert erhalten."), shown);
      assert.ok(fs.readFileSync(target).equals(earlier), "das frühere PDF ist verändert");
      assert.deepEqual(fs.readdirSync(stick).sort(), ["Angebot-1000.pdf", "Fotos.zip"]);
      if (await run(session, `return !!printDialog();`)) await press(session, "printDialog()", "Abbrechen");
    } finally {
      spawnSync("umount", ["-l", stick]);
    }
  });
});
