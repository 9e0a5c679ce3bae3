// One quantity change in the item editor of a quote with 1,000 items against
// rendering a plain 1,000-row table of the same texts, under jsdom with the
// interface's own React. Rounds alternate between the two; prints the medians
// and their ratio and asserts nothing.
// Run: node bench/quote-editor.mjs   (ROUNDS, default 40)

import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(here, "..", "ui");
const require = createRequire(path.join(ui, "package.json"));
const { JSDOM } = require("jsdom");
const esbuild = require("esbuild");
const ROUNDS = Number(process.env.ROUNDS ?? 40);

const dom = new JSDOM("<!doctype html><html><body></body></html>", { pretendToBeVisual: true });
for (const key of ["window", "document", "navigator", "Element", "HTMLElement", "HTMLInputElement", "Event", "Node"]) {
  Object.defineProperty(globalThis, key, { value: key === "window" ? dom.window : dom.window[key], configurable: true, writable: true });
}

const { outputFiles } = esbuild.buildSync({
  entryPoints: [path.join(here, "quote-editor", "entry.ts")],
  bundle: true,
  format: "esm",
  platform: "node",
  jsx: "automatic",
  nodePaths: [path.join(ui, "node_modules")],
  define: { "process.env.NODE_ENV": '"production"', __LASURO_TEST_CLOCK__: "false" },
  write: false,
});
const folder = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-bench-"));
const file = path.join(folder, "entry.mjs");
fs.writeFileSync(file, outputFiles[0].text, { flag: "wx" });
let bench;
try {
  bench = await import(pathToFileURL(file).href);
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}

const change = bench.mountEditor();
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const plain = [];
const edits = [];
for (let round = 0; round < ROUNDS + 5; round++) {
  let started = performance.now();
  bench.renderPlainTable();
  const plainMs = performance.now() - started;
  started = performance.now();
  change(round);
  const editMs = performance.now() - started;
  // The first rounds warm the JIT and are not counted.
  if (round >= 5) {
    plain.push(plainMs);
    edits.push(editMs);
  }
}
const plainMedian = median(plain);
const editMedian = median(edits);
console.log(`${bench.ITEMS} Positionen, ${ROUNDS} Runden`);
console.log(`einfache Tabelle rendern (Basis):   ${plainMedian.toFixed(2)} ms`);
console.log(`eine Mengenänderung im Editor:      ${editMedian.toFixed(2)} ms`);
console.log(`Verhältnis Editor / Basis:          ${(editMedian / plainMedian).toFixed(2)}`);
