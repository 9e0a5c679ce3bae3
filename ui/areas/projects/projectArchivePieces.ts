import { taskBudget } from "../../lib/nextTask";

// A project's archive text is mostly its invoices. Stringifying or parsing
// tens of megabytes in one piece holds the window for seconds, so both are
// done one invoice at a time, with the window's turn between: the text is
// exactly JSON.stringify(archive, null, 2), and parsing gives exactly what
// JSON.parse of the whole text gives. Only JSON.stringify and JSON.parse
// touch the JSON; the pieces are cut where the indented layout puts a raw
// line break, which a JSON text holds only between its values, never inside
// a string.

const TURN_MS = 40;

// The top-level list of invoices in the indented text, empty: every key
// of the top level stands on its own line, two blanks in.
const EMPTY_LIST = '\n  "invoices": [],\n';
const LIST_START = '\n  "invoices": [\n';
const LIST_END = "\n  ]";
// Between two invoices of the list, four blanks in.
const BETWEEN = "\n    },\n    {";
const ELEMENT_INDENT = "    ";

// The archive's text in pieces whose concatenation is JSON.stringify(archive,
// null, 2): the archive without invoices, and each invoice as its element of
// the list.
export async function indentedArchivePieces(archive: { invoices?: readonly unknown[] }): Promise<string[]> {
  const invoices = archive.invoices ?? [];
  const head = JSON.stringify({ ...archive, invoices: [] }, null, 2);
  const at = head.indexOf(EMPTY_LIST);
  if (invoices.length === 0 || at < 0) return [JSON.stringify(archive, null, 2)];
  const budget = taskBudget(TURN_MS);
  const pieces = [`${head.slice(0, at)}${LIST_START}`];
  for (const [index, invoice] of invoices.entries()) {
    if (budget.due()) await budget.turn();
    const text = JSON.stringify(invoice, null, 2).replaceAll("\n", `\n${ELEMENT_INDENT}`);
    pieces.push(`${index > 0 ? ",\n" : ""}${ELEMENT_INDENT}${text}`);
  }
  pieces.push(`${LIST_END}${head.slice(at + EMPTY_LIST.length - 2)}`);
  return pieces;
}

const utf8 = new TextEncoder();
const LIST_START_BYTES = utf8.encode(LIST_START);
const LIST_END_BYTES = utf8.encode(LIST_END);
const BETWEEN_BYTES = utf8.encode(BETWEEN);

// Where `needle` first stands in `bytes` at or after `from`, or -1.
function findBytes(bytes: Uint8Array, needle: Uint8Array, from: number): number {
  for (let at = bytes.indexOf(needle[0], from); at >= 0; at = bytes.indexOf(needle[0], at + 1)) {
    let index = 1;
    while (index < needle.length && bytes[at + index] === needle[index]) index += 1;
    if (index === needle.length) return at;
  }
  return -1;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// JSON.parse of an archive file's UTF-8 bytes, decoded and parsed one
// invoice at a time where the file is laid out as the program writes it, so
// neither the whole text nor its parse holds the window; the markers are
// ASCII, so no cut splits a character. Any other layout (or a piece that does
// not parse) is decoded and parsed whole, which also gives a damaged file its
// error.
export async function parseArchiveBytes(bytes: Uint8Array): Promise<unknown> {
  const decoder = new TextDecoder("utf-8");
  const whole = () => JSON.parse(decoder.decode(bytes));
  const start = findBytes(bytes, LIST_START_BYTES, 0);
  const end = start < 0 ? -1 : findBytes(bytes, LIST_END_BYTES, start + LIST_START_BYTES.length - 1);
  if (end < 0) return whole();
  try {
    const before = decoder.decode(bytes.subarray(0, start));
    const after = decoder.decode(bytes.subarray(end + LIST_END_BYTES.length));
    const headWith = (list: string): unknown => JSON.parse(`${before}\n  "invoices": ${list}${after}`);
    // The cut list is the one JSON.parse keeps only where it is the value of
    // the top-level "invoices", and the last of that name there: then, and
    // only then, the top level's "invoices" follows whatever stands at the
    // cut. A list of that layout nested deeper, or one that a later key of
    // the same name overrides, leaves the top level's value the same for an
    // empty list and an empty object. The head is small beside the invoices,
    // so reading it twice costs little.
    const head = headWith("[]");
    const probe = headWith("{}");
    if (!isObject(head) || !Array.isArray(head.invoices) || head.invoices.length > 0 || !isObject(probe) || !isObject(probe.invoices)) {
      return whole();
    }
    const list = bytes.subarray(start + LIST_START_BYTES.length, end);
    const budget = taskBudget(TURN_MS);
    const invoices: unknown[] = [];
    let from = 0;
    for (;;) {
      if (budget.due()) await budget.turn();
      const cut = findBytes(list, BETWEEN_BYTES, from);
      // Each piece keeps its own braces.
      const piece = cut < 0 ? list.subarray(from) : list.subarray(from, cut + 6);
      invoices.push(JSON.parse(decoder.decode(piece)));
      if (cut < 0) break;
      from = cut + BETWEEN_BYTES.length - 1;
    }
    (head as { invoices: unknown[] }).invoices = invoices;
    return head;
  } catch {
    return whole();
  }
}
