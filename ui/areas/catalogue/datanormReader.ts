// The DATANORM 4 reader: articles (A/B records with their long texts) and
// services (C records); DATANORM 5 is recognised and refused. A record's
// fields are read in datanormText.ts, its prices in datanormPrices.ts, the
// long texts gathered in datanormLongTexts.ts.

import {
  DEFAULT_UNIT,
  splitLines,
  trimText,
  type CatalogParseResult,
  type ImportedMaterial,
  type ImportedService,
} from "./catalogueRecords";
import { overlongFieldText, MAX_IMPORT_FIELD_CHARS } from "../../lib/importLimits";
import { joinDescription, RecordTexts } from "./datanormLongTexts";
import { DatanormText, isSpace } from "./datanormText";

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

const SEMICOLON = 59;
const LINE_FEED = 10;
const DIGIT_1 = 49;
const DIGIT_2 = 50;
const LETTER_A = 65;
const LETTER_C = 67;
const LETTER_D = 68;
const LETTER_L = 76;
const LETTER_T = 84;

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
