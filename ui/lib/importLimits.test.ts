import { describe, expect, it } from "vitest";
import { namespaceDeclarations as declarations, nestedNamespaces } from "../test/hostileXml";
import { MAX_XML_STRETCH, overlongStretch, xmlTextLength } from "./importLimits";
import { crowdedNamespacesText, MAX_XML_NAMESPACES_IN_SCOPE, xmlShapeRefusal } from "./xmlShape";
import {
  busyEntryText,
  busyOutsideEntriesText,
  crowdedEntryText,
  crowdedOutsideEntriesText,
  longNamespacesText,
  MAX_ELEMENTS_OUTSIDE_ENTRIES,
  MAX_ELEMENTS_PER_ENTRY,
  MAX_STATEMENT_ELEMENTS,
  MAX_XML_NAMESPACE_CHARS_IN_SCOPE,
  MAX_XML_WORK,
  MAX_XML_WORK_PER_PIECE,
  tooMuchWorkText,
} from "./statementLimits";
import { startTagBeyond, statementStructureRefusal } from "./statementXmlRefusal";
import { runSteps } from "./nextTask";

describe("namespace declarations in scope", () => {
  const bound = MAX_XML_NAMESPACES_IN_SCOPE;

  it.each([
    ["one element beyond the bound", `<r>\n<a${declarations(bound + 1)}/></r>`, 2],
    ["an element inside one that declares the rest", `<r${declarations(60)}>\n<a${declarations(bound - 59, "m")}/></r>`, 2],
    // The hostile file: nested elements of 999 declarations each.
    ["nested elements of 999 each", `<?xml version="1.0"?>\n<r>${nestedNamespaces(100, 999).open}<x/>${nestedNamespaces(100, 999).close}</r>`, 3],
    ["nested elements of 60 each", `<r>${nestedNamespaces(2, 60).open}<x/>${nestedNamespaces(2, 60).close}</r>`, 3],
    ["the default namespace counted with the prefixed ones", `<r xmlns="urn:r">\n<a${declarations(bound)}/></r>`, 2],
    ["declarations written with line breaks around the sign", `<r>\n<a${declarations(bound + 1).replace(/ xmlns/g, "\n\txmlns").replace(/=/g, " = ")}/></r>`, 2],
    ["a quoted > in a value before the declarations", `<r>\n<a b="x>y"${declarations(bound + 1)}/></r>`, 2],
  ])("refuses %s, naming its line", (_case, xml, line) => {
    expect(xmlShapeRefusal(xml)).toBe(crowdedNamespacesText(`Zeile ${line}`));
  });

  it.each([
    ["as many as the bound at one element", `<r xmlns="urn:r"><a${declarations(bound - 1)}/></r>`],
    // Some writers repeat the namespace on every element.
    ["one namespace repeated on thousands of elements", `<r>${'<Ntry xmlns="urn:c"><Amt>1</Amt></Ntry>'.repeat(5000)}</r>`],
    ["siblings whose scopes end before the next", `<r>${`<a${declarations(60)}><b/></a><c${declarations(60, "m")}/>`.repeat(20)}</r>`],
    ["declarations in comments, CDATA and processing instructions", `<r><!--${declarations(200)}--><![CDATA[<a${declarations(200)}>]]><?pi ${declarations(200)}?></r>`],
    ["the word in texts and values", `<r v="${"xmlns ".repeat(150)}">${"xmlns:a=1 ".repeat(150)}</r>`],
  ])("passes %s", (_case, xml) => {
    expect(xmlShapeRefusal(xml)).toBeNull();
  });
});

// A stretch without "<" longer than the bound is found where it starts,
// wherever it stands among the tags.
describe("a stretch without \"<\" beyond the bound", () => {
  const x = (length: number) => "x".repeat(length);
  const second = `<a>${x(MAX_XML_STRETCH - 5)}</a><b c="${x(MAX_XML_STRETCH)}"/>`;
  it.each([
    ["no stretch beyond the bound", `<a>${x(MAX_XML_STRETCH - 3)}</a><b>${x(10)}</b>`, -1],
    ["one at the start", x(MAX_XML_STRETCH + 1), 0],
    ["one after tags", `<a><b>${x(MAX_XML_STRETCH)}</b></a>`, 4],
    ["the second of two", second, second.indexOf("<b") + 1],
  ])("%s", (_case, text, start) => {
    expect(overlongStretch(text, ["<"], MAX_XML_STRETCH)).toBe(start);
  });
});

// What the parser makes of a text decides whether it is beyond a field's
// bound, not how it is written.
describe("the length of a text as the parser reads it", () => {
  it.each([
    ["plain letters", "Wände", true, 5],
    ["named and numbered references", "&amp;&lt;&#65;&#x41;&quot;", true, 5],
    ["a reference beyond the basic plane", "&#x1D11E;&#119070;", true, 4],
    ["Windows and old Mac line ends", "a\r\nb\rc\n", true, 6],
    ["signs that make no reference", "& b &; &#x; &amp", true, 16],
    ["references in a section", "&amp;\r\n", false, 6],
  ])("%s", (_case, text, references, length) => {
    expect(xmlTextLength(text, references, 1000)).toBe(length);
  });

  it("stops counting once past the limit", () => {
    const text = "&amp;".repeat(1_000_000);
    const counted = xmlTextLength(text, true, 10);
    expect(counted).toBeGreaterThan(10);
    expect(counted).toBeLessThan(20);
  });
});

// Statements and status reports: elements in all, in each entry (the
// outermost element of an entry's name) and outside the entries, and the
// text of the namespace declarations in scope.
describe("the elements of a statement", () => {
  const structure = (xml: string, names = ["Ntry"]) => runSteps(statementStructureRefusal(xml, names));
  const empties = (count: number) => "<a/>".repeat(count);
  const perEntry = MAX_ELEMENTS_PER_ENTRY;
  const outside = MAX_ELEMENTS_OUTSIDE_ENTRIES;
  // A declaration of exactly `chars` characters as written.
  const declaration = (prefix: string, chars: number) => ` xmlns:${prefix}="urn:${"u".repeat(chars - prefix.length - 13)}"`;
  const scope = MAX_XML_NAMESPACE_CHARS_IN_SCOPE;

  it.each([
    // The root counts outside, the entries do not.
    ["elements outside one past the bound", `<D>\n<Ntry><Amt/></Ntry>\n${empties(outside - 1)}\n<b/></D>`, crowdedOutsideEntriesText("Zeile 4")],
    ["an entry of one element past the bound", `<D>\n<Ntry>${empties(perEntry - 1)}</Ntry>\n<Ntry>${empties(perEntry)}</Ntry></D>`, crowdedEntryText("Zeile 3")],
    ["an entry inside an entry, counted in the outer one", `<D>\n<Ntry>${empties(perEntry - 2)}<c:Ntry xmlns:c="urn:c"><a/></c:Ntry></Ntry></D>`, crowdedEntryText("Zeile 2")],
    ["transaction details of a report past the bound", `<D>\n<x:TxDtls xmlns:x="urn:x">${empties(perEntry)}</x:TxDtls></D>`, crowdedEntryText("Zeile 2")],
    ["declarations of the root and an entry one character past the bound", `<D${declaration("a", scope - 4_000)}>\n<Ntry/>\n<Ntry${declaration("b", 4_001)}/></D>`, longNamespacesText("Zeile 3")],
    ["declarations of nested elements", `<D${declaration("a", 4_000)}>\n<S${declaration("a", 4_000)}>\n<T xmlns="urn:t"${declaration("c", 2_000)}/></S></D>`, longNamespacesText("Zeile 3")],
  ])("refuses %s, naming its line", (_case, xml, message) => {
    expect(structure(xml, ["Ntry", "TxDtls"])).toBe(message);
  });

  it.each([
    ["elements outside and in an entry up to the bounds", `<D>${empties(outside - 2)}<Ntry>${empties(perEntry - 1)}</Ntry><Ntry/><b/></D>`],
    ["empty entries and elements between them", `<D>${"<Ntry/><a/>".repeat(outside - 1)}</D>`],
    ["declarations up to the bound in scope", `<D${declaration("a", scope - 4_000)}>${`<Ntry${declaration("b", 4_000)}/>`.repeat(50)}<S${declaration("c", 4_000)}/></D>`],
    ["declarations in comments and sections", `<D><!--${declaration("a", scope)}--><![CDATA[<Ntry${declaration("a", scope)}>]]></D>`],
  ])("passes %s", (_case, xml) => {
    expect(structure(xml)).toBeNull();
  });

  it("finds the start tag past the bound of elements in all, counting no end tags, comments, sections or instructions", () => {
    const within = `<?xml version="1.0"?><D><!-- x --><![CDATA[y]]><?pi z?>${"<a></a>".repeat(MAX_STATEMENT_ELEMENTS - 1)}</D>`;
    expect(startTagBeyond(within, MAX_STATEMENT_ELEMENTS)).toBe(-1);
    expect(startTagBeyond(`${within}<b/>`, MAX_STATEMENT_ELEMENTS)).toBe(within.length);
  });
});

// The parser's work: every tag, comment, instruction, section and
// attribute, in the file, in each entry, and outside the entries in each
// statement and in the rest of the file.
describe("the work of parsing a statement", () => {
  const structure = (xml: string, groups: readonly string[] = []) => runSteps(statementStructureRefusal(xml, ["Ntry"], groups));
  const piece = MAX_XML_WORK_PER_PIECE;
  // Elements of 250 attributes each: 251 each in all.
  const attributes = Array.from({ length: 250 }, (_, i) => ` b${i}=""`).join("");
  const crowd = (count: number) => `<a${attributes}/>`.repeat(count);
  const fullCrowd = Math.floor((piece - 2) / 251);

  it.each([
    ["an entry of attributes past the bound", `<D>\n<Ntry>${crowd(fullCrowd)}</Ntry>\n<Ntry>${crowd(fullCrowd + 1)}</Ntry></D>`, [], busyEntryText("Zeile 3")],
    ["an entry of comments past the bound", `<D>\n<Ntry>${"<!---->".repeat(piece - 2)}</Ntry>\n<Ntry>${"<!---->".repeat(piece - 1)}</Ntry></D>`, [], busyEntryText("Zeile 3")],
    ["attributes outside the entries past the bound", `<D>\n<Ntry/>\n${crowd(fullCrowd)}\n${crowd(1)}</D>`, [], busyOutsideEntriesText("Zeile 4")],
    ["a statement's own attributes past the bound", `<D>\n<Stmt>${crowd(fullCrowd)}\n${crowd(1)}<Ntry/></Stmt></D>`, ["Stmt"], busyOutsideEntriesText("Zeile 3")],
    ["a statement's own elements past the bound", `<D><Stmt/>\n<Stmt>${"<a/>".repeat(MAX_ELEMENTS_OUTSIDE_ENTRIES - 1)}\n<b/></Stmt></D>`, ["Stmt"], crowdedOutsideEntriesText("Zeile 3")],
  ])("refuses %s, naming its line", (_case, xml, groups, message) => {
    expect(structure(xml, groups)).toBe(message);
  });

  it("counts the elements of each statement apart from the others and from the rest", () => {
    const statements = `<D>${`<Stmt>${"<Bal><Amt/></Bal>".repeat(10_000)}<Ntry/></Stmt>`.repeat(6)}${"<a/>".repeat(MAX_ELEMENTS_OUTSIDE_ENTRIES - 1)}</D>`;
    expect(structure(statements, ["Stmt", "Ntfctn"])).toBeNull();
    expect(structure(statements)).toBe(crowdedOutsideEntriesText("Zeile 1"));
    // A statement inside a statement is counted with the outer one.
    expect(structure(`<D><Stmt>${"<Stmt/>".repeat(MAX_ELEMENTS_OUTSIDE_ENTRIES)}</Stmt></D>`, ["Stmt"])).toBe(crowdedOutsideEntriesText("Zeile 1"));
  });

  it("passes work up to each bound and refuses a file of more in all", () => {
    expect(structure(`<D>\n<Ntry>${crowd(fullCrowd)}</Ntry>\n<Stmt>${crowd(fullCrowd)}<Ntry/></Stmt>${crowd(fullCrowd - 1)}</D>`, ["Stmt"])).toBeNull();
    // 25 entries of instructions: the file's tags, the entries' tags, and
    // instructions up to the bound in all.
    const entries = (last: number) => `<D>${`\n<Ntry>${"<?p?>".repeat(200_000)}</Ntry>`.repeat(24)}\n<Ntry>${"<?p?>".repeat(last)}</Ntry></D>`;
    const within = MAX_XML_WORK - 2 - 25 * 2 - 24 * 200_000;
    expect(structure(entries(within))).toBeNull();
    expect(structure(entries(within + 1))).toBe(tooMuchWorkText("Zeile 26"));
  });
});
