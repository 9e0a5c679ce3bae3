import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { overlongFieldText, MAX_IMPORT_FIELD_CHARS } from "../../lib/importLimits";
import { parseMaterialImport, parseServiceImport } from "./catalogueReader";
import { parseGermanNumber, splitDelimitedLine, trimText } from "./catalogueRecords";
import { decodeCp850 } from "./cp850";
import { datanormPriceUnitDivisor, parseDatanormPrice } from "./datanormPrices";
import { isDatanorm4, parseDatanorm4Articles, parseDatanorm4Services } from "./datanormReader";

const FIXTURES = join(__dirname, "..", "..", "test", "fixtures", "catalogue");
const fixtureText = (name: string) => decodeCp850(readFileSync(join(FIXTURES, name)));

const V_RECORD = "V 010125Malerbedarf Nord GmbH                 Farben und Lacke                        04EUR";
const DATANORM5_ONLY = { records: [], errors: [], warnings: ["DATANORM-5-Dateien werden nicht unterstützt."] };

/** glibc's iconv as the independent reference, Python's codec where iconv is missing. */
function referenceCp850(bytes: Uint8Array): string {
  const iconv = spawnSync("iconv", ["-f", "CP850", "-t", "UTF-8"], { input: bytes });
  if (!iconv.error && iconv.status === 0) return iconv.stdout.toString("utf8");
  const python = spawnSync(
    "python3",
    ["-c", "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('cp850').encode('utf-8'))"],
    { input: bytes },
  );
  if (python.error || python.status !== 0) throw new Error("neither iconv nor python3 could decode code page 850");
  return python.stdout.toString("utf8");
}

describe("decodeCp850", () => {
  it("decodes every byte as the system's code page 850 does", () => {
    const allBytes = Uint8Array.from({ length: 256 }, (_, i) => i);
    const expected = Array.from(referenceCp850(allBytes));
    expect(expected).toHaveLength(256);
    const decoded = Array.from(decodeCp850(allBytes));
    const mismatches = expected
      .map((char, byte) => ({ byte, expected: char, decoded: decoded[byte] }))
      .filter((entry) => entry.expected !== entry.decoded);
    expect(mismatches).toEqual([]);
    expect(decoded).toHaveLength(256);
  });

  // Files of ASCII and Latin letters take the windows-1252 road; one box
  // drawing character anywhere, even as the last byte, sends the whole file
  // down the general one. Each must read as iconv reads it.
  const latinBytes = Uint8Array.from({ length: 256 }, (_, i) => i).filter(
    (byte) => byte < 128 || referenceCp850(Uint8Array.of(byte)).codePointAt(0)! >= 0xa0 && referenceCp850(Uint8Array.of(byte)).codePointAt(0)! <= 0xff,
  );
  const repeated = (bytes: Uint8Array, length: number) => Uint8Array.from({ length }, (_, i) => bytes[(i * 7) % bytes.length]);
  it.each([
    ["every ASCII and Latin-letter byte", latinBytes],
    ["a large file of them", repeated(latinBytes, 100_003)],
    ["the same with a box drawing character last", Uint8Array.from([...repeated(latinBytes, 100_003), 0xb0])],
    ["the same with ƒ first", Uint8Array.from([0x9f, ...repeated(latinBytes, 1_000)])],
    ["only NUL bytes and a dotless i", Uint8Array.from([0, 0, 0xd5, 0])],
  ])("decodes %s as iconv does", (_name, bytes) => {
    expect(decodeCp850(bytes)).toBe(referenceCp850(bytes));
  });

  it("reads the German letters and accepts every byte container", () => {
    expect(decodeCp850(new Uint8Array([0x81, 0xe1, 0x84, 0x94, 0x8e, 0x99, 0x9a]))).toBe("üßäöÄÖÜ");
    expect(decodeCp850([0x81, 0x41])).toBe("üA");
    expect(decodeCp850(new Uint8Array([0x81, 0x41]).buffer)).toBe("üA");
  });

  it("decodes files larger than one chunk without losing or repeating characters", () => {
    const pattern = Uint8Array.from({ length: 256 }, (_, i) => i);
    const big = new Uint8Array(256 * 100 + 7);
    for (let i = 0; i < big.length; i++) big[i] = pattern[i % 256];
    const once = decodeCp850(pattern);
    expect(decodeCp850(big)).toBe(once.repeat(100) + once.slice(0, 7));
  });
});

describe("text helpers", () => {
  it.each([
    ["1.234,50", 1234.5],
    [" 12,5 ", 12.5],
    ["\u00a012,5\u00a0", 12.5],
    ["-3,5", -3.5],
    ["42", 42],
    ["", 0],
    ["abc", 0],
    ["12,50 €", 0],
    ["1,2,3", 0],
    ["0x10", 0],
    ["1e3", 0],
    // Points group thousands; a point alone is no decimal mark.
    ["12.50", 1250],
    ["1.234.567,89", 1234567.89],
    ["+5", 5],
    [",5", 0.5],
    ["-,5", -0.5],
    ["5,", 5],
    [".", 0],
    ["1 234,5", 0],
  ])("parseGermanNumber(%j) = %d", (text, expected) => {
    expect(parseGermanNumber(text)).toBe(expected);
  });

  // Fields of any length are read in one pass (bench/catalogue.bench.ts
  // measures it); what they read as stays.
  it.each([
    ["40,000 leading zeros", `${"0".repeat(40_000)}12,5`, parseGermanNumber, 12.5],
    ["40,000 digits and a letter", `${"1".repeat(40_000)}x`, parseGermanNumber, 0],
    ["40,000 digits and two commas", `${"1".repeat(40_000)},5,`, parseGermanNumber, 0],
    ["400 digits, beyond a double", "9".repeat(400), parseGermanNumber, 0],
    ["a price in cents after 40,000 zeros", `${"0".repeat(40_000)}12345`, parseDatanormPrice, 123.45],
    ["a price of 40,000 digits and a currency", `${"1".repeat(40_000)} €`, parseDatanormPrice, 0],
  ])("reads a long field: %s", (_label, field, read, expected) => {
    expect(read(field)).toBe(expected);
  });

  it.each([
    ["a|b|c|d|e|f|g", ["a", "b", "c", "d", "e", "f", "g"]],
    ["a;b|c;d", ["a", "b|c", "d"]],
    ["a\tb|c", ["a", "b|c"]],
    ["a;b\tc", ["a", "b\tc"]],
    ["nur eins", ["nur eins"]],
  ])("splitDelimitedLine(%j)", (line, expected) => {
    expect(splitDelimitedLine(line)).toEqual(expected);
  });

  it("trims the no-break space and treats a missing value as empty", () => {
    expect(trimText("\u00a0 Farbe \u00a0")).toBe("Farbe");
    expect(trimText(null)).toBe("");
    expect(trimText(undefined)).toBe("");
  });
});

describe("isDatanorm4", () => {
  it.each([
    ["V record with version mark and CR LF", `${V_RECORD}\r\nA;N;1;00;X;;1;0;Stk;100\r\n`, true],
    ["version mark followed by blanks", `${V_RECORD}   \n`, true],
    ["blank lines before the V record", `\n  \r\n${V_RECORD}\n`, true],
    ["V record without mark but an A;N; line", "V Lieferant ohne Kennung\nA;N;1;00;Farbe;;1;0;Stk;100", true],
    ["V record without mark but an A;X; line", "V Lieferant\nA;X;1;00;Farbe", true],
    ["V record without mark and without A line", "V Lieferant\nB;N;1;2", false],
    ["lower-case currency", "V Lieferant 04eur\nB;N;1", false],
    ["first line not a V record", `A;N;1;00;Farbe;;1;0;Stk;100\n${V_RECORD}`, false],
    ["delimited list", "M-1;Farbe;;Stk;1;2\nM-2;Lack;;Stk;3;4", false],
    ["DATANORM 5", "V;050;A;20250101;EUR;Lieferant\nA;N;100;1;Farbe;;;1;Stk;100", false],
    ["empty text", "", false],
  ])("%s", (_label, text, expected) => {
    expect(isDatanorm4(text)).toBe(expected);
  });
});

describe("DATANORM prices", () => {
  it.each([
    ["12345", 123.45],
    [" 500 ", 5],
    ["123,45", 123.45],
    ["1.234,50", 1234.5],
    ["", 0],
    ["keine", 0],
  ])("parseDatanormPrice(%j) = %d", (field, expected) => {
    expect(parseDatanormPrice(field)).toBe(expected);
  });

  it.each([
    ["1", 10],
    ["2", 100],
    [" 3 ", 1000],
    ["0", 1],
    ["", 1],
    ["4", 1],
  ])("datanormPriceUnitDivisor(%j) = %d", (field, expected) => {
    expect(datanormPriceUnitDivisor(field)).toBe(expected);
  });

  // Per-unit prices are exact decimals: 0,07 per 10 is 0.007, not 0.007000000000000001.
  it.each([
    ["12345", "2", 1.2345],
    ["123,45", "1", 12.345],
    ["1.234,50", "", 1234.5],
    ["0,07", "1", 0.007],
    ["7", "3", 0.00007],
    ["999", "0", 9.99],
  ])("price %j with price unit %j is %d per unit", (price, priceUnit, expected) => {
    const result = parseDatanorm4Articles(`${V_RECORD}\nA;N;4711;00;Farbe;;1;${priceUnit};l;${price}`);
    expect(result.records[0].purchasePrice).toBe(expected);
  });
});

describe("DATANORM 4 articles", () => {
  it("reads the supplier file: first record wins, deletions and nameless numbers, price marks, D and T texts", () => {
    const text = fixtureText("datanorm4-artikel.001");
    const expected = {
      records: [
        {
          articleNumber: "100200",
          name: "Dispersionsfarbe weiß",
          description: "Innen, matt\nScheuerklasse 2\nFür Wand und Decke\nErgiebigkeit ca. 7 m²/l",
          unit: "Eimer",
          purchasePrice: 1.2345,
          salePrice: 0,
          supplier: "",
        },
        {
          articleNumber: "100300",
          name: "Abdeckvlies",
          description: "Reißfestes Vlies mit\nFolienrückseite\nRolle 50 m²",
          unit: "m2",
          purchasePrice: 4.95,
          salePrice: 0,
          supplier: "",
        },
        {
          articleNumber: "100400",
          name: "100400",
          description: "",
          unit: "Stk.",
          purchasePrice: 12.345,
          salePrice: 0,
          supplier: "",
        },
        {
          articleNumber: "100500",
          name: "Tiefgrund LF",
          description: "",
          unit: "l",
          purchasePrice: 0,
          salePrice: 0,
          supplier: "",
        },
        {
          articleNumber: "100700",
          name: "Spachtelmasse",
          description: "Füllspachtel",
          unit: "kg",
          purchasePrice: 1234.5,
          salePrice: 0,
          supplier: "",
        },
      ],
      errors: ["Zeile 7: DATANORM-4 Artikelnummer fehlt"],
      warnings: [
        "Artikel 100400: unbekanntes Preiskennzeichen 3",
        "Artikel 100700: unbekanntes Preiskennzeichen leer",
      ],
    };
    expect(parseDatanorm4Articles(text)).toEqual(expected);
    expect(parseMaterialImport(text)).toEqual(expected);
  });

  it("appends the T lines named in field 12 after short text 2 and the D lines", () => {
    const text = [
      V_RECORD,
      "T;N;LT9;01;1;;Erster Textbaustein;;;Zweiter Textbaustein",
      "A;N;555;00;Lasur;Farblos;1;0;l;1990;R1;WG1;LT9;",
      "D;A;555;01;1;;Für außen",
      "T;N;LT9;02;1;;Nachgereichte Zeile",
    ].join("\n");
    expect(parseDatanorm4Articles(text).records[0].description).toBe(
      "Farblos\nFür außen\nErster Textbaustein\nZweiter Textbaustein\nNachgereichte Zeile",
    );
  });

  it("warns when the file holds no article", () => {
    expect(parseDatanorm4Articles(`${V_RECORD}\nA;L;1;00;Alt;;1;0;Stk;100\n`)).toEqual({
      records: [],
      errors: [],
      warnings: ["Keine DATANORM-4 A-Sätze gefunden."],
    });
  });
});

describe("DATANORM 4 services", () => {
  const expectedServices = {
    records: [
      {
        serviceNumber: "L100",
        name: "Wand streichen",
        description: "Untergrund säubern\nGrundieren\nZweimal streichen",
        unit: "m2",
        timePerUnit: 0,
        hourlyRate: 0,
        salePrice: 0,
      },
      {
        serviceNumber: "L200",
        name: "Decke spachteln",
        description: "Q2-Spachtelung\nSchleifen",
        unit: "Stk.",
        timePerUnit: 0,
        hourlyRate: 0,
        salePrice: 0,
      },
      {
        serviceNumber: "L100",
        name: "Wand streichen, zweite Fassung",
        description: "",
        unit: "m2",
        timePerUnit: 0,
        hourlyRate: 0,
        salePrice: 0,
      },
    ],
    errors: ["Zeile 6: DATANORM-4 Leistungsnummer fehlt", "Zeile 7: DATANORM-4 Leistungsbezeichnung fehlt (L500)"],
    warnings: [],
  };

  it("reads the C-A records with their T and D texts and keeps repeated numbers", () => {
    const text = fixtureText("datanorm4-leistungen.001");
    expect(parseDatanorm4Services(text)).toEqual(expectedServices);
    expect(parseServiceImport(text)).toEqual(expectedServices);
  });

  it("treats an article file chosen as service file as article data only", () => {
    expect(parseServiceImport(fixtureText("datanorm4-artikel.001"))).toEqual({
      records: [],
      errors: [],
      warnings: [
        "DATANORM-4 Artikeldaten erkannt. Diese Datei enthält keine separat importierbaren Leistungsdatensätze.",
      ],
    });
  });

  it("warns when a service file holds no C-A record", () => {
    expect(parseServiceImport(`${V_RECORD}\nC;N;B;L1;Zuschlag;;Std;;;\nA;N;1;00;X;;1;0;Stk;1`)).toEqual({
      records: [],
      errors: [],
      warnings: ["Keine DATANORM-4 Leistungssätze (C-A) gefunden."],
    });
  });
});

describe("DATANORM 5", () => {
  it("is refused as a whole instead of being read with version 4 field positions", () => {
    const text = fixtureText("datanorm5.001");
    expect(isDatanorm4(text)).toBe(false);
    expect(parseMaterialImport(text)).toEqual(DATANORM5_ONLY);
    expect(parseServiceImport(text)).toEqual(DATANORM5_ONLY);
    expect(parseDatanorm4Articles(text)).toEqual(DATANORM5_ONLY);
  });

  // Only the three-digit version field "050" marks version 5; a version 4
  // header dated the 5th of a month (050325) is still read.
  it("is told by its version field, not by a date that starts with 05", () => {
    const text = "V;050325;Malerbedarf Nord GmbH;04;EUR\nA;N;4711;00;Farbe;;1;0;l;1250";
    expect(isDatanorm4(text)).toBe(true);
    expect(parseMaterialImport(text).records.map((r) => [r.articleNumber, r.purchasePrice])).toEqual([["4711", 12.5]]);
    expect(parseMaterialImport("V; 051 ;A;20250101;EUR\nA;N;1;1;Farbe")).toEqual(DATANORM5_ONLY);
  });
});

describe("delimited lists", () => {
  it("reads the firm's material list line by line with its own separator", () => {
    expect(parseMaterialImport(fixtureText("materialliste.txt"))).toEqual({
      records: [
        {
          articleNumber: "M-1",
          name: "Acryl-Dichtstoff weiß",
          description: "Kartusche 310 ml",
          unit: "Stk",
          purchasePrice: 3.2,
          salePrice: 6.9,
          supplier: "Malerbedarf Nord",
        },
        {
          articleNumber: "M-2",
          name: "Malerkrepp 50 mm",
          description: "",
          unit: "Rolle",
          purchasePrice: 2.15,
          salePrice: 4.5,
          supplier: "",
        },
        {
          articleNumber: "M-3",
          name: "Fassadenfarbe Silikonharz",
          description: "Eimer 12,5 l",
          unit: "Eimer",
          purchasePrice: 89.9,
          salePrice: 139,
          supplier: "Süd-Farben",
        },
        {
          articleNumber: "M-4",
          name: "Pinsel|rund",
          description: "",
          unit: "Stk",
          purchasePrice: 1250,
          salePrice: 0,
          supplier: "",
        },
        {
          articleNumber: "M-6",
          name: "Grundierung",
          description: "",
          unit: "Stk.",
          purchasePrice: 0,
          salePrice: 0,
          supplier: "",
        },
      ],
      errors: ["Zeile 6: Artikelnummer oder Bezeichnung fehlt"],
      warnings: ["Zeile 5: zu wenige Felder"],
    });
  });

  it("reads a service list with minutes, hourly rate and price", () => {
    expect(parseServiceImport(fixtureText("leistungsliste.txt"))).toEqual({
      records: [
        {
          serviceNumber: "L-10",
          name: "Tapete entfernen",
          description: "inkl. Entsorgung",
          unit: "m2",
          timePerUnit: 12.5,
          hourlyRate: 58,
          salePrice: 14.9,
        },
        {
          serviceNumber: "L-20",
          name: "Türzarge lackieren",
          description: "",
          unit: "Stk",
          timePerUnit: 45,
          hourlyRate: 58,
          salePrice: 52.2,
        },
      ],
      errors: ["Zeile 3: Leistungsnummer oder Bezeichnung fehlt"],
      warnings: [],
    });
  });
});

// A field of millions of characters takes the window minutes to lay out; the
// readers refuse the file and say where the field is.
describe("fields beyond the bound of an import field", () => {
  const LONG = "x".repeat(MAX_IMPORT_FIELD_CHARS + 1);
  // 2,000 text lines of 60 characters: each short, together one long description.
  const manyLines = (line: (index: number) => string) => Array.from({ length: 2000 }, (_, index) => line(index)).join("\n");
  const TEXT = "y".repeat(60);

  it.each<[string, (text: string) => unknown, string, string]>([
    ["a delimited name", parseMaterialImport, `100;Farbe;;Eimer\n\n200;${LONG};;Eimer`, "Zeile 2"],
    ["a delimited line of one field", parseServiceImport, `L1;Wand;;m2\n${LONG}`, "Zeile 2"],
    ["a DATANORM short text", parseMaterialImport, `${V_RECORD}\nA;N;100200;00;${LONG};;1;0;Eimer;1234`, "Zeile 2"],
    ["a field of a DATANORM record the reader skips", parseMaterialImport, `${V_RECORD}\nB;N;100200;${LONG}\nA;N;100200;00;Farbe;;1;0;Eimer;1234`, "Zeile 2"],
    ["a DATANORM service name", parseServiceImport, `${V_RECORD}\nC;N;A;L100;${LONG};;m2;;;`, "Zeile 2"],
    [
      "an article's long text of many D records",
      parseMaterialImport,
      `${V_RECORD}\nA;N;100200;00;Farbe;;1;0;Eimer;1234\n${manyLines((i) => `D;A;100200;${i};1;;${TEXT}`)}`,
      "Artikel 100200",
    ],
    [
      "a service's text of many T records",
      parseServiceImport,
      `${V_RECORD}\nC;N;A;L100;Wand streichen;;m2;;;TX1\n${manyLines((i) => `T;N;TX1;${i};1;;${TEXT}`)}`,
      "Leistung L100",
    ],
  ])("refuses %s, naming where it is", (_case, parse, text, place) => {
    expect(() => parse(text)).toThrow(overlongFieldText(place));
  });

  it("reads a field of exactly the bound and a long line of short fields", () => {
    const bound = "z".repeat(MAX_IMPORT_FIELD_CHARS);
    const shortFields = Array.from({ length: 30_000 }, () => "abcd").join(";");
    expect(parseMaterialImport(`100;${bound};;Eimer\n200;Farbe;;Eimer;1;2;;${shortFields}`).records.map((record) => record.name.length)).toEqual([
      MAX_IMPORT_FIELD_CHARS,
      5,
    ]);
    const datanorm = parseMaterialImport(`${V_RECORD}\nA;N;100200;00;${bound};;1;0;Eimer;1234;;;;${shortFields}`);
    expect(datanorm.records.map((record) => record.name.length)).toEqual([MAX_IMPORT_FIELD_CHARS]);
  });
});
