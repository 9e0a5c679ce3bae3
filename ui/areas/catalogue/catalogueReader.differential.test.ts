// The scanning DATANORM reader against the line-splitting reader it replaced:
// both must give the same records, errors and warnings, to the string and to
// the last bit of every price.

import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { lineSplitDatanorm4Articles, lineSplitDatanorm4Services } from "../../test/lineSplitDatanormReader";
import { hugeDatanormText } from "../../test/fixtures/catalogue/hugeDatanorm";
import { seededRandom } from "../../test/seededRandom";
import { decodeCp850 } from "./cp850";
import { parseDatanorm4Articles, parseDatanorm4Services } from "./datanormReader";

const FIXTURES = join(__dirname, "..", "..", "test", "fixtures", "catalogue");

const SPACES = [" ", "\t", "\u00a0", "\u2003", "\u3000", "\ufeff", "\u000b", "\u2028"];
const BREAKS = ["\r\n", "\n", "\r", "\n\n", "\r\n  \r\n", "\n\r"];
const PRICES = [
  "12345", "0", "", "  500 ", "123,45", "1.234,50", "0,07", "-3,5", "+7", "-0", "12.50", ".5", "5,", ",5",
  "1,2,3", "1.2.3", "12 €", "keine", "0x10", "1e3", "999999999999999", "1234567890123456789",
  "0,0000000000000000000001", "9007199254740993", "9007199254740993,5", "12345678901234567", "0,00000000000000000001", "00000000000000000012345", "-", "+", ",", ".", ".-5,0", "9".repeat(400), "1.234.567,89",
];

function catalogue(seed: number, records: number): string {
  const next = seededRandom(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)];
  const chance = (p: number) => next() < p;
  const pad = (value: string) => (chance(0.2) ? pick(SPACES) : "") + value + (chance(0.2) ? pick(SPACES) : "");
  const number = () => pad(chance(0.05) ? "" : String(1000 + Math.floor(next() * records * 0.8)));
  const words = () =>
    Array.from({ length: 1 + Math.floor(next() * 12) }, () => pick(["Farbe", "weiß", "Größe", "m²", "", "Lack", "x"])).join(
      " ",
    );
  const texts = (groups: number, size: number) =>
    Array.from({ length: groups }, () => [...Array.from({ length: size - 1 }, () => pick(["01", "1", ""])), pad(words())].join(";"));

  const lines: string[] = [pick(["V 010125Lieferant   04EUR", "V Lieferant", "V;04;x"])];
  for (let i = 0; i < records; i++) {
    const kind = next();
    if (kind < 0.3) {
      const fields = [
        "A", pad(pick(["N", "A", "L", "X", "", "L "])), number(), "00", pad(chance(0.2) ? "" : words()), pad(chance(0.4) ? "" : words()),
        pad(pick(["1", "2", "3", "", "0"])), pad(pick(["0", "1", "2", "3", "", "4", "x"])), pad(pick(["Stk", "", "kg", "m2"])),
        pad(pick(PRICES)), "R1", "WG", pad(chance(0.3) ? `T${Math.floor(next() * 50)}` : ""), "", "extra",
      ];
      lines.push(fields.slice(0, 1 + Math.floor(next() * fields.length)).join(";"));
    } else if (kind < 0.55) {
      lines.push(["D", "A", number(), texts(Math.floor(next() * 4), 4), chance(0.2) ? "01;1;" : ""].join(";"));
    } else if (kind < 0.65) {
      lines.push(["T", "N", pad(`T${Math.floor(next() * 50)}`), "1", texts(Math.floor(next() * 4), 3)].join(";"));
    } else if (kind < 0.8) {
      const fields = [
        "C", pad(pick(["N", "L", ""])), pad(pick(["A", "AB", "B", " A", ""])), number(), pad(chance(0.1) ? "" : words()), "x",
        pad(pick(["m2", "", "Std"])), "", "", pad(chance(0.5) ? `T${Math.floor(next() * 50)}` : ""), "rest",
      ];
      lines.push(fields.slice(0, 1 + Math.floor(next() * fields.length)).join(";"));
    } else if (kind < 0.85) {
      lines.push(pick(["B;N;1;2", "A", "D", "T", "C", " A;N;1;00;Eingerückt", "AB;N;1", "Z;;;", pad("")]));
    } else if (kind < 0.9) {
      lines.push(pick(SPACES) + pick(SPACES));
    } else {
      lines.push(["D", "A", number(), "01", "1", "", "x".repeat(2000 + Math.floor(next() * 3000))].join(";"));
    }
  }
  return lines.map((line, index) => (index === 0 ? line : pick(BREAKS) + line)).join("") + (chance(0.5) ? pick(BREAKS) : "");
}

function expectSameReading(text: string): void {
  expect(parseDatanorm4Articles(text)).toEqual(lineSplitDatanorm4Articles(text));
  expect(parseDatanorm4Services(text)).toEqual(lineSplitDatanorm4Services(text));
}

describe("the scanning DATANORM reader reads as the line-splitting one", () => {
  it.each(readdirSync(FIXTURES).filter((name) => !name.endsWith(".ts")))("fixture %s", (name) => {
    expectSameReading(decodeCp850(readFileSync(join(FIXTURES, name))));
  });

  it.each([1, 2, 3, 4, 5, 6, 7, 8])("generated catalogue, seed %i", (seed) => {
    expectSameReading(catalogue(seed, 3000));
  });

  it("a supplier-sized catalogue", () => {
    const text = hugeDatanormText(5000);
    const articles = parseDatanorm4Articles(text);
    expect(articles.records).toHaveLength(5000);
    expect(articles).toEqual(lineSplitDatanorm4Articles(text));
  });

  // Fields are trimmed by hand while scanning; every UTF-16 code unit around
  // a field must be kept or dropped as String.prototype.trim does.
  it("trims fields around every code unit as the string functions do", () => {
    const lines = ["V 010125Lieferant 04EUR"];
    for (let code = 0; code < 0x10000; code++) {
      if (code === 10 || code === 13) continue;
      const c = String.fromCharCode(code);
      lines.push(`A;N;${c}${code}${c};00;${c}Farbe${c};${c};1;${c}1;${c}l${c};${c}125${c}`);
      lines.push(`D;A;${c}${code};01;1;;${c}Zeile${c}`);
    }
    expectSameReading(lines.join("\n"));
  });

  it.each([
    ["empty text", ""],
    ["only the header", "V 010125Lieferant 04EUR"],
    ["header and breaks", "V 04EUR\r\r\n\n\r"],
    ["a one-letter record at the end without a break", "V 04EUR\nA;N;1;00;X;;1;0;Stk;100\nA"],
    ["a record without fields after the kind", "V 04EUR\nA;\nD;\nT;\nC;"],
    ["a lone CR inside the record line", "V 04EUR\nA;N;1;00;Farbe\r;;1;0;Stk;100"],
  ])("%s", (_label, text) => {
    expectSameReading(text);
  });
});
