import { isSpace } from "./datanormText";

/** FNV-1a over the UTF-16 code units between start and end. */
function hashOf(text: string, start: number, end: number): number {
  let hash = 0x811c9dc5;
  for (let i = start; i < end; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash >>> 1;
}

function powerOfTwoFrom(count: number): number {
  let size = 1024;
  while (size < count) size *= 2;
  return size;
}

function grown(array: Int32Array<ArrayBuffer>): Int32Array<ArrayBuffer> {
  const larger = new Int32Array(array.length * 2);
  larger.set(array);
  return larger;
}

/**
 * The text lines of the D or T records, gathered per number or key in file
 * order. Only their places in the text are kept, in one list linked per
 * entry, and cut out when a record's description is joined: strings and
 * lists made per line and per number lived through the whole read, and
 * moving them about the heap cost more than the reading.
 */
export class RecordTexts {
  // The numbers and keys are found by their place in the text: a hash of the
  // characters and a comparison in place, so that a number is cut out of the
  // text only once, when it is new.
  private readonly keys: string[] = [];
  private hashes: Int32Array<ArrayBuffer>;
  private slots: Int32Array<ArrayBuffer>;
  private firstLine: Int32Array<ArrayBuffer>;
  private lastLine: Int32Array<ArrayBuffer>;
  /** The characters of an entry's lines, a line feed after each included. */
  private textChars: Int32Array<ArrayBuffer>;
  /** Set once an article took the number: the first record of a number wins. */
  private takenBy: Int32Array<ArrayBuffer>;
  private lineCount = 0;
  private lineStart: Int32Array<ArrayBuffer>;
  private lineEnd: Int32Array<ArrayBuffer>;
  private nextLine: Int32Array<ArrayBuffer>;
  // D records follow their article: the last key is compared in place first.
  private lastKey = "";
  private lastEntry = -1;

  /** Sized for the expected numbers and lines, so that a large file grows the lists seldom. */
  constructor(expectedEntries: number, expectedLines: number) {
    const entries = powerOfTwoFrom(expectedEntries);
    const lines = powerOfTwoFrom(expectedLines);
    this.hashes = new Int32Array(entries);
    this.slots = new Int32Array(entries * 2);
    this.firstLine = new Int32Array(entries);
    this.lastLine = new Int32Array(entries);
    this.textChars = new Int32Array(entries);
    this.takenBy = new Int32Array(entries);
    this.lineStart = new Int32Array(lines);
    this.lineEnd = new Int32Array(lines);
    this.nextLine = new Int32Array(lines);
  }

  /** The entry of the key between start and end (trimmed here), made on first use. */
  entryAt(text: string, start: number, end: number): number {
    while (start < end && isSpace(text.charCodeAt(start))) start++;
    while (end > start && isSpace(text.charCodeAt(end - 1))) end--;
    const length = end - start;
    if (this.lastEntry !== -1 && length === this.lastKey.length && text.startsWith(this.lastKey, start)) {
      return this.lastEntry;
    }
    const hash = hashOf(text, start, end);
    const { keys, hashes, slots } = this;
    const mask = slots.length - 1;
    let slot = hash & mask;
    for (;;) {
      const found = slots[slot] - 1;
      if (found === -1) break;
      if (hashes[found] === hash && keys[found].length === length && text.startsWith(keys[found], start)) {
        this.lastKey = keys[found];
        this.lastEntry = found;
        return found;
      }
      slot = (slot + 1) & mask;
    }
    const key = text.slice(start, end);
    const entry = keys.length;
    keys.push(key);
    if (entry === this.firstLine.length) {
      this.firstLine = grown(this.firstLine);
      this.lastLine = grown(this.lastLine);
      this.textChars = grown(this.textChars);
      this.takenBy = grown(this.takenBy);
      this.hashes = grown(this.hashes);
    }
    this.firstLine[entry] = -1;
    this.lastLine[entry] = -1;
    this.textChars[entry] = 0;
    this.takenBy[entry] = 0;
    this.hashes[entry] = hash;
    slots[slot] = entry + 1;
    if (keys.length * 2 > slots.length) this.rehash();
    this.lastKey = key;
    this.lastEntry = entry;
    return entry;
  }

  private rehash(): void {
    const slots = new Int32Array(this.slots.length * 2);
    const mask = slots.length - 1;
    for (let entry = 0; entry < this.keys.length; entry++) {
      let slot = this.hashes[entry] & mask;
      while (slots[slot] !== 0) slot = (slot + 1) & mask;
      slots[slot] = entry + 1;
    }
    this.slots = slots;
  }

  /** The key of the entry entryAt gave last. */
  get lastKeyRead(): string {
    return this.lastKey;
  }

  /** Marks the entry as taken; false when it was taken before. */
  take(entry: number): boolean {
    if (this.takenBy[entry] !== 0) return false;
    this.takenBy[entry] = 1;
    return true;
  }

  /**
   * Adds the text fields 6, 6 + step, … of the record between start and end:
   * D records hold groups of four from field 3, T records groups of three
   * from field 4, the text being the last field of each group.
   */
  add(text: string, start: number, end: number, step: number): void {
    let keyStart = start;
    let keyEnd = start;
    let entry = -1;
    let field = 0;
    let from = start;
    for (let i = start; i <= end; ) {
      let next = text.indexOf(";", i);
      if (next === -1 || next > end) next = end;
      i = next;
      if (field === 2) {
        keyStart = from;
        keyEnd = i;
      } else if (field >= 6 && (field - 6) % step === 0) {
        let textStart = from;
        let textEnd = i;
        while (textStart < textEnd && isSpace(text.charCodeAt(textStart))) textStart++;
        while (textEnd > textStart && isSpace(text.charCodeAt(textEnd - 1))) textEnd--;
        if (textStart < textEnd) {
          if (entry === -1) entry = this.entryAt(text, keyStart, keyEnd);
          this.addLine(entry, textStart, textEnd);
        }
      }
      field += 1;
      from = i + 1;
      i += 1;
    }
  }

  private addLine(entry: number, start: number, end: number): void {
    const line = this.lineCount++;
    if (line === this.lineStart.length) {
      this.lineStart = grown(this.lineStart);
      this.lineEnd = grown(this.lineEnd);
      this.nextLine = grown(this.nextLine);
    }
    this.lineStart[line] = start;
    this.lineEnd[line] = end;
    this.nextLine[line] = -1;
    const last = this.lastLine[entry];
    if (last === -1) this.firstLine[entry] = line;
    else this.nextLine[last] = line;
    this.lastLine[entry] = line;
    this.textChars[entry] += end - start + 1;
  }

  /** How long the entry's lines are when joined, with one line feed too many. */
  charsOf(entry: number): number {
    return entry === -1 ? 0 : this.textChars[entry];
  }

  /** The entry of the key, -1 when no line was given for it. */
  entryOf(key: string): number {
    if (key === "") return -1;
    const { keys, hashes, slots } = this;
    const hash = hashOf(key, 0, key.length);
    const mask = slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const found = slots[slot] - 1;
      if (found === -1) return -1;
      if (hashes[found] === hash && keys[found] === key) return found;
    }
  }

  /** Appends the entry's lines to parts. */
  collect(text: string, entry: number, parts: string[]): void {
    if (entry === -1) return;
    for (let line = this.firstLine[entry]; line !== -1; line = this.nextLine[line]) {
      parts.push(text.slice(this.lineStart[line], this.lineEnd[line]));
    }
  }
}

// One list for every description; a list per record would live only to be joined.
const descriptionParts: string[] = [];

/** The non-empty parts joined by line feeds. */
export function joinDescription(
  text: string,
  first: string,
  firstTexts: RecordTexts,
  firstEntry: number,
  lastTexts: RecordTexts,
  lastEntry: number,
): string {
  const parts = descriptionParts;
  parts.length = 0;
  if (first !== "") parts.push(first);
  firstTexts.collect(text, firstEntry, parts);
  lastTexts.collect(text, lastEntry, parts);
  const description = parts.length === 1 ? parts[0] : parts.join("\n");
  parts.length = 0;
  return description;
}
