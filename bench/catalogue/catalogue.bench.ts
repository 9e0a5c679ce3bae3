// Reading a large supplier catalogue: the DATANORM 4 article reader against
// the least any reader must do with the same text, splitting it into lines.
// Vitest's summary prints how many times faster the baseline runs.
// Run: bench/catalogue/run.sh

import { bench, describe } from "vitest";
import { decodeCp850, parseDatanorm4Articles, splitLines } from "../../ui/areas/catalogue/catalogueReader";
import { hugeDatanormBytes } from "../../ui/test/fixtures/catalogue/hugeDatanorm";

const ARTICLES = 50_000;
const bytes = hugeDatanormBytes(ARTICLES);
const text = decodeCp850(bytes);

describe(`DATANORM 4, ${ARTICLES} articles (${(bytes.length / 1e6).toFixed(1)} MB)`, () => {
  bench("line split (baseline)", () => {
    if (splitLines(text).length < ARTICLES) throw new Error("file too short");
  });

  bench("parseDatanorm4Articles", () => {
    const result = parseDatanorm4Articles(text);
    if (result.records.length !== ARTICLES) throw new Error(`read ${result.records.length} articles`);
  });

  bench("decodeCp850", () => {
    decodeCp850(bytes);
  });
});
