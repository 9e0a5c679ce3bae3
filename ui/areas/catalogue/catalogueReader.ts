// Readers for supplier catalogues: DATANORM 4 files and the firm's own
// delimited lists. Pure functions of the decoded text; the import preview
// decides what happens with the records.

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

const DEFAULT_UNIT = "Stk.";
const DATANORM5_WARNING = "DATANORM-5-Dateien werden nicht unterstützt.";

// Splitting at the pattern itself spares a normalised copy of the whole text,
// which cost a catalogue of 100,000 articles more than the split.
export function splitLines(text: string): string[] {
  return text.split(/\r\n?|\n/);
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

function germanDecimal(value: string | null | undefined): string | null {
  const text = trimText(value).replace(/\./g, "").replace(",", ".");
  return isPlainDecimal(text) ? text : null;
}

/**
 * Reads a decimal text divided by 10^shift. Going through the exponent
 * notation lets the runtime round once, so 12345 cents per 100 units
 * become exactly the double nearest to 1.2345.
 */
function decimalValue(decimal: string | null, shift = 0): number {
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

/** The first field of a DATANORM line when it is a single letter, else "". */
function recordKind(line: string): string {
  return line.length === 1 || line.charCodeAt(1) === SEMICOLON ? line[0] : "";
}

const SEMICOLON = 59;

/**
 * The records of one kind (A or C) with their line numbers, counted over the
 * lines that are not empty, and the text lines of the D and T records joined
 * per number or key in file order.
 */
interface DatanormFile {
  records: string[];
  lineNumbers: number[];
  longTexts: Map<string, string>;
  textBlocks: Map<string, string>;
}

// A catalogue is read in one pass, and text records (most of its lines) are
// not split into all their fields: only the key and the text fields are cut
// out. Splitting every line up front cost most of the time of reading a file.
function readDatanorm(text: string, recordLetter: "A" | "C"): DatanormFile {
  const file: DatanormFile = { records: [], lineNumbers: [], longTexts: new Map(), textBlocks: new Map() };
  let lineNumber = 0;
  for (const rawLine of splitLines(text)) {
    const line = rawLine.trimEnd();
    if (line === "") continue;
    lineNumber += 1;
    const kind = recordKind(line);
    if (kind === recordLetter) {
      file.records.push(line);
      file.lineNumbers.push(lineNumber);
    } else if (kind === "D") {
      addRecordTexts(file.longTexts, line, 4);
    } else if (kind === "T") {
      addRecordTexts(file.textBlocks, line, 3);
    }
  }
  return file;
}

// D records: groups of four from field 3, T records: groups of three from
// field 4; the text is the last field of each group, so field 6 either way.
function addRecordTexts(texts: Map<string, string>, line: string, step: number): void {
  const firstText = 6;
  let key = "";
  let field = 0;
  let start = 0;
  for (;;) {
    const end = line.indexOf(";", start);
    const stop = end === -1 ? line.length : end;
    if (field === 2) {
      key = line.slice(start, stop).trim();
    } else if (field >= firstText && (field - firstText) % step === 0) {
      const text = line.slice(start, stop).trim();
      if (text !== "") {
        const before = texts.get(key);
        texts.set(key, before === undefined ? text : `${before}\n${text}`);
      }
    }
    if (end === -1) return;
    start = end + 1;
    field += 1;
  }
}

function textOf(texts: Map<string, string>, key: string): string {
  return key === "" ? "" : (texts.get(key) ?? "");
}

function joinLines(parts: string[]): string {
  return parts.filter((part) => part !== "").join("\n");
}

function datanorm5Result<T>(): CatalogParseResult<T> {
  return { records: [], errors: [], warnings: [DATANORM5_WARNING] };
}

export function parseDatanorm4Articles(text: string): CatalogParseResult<ImportedMaterial> {
  if (isDatanorm5(text)) return datanorm5Result();
  const file = readDatanorm(text, "A");
  const result: CatalogParseResult<ImportedMaterial> = { records: [], errors: [], warnings: [] };
  const seen = new Set<string>();

  file.records.forEach((line, index) => {
    const fields = line.split(";");
    if (trimText(fields[1]) === "L") return;
    const articleNumber = trimText(fields[2]);
    if (articleNumber === "") {
      result.errors.push(`Zeile ${file.lineNumbers[index]}: DATANORM-4 Artikelnummer fehlt`);
      return;
    }
    if (seen.has(articleNumber)) return;
    seen.add(articleNumber);

    const shortText1 = trimText(fields[4]);
    const shortText2 = trimText(fields[5]);
    const textKey = trimText(fields[12]);
    const description = joinLines([
      shortText2,
      textOf(file.longTexts, articleNumber),
      // The usual layout keeps the long text in T records named by field 12.
      textOf(file.textBlocks, textKey),
    ]);
    const priceMark = trimText(fields[6]);
    const purchasePrice = pricePerUnit(fields[9], fields[7]);
    if (purchasePrice !== 0 && priceMark !== "1" && priceMark !== "2") {
      result.warnings.push(`Artikel ${articleNumber}: unbekanntes Preiskennzeichen ${priceMark || "leer"}`);
    }
    result.records.push({
      articleNumber,
      name: shortText1 || shortText2 || articleNumber,
      description,
      unit: trimText(fields[8]) || DEFAULT_UNIT,
      purchasePrice,
      salePrice: 0,
      supplier: "",
    });
  });

  if (result.records.length === 0) result.warnings.push("Keine DATANORM-4 A-Sätze gefunden.");
  return result;
}

export function parseDatanorm4Services(text: string): CatalogParseResult<ImportedService> {
  if (isDatanorm5(text)) return datanorm5Result();
  const file = readDatanorm(text, "C");
  const result: CatalogParseResult<ImportedService> = { records: [], errors: [], warnings: [] };

  file.records.forEach((line, index) => {
    const fields = line.split(";");
    if (trimText(fields[1]) === "L") return;
    if (!trimText(fields[2]).startsWith("A")) return;
    const serviceNumber = trimText(fields[3]);
    const name = trimText(fields[4]);
    if (serviceNumber === "") {
      result.errors.push(`Zeile ${file.lineNumbers[index]}: DATANORM-4 Leistungsnummer fehlt`);
      return;
    }
    if (name === "") {
      result.errors.push(`Zeile ${file.lineNumbers[index]}: DATANORM-4 Leistungsbezeichnung fehlt (${serviceNumber})`);
      return;
    }
    const textKey = trimText(fields[9]);
    const description = joinLines([textOf(file.textBlocks, textKey), textOf(file.longTexts, serviceNumber)]);
    result.records.push({
      serviceNumber,
      name,
      description,
      unit: trimText(fields[6]) || DEFAULT_UNIT,
      timePerUnit: 0,
      hourlyRate: 0,
      salePrice: 0,
    });
  });

  if (result.records.length === 0) result.warnings.push("Keine DATANORM-4 Leistungssätze (C-A) gefunden.");
  return result;
}

function parseDelimited<T>(
  text: string,
  missingText: string,
  build: (fields: string[]) => T,
): CatalogParseResult<T> {
  const result: CatalogParseResult<T> = { records: [], errors: [], warnings: [] };
  const lines = splitLines(text)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  lines.forEach((line, index) => {
    const fields = splitDelimitedLine(line).map(trimText);
    if (fields.length < 4) {
      result.warnings.push(`Zeile ${index + 1}: zu wenige Felder`);
      return;
    }
    if (fields[0] === "" || fields[1] === "") {
      result.errors.push(`Zeile ${index + 1}: ${missingText}`);
      return;
    }
    result.records.push(build(fields));
  });
  return result;
}

export function parseMaterialImport(text: string): CatalogParseResult<ImportedMaterial> {
  if (isDatanorm5(text)) return datanorm5Result();
  if (isDatanorm4(text)) return parseDatanorm4Articles(text);
  return parseDelimited(text, "Artikelnummer oder Bezeichnung fehlt", (fields) => ({
    articleNumber: fields[0],
    name: fields[1],
    description: fields[2] ?? "",
    unit: fields[3] || DEFAULT_UNIT,
    purchasePrice: parseGermanNumber(fields[4]),
    salePrice: parseGermanNumber(fields[5]),
    supplier: fields[6] ?? "",
  }));
}

export function parseServiceImport(text: string): CatalogParseResult<ImportedService> {
  if (isDatanorm5(text)) return datanorm5Result();
  if (isDatanorm4(text)) {
    if (/(?:^|[\r\n])C;/.test(text)) return parseDatanorm4Services(text);
    return {
      records: [],
      errors: [],
      warnings: [
        "DATANORM-4 Artikeldaten erkannt. Diese Datei enthält keine separat importierbaren Leistungsdatensätze.",
      ],
    };
  }
  return parseDelimited(text, "Leistungsnummer oder Bezeichnung fehlt", (fields) => ({
    serviceNumber: fields[0],
    name: fields[1],
    description: fields[2] ?? "",
    unit: fields[3] || DEFAULT_UNIT,
    timePerUnit: parseGermanNumber(fields[4]),
    hourlyRate: parseGermanNumber(fields[5]),
    salePrice: parseGermanNumber(fields[6]),
  }));
}

// Code page 850, bytes 0x80 to 0xFF; the two invisible ones are escaped.
const CP850_HIGH =
  "ÇüéâäàåçêëèïîìÄÅ" + // 80–8F
  "ÉæÆôöòûùÿÖÜø£Ø×ƒ" + // 90–9F
  "áíóúñÑªº¿®¬½¼¡«»" + // A0–AF
  "░▒▓│┤ÁÂÀ©╣║╗╝¢¥┐" + // B0–BF
  "└┴┬├─┼ãÃ╚╔╩╦╠═╬¤" + // C0–CF
  "ðÐÊËÈıÍÎÏ┘┌█▄¦Ì▀" + // D0–DF
  "ÓßÔÒõÕµþÞÚÛÙýÝ¯´" + // E0–EF
  "\u00ad±‗¾¶§÷¸°¨·¹³²■\u00a0"; // F0–FF

const CP850_CODES = (() => {
  const codes = new Uint16Array(256);
  for (let i = 0; i < 128; i++) codes[i] = i;
  for (let i = 0; i < 128; i++) codes[128 + i] = CP850_HIGH.charCodeAt(i);
  return codes;
})();

// Handing the code units to a UTF-16 decoder is several times faster than
// building the string with String.fromCharCode; Uint16Array is in the
// platform's byte order, so that shortcut is only taken on little-endian ones.
const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
const DECODE_CHUNK = 8192;

export function decodeCp850(bytes: Uint8Array | ArrayBuffer | ArrayLike<number>): string {
  const input =
    bytes instanceof Uint8Array ? bytes : bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : Uint8Array.from(bytes);
  const codes = new Uint16Array(input.length);
  for (let i = 0; i < input.length; i++) codes[i] = CP850_CODES[input[i]];
  if (LITTLE_ENDIAN) return new TextDecoder("utf-16le", { ignoreBOM: true }).decode(codes);
  let text = "";
  for (let start = 0; start < codes.length; start += DECODE_CHUNK) {
    text += String.fromCharCode(...codes.subarray(start, start + DECODE_CHUNK));
  }
  return text;
}
