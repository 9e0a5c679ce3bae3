import { pricePerUnit } from "./datanormPrices";

const DIGIT_0 = 48;
const DIGIT_9 = 57;
const PLUS = 43;
const MINUS = 45;
const POINT = 46;
const COMMA = 44;

/** The white space String.prototype.trim removes, so cut fields trim alike. */
export function isSpace(code: number): boolean {
  if (code <= 32) return code === 32 || (code >= 9 && code <= 13);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/**
 * A catalogue is read by positions in its text: line breaks are found with
 * indexOf, fields and white space by their character codes, and only the
 * values a record keeps are cut out. Splitting into lines and then into fields made
 * two arrays and a string per line and per field, and their collection took
 * longer than the reading itself.
 */
export class DatanormText {
  /** Bounds of the fields of the record being read; absent fields are empty. */
  readonly fieldStart = new Int32Array(13);
  readonly fieldEnd = new Int32Array(13);

  constructor(readonly text: string) {}

  /** Cuts the fields 0 to count-1 of the record between start and end. */
  cutFields(start: number, end: number, count: number): void {
    const { text, fieldStart, fieldEnd } = this;
    let field = 0;
    fieldStart[0] = start;
    for (let i = text.indexOf(";", start); i !== -1 && i < end; i = text.indexOf(";", i + 1)) {
      fieldEnd[field] = i;
      field += 1;
      if (field === count) return;
      fieldStart[field] = i + 1;
    }
    fieldEnd[field] = end;
    for (field += 1; field < count; field++) {
      fieldStart[field] = end;
      fieldEnd[field] = end;
    }
  }

  /** Start of the trimmed field. */
  trimmedStart(field: number): number {
    const { text } = this;
    let start = this.fieldStart[field];
    const end = this.fieldEnd[field];
    while (start < end && isSpace(text.charCodeAt(start))) start++;
    return start;
  }

  /** End of the trimmed field, given its trimmed start. */
  trimmedEnd(field: number, start: number): number {
    const { text } = this;
    let end = this.fieldEnd[field];
    while (end > start && isSpace(text.charCodeAt(end - 1))) end--;
    return end;
  }

  value(field: number): string {
    const start = this.trimmedStart(field);
    return this.text.slice(start, this.trimmedEnd(field, start));
  }

  /** True when the trimmed field is exactly the one character. */
  is(field: number, code: number): boolean {
    const start = this.trimmedStart(field);
    return this.trimmedEnd(field, start) === start + 1 && this.text.charCodeAt(start) === code;
  }

  startsWith(field: number, code: number): boolean {
    const start = this.trimmedStart(field);
    return start < this.fieldEnd[field] && this.text.charCodeAt(start) === code;
  }

  priceUnitExponent(field: number): number {
    const start = this.trimmedStart(field);
    if (this.trimmedEnd(field, start) !== start + 1) return 0;
    const digit = this.text.charCodeAt(start) - DIGIT_0;
    return digit >= 1 && digit <= 3 ? digit : 0;
  }

  /**
   * The price per unit of a DATANORM price field. Fields of at most 15
   * significant digits are read here: their digits make an exact integer and
   * 10^n up to 10^22 is exact too, so the one division rounds the same as
   * reading the decimal text would. Anything else takes the general way.
   */
  pricePerUnit(priceField: number, unitField: number): number {
    const { text } = this;
    const start = this.trimmedStart(priceField);
    const end = this.trimmedEnd(priceField, start);
    if (start === end) return 0;
    const unitExponent = this.priceUnitExponent(unitField);
    let german = false;
    for (let i = start; i < end; i++) {
      if (text.charCodeAt(i) === COMMA) {
        german = true;
        break;
      }
    }
    let i = start;
    const sign = text.charCodeAt(i);
    if (sign === PLUS || sign === MINUS) i++;
    let digits = 0;
    let significant = 0;
    let fraction = -1;
    let integer = 0;
    for (; i < end; i++) {
      const code = text.charCodeAt(i);
      if (code >= DIGIT_0 && code <= DIGIT_9) {
        digits++;
        if (integer !== 0 || code !== DIGIT_0) significant++;
        integer = integer * 10 + (code - DIGIT_0);
        if (fraction >= 0) fraction++;
      } else if (german ? code === COMMA : code === POINT) {
        if (fraction >= 0) break;
        fraction = 0;
      } else if (!(german && code === POINT)) {
        break;
      }
    }
    const exponent = (fraction < 0 ? 0 : fraction) + unitExponent + (german ? 0 : 2);
    if (i < end || digits === 0 || significant > 15 || exponent > 22) {
      return pricePerUnit(text.slice(start, end), String(unitExponent));
    }
    const value = exponent === 0 ? integer : integer / 10 ** exponent;
    return (sign === MINUS ? -value : value) || 0;
  }
}
