// The document of a large quote from the interface to the PDF file: the
// HTML built from the database's settings, then converted by the native
// export_html_pdf, against the least any PDF of it costs, weasyprint run
// directly on the same HTML. Vitest's summary prints how many times slower
// the application's path is.
// One run of each, without warm-up: the document has some 270 pages and
// each conversion takes minutes.
// Run: bench/quote-document/run.sh

import { execFile } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { afterAll, beforeAll, bench, describe } from "vitest";
import { buildQuoteHtml } from "../../ui/areas/documentPrint/quoteDocument";
import { savePdfDialog } from "../../ui/documents/pdfExportBridge";
import type { MeasurementRow } from "../../ui/areas/quotes/documentItems";
import { CUSTOMER, QUOTE, item, measurement } from "../../ui/test/documentFixtures";
import type { TestDatabase } from "../../ui/test/testDatabase";
import { openDocumentExportDatabase } from "../documentExportDatabase";

// Both conversions run as child processes without blocking the worker: a
// conversion takes longer than Vitest waits for a blocked worker to answer.
function run(file: string, args: string[], input: string | null, env: Record<string, string> = {}): Promise<string> {
  return new Promise((resolve, reject) => {
    const child = execFile(file, args, { env: { ...process.env, ...env }, maxBuffer: 64 * 1024 * 1024 }, (error, stdout, stderr) =>
      error ? reject(new Error(`${path.basename(file)}: ${stderr || error.message}`)) : resolve(stdout),
    );
    child.stdin?.end(input ?? "");
  });
}

// The letterhead is made well-formed by the page's own HTML parser; the
// page's document is jsdom's here.
const { JSDOM } = createRequire(path.resolve(__dirname, "..", "..", "ui", "package.json"))("jsdom") as typeof import("jsdom");
globalThis.document = new JSDOM("").window.document;

const POSITIONS = 600;
const ROWS_PER_POSITION = 5;

const items = Array.from({ length: POSITIONS }, (_, i) =>
  i % 50 === 0
    ? item(`t${i}`, { itemType: "text", description: `Raum ${i / 50 + 1}`, quantity: 0, unitPrice: 0 })
    : item(`p${i}`, { description: `Wandfläche ${i} streichen\nzweifach`, quantity: 10 + (i % 17) * 0.125, unitPrice: 3.5 + (i % 11) }),
);
const measurements: Record<string, MeasurementRow[]> = {};
let rowCount = 0;
for (const entry of items) {
  if (entry.itemType === "text") continue;
  measurements[entry.id] = Array.from({ length: ROWS_PER_POSITION }, (_, r) =>
    measurement(`${entry.id}-${r}`, entry.id, { label: `Wand ${r + 1}`, calculationType: r === 4 ? "formula" : "wall", length: 3 + r, height: 2.6, formula: "1,2*2\n-0,5", sign: r === 3 ? -1 : 1 }),
  );
  rowCount += ROWS_PER_POSITION;
}
// Text rows carry none: fill up to 3,000 rows on the last positions.
for (let i = POSITIONS - 1; rowCount < 3000; i--) {
  const rows = measurements[`p${i}`];
  if (!rows) continue;
  rows.push(measurement(`p${i}-x`, `p${i}`, { calculationType: "piece", factor: 2 }));
  rowCount += 1;
}
const options = { showMeasurements: true, showMaterialList: true, showCostSummary: true, showWorkTimeSummary: true };
const materials = Array.from({ length: 40 }, (_, i) => ({ name: `Material ${i}`, quantity: 12.5 * i, unit: "l" }));
const work = items.filter((entry) => entry.itemType !== "text").map((entry) => ({ description: entry.description, quantity: entry.quantity, unit: "m²", hours: entry.quantity / 4 }));

let t: TestDatabase;
let html = "";
let out = "";

beforeAll(async () => {
  ({ t, out } = await openDocumentExportDatabase("Angebot-1001.pdf"));
  html = await buildQuoteHtml(QUOTE, items, CUSTOMER, "digital", options, measurements, materials, { materialTotal: 1234.5, laborTotal: 9876.54 }, work);
  fs.writeFileSync(path.join(t.root, "quote.html"), html);
});

afterAll(() => t?.dispose());

describe(`quote of ${POSITIONS} positions, ${rowCount} measurement rows and every annex`, () => {
  bench(
    "weasyprint directly on the same HTML (baseline)",
    async () => {
      await run("weasyprint", [path.join(t.root, "quote.html"), path.join(t.root, "direct.pdf")], null);
    },
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );

  bench(
    "buildQuoteHtml + export_html_pdf",
    async () => {
      const document = await buildQuoteHtml(QUOTE, items, CUSTOMER, "digital", options, measurements, materials, { materialTotal: 1234.5, laborTotal: 9876.54 }, work);
      if (!(await savePdfDialog("Angebot-1001.pdf", document))) throw new Error("nicht gespeichert");
    },
    { iterations: 1, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
