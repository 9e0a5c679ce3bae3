// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { runSteps, runStepsPaused } from "./nextTask";
import { MAX_XML_DEPTH, xmlAtOnce, xmlInPieces, type XmlSource } from "./xmlPieces";

// What a reading sees: each root it is given, as the serialized entries
// below it, or false for a text refused as no XML.
// The groups of a CAMT file, whose own elements are read apart.
const GROUPS = ["Stmt", "Ntfctn", "Rpt"];

function seen(source: XmlSource, xml: string, groups: readonly string[] = []): string[] | false {
  const entries: string[] = [];
  const read = (root: Document | Element) => {
    for (const entry of Array.from(root.getElementsByTagNameNS("*", "Ntry"))) {
      // The namespace and local name of every element below the entry, and
      // its texts: what an import can read of it.
      const names = [entry, ...Array.from(entry.getElementsByTagNameNS("*", "*"))].map((element) => `${element.namespaceURI}|${element.localName}`);
      entries.push(`${names.join(",")}=${entry.textContent}`);
    }
  };
  const ok = runSteps(source(xml, ["Ntry"], read, groups));
  return ok && entries;
}

const entry = (n: number) => `<Ntry><Amt Ccy="EUR">${n}.00</Amt><NtryDtls><TxDtls><Ustrd>Zahlung ${n}</Ustrd></TxDtls></NtryDtls></Ntry>`;
const entries = (count: number) => Array.from({ length: count }, (_, n) => entry(n)).join("\n");
// An entry holding elements nested `levels` deep below it.
const deep = (levels: number) => `<Ntry>${"<A>".repeat(levels)}1${"</A>".repeat(levels)}</Ntry>`;
const statement = (body: string) => `<?xml version="1.0" encoding="UTF-8"?>\n<Document xmlns="urn:c"><Stmt><Id>1</Id>${body}</Stmt></Document>`;

describe("an XML text read in pieces", () => {
  it.each([
    ["a statement of many pieces", statement(entries(700))],
    ["prefixed names, the prefix declared at the root", `<c:Document xmlns:c="urn:c"><c:Stmt>${entries(3).replace(/<(\/?)(\w)/g, "<$1c:$2")}</c:Stmt></c:Document>`],
    [
      "statements declaring the same prefix differently",
      `<r><s xmlns:c="urn:a"><c:Ntry><c:Amt>1</c:Amt></c:Ntry></s><s xmlns:c="urn:b"><c:Ntry><c:Amt>2</c:Amt></c:Ntry></s></r>`,
    ],
    ["the default namespace taken back inside", `<r xmlns="urn:c"><s xmlns=""><Ntry><Amt>1</Amt></Ntry></s><Ntry><Amt>2</Amt></Ntry></r>`],
    ["a declaration on the entry itself and an entity in a declaration", `<r xmlns:a="urn:x&amp;y"><Ntry xmlns:b="urn:b"><a:Amt b:c="1">1</a:Amt></Ntry></r>`],
    ["comments, CDATA and instructions between and inside entries", statement(`<!-- <Ntry> -->${entry(1)}<![CDATA[</Ntry><Ntry>]]><?pi <Ntry>?>${entry(2).replace("<Amt", "<!--</Ntry>--><Amt")}`)],
    ["entries in notifications and reports, at several depths", `<D><Ntfctn>${entry(1)}</Ntfctn><Rpt><X>${entry(2)}</X></Rpt>${entry(3)}</D>`],
    ["an entry inside an entry", `<D><Ntry><Amt>1</Amt><Ntry><Amt>2</Amt></Ntry></Ntry>${entry(3)}</D>`],
    ["a document that is one entry", `<Ntry><Amt>1</Amt><Ntry><Amt>2</Amt></Ntry></Ntry>`],
    ["an empty entry and blanks in tags", `<D><Ntry/><Ntry ><Amt >1</Amt ></Ntry\n></D>`],
    ["text joined to entries on both sides", `<D>]]${entry(1)}>&amp;${entry(2)}x</D>`],
    ["an XML 1.1 declaration", `<?xml version="1.1"?><D>${entry(1)}</D>`],
    ["an entry's start tag with a quoted >", `<D><Ntry a="x>y" b='/>'><Amt>1</Amt></Ntry></D>`],
    [
      "entries under scopes that open and close between them",
      `<r xmlns:a="urn:1"><s xmlns:a="urn:2"><a:Ntry><a:Amt/></a:Ntry></s><a:Ntry/><t xmlns="urn:d"><u xmlns:a="urn:3" xmlns:b="urn:b"><Ntry><a:Amt b:x="1"/></Ntry></u><Ntry/><v><w xmlns=""><Ntry/></w></v></t><a:Ntry/></r>`,
    ],
    ["three hundred entries, each in an element declaring a namespace of its own", `<r xmlns="urn:r">${entries(300).replace(/<Ntry>(.*?)<\/Ntry>/g, (_m, inner, at) => `<S xmlns:x="urn:${at}"><Ntry><x:Amt/>${inner}</Ntry></S>`)}</r>`],
    ["comments and instructions between texts of an entry", statement(entry(1).replace("Zahlung", "Za<!-- a -->hl<?p q?>u<!---->ng"))],
    ["CDATA sections holding markup", `<D><Ntry><Amt>a<![CDATA[<b> & "c" ]]]>d<![CDATA[]]><![CDATA[>]]></Amt></Ntry></D>`],
    ["texts that meet where a comment or section stood", `<D><Ntry><Ustrd>]]<!---->>]<?p?>]>\r<!---->\n&amp;<!---->;<![CDATA[]]]]>>x\r<![CDATA[\n]]></Ustrd></Ntry>]]<!---->></D>`],
    ["comments and instructions before and after the root", `<?xml version="1.0"?><!-- a --><?p b?>\n<D>${entry(1)}</D><!-- c --><?p d?>`],
    ["line ends around comments outside the root", `<?xml version="1.0"?>\r<!-- a -->\n<D>${entry(1)}</D>\r<!-- b -->\n`],
    [
      "statements, notifications and reports, each with elements of its own",
      `<D><GrpHdr><MsgId>1</MsgId></GrpHdr><Stmt><Id>1</Id>${entry(1)}<Bal><Amt>2</Amt></Bal>${entry(2)}<Ntry/></Stmt><Ntfctn xmlns:n="urn:n"><n:Id/><n:Ntry><n:Amt>3</n:Amt></n:Ntry></Ntfctn><Rpt/>${entry(4)}<X><Stmt><Stmt>${entry(5)}</Stmt></Stmt></X></D>`,
    ],
    ["a statement as the root", `<Stmt><Id>1</Id>${entries(3)}</Stmt>`],
    ["a statement inside an entry", `<D><Ntry><Stmt><Ntry><Amt>1</Amt></Ntry></Stmt></Ntry></D>`],
    ["a thousand statements of a header and an entry each", `<D>${Array.from({ length: 1000 }, (_, n) => `<Stmt><Id>${n}</Id><Bal><Amt>${n}</Amt></Bal>${entry(n)}</Stmt>`).join("")}</D>`],
  ])("reads %s as one parse does", (_case, xml) => {
    const whole = seen(xmlAtOnce, xml);
    expect(whole).not.toBe(false);
    expect(seen(xmlInPieces, xml)).toEqual(whole);
    expect(seen(xmlInPieces, xml, GROUPS)).toEqual(whole);
  });

  it.each([
    ["a malformed entry", statement(`${entry(1)}<Ntry><Amt>1</Amt><Amt></Ntry>`)],
    ["tags mismatched across an entry's end", `<D><Stmt>${entry(1)}<Ntry><Amt>1</Amt></Stmt></Ntry></D>`],
    ["an unclosed entry", `<D><Stmt>${entry(1)}<Ntry><Amt>1</Amt></Stmt></D>`],
    ["an entry never closed at the end", `<D><Stmt>${entry(1)}<Ntry><Amt>1</Amt>`],
    ["an end tag without its start", `<D>${entry(1)}</Ntry></D>`],
    ["a reference split by an entry", `<D>&amp${entry(1)};</D>`],
    ["a section end left standing beside an entry", `<D>]]>${entry(1)}</D>`],
    ["an entry after the root", `<D>${entry(1)}</D>${entry(2)}`],
    ["a second root holding entries", `<D/><E>${entry(2)}</E>`],
    ["a prefix no element declares", `<D><c:Ntry><Amt>1</Amt></c:Ntry></D>`],
    ["a prefix declared only on an earlier sibling", `<D><S xmlns:c="urn:c"/><c:Ntry/></D>`],
    ["a bad character reference in an entry", `<D><Ntry><Amt>&#0;</Amt></Ntry></D>`],
    ["an undefined entity in an entry", `<D><Ntry><Amt>&nbsp;</Amt></Ntry></D>`],
    ["a duplicate attribute in an entry", `<D><Ntry a="1" a="2"/></D>`],
    ["a < in an entry's attribute value", `<D><Ntry a="<x>"/></D>`],
    ["an unclosed comment in an entry", `<D><Ntry><!-- </Ntry></D>`],
    ["a broken header", `<D><Id>1</Idx>${entry(1)}</D>`],
    ["text before the root", `x<D>${entry(1)}</D>`],
    ["no root at all", ""],
    ["an XML declaration not at the start", ` <?xml version="1.0"?><D>${entry(1)}</D>`],
    ["a parser error element", `<D><parsererror/>${entry(1)}</D>`],
    ["a parser error element inside an entry", `<D><Ntry><parsererror/></Ntry></D>`],
    ["a comment holding --", `<D><!-- a -- b -->${entry(1)}</D>`],
    ["a comment ending in -", `<D>${entry(1).replace("<Amt", "<!-- a ---><Amt")}</D>`],
    ["an unclosed instruction", `<D>${entry(1)}<?p </D>`],
    ["an XML declaration inside the root", `<D><?xml version="1.0"?>${entry(1)}</D>`],
    ["a comment before the XML declaration", `<!-- a --><?xml version="1.0"?><D>${entry(1)}</D>`],
    ["a CDATA section before the root", `<![CDATA[ ]]><D>${entry(1)}</D>`],
    ["a CDATA section after the root", `<D>${entry(1)}</D><![CDATA[ ]]>`],
    ["a reference cut by a comment", `<D><Ntry><Amt>&am<!---->p;</Amt></Ntry></D>`],
    ["a reference left open before a section", `<D>${entry(1)}&amp<![CDATA[;]]></D>`],
    ["a reference left open before an instruction", `<D>&amp<?p?>;${entry(1)}</D>`],
    ["tags mismatched across a statement's end", `<D><Stmt>${entry(1)}</D></Stmt>`],
    ["an entry open across a statement's end", `<D><Stmt><Ntry><Amt>1</Amt></Stmt></Ntry></D>`],
    ["a broken statement header", `<D><Stmt><Id>1</Idx>${entry(1)}</Stmt></D>`],
  ])("refuses %s as one parse does", (_case, xml) => {
    expect(seen(xmlAtOnce, xml)).toBe(false);
    expect(seen(xmlInPieces, xml)).toBe(false);
    expect(seen(xmlInPieces, xml, GROUPS)).toBe(false);
  });

  // Between texts, the window's parser takes time with the square of the
  // comments, instructions or sections in one parse (50,000 comments in one
  // entry held it for minutes); elements it takes at once. No piece holds
  // more than a few hundred of them, and a statement's own elements are
  // parsed with a few of its entries, not with every other statement's.
  it.each([
    ["comments between texts in an entry", statement(`<Ntry><Ustrd>${"t<!---->".repeat(5000)}</Ustrd></Ntry>`), "t".repeat(5000)],
    ["instructions between texts outside the entries", statement(`${"t<?p?>".repeat(5000)}${entry(1)}`), "Zahlung 1"],
    ["sections between texts in an entry", statement(`<Ntry><Ustrd>${"t<![CDATA[u]]>".repeat(5000)}</Ustrd></Ntry>`), "tu".repeat(5000)],
    ["a thousand statements of a hundred elements each", `<D>${`<Stmt>${"<Bal><Amt>1</Amt></Bal>".repeat(50)}${entry(1)}</Stmt>`.repeat(1000)}</D>`, "Zahlung 1"],
  ])("parses %s in pieces of bounded work", (_case, xml, text) => {
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
    try {
      const texts: string[] = [];
      const read = (root: Document | Element) => {
        for (const found of Array.from(root.getElementsByTagNameNS("*", "Ntry"))) texts.push(found.textContent ?? "");
      };
      expect(runSteps(xmlInPieces(xml, ["Ntry"], read, GROUPS))).toBe(true);
      expect(texts.at(-1)).toContain(text);
      const work = parse.mock.calls.map(([parsed]) => String(parsed).split("<").length - 1);
      expect(Math.max(...work)).toBeLessThan(20_000);
      for (const [parsed] of parse.mock.calls) expect(String(parsed).split("t<").length).toBeLessThan(600);
    } finally {
      parse.mockRestore();
    }
  });

  // The window's parser refuses an element below 5,000 others ("Excessive
  // node nesting"); an entry's piece holds it less deep than the whole
  // document, and the rest of the document holds none of the entries. The
  // parser of the tests sets no depth and takes minutes for such a file: it
  // is replaced by one seeing an empty document, so that what is shown is
  // whether the text was refused before any parse.
  it.each([
    ["inside an entry", (levels: number) => `<D><S>${deep(levels - 3)}</S></D>`],
    ["inside an entry of an entry", (levels: number) => `<D><Ntry>${deep(levels - 3)}</Ntry></D>`],
    ["outside the entries", (levels: number) => `<D>${"<S>".repeat(levels - 2)}<E/>${"</S>".repeat(levels - 2)}${entry(1)}</D>`],
    ["in an empty element", (levels: number) => `<D>${entry(1)}<Ntry>${"<A>".repeat(levels - 3)}<B/>${"</A>".repeat(levels - 3)}</Ntry></D>`],
  ])("refuses an element nested deeper than the window's parser allows %s, and only such", (_case, nested) => {
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString").mockImplementation(() => document.implementation.createDocument(null, "D"));
    try {
      expect(runSteps(xmlInPieces(nested(MAX_XML_DEPTH + 1), ["Ntry"], () => {}))).toBe(false);
      expect(parse).not.toHaveBeenCalled();
      expect(runSteps(xmlInPieces(nested(MAX_XML_DEPTH), ["Ntry"], () => {}))).toBe(true);
      expect(parse).toHaveBeenCalled();
    } finally {
      parse.mockRestore();
    }
  });

  // Entries each in an element of its own declaring a namespace, below a
  // root declaring long ones: the pieces hold the root's declarations once
  // each, not once for every entry.
  it("parses the declarations in scope once for a piece of entries, however many scopes they stand in", () => {
    const root = Array.from({ length: 20 }, (_, i) => ` xmlns:n${i}="urn:${"n".repeat(400)}:${i}"`).join("");
    const xml = `<D${root}><S>${Array.from({ length: 600 }, (_, i) => `<W xmlns:w="urn:w${i}"><Ntry><w:Amt n3:a="1">${i}</w:Amt></Ntry></W>`).join("")}</S></D>`;
    const whole = seen(xmlAtOnce, xml);
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
    try {
      expect(seen(xmlInPieces, xml)).toEqual(whole);
      const parsed = parse.mock.calls.reduce((sum, [text]) => sum + String(text).length, 0);
      expect(parse.mock.calls.length).toBeLessThan(20);
      expect(parsed).toBeLessThan(3 * xml.length);
    } finally {
      parse.mockRestore();
    }
  });

  // The parser takes its time by elements, not characters: 20 entries of
  // 2,000 small elements each are 160,000 characters in all.
  it("makes groups of entries of many small elements smaller", () => {
    const counts: number[] = [];
    const read = (root: Document | Element) => {
      counts.push(root.getElementsByTagNameNS("*", "Ntry").length);
    };
    expect(runSteps(xmlInPieces(statement(`<Ntry>${"<a/>".repeat(1999)}</Ntry>`.repeat(20)), ["Ntry"], read))).toBe(true);
    // The rest of the document first, holding none.
    expect(counts[0]).toBe(0);
    expect(counts.reduce((sum, count) => sum + count, 0)).toBe(20);
    expect(Math.max(...counts)).toBe(8);
  });

  it("raises a reading's error only once every piece has parsed", () => {
    const read = (root: Document | Element) => {
      if (root.getElementsByTagNameNS("*", "Ntry").length > 0) throw new Error("Eintrag 1: Betrag fehlt");
    };
    const broken = statement(`${entries(600)}<Ntry><Amt></Ntry>`);
    expect(runSteps(xmlInPieces(broken, ["Ntry"], read))).toBe(false);
    expect(() => runSteps(xmlInPieces(statement(entries(600)), ["Ntry"], read))).toThrow("Eintrag 1: Betrag fehlt");
  });

  it("gives the window its turn between pieces of a few hundred entries", async () => {
    const counts: number[] = [];
    let pauses = 0;
    let readSincePause = 0;
    const read = (root: Document | Element) => {
      const count = root.getElementsByTagNameNS("*", "Ntry").length;
      counts.push(count);
      readSincePause += count;
      // Every piece is read in a stretch of its own.
      expect(readSincePause).toBe(count);
    };
    const pause = async () => {
      pauses += 1;
      readSincePause = 0;
    };
    // A budget of no time: the window's turn comes after every step.
    expect(await runStepsPaused(xmlInPieces(statement(entries(3000)), ["Ntry"], read), 0, pause)).toBe(true);
    expect(counts.reduce((sum, count) => sum + count, 0)).toBe(3000);
    expect(counts.length).toBeGreaterThan(10);
    expect(Math.max(...counts)).toBeLessThanOrEqual(256);
    expect(pauses).toBeGreaterThanOrEqual(counts.length - 1);
  });
});
