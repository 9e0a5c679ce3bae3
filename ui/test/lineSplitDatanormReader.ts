// The DATANORM 4 reader as it was before it learned to scan the text in one
// pass: every line split off, every A and C record split into all its fields,
// numbers checked by pattern. Kept only as the oracle the scanning reader is
// compared against; nothing in the application imports it.

import type { CatalogParseResult, ImportedMaterial, ImportedService } from "../areas/catalogue/catalogueRecords";

const DEFAULT_UNIT = "Stk.";
const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;
const SEMICOLON = 59;

function trimText(value: string | null | undefined): string {
  return (value ?? "").trim();
}

function germanDecimal(value: string | null | undefined): string | null {
  const text = trimText(value).replace(/\./g, "").replace(",", ".");
  return DECIMAL.test(text) ? text : null;
}

function decimalValue(decimal: string | null, shift = 0): number {
  if (decimal === null) return 0;
  const value = Number(shift === 0 ? decimal : `${decimal}e-${shift}`);
  return Number.isFinite(value) ? value || 0 : 0;
}

function datanormPriceDecimal(field: string | undefined): { decimal: string | null; shift: number } {
  const text = trimText(field);
  if (text === "") return { decimal: null, shift: 0 };
  if (text.includes(",")) return { decimal: germanDecimal(text), shift: 0 };
  return { decimal: DECIMAL.test(text) ? text : null, shift: 2 };
}

function priceUnitExponent(field: string | undefined): number {
  const text = trimText(field);
  return text === "1" ? 1 : text === "2" ? 2 : text === "3" ? 3 : 0;
}

function pricePerUnit(priceField: string | undefined, priceUnitField: string | undefined): number {
  const price = datanormPriceDecimal(priceField);
  return decimalValue(price.decimal, price.shift + priceUnitExponent(priceUnitField));
}

function recordKind(line: string): string {
  return line.length === 1 || line.charCodeAt(1) === SEMICOLON ? line[0] : "";
}

interface DatanormFile {
  records: string[];
  lineNumbers: number[];
  longTexts: Map<string, string>;
  textBlocks: Map<string, string>;
}

function readDatanorm(text: string, recordLetter: "A" | "C"): DatanormFile {
  const file: DatanormFile = { records: [], lineNumbers: [], longTexts: new Map(), textBlocks: new Map() };
  let lineNumber = 0;
  for (const rawLine of text.split(/\r\n?|\n/)) {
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

function addRecordTexts(texts: Map<string, string>, line: string, step: number): void {
  const fields = line.split(";");
  const key = trimText(fields[2]);
  for (let field = 6; field < fields.length; field += step) {
    const text = fields[field].trim();
    if (text === "") continue;
    const before = texts.get(key);
    texts.set(key, before === undefined ? text : `${before}\n${text}`);
  }
}

function textOf(texts: Map<string, string>, key: string): string {
  return key === "" ? "" : (texts.get(key) ?? "");
}

function joinLines(parts: string[]): string {
  return parts.filter((part) => part !== "").join("\n");
}

function isDatanorm5(text: string): boolean {
  const first = text.split(/\r\n?|\n/).find((line) => line.trim() !== "") ?? "";
  const fields = first.split(";");
  return fields.length > 1 && trimText(fields[0]) === "V" && /^05\d$/.test(trimText(fields[1]));
}

function datanorm5Result<T>(): CatalogParseResult<T> {
  return { records: [], errors: [], warnings: ["DATANORM-5-Dateien werden nicht unterstützt."] };
}

export function lineSplitDatanorm4Articles(text: string): CatalogParseResult<ImportedMaterial> {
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

export function lineSplitDatanorm4Services(text: string): CatalogParseResult<ImportedService> {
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
