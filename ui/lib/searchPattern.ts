import { taskBudget } from "./nextTask";

// The pickers' search rule: the typed text, trimmed and lowered, appears in
// the record's fields joined by blanks and lowered. A catalogue of 100,000
// articles is searched by SQLite rather than read into the page, so the rule
// has to be written as patterns SQLite matches the same way. SQLite lowers
// only ASCII letters; JavaScript lowers every letter, a few of them into two
// characters or by their neighbours. The patterns below are exact for every
// text free of those few "uneven" characters; a text holding one is judged
// by the rule itself (`matchesSearchText`).

export function searchNeedle(search: string): string {
  return search.trim().toLowerCase();
}

// The fields joined by blanks and lowered: what a needle is looked for in.
export function searchText(fields: readonly unknown[]): string {
  return fields.map((field) => (field == null ? "" : String(field))).join(" ").toLowerCase();
}

export function matchesSearchText(needle: string, fields: readonly unknown[]): boolean {
  return searchText(fields).includes(needle);
}

interface CaseTable {
  // For a lowered character, the other characters that lower to it.
  raised: Map<string, string[]>;
  // Characters whose lowering is more than one character, depends on the
  // characters around them, or gives an ASCII letter from a non-ASCII one
  // (which SQLite's LIKE would not see).
  uneven: string[];
  // What the uneven characters lower to: a needle character among these may
  // stand for a part of one of them.
  unevenLowered: Set<string>;
}

let table: Promise<CaseTable> | null = null;

// Asked of the page's own engine once, in stretches: whatever its Unicode
// tables say is what the rule says.
function caseTable(): Promise<CaseTable> {
  table ??= (async () => {
    const budget = taskBudget(20);
    const raised = new Map<string, string[]>();
    const uneven: string[] = [];
    const unevenLowered = new Set<string>();
    for (let point = 0; point <= 0x10ffff; point++) {
      if (point === 0xd800) point = 0xe000;
      if ((point & 0xff) === 0) {
        if (budget.due()) await budget.turn();
        // Most blocks hold no letter with a case: skipped whole.
        const block = Array.from({ length: 0x100 }, (_, offset) => point + offset).filter((p) => p <= 0x10ffff && (p < 0xd800 || p > 0xdfff));
        const text = String.fromCodePoint(...block);
        if (text.toLowerCase() === text) {
          point += 0xff;
          continue;
        }
      }
      const character = String.fromCodePoint(point);
      const lowered = character.toLowerCase();
      if (lowered === character) continue;
      const single = [...lowered].length === 1;
      const byNeighbours =
        `A${character}`.toLowerCase() !== `a${lowered}` ||
        `${character}A`.toLowerCase() !== `${lowered}a` ||
        `A${character}A`.toLowerCase() !== `a${lowered}a`;
      if (!single || byNeighbours || (point >= 0x80 && lowered.charCodeAt(0) < 0x80)) {
        uneven.push(character);
        for (const part of lowered) unevenLowered.add(part);
        if (byNeighbours) for (const part of `A${character}`.toLowerCase().slice(1)) unevenLowered.add(part);
        continue;
      }
      const others = raised.get(lowered);
      if (others) others.push(character);
      else raised.set(lowered, [character]);
    }
    return { raised, uneven, unevenLowered };
  })();
  return table;
}

// Starts asking for the case table, so that the first typed search finds it
// ready: made in stretches, it takes the engine a good tenth of a second.
export function prepareSearchPatterns(): void {
  void caseTable();
}

const LIKE_ESCAPE = "\\";

function likeLiteral(character: string): string {
  return character === "%" || character === "_" || character === LIKE_ESCAPE ? LIKE_ESCAPE + character : character;
}

// A GLOB class of the characters that lower to `lowered`; the other
// characters of a class are letters, so only a lone one needs guarding.
function globClass(lowered: string, table: CaseTable): string {
  const members = [...(lowered.toLowerCase() === lowered ? [lowered] : []), ...(table.raised.get(lowered) ?? [])];
  if (members.length === 0) return "";
  if (members.length === 1) return "*?[".includes(members[0]) ? `[${members[0]}]` : members[0];
  return `[${members.join("")}]`;
}

// SQLite refuses LIKE and GLOB patterns past 50,000 bytes; a needle this long
// is matched by its length first and then by the rule.
export const LONGEST_PATTERN_NEEDLE = 1000;

export interface SearchPatterns {
  // `LIKE like ESCAPE '\'` (and `GLOB glob` where set) finds exactly the
  // even texts the rule finds. ASCII letters compare by LIKE's own case
  // rule; any other character takes one place there and its class in glob.
  like: string;
  glob: string | null;
  // No even text can hold the needle.
  noEvenMatch: boolean;
  // A looser LIKE that every text the rule finds matches, uneven or not.
  wide: string;
  uneven: readonly string[];
}

export async function searchPatterns(needle: string): Promise<SearchPatterns> {
  const table = await caseTable();
  const characters = [...needle];
  const ascii = characters.every((character) => character.charCodeAt(0) < 0x80);
  let like = "%";
  let wide = "%";
  let glob = "*";
  let noEvenMatch = false;
  for (const character of characters) {
    const isAscii = character.charCodeAt(0) < 0x80;
    like += isAscii ? likeLiteral(character) : "_";
    // A part of an uneven character's lowering: that character may be
    // shorter or longer than what it stands for.
    wide += table.unevenLowered.has(character) ? "%" : isAscii ? likeLiteral(character) : "_";
    const members = globClass(character, table);
    if (members === "") noEvenMatch = true;
    glob += members;
  }
  return { like: `${like}%`, glob: ascii ? null : `${glob}*`, noEvenMatch, wide: `${wide}%`, uneven: table.uneven };
}
