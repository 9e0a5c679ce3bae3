// Numbers as a German user types and reads them: "12,50", "-7,5",
// "1.234,56" or "1 234,56" (dots or blanks grouping thousands) or a plain
// "1234.56". Anything else, "abc", "1,2,3" or "25 00" among it, is no number
// (null), so nothing is stored from a guess.

// A thousands group follows a whole part of one to three digits that is not
// 0: "0 500" or "0.500.000" groups nothing, a zero before it is a slip or a
// decimal written the foreign way, and reading it as 500 would be a guess.
const FIRST_GROUP = "[+-]?[1-9]\\d{0,2}";
const GROUPED_WITH_DECIMALS = new RegExp(`^${FIRST_GROUP}(?:\\.\\d{3})+,\\d+$`);
const GROUPED_WHOLE = new RegExp(`^${FIRST_GROUP}(?:\\.\\d{3}){2,}$`);
const COMMA_DECIMAL = /^[+-]?(?:\d+(?:,\d*)?|,\d+)$/;
const POINT_DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

// A blank groups thousands only between groups of three digits of the whole
// part ("2 500", "1 234,56"); the decimals come after a comma. \p{Zs} takes
// every space a keyboard or a word processor puts there: no-break, narrow
// no-break and thin space among them. A tab or a line break is no space
// between digit groups: it is where two cells of a table were pasted
// together ("2<tab>500"), so it is refused like any other stray blank.
const GROUPED_BY_BLANKS = new RegExp(`^${FIRST_GROUP}(?:\\p{Zs}\\d{3})+(?:,\\d+)?$`, "u");

// The typed text with a plain minus, without the euro or percent sign at
// either end and without the blanks that group thousands; null where a blank
// stands anywhere else: "25 00", "1,5 2" or "1.234 567" would be a guess.
function compactText(text: string): string | null {
  // U+2212 is the minus sign word processors and some keyboards write.
  const bare = text
    .replace(/\u2212/g, "-")
    .trim()
    .replace(/^€\s*/, "")
    .replace(/\s*[€%]$/, "");
  if (!/\s/.test(bare)) return bare;
  return GROUPED_BY_BLANKS.test(bare) ? bare.replace(/\s/g, "") : null;
}

// Whether the text would read as a number but for a blank inside it that
// groups no thousands ("25 00", "1,5 2").
export function hasStrayBlank(text: string): boolean {
  return compactText(text) === null && plainDecimalText(text.replace(/\s/g, "")) !== null;
}

// The decimal text in plain notation ("1234.56"), or null.
function plainDecimalText(text: string): string | null {
  const compact = compactText(text);
  if (compact === null) return null;
  if (GROUPED_WITH_DECIMALS.test(compact) || GROUPED_WHOLE.test(compact)) {
    return compact.replace(/\./g, "").replace(",", ".");
  }
  if (COMMA_DECIMAL.test(compact)) return compact.replace(",", ".");
  if (POINT_DECIMAL.test(compact)) return compact;
  return null;
}

const SINGLE_GROUP = /^([+-]?)(\d{1,3})\.(\d{3})$/;

export interface SingleGroup {
  // The text read as a whole number with one thousands point: "2500".
  grouped: string;
  // The text read with a decimal point, in German notation: "2,5".
  decimal: string;
  // Whether the part before the point is 0 ("0.125"), which groups nothing.
  wholeIsZero: boolean;
}

// One point with exactly three digits after it and no comma ("2.500"): a
// German writer means 2500 by it, one used to the plain notation 2,5. The
// two readings, or null for any other text.
export function singleThousandsGroup(text: string): SingleGroup | null {
  const match = SINGLE_GROUP.exec(compactText(text) ?? "");
  if (!match) return null;
  const [, sign, whole, fraction] = match;
  const wholeNumber = whole.replace(/^0+(?=\d)/, "");
  const decimals = fraction.replace(/0+$/, "");
  return {
    grouped: sign + `${whole}${fraction}`.replace(/^0+(?=\d)/, ""),
    decimal: sign + wholeNumber + (decimals === "" ? "" : `,${decimals}`),
    wholeIsZero: /^0+$/.test(whole),
  };
}

export function parseGermanNumberInput(text: string): number | null {
  const plain = plainDecimalText(text);
  if (plain === null) return null;
  const value = Number(plain);
  return Number.isFinite(value) ? value : null;
}

// How many decimals the typed text carries ("2,50" has 2, "1.234" has 3).
export function typedDecimals(text: string): number {
  const plain = plainDecimalText(text);
  if (plain === null) return 0;
  const point = plain.indexOf(".");
  return point < 0 ? 0 : plain.length - point - 1;
}

const formats = new Map<string, Intl.NumberFormat>();

// German notation for documents, messages and fields: "47,26", "1.234,5".
// Trailing zeros beyond minDecimals are dropped; -0 shows as 0. Numbers that
// name something (account numbers) go without the grouping dots.
export function formatGermanNumber(value: number, maxDecimals = 3, minDecimals = 0, grouping = true): string {
  const key = `${minDecimals}:${maxDecimals}:${grouping}`;
  let format = formats.get(key);
  if (!format) {
    format = new Intl.NumberFormat("de-DE", { minimumFractionDigits: minDecimals, maximumFractionDigits: maxDecimals, useGrouping: grouping });
    formats.set(key, format);
  }
  const text = format.format(Number.isFinite(value) ? value : 0);
  return /^-0(?:,0*)?$/.test(text) ? text.slice(1) : text;
}
