// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { MAX_IMPORT_FIELD_CHARS, MAX_XML_STRETCH } from "../../lib/importLimits";
import { crowdedElementText, crowdedNamespacesText, MAX_XML_ATTRIBUTES } from "../../lib/xmlShape";
import { nestedNamespaces } from "../../test/hostileXml";
import { gaebXmlSteps, parseGaebTender } from "./gaebReader";
import { parseGaeb90 } from "./gaeb90Reader";
import { decodeGaebXmlBytes, decodeTenderFile } from "./gaebDecoding";
import {
  crowdedOutsidePositionsText,
  crowdedPositionText,
  crowdedTenderText,
  MAX_POSITION_WORK,
  MAX_TENDER_BYTES,
  MAX_TENDER_WORK,
  MAX_WORK_OUTSIDE_POSITIONS,
  TENDER_TOO_LARGE_TEXT,
  MAX_TENDER_POSITIONS,
  TOO_MANY_POSITIONS_TEXT,
  overlongTenderFieldText,
} from "./gaebLimits";
import type { TenderPosition } from "./gaebTender";
import { gaebPhase, parseGaebNumber } from "./gaebXmlItems";
import { runSteps } from "../../lib/nextTask";
import { xmlAtOnce } from "../../lib/xmlPieces";

const FIXTURES = join(__dirname, "..", "..", "test", "fixtures", "catalogue");
const readTender = (name: string) => decodeTenderFile(name, new Uint8Array(readFileSync(join(FIXTURES, name))));

function position(fields: Partial<TenderPosition> & Pick<TenderPosition, "id" | "ordinal" | "name">): TenderPosition {
  return {
    description: "",
    unit: "Stk.",
    quantity: 0,
    unitPrice: 0,
    totalPrice: 0,
    selectedForServiceCatalog: false,
    ...fields,
  };
}

/** Wraps items in a default-namespace GAEB document of phase 83. */
function gaebXml(body: string, namespace = "http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"): string {
  return `<?xml version="1.0" encoding="UTF-8"?><GAEB xmlns="${namespace}"><Award><BoQ><BoQBody>${body}</BoQBody></BoQ></Award></GAEB>`;
}

/** What the reader answers for a file it does not read. */
const refusedTender = (error: string) => ({
  phase: "unbekannt",
  title: "GAEB-Ausschreibung",
  projectName: "",
  positions: [],
  warnings: [],
  errors: [error],
});

const firstPosition = (itemBody: string, attributes = 'ID="p"') =>
  parseGaebTender(gaebXml(`<Itemlist><Item ${attributes}>${itemBody}</Item></Itemlist>`)).positions[0];

describe("GAEB XML tenders", () => {
  const expectedPositions = [
    position({
      id: "i-1",
      ordinal: "01.0010",
      name: "Wandflächen streichen",
      description: "Untergrund prüfen,\nzweimal deckend streichen.",
      unit: "m2",
      quantity: 125.5,
    }),
    position({
      id: "i-2",
      ordinal: "02.0010",
      name: "Außenfenster aus Holz, Lasur erneuern.",
      description: "Außenfenster aus Holz, Lasur erneuern.",
      unit: "St",
      quantity: 3,
      unitPrice: 45.5,
      totalPrice: 136.5,
    }),
  ];

  // The same bill of quantities written by tools of three schema versions; the
  // prefixed one writes its paragraphs without white space between them.
  it.each([
    ["ausschreibung-3.1.x83", "X83"],
    ["ausschreibung-3.2-praefix.x83", "X83"],
    ["ausschreibung-3.3.x84", "X84"],
    ["ausschreibung-latin1.x83", "X83"],
  ])("%s reads alike, with phase %s", (file, phase) => {
    expect(parseGaebTender(readTender(file))).toEqual({
      phase,
      title: "GAEB-Ausschreibung",
      projectName: "",
      positions: expectedPositions,
      warnings: [],
      errors: [],
    });
  });

  it("keeps the umlauts of a file declared as ISO-8859-1", () => {
    const bytes = new Uint8Array(readFileSync(join(FIXTURES, "ausschreibung-latin1.x83")));
    expect(new TextDecoder().decode(bytes)).toContain("\ufffd");
    const text = decodeGaebXmlBytes(bytes);
    expect(text).toContain("Außenfenster");
    expect(text).not.toContain("\ufffd");
  });

  it("decodes by byte order mark, and refuses an encoding it does not know", () => {
    const utf16 = new Uint8Array([0xff, 0xfe, ...Array.from("<a>ü</a>").flatMap((c) => [c.charCodeAt(0), 0])]);
    expect(decodeGaebXmlBytes(utf16)).toBe("<a>ü</a>");
    const unknown = new TextEncoder().encode('<?xml version="1.0" encoding="x-erfunden"?><GAEB/>');
    expect(() => decodeGaebXmlBytes(unknown)).toThrow(
      'Die Zeichenkodierung "x-erfunden" der GAEB-Datei wird nicht unterstützt.',
    );
  });

  it("reads text that starts with blanks or a byte order mark as XML", () => {
    const xml = gaebXml('<Itemlist><Item RNoPart="1"><Qty>2</Qty></Item></Itemlist>');
    for (const text of [`  \r\n\t${xml}`, `\uFEFF${xml}`, `\uFEFF \n${xml}`]) {
      const tender = parseGaebTender(text);
      expect(tender.errors).toEqual([]);
      expect(tender.positions).toHaveLength(1);
    }
  });

  it.each([
    ["broken nesting", "<GAEB><Award><Item></Award></GAEB>"],
    ["unclosed document", '<?xml version="1.0"?><GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.3">'],
    ["text after the root", "<GAEB/>Rest"],
  ])("reports an unreadable file (%s) as error", (_label, text) => {
    expect(parseGaebTender(text)).toEqual(refusedTender("GAEB-XML konnte nicht gelesen werden."));
  });

  it("warns when the document holds no item", () => {
    const tender = parseGaebTender(gaebXml("<BoQCtgy RNoPart='01'/>"));
    expect(tender.positions).toEqual([]);
    expect(tender.errors).toEqual([]);
    expect(tender.warnings).toEqual(["Keine GAEB-Positionen <Item> gefunden."]);
  });

  it("numbers items from their categories so equal RNoParts stay apart", () => {
    const body = `
      <BoQCtgy RNoPart="1"><BoQBody>
        <BoQCtgy RNoPart="1"><BoQBody><Itemlist><Item RNoPart="10"/></Itemlist></BoQBody></BoQCtgy>
        <BoQCtgy RNoPart=" 2 "><BoQBody><Itemlist><Item RNoPart="10"/></Itemlist></BoQBody></BoQCtgy>
        <BoQCtgy RNoPart=""><BoQBody><Itemlist><Item RNoPart="20"/></Itemlist></BoQBody></BoQCtgy>
      </BoQBody></BoQCtgy>
      <Itemlist>
        <Item ID="ohne-nummer"/>
        <Item/>
        <Item RNoPart="   "/>
      </Itemlist>`;
    const positions = parseGaebTender(gaebXml(body)).positions;
    expect(positions.map((p) => [p.id, p.ordinal])).toEqual([
      ["gaeb-1", "1.1.10"],
      ["gaeb-2", "1.2.10"],
      ["gaeb-3", "1.20"],
      ["ohne-nummer", "ohne-nummer"],
      ["gaeb-5", "5"],
      // A blank number stays blank, so the takeover gives it the next free number.
      ["gaeb-6", "   "],
    ]);
  });

  it("takes the short text from the first kind of element that has one", () => {
    const long130 = "L".repeat(130);
    const long120 = "K".repeat(120);
    const cases: Array<[string, string]> = [
      ["<ShortText>Kurz B</ShortText><Kurztext>Kurz A</Kurztext>", "Kurz A"],
      ["<Kurztext> </Kurztext><ShortText>Kurz B</ShortText>", "Kurz B"],
      [
        "<OutlineText>Außerhalb</OutlineText><Description><OutlineText>Innerhalb</OutlineText></Description>",
        "Innerhalb",
      ],
      ["<OutlineText>\n   Nur   außerhalb\n</OutlineText>", "Nur außerhalb"],
      [`<Description><DetailTxt>${long130}</DetailTxt></Description>`, `${"L".repeat(117)}...`],
      [`<Description><DetailTxt>${long120}</DetailTxt></Description>`, long120],
      ["<Qty>1</Qty>", "GAEB-Position"],
    ];
    for (const [body, name] of cases) expect(firstPosition(body).name).toBe(name);
  });

  it("takes the long text from a DetailTxt inside the description first", () => {
    const cases: Array<[string, string]> = [
      ["<DetailTxt>Außen</DetailTxt><Description><DetailTxt>Innen</DetailTxt></Description>", "Innen"],
      ["<DetailTxt>Nur außen</DetailTxt><Description>Beschreibung</Description>", "Nur außen"],
      ["<Description><p>Ganze</p>\n<p>Beschreibung</p></Description>", "Ganze\nBeschreibung"],
      ["<Qty>1</Qty>", ""],
    ];
    for (const [body, description] of cases) expect(firstPosition(body).description).toBe(description);
  });

  // Tools often write "</p><p>" with nothing between: the words of two
  // paragraphs must not run together.
  it("keeps paragraphs and line breaks apart: lines in the long text, blanks in the name", () => {
    const cases: Array<[string, Partial<TenderPosition>]> = [
      [
        "<Description><DetailTxt><Text><p><span>Wand</span><span>farbe</span> weiß</p><p>zweimal</p><p/><p> </p><p>deckend<br/>streichen</p></Text></DetailTxt></Description>",
        { name: "Wandfarbe weiß zweimal deckend streichen", description: "Wandfarbe weiß\nzweimal\ndeckend\nstreichen" },
      ],
      [
        "<Description><OutlineText><OutlTxt><TextOutlTxt><p>Decke</p><p>spachteln</p></TextOutlTxt></OutlTxt></OutlineText><DetailTxt><![CDATA[Q2 ]]><table><tr><td>Glätte</td><td>Q2</td></tr></table></DetailTxt></Description>",
        { name: "Decke spachteln", description: "Q2\nGlätte Q2" },
      ],
      [
        `<Description><DetailTxt><p>${"A".repeat(100)}</p><p>${"B".repeat(30)}</p></DetailTxt></Description>`,
        { name: `${"A".repeat(100)} ${"B".repeat(16)}...`, description: `${"A".repeat(100)}\n${"B".repeat(30)}` },
      ],
    ];
    for (const [body, expected] of cases) expect(firstPosition(body)).toMatchObject(expected);
  });

  it("reads quantity, unit and unit price with their fallbacks", () => {
    const cases: Array<[string, Partial<TenderPosition>]> = [
      ["<Qty>12.500</Qty><QU>m2</QU><UP>2,5</UP>", { quantity: 12.5, unit: "m2", unitPrice: 2.5, totalPrice: 31.25 }],
      ["<Qty>4</Qty><UnitPrice>3.10</UnitPrice><UC>9</UC>", { quantity: 4, unit: "Stk.", unitPrice: 3.1 }],
      ["<Qty>2</Qty><UC>9</UC>", { quantity: 2, unitPrice: 9, totalPrice: 18 }],
      ["<Qty>viel</Qty><QU> </QU>", { quantity: 0, unit: "Stk.", unitPrice: 0, totalPrice: 0 }],
    ];
    for (const [body, expected] of cases) expect(firstPosition(body)).toMatchObject(expected);
  });

  it.each([
    ["12.500", 12.5],
    ["1,5", 1.5],
    [" 3 ", 3],
    ["-.5", -0.5],
    ["+7.", 7],
    ["1.234,5", 0],
    ["1e3", 0],
    ["", 0],
    ["abc", 0],
  ])("parseGaebNumber(%j) = %d", (text, expected) => {
    expect(parseGaebNumber(text)).toBe(expected);
  });

  it.each([
    ["40,000 leading zeros", `${"0".repeat(40_000)}7.25`, 7.25],
    ["40,000 digits and a letter", `${"1".repeat(40_000)}x`, 0],
    ["40,000 digits and two points", `${"1".repeat(40_000)}.5.`, 0],
  ])("parseGaebNumber reads a long field: %s", (_label, text, expected) => {
    expect(parseGaebNumber(text)).toBe(expected);
  });

  // A file with a document type is refused before the parser sees it: the
  // parser would expand the fixture's nine nested entities to 5 billion characters.
  it.each([
    ["nested entities", readTender("entitaeten-bombe.x83")],
    ["an external entity", '<?xml version="1.0"?><!DOCTYPE GAEB [<!ENTITY d SYSTEM "file:///etc/passwd">]><GAEB>&d;</GAEB>'],
    ["a document type alone", '<!DOCTYPE GAEB SYSTEM "gaeb.dtd"><GAEB><Item ID="x"/></GAEB>'],
    ["an entity declaration in lower case", '<!entity x "y"><GAEB/>'],
  ])("refuses a file with %s", (_label, text) => {
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString").mockImplementation(() => {
      throw new Error("parsed");
    });
    try {
      expect(parseGaebTender(text)).toEqual(
        refusedTender("GAEB-Dateien mit DOCTYPE- oder ENTITY-Deklarationen werden nicht unterstützt."),
      );
      expect(parse).not.toHaveBeenCalled();
    } finally {
      parse.mockRestore();
    }
  });

  it.each([
    ["namespace of phase 86", '<GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA86/3.3"/>', "X86"],
    ["namespace with a phase letter", '<GAEB xmlns="urn:example:x81a"/>', "X81A"],
    ["prefixed root", '<g:GAEB xmlns:g="http://www.gaeb.de/GAEB_DA_XML/DA84/3.2"/>', "X84"],
    ["DP without namespace", "<GAEB><Award><DP>83</DP></Award></GAEB>", "X83"],
    ["DP in a namespace without phase", '<GAEB xmlns="urn:example"><DP>84</DP></GAEB>', "X84"],
    ["ExchangePhase with letter", "<GAEB><ExchangePhase>x83z</ExchangePhase></GAEB>", "X83Z"],
    ["DP without digits, then Phase", "<GAEB><DP>neu</DP><Phase>X82</Phase></GAEB>", "X82"],
    ["nothing to go by", "<GAEB><Award/></GAEB>", "unbekannt"],
  ])("gaebPhase: %s", (_label, xml, phase) => {
    expect(gaebPhase(new DOMParser().parseFromString(xml, "application/xml"))).toBe(phase);
  });
});

/** One GAEB 90 record: the kind in columns 1–2 and texts placed at their columns. */
function record(kind: string, placed: Record<number, string> = {}): string {
  const line = Array.from(kind.padEnd(80, " "));
  for (const [column, text] of Object.entries(placed)) {
    Array.from(text).forEach((char, i) => (line[Number(column) - 1 + i] = char));
  }
  return line.join("").trimEnd();
}

describe("GAEB 90 tenders", () => {
  it("reads the tender file: ordinals by the mask, texts only of their own position", () => {
    expect(parseGaebTender(readTender("leistungsverzeichnis.d83"))).toEqual({
      phase: "D83",
      title: "GAEB-90 Ausschreibung",
      projectName: "",
      positions: [
        position({
          id: "gaeb90-1",
          ordinal: "1.1.10",
          name: "Wandflächen streichen",
          description: "Untergrund prüfen und grundieren\nZweimal deckend streichen",
          unit: "m2",
          quantity: 125.5,
        }),
        position({ id: "gaeb90-2", ordinal: "1.1.20", name: "Decke spachteln, Q2" }),
        position({ id: "gaeb90-3", ordinal: "1.2.10", name: "Fenster lackieren", unit: "St", quantity: 3 }),
        position({ id: "gaeb90-4", ordinal: "1.2.20", name: "GAEB-Position", unit: "m" }),
      ],
      warnings: [],
      errors: [],
    });
  });

  it.each<[string, string, number[], string]>([
    ["GAEB 90 named .d81", "lv.d81", [0x32, 0x35, 0x81, 0xe1], "25üß"],
    ["GAEB 90 without extension", "LV", [0x32, 0x35, 0x81, 0xe1], "25üß"],
    ["GAEB 90 named .x83", "lv.x83", [0x32, 0x35, 0x81], "25ü"],
    ["XML after a byte order mark and blanks", "lv.d83", [0xef, 0xbb, 0xbf, 0x0d, 0x0a, 0x20, 0x3c, 0x61, 0x3e, 0xc3, 0xbc], "\r\n <a>ü"],
    ["UTF-16 XML", "lv", [0xff, 0xfe, 0x3c, 0x00, 0x61, 0x00, 0x3e, 0x00], "<a>"],
  ])("decides by the content, not the name: %s", (_label, name, bytes, expected) => {
    expect(decodeTenderFile(name, new Uint8Array(bytes))).toBe(expected);
  });

  it("decodes .d83 files of any case as code page 850", () => {
    const bytes = new Uint8Array([0x32, 0x35, 0x81, 0xe1]);
    expect(decodeTenderFile("LV.D83", bytes)).toBe("25üß");
    expect(decodeTenderFile("lv.x83", new TextEncoder().encode("<a>ü</a>"))).toBe("<a>ü</a>");
  });

  it.each([
    ["mask 1122PPPPI", "1122PPPPI", [" 2 1  10 ", " 2 2  10 ", "01020010A"], ["2.1.10", "2.2.10", "01.02.0010.A"]],
    ["mask with one level", "11PPPP   ", ["020010   ", " 2  20   "], ["02.0010", "2.20"]],
    ["no mask: split at blanks", "", [" 2 1  10 ", " 2 2  10 ", "         "], ["2.1.10", "2.2.10", "3"]],
    ["unusable mask: split at blanks", "XXXXXXXXX", [" 3 1  10 "], ["3.1.10"]],
  ])("ordinal with %s", (_label, mask, fields, ordinals) => {
    const lines = [record("00", { 63: mask }), ...fields.map((field) => record("21", { 3: field }))];
    expect(parseGaeb90(lines.join("\r\n")).positions.map((p) => p.ordinal)).toEqual(ordinals);
  });

  it("reads the quantity with three implied decimals", () => {
    const quantities = ["      12500", "1", "", "12,5", "-2000"].map(
      (field) => parseGaeb90(record("21", { 3: "1", 24: field })).positions[0].quantity,
    );
    expect(quantities).toEqual([12.5, 0.001, 0, 0, -2]);
  });

  it("keeps a position open through records 22 to 29 and closes it at any other record", () => {
    const text = [
      record("25", { 3: "Vor der ersten Position" }),
      record("26", { 3: "ebenfalls ohne Position" }),
      record("21", { 3: "1" }),
      record("25", { 3: "Erste Fassung" }),
      record("23", { 3: "Zusatzangabe" }),
      record("26", { 3: "Zeile nach Satz 23" }),
      record("25", { 3: "   " }),
      record("29", { 3: "Satz 29" }),
      record("26", { 3: "Zeile nach Satz 29" }),
      record("12", { 3: "Titel" }),
      record("26", { 3: "Titeltext" }),
      record("21", { 3: "2" }),
      record("99"),
      record("26", { 3: "Nach dem Ende" }),
    ].join("\n");
    const positions = parseGaeb90(text).positions;
    expect(positions.map((p) => [p.name, p.description])).toEqual([
      ["Erste Fassung", "Zeile nach Satz 23\nZeile nach Satz 29"],
      ["GAEB-Position", ""],
    ]);
  });

  it("warns when the file has no position", () => {
    const tender = parseGaebTender(`${record("00", { 63: "1122PPPPI" })}\n${record("25", { 3: "Text" })}\n\n`);
    expect(tender).toMatchObject({ phase: "D83", positions: [], errors: [] });
    expect(tender.warnings).toEqual(["Keine GAEB-90 Positionen gefunden."]);
  });
});

// A text of millions of characters takes the window minutes to lay out; such
// a tender is refused with the place of the text, before anything is shown.
describe("texts beyond the bound of an import field", () => {
  const LONG = "x".repeat(MAX_IMPORT_FIELD_CHARS + 1);
  // Paragraphs and records of 60 characters: each short, together one long text.
  const many = (part: string) => Array.from({ length: 2000 }, () => part).join("");
  const TEXT = "y".repeat(60);
  const first = '<Item RNoPart="10"><Qty>1</Qty></Item>';

  it.each([
    ["a short text", `${first}<Item RNoPart="20"><Description><OutlineText>${LONG}</OutlineText></Description></Item>`, "Position 20"],
    ["a long text of many paragraphs", `${first}<Item RNoPart="20"><Description><DetailTxt>${many(`<p>${TEXT}</p>`)}</DetailTxt></Description></Item>`, "Position 20"],
    ["a quantity", `<Item RNoPart="10"><Qty>${"1".repeat(MAX_IMPORT_FIELD_CHARS + 1)}</Qty></Item>`, "Position 10"],
    ["an ordinal, named by its place", `<Item RNoPart="${LONG}"/>`, "Position 1"],
    ["the phase", `<DP>${LONG}</DP>${first}`, "GAEB-Datei"],
  ])("refuses GAEB XML with %s", (_case, body, place) => {
    expect(parseGaebTender(gaebXml(body, "urn:ohne-phase"))).toEqual(refusedTender(overlongTenderFieldText(place)));
  });

  it("opens GAEB XML whose long text lies where no field is read", () => {
    const tender = parseGaebTender(gaebXml(`<Item RNoPart="10"><Qty>2</Qty><Bemerkung>${LONG}</Bemerkung></Item>`));
    expect(tender.errors).toEqual([]);
    expect(tender.positions.map((p) => [p.ordinal, p.quantity])).toEqual([["10", 2]]);
  });

  // A text of 50 MB held the window for seconds while the parser built it,
  // before the reader met it. The parser never builds such a text: a field
  // read that holds it is refused naming its position, one no position
  // reads (a drawing carried as base64 text) is left aside.
  describe("a text of millions of characters", () => {
    const HUGE = "x".repeat(2 * MAX_XML_STRETCH);
    const item = (ordinal: string, longText: string, shortText = "Wand") =>
      `<Item RNoPart="${ordinal}"><Description><CompleteText><DetailTxt><Text><p>${longText}</p></Text></DetailTxt>` +
      `<OutlineText><OutlTxt><TextOutlTxt>${shortText}</TextOutlTxt></OutlTxt></OutlineText></CompleteText></Description></Item>`;
    const inCategory = (items: string) => `<BoQCtgy RNoPart="01"><BoQBody><Itemlist>${items}</Itemlist></BoQBody></BoQCtgy>`;

    it.each([
      ["the long text of the first position", inCategory(item("0001", HUGE)), "Position 01.0001"],
      ["a position after others", inCategory(`${item("0001", "Grundieren")}${item("0002", `Streichen ${HUGE}`)}`), "Position 01.0002"],
      ["a position after one whose short text is beyond the bound", inCategory(`${item("0001", "a", LONG)}${item("0002", HUGE)}`), "Position 01.0001"],
      ["a section of the long text", inCategory(`${item("0001", `<![CDATA[a\n< b ${HUGE}]]>`)}`), "Position 01.0001"],
      ["the phase", `<DP>8${HUGE}</DP>${inCategory(item("0001", "a"))}`, "GAEB-Datei"],
    ])("in %s", (_case, body, place) => {
      const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
      try {
        expect(parseGaebTender(gaebXml(body, "urn:ohne-phase"))).toEqual(refusedTender(overlongTenderFieldText(place)));
        for (const [parsed] of parse.mock.calls) expect(parsed.length).toBeLessThan(MAX_XML_STRETCH);
      } finally {
        parse.mockRestore();
      }
    });

    const drawing = (text: string) => `<Attachment><Name>plan.png</Name><Data>${text}</Data></Attachment>`;
    it.each([
      ["beside the texts of a position", inCategory(`${item("0001", "a")}<Item RNoPart="0002"><Qty>3</Qty>${drawing(HUGE)}<Description><OutlineText>Decke</OutlineText></Description></Item>`)],
      ["in a section beside the texts", inCategory(`${item("0001", "a")}<Item RNoPart="0002"><Qty>3</Qty>${drawing(`<![CDATA[${HUGE}]]>`)}<Description><OutlineText>Decke</OutlineText></Description></Item>`)],
      ["outside the positions", `${drawing(HUGE)}${inCategory(`${item("0001", "a")}<Item RNoPart="0002"><Qty>3</Qty><Description><OutlineText>Decke</OutlineText></Description></Item>`)}`],
    ])("reads a tender with a drawing of millions of characters %s, without parsing it", (_case, body) => {
      const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
      try {
        const tender = parseGaebTender(gaebXml(body));
        expect(tender.errors).toEqual([]);
        expect(tender.phase).toBe("X83");
        expect(tender.positions.map((p) => [p.ordinal, p.name, p.quantity])).toEqual([
          ["01.0001", "Wand", 0],
          ["01.0002", "Decke", 3],
        ]);
        for (const [parsed] of parse.mock.calls) expect(parsed.length).toBeLessThan(MAX_XML_STRETCH);
      } finally {
        parse.mockRestore();
      }
    });

    it("takes a long run of blanks between the paragraphs of a long text for one blank", () => {
      const tender = parseGaebTender(gaebXml(inCategory(item("0001", `Wand</p>${" ".repeat(MAX_XML_STRETCH + 1)}<p>Decke`))));
      expect(tender.errors).toEqual([]);
      expect(tender.positions[0].description).toBe("Wand\nDecke");
    });
  });

  // A run of text longer than any field is of no use to the reader: the
  // parser never builds it, wherever it stands, and a field read that holds
  // it is refused as before. Runs up to the bound, and longer ones written
  // with references or Windows line ends that give no more than the bound,
  // are read as they are.
  describe("a text just past the bound", () => {
    const inCategory = (items: string) => `<BoQCtgy RNoPart="01"><BoQBody><Itemlist>${items}</Itemlist></BoQBody></BoQCtgy>`;
    const item = (longText: string) =>
      `<Item RNoPart="0001"><Qty>2</Qty><Description><DetailTxt><Text><p>${longText}</p></Text></DetailTxt><OutlineText>Wand</OutlineText></Description></Item>`;
    const parsedTexts = (body: string) => {
      const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
      try {
        return { tender: parseGaebTender(gaebXml(body)), longest: Math.max(...parse.mock.calls.map(([parsed]) => parsed.length)) };
      } finally {
        parse.mockRestore();
      }
    };
    const PAST = "x".repeat(MAX_IMPORT_FIELD_CHARS + 1);

    it.each([
      ["before the positions", `<Bemerkung>${PAST}</Bemerkung>${inCategory(item("Wand"))}`],
      ["after the positions", `${inCategory(item("Wand"))}<Bemerkung>${PAST}</Bemerkung>`],
      ["in a section outside the positions", `<Bemerkung><![CDATA[${PAST}]]></Bemerkung>${inCategory(item("Wand"))}`],
      ["beside the texts of a position", inCategory(item("Wand").replace("<Qty>", `<Bemerkung>${PAST}</Bemerkung><Qty>`))],
    ])("is not parsed %s", (_case, body) => {
      const { tender, longest } = parsedTexts(body);
      expect(tender.errors).toEqual([]);
      expect(tender.positions.map((p) => [p.ordinal, p.name, p.quantity, p.description])).toEqual([["01.0001", "Wand", 2, "Wand"]]);
      expect(longest).toBeLessThan(MAX_IMPORT_FIELD_CHARS);
    });

    it.each([
      ["a long text", inCategory(item(PAST))],
      ["a long text in a section", inCategory(item(`<![CDATA[${PAST}]]>`))],
      ["a long text of references", inCategory(item("&amp;".repeat(MAX_IMPORT_FIELD_CHARS + 1)))],
    ])("refuses %s of it, naming the position", (_case, body) => {
      const { tender, longest } = parsedTexts(body);
      expect(tender).toEqual(refusedTender(overlongTenderFieldText("Position 01.0001")));
      expect(longest).toBeLessThan(MAX_IMPORT_FIELD_CHARS);
    });

    const bound = MAX_IMPORT_FIELD_CHARS;
    it.each([
      ["exactly the bound", "x".repeat(bound), "x".repeat(bound)],
      ["the bound written with references", `${"&amp;".repeat(1000)}${"x".repeat(bound - 1000)}`, `${"&".repeat(1000)}${"x".repeat(bound - 1000)}`],
      ["the bound written with a character reference beyond the basic plane", `&#x1D11E;${"x".repeat(bound - 2)}`, `𝄞${"x".repeat(bound - 2)}`],
      ["the bound written with Windows line ends", "abc\r\n".repeat(bound / 4), `${"abc ".repeat(bound / 4 - 1)}abc`],
    ])("reads a long text of %s", (_case, longText, description) => {
      const tender = parseGaebTender(gaebXml(inCategory(item(longText))));
      expect(tender.errors).toEqual([]);
      expect(tender.positions[0].description).toBe(description);
    });
  });

  it.each([
    ["a line longer than any record", [record("21", { 3: "1" }), `26${LONG}`], "Zeile 2"],
    ["a long text of many records", [record("21", { 3: "1" }), ...Array.from({ length: 2000 }, () => record("26", { 3: TEXT }))], "Position 1"],
  ])("refuses GAEB 90 with %s", (_case, lines, place) => {
    const tender = parseGaebTender(lines.join("\r\n"));
    expect(tender).toMatchObject({ phase: "D83", positions: [], warnings: [], errors: [overlongTenderFieldText(place)] });
  });
});

// Drawings inside a position's long text, as GAEB DA XML 3.3 embeds them
// (an image in a paragraph or span, its data as base64 text or in an
// attribute) or as an attachment: a drawing of 1.1 MB had the whole tender
// refused for a field beyond the bound. A picture is no text: the reader
// leaves it out, and the text around it stays bounded.
describe("pictures in a position's texts", () => {
  const BASE64_LINE = `${"iVBORw0KGgoAAAANSUhEUgAAAoAAAAHgCAYAAAA10dzkAAAgAElEQVR4nOzdd3gU1".padEnd(76, "A")}\n`;
  const DRAWING = BASE64_LINE.repeat(Math.ceil(1_100_000 / BASE64_LINE.length));
  const SMALL = BASE64_LINE.repeat(40);
  const tenderWith = (picture: string, around = "") =>
    gaebXml(
      `<BoQCtgy RNoPart="01"><BoQBody><Itemlist><Item RNoPart="0070"><Qty>4</Qty><Description><CompleteText><DetailTxt><Text>` +
        `<p><span>Fenster lasieren.</span></p>${picture}<p><span>Abrechnung nach VOB/C.</span>${around}</p>` +
        `</Text></DetailTxt><OutlineText><OutlTxt><TextOutlTxt><span>Fenster</span></TextOutlTxt></OutlTxt></OutlineText></CompleteText></Description></Item>` +
        `<Item RNoPart="0080"><Qty>1</Qty><Description><OutlineText>Tür</OutlineText></Description></Item></Itemlist></BoQBody></BoQCtgy>`,
    );

  it.each([
    ["an image of 1.1 MB of base64 text in a span", `<p><span><image>${DRAWING}</image></span></p>`],
    ["an image of 1.1 MB in a section", `<p><image><![CDATA[${DRAWING}]]></image></p>`],
    ["an image of 1.1 MB in its attribute", `<p><span><image src="data:image/png;base64,${DRAWING.replace(/\n/g, "")}" width="80mm"/></span></p>`],
    ["a small image of base64 text", `<p><span><Image Name="Detail 1">${SMALL}</Image></span></p>`],
    ["an image naming an attachment", `<p><image Name="plan.png" Width="120" Height="80"/></p>`],
    ["an img element of another namespace", `<p><x:img xmlns:x="http://www.w3.org/1999/xhtml" alt="Ansicht">${SMALL}</x:img></p>`],
    ["an attachment of 1.1 MB", `<Attachment><Name>plan.png</Name><Descrip>Ansicht Süd</Descrip><Type>image/png</Type><Data>${DRAWING}</Data></Attachment>`],
  ])("opens a tender with %s inside a long text, the text without it", (_case, picture) => {
    const tender = parseGaebTender(tenderWith(picture));
    expect(tender.errors).toEqual([]);
    expect(tender.positions.map((p) => [p.ordinal, p.name, p.quantity, p.description])).toEqual([
      ["01.0070", "Fenster", 4, "Fenster lasieren.\nAbrechnung nach VOB/C."],
      ["01.0080", "Tür", 1, "Tür"],
    ]);
  });

  it("refuses a text beyond the bound beside a picture", () => {
    const text = `<span>${"x".repeat(MAX_IMPORT_FIELD_CHARS)}</span>`;
    expect(parseGaebTender(tenderWith(`<p><span><image>${DRAWING}</image></span></p>`, text))).toEqual(
      refusedTender(overlongTenderFieldText("Position 01.0070")),
    );
  });
});

// A picture's content is the picture's, not the position's: a quantity in
// an image had given the position the image's 77.
describe("what lies inside a picture", () => {
  const readings = (xml: string) => [runSteps(gaebXmlSteps(xml, xmlAtOnce)), runSteps(gaebXmlSteps(xml))];
  const itemWith = (body: string) => gaebXml(`<Itemlist><Item RNoPart="0010">${body}</Item></Itemlist>`);
  const WALL = "<Description><OutlineText>Wand</OutlineText><DetailTxt><p>Wand streichen.</p></DetailTxt></Description>";

  it.each([
    ["a quantity in an image", "<image><Qty>77</Qty></image><Qty>5</Qty>", { quantity: 5 }],
    ["a quantity in a span of an image in the long text", `<Description><DetailTxt><p><image><span><Qty>77</Qty></span></image></p></DetailTxt></Description><Qty>5</Qty>`, { quantity: 5 }],
    ["a unit price in an img", "<Qty>5</Qty><img><UP>9.99</UP></img><UP>2.5</UP>", { unitPrice: 2.5 }],
    ["a unit price in an attachment before the price's second kind", "<Attachment><Data><UP>9</UP></Data></Attachment><UnitPrice>3</UnitPrice>", { unitPrice: 3 }],
    ["a unit in a prefixed image", '<x:Image xmlns:x="urn:bild"><QU>Bild</QU></x:Image><Qty>1</Qty>', { unit: "Stk.", quantity: 1 }],
    ["texts in an attachment", `<Attachment><Description><OutlineText>Bild</OutlineText><DetailTxt>Bildtext</DetailTxt></Description></Attachment>${WALL}`, { name: "Wand", description: "Wand streichen." }],
    ["a short text in an image", `<Description><DetailTxt><p>Wand streichen.</p></DetailTxt></Description><IMAGE><Kurztext>Bild</Kurztext></IMAGE>`, { name: "Wand streichen.", description: "Wand streichen." }],
  ])("reads a position with %s as if the picture held nothing", (_case, body, expected) => {
    for (const reading of readings(itemWith(body))) {
      expect(reading.errors).toEqual([]);
      expect(reading.items).toEqual([expect.objectContaining({ ordinal: "0010", ...expected })]);
    }
  });

  const wall = '<Item RNoPart="0010"><Qty>5</Qty></Item>';
  const hidden = (rno: string) => `<Item RNoPart="${rno}"><Qty>77</Qty><Description><OutlineText>Bild</OutlineText></Description></Item>`;
  it.each([
    ["an item in an attachment beside the items", `<Itemlist><Attachment>${hidden("99")}</Attachment>${wall}</Itemlist>`],
    ["a category in an image", `<image><BoQCtgy RNoPart="99"><BoQBody><Itemlist>${hidden("0010")}${hidden("0020")}</Itemlist></BoQBody></BoQCtgy></image><Itemlist>${wall}</Itemlist>`],
    ["an item in an image inside an item", `<Itemlist><Item RNoPart="0010"><image>${hidden("99")}</image><Qty>5</Qty></Item></Itemlist>`],
    ["items in an image among hundreds of items", `<Itemlist>${wall}${`<img>${hidden("99")}</img>`.repeat(400)}</Itemlist>`],
  ])("gives no position for %s", (_case, body) => {
    for (const reading of readings(gaebXml(body))) {
      expect(reading.errors).toEqual([]);
      expect(reading.items.map((item) => [item.id, item.ordinal, item.quantity])).toEqual([["gaeb-1", "0010", 5]]);
    }
  });

  it("takes the phase from outside the pictures", () => {
    const xml = gaebXml(`<image><DP>81</DP></image><DP>83</DP>${wall}`, "urn:ohne-phase");
    expect(readings(xml).map((reading) => reading.phase)).toEqual(["X83", "X83"]);
    expect(gaebPhase(new DOMParser().parseFromString(xml, "application/xml"))).toBe("X83");
  });
});

// A million short positions, or an element of a million attributes, held
// the window for minutes and grew it by gigabytes. Such files are refused
// from their text, before anything is parsed or shown.
describe("files no tender is made of", () => {
  const attributes = (count: number, written = (i: number) => ` a${i}="1"`) => Array.from({ length: count }, (_, i) => written(i)).join("");

  it.each([
    ["more attributes than the bound", `<Item RNoPart="10"${attributes(MAX_XML_ATTRIBUTES)}/>`],
    ["a million attributes", `<Item${attributes(1_000_000)}/>`],
    ["attributes written with blanks around the sign", `<Item${attributes(MAX_XML_ATTRIBUTES + 1, (i) => ` a${i} =\n '1'`)}/>`],
    ["more items than the bound", "<Item/>".repeat(MAX_TENDER_POSITIONS + 1)],
    ["more prefixed items than the bound", '<g:Item xmlns:g="urn:g"></g:Item>'.repeat(MAX_TENDER_POSITIONS + 1)],
  ])("refuses GAEB XML with %s", (_case, body) => {
    const tender = parseGaebTender(gaebXml(`<Itemlist>${body}</Itemlist>`));
    const expected = body.includes(" a0") ? crowdedElementText("Zeile 1") : TOO_MANY_POSITIONS_TEXT;
    expect(tender).toEqual(refusedTender(expected));
  });

  // Nested elements of 999 namespace declarations each held the window for
  // seconds: the parser looks every prefix up through all of them.
  it("refuses GAEB XML whose namespace declarations pile up in nested elements", () => {
    const { open, close } = nestedNamespaces(100, 999);
    const tender = parseGaebTender(gaebXml(`<Itemlist>${open}${'<Item RNoPart="10"><Qty>1</Qty></Item>'.repeat(100)}${close}</Itemlist>`));
    expect(tender).toEqual(refusedTender(crowdedNamespacesText("Zeile 2")));
  });

  it("reads an element of as many attributes as the bound, and texts full of equal signs", () => {
    const text = `${"=".repeat(5000)} a = b ${'x="1" '.repeat(100)}`;
    const tender = parseGaebTender(
      gaebXml(`<Itemlist><Item RNoPart="10"${attributes(MAX_XML_ATTRIBUTES - 1)}><Description><OutlineText>${text}</OutlineText></Description></Item></Itemlist>`),
    );
    expect(tender.errors).toEqual([]);
    expect(tender.positions.map((p) => [p.ordinal, p.name])).toEqual([["10", text.trim()]]);
  });

  it("refuses GAEB 90 of a million short positions, and reads one of as many as the bound", () => {
    expect(parseGaebTender("21\r\n".repeat(1_000_000))).toMatchObject({ phase: "D83", positions: [], warnings: [], errors: [TOO_MANY_POSITIONS_TEXT] });
    const bound = parseGaebTender(`${record("21", { 3: "1" })}\r\n`.repeat(MAX_TENDER_POSITIONS));
    expect(bound.errors).toEqual([]);
    expect(bound.positions).toHaveLength(MAX_TENDER_POSITIONS);
    expect(bound.positions[MAX_TENDER_POSITIONS - 1].id).toBe(`gaeb90-${MAX_TENDER_POSITIONS}`);
  });
});

// A tender is parsed a position at a time; what it reads must be what one
// parse of the whole file reads, the categories around each position, the
// namespaces and the numbering across the pieces included.
describe("a tender read in pieces", () => {
  const atOnce = (xml: string) => runSteps(gaebXmlSteps(xml, xmlAtOnce));
  const inPieces = (xml: string) => runSteps(gaebXmlSteps(xml));
  const item = (n: number, inner = "") =>
    `<Item RNoPart="${String(n).padStart(4, "0")}"${n % 3 === 0 ? "" : ` ID="i${n}"`}><!-- Pos ${n} --><Qty>${n}.5</Qty><QU>m<!-- x -->2</QU>` +
    `<Description><CompleteText><DetailTxt><Text><p>Lang <?pi x?>${n}</p><p>&amp;<!---->amp;</p></Text></DetailTxt>` +
    `<OutlineText><OutlTxt><TextOutlTxt><span>Kurz ${n}</span></TextOutlTxt></OutlTxt></OutlineText></CompleteText></Description>${inner}</Item>`;
  const category = (rno: string, from: number, count: number) =>
    `<BoQCtgy RNoPart="${rno}"><BoQBody><Itemlist>${Array.from({ length: count }, (_, i) => item(from + i, i % 50 === 0 ? item(9000 + from + i) : "")).join("\n")}</Itemlist></BoQBody></BoQCtgy>`;

  it.each([
    ["fixture 3.1", readTender("ausschreibung-3.1.x83")],
    ["fixture 3.2 with prefixes", readTender("ausschreibung-3.2-praefix.x83")],
    ["fixture 3.3", readTender("ausschreibung-3.3.x84")],
    ["categories of hundreds of positions, nested items, comments", gaebXml(`<!-- Kopf --><BoQCtgy RNoPart=" 01 "><BoQBody>${category("1", 1, 300)}${category("2", 301, 300)}</BoQBody></BoQCtgy>`, "urn:ohne")],
    ["a phase inside a position only", gaebXml(`<Itemlist>${item(1)}<Item RNoPart="2"><DP>84</DP></Item></Itemlist>`, "urn:ohne")],
    ["prefixed items declared on the way", `<?xml version="1.0"?><g:GAEB xmlns:g="urn:g"><g:Award><g:DP>83</g:DP><x:BoQ xmlns:x="urn:g" RNoPart="A&#x31;">${Array.from({ length: 300 }, (_, i) => `<x:Item RNoPart="${i}"><x:Qty>1</x:Qty></x:Item>`).join("")}</x:BoQ></g:Award></g:GAEB>`],
    ["an item as the root", '<Item RNoPart="7"><Qty>2</Qty></Item>'],
    ["an item without its end", gaebXml(`<Itemlist>${item(1)}<Item RNoPart="2"><Qty>1</Qty></Itemlist>`)],
    ["a comment it would refuse", gaebXml(`<Itemlist>${item(1)}<!-- a -- b --></Itemlist>`)],
  ])("%s", (_case, xml) => {
    const whole = atOnce(xml);
    expect(inPieces(xml)).toEqual(whole);
    if (_case.startsWith("categories")) {
      expect(whole.items).toHaveLength(612);
      expect(whole.items[0]).toMatchObject({ ordinal: "01.1.0001", id: "i1", name: "Kurz 1", description: "Lang 1\n&amp;", unit: "m2", quantity: 1.5 });
      expect(whole.items[1]).toMatchObject({ ordinal: "01.1.0001.9001", name: "Kurz 9001" });
      expect(whole.items[611]).toMatchObject({ ordinal: "01.2.0600", id: "gaeb-612" });
    }
  });
});

// Bounds of the work the XML parser is given: a file of a million comments
// or elements in one position held the window for minutes.
describe("bounds of a tender's markup", () => {
  // A position of `work`: its tags and attribute take 9 (Item and its
  // RNoPart, Description, DetailTxt, p), a span 2, a line break 1.
  const spans = (work: number) =>
    `<Item RNoPart="0002"><Description><DetailTxt><p>${"<span>a</span>".repeat((work - 9) >> 1)}${(work - 9) % 2 ? "<br/>" : ""}</p></DetailTxt></Description></Item>`;
  // Item, its RNoPart and Qty take 5, each comment 1.
  const withComments = (work: number) => `<Item RNoPart="0002"><Qty>2</Qty>${"<!--c-->a".repeat(work - 5)}</Item>`;

  it.each([
    ["spans", spans(MAX_POSITION_WORK), spans(MAX_POSITION_WORK + 1)],
    ["comments", withComments(MAX_POSITION_WORK), withComments(MAX_POSITION_WORK + 1)],
  ])("reads a position of as much markup as the bound in %s, refuses one more", (_case, atBound, past) => {
    const body = (last: string) => `<Itemlist><Item RNoPart="0001"><Qty>1</Qty></Item>${last}</Itemlist>`;
    const read = parseGaebTender(gaebXml(body(atBound)));
    expect(read.errors).toEqual([]);
    expect(read.positions.map((p) => p.ordinal)).toEqual(["0001", "0002"]);
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
    try {
      expect(parseGaebTender(gaebXml(body(past)))).toEqual(refusedTender(crowdedPositionText("Position 0002")));
      expect(parse).not.toHaveBeenCalled();
    } finally {
      parse.mockRestore();
    }
  }, 60_000);

  it("refuses markup beyond the bound outside the positions, naming its line", () => {
    const outside = (count: number) => gaebXml(`<Itemlist><Item RNoPart="1"/></Itemlist>\n${"<Info a='1'/>".repeat(count)}`);
    // The declaration, GAEB with its namespace, Award, BoQ, BoQBody and
    // Itemlist, their end tags: 12; each Info and its attribute 2.
    const room = (MAX_WORK_OUTSIDE_POSITIONS - 12) / 2;
    expect(parseGaebTender(outside(room)).errors).toEqual([]);
    expect(parseGaebTender(outside(room + 1))).toEqual(refusedTender(crowdedOutsidePositionsText("Zeile 2")));
  }, 60_000);

  it("refuses a file of more markup than the bound before parsing any of it", () => {
    const perItem = 100;
    const item = `<Item RNoPart="1">${"<b/>".repeat(perItem - 2)}</Item>`;
    const body = `<Itemlist>\n${item.repeat(Math.ceil(MAX_TENDER_WORK / perItem))}</Itemlist>`;
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
    try {
      expect(parseGaebTender(gaebXml(body))).toEqual(refusedTender(crowdedTenderText("Zeile 2")));
      expect(parse).not.toHaveBeenCalled();
    } finally {
      parse.mockRestore();
    }
  }, 60_000);

  it("refuses a text beyond the size bound before reading it", () => {
    const huge = { length: MAX_TENDER_BYTES + 1, trimStart: () => "<", replace: () => { throw new Error("gelesen"); } } as unknown as string;
    expect(parseGaebTender(huge)).toEqual(refusedTender(TENDER_TOO_LARGE_TEXT));
  });
});
