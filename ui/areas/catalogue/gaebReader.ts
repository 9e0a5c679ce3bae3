// Reader for architects' tenders: GAEB DA XML (3.x) and fixed-column GAEB 90.
// Pure functions of the text; XML goes through the web platform's DOMParser.

import { runSteps } from "../../lib/nextTask";
import { xmlInPieces, type XmlSource } from "../../lib/xmlPieces";
import { declaresDocumentType, startTagCount, xmlShapeRefusal } from "../../lib/xmlShape";
import { parseGaeb90 } from "./gaeb90Reader";
import {
  DOCUMENT_TYPE_REFUSED_TEXT,
  MAX_TENDER_BYTES,
  MAX_TENDER_POSITIONS,
  TENDER_TOO_LARGE_TEXT,
  TOO_MANY_POSITIONS_TEXT,
} from "./gaebLimits";
import { UNKNOWN_PHASE, type GaebTender, type GaebXmlReading } from "./gaebTender";
import { TenderRefused, tenderItemReader } from "./gaebXmlItems";
import { scanTender } from "./gaebXmlScan";

/**
 * The tender's XML read in steps, the window answering between them: its
 * text is checked against the bounds before the parser sees any of it, and
 * the parser never builds the whole document at once. The positions are
 * cut out of the text and parsed a few hundred at a time (one that is
 * large, alone), the rest of the document once. `source` is the reading
 * in one parse only where the two are compared.
 */
export function* gaebXmlSteps(text: string, source: XmlSource = xmlInPieces): Generator<void, GaebXmlReading, void> {
  const unreadable: GaebXmlReading = {
    phase: UNKNOWN_PHASE,
    items: [],
    errors: ["GAEB-XML konnte nicht gelesen werden."],
    warnings: [],
  };
  const refused = (error: string): GaebXmlReading => ({ ...unreadable, errors: [error] });
  if (text.length > MAX_TENDER_BYTES) return refused(TENDER_TOO_LARGE_TEXT);
  // Anything before the declaration, a byte order mark included, is a parse error.
  const xml = text.replace(/^[\s\uFEFF]+/, "");
  if (declaresDocumentType(xml)) return refused(DOCUMENT_TYPE_REFUSED_TEXT);
  yield;
  // Each pass over a file near the size bound takes a noticeable time, so
  // the window may have its turn between them.
  const shape = xmlShapeRefusal(xml);
  if (shape) return refused(shape);
  yield;
  if (startTagCount(xml, ["Item"], MAX_TENDER_POSITIONS) > MAX_TENDER_POSITIONS) return refused(TOO_MANY_POSITIONS_TEXT);
  yield;
  const scan = yield* scanTender(xml);
  if (typeof scan === "string") return refused(scan);
  const reader = tenderItemReader(scan.outerItems);
  try {
    if (!(yield* source(scan.xml, ["Item"], reader.read))) return unreadable;
    const items = reader.items;
    const warnings = items.length === 0 ? ["Keine GAEB-Positionen <Item> gefunden."] : [];
    return { phase: reader.phase(), items, errors: [], warnings };
  } catch (error) {
    if (error instanceof TenderRefused) return refused(error.message);
    throw error;
  }
}

export function parseGaebXml(text: string): GaebXmlReading {
  return runSteps(gaebXmlSteps(text));
}

export function parseGaebTender(text: string): GaebTender {
  return runSteps(gaebTenderSteps(text));
}

/** parseGaebTender in steps, the window answering between them. */
/** What the reader answers for a file beyond the size bound. */
export function tooLargeTender(): GaebTender {
  return { phase: UNKNOWN_PHASE, title: "GAEB-Ausschreibung", projectName: "", positions: [], warnings: [], errors: [TENDER_TOO_LARGE_TEXT] };
}

export function* gaebTenderSteps(text: string): Generator<void, GaebTender, void> {
  if (text.length > MAX_TENDER_BYTES) return tooLargeTender();
  if (!text.trimStart().startsWith("<")) return parseGaeb90(text);
  const reading = yield* gaebXmlSteps(text);
  return {
    phase: reading.phase,
    title: "GAEB-Ausschreibung",
    projectName: "",
    positions: reading.items.map((item) => ({
      ...item,
      totalPrice: item.quantity * item.unitPrice,
      selectedForServiceCatalog: false,
    })),
    warnings: reading.warnings,
    errors: reading.errors,
  };
}
