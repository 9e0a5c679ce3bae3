// What a supplier catalogue's lines become, and how their fields are read:
// the records, line splitting and German decimal numbers. Shared by the
// DATANORM, delimited and GAEB readers.

export interface ImportedMaterial {
  articleNumber: string;
  name: string;
  description: string;
  unit: string;
  purchasePrice: number;
  salePrice: number;
  supplier: string;
}

export interface ImportedService {
  serviceNumber: string;
  name: string;
  description: string;
  unit: string;
  timePerUnit: number;
  hourlyRate: number;
  salePrice: number;
}

export interface CatalogParseResult<T> {
  records: T[];
  /** Lines skipped because a required field is missing. */
  errors: string[];
  /** Other findings. */
  warnings: string[];
}


export const DEFAULT_UNIT = "Stk.";

// Splitting at the pattern itself spares a normalised copy of the whole text,
// which cost a catalogue of 100,000 articles more than the split.
export function splitLines(text: string): string[] {
  return text.split(/\r\n?|\n/);
}

/** The lines of splitLines one by one: a reader that stops early splits no further. */
export function* eachLine(text: string): Generator<string, void, void> {
  const end = /\r\n?|\n/g;
  let from = 0;
  for (let match = end.exec(text); match; match = end.exec(text)) {
    yield text.slice(from, match.index);
    from = end.lastIndex;
  }
  yield text.slice(from);
}

/** String.prototype.trim already treats the no-break space as white space. */
export function trimText(value: string | null | undefined): string {
  return (value ?? "").trim();
}

// Plain decimal notation only: "0x10", "1e3" or "12 €" are no numbers here.
// The digits before the point have nothing to share with what may follow them
// (only a point can start it), so a field that fails at its end is given up
// after one pass, not after one try per way of splitting its digits.
const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

export function isPlainDecimal(text: string): boolean {
  return DECIMAL.test(text);
}

export function germanDecimal(value: string | null | undefined): string | null {
  const text = trimText(value).replace(/\./g, "").replace(",", ".");
  return isPlainDecimal(text) ? text : null;
}

/**
 * Reads a decimal text divided by 10^shift. Going through the exponent
 * notation lets the runtime round once, so 12345 cents per 100 units
 * become exactly the double nearest to 1.2345.
 */
export function decimalValue(decimal: string | null, shift = 0): number {
  if (decimal === null) return 0;
  const value = Number(shift === 0 ? decimal : `${decimal}e-${shift}`);
  return Number.isFinite(value) ? value || 0 : 0;
}

export function parseGermanNumber(value: string | null | undefined): number {
  if (trimText(value) === "") return 0;
  return decimalValue(germanDecimal(value));
}

export function splitDelimitedLine(line: string): string[] {
  if (line.includes(";")) return line.split(";");
  if (line.includes("\t")) return line.split("\t");
  return line.split("|");
}

// Only the head of the text is looked at: the file type is told by the first
