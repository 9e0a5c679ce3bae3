import { describe, expect, it } from "vitest";
import { seededRandom } from "../../test/seededRandom";
import {
  MAX_BRACKET_DEPTH,
  evaluateFormulaLine,
  evaluateMeasurementFormula,
  measuredQuantity,
  measurementRowResult,
  type MeasurementInput,
} from "./measurements";

const PLACEHOLDER = "(3,45+4,55)*2*2,85\n- 0,885*2,01\n- 1,25*1,40\n+ 0,30*1,20";

describe("evaluateMeasurementFormula", () => {
  const cases: Array<[string, unknown, number]> = [
    ["the editor's placeholder", PLACEHOLDER, 42.431],
    ["a labelled line", "Wand Nord: 3,45*2,60", 8.97],
    ["a label alone on its line", "Fläche:\n2*3", 6],
    ["a second colon", "a: b: 3", 0],
    ["a thousands point with a decimal comma", "1.000,50", 0],
    ["a division by zero", "10/0", 0],
    ["a division by a bracket of zero", "10/(2-2)", 0],
    ["zero by zero", "0/0", 0],
    ["a division by minus zero", "1/-0", 0],
    ["zero divided", "0/5", 0],
    ["an unclosed bracket", "(1+2", 0],
    ["an empty bracket", "()", 0],
    ["a number before a bracket", "2(3)", 0],
    ["a closing bracket too many", "3)", 0],
    ["a power", "2**3", 0],
    ["a double slash", "2//3", 0],
    ["a leading sign binds to the first factor", "-2*3", -6],
    ["a sign after a product", "2*-3", -6],
    ["two minus signs", "2--3", 5],
    ["a sign run at the start", "--3", 3],
    ["mixed signs", "+-+3", -3],
    ["a negated bracket", "-(1+2)*2", -6],
    ["precedence and left to right", "8-2-1+6/3/2*4", 9],
    ["a point number without leading digit", ".5+5.", 5.5],
    ["two points", "1.2.3", 0],
    ["a lone point", ".", 0],
    ["four hundred digits", "1" + "0".repeat(400), 0],
    ["an overflowing product", "1" + "0".repeat(308) + "*10", 0],
    ["an overflowing sum of lines", "1" + "0".repeat(308) + "\n1" + "0".repeat(308), 0],
    ["an exponent", "1e3", 0],
    ["code", "alert(1)", 0],
    ["a property name", "constructor", 0],
    ["a global", "globalThis", 0],
    ["the multiplication sign", "3×4", 0],
    ["a percent sign", "50%", 0],
    ["blanks join digits", "3 4", 34],
    ["a no-break space joins digits", "3\u00a04", 34],
    ["a zero-width space is no white space", "3\u200b4", 0],
    ["tabs around operators", "\t2 *\t3 ", 6],
    ["CR LF line ends", "1\r\n2", 3],
    ["lone CR line ends", "1\r2\r3", 6],
    ["blank lines only", "  \n\t\n", 0],
    ["an empty text", "", 0],
    ["null", null, 0],
    ["undefined", undefined, 0],
    ["a number instead of a text", 5, 0],
    ["an object", { toString: () => "5" }, 0],
    ["one bad line spoils the formula", "2*3\n4x", 0],
    ["a tiny negative is zero", "-0,0004", 0],
    ["half a thousandth rounds up", "1,0005", 1.001],
    ["half a thousandth of a negative rounds towards plus", "-1000,0005", -1000],
    ["a long sign run", "-".repeat(100_000) + "3", 3],
    ["an odd sign run", "-".repeat(100_001) + "3", -3],
    ["very deep brackets", "(".repeat(50_000) + "1" + ")".repeat(50_000), 0],
    ["brackets at the deepest allowed level", "-" + "(".repeat(MAX_BRACKET_DEPTH) + "2" + ")".repeat(MAX_BRACKET_DEPTH) + "*3", -6],
    ["brackets one level too deep", "(".repeat(MAX_BRACKET_DEPTH + 1) + "2" + ")".repeat(MAX_BRACKET_DEPTH + 1), 0],
  ];

  it.each(cases)("%s", (_name, formula, expected) => {
    expect(Object.is(evaluateMeasurementFormula(formula), expected)).toBe(true);
  });

  it("names the reason of a failing line", () => {
    const reasons: Array<[string, string]> = [
      ["3x", "Ungültige Zeichen"],
      ["2/(1-1)", "Division durch 0"],
      ["(1+2", "Klammer fehlt"],
      ["(1(2))", "Klammer fehlt"],
      ["2*", "Zahl erwartet"],
      ["()", "Zahl erwartet"],
      ["1..2", "Ungültige Zahl"],
      [".", "Ungültige Zahl"],
      ["3)", "Formel unvollständig"],
      ["2(3)", "Formel unvollständig"],
      ["1" + "0".repeat(308) + "*10", "Ungültiges Ergebnis"],
    ];
    expect(reasons.map(([line]) => [line, evaluateFormulaLine(line)])).toEqual(
      reasons.map(([line, reason]) => [line, { ok: false, reason }]),
    );
  });

  it("never throws and answers a finite value with three decimals for random texts", () => {
    const random = seededRandom(20261212);
    const pieces = ["1", "2,5", "0", ".", "3.", ".75", "+", "-", "*", "/", "(", ")", " ", ":", "\n", "\r", "Wand ", "x", "\u00a0", "**", "//", "999999999"];
    for (let n = 0; n < 3000; n += 1) {
      let text = "";
      const length = 1 + Math.floor(random() * 30);
      for (let k = 0; k < length; k += 1) text += pieces[Math.floor(random() * pieces.length)];
      const value = evaluateMeasurementFormula(text);
      expect(Number.isFinite(value), text).toBe(true);
      expect(Math.abs(value * 1000 - Math.round(value * 1000)) < 1e-6 || Math.abs(value) > 1e12, text).toBe(true);
      expect(Object.is(value, -0), text).toBe(false);
    }
  });
});

describe("measurementRowResult", () => {
  const row = (fields: MeasurementInput): MeasurementInput => ({ calculationType: "area", length: 0, width: 0, height: 0, factor: 1, sign: 1, formula: "", ...fields });
  const cases: Array<[string, MeasurementInput, number]> = [
    ["an area", row({ length: 4, width: 2.5, factor: 2 }), 20],
    ["an area deduction", row({ length: 4, width: 2.5, factor: 2, sign: -1 }), -20],
    ["a wall uses the height, not the width", row({ calculationType: "wall", length: 3, width: 9, height: 2.5 }), 7.5],
    ["a length", row({ calculationType: "length", length: 12.5, width: 3, factor: 2 }), 25],
    ["a piece ignores the length", row({ calculationType: "piece", length: 7, factor: 3 }), 3],
    ["a formula ignores its factor", row({ calculationType: "formula", formula: "2*3", factor: 0, length: 5 }), 6],
    ["a negative formula added", row({ calculationType: "formula", formula: "-3" }), -3],
    ["a negative formula deducted", row({ calculationType: "formula", formula: "-3", sign: -1 }), 3],
    ["an unknown type", row({ calculationType: "volume", length: 2, width: 2 }), 0],
    ["a missing type", row({ calculationType: undefined, length: 2, width: 2 }), 0],
    ["factor null counts as 1", row({ length: 2, width: 3, factor: null }), 6],
    ["factor missing counts as 1", row({ length: 2, width: 3, factor: undefined }), 6],
    ["a stored factor 0 stays 0 (area)", row({ length: 2, width: 3, factor: 0 }), 0],
    ["a stored factor 0 stays 0 (wall)", row({ calculationType: "wall", length: 2, height: 3, factor: 0 }), 0],
    ["a stored factor 0 stays 0 (length)", row({ calculationType: "length", length: 2, factor: 0 }), 0],
    ["a stored factor 0 stays 0 (piece)", row({ calculationType: "piece", factor: 0 }), 0],
    ["missing dimensions count as 0", row({ length: undefined, width: null }), 0],
    ["dimensions as text", row({ length: "4", width: "2.5" }), 10],
    ["sign -1 as text", row({ length: 1, width: 1, sign: "-1" }), -1],
    ["any other sign adds", row({ length: 1, width: 1, sign: -2 }), 1],
    ["an addition of 1.0005", row({ calculationType: "length", length: 1.0005 }), 1.001],
    ["a deduction of 1.0005", row({ calculationType: "length", length: 1.0005, sign: -1 }), -1],
    ["an addition of 2.0005", row({ calculationType: "length", length: 2.0005 }), 2.001],
    ["a deduction of 2.0005", row({ calculationType: "length", length: 2.0005, sign: -1 }), -2.001],
    ["a deduction of nothing", row({ sign: -1 }), 0],
    ["a deduction of 0.0004", row({ calculationType: "length", length: 0.0004, sign: -1 }), 0],
    ["a formula row rounds its formula, then the signed value", row({ calculationType: "formula", formula: "0,0005", sign: -1 }), -0.001],
    ["a wall deduction 1.01 × 2.01", row({ calculationType: "wall", length: 1.01, height: 2.01, sign: -1 }), -2.03],
  ];

  it.each(cases)("%s", (_name, input, expected) => {
    expect(Object.is(measurementRowResult(input), expected)).toBe(true);
  });
});

describe("measuredQuantity", () => {
  it.each<[string, MeasurementInput[], number]>([
    ["no rows", [], 0],
    [
      "an area and a door deducted",
      [
        { calculationType: "area", length: 5, width: 2.5, factor: 1, sign: 1 },
        { calculationType: "wall", length: 1.01, height: 2.01, factor: 1, sign: -1 },
      ],
      10.47,
    ],
    // Each row is rounded first: 0.0004 three times is 0, not 0.001.
    ["rows rounded before the sum", Array.from({ length: 3 }, () => ({ calculationType: "length", length: 0.0004 })), 0],
    // 0.1 + 0.2 in binary is 0.30000000000000004; the sum is rounded once more.
    ["the sum rounded again", [{ calculationType: "piece", factor: 0.1 }, { calculationType: "piece", factor: 0.2 }], 0.3],
    ["rows cancelling to zero", [{ calculationType: "piece", factor: 2 }, { calculationType: "piece", factor: 2, sign: -1 }], 0],
  ])("%s", (_name, rows, expected) => {
    expect(Object.is(measuredQuantity(rows), expected)).toBe(true);
  });
});
