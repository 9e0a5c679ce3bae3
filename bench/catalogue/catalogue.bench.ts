// Reading a large supplier catalogue: the DATANORM 4 article reader against
// the least any reader must do with the same text, splitting it into lines.
// The baseline is the reader's own splitLines, a single native split at the
// line breaks the format allows (CR LF, LF, lone CR); the split at /\r?\n/
// alone runs as fast and is printed beside it. The line-splitting reader the
// scanning one replaced runs in the same go, so both ratios come from one run.
// Vitest's summary prints how many times faster the baseline runs.
// Run: bench/catalogue/run.sh

import { bench, describe } from "vitest";
import { parseGermanNumber, splitLines } from "../../ui/areas/catalogue/catalogueRecords";
import { decodeCp850 } from "../../ui/areas/catalogue/cp850";
import { parseDatanorm4Articles } from "../../ui/areas/catalogue/datanormReader";
import { hugeDatanormBytes } from "../../ui/test/fixtures/catalogue/hugeDatanorm";
import { lineSplitDatanorm4Articles } from "../../ui/test/lineSplitDatanormReader";

const ARTICLES = 50_000;
const bytes = hugeDatanormBytes(ARTICLES);
const text = decodeCp850(bytes);

describe(`DATANORM 4, ${ARTICLES} articles (${(bytes.length / 1e6).toFixed(1)} MB)`, () => {
  bench("line split (baseline)", () => {
    if (splitLines(text).length < ARTICLES) throw new Error("file too short");
  });

  bench("split at /\\r?\\n/", () => {
    if (text.split(/\r?\n/).length < ARTICLES) throw new Error("file too short");
  });

  bench("parseDatanorm4Articles", () => {
    const result = parseDatanorm4Articles(text);
    if (result.records.length !== ARTICLES) throw new Error(`read ${result.records.length} articles`);
  });

  bench("line-splitting reader (before)", () => {
    const result = lineSplitDatanorm4Articles(text);
    if (result.records.length !== ARTICLES) throw new Error(`read ${result.records.length} articles`);
  });

  bench("decodeCp850", () => {
    decodeCp850(bytes);
  });
});

// A price field that is no number must be given up in one pass over it, not
// in one pass per way of splitting its digits.
describe("a price field of 40,000 digits followed by a letter", () => {
  const field = `${"1".repeat(40_000)}x`;

  bench("the copy every reading makes (baseline)", () => {
    if (field.trim().replace(/\./g, "") !== field) throw new Error("field changed");
  });

  bench("parseGermanNumber", () => {
    if (parseGermanNumber(field) !== 0) throw new Error("read as a number");
  });
});
