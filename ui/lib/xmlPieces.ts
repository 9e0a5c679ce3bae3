import {
  XML_COMMENT,
  XML_EMPTY_TAG,
  XML_END_TAG,
  XML_INSTRUCTION,
  XML_SECTION,
  XML_START_TAG,
  XmlTagScanner,
} from "./xmlTagScanner";
import { XML_ENTRY, XML_GROUP, XmlPartWalk } from "./xmlPartWalk";

// Reading a large XML import (a bank statement, a status report) without the
// XML parser building the whole document in one step: the elements an
// import reads one by one (its entries) are cut out of the text and parsed
// a few hundred at a time, and so are the groups holding them (statements,
// notifications), each without its entries; the rest of the document
// (group header, everything between the groups) is parsed once with an
// empty element in each gap. Comments and processing instructions are
// taken out of all of these and parsed apart, CDATA sections are written
// as the text they hold: between texts, the window's parser takes time
// with the square of their number. The pieces parse without error exactly
// when the whole text would: the cut elements are paired by name, no
// element stands deeper than the window's parser allows, each piece is
// parsed by the XML parser, and each entry is parsed inside elements
// declaring the namespaces in scope where it stands.

// What an import reads of a parsed piece: the document of the rest, then,
// in file order, an element holding some of the cut elements and of the
// groups emptied of them (never one of them itself). It reads the
// elements it wants below the root it is given; those of the whole
// document are the same, in the same order, with the same texts.
export type XmlPieceReader = (root: Document | Element) => void;

// A reading of an XML text: a step between pieces (a place where the window
// may get its turn), at the end false when the text is no well-formed XML.
// A reader's error is raised only once all pieces have parsed, so a broken
// file is refused as such whatever its entries hold. The groups are the
// elements (below the root, outside the entries) whose own elements are
// parsed apart from the rest's.
export type XmlSource = (
  xml: string,
  cutNames: readonly string[],
  read: XmlPieceReader,
  groupNames?: readonly string[],
) => Generator<void, boolean, void>;

function parseXml(xml: string): Document | null {
  const doc = new DOMParser().parseFromString(xml, "application/xml");
  // Browsers and jsdom report a failed parse as a parsererror element, not
  // always at the root and in differing namespaces.
  if (!doc.documentElement || doc.getElementsByTagNameNS("*", "parsererror").length > 0) return null;
  return doc;
}

// The whole text in one parse: what the reading in pieces must equal.
export function* xmlAtOnce(xml: string, _cutNames: readonly string[], read: XmlPieceReader): Generator<void, boolean, void> {
  const doc = parseXml(xml);
  if (!doc) return false;
  read(doc);
  return true;
}

// The namespace declarations of an element that declares some, as written,
// inside those of its nearest declaring ancestor. Every entry below the
// element shares the one scope, however many there are.
interface Scope {
  declarations: readonly string[];
  outer: Scope | null;
}

// A cut element: where it stands in the text, the scope it stands in, the
// work of parsing it (importLimits' measure) and, of a group, its entries,
// which are cut out of it in turn.
interface Cut {
  start: number;
  end: number;
  scope: Scope | null;
  work: number;
  entries: Cut[];
}

const HOLDER = "Stueck";
// Empty elements the window's parser takes at once, between texts too.
const GAP = `<${HOLDER}/>`;
// A group is parsed in well under the window's stretch of work: the parser
// takes some microseconds a tag or attribute, so entries of many small
// elements make smaller groups.
const CUTS_PER_PIECE = 256;
const PIECE_CHARS = 512 * 1024;
const PIECE_WORK = 16 * 1024;
const TAG_CHARS_PER_STEP = 256 * 1024;
// Comments and instructions are checked a few hundred at a time.
const OTHERS_PER_PIECE = 512;

// The window's parser refuses a document whose elements nest deeper than
// this ("Excessive node nesting"), the root counting as the first level. An
// entry's piece holds it less deep than the whole document does, so the
// depth is checked on the whole text.
export const MAX_XML_DEPTH = 5_000;

// The XML declaration, given to every piece, so that each is read under the
// version the file names.
function declarationOf(xml: string): string {
  return /^<\?xml\s/.test(xml) ? xml.slice(0, xml.indexOf("?>") + 2) : "";
}

// Whether the text from `start` to `end` holds an "&" without a ";" after
// it. Searched within that text only: a search through the rest of the
// file for each comment would take time with the square of the comments.
function referenceLeftOpen(xml: string, start: number, end: number): boolean {
  if (start >= end) return false;
  const text = xml.slice(start, end);
  const reference = text.lastIndexOf("&");
  return reference >= 0 && text.indexOf(";", reference) < 0;
}

const escapedText = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

// The text with its comments and processing instructions (but the XML
// declaration) taken out and its CDATA sections written as the text they
// hold, and what was taken out, to be parsed apart; null when a section
// stands outside the root or a reference is cut off by one of them, which
// no parser takes. The texts on both sides of what was taken out come
// together: "]]" and ">" that met so would end a section, "\r" and "\n"
// would be one line end, so the second of them is written as a reference.
function* plainXml(xml: string): Generator<void, { text: string; others: string[] } | null, void> {
  const declarationEnd = declarationOf(xml).length;
  if (xml.indexOf("<!--") < 0 && xml.indexOf("<![CDATA[") < 0 && xml.indexOf("<?", declarationEnd) < 0) return { text: xml, others: [] };
  const tags = new XmlTagScanner(xml, true);
  const parts: string[] = [];
  const others: string[] = [];
  let tail = "";
  const write = (text: string, joined: boolean) => {
    if (text === "") return;
    let written = text;
    if (joined) {
      if (text.charCodeAt(0) === 0x0a && tail.endsWith("\r")) written = `&#10;${text.slice(1)}`;
      else if (text.startsWith(">") && tail.endsWith("]]")) written = `&gt;${text.slice(1)}`;
      else if (text.startsWith("]>") && tail.endsWith("]")) written = `]&gt;${text.slice(2)}`;
    }
    parts.push(written);
    tail = (tail + written).slice(-2);
  };
  let copied = 0;
  // Whether texts meet at `copied`: inside the root only, as outside it
  // the blanks between comments are no text and take no reference.
  let joined = false;
  let markupEnd = 0;
  let depth = 0;
  let stepEnd = TAG_CHARS_PER_STEP;
  while (tags.next()) {
    if (tags.end > stepEnd) {
      stepEnd = tags.end + TAG_CHARS_PER_STEP;
      yield;
    }
    const kind = tags.kind;
    const textBefore = markupEnd;
    markupEnd = tags.end;
    if (kind === XML_START_TAG) depth += 1;
    else if (kind === XML_END_TAG) depth -= 1;
    if (kind !== XML_COMMENT && kind !== XML_INSTRUCTION && kind !== XML_SECTION) continue;
    if (kind === XML_INSTRUCTION && tags.at === 0 && declarationEnd > 0) continue;
    if (tags.unclosed || (kind === XML_SECTION && depth <= 0)) return null;
    // Every "&" of a text opens a reference its ";" closes before the next
    // tag: one left open would be closed by the text that comes after. Only
    // the text before the item is searched, forwards, so that the search
    // stays as long as that text.
    if (referenceLeftOpen(xml, textBefore, tags.at)) return null;
    write(xml.slice(copied, tags.at), joined);
    if (kind === XML_SECTION) write(escapedText(xml.slice(tags.at + 9, tags.end - 3)), true);
    else others.push(xml.slice(tags.at, tags.end));
    copied = tags.end;
    joined = depth > 0;
  }
  write(xml.slice(copied), joined);
  return { text: parts.join(""), others };
}

// The scopes from the outermost to the given one.
function scopeChain(scope: Scope | null): Scope[] {
  const chain: Scope[] = [];
  for (let at = scope; at; at = at.outer) chain.push(at);
  return chain.reverse();
}

// The outermost entries and groups below the root, the groups holding
// their entries, or null when the tags do not pair up or nest too deep. A
// document whose root is an entry is left whole.
function* cutsOf(xml: string, cutNames: readonly string[], groupNames: readonly string[]): Generator<void, Cut[] | null, void> {
  const walk = new XmlPartWalk(xml, cutNames, groupNames);
  const tags = walk.tags;
  const names: string[] = [];
  // The scope inside each open element.
  const scopes: (Scope | null)[] = [];
  const cuts: Cut[] = [];
  let group: Cut | null = null;
  let entry: Cut | null = null;
  let stepEnd = TAG_CHARS_PER_STEP;
  while (walk.next()) {
    if (tags.read > stepEnd) {
      stepEnd = tags.read + TAG_CHARS_PER_STEP;
      yield;
    }
    if (tags.unclosed) return null;
    const kind = tags.kind;
    if (kind === XML_END_TAG) {
      if (names.pop() !== tags.name) return null;
      scopes.pop();
    } else if (kind === XML_START_TAG || kind === XML_EMPTY_TAG) {
      if (names.length >= MAX_XML_DEPTH) return null;
      const scope = scopes.length === 0 ? null : scopes[scopes.length - 1];
      if (walk.opened && names.length > 0) {
        const cut: Cut = { start: tags.at, end: tags.end, scope, work: 0, entries: [] };
        if (walk.part === XML_ENTRY) {
          entry = cut;
          (group ?? { entries: cuts }).entries.push(cut);
        } else {
          group = cut;
          cuts.push(cut);
        }
      }
      if (kind === XML_START_TAG) {
        names.push(tags.name);
        scopes.push(tags.declarations.length > 0 ? { declarations: tags.declarations, outer: scope } : scope);
      }
    }
    const cost = 1 + tags.attributes;
    if (walk.part === XML_ENTRY && entry) entry.work += cost;
    else if (walk.part === XML_GROUP && group) group.work += cost;
    if (walk.closed) {
      const closing = walk.part === XML_ENTRY ? entry : group;
      if (closing) closing.end = tags.end;
      if (walk.part === XML_ENTRY) entry = null;
      else group = null;
    }
  }
  return names.length === 0 ? cuts : null;
}

// The text from `start` to `end` with each of the cut elements in it
// replaced by an empty element of a name no import reads, which keeps the
// text on both sides apart ("&amp" and ";" stay no reference, "]]" and ">"
// no section end).
function withGaps(xml: string, start: number, end: number, cuts: readonly Cut[]): string {
  const parts: string[] = [];
  let from = start;
  for (const cut of cuts) {
    parts.push(xml.slice(from, cut.start), GAP);
    from = cut.end;
  }
  parts.push(xml.slice(from, end));
  return parts.join("");
}

const scopeTag = (scope: Scope) => `<${HOLDER} ${scope.declarations.join(" ")}>`;

// What the pieces hold, in file order: each group without its entries,
// followed by them, and each entry outside the groups.
function* pieceCuts(cuts: readonly Cut[]): Generator<Cut, void, void> {
  for (const cut of cuts) {
    yield cut;
    yield* cut.entries;
  }
}

// Groups of cut elements in file order, each cut inside one element for
// every declaring element it stands in, those declaring the same element's
// namespaces shared by the cuts of a group: a piece holds the declarations
// in scope once, not once for each of its entries, and cuts under
// different scopes still share a piece.
function* pieceTexts(xml: string, cuts: readonly Cut[]): Generator<string, void, void> {
  const declaration = declarationOf(xml);
  const all = pieceCuts(cuts);
  let waiting = all.next();
  while (!waiting.done) {
    const parts = [declaration, `<${HOLDER}>`];
    let open: Scope[] = [];
    let chars = 0;
    let work = 0;
    let count = 0;
    while (!waiting.done && count < CUTS_PER_PIECE) {
      const cut = waiting.value;
      let tags: string[] = [];
      let closing = 0;
      let chain = open;
      if (cut.scope !== (open.length === 0 ? null : open[open.length - 1])) {
        chain = scopeChain(cut.scope);
        let shared = 0;
        while (shared < open.length && shared < chain.length && open[shared] === chain[shared]) shared += 1;
        closing = open.length - shared;
        tags = chain.slice(shared).map(scopeTag);
      }
      const size = cut.entries.reduce((sum, inner) => sum + GAP.length - (inner.end - inner.start), cut.end - cut.start) + tags.reduce((sum, tag) => sum + tag.length, 0);
      if (count > 0 && (chars + size > PIECE_CHARS || work + cut.work > PIECE_WORK)) break;
      for (let index = 0; index < closing; index += 1) parts.push(`</${HOLDER}>`);
      parts.push(...tags, withGaps(xml, cut.start, cut.end, cut.entries));
      open = chain;
      chars += size;
      work += cut.work;
      count += 1;
      waiting = all.next();
    }
    for (let index = 0; index <= open.length; index += 1) parts.push(`</${HOLDER}>`);
    yield parts.join("");
  }
}

// The comments and instructions taken out, a few hundred in each piece.
function* otherTexts(declaration: string, others: readonly string[]): Generator<string, void, void> {
  for (let first = 0; first < others.length; first += OTHERS_PER_PIECE) {
    yield `${declaration}<${HOLDER}>${others.slice(first, first + OTHERS_PER_PIECE).join("")}</${HOLDER}>`;
  }
}

export function* xmlInPieces(xml: string, cutNames: readonly string[], read: XmlPieceReader, groupNames: readonly string[] = []): Generator<void, boolean, void> {
  const plain = yield* plainXml(xml);
  if (!plain) return false;
  const text = plain.text;
  const cuts = yield* cutsOf(text, cutNames, groupNames);
  if (!cuts) return false;
  const doc = parseXml(withGaps(text, 0, text.length, cuts));
  if (!doc) return false;
  for (const other of otherTexts(declarationOf(text), plain.others)) {
    yield;
    if (!parseXml(other)) return false;
  }
  let failure: { error: unknown } | null = null;
  const take = (root: Document | Element) => {
    if (failure) return;
    try {
      read(root);
    } catch (error) {
      failure = { error };
    }
  };
  take(doc);
  for (const piece of pieceTexts(text, cuts)) {
    yield;
    const parsed = parseXml(piece);
    if (!parsed) return false;
    take(parsed.documentElement);
  }
  if (failure) throw (failure as { error: unknown }).error;
  return true;
}
