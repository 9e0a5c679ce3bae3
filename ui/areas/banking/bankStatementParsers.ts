import { refuseOversizedStatement } from "../../lib/statementLimits";
import { nextTask, runSteps, runStepsPaused } from "../../lib/nextTask";
import { decodeGaebXmlBytes } from "../catalogue/gaebDecoding";
import { CAMT_UNREADABLE_TEXT, camtRows } from "./bankStatementCamt";
import { csvRows, readBankCsv } from "./bankStatementCsv";
import type { StatementRows } from "./bankStatementRows";

// A bank statement file as the import reads it: its kind told by its name,
// its bytes decoded, and its rows read by the CSV reader (bankStatementCsv.ts)
// or the CAMT reader (bankStatementCamt.ts) into the rows and fingerprints
// of bankStatementRows.ts.

export const NOT_A_STATEMENT_TEXT = "Die Datei ist kein Kontoauszug im CSV- oder CAMT-Format.";

export type StatementFileType = "CSV" | "CAMT";

export function statementFileType(fileName: string): StatementFileType {
  const name = fileName.toLowerCase();
  return name.endsWith(".xml") || name.includes("camt") ? "CAMT" : "CSV";
}

// German bank CSVs usually come in Windows-1252; read as UTF-8 their umlauts
// would all become the same replacement character and "Müller" and "Möller"
// would share a fingerprint. Valid UTF-8 stays UTF-8; CAMT names its encoding
// in the XML declaration.
export function decodeStatementBytes(bytes: Uint8Array, fileType: StatementFileType): string {
  if (fileType === "CAMT") {
    try {
      return decodeGaebXmlBytes(bytes);
    } catch {
      throw new Error(CAMT_UNREADABLE_TEXT);
    }
  }
  return runSteps(csvText(bytes));
}

// A CSV of 25 MB took half a second to decode at once; it is decoded a few
// megabytes at a time, the window having its turn between.
const DECODE_PIECE_BYTES = 4 << 20;

function* decodedInPieces(bytes: Uint8Array, encoding: string, fatal: boolean): Generator<void, string, void> {
  const decoder = new TextDecoder(encoding, { fatal });
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += DECODE_PIECE_BYTES) {
    parts.push(decoder.decode(bytes.subarray(at, at + DECODE_PIECE_BYTES), { stream: true }));
    yield;
  }
  parts.push(decoder.decode());
  return parts.join("");
}

function* csvText(bytes: Uint8Array): Generator<void, string, void> {
  try {
    return yield* decodedInPieces(bytes, "utf-8", true);
  } catch {
    return yield* decodedInPieces(bytes, "windows-1252", false);
  }
}

export interface ParsedStatement extends StatementRows {
  fileType: StatementFileType;
}

// The file is no PDF and within the size bound.
function refuseNonStatement(bytes: Uint8Array): void {
  refuseOversizedStatement(bytes.length);
  const head = String.fromCharCode(...bytes.subarray(0, 5));
  if (head === "%PDF-") throw new Error(NOT_A_STATEMENT_TEXT);
}

export function parseStatementFile(fileName: string, bytes: Uint8Array): ParsedStatement {
  const fileType = statementFileType(fileName);
  refuseNonStatement(bytes);
  const text = decodeStatementBytes(bytes, fileType);
  return { fileType, ...(fileType === "CAMT" ? runSteps(camtRows(text)) : readBankCsv(text)) };
}

// The page's reading of a chosen file: the same, in stretches of a few
// tens of milliseconds with the window answering between them.
export async function readStatementFile(fileName: string, bytes: Uint8Array): Promise<ParsedStatement> {
  const fileType = statementFileType(fileName);
  refuseNonStatement(bytes);
  if (fileType === "CAMT") {
    const xml = decodeStatementBytes(bytes, fileType);
    await nextTask();
    return { fileType, ...(await runStepsPaused(camtRows(xml))) };
  }
  const text = await runStepsPaused(csvText(bytes));
  return { fileType, ...(await runStepsPaused(csvRows(text))) };
}
