import type { ClipboardEvent } from "react";

// What the typed fields share about a paste. A line break or tab inside a
// pasted text is where two cells of a table met ("1⏎250", "15.01.⇥2027"),
// never part of one entry. The browser changes a paste before the field
// sees it: it turns a line break into a blank ("1 250" would read as 1250)
// and cuts what goes beyond the field's maxLength ("15.01.⇥202"), so the
// field would judge a text nobody wrote. Such a paste is taken from the
// clipboard as it is and read as if typed.

const CELL_BREAK = /\r\n|[\t\n\v\f\r\u0085\u2028\u2029]/g;
const LINE_BREAK = /\r\n|[\n\v\f\r\u0085\u2028\u2029]/g;

// A break at either end is no meeting of cells: a copied cell ends in one,
// and the readings trim it.
function innerBreaks(text: string, breaks: RegExp): number {
  return text.trim().match(breaks)?.length ?? 0;
}

export function holdsCellBreak(text: string): boolean {
  return innerBreaks(text, CELL_BREAK) > 0;
}

// A one-line field cannot show a line break and shows a tab like a blank,
// and a message shows both as blanks: they are marked wherever the field's
// text is shown or quoted, or "1⏎250" would read "1 250" on screen.
export function withBreaksShown(text: string): string {
  return text.replace(CELL_BREAK, (found) => (found === "\t" ? "⇥" : "⏎"));
}

// The sentence that tells what the marks in a quoted entry stand for, or ""
// for a text without breaks inside.
export function pastedBreaksSentence(text: string): string {
  const lines = innerBreaks(text, LINE_BREAK);
  const tabs = innerBreaks(text, /\t/g);
  const found = [
    ...(lines === 0 ? [] : [lines === 1 ? "einen Zeilenumbruch (⏎)" : "Zeilenumbrüche (⏎)"]),
    ...(tabs === 0 ? [] : [tabs === 1 ? "einen Tabulator (⇥)" : "Tabulatoren (⇥)"]),
  ];
  return found.length === 0 ? "" : `Der eingefügte Text enthält ${found.join(" und ")}.`;
}

// The field's text after the paste, where the browser would change it; null
// where the browser's own paste inserts what was copied.
function pasteToRead(event: ClipboardEvent<HTMLInputElement>): string | null {
  const input = event.currentTarget;
  // The browser pastes nothing into a field that takes no entry.
  if (input.readOnly || input.disabled) return null;
  // The browser drops the line break a copied cell ends in, and so does this
  // reading: what is left decides whether the paste fits the field.
  const pasted = event.clipboardData.getData("text/plain").replace(/[\r\n]+$/, "");
  const start = input.selectionStart ?? input.value.length;
  const end = input.selectionEnd ?? start;
  const next = input.value.slice(0, start) + pasted + input.value.slice(end);
  const cut = input.maxLength >= 0 && next.length > input.maxLength;
  return cut || holdsCellBreak(next) ? next : null;
}

// The field's paste handler: a paste the browser would change is entered as
// it was copied.
export function readsPaste(enter: (text: string) => void) {
  return (event: ClipboardEvent<HTMLInputElement>) => {
    const next = pasteToRead(event);
    if (next === null) return;
    event.preventDefault();
    enter(next);
  };
}
