// The DATANORM 4 reader: articles (A/B records with their long texts) and
// services (C records); DATANORM 5 is recognised and refused.

import {
  DEFAULT_UNIT,
  decimalValue,
  germanDecimal,
  isPlainDecimal,
  splitLines,
  trimText,
  type CatalogParseResult,
  type ImportedMaterial,
  type ImportedService,
} from "./catalogueRecords";
import { overlongFieldText, MAX_IMPORT_FIELD_CHARS } from "../../lib/importLimits";

const DATANORM5_WARNING = "DATANORM-5-Dateien werden nicht unterstützt.";

// line, and a catalogue is not split twice to find it.
function firstNonEmptyLine(text: string): string {
  const lineBreak = /\r\n?|\n/g;
  let start = 0;
  for (;;) {
    const found = lineBreak.exec(text);
    const line = text.slice(start, found ? found.index : text.length);
    if (line.trim() !== "") return line;
    if (!found) return "";
    start = lineBreak.lastIndex;
  }
}

/**
 * DATANORM 5 also starts with a V record and carries "A;N;" lines, but its
 * fields sit elsewhere; reading it as version 4 would give wrong prices.
 * Its version field is three digits ("050"); a version 4 header can hold a
 * date there (050325), which must not count.
 */
export function isDatanorm5(text: string): boolean {
  const fields = firstNonEmptyLine(text).split(";");
  return fields.length > 1 && trimText(fields[0]) === "V" && /^05\d$/.test(trimText(fields[1]));
}

export function isDatanorm4(text: string): boolean {
  if (isDatanorm5(text)) return false;
  const first = firstNonEmptyLine(text);
  if (!first.startsWith("V")) return false;
  if (/04[A-Z]{3}\s*$/.test(first)) return true;
  return /(?:^|[\r\n])A;[NALX];/.test(text);
}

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

function pricePerUnit(priceField: string | undefined, priceUnitField: string | undefined): number {
  const price = datanormPriceDecimal(priceField);
  return decimalValue(price.decimal, price.shift + priceUnitExponent(priceUnitField));
}

const SEMICOLON = 59;
const LINE_FEED = 10;
const DIGIT_0 = 48;
const DIGIT_1 = 49;
const DIGIT_2 = 50;
const DIGIT_9 = 57;
const PLUS = 43;
const MINUS = 45;
const POINT = 46;
const COMMA = 44;
const LETTER_A = 65;
const LETTER_C = 67;
const LETTER_D = 68;
const LETTER_L = 76;
const LETTER_T = 84;

/** The white space String.prototype.trim removes, so cut fields trim alike. */
function isSpace(code: number): boolean {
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
class DatanormText {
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

/** FNV-1a over the UTF-16 code units between start and end. */
function hashOf(text: string, start: number, end: number): number {
  let hash = 0x811c9dc5;
  for (let i = start; i < end; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash >>> 1;
}

function powerOfTwoFrom(count: number): number {
  let size = 1024;
  while (size < count) size *= 2;
  return size;
}

function grown(array: Int32Array<ArrayBuffer>): Int32Array<ArrayBuffer> {
  const larger = new Int32Array(array.length * 2);
  larger.set(array);
  return larger;
}

/**
 * The text lines of the D or T records, gathered per number or key in file
 * order. Only their places in the text are kept, in one list linked per
 * entry, and cut out when a record's description is joined: strings and
 * lists made per line and per number lived through the whole read, and
 * moving them about the heap cost more than the reading.
 */
class RecordTexts {
  // The numbers and keys are found by their place in the text: a hash of the
  // characters and a comparison in place, so that a number is cut out of the
  // text only once, when it is new.
  private readonly keys: string[] = [];
  private hashes: Int32Array<ArrayBuffer>;
  private slots: Int32Array<ArrayBuffer>;
  private firstLine: Int32Array<ArrayBuffer>;
  private lastLine: Int32Array<ArrayBuffer>;
  /** The characters of an entry's lines, a line feed after each included. */
  private textChars: Int32Array<ArrayBuffer>;
  /** Set once an article took the number: the first record of a number wins. */
  private takenBy: Int32Array<ArrayBuffer>;
  private lineCount = 0;
  private lineStart: Int32Array<ArrayBuffer>;
  private lineEnd: Int32Array<ArrayBuffer>;
  private nextLine: Int32Array<ArrayBuffer>;
  // D records follow their article: the last key is compared in place first.
  private lastKey = "";
  private lastEntry = -1;

  /** Sized for the expected numbers and lines, so that a large file grows the lists seldom. */
  constructor(expectedEntries: number, expectedLines: number) {
    const entries = powerOfTwoFrom(expectedEntries);
    const lines = powerOfTwoFrom(expectedLines);
    this.hashes = new Int32Array(entries);
    this.slots = new Int32Array(entries * 2);
    this.firstLine = new Int32Array(entries);
    this.lastLine = new Int32Array(entries);
    this.textChars = new Int32Array(entries);
    this.takenBy = new Int32Array(entries);
    this.lineStart = new Int32Array(lines);
    this.lineEnd = new Int32Array(lines);
    this.nextLine = new Int32Array(lines);
  }

  /** The entry of the key between start and end (trimmed here), made on first use. */
  entryAt(text: string, start: number, end: number): number {
    while (start < end && isSpace(text.charCodeAt(start))) start++;
    while (end > start && isSpace(text.charCodeAt(end - 1))) end--;
    const length = end - start;
    if (this.lastEntry !== -1 && length === this.lastKey.length && text.startsWith(this.lastKey, start)) {
      return this.lastEntry;
    }
    const hash = hashOf(text, start, end);
    const { keys, hashes, slots } = this;
    const mask = slots.length - 1;
    let slot = hash & mask;
    for (;;) {
      const found = slots[slot] - 1;
      if (found === -1) break;
      if (hashes[found] === hash && keys[found].length === length && text.startsWith(keys[found], start)) {
        this.lastKey = keys[found];
        this.lastEntry = found;
        return found;
      }
      slot = (slot + 1) & mask;
    }
    const key = text.slice(start, end);
    const entry = keys.length;
    keys.push(key);
    if (entry === this.firstLine.length) {
      this.firstLine = grown(this.firstLine);
      this.lastLine = grown(this.lastLine);
      this.textChars = grown(this.textChars);
      this.takenBy = grown(this.takenBy);
      this.hashes = grown(this.hashes);
    }
    this.firstLine[entry] = -1;
    this.lastLine[entry] = -1;
    this.textChars[entry] = 0;
    this.takenBy[entry] = 0;
    this.hashes[entry] = hash;
    slots[slot] = entry + 1;
    if (keys.length * 2 > slots.length) this.rehash();
    this.lastKey = key;
    this.lastEntry = entry;
    return entry;
  }

  private rehash(): void {
    const slots = new Int32Array(this.slots.length * 2);
    const mask = slots.length - 1;
    for (let entry = 0; entry < this.keys.length; entry++) {
      let slot = this.hashes[entry] & mask;
      while (slots[slot] !== 0) slot = (slot + 1) & mask;
      slots[slot] = entry + 1;
    }
    this.slots = slots;
  }

  /** The key of the entry entryAt gave last. */
  get lastKeyRead(): string {
    return this.lastKey;
  }

  /** Marks the entry as taken; false when it was taken before. */
  take(entry: number): boolean {
    if (this.takenBy[entry] !== 0) return false;
    this.takenBy[entry] = 1;
    return true;
  }

  /**
   * Adds the text fields 6, 6 + step, … of the record between start and end:
   * D records hold groups of four from field 3, T records groups of three
   * from field 4, the text being the last field of each group.
   */
  add(text: string, start: number, end: number, step: number): void {
    let keyStart = start;
    let keyEnd = start;
    let entry = -1;
    let field = 0;
    let from = start;
    for (let i = start; i <= end; ) {
      let next = text.indexOf(";", i);
      if (next === -1 || next > end) next = end;
      i = next;
      if (field === 2) {
        keyStart = from;
        keyEnd = i;
      } else if (field >= 6 && (field - 6) % step === 0) {
        let textStart = from;
        let textEnd = i;
        while (textStart < textEnd && isSpace(text.charCodeAt(textStart))) textStart++;
        while (textEnd > textStart && isSpace(text.charCodeAt(textEnd - 1))) textEnd--;
        if (textStart < textEnd) {
          if (entry === -1) entry = this.entryAt(text, keyStart, keyEnd);
          this.addLine(entry, textStart, textEnd);
        }
      }
      field += 1;
      from = i + 1;
      i += 1;
    }
  }

  private addLine(entry: number, start: number, end: number): void {
    const line = this.lineCount++;
    if (line === this.lineStart.length) {
      this.lineStart = grown(this.lineStart);
      this.lineEnd = grown(this.lineEnd);
      this.nextLine = grown(this.nextLine);
    }
    this.lineStart[line] = start;
    this.lineEnd[line] = end;
    this.nextLine[line] = -1;
    const last = this.lastLine[entry];
    if (last === -1) this.firstLine[entry] = line;
    else this.nextLine[last] = line;
    this.lastLine[entry] = line;
    this.textChars[entry] += end - start + 1;
  }

  /** How long the entry's lines are when joined, with one line feed too many. */
  charsOf(entry: number): number {
    return entry === -1 ? 0 : this.textChars[entry];
  }

  /** The entry of the key, -1 when no line was given for it. */
  entryOf(key: string): number {
    if (key === "") return -1;
    const { keys, hashes, slots } = this;
    const hash = hashOf(key, 0, key.length);
    const mask = slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const found = slots[slot] - 1;
      if (found === -1) return -1;
      if (hashes[found] === hash && keys[found] === key) return found;
    }
  }

  /** Appends the entry's lines to parts. */
  collect(text: string, entry: number, parts: string[]): void {
    if (entry === -1) return;
    for (let line = this.firstLine[entry]; line !== -1; line = this.nextLine[line]) {
      parts.push(text.slice(this.lineStart[line], this.lineEnd[line]));
    }
  }
}

// One list for every description; a list per record would live only to be joined.
const descriptionParts: string[] = [];

/** The non-empty parts joined by line feeds. */
function joinDescription(
  text: string,
  first: string,
  firstTexts: RecordTexts,
  firstEntry: number,
  lastTexts: RecordTexts,
  lastEntry: number,
): string {
  const parts = descriptionParts;
  parts.length = 0;
  if (first !== "") parts.push(first);
  firstTexts.collect(text, firstEntry, parts);
  lastTexts.collect(text, lastEntry, parts);
  const description = parts.length === 1 ? parts[0] : parts.join("\n");
  parts.length = 0;
  return description;
}

/**
 * A DATANORM file read in one pass: each record of the wanted kind (A or C)
 * is handed over with its line number, counted over the lines that are not
 * empty, while the D and T text lines are gathered. A description needs
 * every text line of the file, later ones included, so descriptions are
 * joined after the pass.
 */
interface DatanormFile {
  record: DatanormText;
  longTexts: RecordTexts;
  textBlocks: RecordTexts;
}

function readDatanorm(
  text: string,
  recordLetter: number,
  onRecord: (file: DatanormFile, start: number, end: number, lineNumber: number) => void,
): DatanormFile {
  // A supplier's file holds about one article per 200 characters and one D
  // line per 80; text blocks are few.
  const file: DatanormFile = {
    record: new DatanormText(text),
    longTexts: new RecordTexts(text.length / 200, text.length / 80),
    textBlocks: new RecordTexts(0, 0),
  };
  const length = text.length;
  // Line breaks are CR LF, LF or a lone CR; the next of each kind is kept
  // so that the text is searched once for each.
  let nextFeed = -1;
  let nextReturn = -1;
  let lineNumber = 0;
  for (let start = 0; start <= length; ) {
    if (nextFeed < start) {
      nextFeed = text.indexOf("\n", start);
      if (nextFeed === -1) nextFeed = length;
    }
    if (nextReturn < start) {
      nextReturn = text.indexOf("\r", start);
      if (nextReturn === -1) nextReturn = length;
    }
    let lineEnd: number;
    let next: number;
    if (nextReturn < nextFeed) {
      lineEnd = nextReturn;
      next = text.charCodeAt(nextReturn + 1) === LINE_FEED ? nextReturn + 2 : nextReturn + 1;
    } else {
      lineEnd = nextFeed;
      next = nextFeed + 1;
    }
    let end = lineEnd;
    while (end > start && isSpace(text.charCodeAt(end - 1))) end--;
    if (end > start) {
      lineNumber += 1;
      if (end - start > MAX_IMPORT_FIELD_CHARS) refuseLongField(text, start, end, lineNumber);
      if (end - start === 1 || text.charCodeAt(start + 1) === SEMICOLON) {
        const kind = text.charCodeAt(start);
        if (kind === recordLetter) {
          onRecord(file, start, end, lineNumber);
        } else if (kind === LETTER_D) {
          file.longTexts.add(text, start, end, 4);
        } else if (kind === LETTER_T) {
          file.textBlocks.add(text, start, end, 3);
        }
      }
    }
    start = next;
  }
  return file;
}

// Only a line longer than the bound can hold such a field, so only those are
// looked at field by field.
function refuseLongField(text: string, start: number, end: number, lineNumber: number): void {
  for (let from = start; from <= end; ) {
    let next = text.indexOf(";", from);
    if (next === -1 || next > end) next = end;
    if (next - from > MAX_IMPORT_FIELD_CHARS) throw new Error(overlongFieldText(`Zeile ${lineNumber}`));
    from = next + 1;
  }
}

export function datanorm5Result<T>(): CatalogParseResult<T> {
  return { records: [], errors: [], warnings: [DATANORM5_WARNING] };
}

export function parseDatanorm4Articles(text: string): CatalogParseResult<ImportedMaterial> {
  if (isDatanorm5(text)) return datanorm5Result();
  const result: CatalogParseResult<ImportedMaterial> = { records: [], errors: [], warnings: [] };
  // Per record: short text 2, the entry of its article number, the key of its T block.
  const firstParts: string[] = [];
  const articles: number[] = [];
  const blockKeys: string[] = [];

  const file = readDatanorm(text, LETTER_A, ({ record, longTexts }, start, end, lineNumber) => {
    record.cutFields(start, end, 13);
    if (record.is(1, LETTER_L)) return;
    const numberStart = record.trimmedStart(2);
    const numberEnd = record.trimmedEnd(2, numberStart);
    if (numberStart === numberEnd) {
      result.errors.push(`Zeile ${lineNumber}: DATANORM-4 Artikelnummer fehlt`);
      return;
    }
    // Looked up in the table of D lines, which then find it as the last key.
    const article = longTexts.entryAt(text, numberStart, numberEnd);
    if (!longTexts.take(article)) return;
    const articleNumber = longTexts.lastKeyRead;

    const shortText1 = record.value(4);
    const shortText2 = record.value(5);
    const purchasePrice = record.pricePerUnit(9, 7);
    if (purchasePrice !== 0 && !record.is(6, DIGIT_1) && !record.is(6, DIGIT_2)) {
      result.warnings.push(`Artikel ${articleNumber}: unbekanntes Preiskennzeichen ${record.value(6) || "leer"}`);
    }
    firstParts.push(shortText2);
    articles.push(article);
    // The usual layout keeps the long text in T records named by field 12.
    blockKeys.push(record.value(12));
    result.records.push({
      articleNumber,
      name: shortText1 || shortText2 || articleNumber,
      description: "",
      unit: record.value(8) || DEFAULT_UNIT,
      purchasePrice,
      salePrice: 0,
      supplier: "",
    });
  });

  const { longTexts, textBlocks } = file;
  result.records.forEach((material, index) => {
    const blockEntry = textBlocks.entryOf(blockKeys[index]);
    // A description joins every D or T line of its number, so many short
    // lines can make one field beyond the bound as well.
    const chars = firstParts[index].length + longTexts.charsOf(articles[index]) + textBlocks.charsOf(blockEntry);
    if (chars > MAX_IMPORT_FIELD_CHARS) throw new Error(overlongFieldText(`Artikel ${material.articleNumber}`));
    material.description = joinDescription(
      text,
      firstParts[index],
      longTexts,
      articles[index],
      textBlocks,
      blockEntry,
    );
  });
  if (result.records.length === 0) result.warnings.push("Keine DATANORM-4 A-Sätze gefunden.");
  return result;
}

export function parseDatanorm4Services(text: string): CatalogParseResult<ImportedService> {
  if (isDatanorm5(text)) return datanorm5Result();
  const result: CatalogParseResult<ImportedService> = { records: [], errors: [], warnings: [] };
  const textKeys: string[] = [];

  const file = readDatanorm(text, LETTER_C, ({ record }, start, end, lineNumber) => {
    record.cutFields(start, end, 10);
    if (record.is(1, LETTER_L)) return;
    if (!record.startsWith(2, LETTER_A)) return;
    const serviceNumber = record.value(3);
    const name = record.value(4);
    if (serviceNumber === "") {
      result.errors.push(`Zeile ${lineNumber}: DATANORM-4 Leistungsnummer fehlt`);
      return;
    }
    if (name === "") {
      result.errors.push(`Zeile ${lineNumber}: DATANORM-4 Leistungsbezeichnung fehlt (${serviceNumber})`);
      return;
    }
    textKeys.push(record.value(9));
    result.records.push({
      serviceNumber,
      name,
      description: "",
      unit: record.value(6) || DEFAULT_UNIT,
      timePerUnit: 0,
      hourlyRate: 0,
      salePrice: 0,
    });
  });

  const { longTexts, textBlocks } = file;
  result.records.forEach((service, index) => {
    const blockEntry = textBlocks.entryOf(textKeys[index]);
    const longTextEntry = longTexts.entryOf(service.serviceNumber);
    if (textBlocks.charsOf(blockEntry) + longTexts.charsOf(longTextEntry) > MAX_IMPORT_FIELD_CHARS) {
      throw new Error(overlongFieldText(`Leistung ${service.serviceNumber}`));
    }
    service.description = joinDescription(text, "", textBlocks, blockEntry, longTexts, longTextEntry);
  });
  if (result.records.length === 0) result.warnings.push("Keine DATANORM-4 Leistungssätze (C-A) gefunden.");
  return result;
}

