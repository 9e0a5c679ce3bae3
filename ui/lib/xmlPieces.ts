import { XML_EMPTY_TAG, XML_END_TAG, XmlTagScanner } from "./importLimits";

// Reading a large XML import (a bank statement, a status report) without the
// XML parser building the whole document in one step: the elements an
// import reads one by one (its entries) are cut out of the text and parsed
// a few hundred at a time, the rest of the document (header, account,
// everything between the entries) once with an empty element in each gap. The
// pieces parse without error exactly when the whole text would: the cut
// elements are paired by name, no element stands deeper than the window's
// parser allows, each piece is parsed by the XML parser, and each entry is
// parsed inside elements declaring the namespaces in scope where it stands.

// What an import reads of a parsed piece: the document of the rest, then,
// in file order, an element holding a group of the cut elements (never
// one of them itself). It reads the elements it wants below the root it is
// given; those of the whole document are the same, in the same order.
export type XmlPieceReader = (root: Document | Element) => void;

// A reading of an XML text: a step between pieces (a place where the window
// may get its turn), at the end false when the text is no well-formed XML.
// A reader's error is raised only once all pieces have parsed, so a broken
// file is refused as such whatever its entries hold.
export type XmlSource = (xml: string, cutNames: readonly string[], read: XmlPieceReader) => Generator<void, boolean, void>;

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

// A cut element: where it stands in the text, the scope it stands in and
// how many elements it holds, itself included.
interface Cut {
  start: number;
  end: number;
  scope: Scope | null;
  elements: number;
}

const HOLDER = "Stueck";
// The parser of the window takes quadratic time over many comments between
// texts (50,000 held it for 44 s); empty elements it takes at once.
const GAP = `<${HOLDER}/>`;
// A group is parsed in well under the window's stretch of work: the parser
// takes some microseconds an element, so entries of many small elements
// make smaller groups.
const CUTS_PER_PIECE = 256;
const PIECE_CHARS = 512 * 1024;
const PIECE_ELEMENTS = 16 * 1024;
const TAG_CHARS_PER_STEP = 256 * 1024;

// The window's parser refuses a document whose elements nest deeper than
// this ("Excessive node nesting"), the root counting as the first level. An
// entry's piece holds it less deep than the whole document does, so the
// depth is checked on the whole text.
export const MAX_XML_DEPTH = 5_000;

const localName = (name: string) => name.slice(name.indexOf(":") + 1);

// The outermost elements of the given local names below the root, or null
// when the tags do not pair up or nest too deep. A document whose root is
// one of them is left whole.
function* cutsOf(xml: string, cutNames: readonly string[]): Generator<void, Cut[] | null, void> {
  const tags = new XmlTagScanner(xml);
  const names: string[] = [];
  // The scope inside each open element.
  const scopes: (Scope | null)[] = [];
  const cuts: Cut[] = [];
  let cutDepth = -1;
  let rootIsCut = false;
  let stepEnd = TAG_CHARS_PER_STEP;
  while (tags.next()) {
    if (tags.read > stepEnd) {
      stepEnd = tags.read + TAG_CHARS_PER_STEP;
      yield;
    }
    if (tags.unclosed) return null;
    if (tags.kind === XML_END_TAG) {
      if (names.pop() !== tags.name) return null;
      scopes.pop();
      if (names.length === cutDepth) {
        cuts[cuts.length - 1].end = tags.end;
        cutDepth = -1;
      }
      continue;
    }
    if (names.length >= MAX_XML_DEPTH) return null;
    const scope = scopes.length === 0 ? null : scopes[scopes.length - 1];
    const isCut = cutNames.includes(localName(tags.name));
    if (isCut && names.length === 0) rootIsCut = true;
    if (isCut && cutDepth < 0 && names.length > 0 && !rootIsCut) {
      cuts.push({ start: tags.at, end: tags.end, scope, elements: 0 });
      if (tags.kind !== XML_EMPTY_TAG) cutDepth = names.length;
    }
    if (cuts.length > 0 && (cutDepth >= 0 || cuts[cuts.length - 1].start === tags.at)) cuts[cuts.length - 1].elements += 1;
    if (tags.kind !== XML_EMPTY_TAG) {
      names.push(tags.name);
      scopes.push(tags.declarations.length > 0 ? { declarations: tags.declarations, outer: scope } : scope);
    }
  }
  return names.length === 0 ? cuts : null;
}

// The text with each cut element replaced by an empty element of a name no
// import reads, which keeps the text on both sides apart ("&amp" and ";"
// stay no reference, "]]" and ">" no section end).
function rest(xml: string, cuts: readonly Cut[]): string {
  const parts: string[] = [];
  let from = 0;
  for (const cut of cuts) {
    parts.push(xml.slice(from, cut.start), GAP);
    from = cut.end;
  }
  parts.push(xml.slice(from));
  return parts.join("");
}

// The XML declaration, given to every piece, so that each is read under the
// version the file names.
function declarationOf(xml: string): string {
  return /^<\?xml\s/.test(xml) ? xml.slice(0, xml.indexOf("?>") + 2) : "";
}

// The scopes from the outermost to the given one.
function scopeChain(scope: Scope | null): Scope[] {
  const chain: Scope[] = [];
  for (let at = scope; at; at = at.outer) chain.push(at);
  return chain.reverse();
}

const scopeTag = (scope: Scope) => `<${HOLDER} ${scope.declarations.join(" ")}>`;

// Groups of cut elements in file order, each cut inside one element for
// every declaring element it stands in, those declaring the same element's
// namespaces shared by the cuts of a group: a piece holds the declarations
// in scope once, not once for each of its entries, and cuts under
// different scopes still share a piece.
function* pieceTexts(xml: string, cuts: readonly Cut[]): Generator<string, void, void> {
  const declaration = declarationOf(xml);
  for (let first = 0; first < cuts.length; ) {
    const parts = [declaration, `<${HOLDER}>`];
    let open: Scope[] = [];
    let chars = 0;
    let elements = 0;
    let next = first;
    while (next < cuts.length && next - first < CUTS_PER_PIECE) {
      const cut = cuts[next];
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
      const size = cut.end - cut.start + tags.reduce((sum, tag) => sum + tag.length, 0);
      if (next > first && (chars + size > PIECE_CHARS || elements + cut.elements > PIECE_ELEMENTS)) break;
      for (let index = 0; index < closing; index += 1) parts.push(`</${HOLDER}>`);
      parts.push(...tags, xml.slice(cut.start, cut.end));
      open = chain;
      chars += size;
      elements += cut.elements;
      next += 1;
    }
    for (let index = 0; index <= open.length; index += 1) parts.push(`</${HOLDER}>`);
    yield parts.join("");
    first = next;
  }
}

export function* xmlInPieces(xml: string, cutNames: readonly string[], read: XmlPieceReader): Generator<void, boolean, void> {
  const cuts = yield* cutsOf(xml, cutNames);
  if (!cuts) return false;
  const doc = parseXml(rest(xml, cuts));
  if (!doc) return false;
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
  for (const text of pieceTexts(xml, cuts)) {
    yield;
    const piece = parseXml(text);
    if (!piece) return false;
    take(piece.documentElement);
  }
  if (failure) throw (failure as { error: unknown }).error;
  return true;
}
