// Opening tenders in the real program: files chosen on the page
// "Datenaustausch" of a freshly set-up file, timed in the window from the
// file input's change to the message, while a timer due every 5 ms records
// its worst lateness (how long the window did not answer). The files: a
// GAEB XML tender of 50 MB whose one position text runs 50 MB, a GAEB 90
// tender whose one position has 50 MB of long-text records (both refused),
// and, against them, an honest tender of 10,000 positions that opens.
// Then the tenders at the bounds: honest ones of drawings and of 50,000
// formatted positions just below the size bound, crafted ones of a
// position of as much markup as its bound (comments, spans), of as many
// such positions as the bound of the file allows, of as much markup
// outside the positions as allowed, and a file one byte beyond the size
// bound. Then long texts, shown whole in the table: 50,000 positions of
// 8 lines, 2,000 of 60 lines (5,000 characters), and crafted ones cut
// where the table stops showing (a text of 40,000 letters, one of 5,000
// lines, one of words of 2,000 letters); texts linking 40 data sheets,
// each link a word longer than a table line; drawings inside the long texts; and 63 runs of text of 999,990
// characters outside the positions. Once a tender is shown, its table is
// scrolled through in 20 steps, and the window's longest hold while it
// scrolls is printed too. Each file ROUNDS times; prints medians, asserts
// nothing. Run under a display:
//
//   xvfb-run -a -s "-screen 0 1400x900x24" node bench/tender_window.mjs   (ROUNDS=3)
//
// ONLY names the files to open (a part of their names, comma-separated), so
// that the web process's peak belongs to them alone.
//
// LASURO_APP_BINARY names another build of the program, so that two builds
// are compared on one machine one after the other.
import fs from "node:fs";
import path from "node:path";
import { completeSetup, navigate } from "../tests/e2e/appFlows.mjs";
import { commentedTender, drawingInText, FACADE_LINES, formattedTender, tenderWithDrawings, tenderWithLongTexts, tenderXml } from "../tests/e2e/tenderFiles.mjs";
import { makeProfile, startApp } from "../tests/e2e/webdriver.mjs";
import { webProcessPeakMb } from "./webProcess.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 3);
const ONLY = (process.env.ONLY ?? "").split(",").filter((part) => part !== "");
const HUGE = 50_000_000;
// The bounds of the reader (ui/areas/catalogue/gaebLimits.ts).
const MAX_TENDER_BYTES = 64 * 1024 * 1024;
const MAX_POSITION_WORK = 100_000;
const MAX_WORK_OUTSIDE = 50_000;
const INPUT = 'input[type=file][aria-label="GAEB-Ausschreibung öffnen: Datei auswählen"]';

// `count` positions whose long texts have the lines `linesOf` gives.
const longTexts = (count, linesOf) => tenderWithLongTexts(Array.from({ length: count }, (_, i) => [String(i + 1).padStart(5, "0"), `Position ${i + 1}`, linesOf(i)]));

// A link to a data sheet, `length` characters without a blank.
const dataSheetLink = (index, length) => `https://www.farbenwerk-beispiel.de/service/downloads/technische-merkblaetter/TM-${index}.pdf?dokument=`.padEnd(length, "0123456789");

// GAEB 90 records of 80 columns.
const record = (kind, text = "") => `${kind}${text}`.padEnd(80, " ");

function files(folder) {
  const xml = tenderXml([["0001", "Wand streichen", "12.5"]]);
  const [head, tail] = [xml.slice(0, xml.indexOf("Langtext zu")), xml.slice(xml.indexOf("Langtext zu"))];
  const longRecord = Buffer.from(`${record("26", "x".repeat(70))}\r\n`);
  const cases = [
    ["lv-riesentext.x83", Buffer.concat([Buffer.from(head), Buffer.alloc(HUGE, "x"), Buffer.from(tail)])],
    [
      "lv-riesentext.d83",
      Buffer.concat([Buffer.from(`${record("21", `${"01  0001".padEnd(21, " ")}00000012500m2`)}\r\n`), Buffer.alloc(Math.floor(HUGE / longRecord.length) * longRecord.length).fill(longRecord)]),
    ],
    ["lv-ehrlich.x83", Buffer.from(tenderXml(Array.from({ length: 10_000 }, (_, i) => [String(i + 1).padStart(4, "0"), `Position ${i + 1}`, "3.5"])))],
    ["lv-zeichnungen.x83", Buffer.from(tenderWithDrawings(44, 1_500_000))],
    ["lv-50000-formatiert.x83", Buffer.from(formattedTender(50_000, 26))],
    // The tags and attributes of the position beside the comments: 28.
    ["lv-kommentare.x83", Buffer.from(commentedTender(MAX_POSITION_WORK - 28))],
    ["lv-kommentare-daneben.x83", Buffer.from(commentedTender(MAX_POSITION_WORK - 30, "beside"))],
    // 39 positions of the bound's work in spans: the file's own bound allows no more.
    ["lv-spans.x83", Buffer.from(formattedTender(39, (MAX_POSITION_WORK - 30) / 2, () => "a"))],
    ["lv-spans-einer.x83", Buffer.from(formattedTender(1, (MAX_POSITION_WORK - 30) / 2, () => "a"))],
    ["lv-aussen.x83", Buffer.from(tenderXml([["0001", "Wand", "1"]]).replace("<BoQ>", `${"<Info a='1'/>".repeat(MAX_WORK_OUTSIDE / 2 - 20)}<BoQ>`))],
    ["lv-zu-gross.x83", Buffer.concat([Buffer.from(tenderXml([["0001", "Wand", "1"]])), Buffer.alloc(MAX_TENDER_BYTES, " ")])],
    ["lv-50000-langtexte.x83", Buffer.from(longTexts(50_000, () => FACADE_LINES.slice(0, 8)))],
    ["lv-2000-lange-langtexte.x83", Buffer.from(longTexts(2_000, (i) => Array.from({ length: 60 }, (_, line) => `Absatz ${line + 1} zu ${i}: Wandflächen spachteln, schleifen und zweimal deckend streichen.`)))],
    ["lv-langtext-40000.x83", Buffer.from(longTexts(39, () => ["a".repeat(40_000)]))],
    ["lv-langtext-5000-zeilen.x83", Buffer.from(longTexts(39, () => Array.from({ length: 5_000 }, () => "a")))],
    ["lv-langtext-woerter-2000.x83", Buffer.from(longTexts(39, () => Array.from({ length: 6 }, () => `Wand ${"a".repeat(2_000)}`)))],
    ["lv-merkblaetter.x83", Buffer.from(longTexts(39, () => Array.from({ length: 40 }, (_, i) => `Merkblatt ${i + 1}: ${dataSheetLink(i + 1, 200)}`)))],
    ["lv-bilder-im-langtext.x83", Buffer.from(longTexts(44, () => FACADE_LINES).replace(/(<p><span>Abrechnung[^<]*<\/span><\/p>)/g, (paragraph) => `${drawingInText(1_400_000)}${paragraph}`))],
    ["lv-lange-laeufe.x83", Buffer.from(tenderXml([["0001", "Wand", "1"]]).replace("<BoQ>", `${`<Bemerkung>${"x".repeat(999_990)}</Bemerkung>`.repeat(63)}<BoQ>`))],
  ];
  return cases.filter(([name]) => ONLY.length === 0 || ONLY.some((part) => name.includes(part))).map(([name, bytes]) => {
    const file = path.join(folder, name);
    fs.writeFileSync(file, bytes);
    return file;
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

async function openTimed(session, file) {
  await session.execute(
    `const input = document.querySelector(arguments[0]);
     window.__tenderBench = { late: 0, started: 0 };
     let due = performance.now() + 5;
     window.__tenderBench.timer = setInterval(() => {
       window.__tenderBench.late = Math.max(window.__tenderBench.late, performance.now() - due);
       due = performance.now() + 5;
     }, 5);
     input.addEventListener("change", () => { window.__tenderBench.started = performance.now(); }, { once: true, capture: true });
     const message = document.querySelector(".data-exchange-message");
     if (message) message.textContent = "";
     return true;`,
    [INPUT],
  );
  const [element] = await session.findCss(INPUT);
  await session.command("POST", `/element/${element}/value`, { text: file });
  return session.executeAsync(
    `const tick = () => new Promise((r) => setTimeout(r, 0));
     const message = () => document.querySelector(".data-exchange-message")?.textContent ?? "";
     const deadline = performance.now() + 120000;
     while (message() === "") {
       if (performance.now() > deadline) throw new Error("keine Meldung");
       await tick();
     }
     const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
     await frames();
     const ms = performance.now() - window.__tenderBench.started;
     const opened = window.__tenderBench.late;
     // The table scrolled through, each step drawn before the next.
     window.__tenderBench.late = 0;
     const box = document.querySelector(".tender-table-scroll");
     for (let step = 1; box && step <= 20; step += 1) {
       box.scrollTop = (box.scrollHeight * step) / 20;
       await frames();
     }
     clearInterval(window.__tenderBench.timer);
     return [ms, opened, message(), box ? window.__tenderBench.late : null];`,
  );
}

const profile = makeProfile();
const session = await startApp(profile);
try {
  await completeSetup(session);
  await navigate(session, "Datenaustausch");
  await session.setScriptTimeout(180_000);
  for (const file of files(profile.home)) {
    const times = [];
    const lates = [];
    const scrolls = [];
    let text = "";
    for (let round = 0; round < ROUNDS; round += 1) {
      const [ms, late, message, scrolled] = await openTimed(session, file);
      times.push(ms);
      lates.push(late);
      if (scrolled !== null) scrolls.push(scrolled);
      text = message;
    }
    const scrolling = scrolls.length ? `, scrolling held it at most ${median(scrolls).toFixed(0)} ms` : "";
    console.log(`${path.basename(file)} (${(fs.statSync(file).size / 1e6).toFixed(1)} MB): message after ${median(times).toFixed(0)} ms, window held at most ${median(lates).toFixed(0)} ms${scrolling} (medians of ${ROUNDS}): ${text.slice(0, 90)}`);
  }
  console.log(`web process peak: ${webProcessPeakMb(profile).toFixed(0)} MB`);
} finally {
  await session.close();
}
