// A word longer than its column (a pasted link, a product code) would widen
// its table past the page, and the converter cuts off what lies beyond: the
// amounts, the last columns. Only an element holding such a word may break
// inside words. Were the whole document allowed to, every flex row and table
// could squeeze its neighbours down to single letters ("Angeb/ot"), and the
// converter would measure every long text character by character: a position
// of a few thousand characters then takes minutes instead of a second.
const LONG_WORD = /\S{30}/;

export const LONG_WORD_CSS = ".long-word { overflow-wrap: anywhere; }";

export function hasLongWord(text: unknown): boolean {
  return LONG_WORD.test(text === null || text === undefined ? "" : String(text));
}

// The class attribute of an element printing `text`: its own class, plus
// "long-word" when the text needs it; "" when there is neither.
export function classAttribute(className: string, text: unknown): string {
  const names = [className, hasLongWord(text) ? "long-word" : ""].filter((name) => name !== "").join(" ");
  return names === "" ? "" : ` class="${names}"`;
}
