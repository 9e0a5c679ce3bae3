import { lineNumberAt, MAX_IMPORT_FIELD_CHARS, xmlTextLength } from "../../lib/importLimits";
import {
  markupWork,
  XML_SECTION,
  XML_COMMENT,
  XML_EMPTY_TAG,
  XML_END_TAG,
  XML_INSTRUCTION,
  XML_START_TAG,
  XmlTagScanner,
} from "../../lib/xmlTagScanner";
import {
  crowdedOutsidePositionsText,
  crowdedPositionText,
  crowdedTenderText,
  MAX_POSITION_WORK,
  MAX_TENDER_WORK,
  MAX_WORK_OUTSIDE_POSITIONS,
  positionPlace,
} from "./gaebLimits";

// A tender's XML measured tag by tag, and made ready for the parser, before
// any of it is parsed.

// Written where the file has a text between two tags, or a CDATA section,
// that gives the parser more characters than any field may hold: a field
// that holds it is refused as beyond the bound, and one no position reads
// (a drawing, a remark) costs the parser nothing, however long.
export const OVERLONG_MARK = "UeberlangerText";
const OVERLONG_TAG = `<${OVERLONG_MARK}/>`;
// Written where a comment or instruction stood inside an element. The
// window's parser takes quadratic time over many comments between texts;
// empty elements it takes at once, and they keep the texts on both sides
// apart as the comment did ("&amp" and ";" stay no reference).
const LEFT_OUT_TAG = "<Ausgelassen/>";
const SCAN_CHARS_PER_STEP = 256 * 1024;

// A drawing (GAEB DA XML 3.3 puts an image into a paragraph or a span, its
// data as base64 text or in an attribute; some tools put the attachment
// itself there) is no part of the tender: whatever it holds, text, a
// quantity, a price or whole positions, is read for nothing.
const PICTURE_NAMES = new Set(["image", "img", "attachment"]);
export const isPictureName = (localName: string) => PICTURE_NAMES.has(localName.toLowerCase());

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

// An outermost item: the RNoParts of the elements around it, joined, and
// whether one of them is a picture.
export interface OuterItem {
  around: string;
  inPicture: boolean;
}

interface TenderScan {
  // The text the parser reads: the file's, comments and instructions left
  // out and overlong texts marked.
  xml: string;
  outerItems: OuterItem[];
}

/**
 * One walk over the file's markup before anything is parsed: the work of
 * each position, of what lies outside them and of the whole file is
 * measured (the refusal of the first bound passed is answered), the
 * RNoParts and pictures around each outermost item are noted, and the text the parser
 * reads is made. Steps of some hundred kilobytes of markup each.
 */
export function* scanTender(source: string): Generator<void, TenderScan | string, void> {
  const tags = new XmlTagScanner(source, true);
  const line = () => `Zeile ${lineNumberAt(source, tags.at)}`;
  // Whether each open element added an RNoPart to the chain.
  const open: boolean[] = [];
  const chain: string[] = [];
  const outerItems: OuterItem[] = [];
  // The depth of the outermost open picture; -1 while none is open.
  let pictureDepth = -1;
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
      outerItems.push({ around, inPicture: pictureDepth >= 0 });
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
      if (pictureDepth < 0 && isPictureName(localNameOf(tags.name))) pictureDepth = open.length;
    } else if (tags.kind === XML_END_TAG) {
      if (open.pop()) chain.pop();
      if (open.length === itemDepth) itemDepth = -1;
      if (open.length < pictureDepth) pictureDepth = -1;
    } else if (tags.kind === XML_EMPTY_TAG) {
      if (open.length === itemDepth) itemDepth = -1;
    } else if (isLeftOut(tags, source)) {
      replace(tags.at, tags.end, open.length > 0 ? LEFT_OUT_TAG : "");
    } else if (tags.kind === XML_SECTION && open.length > 0 && isOverlongSection(tags, source)) {
      replace(tags.at, tags.end, OVERLONG_TAG);
    }
  }
  if (parts.length === 0) return { xml: source, outerItems };
  parts.push(source.slice(copied));
  return { xml: parts.join(""), outerItems };
}
