// The quote editor in the real program: a quote of 1,000 items with five
// measurement rows each is opened from the quote list, one quantity is typed
// and the quote is stored, each step timed from the user's action until the
// window has painted its result. As baseline, a quote of 10 items goes the
// same road in the same window, round by round in turn. Also printed: the
// longest gap between two painted frames while each step ran, which is how
// long the window did not answer. Prints medians and ratios; asserts nothing.
// Run under a display: xvfb-run -a -s "-screen 0 1400x900x24" node bench/quote-editor/window.mjs
import { navigate, startSetUpApp } from "../../tests/e2e/appFlows.mjs";

const LARGE = Number(process.env.QUOTE_ITEMS ?? 1000);
const SMALL = Number(process.env.BASELINE_ITEMS ?? 10);
const ROWS_PER_ITEM = 5;
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const EDITS = 5;
const STAMP = "2026-03-02T08:15:00.000Z";

// A quote of `items` items, every tenth a text row, each item with five
// measurement rows, written by a few set-based statements.
function seedQuote(id, number, items) {
  const count = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${items})`;
  return [
    {
      query: `INSERT INTO quotes (id, quote_number, customer_id, status, title, vat_rate, created_at, updated_at)
              VALUES ($1, $2, 'bench-customer', 'draft', $3, 19, $4, $4)`,
      values: [id, number, `Wohnanlage mit ${items} Positionen`, STAMP],
    },
    {
      query: `${count}
              INSERT INTO quote_items (id, quote_id, position, item_type, description, quantity, unit, unit_price, created_at, updated_at)
              SELECT $1 || '-' || i, $1, i, CASE WHEN i % 10 = 1 THEN 'text' ELSE 'position' END,
                     CASE WHEN i % 10 = 1 THEN 'Abschnitt ' || (i / 10 + 1) || ': Wohnung, Obergeschoss'
                          ELSE 'Wandfläche ' || i || ' streichen' || char(10) || 'zweimal, deckend' END,
                     CASE WHEN i % 10 = 1 THEN 0 ELSE 1 + (i % 7) * 1.25 END,
                     CASE WHEN i % 10 = 1 THEN '' ELSE 'm²' END,
                     CASE WHEN i % 10 = 1 THEN 0 ELSE round(2.21 + i / 100.0, 2) END, $2, $2
              FROM n`,
      values: [id, STAMP],
    },
    {
      query: `${count}, r(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM r WHERE k < ${ROWS_PER_ITEM})
              INSERT INTO quote_measurements (id, quote_item_id, sort_order, label, calculation_type, length, width, height, factor, sign, result, created_at, updated_at)
              SELECT $1 || '-' || i || '-m' || k, $1 || '-' || i, k, 'Raum ' || k, 'area', 4.5, 3.2, 0, 1, 1, 14.4, $2, $2
              FROM n, r`,
      values: [id, STAMP],
    },
  ];
}

// Runs in the page: one quote opened from the list, EDITS quantities typed
// into its first position, the quote stored and the editor closed. Every
// step ends when its result is on screen and a frame has been painted.
const ROUND_SCRIPT = `
  const [quoteId, edits] = arguments;
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  // Frames are counted from before the action, so a step that blocks the
  // main thread shows up as one long gap.
  let longest = 0;
  let last = performance.now();
  let watching = true;
  const watch = () => { if (!watching) return; const now = performance.now(); longest = Math.max(longest, now - last); last = now; requestAnimationFrame(watch); };
  requestAnimationFrame(watch);
  const until = async (test, what) => {
    const started = performance.now();
    while (!test()) {
      if (performance.now() - started > 120000) throw new Error("Zeitüberschreitung: " + what);
      await frame();
    }
    await frame();
  };
  const step = async (action, test, what) => {
    await frame();
    longest = 0; last = performance.now();
    const started = performance.now();
    action();
    await until(test, what);
    return { ms: performance.now() - started, blocked: longest };
  };
  const editor = () => document.querySelector(".quote-editor");
  const gross = () => editor()?.querySelector(".document-gross strong")?.textContent ?? "";
  const button = (root, text) => [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const setValue = (control, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(control, value);
    control.dispatchEvent(new Event("input", { bubbles: true }));
  };

  const open = await step(
    () => document.querySelector('[data-quote-id="' + quoteId + '"] [aria-label="Angebot öffnen"]').click(),
    () => !!editor() && gross() !== "" && gross() !== "—" && !!editor().querySelector('.item-row [aria-label="Menge"]'),
    "Angebot öffnen",
  );

  const typed = [];
  for (let i = 0; i < edits; i++) {
    const field = editor().querySelector('.item-row [aria-label="Menge"]');
    const before = gross();
    typed.push(await step(() => setValue(field, String(20 + i) + ",5"), () => gross() !== before, "Menge ändern"));
  }

  // The button is disabled while the quote is stored; a short save may come
  // and go between two frames, so the attribute's changes are recorded.
  const saveButton = button(editor(), "Angebot speichern");
  let seenBusy = false;
  const busyWatch = new MutationObserver((records) => { if (records.some((record) => record.oldValue === null)) seenBusy = true; });
  busyWatch.observe(saveButton, { attributes: true, attributeFilter: ["disabled"], attributeOldValue: true });
  const save = await step(() => saveButton.click(), () => seenBusy && !saveButton.disabled, "Angebot speichern");
  busyWatch.disconnect();
  const problem = editor().querySelector('[role="alert"]')?.textContent ?? "";
  if (problem) throw new Error("Speichern gemeldet: " + problem);

  button(editor(), "Schließen").click();
  await until(() => !editor() && !!document.querySelector('[data-quote-id="' + quoteId + '"]'), "Liste");
  watching = false;
  const rows = document.querySelectorAll(".item-row").length;
  return { open, typed, save, rows };
`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const app = await startSetUpApp();
const { session } = app;
try {
  await session.setScriptTimeout(10 * 60 * 1000);
  // The interface adds the item type column on its first item read; the
  // seed needs it before.
  const [typed] = await session.selectSql("SELECT COUNT(*) AS n FROM pragma_table_info('quote_items') WHERE name = 'item_type'");
  if (typed.n === 0) await session.runSql([{ query: "ALTER TABLE quote_items ADD COLUMN item_type TEXT NOT NULL DEFAULT 'position'" }]);
  await session.runSql([
    {
      query: `INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at)
              VALUES ('bench-customer', 990001, 'business', 'Wohnbau Nord GmbH', $1, $1)`,
      values: [STAMP],
    },
    ...seedQuote("bench-large", 990001, LARGE),
    ...seedQuote("bench-small", 990002, SMALL),
  ]);
  await navigate(session, "Angebote");
  await session.waitFor(`return !!document.querySelector('[data-quote-id="bench-large"]') && !!document.querySelector('[data-quote-id="bench-small"]');`);

  const results = { large: [], small: [] };
  // One unmeasured round each: the first opening also loads code and warms
  // the page.
  for (let round = 0; round <= ROUNDS; round++) {
    const order = round % 2 === 0 ? ["small", "large"] : ["large", "small"];
    for (const which of order) {
      const result = await session.executeAsync(ROUND_SCRIPT, [`bench-${which}`, EDITS]);
      if (result?.__error) throw new Error(result.__error);
      if (round > 0) results[which].push(result);
      if (process.env.BENCH_TRACE) console.log(which, JSON.stringify(result));
    }
  }
  const [stored] = await session.selectSql(
    "SELECT COUNT(*) AS items, (SELECT COUNT(*) FROM quote_measurements m JOIN quote_items i ON i.id = m.quote_item_id WHERE i.quote_id = $1) AS rows FROM quote_items WHERE quote_id = $1",
    ["bench-large"],
  );
  if (stored.items !== LARGE) throw new Error(`nach dem Speichern ${stored.items} Positionen statt ${LARGE}`);

  const figure = (which, pick) => median(results[which].map(pick));
  const steps = [
    ["Öffnen", (r) => r.open.ms, (r) => r.open.blocked],
    ["eine Mengenänderung", (r) => median(r.typed.map((t) => t.ms)), (r) => Math.max(...r.typed.map((t) => t.blocked))],
    ["Speichern", (r) => r.save.ms, (r) => r.save.blocked],
  ];
  console.log(`Angebotseditor im Programm: ${LARGE} Positionen (${stored.rows} Aufmaßzeilen) gegen ${SMALL} Positionen als Basis, ${ROUNDS} Runden`);
  for (const [label, time, blocked] of steps) {
    const large = figure("large", time);
    const small = figure("small", time);
    console.log(
      `${label.padEnd(20)} ${LARGE}: ${large.toFixed(0).padStart(6)} ms   ${SMALL}: ${small.toFixed(0).padStart(5)} ms   Verhältnis ${(large / small).toFixed(1).padStart(5)}   längste Pause ohne Bild ${figure("large", blocked).toFixed(0)} ms`,
    );
  }
} finally {
  await app.close();
}
