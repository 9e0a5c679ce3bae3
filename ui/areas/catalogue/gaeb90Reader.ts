import { MAX_IMPORT_FIELD_CHARS } from "../../lib/importLimits";
import { eachLine } from "./catalogueRecords";
import { MAX_TENDER_POSITIONS, overlongTenderFieldText, TOO_MANY_POSITIONS_TEXT } from "./gaebLimits";
import { DEFAULT_NAME, DEFAULT_UNIT, type GaebTender, type TenderPosition } from "./gaebTender";

// Fixed-column GAEB 90 tenders, read record by record.

// GAEB 90 columns, counted from 1 as in the format description.
function columns(line: string, from: number, to: number): string {
  return line.slice(from - 1, to);
}

/** Groups of one mask letter ("1122PPPPI": levels 1 and 2, position, index). */
type OrdinalMask = Array<{ start: number; end: number }>;

function readOrdinalMask(maskText: string): OrdinalMask | null {
  if (!/^[1-9PI ]{9}$/.test(maskText) || !maskText.includes("P")) return null;
  const groups: OrdinalMask = [];
  for (let i = 0; i < maskText.length; i++) {
    if (maskText[i] === " ") continue;
    const last = groups[groups.length - 1];
    if (last && last.end === i && maskText[last.start] === maskText[i]) last.end = i + 1;
    else groups.push({ start: i, end: i + 1 });
  }
  return groups;
}

function gaeb90Ordinal(field: string, mask: OrdinalMask | null, runningNumber: number): string {
  const parts = mask
    ? mask.map((group) => field.slice(group.start, group.end).trim())
    : field.trim().split(/\s+/);
  const ordinal = parts.filter((part) => part !== "").join(".");
  return ordinal || String(runningNumber);
}

function gaeb90Quantity(field: string): number {
  const text = field.trim();
  // Three implied decimals; the exponent form lets the runtime round once.
  if (!/^[+-]?\d+(\.\d*)?$/.test(text)) return 0;
  return Number(`${text}e-3`) || 0;
}

function isPositionRecord(kind: string): boolean {
  return /^2[1-9]$/.test(kind);
}

export interface Gaeb90Reading {
  /** Reads the next line; answers the refused tender when the file is refused there, else null. */
  line: (record: string) => GaebTender | null;
  /** The tender once every line is read. */
  finish: () => GaebTender;
}

/**
 * GAEB 90 read line by line, so that a file read in slices is read no
 * further than the line it is refused at.
 */
export function gaeb90Reading(): Gaeb90Reading {
  const positions: TenderPosition[] = [];
  let mask: OrdinalMask | null = null;
  let open: { position: TenderPosition; lines: string[]; chars: number } | null = null;

  const finishPosition = () => {
    if (open) open.position.description = open.lines.join("\n");
    open = null;
  };
  const refused = (error: string): GaebTender => ({ ...gaeb90Tender([]), warnings: [], errors: [error] });

  // Lines are counted without the empty ones; each is padded to its 80
  // columns only when it is read.
  let lineNumber = 0;
  const line = (record: string): GaebTender | null => {
    if (record.trim() === "") return null;
    lineNumber += 1;
    // A record has 80 columns; a line of more than the bound is no record,
    // and whatever it holds must not reach the page.
    if (record.length > MAX_IMPORT_FIELD_CHARS) return refused(overlongTenderFieldText(`Zeile ${lineNumber}`));
    const padded = record.padEnd(80, " ");
    const kind = columns(padded, 1, 2);
    if (kind === "00") mask = readOrdinalMask(columns(padded, 63, 71));
    if (kind === "21") {
      finishPosition();
      if (positions.length === MAX_TENDER_POSITIONS) return refused(TOO_MANY_POSITIONS_TEXT);
      const runningNumber = positions.length + 1;
      const position: TenderPosition = {
        id: `gaeb90-${runningNumber}`,
        ordinal: gaeb90Ordinal(columns(padded, 3, 11), mask, runningNumber),
        name: DEFAULT_NAME,
        description: "",
        unit: columns(padded, 35, 38).trim() || DEFAULT_UNIT,
        quantity: gaeb90Quantity(columns(padded, 24, 34)),
        unitPrice: 0,
        totalPrice: 0,
        selectedForServiceCatalog: false,
      };
      positions.push(position);
      open = { position, lines: [], chars: 0 };
    } else if (!isPositionRecord(kind)) {
      // Texts of a following title or remark (records 11, 12, 20, 31 …) use the
      // same text records and must not end up in the position before them.
      finishPosition();
    } else if (open && (kind === "25" || kind === "26")) {
      const content = columns(padded, 3, 72).trim();
      if (content === "") return null;
      if (kind === "25") {
        open.position.name = content;
        return null;
      }
      // Many long-text records make one field: the position's long text.
      open.chars += content.length + 1;
      if (open.chars > MAX_IMPORT_FIELD_CHARS) return refused(overlongTenderFieldText(`Position ${open.position.ordinal}`));
      open.lines.push(content);
    }
    return null;
  };
  return {
    line,
    finish: () => {
      finishPosition();
      return gaeb90Tender(positions);
    },
  };
}

export function parseGaeb90(text: string): GaebTender {
  const reading = gaeb90Reading();
  for (const record of eachLine(text)) {
    const refused = reading.line(record);
    if (refused) return refused;
  }
  return reading.finish();
}

function gaeb90Tender(positions: TenderPosition[]): GaebTender {
  return {
    phase: "D83",
    title: "GAEB-90 Ausschreibung",
    projectName: "",
    positions,
    warnings: positions.length === 0 ? ["Keine GAEB-90 Positionen gefunden."] : [],
    errors: [],
  };
}
