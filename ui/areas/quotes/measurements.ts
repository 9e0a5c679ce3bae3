// Site measurements of a document position: the signed result of one
// measurement row and the position's quantity as the sum of its rows. Quotes
// and invoices share these rows, so nothing here is tied to either; the item
// a row belongs to is the business of the repository that stores it.
//
// Pure and synchronous: the measurement dialog calls these on every key press.

import type { CalculationType } from "./documentItems";

export const MEASUREMENT_CALCULATION_TYPES: ReadonlyArray<{ value: CalculationType; label: string }> = [
  { value: "area", label: "Länge × Breite" },
  { value: "wall", label: "Länge × Höhe" },
  { value: "length", label: "Laufmeter" },
  { value: "piece", label: "Stück" },
  { value: "formula", label: "Freie Formel" },
];

// What the result is computed from. Rows come from the database and from
// form fields, so values may be missing, null or text.
export interface MeasurementInput {
  calculationType?: unknown;
  formula?: unknown;
  length?: unknown;
  width?: unknown;
  height?: unknown;
  factor?: unknown;
  sign?: unknown;
}

// Three decimals, a half towards positive infinity, on the binary value:
// Math.round(1000.5) is 1001 and Math.round(-1000.5) is -1000, so a
// deduction of 1.0005 is -1 while the addition is 1.001. A -0 (a deduction of
// 0) becomes 0, or the page would show "-0,000".
export function roundMeasurement(value: number): number {
  if (!Number.isFinite(value)) return 0;
  const scaled = value * 1000;
  // Beyond 2^53 every double is a whole number already; only the scaling overflows.
  const rounded = Number.isFinite(scaled) ? Math.round(scaled) / 1000 : value;
  return rounded === 0 ? 0 : rounded;
}

function numberOr(value: unknown, fallback: number): number {
  if (value === null || value === undefined || value === "") return fallback;
  const number = Number(value);
  return Number.isFinite(number) ? number : 0;
}

export type MeasurementDimension = "length" | "width" | "height" | "factor";

// What each type multiplies: the one place that says which fields a row
// reads. The dialog takes no refusal of a field its row does not read, and
// its figures do not wait for one. A free formula reads its text alone.
const DIMENSIONS_READ: Readonly<Record<string, readonly MeasurementDimension[]>> = {
  area: ["length", "width", "factor"],
  wall: ["length", "height", "factor"],
  length: ["length", "factor"],
  piece: ["factor"],
  formula: [],
};

export function measurementDimensionsRead(calculationType: unknown): readonly MeasurementDimension[] {
  return typeof calculationType === "string" && Object.hasOwn(DIMENSIONS_READ, calculationType) ? DIMENSIONS_READ[calculationType] : [];
}

// The signed result of one row with three decimals; an unknown type gives 0.
export function measurementRowResult(row: MeasurementInput): number {
  const type = row.calculationType;
  if (typeof type !== "string" || !Object.hasOwn(DIMENSIONS_READ, type)) return 0;
  // A stored factor of 0 is meant: only a missing factor counts as 1.
  const read = (dimension: MeasurementDimension) => numberOr(row[dimension], dimension === "factor" ? 1 : 0);
  // In the order of the products above: length × width × factor.
  const value = type === "formula" ? evaluateMeasurementFormula(row.formula) : DIMENSIONS_READ[type].reduce((product, dimension) => product * read(dimension), 1);
  const sign = row.sign !== null && row.sign !== "" && Number(row.sign) === -1 ? -1 : 1;
  return roundMeasurement(value * sign);
}

// The quantity of a position: its rows' rounded results, summed and rounded once more.
export function measuredQuantity(rows: readonly MeasurementInput[]): number {
  let sum = 0;
  for (const row of rows) sum += measurementRowResult(row);
  return roundMeasurement(sum);
}

// ---------------------------------------------------------------------------
// Free formulas, written as on a site sheet:
//
//   Wand Nord: 3,45*2,60
//   - 0,885*2,01
//
// Each line may carry a label before its first ":"; the line values are added.
// A hand-written reader, never eval: the text is typed by the user and may be
// anything. It reads without recursion, so long sign runs or deep brackets
// cannot overflow the stack and take the page down.

export type FormulaLineValue = { ok: true; value: number } | { ok: false; reason: string };

const ALLOWED = /^[0-9.+\-*/()]*$/;

// Deeper nesting than any site sheet needs; beyond it a line fails rather
// than hold an unbounded stack for a pasted text.
export const MAX_BRACKET_DEPTH = 1000;

interface Level {
  sum: number;
  sumOp: "+" | "-" | null;
  product: number;
  productOp: "*" | "/" | null;
  // Sign of the factor that this bracket stands for, from the signs before its "(".
  sign: number;
}

function isNumberChar(c: string): boolean {
  return c === "." || (c >= "0" && c <= "9");
}

function failed(reason: string): FormulaLineValue {
  return { ok: false, reason };
}

// The value of one line's text after its label; failures name their reason.
export function evaluateFormulaLine(line: string): FormulaLineValue {
  const text = line.replace(/,/g, ".").replace(/\s/g, "");
  if (text === "") return { ok: true, value: 0 };
  if (!ALLOWED.test(text)) return failed("Ungültige Zeichen");

  const stack: Level[] = [];
  let level: Level = { sum: 0, sumOp: null, product: 0, productOp: null, sign: 1 };
  let i = 0;

  // Brings a finished factor into the current product.
  const takeFactor = (value: number): FormulaLineValue | null => {
    if (level.productOp === null) level.product = value;
    else if (level.productOp === "*") level.product *= value;
    else {
      if (value === 0) return failed("Division durch 0");
      level.product /= value;
    }
    return Number.isFinite(level.product) ? null : failed("Ungültiges Ergebnis");
  };
  // Adds the finished product to the current sum.
  const closeSum = (): FormulaLineValue | null => {
    if (level.sumOp === null) level.sum = level.product;
    else level.sum = level.sumOp === "+" ? level.sum + level.product : level.sum - level.product;
    level.productOp = null;
    return Number.isFinite(level.sum) ? null : failed("Ungültiges Ergebnis");
  };

  for (;;) {
    // A factor: any run of signs, then a bracket or a number.
    let sign = 1;
    while (i < text.length && (text[i] === "+" || text[i] === "-")) {
      if (text[i] === "-") sign = -sign;
      i += 1;
    }
    if (text[i] === "(") {
      if (stack.length >= MAX_BRACKET_DEPTH) return failed("Klammern zu tief");
      stack.push(level);
      level = { sum: 0, sumOp: null, product: 0, productOp: null, sign };
      i += 1;
      continue;
    }
    const start = i;
    while (i < text.length && isNumberChar(text[i])) i += 1;
    const run = text.slice(start, i);
    if (run === "") return failed("Zahl erwartet");
    if (run.indexOf(".") !== run.lastIndexOf(".")) return failed("Ungültige Zahl");
    // The run holds digits and at most one point: Number reads it exactly as
    // written ("5." is 5, ".5" is 0.5) and gives NaN for a lone "." or
    // Infinity for hundreds of digits.
    const number = Number(run);
    if (!Number.isFinite(number)) return failed("Ungültige Zahl");
    let failure = takeFactor(sign * number);
    if (failure) return failure;

    // After a factor: an operator, a closing bracket or the end.
    for (;;) {
      const c = text[i];
      if (c === "*" || c === "/") {
        level.productOp = c;
        i += 1;
        break;
      }
      if (c === "+" || c === "-") {
        failure = closeSum();
        if (failure) return failure;
        level.sumOp = c;
        i += 1;
        break;
      }
      failure = closeSum();
      if (failure) return failure;
      if (c === ")") {
        const parent = stack.pop();
        if (!parent) return failed("Formel unvollständig");
        const value = level.sign * level.sum;
        level = parent;
        i += 1;
        failure = takeFactor(value);
        if (failure) return failure;
        continue;
      }
      if (i < text.length) return failed(stack.length > 0 ? "Klammer fehlt" : "Formel unvollständig");
      if (stack.length > 0) return failed("Klammer fehlt");
      return { ok: true, value: level.sum };
    }
  }
}

// Why a free formula cannot be read ("Zeile 2: Klammer fehlt"), or null;
// such a formula counts as 0 in the sum.
export function measurementFormulaProblem(formula: unknown): string | null {
  if (typeof formula !== "string") return null;
  const lines = formula.replace(/\r\n?/g, "\n").split("\n");
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index].trim();
    const colon = line.indexOf(":");
    const kept = colon >= 0 ? line.slice(colon + 1).trim() : line;
    if (kept === "") continue;
    const value = evaluateFormulaLine(kept);
    if (!value.ok) return lines.length > 1 ? `Zeile ${index + 1}: ${value.reason}` : value.reason;
  }
  return null;
}

// The value of a free formula with three decimals. Never throws: an unusable
// formula, or any unusable line of it, gives 0; null or a non-text gives 0.
export function evaluateMeasurementFormula(formula: unknown): number {
  if (typeof formula !== "string") return 0;
  try {
    let sum = 0;
    for (const rawLine of formula.replace(/\r\n?/g, "\n").split("\n")) {
      const line = rawLine.trim();
      if (line === "") continue;
      const colon = line.indexOf(":");
      const kept = colon >= 0 ? line.slice(colon + 1).trim() : line;
      if (kept === "") continue;
      const value = evaluateFormulaLine(kept);
      if (!value.ok) return 0;
      sum += value.value;
    }
    return Number.isFinite(sum) ? roundMeasurement(sum) : 0;
  } catch {
    return 0;
  }
}
