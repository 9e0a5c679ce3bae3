// Reader for architects' tenders: GAEB DA XML (3.x) and fixed-column GAEB 90.
// Pure functions of the text; XML goes through the web platform's DOMParser.

import {
  declaresDocumentType,
  documentTypeRefusedText,
  lineNumberAt,
  overlongFieldText,
  overlongStretch,
  MAX_IMPORT_FIELD_CHARS,
  MAX_XML_STRETCH,
  startTagCount,
  xmlClosedBefore,
  xmlShapeRefusal,
} from "../../lib/importLimits";
import { formatGermanNumber } from "../../lib/germanNumber";
import { eachLine, isPlainDecimal } from "./catalogueRecords";
import { decodeCp850 } from "./cp850";

export interface TenderPosition {
  id: string;
  ordinal: string;
  name: string;
  description: string;
  unit: string;
  quantity: number;
  unitPrice: number;
  totalPrice: number;
  selectedForServiceCatalog: boolean;
}

export interface GaebTender {
  phase: string;
  title: string;
  projectName: string;
  positions: TenderPosition[];
  warnings: string[];
  errors: string[];
}

export interface GaebXmlItem {
  id: string;
  ordinal: string;
  name: string;
  description: string;
  unit: string;
  quantity: number;
  unitPrice: number;
}

export interface GaebXmlReading {
  phase: string;
  items: GaebXmlItem[];
  errors: string[];
  warnings: string[];
}

export const DOCUMENT_TYPE_REFUSED_TEXT = documentTypeRefusedText("GAEB");

// The largest tenders hold a few thousand positions. A file of a million
// short ones is no tender; it is refused before its positions fill the window.
export const MAX_TENDER_POSITIONS = 50_000;
export const TOO_MANY_POSITIONS_TEXT = `Die Ausschreibung hat mehr als ${formatGermanNumber(MAX_TENDER_POSITIONS, 0)} Positionen; die Datei wird nicht eingelesen.`;

const UNKNOWN_PHASE = "unbekannt";
const DEFAULT_UNIT = "Stk.";
const DEFAULT_NAME = "GAEB-Position";

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;
const CDATA_SECTION_NODE = 4;
// GAEB's formatted texts are XHTML-like: paragraphs and line breaks carry the
// layout, and a file often has no white space between "</p><p>". These
// elements therefore end a line; table cells are at least separated.
const LINE_ELEMENTS = new Set(["p", "br", "div", "li", "tr", "table"]);
const CELL_ELEMENTS = new Set(["td", "th"]);

function collapseWhiteSpace(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

// Thrown where a text read from the file passes the bound; the reader names
// the position it belongs to.
class FieldTooLong extends Error {}

/**
 * The text of an element and its descendants as lines: one per paragraph or
 * line break, each with its runs of white space made one blank and trimmed;
 * empty lines are dropped. Text beyond the bound of an import field is
 * refused as soon as it is met, before any of it is worked on.
 */
export function elementLines(element: Element | null | undefined): string[] {
  if (!element) return [];
  const lines: string[] = [];
  let current = "";
  let read = 0;
  const endLine = () => {
    lines.push(collapseWhiteSpace(current));
    current = "";
  };
  const walk = (node: Node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === TEXT_NODE || child.nodeType === CDATA_SECTION_NODE) {
        const value = child.nodeValue ?? "";
        read += value.length;
        if (read > MAX_IMPORT_FIELD_CHARS) throw new FieldTooLong();
        current += value;
      } else if (child.nodeType === ELEMENT_NODE) {
        const name = (child as Element).localName;
        const endsLine = LINE_ELEMENTS.has(name);
        const isCell = CELL_ELEMENTS.has(name);
        if (endsLine) endLine();
        if (isCell) current += " ";
        walk(child);
        if (isCell) current += " ";
        if (endsLine) endLine();
      }
    }
  };
  walk(element);
  endLine();
  return lines.filter((line) => line !== "");
}

/** The element's text on one line: a paragraph boundary counts as a blank. */
export function elementText(element: Element | null | undefined): string {
  return elementLines(element).join(" ");
}

/** GAEB XML writes decimal points, so unlike German list prices points stay. */
export function parseGaebNumber(text: string | null | undefined): number {
  const decimal = (text ?? "").trim().replace(",", ".");
  if (!isPlainDecimal(decimal)) return 0;
  return Number(decimal) || 0;
}

// Default-namespace and prefixed files (and the namespaces of 3.1 to 3.3)
// must read alike, so elements are always found by their local name.
function descendants(root: Element | Document, localName: string): HTMLCollectionOf<Element> {
  return root.getElementsByTagNameNS("*", localName);
}

function first(root: Element | Document, localName: string): Element | null {
  return descendants(root, localName)[0] ?? null;
}

function firstInside(item: Element, localName: string, containerName: string): Element | null {
  for (const element of Array.from(descendants(item, localName))) {
    for (let parent = element.parentElement; parent && parent !== item; parent = parent.parentElement) {
      if (parent.localName === containerName) return element;
    }
  }
  return null;
}

function phaseFrom(match: RegExpExecArray | null): string | null {
  if (!match) return null;
  return `X${match[1]}${(match[2] ?? "").toUpperCase()}`;
}

export function gaebPhase(doc: Document): string {
  const root = doc.documentElement;
  const namespace = root?.getAttribute("xmlns") || root?.namespaceURI || "";
  const fromNamespace = phaseFrom(/(?:DA|X)(\d{2})([A-Za-z])?/i.exec(namespace));
  if (fromNamespace) return fromNamespace;
  for (const name of ["DP", "ExchangePhase", "Phase", "DA"]) {
    const element = first(doc, name);
    if (!element) continue;
    const phase = phaseFrom(/X?(\d{2})([A-Za-z])?/i.exec(elementText(element)));
    if (phase) return phase;
  }
  return UNKNOWN_PHASE;
}

/** The long text keeps its paragraphs as lines, like the text records of GAEB 90. */
export function gaebLongText(item: Element): string {
  const detail = firstInside(item, "DetailTxt", "Description") ?? first(item, "DetailTxt");
  return elementLines(detail ?? first(item, "Description")).join("\n");
}

export function gaebShortText(item: Element, longText: string): string {
  const candidates = [
    first(item, "Kurztext"),
    first(item, "ShortText"),
    firstInside(item, "OutlineText", "Description"),
    first(item, "OutlineText"),
  ];
  for (const candidate of candidates) {
    const text = elementText(candidate);
    if (text !== "") return text;
  }
  // A name is one line, so the long text's paragraphs are joined by blanks.
  const flat = collapseWhiteSpace(longText);
  if (flat.length > 120) return `${flat.slice(0, 117)}...`;
  return flat || DEFAULT_NAME;
}

/**
 * An item's own RNoPart repeats under every category ("0010" in each title),
 * so the ordinal carries the RNoParts of its categories in front of it.
 */
function itemOrdinal(item: Element, runningNumber: number): string {
  const own = item.getAttribute("RNoPart");
  if (own === null) return item.getAttribute("ID") || String(runningNumber);
  if (own.trim() === "") return own;
  const parts = [own.trim()];
  for (let parent = item.parentElement; parent; parent = parent.parentElement) {
    const part = (parent.getAttribute("RNoPart") ?? "").trim();
    if (part !== "") parts.unshift(part);
  }
  return parts.join(".");
}

function unitPriceElement(item: Element): Element | null {
  return first(item, "UP") ?? first(item, "UnitPrice") ?? first(item, "UC");
}

function hasParserError(doc: Document): boolean {
  // Browsers and jsdom both report a failed parse as a parsererror element,
  // though not always as the root, and in differing namespaces.
  return descendants(doc, "parsererror").length > 0;
}

// "Position" and the item's ordinal; one too long to read in a message is
// named by its place in the file.
function positionPlace(ordinal: string, runningNumber: number): string {
  return `Position ${ordinal.length <= 40 ? ordinal : runningNumber}`;
}

// The items of a parsed tender in file order, up to the first field beyond
// the bound: then `overlong` names the position it belongs to.
function readItems(doc: Document): { items: GaebXmlItem[]; overlong: string | null } {
  const items: GaebXmlItem[] = [];
  let place = "GAEB-Datei";
  try {
    for (const [index, item] of Array.from(descendants(doc, "Item")).entries()) {
      const runningNumber = index + 1;
      const id = item.getAttribute("ID") || `gaeb-${runningNumber}`;
      const ordinal = itemOrdinal(item, runningNumber);
      place = positionPlace(ordinal, runningNumber);
      if (id.length > MAX_IMPORT_FIELD_CHARS || ordinal.length > MAX_IMPORT_FIELD_CHARS) throw new FieldTooLong();
      const description = gaebLongText(item);
      const unitPrice = unitPriceElement(item);
      items.push({
        id,
        ordinal,
        name: gaebShortText(item, description),
        description,
        unit: elementText(first(item, "QU")) || DEFAULT_UNIT,
        quantity: parseGaebNumber(elementText(first(item, "Qty"))),
        unitPrice: unitPrice ? parseGaebNumber(elementText(unitPrice)) : 0,
      });
    }
    return { items, overlong: null };
  } catch (error) {
    if (!(error instanceof FieldTooLong)) throw error;
    return { items, overlong: place };
  }
}

function parseTenderXml(xml: string): Document | null {
  try {
    const doc = new DOMParser().parseFromString(xml, "application/xml");
    return hasParserError(doc) ? null : doc;
  } catch (error) {
    console.error("GAEB-XML konnte nicht gelesen werden:", error);
    return null;
  }
}

/**
 * The place of the first field beyond the bound in a tender that holds a
 * stretch without "<" far longer than any field (at `stretch`): parsing all
 * of it would build a text of that length in the window first. Only the
 * text before the stretch is parsed, with its open elements closed, and its
 * items are read as the whole file's would be: the first of them with a
 * field beyond the bound is named, else the item the stretch lies in, else
 * the file. When the text before it is no XML, the line is named.
 */
function overlongFieldPlace(source: string, stretch: number): string {
  const before = xmlClosedBefore(source, Math.max(stretch - 1, 0));
  const doc = before && parseTenderXml(before.xml);
  if (!doc) return `Zeile ${lineNumberAt(source, stretch)}`;
  const { overlong } = readItems(doc);
  if (overlong) return overlong;
  // The open elements are the chain of last children from the root.
  let element: Element = doc.documentElement;
  for (let depth = 1; depth < before.openElements && element.lastElementChild; depth += 1) element = element.lastElementChild;
  for (let open: Element | null = element; open; open = open.parentElement) {
    if (open.localName !== "Item") continue;
    const runningNumber = Array.from(descendants(doc, "Item")).indexOf(open) + 1;
    return positionPlace(itemOrdinal(open, runningNumber), runningNumber);
  }
  return "GAEB-Datei";
}

export function parseGaebXml(text: string): GaebXmlReading {
  const unreadable: GaebXmlReading = {
    phase: UNKNOWN_PHASE,
    items: [],
    errors: ["GAEB-XML konnte nicht gelesen werden."],
    warnings: [],
  };
  // Anything before the declaration, a byte order mark included, is a parse error.
  const source = text.replace(/^[\s\uFEFF]+/, "");
  if (declaresDocumentType(source)) return { ...unreadable, errors: [DOCUMENT_TYPE_REFUSED_TEXT] };
  const refusal = xmlShapeRefusal(source) ?? (startTagCount(source, ["Item"], MAX_TENDER_POSITIONS) > MAX_TENDER_POSITIONS ? TOO_MANY_POSITIONS_TEXT : null);
  if (refusal) return { ...unreadable, errors: [refusal] };
  // No text or attribute value holds "<": a stretch without one far longer
  // than any field is refused before the parser builds it.
  const stretch = overlongStretch(source, ["<"], MAX_XML_STRETCH);
  if (stretch >= 0) return { ...unreadable, errors: [overlongFieldText(overlongFieldPlace(source, stretch))] };
  const doc = parseTenderXml(source);
  if (!doc) return unreadable;

  const { items, overlong } = readItems(doc);
  if (overlong) return { ...unreadable, errors: [overlongFieldText(overlong)] };
  const warnings = items.length === 0 ? ["Keine GAEB-Positionen <Item> gefunden."] : [];
  try {
    return { phase: gaebPhase(doc), items, errors: [], warnings };
  } catch (error) {
    if (!(error instanceof FieldTooLong)) throw error;
    return { ...unreadable, errors: [overlongFieldText("GAEB-Datei")] };
  }
}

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
    if (record.length > MAX_IMPORT_FIELD_CHARS) return refused(overlongFieldText(`Zeile ${lineNumber}`));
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
      if (open.chars > MAX_IMPORT_FIELD_CHARS) return refused(overlongFieldText(`Position ${open.position.ordinal}`));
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

export function parseGaebTender(text: string): GaebTender {
  if (!text.trimStart().startsWith("<")) return parseGaeb90(text);
  const reading = parseGaebXml(text);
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

function byteOrderMarkEncoding(bytes: Uint8Array): string | null {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return "utf-8";
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return "utf-16be";
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return "utf-16le";
  return null;
}

function declaredEncoding(bytes: Uint8Array): string | null {
  const head = String.fromCharCode(...bytes.subarray(0, 512));
  const match = /^\s*<\?xml\s[^>]*?encoding\s*=\s*["']([^"']+)["']/.exec(head);
  return match ? match[1].trim() : null;
}

/**
 * GAEB XML files from older tools are often ISO-8859-1; reading them as UTF-8
 * would replace every umlaut, so the encoding of the declaration is honoured.
 * The decoder is chosen by the file's first bytes.
 */
function gaebXmlDecoder(head: Uint8Array): TextDecoder {
  const encoding = byteOrderMarkEncoding(head) ?? declaredEncoding(head) ?? "utf-8";
  try {
    return new TextDecoder(encoding);
  } catch {
    throw new Error(`Die Zeichenkodierung "${encoding}" der GAEB-Datei wird nicht unterstützt.`);
  }
}

export function decodeGaebXmlBytes(bytes: Uint8Array): string {
  return gaebXmlDecoder(bytes).decode(bytes);
}

const BLANK_BYTES = new Set([0x20, 0x09, 0x0a, 0x0d]);

// The content decides, not the name: GAEB 90 files come as .d81 to .d86, in
// upper case or without any extension, and always start with a record
// number; XML starts with "<" after an optional byte order mark. Null when
// the bytes hold nothing but blanks, which decides nothing.
function isGaebXml(bytes: Uint8Array): boolean | null {
  if (byteOrderMarkEncoding(bytes)?.startsWith("utf-16")) return true;
  let index = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  while (index < bytes.length && BLANK_BYTES.has(bytes[index])) index += 1;
  return index < bytes.length ? bytes[index] === 0x3c : null;
}

/** GAEB 90 tenders are written in code page 850, GAEB XML names its own encoding. */
export function decodeTenderFile(_fileName: string, bytes: Uint8Array): string {
  return isGaebXml(bytes) ? decodeGaebXmlBytes(bytes) : decodeCp850(bytes);
}

/**
 * A tender file's decoding slice after slice, as decodeTenderFile decodes it
 * whole: the first slice chooses how (null when it decides nothing, being all
 * blanks); each slice is then handed over in order, the last one marked.
 * `xml` tells whether it is read as GAEB XML.
 */
export function tenderDecoder(head: Uint8Array): { xml: boolean; decode: (bytes: Uint8Array, last: boolean) => string } | null {
  const xml = isGaebXml(head);
  if (xml === null) return null;
  if (!xml) return { xml, decode: (bytes) => decodeCp850(bytes) };
  const decoder = gaebXmlDecoder(head);
  return { xml, decode: (bytes, last) => decoder.decode(bytes, { stream: !last }) };
}
