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
