// Reading a supplier catalogue: the reader is chosen by the file's content
// (DATANORM 5 refused, DATANORM 4, or the firm's own delimited list). Pure
// functions of the decoded text; the import preview decides what happens with
// the records.

import {
  DEFAULT_UNIT,
  parseGermanNumber,
  splitDelimitedLine,
  splitLines,
  trimText,
  type CatalogParseResult,
  type ImportedMaterial,
  type ImportedService,
} from "./catalogueRecords";
import { overlongFieldText, MAX_IMPORT_FIELD_CHARS } from "../../lib/importLimits";
import { datanorm5Result, isDatanorm4, isDatanorm5, parseDatanorm4Articles, parseDatanorm4Services } from "./datanormReader";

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
    // Only a line longer than the bound can hold such a field.
    if (line.length > MAX_IMPORT_FIELD_CHARS && fields.some((field) => field.length > MAX_IMPORT_FIELD_CHARS)) {
      throw new Error(overlongFieldText(`Zeile ${index + 1}`));
    }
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

