import { lineNumberAt, MAX_XML_STRETCH, overlongFieldText, overlongStretch } from "./importLimits";
import {
  busyEntryText,
  busyOutsideEntriesText,
  crowdedEntryText,
  crowdedOutsideEntriesText,
  longNamespacesText,
  MAX_ELEMENTS_OUTSIDE_ENTRIES,
  MAX_ELEMENTS_PER_ENTRY,
  MAX_STATEMENT_ELEMENTS,
  MAX_STATEMENT_ENTRIES,
  MAX_XML_NAMESPACE_CHARS_IN_SCOPE,
  MAX_XML_WORK,
  MAX_XML_WORK_PER_PIECE,
  refuseOversizedStatement,
  tooManyElementsText,
  tooManyEntriesText,
  tooMuchWorkText,
} from "./statementLimits";
import { XML_ENTRY, XML_GROUP, XmlPartWalk } from "./xmlPartWalk";
import { declaresDocumentType, startTagCount, xmlShapeRefusal } from "./xmlShape";
import { markupWork, XML_EMPTY_TAG, XML_END_TAG, XML_START_TAG } from "./xmlTagScanner";

// A statement's or status report's XML checked against every bound before
// the parser sees any of it.

// Where the start tag stands beyond the first `limit` of the text, or -1.
// Every "<" that opens no end tag, comment, section, declaration or
// instruction opens an element; one in a comment or section is counted too,
// which only errs towards a count no honest file comes near. One pass:
// indexOf jumps from "<" to "<".
export function startTagBeyond(xml: string, limit: number): number {
  let count = 0;
  for (let at = xml.indexOf("<"); at >= 0; at = xml.indexOf("<", at + 1)) {
    const next = xml.charCodeAt(at + 1);
    if (next !== 0x2f && next !== 0x21 && next !== 0x3f && ++count > limit) return at;
  }
  return -1;
}

const TAG_CHARS_PER_STEP = 256 * 1024;

// The message refusing an entry (the outermost element of one of the names
// given) or the rest of the file beyond its bound of elements or of work, a
// file beyond its bound of work, or an element for which declarations of
// too much text are in scope, naming the line; null for a file within them.
// Outside the entries, each group (a statement, a notification) is counted
// apart from the rest of the file: a year of daily statements is read in as
// many pieces. A file of broken nesting is only counted here; its parse
// refuses it. Steps of some hundred kilobytes of markup each.
export function* statementStructureRefusal(xml: string, entryNames: readonly string[], groupNames: readonly string[] = []): Generator<void, string | null, void> {
  const walk = new XmlPartWalk(xml, entryNames, groupNames);
  const tags = walk.tags;
  // The characters each open element declares, and their sum.
  const declared: number[] = [];
  let inScope = 0;
  let work = 0;
  // Elements and work of the part the walk is in, and of the rest of the
  // file while a group or an entry is read.
  let elements = 0;
  let partWork = 0;
  let restElements = 0;
  let restWork = 0;
  let groupElements = 0;
  let groupWork = 0;
  let stepEnd = TAG_CHARS_PER_STEP;
  const line = (at: number) => `Zeile ${lineNumberAt(xml, at)}`;
  while (walk.next()) {
    if (tags.read > stepEnd) {
      stepEnd = tags.read + TAG_CHARS_PER_STEP;
      yield;
    }
    const cost = markupWork(tags);
    if ((work += cost) > MAX_XML_WORK) return tooMuchWorkText(line(tags.at));
    if (tags.kind === XML_END_TAG) {
      inScope -= declared.pop() ?? 0;
    }
    const isStart = tags.kind === XML_START_TAG || tags.kind === XML_EMPTY_TAG;
    if (walk.part === XML_ENTRY) {
      if (walk.opened) {
        elements = 0;
        partWork = 0;
      }
      if (isStart && ++elements > MAX_ELEMENTS_PER_ENTRY) return crowdedEntryText(line(walk.partAt));
      if ((partWork += cost) > MAX_XML_WORK_PER_PIECE) return busyEntryText(line(walk.partAt));
    } else if (walk.part === XML_GROUP) {
      if (walk.opened) {
        groupElements = 0;
        groupWork = 0;
      }
      if (isStart && ++groupElements > MAX_ELEMENTS_OUTSIDE_ENTRIES) return crowdedOutsideEntriesText(line(tags.at));
      if ((groupWork += cost) > MAX_XML_WORK_PER_PIECE) return busyOutsideEntriesText(line(tags.at));
    } else {
      if (isStart && ++restElements > MAX_ELEMENTS_OUTSIDE_ENTRIES) return crowdedOutsideEntriesText(line(tags.at));
      if ((restWork += cost) > MAX_XML_WORK_PER_PIECE) return busyOutsideEntriesText(line(tags.at));
    }
    if (!isStart) continue;
    let own = 0;
    for (const declaration of tags.declarations) own += declaration.length;
    if (inScope + own > MAX_XML_NAMESPACE_CHARS_IN_SCOPE) return longNamespacesText(line(tags.at));
    if (tags.kind === XML_START_TAG) {
      declared.push(own);
      inScope += own;
    }
  }
  return null;
}

// Every check on a statement's or status report's text before the XML
// parser sees any of it, in this order: a document type, the bounds of size
// and of entries (the elements named), an overlong value, a crowded element
// or namespace scope, the bounds of elements in all, of work in all, of
// elements and work in an entry and outside the entries (in each group of
// entries apart), and of the namespaces' text in scope.
// Each pass over a file at the bound takes a noticeable time, so the window
// may have its turn between them.
export function* refuseHostileStatementXml(
  xml: string,
  entryNames: readonly string[],
  entries: string,
  documentTypeText: string,
  groupNames: readonly string[] = [],
): Generator<void, void, void> {
  if (declaresDocumentType(xml)) throw new Error(documentTypeText);
  refuseOversizedStatement(xml.length);
  if (startTagCount(xml, entryNames, MAX_STATEMENT_ENTRIES) > MAX_STATEMENT_ENTRIES) throw new Error(tooManyEntriesText(entries));
  yield;
  // No text or attribute value can hold "<"; a stretch without one far
  // longer than any real field is refused before the parser builds it.
  const overlong = overlongStretch(xml, ["<"], MAX_XML_STRETCH);
  if (overlong >= 0) throw new Error(overlongFieldText(`Zeile ${lineNumberAt(xml, overlong)}`));
  yield;
  const crowded = xmlShapeRefusal(xml);
  if (crowded) throw new Error(crowded);
  yield;
  const beyond = startTagBeyond(xml, MAX_STATEMENT_ELEMENTS);
  if (beyond >= 0) throw new Error(tooManyElementsText(`Zeile ${lineNumberAt(xml, beyond)}`));
  yield;
  const structure = yield* statementStructureRefusal(xml, entryNames, groupNames);
  if (structure) throw new Error(structure);
}
