// Reads an amount as a German user types it: "12,50", "-7,5", "1.234,56"
// (dots grouping thousands) or "1234.56". Anything else, "abc" or "1,2,3"
// among it, is no amount (null), so nothing is booked from a guess.

const GROUPED_WITH_DECIMALS = /^[+-]?\d{1,3}(?:\.\d{3})+,\d+$/;
const GROUPED_WHOLE = /^[+-]?\d{1,3}(?:\.\d{3}){2,}$/;
const COMMA_DECIMAL = /^[+-]?(?:\d+(?:,\d*)?|,\d+)$/;
const POINT_DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

export function parseAmountInput(text: string): number | null {
  const compact = text.replace(/[\s\u00a0€]/g, "");
  let normalized: string;
  if (GROUPED_WITH_DECIMALS.test(compact) || GROUPED_WHOLE.test(compact)) {
    normalized = compact.replace(/\./g, "").replace(",", ".");
  } else if (COMMA_DECIMAL.test(compact)) {
    normalized = compact.replace(",", ".");
  } else if (POINT_DECIMAL.test(compact)) {
    normalized = compact;
  } else {
    return null;
  }
  const value = Number(normalized);
  return Number.isFinite(value) ? value : null;
}
