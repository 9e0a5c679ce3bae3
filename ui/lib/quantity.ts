// A stock or receipt quantity as a plain number: decimal point, no grouping,
// at most six decimals and no trailing zeros. Quantities are stored as entered
// and summed in binary, so 0.1 + 0.2 is stored as 0.30000000000000004; six
// decimals are far beyond any unit a firm measures in (ml of a litre, g of a
// kilogram) and hide that noise.

const PLAIN_QUANTITY_DECIMALS = 6;

export function plainQuantityText(value: number | string | null | undefined): string {
  const amount = value === null || value === undefined || value === "" ? 0 : Number(value);
  if (!Number.isFinite(amount)) return "0";
  const fixed = amount.toFixed(PLAIN_QUANTITY_DECIMALS);
  // toFixed answers in exponent form from 1e21 on; such a text has no decimals to drop.
  const text = fixed.includes(".") ? fixed.replace(/\.?0+$/, "") : fixed;
  // A tiny negative remainder of a sum (−1e−12) rounds to "-0".
  return text === "-0" ? "0" : text;
}
