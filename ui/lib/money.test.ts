import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { formatEuro } from "./format";
import { centsToEuros, documentTotals, eurosToCents, lineCents, roundCents, splitGross, sumEuros, type MoneyItem } from "./money";
import { seededRandom } from "../test/seededRandom";

interface MoneyCases {
  lines: Array<{ name: string; quantity: number | null; unitPrice: number | null; cents?: number; refused?: true }>;
  documents: Array<{
    name: string;
    items: MoneyItem[];
    vatRate: number | null;
    lineCents?: number[];
    netCents?: number;
    vatCents?: number;
    grossCents?: number;
    refused?: true;
  }>;
  roundCents: Array<{ x: number; result: number }>;
  splitGross: Array<{ gross: number; rate: number | null; result: { gross: number; net: number; tax: number } }>;
}

const CASES: MoneyCases = JSON.parse(
  fs.readFileSync(path.resolve(__dirname, "..", "..", "tests", "contract", "money_cases.json"), "utf8"),
);

const NBSP = "\u00a0";

// Whole cents as the German euro text, by string work alone.
function centsText(cents: number): string {
  const digits = String(Math.abs(cents)).padStart(3, "0");
  const whole = digits.slice(0, -2).replace(/\B(?=(\d{3})+(?!\d))/g, ".");
  return `${cents < 0 ? "-" : ""}${whole},${digits.slice(-2)}${NBSP}€`;
}

describe("line amounts of the shared table", () => {
  it.each(CASES.lines.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    if (c.refused) {
      expect(() => lineCents(c.quantity, c.unitPrice)).toThrow("Betrag nicht berechenbar: Der Betrag ist zu groß.");
      return;
    }
    const cents = lineCents(c.quantity, c.unitPrice);
    expect(cents).toBe(c.cents);
    expect(Object.is(cents, -0)).toBe(false);
  });
});

describe("document totals of the shared table", () => {
  it.each(CASES.documents.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    if (c.refused) {
      expect(() => documentTotals(c.items, c.vatRate)).toThrow("Betrag nicht berechenbar: Der Betrag ist zu groß.");
      return;
    }
    const totals = documentTotals(c.items, c.vatRate);
    expect({
      lineCents: totals.lineCents,
      netCents: totals.netCents,
      vatCents: totals.vatCents,
      grossCents: totals.grossCents,
    }).toEqual({ lineCents: c.lineCents, netCents: c.netCents, vatCents: c.vatCents, grossCents: c.grossCents });
    // The euro amounts print exactly the cents that were summed.
    const euros = [...totals.lineAmounts, totals.net, totals.vat, totals.gross];
    const cents = [...totals.lineCents, totals.netCents, totals.vatCents, totals.grossCents];
    expect(euros.map(formatEuro)).toEqual(cents.map(centsText));
  });
});

describe("booking rounding of the shared table", () => {
  it.each(CASES.roundCents.map((c) => [c.x, c.result] as const))("roundCents(%s) is %s", (x, result) => {
    const rounded = roundCents(x);
    expect(rounded).toBe(result);
    expect(Object.is(rounded, -0)).toBe(false);
  });

  it.each(CASES.splitGross.map((c) => [c.gross, c.rate, c.result] as const))(
    "splitGross(%s, %s)",
    (gross, rate, result) => {
      const split = splitGross(gross, rate);
      expect(split).toEqual(result);
      expect(eurosToCents(split.net) + eurosToCents(split.tax)).toBe(eurosToCents(split.gross));
    },
  );
});

describe("money module", () => {
  it("prints what a printed invoice must show, where binary arithmetic is a cent off", () => {
    const items = [
      { quantity: 40.6, unitPrice: 91.225 },
      { quantity: 0.333, unitPrice: 19.99 },
    ];
    const binaryNet = items.reduce((sum, item) => sum + item.quantity * item.unitPrice, 0);
    expect(formatEuro(binaryNet)).toBe(`3.710,39${NBSP}€`);

    const totals = documentTotals(items, 19);
    expect(totals.lineAmounts.map(formatEuro)).toEqual([`3.703,74${NBSP}€`, `6,66${NBSP}€`]);
    expect([totals.net, totals.vat, totals.gross].map(formatEuro)).toEqual([
      `3.710,40${NBSP}€`,
      `704,98${NBSP}€`,
      `4.415,38${NBSP}€`,
    ]);
  });

  it.each([
    ["NaN", Number.NaN, "Betrag nicht berechenbar: Die Menge ist keine endliche Zahl (NaN)."],
    ["Infinity", Number.POSITIVE_INFINITY, "Betrag nicht berechenbar: Die Menge ist keine endliche Zahl (Infinity)."],
  ])("refuses a quantity of %s with a German message", (_name, quantity, message) => {
    expect(() => documentTotals([{ quantity, unitPrice: 1 }], 19)).toThrow(message);
  });

  it("refuses a rate that is no finite number", () => {
    expect(() => documentTotals([], Number.NaN)).toThrow(
      "Betrag nicht berechenbar: Der Steuersatz ist keine endliche Zahl (NaN).",
    );
  });

  it("never hands out a negative zero", () => {
    expect(Object.is(centsToEuros(-0), 0)).toBe(true);
    expect(Object.is(eurosToCents(-0.004), 0)).toBe(true);
    expect(Object.is(sumEuros([0.01, -0.01]), 0)).toBe(true);
    expect(formatEuro(documentTotals([{ quantity: -0.001, unitPrice: 1 }], 19).gross)).toBe(`0,00${NBSP}€`);
  });

  it("sums amounts in cents without binary drift", () => {
    const tenths = Array.from({ length: 10 }, () => 0.1);
    expect(tenths.reduce((sum, amount) => sum + amount, 0)).not.toBe(1);
    expect(sumEuros(tenths)).toBe(1);
    expect(sumEuros([1.005, 2.675])).toBe(3.69);
    expect(sumEuros([])).toBe(0);
  });

  it("takes whole cents by the decimal rule, near the shortcut's bound and beyond it", () => {
    // lineCents(x, 1) reads the decimal text of x: the rule eurosToCents keeps.
    const amounts = [0.07, -0.07, 19.99, 0.285, -0.285, 10.005, 1.0049999999999999, 0.1 + 0.2, 999_999_999.99, -999_999_999.99, 1_000_000_000.01, 123_456_789_012.34, 1e-7];
    const next = seededRandom(20260613);
    for (let i = 0; i < 2000; i++) amounts.push(Math.round((next() - 0.3) * 1e11) / 100, Math.round((next() - 0.3) * 1e9) / 1000);
    expect(amounts.map(eurosToCents)).toEqual(amounts.map((amount) => lineCents(amount, 1)));
  });

  it("adds sums past 2^52 cents exactly and refuses past the largest exact number", () => {
    expect(sumEuros([40_000_000_000_000, 40_000_000_000_000, 1.01])).toBe(80_000_000_000_001.01);
    expect(() => sumEuros([50_000_000_000_000, 50_000_000_000_000])).toThrow("Betrag nicht berechenbar: Der Betrag ist zu groß.");
  });
});

// --- independent oracle ----------------------------------------------------

// Decimal amounts as a user types them, now and then a value left by binary
// arithmetic (seventeen digits) or one small enough to print with an exponent.
function randomAmount(next: () => number, maxDecimals: number, magnitude: number): number {
  const kind = next();
  const sign = next() < 0.2 ? -1 : 1;
  if (kind < 0.1) return sign * (Math.floor(next() * 1000) / 10) * (Math.floor(next() * 1000) / 100);
  if (kind < 0.15) return sign * Math.floor(next() * 100000) * 1e-11;
  const decimals = Math.floor(next() * (maxDecimals + 1));
  return (sign * Math.floor(next() * magnitude * 10 ** decimals)) / 10 ** decimals;
}

const ORACLE = `
import json, sys
from decimal import Decimal, ROUND_HALF_UP, getcontext
getcontext().prec = 200
def whole(x):
    return int(x.quantize(Decimal(1), rounding=ROUND_HALF_UP))
out = []
for doc in json.load(sys.stdin):
    lines = [whole(Decimal(q) * Decimal(p) * 100) for q, p in doc["items"]]
    net = sum(lines)
    vat = whole(Decimal(net) * Decimal(doc["rate"]) / 100)
    out.append({"lineCents": lines, "netCents": net, "vatCents": vat, "grossCents": net + vat})
json.dump(out, sys.stdout)
`;

describe("document totals against Python's decimal arithmetic", () => {
  it("agree on random documents", () => {
    const next = seededRandom(20240611);
    const rates = [0, 7, 19, 5.5, 16];
    const documents = Array.from({ length: 600 }, () => ({
      items: Array.from({ length: 1 + Math.floor(next() * 8) }, () => ({
        quantity: randomAmount(next, 3, 10000),
        unitPrice: randomAmount(next, 4, 100000),
      })),
      vatRate: rates[Math.floor(next() * rates.length)],
    }));
    const input = documents.map((doc) => ({
      items: doc.items.map((item) => [String(item.quantity), String(item.unitPrice)]),
      rate: String(doc.vatRate),
    }));
    expect(input.some((doc) => doc.items.some(([q]) => q.includes("e")))).toBe(true);

    const expected = JSON.parse(execFileSync("python3", ["-c", ORACLE], { input: JSON.stringify(input), encoding: "utf8" }));
    const actual = documents.map((doc) => {
      const totals = documentTotals(doc.items, doc.vatRate);
      return {
        lineCents: totals.lineCents,
        netCents: totals.netCents,
        vatCents: totals.vatCents,
        grossCents: totals.grossCents,
      };
    });
    expect(actual).toEqual(expected);
  });
});
