import { escapeHtml } from "../lib/format";

// A word longer than its column (a pasted link, a product code) would widen
// its table past the page, and the converter cuts off what lies beyond: the
// amounts, the last columns. Such a word may break anywhere, and only such a
// word: were whole documents or whole cells allowed to break inside words,
// a squeezed flex row or table would split ordinary words ("Angeb/ot"), and
// the converter would measure every long text character by character (a
// position of a few thousand characters then takes minutes, not a second).
// The converter honours a word's own break rule only as "break-all": a cell's
// "overflow-wrap" does not reach a word in the middle of a line.
const LONG_WORD = /(\S{30,})/;

export const LONG_WORD_CSS = ".long-word { word-break: break-all; }";

// The text escaped, each overlong word in a span of its own that may break.
export function escapeBreakingLongWords(text: unknown): string {
  const value = text === null || text === undefined ? "" : String(text);
  return value
    .split(LONG_WORD)
    .map((part, index) => (index % 2 === 1 ? `<span class="long-word">${escapeHtml(part)}</span>` : escapeHtml(part)))
    .join("");
}
