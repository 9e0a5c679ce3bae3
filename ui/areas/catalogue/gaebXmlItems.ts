import { MAX_IMPORT_FIELD_CHARS } from "../../lib/importLimits";
import { isPlainDecimal } from "./catalogueRecords";
import { overlongTenderFieldText, positionPlace } from "./gaebLimits";
import { DEFAULT_NAME, DEFAULT_UNIT, UNKNOWN_PHASE, type GaebXmlItem } from "./gaebTender";
import { isPictureName, OVERLONG_MARK, type OuterItem } from "./gaebXmlScan";

// The positions, their texts and numbers, and the phase read from the
// parsed XML.

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;
const CDATA_SECTION_NODE = 4;
const DOCUMENT_NODE = 9;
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
        // Left out like a blank between the words around it.
        if (isPictureName(name)) {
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

/**
 * Finds the elements a reading takes below `root`, by their local name:
 * default-namespace and prefixed files (and the namespaces of 3.1 to 3.3)
 * must read alike. An element inside a picture is never found. Whether an
 * element lies in one is kept for each element on the way up, so a piece
 * of the file is walked up once however many elements are looked for.
 */
class ElementFinder {
  private readonly inPicture = new Map<Element, boolean>();

  constructor(private readonly root: Element | Document) {}

  *all(within: Element | Document, localName: string): Generator<Element, void, void> {
    const found = within.getElementsByTagNameNS("*", localName);
    for (let i = 0; i < found.length; i += 1) {
      if (!this.liesInPicture(found[i])) yield found[i];
    }
  }

  first(within: Element | Document, localName: string): Element | null {
    for (const element of this.all(within, localName)) return element;
    return null;
  }

  firstInside(item: Element, localName: string, containerName: string): Element | null {
    for (const element of this.all(item, localName)) {
      for (let parent = element.parentElement; parent && parent !== item; parent = parent.parentElement) {
        if (parent.localName === containerName) return element;
      }
    }
    return null;
  }

  private liesInPicture(element: Element): boolean {
    // Each element on the way is a picture or lies in one exactly when the
    // element does.
    const way: Element[] = [];
    let inside = false;
    for (let parent = element.parentElement; parent && parent !== this.root; parent = parent.parentElement) {
      const known = this.inPicture.get(parent);
      if (known !== undefined) {
        inside = known;
        break;
      }
      way.push(parent);
      if (isPictureName(parent.localName)) {
        inside = true;
        break;
      }
    }
    for (const parent of way) this.inPicture.set(parent, inside);
    return inside;
  }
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
  const found = new ElementFinder(doc);
  return phaseOf(doc.documentElement, (name) => found.first(doc, name));
}

/** The long text keeps its paragraphs as lines, like the text records of GAEB 90. */
export function gaebLongText(item: Element, found = new ElementFinder(item)): string {
  const detail = found.firstInside(item, "DetailTxt", "Description") ?? found.first(item, "DetailTxt");
  return elementLines(detail ?? found.first(item, "Description")).join("\n");
}

export function gaebShortText(item: Element, longText: string, found = new ElementFinder(item)): string {
  const candidates = [
    found.first(item, "Kurztext"),
    found.first(item, "ShortText"),
    found.firstInside(item, "OutlineText", "Description"),
    found.first(item, "OutlineText"),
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

function unitPriceElement(item: Element, found: ElementFinder): Element | null {
  return found.first(item, "UP") ?? found.first(item, "UnitPrice") ?? found.first(item, "UC");
}

// A refusal met while the positions are read, with the message to show.
export class TenderRefused extends Error {}

function phaseElementsOf(root: Document | Element, finder: ElementFinder, found: Map<string, Element>): void {
  for (const name of PHASE_ELEMENTS) {
    if (found.has(name)) continue;
    const element = finder.first(root, name);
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
 * piece of items in file order. A piece no longer holds the categories and
 * pictures around its items; `outerItems` tells them for each outermost
 * item in file order.
 */
export function tenderItemReader(outerItems: readonly OuterItem[]) {
  const items: GaebXmlItem[] = [];
  const phaseElements = new Map<string, Element>();
  let root: Element | null = null;
  let cut = -1;
  const readItem = (item: Element, found: ElementFinder, runningNumber: number, around: string) => {
    const id = item.getAttribute("ID") || `gaeb-${runningNumber}`;
    const ordinal = itemOrdinal(item, runningNumber, around);
    const place = positionPlace(ordinal, runningNumber);
    try {
      if (id.length > MAX_IMPORT_FIELD_CHARS || ordinal.length > MAX_IMPORT_FIELD_CHARS) throw new FieldTooLong();
      const description = gaebLongText(item, found);
      const unitPrice = unitPriceElement(item, found);
      items.push({
        id,
        ordinal,
        name: gaebShortText(item, description, found),
        description,
        unit: elementText(found.first(item, "QU")) || DEFAULT_UNIT,
        quantity: parseGaebNumber(elementText(found.first(item, "Qty"))),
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
      // The piece's outermost items, each with the RNoParts around it; one
      // that stood in a picture is taken out of the piece, whatever it holds.
      const arounds = new Map<Element, string>();
      if (!isDocument) {
        for (const item of Array.from(given.getElementsByTagNameNS("*", "Item"))) {
          if (!isOutermostItem(item, given as Element)) continue;
          cut += 1;
          const outer = outerItems[cut];
          if (outer?.inPicture) item.remove();
          else arounds.set(item, outer?.around ?? "");
        }
      }
      const found = new ElementFinder(given);
      phaseElementsOf(given, found, phaseElements);
      let around = "";
      for (const item of Array.from(found.all(given, "Item"))) {
        around = arounds.get(item) ?? around;
        readItem(item, found, items.length + 1, around);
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
