import { formatGermanNumber } from "./germanNumber";

// Real import files hold texts of a few thousand characters at most. A field
// far beyond that is a broken or hostile file: it is refused before anything
// lays it out or stores it, so no file holds the window up for long.
export const MAX_IMPORT_FIELD_CHARS = 100_000;

// The longest stretch between two "<" an XML import file may hold: a value
// of n characters takes at most ten times as many in the file ("&#1114111;"),
// so a longer stretch is certainly a value beyond the bound.
export const MAX_XML_STRETCH = 10 * MAX_IMPORT_FIELD_CHARS;

export function overlongFieldText(place: string): string {
  return `${place}: Ein Feld ist länger als ${formatGermanNumber(MAX_IMPORT_FIELD_CHARS, 0)} Zeichen; die Datei wird nicht eingelesen.`;
}

// Where a stretch of more than `limit` characters without any of the stop
// characters starts, or -1. A stretch without a separator or a tag belongs
// to one field, so this finds an oversized field before a parser spends its
// time on it, without reading the file character by character. From where a
// stretch may start, the last stop within `limit` characters ends every
// stretch that starts before it; none there, and the stretch is too long.
// So the search jumps a window at a time, lastIndexOf reading back natively
// only to the nearest stop: a file dense with separators and line breaks
// costs a look-up per window, not one per stop. The caller chooses the limit
// so that the field such a stretch holds is certainly beyond the bound
// (quotes and escapes make the raw text longer than the field); the exact
// check is on the fields read.
export function overlongStretch(text: string, stops: readonly string[], limit: number): number {
  for (let start = 0; text.length - start > limit; ) {
    let last = -1;
    for (const stop of stops) last = Math.max(last, text.lastIndexOf(stop, start + limit));
    if (last < start) return start;
    start = last + 1;
  }
  return -1;
}

// A reference as the XML parser reads it: a character by its number, or
// a named one.
const XML_REFERENCE = /&(?:#([0-9]+)|#x([0-9a-fA-F]+)|[A-Za-z_:][\w.:-]*);/y;

// How many characters (code units) the XML parser makes of `text`, a text
// between two tags (`references` read) or the content of a CDATA section
// (not read): a reference gives its one character, two code units beyond
// the basic plane, and "\r\n" one line feed. Counted only until the count
// passes `limit`, so that a text of any length costs no more than that.
export function xmlTextLength(text: string, references: boolean, limit: number): number {
  const nextOf = (sign: string, from: number) => {
    const at = text.indexOf(sign, from);
    return at < 0 ? text.length : at;
  };
  let length = 0;
  let at = 0;
  let amp = references ? nextOf("&", 0) : text.length;
  let cr = nextOf("\r", 0);
  while (length <= limit) {
    const next = Math.min(amp, cr);
    length += next - at;
    if (next === text.length) break;
    length += 1;
    if (next === cr) {
      at = text.charCodeAt(cr + 1) === 0x0a ? cr + 2 : cr + 1;
      cr = nextOf("\r", at);
      continue;
    }
    XML_REFERENCE.lastIndex = amp;
    const reference = XML_REFERENCE.exec(text);
    // One that is none the parser refuses; it counts as the sign alone.
    at = reference ? XML_REFERENCE.lastIndex : amp + 1;
    const code = reference ? Number(reference[1] ?? (reference[2] === undefined ? 0 : `0x${reference[2]}`)) : 0;
    if (code > 0xffff) length += 1;
    amp = nextOf("&", at);
  }
  return length;
}

// The line (counted from 1) that holds the given offset.
export function lineNumberAt(text: string, offset: number): number {
  let line = 1;
  for (let at = text.indexOf("\n"); at >= 0 && at < offset; at = text.indexOf("\n", at + 1)) line += 1;
  return line;
}

// No import file needs a document type. Entities declared in one can grow a
// few hundred bytes into gigabytes inside the parser, or pull in local
// files, so such a file is refused before it is parsed.
export function declaresDocumentType(xml: string): boolean {
  return /<!(?:DOCTYPE|ENTITY)/i.test(xml);
}

export function documentTypeRefusedText(format: string): string {
  return `${format}-Dateien mit DOCTYPE- oder ENTITY-Deklarationen werden nicht unterstützt.`;
}

// Real import files give an element a handful of attributes (an ID, a
// position number, a currency, the namespaces at the root). The XML parser
// compares each attribute of an element with every one before it, so an
// element of a million attributes keeps the window busy for minutes; the
// bound keeps the worst element well below a tenth of a second.
export const MAX_XML_ATTRIBUTES = 1_000;

export function crowdedElementText(place: string): string {
  return `${place}: Ein Element hat mehr als ${formatGermanNumber(MAX_XML_ATTRIBUTES, 0)} Attribute; die Datei wird nicht eingelesen.`;
}

const isXmlBlank = (code: number) => code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d;

// Where the element starts ("<") that holds more than MAX_XML_ATTRIBUTES
// attributes, or -1. Every attribute is an "=" followed, after optional
// blanks, by a quote, and no "<" can stand inside a tag, so counting such
// signs between one "<" and the next never counts fewer than the element
// has; text between two tags would need a thousand of them to be taken for
// a crowded element. One pass: indexOf jumps from sign to sign.
export function crowdedElement(xml: string): number {
  let tag = -1;
  let nextTag = xml.indexOf("<");
  let count = 0;
  for (let sign = xml.indexOf("="); sign >= 0; sign = xml.indexOf("=", sign + 1)) {
    if (nextTag >= 0 && nextTag < sign) {
      while (nextTag >= 0 && nextTag < sign) {
        tag = nextTag;
        nextTag = xml.indexOf("<", nextTag + 1);
      }
      count = 0;
    }
    let at = sign + 1;
    while (isXmlBlank(xml.charCodeAt(at))) at += 1;
    const quote = xml.charCodeAt(at);
    if ((quote === 0x22 || quote === 0x27) && ++count > MAX_XML_ATTRIBUTES) return Math.max(tag, 0);
  }
  return -1;
}

// Real import files declare their few namespaces at the root (the format's
// own, the schema instance); some writers repeat one on every element. The
// XML parser looks each prefixed name up through all declarations in scope,
// and checks each new one against them, so elements nested a hundred deep
// with a thousand declarations each held the window for many seconds. The
// bound keeps every such look-up short.
export const MAX_XML_NAMESPACES_IN_SCOPE = 100;

export function crowdedNamespacesText(place: string): string {
  return `${place}: Für ein Element gelten mehr als ${formatGermanNumber(MAX_XML_NAMESPACES_IN_SCOPE, 0)} Namensraum-Deklarationen; die Datei wird nicht eingelesen.`;
}

export const XML_START_TAG = 1;
export const XML_END_TAG = 2;
export const XML_EMPTY_TAG = 3;
// Reported only to a scanner that asks for them (`others`).
export const XML_COMMENT = 4;
export const XML_INSTRUCTION = 5;
export const XML_SECTION = 6;
export const XML_DECLARATION = 7;

// A walk over the tags of an XML text, one call of next() a tag, skipping
// comments, CDATA, processing instructions and declarations, or, for a
// scanner created with `others`, reporting them as well. It reads the
// tags as an XML parser does in a well-formed file; in a broken one it may
// err, which its users allow for (a tag without its ">" is `unclosed`).
// The fields describe the tag last found: where it starts and ends, its
// qualified name and, of a start tag, its namespace declarations as written
// ('xmlns:a="..."'), each an "xmlns" attribute after a blank outside values,
// and how many attributes it has (declarations included).
export class XmlTagScanner {
  kind = 0;
  at = -1;
  end = 0;
  name = "";
  declarations: string[] = [];
  attributes = 0;
  unclosed = false;
  // Characters of markup read so far: a measure of the work done.
  read = 0;

  constructor(
    private readonly xml: string,
    private readonly others = false,
  ) {}

  next(): boolean {
    const xml = this.xml;
    for (let at = xml.indexOf("<", this.end); at >= 0; at = xml.indexOf("<", this.end)) {
      const kind = xml.charCodeAt(at + 1);
      this.at = at;
      if (kind === 0x2f) {
        const close = xml.indexOf(">", at + 2);
        this.unclosed = close < 0;
        this.end = close < 0 ? xml.length : close + 1;
        this.name = xml.slice(at + 2, this.end - 1).trimEnd();
        this.kind = XML_END_TAG;
        this.declarations = [];
        this.attributes = 0;
        this.read += this.end - at;
        return true;
      }
      let other: number;
      let close: number;
      if (xml.startsWith("<!--", at)) {
        other = XML_COMMENT;
        close = xml.indexOf("-->", at + 4);
        this.end = close < 0 ? xml.length : close + 3;
      } else if (xml.startsWith("<![CDATA[", at)) {
        other = XML_SECTION;
        close = xml.indexOf("]]>", at + 9);
        this.end = close < 0 ? xml.length : close + 3;
      } else if (kind === 0x3f) {
        other = XML_INSTRUCTION;
        close = xml.indexOf("?>", at + 2);
        this.end = close < 0 ? xml.length : close + 2;
      } else if (kind === 0x21) {
        other = XML_DECLARATION;
        close = xml.indexOf(">", at + 2);
        this.end = close < 0 ? xml.length : close + 1;
      } else {
        this.startTag(at);
        this.read += this.end - at;
        return true;
      }
      if (this.others) {
        this.kind = other;
        this.unclosed = close < 0;
        this.name = "";
        this.declarations = [];
        this.attributes = 0;
        this.read += this.end - at;
        return true;
      }
    }
    this.end = xml.length;
    return false;
  }

  // The ">" that ends the tag is the first one outside a quoted value.
  private startTag(from: number): void {
    const xml = this.xml;
    let quote = 0;
    let nameEnd = -1;
    let declaration = -1;
    let attributes = 0;
    const declarations: string[] = [];
    for (let at = from + 1; at < xml.length; at += 1) {
      const code = xml.charCodeAt(at);
      if (quote !== 0) {
        if (code !== quote) continue;
        quote = 0;
        attributes += 1;
        if (declaration >= 0) declarations.push(xml.slice(declaration, at + 1));
        declaration = -1;
      } else if (code === 0x22 || code === 0x27) {
        quote = code;
      } else if (code === 0x3e) {
        if (nameEnd < 0) nameEnd = at;
        this.name = xml.slice(from + 1, nameEnd);
        this.kind = xml.charCodeAt(at - 1) === 0x2f ? XML_EMPTY_TAG : XML_START_TAG;
        this.end = at + 1;
        this.declarations = declarations;
        this.attributes = attributes;
        this.unclosed = false;
        return;
      } else if (isXmlBlank(code) || code === 0x2f) {
        if (nameEnd < 0) nameEnd = at;
        if (isXmlBlank(code) && xml.startsWith("xmlns", at + 1)) {
          const after = xml.charCodeAt(at + 6);
          if (after === 0x3a || after === 0x3d || isXmlBlank(after)) declaration = at + 1;
        }
      }
    }
    this.name = xml.slice(from + 1, nameEnd < 0 ? xml.length : nameEnd);
    this.kind = XML_START_TAG;
    this.end = xml.length;
    this.declarations = declarations;
    this.attributes = attributes;
    this.unclosed = true;
  }
}

// What the XML parser pays for the markup a scanner found last: every tag,
// comment, section, instruction and declaration once and every attribute
// once more. Each piece of text stands before some markup, so the text
// pieces are counted with it. One measure for all of them: a file of many
// comments costs what one of as many elements does.
export function markupWork(tags: XmlTagScanner): number {
  return 1 + tags.attributes;
}

// Where the element starts at which more than MAX_XML_NAMESPACES_IN_SCOPE
// declarations are in scope (its own and its open ancestors'), or -1. A file
// with no more "xmlns" in all than the bound is passed at once; only others
// are followed tag by tag.
export function crowdedNamespaces(xml: string): number {
  let total = 0;
  for (let at = xml.indexOf("xmlns"); at >= 0 && total <= MAX_XML_NAMESPACES_IN_SCOPE; at = xml.indexOf("xmlns", at + 5)) total += 1;
  if (total <= MAX_XML_NAMESPACES_IN_SCOPE) return -1;
  const open: number[] = [];
  let inScope = 0;
  const tags = new XmlTagScanner(xml);
  while (tags.next()) {
    if (tags.kind === XML_END_TAG) {
      inScope -= open.pop() ?? 0;
      continue;
    }
    const declared = tags.declarations.length;
    if (inScope + declared > MAX_XML_NAMESPACES_IN_SCOPE) return tags.at;
    if (tags.kind === XML_START_TAG) {
      open.push(declared);
      inScope += declared;
    }
  }
  return -1;
}

// What every XML import checks on the file's text before the XML parser sees
// it: the message refusing a crowded element or namespace scope, naming its
// line; null for a file without either.
export function xmlShapeRefusal(xml: string): string | null {
  const crowded = crowdedElement(xml);
  if (crowded >= 0) return crowdedElementText(`Zeile ${lineNumberAt(xml, crowded)}`);
  const scoped = crowdedNamespaces(xml);
  return scoped < 0 ? null : crowdedNamespacesText(`Zeile ${lineNumberAt(xml, scoped)}`);
}

// How many start tags of the given local names, prefixed or not, the text
// holds, counted up to one past `limit`. A tag in a comment counts too,
// which only errs on the side of a count that was reached anyway.
export function startTagCount(xml: string, localNames: readonly string[], limit: number): number {
  const tags = new RegExp(`<(?:[^\\s<>/:!?]+:)?(?:${localNames.join("|")})[\\s/>]`, "g");
  let count = 0;
  while (count <= limit && tags.exec(xml)) count += 1;
  return count;
}

// Bank statements and the bank's status reports. A busy firm books some
// 10,000 movements a year: a CSV of about 3 MB, a camt.053 of about 15 MB.
// Read whole, the XML parser took about 40 times the file's size in memory
// (a camt.053 of a million entries, 223 MB, grew the window to 8.6 GB);
// read in pieces, the rows read and the file's text still grow with it.
// The bounds keep the reading within some seconds and well below a gigabyte.
export const MAX_STATEMENT_BYTES = 32 * 1024 * 1024;
export const MAX_STATEMENT_ENTRIES = 50_000;

// The groups of entries of a CAMT file: a statement (camt.053), a report
// (camt.052), a notification (camt.054). A file holds one for each account
// and day, a year of ten accounts some 3,650.
export const CAMT_GROUP_NAMES: readonly string[] = ["Stmt", "Rpt", "Ntfctn"];

export const STATEMENT_TOO_LARGE_TEXT = `Die Datei ist größer als ${MAX_STATEMENT_BYTES / 1024 / 1024} MB; sie wird nicht eingelesen.`;

export function tooManyEntriesText(entries: string): string {
  return `Die Datei hat mehr als ${formatGermanNumber(MAX_STATEMENT_ENTRIES, 0)} ${entries}; sie wird nicht eingelesen.`;
}

// Bank exports write a few dozen columns. A CSV line of a million short
// fields (some 8 MB) held the window for seconds while the column head was
// searched for its keywords; the bound stays far above every real export.
export const MAX_CSV_COLUMNS = 1_000;

export function tooManyColumnsText(place: string): string {
  return `${place} hat mehr als ${formatGermanNumber(MAX_CSV_COLUMNS, 0)} Spalten; die Datei wird nicht eingelesen.`;
}

// A CSV record is read whole, and one that does not end within a piece of
// the file is read again with the next: the bound keeps that work within a
// few times the file's length. Real records are a line or a purpose over a
// few dozen lines, some hundreds of characters; a record of ten fields at
// their bound stays within it.
export const MAX_CSV_RECORD_CHARS = 1_000_000;

export function overlongRecordText(place: string): string {
  return `${place}: Ein Datensatz ist länger als ${formatGermanNumber(MAX_CSV_RECORD_CHARS, 0)} Zeichen; die Datei wird nicht eingelesen.`;
}

// Checked on the file's size before it is read at all, and again on the text.
export function refuseOversizedStatement(size: number): void {
  if (size > MAX_STATEMENT_BYTES) throw new Error(STATEMENT_TOO_LARGE_TEXT);
}

// What honest statements and status reports hold in elements: an entry
// some ten to a hundred (a batch booking carries some thirty for each of
// its transactions, a batch of a thousand direct debits some thirty
// thousand), a statement or notification outside its entries (header,
// account, balances) some dozens, the rest of the file (group header) a
// handful, and, with entries of real size, the
// size bound leaves room for well under two million in all. The window's
// parser takes some microseconds for every element and reading it as much
// again, and it builds an entry, a statement without its entries, or the
// rest of the file, in one step: the
// bounds keep each step below a few tenths of a second and the whole
// reading within seconds and within a few hundred megabytes.
export const MAX_STATEMENT_ELEMENTS = 2_000_000;
export const MAX_ELEMENTS_PER_ENTRY = 100_000;
export const MAX_ELEMENTS_OUTSIDE_ENTRIES = 50_000;

export function tooManyElementsText(place: string): string {
  return `${place}: Die Datei hat mehr als ${formatGermanNumber(MAX_STATEMENT_ELEMENTS, 0)} Elemente; sie wird nicht eingelesen.`;
}

export function crowdedEntryText(place: string): string {
  return `${place}: Ein Eintrag hat mehr als ${formatGermanNumber(MAX_ELEMENTS_PER_ENTRY, 0)} Elemente; die Datei wird nicht eingelesen.`;
}

export function crowdedOutsideEntriesText(place: string): string {
  return `${place}: Außerhalb der Einträge stehen mehr als ${formatGermanNumber(MAX_ELEMENTS_OUTSIDE_ENTRIES, 0)} Elemente; die Datei wird nicht eingelesen.`;
}

// Where the start tag stands beyond the first `limit` of the text, or -1.
// Every "<" that opens no end tag, comment, section, declaration or
// instruction opens an element; one in a comment or section is counted too,
// which only errs towards a count no honest file comes near. One pass:
// indexOf jumps from "<" to "<".
export function startTagBeyond(xml: string, limit: number): number {
  let count = 0;
  for (let at = xml.indexOf("<"); at >= 0; at = xml.indexOf("<", at + 1)) {
    const next = xml.charCodeAt(at + 1);
    if (next !== 0x2f && next !== 0x21 && next !== 0x3f && ++count > limit) return at;
  }
  return -1;
}

// The namespaces of real files are URIs of some tens of characters. The
// reading in pieces hands each group of entries the declarations in scope
// where they stand, so their text is bounded as well as their number.
export const MAX_XML_NAMESPACE_CHARS_IN_SCOPE = 10_000;

export function longNamespacesText(place: string): string {
  return `${place}: Die für ein Element geltenden Namensraum-Deklarationen sind zusammen länger als ${formatGermanNumber(MAX_XML_NAMESPACE_CHARS_IN_SCOPE, 0)} Zeichen; die Datei wird nicht eingelesen.`;
}

const TAG_CHARS_PER_STEP = 256 * 1024;

// The work the XML parser does on a text, in one measure: every tag,
// comment, processing instruction, CDATA section and declaration counts
// one, every attribute one more; the texts between them are no more than
// those. What it costs differs little between them as long as each piece
// the parser is given holds no more than some tens of thousands, so the
// work of a file and of each piece bounds the time it holds the window
// (comments, instructions and sections between texts cost far more in one
// parse; the reading in pieces takes them out of the pieces first).
// An honest camt.053 at the size bound, of compact entries, comes to some
// four million; an entry, read in one parse, to a batch booking of a
// thousand direct debits, some seventy thousand; a statement's own
// elements (header, account, balances) to a few dozen.
export const MAX_XML_WORK = 5_000_000;
export const MAX_XML_WORK_PER_PIECE = 250_000;

const WORK_ITEMS = "Bestandteile (Tags, Attribute, Kommentare, Verarbeitungsanweisungen, CDATA-Abschnitte)";

export function tooMuchWorkText(place: string): string {
  return `${place}: Die Datei hat mehr als ${formatGermanNumber(MAX_XML_WORK, 0)} ${WORK_ITEMS}; sie wird nicht eingelesen.`;
}

export function busyEntryText(place: string): string {
  return `${place}: Ein Eintrag hat mehr als ${formatGermanNumber(MAX_XML_WORK_PER_PIECE, 0)} ${WORK_ITEMS}; die Datei wird nicht eingelesen.`;
}

export function busyOutsideEntriesText(place: string): string {
  return `${place}: Außerhalb der Einträge stehen mehr als ${formatGermanNumber(MAX_XML_WORK_PER_PIECE, 0)} ${WORK_ITEMS}; die Datei wird nicht eingelesen.`;
}

// The parts of an XML text the reading in pieces parses each in one step:
// an entry (the outermost element of an entry's name), a group of entries
// (the outermost element of a group's name below the root, outside any
// entry: a statement, a notification, a report) without its entries, and
// the rest of the document without its groups and entries. A root of an
// entry's name is one entry: the document is parsed whole. The work of the
// item found last is added to the part `walk.part` names.
export const XML_REST = 0;
export const XML_GROUP = 1;
export const XML_ENTRY = 2;

export class XmlPartWalk {
  readonly tags: XmlTagScanner;
  // The part the item found last belongs to, the start of that part's
  // element (of the rest: 0), and whether the item opened or closed it.
  part = XML_REST;
  partAt = 0;
  opened = false;
  closed = false;
  // The elements open before the item.
  depth = 0;
  private entryDepth = -1;
  private entryAt = 0;
  private groupDepth = -1;
  private groupAt = 0;

  constructor(
    xml: string,
    private readonly entryNames: readonly string[],
    private readonly groupNames: readonly string[],
  ) {
    this.tags = new XmlTagScanner(xml, true);
  }

  next(): boolean {
    const tags = this.tags;
    if (!tags.next()) return false;
    this.opened = false;
    this.closed = false;
    const kind = tags.kind;
    if (kind === XML_START_TAG || kind === XML_EMPTY_TAG) {
      const local = tags.name.slice(tags.name.indexOf(":") + 1);
      if (this.entryDepth < 0 && this.entryNames.includes(local)) {
        this.entryDepth = this.depth;
        this.entryAt = tags.at;
        this.opened = true;
      } else if (this.entryDepth < 0 && this.groupDepth < 0 && this.depth > 0 && this.groupNames.includes(local)) {
        this.groupDepth = this.depth;
        this.groupAt = tags.at;
        this.opened = true;
      }
    }
    this.setPart();
    // The end of an element, or an empty one, closes the part it opened;
    // the tag itself belongs to it.
    if (kind === XML_END_TAG) this.depth -= 1;
    if (kind === XML_START_TAG) this.depth += 1;
    else if (kind === XML_END_TAG || kind === XML_EMPTY_TAG) {
      if (this.entryDepth === this.depth) {
        this.entryDepth = -1;
        this.closed = true;
      } else if (this.groupDepth === this.depth) {
        this.groupDepth = -1;
        this.closed = this.part === XML_GROUP;
      }
    }
    return true;
  }

  private setPart(): void {
    if (this.entryDepth >= 0) {
      this.part = XML_ENTRY;
      this.partAt = this.entryAt;
    } else if (this.groupDepth >= 0) {
      this.part = XML_GROUP;
      this.partAt = this.groupAt;
    } else {
      this.part = XML_REST;
      this.partAt = 0;
    }
  }
}

// The message refusing an entry (the outermost element of one of the names
// given) or the rest of the file beyond its bound of elements or of work, a
// file beyond its bound of work, or an element for which declarations of
// too much text are in scope, naming the line; null for a file within them.
// Outside the entries, each group (a statement, a notification) is counted
// apart from the rest of the file: a year of daily statements is read in as
// many pieces. A file of broken nesting is only counted here; its parse
// refuses it. Steps of some hundred kilobytes of markup each.
export function* statementStructureRefusal(xml: string, entryNames: readonly string[], groupNames: readonly string[] = []): Generator<void, string | null, void> {
  const walk = new XmlPartWalk(xml, entryNames, groupNames);
  const tags = walk.tags;
  // The characters each open element declares, and their sum.
  const declared: number[] = [];
  let inScope = 0;
  let work = 0;
  // Elements and work of the part the walk is in, and of the rest of the
  // file while a group or an entry is read.
  let elements = 0;
  let partWork = 0;
  let restElements = 0;
  let restWork = 0;
  let groupElements = 0;
  let groupWork = 0;
  let stepEnd = TAG_CHARS_PER_STEP;
  const line = (at: number) => `Zeile ${lineNumberAt(xml, at)}`;
  while (walk.next()) {
    if (tags.read > stepEnd) {
      stepEnd = tags.read + TAG_CHARS_PER_STEP;
      yield;
    }
    const cost = markupWork(tags);
    if ((work += cost) > MAX_XML_WORK) return tooMuchWorkText(line(tags.at));
    if (tags.kind === XML_END_TAG) {
      inScope -= declared.pop() ?? 0;
    }
    const isStart = tags.kind === XML_START_TAG || tags.kind === XML_EMPTY_TAG;
    if (walk.part === XML_ENTRY) {
      if (walk.opened) {
        elements = 0;
        partWork = 0;
      }
      if (isStart && ++elements > MAX_ELEMENTS_PER_ENTRY) return crowdedEntryText(line(walk.partAt));
      if ((partWork += cost) > MAX_XML_WORK_PER_PIECE) return busyEntryText(line(walk.partAt));
    } else if (walk.part === XML_GROUP) {
      if (walk.opened) {
        groupElements = 0;
        groupWork = 0;
      }
      if (isStart && ++groupElements > MAX_ELEMENTS_OUTSIDE_ENTRIES) return crowdedOutsideEntriesText(line(tags.at));
      if ((groupWork += cost) > MAX_XML_WORK_PER_PIECE) return busyOutsideEntriesText(line(tags.at));
    } else {
      if (isStart && ++restElements > MAX_ELEMENTS_OUTSIDE_ENTRIES) return crowdedOutsideEntriesText(line(tags.at));
      if ((restWork += cost) > MAX_XML_WORK_PER_PIECE) return busyOutsideEntriesText(line(tags.at));
    }
    if (!isStart) continue;
    let own = 0;
    for (const declaration of tags.declarations) own += declaration.length;
    if (inScope + own > MAX_XML_NAMESPACE_CHARS_IN_SCOPE) return longNamespacesText(line(tags.at));
    if (tags.kind === XML_START_TAG) {
      declared.push(own);
      inScope += own;
    }
  }
  return null;
}

// Every check on a statement's or status report's text before the XML
// parser sees any of it, in this order: a document type, the bounds of size
// and of entries (the elements named), an overlong value, a crowded element
// or namespace scope, the bounds of elements in all, of work in all, of
// elements and work in an entry and outside the entries (in each group of
// entries apart), and of the namespaces' text in scope.
// Each pass over a file at the bound takes a noticeable time, so the window
// may have its turn between them.
export function* refuseHostileStatementXml(
  xml: string,
  entryNames: readonly string[],
  entries: string,
  documentTypeText: string,
  groupNames: readonly string[] = [],
): Generator<void, void, void> {
  if (declaresDocumentType(xml)) throw new Error(documentTypeText);
  refuseOversizedStatement(xml.length);
  if (startTagCount(xml, entryNames, MAX_STATEMENT_ENTRIES) > MAX_STATEMENT_ENTRIES) throw new Error(tooManyEntriesText(entries));
  yield;
  // No text or attribute value can hold "<"; a stretch without one far
  // longer than any real field is refused before the parser builds it.
  const overlong = overlongStretch(xml, ["<"], MAX_XML_STRETCH);
  if (overlong >= 0) throw new Error(overlongFieldText(`Zeile ${lineNumberAt(xml, overlong)}`));
  yield;
  const crowded = xmlShapeRefusal(xml);
  if (crowded) throw new Error(crowded);
  yield;
  const beyond = startTagBeyond(xml, MAX_STATEMENT_ELEMENTS);
  if (beyond >= 0) throw new Error(tooManyElementsText(`Zeile ${lineNumberAt(xml, beyond)}`));
  yield;
  const structure = yield* statementStructureRefusal(xml, entryNames, groupNames);
  if (structure) throw new Error(structure);
}
