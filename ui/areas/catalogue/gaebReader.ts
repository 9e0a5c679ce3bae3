// Reader for architects' tenders: GAEB DA XML (3.x) and fixed-column GAEB 90.
// Pure functions of the text; XML goes through the web platform's DOMParser.

import {
  declaresDocumentType,
  documentTypeRefusedText,
  lineNumberAt,
  markupWork,
  overlongFieldText,
  MAX_IMPORT_FIELD_CHARS,
  startTagCount,
  XML_SECTION,
  XML_COMMENT,
  XML_EMPTY_TAG,
  XML_END_TAG,
  XML_INSTRUCTION,
  XML_START_TAG,
  XmlTagScanner,
  xmlShapeRefusal,
  xmlTextLength,
} from "../../lib/importLimits";
import { formatGermanNumber } from "../../lib/germanNumber";
import { runSteps } from "../../lib/nextTask";
import { xmlInPieces, type XmlSource } from "../../lib/xmlPieces";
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
const DOCUMENT_NODE = 9;
// GAEB's formatted texts are XHTML-like: paragraphs and line breaks carry the
// layout, and a file often has no white space between "</p><p>". These
// elements therefore end a line; table cells are at least separated.
const LINE_ELEMENTS = new Set(["p", "br", "div", "li", "tr", "table"]);
const CELL_ELEMENTS = new Set(["td", "th"]);
// A drawing in a text (GAEB DA XML 3.3 puts an image into a paragraph or a
// span, its data as base64 text or in an attribute; some tools put the
// attachment itself there) is no text: it is left out, like a blank
// between the words around it, whatever data it carries.
const PICTURE_ELEMENTS = new Set(["image", "img", "attachment"]);

function collapseWhiteSpace(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

// Thrown where a text read from the file passes the bound; the reader names
// the position it belongs to.
class FieldTooLong extends Error {}

/**
 * The text of an element and its descendants as lines: one per paragraph or
 * line break, each with its runs of white space made one blank and trimmed;
 * empty lines are dropped, and so are pictures. Text beyond the bound of an
 * import field is refused as soon as it is met, before any of it is worked
 * on.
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
        if (name === OVERLONG_MARK) throw new FieldTooLong();
        if (PICTURE_ELEMENTS.has(name.toLowerCase())) {
          current += " ";
          continue;
        }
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

const PHASE_ELEMENTS = ["DP", "ExchangePhase", "Phase", "DA"];

// The phase from the root's namespace, else from the first element of each
// name that tells one; `firstOf` finds those elements.
function phaseOf(root: Element | null, firstOf: (name: string) => Element | null): string {
  const namespace = root?.getAttribute("xmlns") || root?.namespaceURI || "";
  const fromNamespace = phaseFrom(/(?:DA|X)(\d{2})([A-Za-z])?/i.exec(namespace));
  if (fromNamespace) return fromNamespace;
  for (const name of PHASE_ELEMENTS) {
    const element = firstOf(name);
    if (!element) continue;
    const phase = phaseFrom(/X?(\d{2})([A-Za-z])?/i.exec(elementText(element)));
    if (phase) return phase;
  }
  return UNKNOWN_PHASE;
}

export function gaebPhase(doc: Document): string {
  return phaseOf(doc.documentElement, (name) => first(doc, name));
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
 * so the ordinal carries the RNoParts of its categories in front of it:
 * those of its parents, then `around`, those of the elements around a
 * piece of the file the item was parsed in.
 */
function itemOrdinal(item: Element, runningNumber: number, around = ""): string {
  const own = item.getAttribute("RNoPart");
  if (own === null) return item.getAttribute("ID") || String(runningNumber);
  if (own.trim() === "") return own;
  const parts = [own.trim()];
  for (let parent = item.parentElement; parent; parent = parent.parentElement) {
    const part = (parent.getAttribute("RNoPart") ?? "").trim();
    if (part !== "") parts.unshift(part);
  }
  if (around !== "") parts.unshift(around);
  return parts.join(".");
}

function unitPriceElement(item: Element): Element | null {
  return first(item, "UP") ?? first(item, "UnitPrice") ?? first(item, "UC");
}

// "Position" and the item's ordinal; one too long to read in a message is
// named by its place in the file.
function positionPlace(ordinal: string, runningNumber: number): string {
  return `Position ${ordinal.length <= 40 ? ordinal : runningNumber}`;
}

// A refusal met while the positions are read, with the message to show.
class TenderRefused extends Error {}

function phaseElementsOf(root: Document | Element, found: Map<string, Element>): void {
  for (const name of PHASE_ELEMENTS) {
    if (found.has(name)) continue;
    const element = first(root, name);
    if (element) found.set(name, element);
  }
}

function isOutermostItem(item: Element, root: Element): boolean {
  for (let parent = item.parentElement; parent && parent !== root; parent = parent.parentElement) {
    if (parent.localName === "Item") return false;
  }
  return true;
}

/**
 * Reads the items below each root it is given, numbering them across all:
 * the parsed document first, then, when the tender is read in pieces, each
 * piece of items in file order. A piece no longer holds the categories
 * around its items; `outerOrdinals` gives, for each outermost item in file
 * order, the RNoParts of the elements around it.
 */
function tenderItemReader(outerOrdinals: readonly string[]) {
  const items: GaebXmlItem[] = [];
  const phaseElements = new Map<string, Element>();
  let root: Element | null = null;
  let cut = -1;
  let outer = "";
  const readItem = (item: Element, runningNumber: number, around: string) => {
    const id = item.getAttribute("ID") || `gaeb-${runningNumber}`;
    const ordinal = itemOrdinal(item, runningNumber, around);
    const place = positionPlace(ordinal, runningNumber);
    try {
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
    } catch (error) {
      if (error instanceof FieldTooLong) throw new TenderRefused(overlongTenderFieldText(place));
      throw error;
    }
  };
  return {
    items,
    read: (given: Document | Element) => {
      const isDocument = given.nodeType === DOCUMENT_NODE;
      if (isDocument) root = (given as Document).documentElement;
      phaseElementsOf(given, phaseElements);
      for (const item of Array.from(descendants(given, "Item"))) {
        if (!isDocument && isOutermostItem(item, given as Element)) {
          cut += 1;
          outer = outerOrdinals[cut] ?? "";
        }
        readItem(item, items.length + 1, isDocument ? "" : outer);
      }
    },
    phase: () => {
      try {
        return phaseOf(root, (name) => phaseElements.get(name) ?? null);
      } catch (error) {
        if (error instanceof FieldTooLong) throw new TenderRefused(overlongTenderFieldText("GAEB-Datei"));
        throw error;
      }
    },
  };
}

// A GAEB file carries much the reader never reads (drawings as base64
// text, remarks, comments), and tools write comments and formatting
// elements by the thousand. The bounds hold the work of the XML parser: of
// one position (parsed as one piece), of everything outside the positions
// (parsed at once) and of the whole file. A long text of the field bound
// formatted word by word takes some 30,000; honest tenders of 50,000
// positions some 2,000,000 in all.
export const MAX_TENDER_BYTES = 64 * 1024 * 1024;
export const MAX_POSITION_WORK = 100_000;
export const MAX_WORK_OUTSIDE_POSITIONS = 50_000;
export const MAX_TENDER_WORK = 4_000_000;

export const TENDER_TOO_LARGE_TEXT = `Die GAEB-Datei ist größer als ${MAX_TENDER_BYTES / 1024 / 1024} MB; sie wird nicht eingelesen. Bitte beim Absender die Ausschreibung in Teilen oder ohne eingebettete Bilder anfordern.`;

// What the office can do about a text beyond the bound: real long texts are
// far shorter, so it is a picture written as text or a broken export.
export function overlongTenderFieldText(place: string): string {
  return `${overlongFieldText(place)} Bitte beim Absender die Ausschreibung mit gekürztem Text oder ohne eingebettete Bilder anfordern.`;
}

const WORK_PARTS = "Elemente, Attribute und Kommentare";

export function crowdedPositionText(place: string): string {
  return `${place}: Die Position hat mehr als ${formatGermanNumber(MAX_POSITION_WORK, 0)} ${WORK_PARTS}; die Datei wird nicht eingelesen.`;
}

export function crowdedOutsidePositionsText(place: string): string {
  return `${place}: Außerhalb der Positionen stehen mehr als ${formatGermanNumber(MAX_WORK_OUTSIDE_POSITIONS, 0)} ${WORK_PARTS}; die Datei wird nicht eingelesen.`;
}

export function crowdedTenderText(place: string): string {
  return `${place}: Die Datei hat mehr als ${formatGermanNumber(MAX_TENDER_WORK, 0)} ${WORK_PARTS}; sie wird nicht eingelesen.`;
}

// Written where the file has a text between two tags, or a CDATA section,
// that gives the parser more characters than any field may hold: a field
// that holds it is refused as beyond the bound, and one no position reads
// (a drawing, a remark) costs the parser nothing, however long.
const OVERLONG_MARK = "UeberlangerText";
const OVERLONG_TAG = `<${OVERLONG_MARK}/>`;
// Written where a comment or instruction stood inside an element. The
// window's parser takes quadratic time over many comments between texts;
// empty elements it takes at once, and they keep the texts on both sides
// apart as the comment did ("&amp" and ";" stay no reference).
const LEFT_OUT_TAG = "<Ausgelassen/>";
const SCAN_CHARS_PER_STEP = 256 * 1024;

const localNameOf = (name: string) => name.slice(name.indexOf(":") + 1);

const ATTRIBUTES = new Map(["RNoPart", "ID"].map((name) => [name, new RegExp(`\\s${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`)]));

// An attribute's value as the parser gives it, read from the start tag the
// scanner found last; null when the tag has none of that name.
function attributeOf(tags: XmlTagScanner, source: string, name: "RNoPart" | "ID"): string | null {
  if (tags.attributes === 0) return null;
  const at = source.indexOf(name, tags.at);
  if (at < 0 || at >= tags.end) return null;
  const match = ATTRIBUTES.get(name)!.exec(source.slice(tags.at, tags.end));
  if (!match) return null;
  const written = match[1] ?? match[2];
  if (!/[&\t\n\r]/.test(written)) return written;
  const quote = match[1] === undefined ? "'" : '"';
  const parsed = new DOMParser().parseFromString(`<a v=${quote}${written}${quote}/>`, "application/xml");
  return parsed.documentElement?.getAttribute("v") ?? written;
}

// Comments and instructions only the parser would read, written correctly;
// one it would refuse stays, so that the file is refused as before.
function isLeftOut(tags: XmlTagScanner, source: string): boolean {
  if (tags.kind === XML_COMMENT) {
    const text = source.slice(tags.at + 4, tags.end - 3);
    return source.startsWith("-->", tags.end - 3) && tags.end - tags.at >= 7 && !text.includes("--") && !text.endsWith("-");
  }
  if (tags.kind !== XML_INSTRUCTION || tags.at === 0) return false;
  return source.startsWith("?>", tags.end - 2) && !/^<\?xml(?:[\s?]|$)/i.test(source.slice(tags.at, tags.at + 6));
}

function isOverlongSection(tags: XmlTagScanner, source: string): boolean {
  const content = tags.end - tags.at - "<![CDATA[]]>".length;
  if (content <= MAX_IMPORT_FIELD_CHARS || !source.startsWith("]]>", tags.end - 3)) return false;
  return xmlTextLength(source.slice(tags.at + 9, tags.end - 3), false, MAX_IMPORT_FIELD_CHARS) > MAX_IMPORT_FIELD_CHARS;
}

interface TenderScan {
  // The text the parser reads: the file's, comments and instructions left
  // out and overlong texts marked.
  xml: string;
  outerOrdinals: string[];
}

/**
 * One walk over the file's markup before anything is parsed: the work of
 * each position, of what lies outside them and of the whole file is
 * measured (the refusal of the first bound passed is answered), the
 * RNoParts around each outermost item are noted, and the text the parser
 * reads is made. Steps of some hundred kilobytes of markup each.
 */
function* scanTender(source: string): Generator<void, TenderScan | string, void> {
  const tags = new XmlTagScanner(source, true);
  const line = () => `Zeile ${lineNumberAt(source, tags.at)}`;
  // Whether each open element added an RNoPart to the chain.
  const open: boolean[] = [];
  const chain: string[] = [];
  const outerOrdinals: string[] = [];
  const parts: string[] = [];
  let copied = 0;
  const replace = (from: number, to: number, text: string) => {
    parts.push(source.slice(copied, from), text);
    copied = to;
  };
  let itemDepth = -1;
  let itemWork = 0;
  let itemPlace = "";
  let items = 0;
  let outside = 0;
  let total = 0;
  let textStart = 0;
  let stepEnd = SCAN_CHARS_PER_STEP;
  while (tags.next()) {
    if (tags.read > stepEnd) {
      stepEnd = tags.read + SCAN_CHARS_PER_STEP;
      yield;
    }
    if (tags.at - textStart > MAX_IMPORT_FIELD_CHARS && open.length > 0) {
      const text = source.slice(textStart, tags.at);
      if (xmlTextLength(text, true, MAX_IMPORT_FIELD_CHARS) > MAX_IMPORT_FIELD_CHARS) replace(textStart, tags.at, /\S/.test(text) ? OVERLONG_TAG : " ");
    }
    textStart = tags.end;
    const isTag = tags.kind === XML_START_TAG || tags.kind === XML_EMPTY_TAG;
    const isItem = isTag && localNameOf(tags.name) === "Item";
    if (isItem) items += 1;
    if (isItem && itemDepth < 0 && open.length > 0) {
      const own = attributeOf(tags, source, "RNoPart");
      const around = chain.join(".");
      let ordinal = own ?? (attributeOf(tags, source, "ID") || String(items));
      if (own !== null && own.trim() !== "") ordinal = around ? `${around}.${own.trim()}` : own.trim();
      itemDepth = open.length;
      itemWork = 0;
      itemPlace = positionPlace(ordinal, items);
      outerOrdinals.push(around);
    }
    const work = markupWork(tags);
    total += work;
    if (total > MAX_TENDER_WORK) return crowdedTenderText(line());
    if (itemDepth >= 0) {
      itemWork += work;
      if (itemWork > MAX_POSITION_WORK) return crowdedPositionText(itemPlace);
    } else {
      outside += work;
      if (outside > MAX_WORK_OUTSIDE_POSITIONS) return crowdedOutsidePositionsText(line());
    }
    if (tags.kind === XML_START_TAG) {
      const part = (attributeOf(tags, source, "RNoPart") ?? "").trim();
      open.push(part !== "");
      if (part !== "") chain.push(part);
    } else if (tags.kind === XML_END_TAG) {
      if (open.pop()) chain.pop();
      if (open.length === itemDepth) itemDepth = -1;
    } else if (tags.kind === XML_EMPTY_TAG) {
      if (open.length === itemDepth) itemDepth = -1;
    } else if (isLeftOut(tags, source)) {
      replace(tags.at, tags.end, open.length > 0 ? LEFT_OUT_TAG : "");
    } else if (tags.kind === XML_SECTION && open.length > 0 && isOverlongSection(tags, source)) {
      replace(tags.at, tags.end, OVERLONG_TAG);
    }
  }
  if (parts.length === 0) return { xml: source, outerOrdinals };
  parts.push(source.slice(copied));
  return { xml: parts.join(""), outerOrdinals };
}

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
  const reader = tenderItemReader(scan.outerOrdinals);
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
