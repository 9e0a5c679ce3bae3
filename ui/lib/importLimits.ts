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
// time on it, without reading the file character by character: indexOf
// jumps from stop to stop natively. The caller chooses the limit so that
// the field such a stretch holds is certainly beyond the bound (quotes and
// escapes make the raw text longer than the field); the exact check is on
// the fields read.
export function overlongStretch(text: string, stops: readonly string[], limit: number): number {
  if (text.length <= limit) return -1;
  const next = stops.map((stop) => text.indexOf(stop));
  let start = 0;
  for (;;) {
    let nearest = text.length;
    for (const at of next) if (at >= 0 && at < nearest) nearest = at;
    if (nearest - start > limit) return start;
    if (nearest === text.length) return -1;
    start = nearest + 1;
    for (let index = 0; index < next.length; index += 1) {
      if (next[index] >= 0 && next[index] < start) next[index] = text.indexOf(stops[index], start);
    }
  }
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

// The message refusing an XML file with a crowded element, naming its line;
// null for a file without one.
export function crowdedElementRefusal(xml: string): string | null {
  const crowded = crowdedElement(xml);
  return crowded < 0 ? null : crowdedElementText(`Zeile ${lineNumberAt(xml, crowded)}`);
}
