import { decimalValue, germanDecimal, isPlainDecimal, trimText } from "./catalogueRecords";

// DATANORM price fields: euros with a decimal comma or cents without one,
// per 1, 10, 100 or 1000 units as the price unit says.

interface CentsOrEuros {
  decimal: string | null;
  shift: number;
}

function datanormPriceDecimal(field: string | null | undefined): CentsOrEuros {
  const text = trimText(field);
  if (text === "") return { decimal: null, shift: 0 };
  if (text.includes(",")) return { decimal: germanDecimal(text), shift: 0 };
  return { decimal: isPlainDecimal(text) ? text : null, shift: 2 };
}

/** Euros of a DATANORM price field, before the price unit is applied. */
export function parseDatanormPrice(field: string | null | undefined): number {
  const price = datanormPriceDecimal(field);
  return decimalValue(price.decimal, price.shift);
}

function priceUnitExponent(field: string | null | undefined): number {
  switch (trimText(field)) {
    case "1":
      return 1;
    case "2":
      return 2;
    case "3":
      return 3;
    default:
      return 0;
  }
}

export function datanormPriceUnitDivisor(field: string | null | undefined): number {
  return 10 ** priceUnitExponent(field);
}

export function pricePerUnit(priceField: string | undefined, priceUnitField: string | undefined): number {
  const price = datanormPriceDecimal(priceField);
  return decimalValue(price.decimal, price.shift + priceUnitExponent(priceUnitField));
}
