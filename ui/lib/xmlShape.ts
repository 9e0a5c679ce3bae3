import { formatGermanNumber } from "./germanNumber";
import { lineNumberAt } from "./importLimits";
import { isXmlBlank, XML_END_TAG, XML_START_TAG, XmlTagScanner } from "./xmlTagScanner";

// What every XML import checks on a file's text before the XML parser sees
// it: a document type, a crowded element or namespace scope, and how many
// start tags of a name it holds.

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
