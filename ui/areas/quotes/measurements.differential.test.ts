// The formula reader against an independent reading in exact arithmetic
// (test/measurementFormulaOracle.py, Python's Fraction): thousands of seeded
// site-sheet formulas must give the same value to the last decimal, or both 0
// where the formula is unusable.

import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { seededRandom } from "../../test/seededRandom";
import { evaluateMeasurementFormula } from "./measurements";

const ORACLE = join(__dirname, "..", "..", "test", "measurementFormulaOracle.py");

function formulas(seed: number, count: number): string[] {
  const next = seededRandom(seed);
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)];
  const chance = (p: number) => next() < p;
  const int = () => String(Math.floor(next() * 100));
  const blank = () => (chance(0.15) ? pick([" ", "\t", "\u00a0", "  "]) : "");
  const number = () => {
    if (chance(0.005)) return pick([".", "1.2.3", "1.000,50", "1" + "0".repeat(400), "1e3", "x"]);
    const whole = chance(0.15) ? "" : int();
    if (chance(0.5)) return whole || "0";
    const digits = String(Math.floor(next() * 1000)).padStart(1 + Math.floor(next() * 3), "0");
    return `${whole}${pick([",", "."])}${chance(0.1) ? "" : digits}`;
  };
  const signs = () => Array.from({ length: chance(0.7) ? 0 : 1 + Math.floor(next() * 4) }, () => pick(["+", "-"])).join("");
  // Divisors hold whole numbers only, so a divisor is 0 in binary exactly when it is 0.
  const divisor = () => signs() + (chance(0.3) ? `(${int()}${pick(["+", "-"])}${int()})` : chance(0.2) ? "0" : int());
  const expression = (depth: number): string => {
    const factor = () => signs() + blank() + (depth < 4 && chance(0.15) ? `(${expression(depth + 1)})` : number());
    const term = () => {
      let text = factor();
      for (let n = Math.floor(next() * 3); n > 0; n -= 1) text += blank() + (chance(0.7) ? `*${blank()}${factor()}` : `/${divisor()}`);
      return text;
    };
    let text = term();
    for (let n = Math.floor(next() * 4); n > 0; n -= 1) text += blank() + pick(["+", "-"]) + blank() + term();
    return text;
  };
  const line = () => {
    if (chance(0.08)) return pick(["", "   ", "Decke:", "\t"]);
    let text = (chance(0.3) ? pick(["Wand Nord: ", "Fenster:", "a: b: ", "Tür 2:  "]) : "") + expression(0);
    if (chance(0.03)) text += pick([")", "(", "**2", "//2", "()", "(3)", "%"]);
    if (chance(0.01)) text = pick(["(", "*", "2("]) + text;
    return text;
  };
  return Array.from({ length: count }, () => {
    let text = line();
    for (let n = Math.floor(next() * 4); n > 0; n -= 1) text += pick(["\n", "\r\n", "\r", "\n\n"]) + line();
    return text;
  });
}

// Three decimals, a half towards positive infinity, of the exact fraction; and
// how far the exact value lies from such a half, in units of the value.
function roundExact(answer: string): { rounded: number; distanceToTie: number } {
  const [num, den] = answer.split("/").map(BigInt);
  const scaled = num * 1000n;
  let floor = scaled / den;
  if (scaled % den !== 0n && scaled < 0n) floor -= 1n;
  const remainder = scaled - floor * den;
  const rounded = 2n * remainder >= den ? floor + 1n : floor;
  const distance = Math.abs(Number(2n * remainder - den)) / Number(2n * den) / 1000;
  const value = Number(rounded) / 1000;
  return { rounded: value === 0 ? 0 : value, distanceToTie: distance };
}

describe("evaluateMeasurementFormula against exact arithmetic", () => {
  it("agrees on seeded site-sheet formulas", () => {
    const texts = formulas(24_103, 5000);
    const run = spawnSync("python3", [ORACLE], { input: JSON.stringify(texts), encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
    expect(run.status, run.stderr).toBe(0);
    const answers = JSON.parse(run.stdout) as Array<string | null>;
    expect(answers).toHaveLength(texts.length);

    const mismatches: Array<{ formula: string; expected: number; actual: number }> = [];
    let usable = 0;
    texts.forEach((formula, index) => {
      const answer = answers[index];
      const actual = evaluateMeasurementFormula(formula);
      if (answer === null) {
        if (!Object.is(actual, 0)) mismatches.push({ formula, expected: 0, actual });
        return;
      }
      const { rounded, distanceToTie } = roundExact(answer);
      // Binary arithmetic may land on either side of a tie the exact value sits
      // on; and from about 1e9 on its 53 bits no longer carry three decimals
      // with room to spare, far beyond anything measured on a site.
      if (distanceToTie < 1e-9 || Math.abs(rounded) >= 1e9) return;
      usable += 1;
      if (!Object.is(actual, rounded)) mismatches.push({ formula, expected: rounded, actual });
    });
    expect(mismatches.slice(0, 5)).toEqual([]);
    // The generator must yield usable formulas, or the comparison proves nothing.
    expect(usable).toBeGreaterThan(texts.length / 5);
  });
});
