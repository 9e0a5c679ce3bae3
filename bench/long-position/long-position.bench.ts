// One long position against many short ones: the converter's time should
// follow the pages printed, not the length of one cell's text. The short
// quote is the baseline; Vitest's summary prints how many times slower the
// long one is. A few runs of each: one conversion takes about a second.
// Run: bench/long-position/run.sh

import path from "node:path";
import { createRequire } from "node:module";
import { afterAll, beforeAll, bench, describe } from "vitest";
import { buildQuoteHtml } from "../../ui/areas/documentPrint/quoteDocument";
import { savePdfDialog } from "../../ui/documents/pdfExportBridge";
import { CUSTOMER, QUOTE, item } from "../../ui/test/documentFixtures";
import type { TestDatabase } from "../../ui/test/testDatabase";
import { openDocumentExportDatabase } from "../documentExportDatabase";

// The letterhead is made well-formed by the page's own HTML parser; the
// page's document is jsdom's here.
const { JSDOM } = createRequire(path.resolve(__dirname, "..", "..", "ui", "package.json"))("jsdom") as typeof import("jsdom");
globalThis.document = new JSDOM("").window.document;

const SENTENCE = "Wandflächen spachteln, schleifen und zweifach deckend streichen 🎨. ";
const LONG_TEXT = SENTENCE.repeat(Math.ceil(5000 / SENTENCE.length));
const LONG = [item("p1", { description: LONG_TEXT, quantity: 120.5, unitPrice: 12.5 })];
// The same text with a link longer than the column in its middle.
const LINK = `https://www.example.com/ausschreibung/${"leistungsverzeichnis".repeat(6)}`;
const LONG_WITH_LINK = [item("p1", { description: `${LONG_TEXT.slice(0, 2500)} ${LINK} ${LONG_TEXT.slice(2500)}`, quantity: 120.5, unitPrice: 12.5 })];
const SHORT = Array.from({ length: 14 }, (_, i) => item(`p${i}`, { description: `Wandfläche ${i + 1} streichen`, quantity: 10 + i, unitPrice: 12.5 }));

let t: TestDatabase;

beforeAll(async () => {
  ({ t } = await openDocumentExportDatabase("Angebot-1001.pdf"));
});

afterAll(() => t?.dispose());

async function exportQuote(items: typeof SHORT): Promise<void> {
  const html = await buildQuoteHtml(QUOTE, items, CUSTOMER, "digital");
  if (!(await savePdfDialog("Angebot-1001.pdf", html))) throw new Error("nicht gespeichert");
}

const RUNS = { iterations: 5, time: 0, warmupIterations: 1, warmupTime: 0 };

describe(`one position of ${LONG_TEXT.length} characters against 14 short positions`, () => {
  bench("14 short positions (baseline)", () => exportQuote(SHORT), RUNS);
  bench("one position with a long text", () => exportQuote(LONG), RUNS);
  bench("one position with a long text and a link wider than its column", () => exportQuote(LONG_WITH_LINK), RUNS);
});
