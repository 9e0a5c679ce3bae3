// How long one text field of an imported file may be. Real catalogues,
// tenders and statements hold a few thousand characters in their longest
// field; a field of millions takes the window minutes to lay out, so a file
// carrying one is refused before anything of it is shown.
export const MAX_IMPORT_FIELD_CHARS = 100_000;

// `place` names where the field is, as the user finds it: "Zeile 12",
// "Position 01.0010".
export function fieldTooLongText(place: string): string {
  return `${place}: ein Feld ist länger als ${MAX_IMPORT_FIELD_CHARS.toLocaleString("de-DE")} Zeichen. Die Datei wurde nicht eingelesen.`;
}
