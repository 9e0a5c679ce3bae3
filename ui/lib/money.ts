// Document totals in whole cents. A printed invoice must add up on paper:
// net + VAT = gross, and net = the sum of the line amounts it shows. Summing
// unrounded binary products and rounding only the result breaks both, so each
// line is rounded to the cent first, the lines are summed, and VAT is
// computed once from that net.
//
// Every product is taken from the decimal texts of its factors (the shortest
// text that reads back as the same number, as JavaScript's String(x) and
// C++'s std::to_chars write it), so 40.6 × 91.225 is 3703.735 exactly and
// rounds to 3703.74, where the binary product lies just below the half.
// Intermediate products are BigInt because two 17-digit factors overflow any
// double; the cents handed out are plain safe integers, because callers add
// them, compare them and write them to JSON, and ±(2^53 − 1) cents (about
// ±90 trillion euros) bounds every amount a firm can book.
//
// Stored quantities and prices stay as entered; only totals pass through here.

export interface MoneyItem {
  // A missing value counts as 0, as it does on the printed document.
  quantity?: number | null;
  unitPrice?: number | null;
}

export interface DocumentTotals {
  lineCents: number[];
  netCents: number;
  vatCents: number;
  grossCents: number;
  // The same amounts in euros, for formatEuro and for stored REAL columns.
  lineAmounts: number[];
  net: number;
  vat: number;
  gross: number;
}

interface Decimal {
  digits: bigint; // the value is digits × 10^-scale
  scale: number;
}

const DECIMAL_TEXT = /^(-?)(\d+)(?:\.(\d+))?(?:e([+-]?\d+))?$/;

function decimalOf(value: number | null | undefined, what: string): Decimal {
  if (value === null || value === undefined) return { digits: 0n, scale: 0 };
  if (typeof value !== "number" || !Number.isFinite(value)) {
    throw new RangeError(`Betrag nicht berechenbar: ${what} ist keine endliche Zahl (${String(value)}).`);
  }
  const match = DECIMAL_TEXT.exec(String(value));
  if (!match) throw new RangeError(`Betrag nicht berechenbar: ${what} ${String(value)} ist keine Dezimalzahl.`);
  const [, sign, whole, fraction = "", exponent = "0"] = match;
  const digits = BigInt(sign + whole + fraction);
  const scale = fraction.length - Number(exponent);
  // A negative scale (1.5e+21) is a whole number with trailing zeros.
  return scale >= 0 ? { digits, scale } : { digits: digits * 10n ** BigInt(-scale), scale: 0 };
}

// numerator / 10^places, halves away from zero.
function divideRounded(numerator: bigint, places: number): bigint {
  if (places <= 0) return numerator * 10n ** BigInt(-places);
  const divisor = 10n ** BigInt(places);
  const magnitude = numerator < 0n ? -numerator : numerator;
  let quotient = magnitude / divisor;
  if ((magnitude % divisor) * 2n >= divisor) quotient += 1n;
  return numerator < 0n ? -quotient : quotient;
}

const MAX_CENTS = BigInt(Number.MAX_SAFE_INTEGER);

function safeCents(cents: bigint): number {
  if (cents > MAX_CENTS || cents < -MAX_CENTS) {
    throw new RangeError("Betrag nicht berechenbar: Der Betrag ist zu groß.");
  }
  return Number(cents); // never −0: a BigInt has no negative zero
}

// a × b in cents, rounded half away from zero.
function productCents(a: Decimal, b: Decimal): bigint {
  return divideRounded(a.digits * b.digits, a.scale + b.scale - 2);
}

export function centsToEuros(cents: number): number {
  // 0 / 100 stays 0, but a −0 handed in would print as "-0,00".
  return cents === 0 ? 0 : cents / 100;
}

// Below this magnitude two amounts of whole cents lie further apart than
// any double's rounding interval, so an amount that is its whole cents
// divided by 100 has exactly those cents as its decimal text.
const WHOLE_CENTS_LIMIT = 1e9;

// An amount already in euros (a stored total, a payment) as whole cents, by
// its decimal text, halves away from zero. Amounts that are already whole
// cents (nearly all: sums of a decade's invoices) skip the decimal text.
export function eurosToCents(euros: number | null | undefined): number {
  if (typeof euros === "number" && Math.abs(euros) < WHOLE_CENTS_LIMIT) {
    const cents = Math.round(euros * 100);
    if (cents / 100 === euros) return cents === 0 ? 0 : cents;
  }
  return safeCents(productCents(decimalOf(euros, "Der Betrag"), { digits: 1n, scale: 0 }));
}

export function lineCents(quantity: number | null | undefined, unitPrice: number | null | undefined): number {
  return safeCents(productCents(decimalOf(quantity, "Die Menge"), decimalOf(unitPrice, "Der Einzelpreis")));
}

// net cents × rate / 100: the rate's own decimals plus the two of "per cent".
function vatOf(net: bigint, rate: Decimal): bigint {
  return divideRounded(net * rate.digits, rate.scale + 2);
}

// The VAT of a net already summed in whole cents (the SQL function vat_cents
// of both SQL plugins); refused as documentTotals refuses when the net or
// net + VAT leaves the safe cents.
export function vatCents(netCents: number, vatRate: number | null | undefined): number {
  const rate = decimalOf(vatRate, "Der Steuersatz");
  const net = BigInt(safeCents(BigInt(netCents)));
  const vat = vatOf(net, rate);
  safeCents(net + vat);
  return safeCents(vat);
}

export function documentTotals(items: readonly MoneyItem[], vatRate: number | null | undefined): DocumentTotals {
  const rate = decimalOf(vatRate, "Der Steuersatz");
  const lines = items.map((item) => lineCents(item.quantity, item.unitPrice));
  const net = lines.reduce((sum, cents) => sum + BigInt(cents), 0n);
  const vat = vatOf(net, rate);
  const netCents = safeCents(net);
  const vatCents = safeCents(vat);
  const grossCents = safeCents(net + vat);
  return {
    lineCents: lines,
    netCents,
    vatCents,
    grossCents,
    lineAmounts: lines.map(centsToEuros),
    net: centsToEuros(netCents),
    vat: centsToEuros(vatCents),
    gross: centsToEuros(grossCents),
  };
}

const EXACT_ADDEND = 2 ** 52;

// Sums amounts that are each a whole number of cents (document totals) without
// the drift of repeated binary additions.
export function sumEuros(amounts: Iterable<number>): number {
  return centsToEuros(sumCents(Array.from(amounts, (amount) => eurosToCents(amount))));
}

// Whole cents add up as plain numbers while both the sum so far and the
// next amount stay below 2^52, so the addition is exact; beyond that in
// BigInt. A sum beyond the safe cents is refused as documentTotals refuses.
export function sumCents(amounts: Iterable<number>): number {
  let cents = 0n;
  let pending = 0;
  for (const next of amounts) {
    if (Math.abs(pending) < EXACT_ADDEND && Math.abs(next) < EXACT_ADDEND) pending += next;
    else {
      cents += BigInt(pending) + BigInt(next);
      pending = 0;
    }
  }
  return safeCents(cents + BigInt(pending));
}

// An amount that is a whole number of cents as it stands, not just after
// rounding: the books keep cents, and a typed 10.004999 is a typing slip,
// not a payment.
export function isWholeCents(amount: number): boolean {
  return Number.isFinite(amount) && centsToEuros(eurosToCents(amount)) === amount;
}

export const WHOLE_CENTS_TEXT = "Der Betrag darf höchstens zwei Nachkommastellen haben.";

// The booking rules' rounding: the amount nudged up by one machine epsilon
// before it is scaled, so that a value stored a hair below a half cent
// (1.005 is 1.00499999999999989…) still rounds up; halves go towards +∞.
// Kept as the rules define it, binary arithmetic included, so a booking made
// here matches one made by the same rule elsewhere.
export function roundCents(x: number): number {
  const rounded = Math.round((x + Number.EPSILON) * 100) / 100;
  return rounded === 0 ? 0 : rounded;
}

// A price worked out in binary arithmetic (a cost base times its markup, a
// rate from wages and surcharges, a quantity times a material price) to the
// whole cents it is saved and shown with. The booking rule above takes the
// binary product's error off the half cent, so that 1203.9875 × 1.2, held as
// 1444.7849999999999, is the 1444.79 a calculator gives; a negative price is
// rounded as its positive counterpart, halves away from zero. Every place
// that saves or shows such a price goes through here: shown as it stood
// (1.444,78), a list contradicted the price saved from it.
export function roundPrice(amount: number): number {
  if (!(amount < 0)) return roundCents(amount);
  const size = roundCents(-amount);
  return size === 0 ? 0 : -size;
}

export interface GrossSplit {
  gross: number;
  net: number;
  tax: number;
}

// Net and tax out of a gross amount; tax is what remains, so the three always
// agree to the cent.
export function splitGross(gross: number, rate: number | null | undefined): GrossSplit {
  const roundedGross = roundCents(gross);
  const net = !rate ? roundedGross : roundCents(roundedGross / (1 + rate / 100));
  return { gross: roundedGross, net, tax: roundCents(roundedGross - net) };
}
