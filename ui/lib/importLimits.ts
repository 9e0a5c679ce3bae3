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
