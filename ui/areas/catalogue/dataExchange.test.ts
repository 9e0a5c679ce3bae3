// @vitest-environment jsdom
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { insertCustomerRow, insertQuoteRow, tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { material, seedMaterials } from "../materials/materialFixtures";
import { listQuoteItems } from "../quotes/quoteItems";
import { parseGaebTender } from "./gaebReader";
import { decodeTenderFile } from "./gaebDecoding";
import { MAX_TENDER_BYTES, TENDER_TOO_LARGE_TEXT } from "./gaebLimits";
import type { GaebTender, TenderPosition } from "./gaebTender";
import {
  catalogueMessage,
  createTenderQuote,
  matchesPreviewSearch,
  prepareTenderRows,
  previewCountLine,
  progressLines,
  readCatalogueFile,
  readTender,
  readTenderFile,
  importErrorText,
  shownLongTextLines,
  shownTenderText,
  takeoverErrorText,
  tenderItemDescription,
  tenderNetSum,
  tenderQuoteTitle,
  toggleAllForCatalogue,
  withCatalogueMark,
  withUnitPrice,
  TENDER_LONG_WORDS_CHARS,
  TENDER_WORD_CHARS,
  TENDER_NAME_CHARS,
  TENDER_TEXT_CHARS,
  TENDER_TEXT_LINES,
} from "./dataExchange";
import type { ImportPreviewRow } from "./importPreview";
import { PAINTER_LONG_TEXT_LINES } from "./tenderFixtures";

const FIXTURES = join(__dirname, "..", "..", "test", "fixtures", "catalogue");

// A chosen file as the page receives it, under any name (Node's File: the
// test DOM's own cannot hand out its bytes).
function fixtureFile(fixture: string, name = fixture): File {
  return new NodeFile([readFileSync(join(FIXTURES, fixture))], name) as unknown as File;
}

function position(ordinal: string, quantity: number, fields: Partial<TenderPosition> = {}): TenderPosition {
  return {
    id: `p-${ordinal}`,
    ordinal,
    name: `Position ${ordinal}`,
    description: "",
    unit: "m2",
    quantity,
    unitPrice: 0,
    totalPrice: 0,
    selectedForServiceCatalog: false,
    ...fields,
  };
}

function tender(positions: TenderPosition[], projectName = ""): GaebTender {
  return { phase: "X83", title: "GAEB-Ausschreibung", projectName, positions, warnings: [], errors: [] };
}

function previewRow(index: number, fields: Partial<ImportPreviewRow> = {}): ImportPreviewRow {
  return {
    id: `DATANORM-material-${index}`,
    kind: "material",
    source: "DATANORM",
    externalNumber: String(1000 + index),
    name: `Artikel ${index}`,
    description: "",
    unit: "Stk.",
    purchasePrice: 0,
    salePrice: 0,
    timePerUnit: 0,
    hourlyRate: 0,
    supplier: "",
    existingId: null,
    decision: "new",
    selected: false,
    ...fields,
  };
}

describe("texts of the page", () => {
  it.each<[string, number, number, number, string]>([
    ["counts only", 3, 0, 0, "Importvorschau erstellt · 3 Datensätze"],
    ["one warning", 0, 1, 0, "Importvorschau erstellt · 0 Datensätze · 1 Warnung"],
    ["plural", 5, 2, 3, "Importvorschau erstellt · 5 Datensätze · 2 Warnungen · 3 fehlerhafte Zeilen"],
    ["one error", 1234, 0, 1, "Importvorschau erstellt · 1.234 Datensätze · 1 fehlerhafte Zeile"],
  ])("catalogue message: %s", (_label, records, warnings, errors, expected) => {
    const list = (n: number) => Array.from({ length: n }, () => "x");
    expect(catalogueMessage({ records: list(records), warnings: list(warnings), errors: list(errors) })).toBe(expected);
  });

  it.each<[string, unknown, string]>([
    ["an error", new Error("UNIQUE constraint failed"), "UNIQUE constraint failed"],
    ["a plain text", "database is locked", "database is locked"],
    ["an object", { code: 5 }, '{"code":5}'],
    ["a native command's object", { message: "disk I/O error", code: 10 }, "disk I/O error"],
    ["nothing", undefined, "unbekannter Fehler"],
  ])("takeover failure from %s", (_label, error, cause) => {
    expect(takeoverErrorText(error)).toBe(
      `Die Übernahme wurde abgebrochen; bereits übernommene Zeilen bleiben gespeichert. Für die übrigen Zeilen die Datei bitte erneut einlesen. (Ursache: ${cause})`,
    );
  });

  // A catalogue is classified against the database, whose failures arrive as
  // plain texts or objects: their cause must not turn into "unbekannter Fehler".
  it.each<[string, unknown, string]>([
    ["an error", new Error("Datei nicht lesbar"), "Importfehler: Datei nicht lesbar"],
    ["a plain text", "database is locked", "Importfehler: database is locked"],
    ["a native command's object", { message: "disk I/O error" }, "Importfehler: disk I/O error"],
    ["an object without message", { code: 5 }, "Importfehler: unbekannter Fehler"],
    ["nothing", null, "Importfehler: unbekannter Fehler"],
  ])("catalogue read failure from %s", (_label, error, expected) => {
    expect(importErrorText(error)).toBe(expected);
  });

  it.each<[string, string, string]>([
    ["Neubau Schule", "ignoriert.x83", "Neubau Schule"],
    ["  ", "Neubau Schule.x83", "Neubau Schule"],
    ["", "LV.Schule.2026.d83", "LV.Schule.2026"],
    ["", ".x83", "GAEB-Ausschreibung"],
    ["", "", "GAEB-Ausschreibung"],
  ])("quote title from project %j and file %j", (projectName, fileName, expected) => {
    expect(tenderQuoteTitle(projectName, fileName)).toBe(expected);
  });

  it("describes an item by ordinal, name and the non-blank long-text lines", () => {
    expect(tenderItemDescription({ ordinal: "01.0010", name: "Wand", description: "Erste\n\n  \nZweite" })).toBe(
      "01.0010 – Wand\nErste\nZweite",
    );
    expect(tenderItemDescription({ ordinal: "", name: "Wand", description: "" })).toBe("Wand");
  });

  it("shows the progress counts and 0 % for an empty run", () => {
    expect(progressLines({ processed: 1250, total: 2000, created: 1000, updated: 3, skipped: 247 })).toEqual([
      "1.250 / 2.000 Datensätze verarbeitet · 63 %",
      "Neu: 1.000 · Aktualisiert: 3 · Übersprungen: 247",
    ]);
    expect(progressLines({ processed: 0, total: 0, created: 0, updated: 0, skipped: 0 })[0]).toBe(
      "0 / 0 Datensätze verarbeitet · 0 %",
    );
  });

  it("counts marks, matches and the rows shown, at most 200", () => {
    const rows = Array.from({ length: 250 }, (_, index) => previewRow(index, { selected: index < 3 }));
    expect(previewCountLine(rows, 250, "")).toBe("3 von 250 ausgewählt · 200 angezeigt (max. 200)");
    expect(previewCountLine(rows, 11, " 100 ")).toBe("3 von 250 ausgewählt · 11 Treffer · 11 angezeigt");
    expect(rows.filter((row) => matchesPreviewSearch(row, " ARTIKEL 24")).length).toBe(11);
    expect(matchesPreviewSearch(previewRow(1, { description: "Innen, MATT" }), "matt")).toBe(true);
  });
});

describe("tender prices", () => {
  it("totals quantity × entered price and sums all totals", () => {
    let open = tender([position("1", 10), position("2", 4), position("3", 1)]);
    open = withUnitPrice(open, "p-1", 2);
    open = withUnitPrice(open, "p-2", 7);
    open = withUnitPrice(open, "p-2", 0);
    open = withUnitPrice(open, "p-3", 5);
    expect(open.positions.map((p) => [p.unitPrice, p.totalPrice])).toEqual([
      [2, 20],
      [0, 0],
      [5, 5],
    ]);
    expect(tenderNetSum(open.positions)).toBe(25);
  });

  it("marks all positions for the catalogue, and clears them when all are marked", () => {
    const some = tender([position("1", 1, { selectedForServiceCatalog: true }), position("2", 1)]);
    const all = toggleAllForCatalogue(some);
    expect(all.positions.every((p) => p.selectedForServiceCatalog)).toBe(true);
    expect(toggleAllForCatalogue(all).positions.some((p) => p.selectedForServiceCatalog)).toBe(false);
    expect(toggleAllForCatalogue(tender([])).positions).toEqual([]);
  });
});

describe("what the tender table shows of a position's texts", () => {
  const letters = (count: number) => "a".repeat(count);
  const words = (count: number) => "Wand ".repeat(count / 5);
  const link = `https://www.example.com/ausschreibung/${"leistungsverzeichnis-".repeat(12)}`;
  const painter = PAINTER_LONG_TEXT_LINES.join("\n");
  it.each([
    ["an ordinary text, blank lines left out", "Erste\n\n  \n  Zweite\r", ["Erste", "Zweite\r"]],
    // Cut to 12 lines, the billing rules at its end were not shown.
    ["a painter's text of 16 lines and 983 characters", painter, PAINTER_LONG_TEXT_LINES],
    ["a text of 5,000 characters in 60 lines", Array.from({ length: 60 }, (_, i) => `${i + 1}`.padEnd(83, "x")).join("\n"), Array.from({ length: 60 }, (_, i) => `${i + 1}`.padEnd(83, "x"))],
    ["a line of exactly the bound", words(TENDER_TEXT_CHARS), [words(TENDER_TEXT_CHARS)]],
    ["one line of 50,000 characters", words(50_000), [`${words(TENDER_TEXT_CHARS)}…`]],
    [
      "lines beyond the bound of characters",
      `${words(TENDER_TEXT_CHARS - 500)}\n${words(1000)}\nweiter`,
      [words(TENDER_TEXT_CHARS - 500), `${words(500)}…`],
    ],
    ["a link longer than a line", `Siehe ${link}\nweiter`, [`Siehe ${link}`, "weiter"]],
    ["one word of 50,000 letters", letters(50_000), [`${letters(TENDER_WORD_CHARS)}…`]],
    [
      "words of the bound of one word until together they pass theirs",
      Array.from({ length: TENDER_LONG_WORDS_CHARS / TENDER_WORD_CHARS + 1 }, () => `Wand ${letters(TENDER_WORD_CHARS)}`).join("\n"),
      [...Array.from({ length: TENDER_LONG_WORDS_CHARS / TENDER_WORD_CHARS }, () => `Wand ${letters(TENDER_WORD_CHARS)}`), "Wand …"],
    ],
    [
      "words longer than a line until they pass their bound",
      Array.from({ length: Math.ceil(TENDER_LONG_WORDS_CHARS / 150) + 1 }, () => `Wand ${letters(150)} Decke`).join("\n"),
      [
        ...Array.from({ length: Math.floor(TENDER_LONG_WORDS_CHARS / 150) }, () => `Wand ${letters(150)} Decke`),
        `Wand ${letters(TENDER_LONG_WORDS_CHARS % 150)}…`,
      ],
    ],
    [
      "10,000 short lines",
      Array.from({ length: 10_000 }, (_, i) => `Zeile ${i + 1}`).join("\n"),
      Array.from({ length: TENDER_TEXT_LINES }, (_, i) => `Zeile ${i + 1}${i + 1 === TENDER_TEXT_LINES ? "…" : ""}`),
    ],
    [
      "exactly as many lines as shown",
      Array.from({ length: TENDER_TEXT_LINES }, (_, i) => `Zeile ${i + 1}`).join("\n\n"),
      Array.from({ length: TENDER_TEXT_LINES }, (_, i) => `Zeile ${i + 1}`),
    ],
    ["a line after 100,000 blank ones", `${"\n ".repeat(100_000)}\nWand`, ["Wand"]],
    ["a line begun by many blanks", `${" ".repeat(5_000)}Wand`, ["Wand"]],
    ["nothing but blanks", " \n\t\n ", []],
  ])("%s", (_case, description, expected) => {
    expect(shownLongTextLines(description)).toEqual(expected);
  });

  it("cuts a short text or ordinal beyond its bound and leaves shorter ones whole", () => {
    expect(shownTenderText("Wand streichen")).toBe("Wand streichen");
    expect(shownTenderText("x".repeat(100_000))).toBe(`${"x".repeat(TENDER_NAME_CHARS)}…`);
    expect(shownTenderText("01.02.0030", 60)).toBe("01.02.0030");
    expect(shownTenderText("1".repeat(61), 60)).toBe(`${"1".repeat(60)}…`);
    expect(shownTenderText(`${"a".repeat(59)}😀b`, 60)).toBe(`${"a".repeat(59)}…`);
  });
});

describe("tender amounts", () => {
  it("keeps the sum exact through marks and prices changed after it was first worked out", () => {
    let open = tender([position("1", 3), position("2", 0.1), position("3", 0.2)]);
    open = withUnitPrice(open, "p-2", 0.1);
    open = withUnitPrice(open, "p-3", 0.1);
    expect(tenderNetSum(open.positions)).toBe(0.03);
    open = toggleAllForCatalogue(withCatalogueMark(open, "p-1", true));
    open = withUnitPrice(open, "p-1", 1.15);
    expect(open.positions.map((p) => p.selectedForServiceCatalog)).toEqual([true, true, true]);
    expect(tenderNetSum(open.positions)).toBe(3.48);
    expect(tenderNetSum(withCatalogueMark(open, "p-1", false).positions)).toBe(3.48);
    expect(tenderNetSum(withUnitPrice(open, "p-1", 0).positions)).toBe(0.03);
  });
});

describe("chosen files", () => {
  let t: TestDatabase;
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });
  afterEach(() => t.dispose());

  it("reads a DATANORM article file in code page 850 against the catalogue", async () => {
    await seedMaterials(material("m1", { articleNumber: "100300", name: "Vlies" }));
    const preview = await readCatalogueFile("material", fixtureFile("datanorm4-artikel.001"));
    expect(preview.message).toBe("Importvorschau erstellt · 5 Datensätze · 2 Warnungen · 1 fehlerhafte Zeile");
    expect(preview.rows.map((row) => [row.externalNumber, row.name, row.decision])).toEqual([
      ["100200", "Dispersionsfarbe weiß", "new"],
      ["100300", "Abdeckvlies", "duplicate"],
      ["100400", "100400", "new"],
      ["100500", "Tiefgrund LF", "new"],
      ["100700", "Spachtelmasse", "new"],
    ]);
  });

  it("reads an article file chosen as services into an empty preview with one warning", async () => {
    const preview = await readCatalogueFile("service", fixtureFile("datanorm4-artikel.001"));
    expect(preview).toEqual({ rows: [], message: "Importvorschau erstellt · 0 Datensätze · 1 Warnung" });
  });

  it("carries the supplier of a delimited material line", async () => {
    const preview = await readCatalogueFile("material", fixtureFile("materialliste.txt"));
    expect(preview.rows.slice(0, 3).map((row) => row.supplier)).toEqual(["Malerbedarf Nord", "", "Süd-Farben"]);
  });

  it.each<[string, string, string, string]>([
    ["GAEB XML 3.1 with byte order mark", "ausschreibung-3.1.x83", "ausschreibung-3.1.x83", "Wandflächen streichen"],
    ["GAEB XML 3.2 with prefix", "ausschreibung-3.2-praefix.x83", "LV.X83", "Wandflächen streichen"],
    ["GAEB XML 3.3", "ausschreibung-3.3.x84", "ausschreibung-3.3.x84", "Wandflächen streichen"],
    ["ISO-8859-1 XML", "ausschreibung-latin1.x83", "ausschreibung-latin1.x83", "Wandflächen streichen"],
    ["GAEB 90 as .d83", "leistungsverzeichnis.d83", "lv.D83", "Wandflächen streichen"],
    ["GAEB 90 as .d81", "leistungsverzeichnis.d83", "lv.d81", "Wandflächen streichen"],
    ["GAEB 90 as .D86", "leistungsverzeichnis.d83", "LV.D86", "Wandflächen streichen"],
    ["GAEB 90 without extension", "leistungsverzeichnis.d83", "Leistungsverzeichnis", "Wandflächen streichen"],
  ])("opens %s with its umlauts", async (_label, fixture, name, firstName) => {
    const opened = await readTenderFile(fixtureFile(fixture, name));
    expect(opened.positions[0].name).toBe(firstName);
    expect(JSON.stringify(opened)).not.toContain("\ufffd");
  });

  it("refuses a tender whose reading has errors, with their texts", async () => {
    await expect(readTenderFile(fixtureFile("entitaeten-bombe.x83"))).rejects.toThrow(/\S/);
  });

  it("prepares the marked positions as services with the ordinal as number and the price as sale price", async () => {
    const open = tender([
      position("01.0010", 2, { selectedForServiceCatalog: true, unitPrice: 12.5 }),
      position("01.0020", 2),
      position("01.0030", 2, { selectedForServiceCatalog: true }),
    ]);
    const preview = await prepareTenderRows(open);
    expect(preview.message).toBe("2 LV-Position(en) für den Leistungsstamm vorbereitet. Bitte Importvorschau prüfen.");
    expect(preview.rows.map((row) => [row.source, row.externalNumber, row.salePrice])).toEqual([
      ["GAEB", "01.0010", 12.5],
      ["GAEB", "01.0030", 0],
    ]);
    await expect(prepareTenderRows(tender([position("1", 1)]))).rejects.toThrow(
      "Bitte mindestens eine LV-Position für den Leistungsstamm auswählen.",
    );
  });
});

// A tender of 50 MB was read, decoded and parsed whole in one go, holding
// the window for seconds. It is read slice by slice now, each slice decoded
// as the whole file was, and an XML tender no further than the first text
// beyond any field's length.
describe("tenders of many megabytes", () => {
  const SLICE = 512 * 1024;
  // The sizes of the parts of the file read, in order.
  function readsOf(run: () => Promise<unknown>): Promise<number[]> {
    const read = vi.spyOn(NodeBlob.prototype, "arrayBuffer");
    return run()
      .catch(() => undefined)
      .then(() => read.mock.contexts.map((blob) => (blob as NodeBlob).size))
      .finally(() => read.mockRestore());
  }
  const items = (text: string) => Array.from({ length: 1600 }, (_, i) => `<Item RNoPart="${i + 1}"><Description><DetailTxt><p>${text}</p></DetailTxt></Description></Item>`).join("\n");
  const xml = (encoding: string, text: string) => `<?xml version="1.0" encoding="${encoding}"?><GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"><Award><BoQ><BoQBody><Itemlist>${items(text)}</Itemlist></BoQBody></BoQ></Award></GAEB>`;
  const gaeb90 = Array.from({ length: 20_000 }, (_, i) => (i % 4 === 0 ? "21" : "26 Wände spachteln, Fläche über 3 m² – schleifen").padEnd(80, " ")).join("\r\n");

  // The texts are chosen so that slices end inside a UTF-8 character and
  // inside a UTF-16 surrogate pair.
  it.each([
    ["UTF-8 XML whose characters straddle the slices", Buffer.from(xml("UTF-8", "Wände €ä𝄞 ".repeat(40)))],
    ["UTF-16 XML with its byte order mark", Buffer.from(`\uFEFF${xml("UTF-16", "Fläche 𝄞𝄞𝄞𝄞𝄞𝄞 ".repeat(22))}`, "utf16le")],
    ["ISO-8859-1 XML", Buffer.from(xml("ISO-8859-1", "Wände glätten ".repeat(50)), "latin1")],
    ["GAEB 90 in code page 850", Buffer.from(gaeb90.replace(/ä/g, "\x84").replace(/ü/g, "\x81").replace(/²/g, "\xfd").replace(/–/g, "-"), "latin1")],
  ])("reads %s slice by slice as it reads it whole", async (_label, bytes) => {
    expect(bytes.length).toBeGreaterThan(2 * SLICE);
    const file = new NodeFile([bytes], "lv.x83") as unknown as File;
    let tender: GaebTender | null = null;
    const reads = await readsOf(async () => {
      tender = await readTender(file);
    });
    const whole = parseGaebTender(decodeTenderFile("lv.x83", new Uint8Array(bytes)));
    expect(whole.positions.length).toBeGreaterThan(1000);
    expect(tender).toEqual(whole);
    expect(reads.length).toBeGreaterThan(2);
    expect(Math.max(...reads)).toBeLessThanOrEqual(SLICE);
  });

  const HUGE = 20_000_000;
  const [head, tail] = xml("UTF-8", "|").split("|");
  const itemsBefore = head.slice(0, head.indexOf('<Item RNoPart="2">'));
  const longRecords = Buffer.alloc(HUGE).fill(`${"26 Langtext".padEnd(80, " ")}\r\n`);
  const position21 = `${"21 01  0001".padEnd(23, " ")}00000012500m2`.padEnd(80, " ");
  const refusal = (place: string) =>
    `${place}: Ein Feld ist länger als 100.000 Zeichen; die Datei wird nicht eingelesen. Bitte beim Absender die Ausschreibung mit gekürztem Text oder ohne eingebettete Bilder anfordern.`;
  // Blanks in front decide nothing; they once had the whole file read and
  // decoded in one go.
  const BLANKS = Buffer.alloc(2 * SLICE + 7, " ");
  it.each([
    ["a GAEB 90 tender at a long text of 20 MB", [`${position21}\r\n`, longRecords, "21\r\n"], "Position 01.0001"],
    ["a GAEB 90 tender at a line of 20 MB", [`${position21}\r\n26`, Buffer.alloc(HUGE, "x"), "\r\n21\r\n"], "Zeile 2"],
    ["a GAEB 90 tender after a megabyte of blanks at a long text of 20 MB", [BLANKS, `${position21}\r\n`, longRecords, "21\r\n"], "Position 01.0001"],
  ])("stops reading %s and refuses it naming the place", async (_label, parts, place) => {
    const file = new NodeFile(parts.map((part) => Buffer.from(part)), "Riesentext") as unknown as File;
    const reads = await readsOf(async () => {
      await expect(readTenderFile(file)).rejects.toThrow(refusal(place));
    });
    expect(Math.max(...reads)).toBeLessThanOrEqual(SLICE);
    expect(reads.reduce((sum, size) => sum + size, 0)).toBeLessThan((_label.includes("blanks") ? BLANKS.length : 0) + 4 * SLICE);
  });

  // A text of 20 MB may be a drawing beside the texts: the file is read
  // whole, slice by slice, and refused only where a field read holds it.
  it("reads an XML tender with a text of 20 MB slice by slice and refuses it where a field holds it", async () => {
    const file = new NodeFile([`${itemsBefore}<Item RNoPart="0002"><Description><DetailTxt><p>`, Buffer.alloc(HUGE, "x"), `</p>${tail}`], "lv.x83") as unknown as File;
    const reads = await readsOf(async () => {
      await expect(readTenderFile(file)).rejects.toThrow(refusal("Position 0002"));
    });
    expect(Math.max(...reads)).toBeLessThanOrEqual(SLICE);
  }, 60_000);

  it("reads a tender after a megabyte of blanks as the tender alone", async () => {
    const bytes = Buffer.from(xml("UTF-8", "Wände €ä𝄞 ".repeat(40)));
    let tender: GaebTender | null = null;
    const reads = await readsOf(async () => {
      tender = await readTender(new NodeFile([BLANKS, bytes], "lv.x83") as unknown as File);
    });
    expect(Math.max(...reads)).toBeLessThanOrEqual(SLICE);
    expect(tender).toEqual(await readTender(new NodeFile([bytes], "lv.x83") as unknown as File));
    expect(tender!.positions).toHaveLength(1600);
  }, 60_000);

  // The bound is checked on the file's size before any of it is read: a
  // tender of 153 MB had held the window for 37 s and grown it by 2.4 GB.
  it("refuses a file beyond the size bound unread, and reads one at the bound", async () => {
    const past = new NodeFile([Buffer.alloc(MAX_TENDER_BYTES + 1, " ")], "lv.x83") as unknown as File;
    const reads = await readsOf(async () => {
      await expect(readTenderFile(past)).rejects.toThrow(TENDER_TOO_LARGE_TEXT);
    });
    expect(reads).toEqual([]);
    expect(TENDER_TOO_LARGE_TEXT).toBe(
      "Die GAEB-Datei ist größer als 64 MB; sie wird nicht eingelesen. Bitte beim Absender die Ausschreibung in Teilen oder ohne eingebettete Bilder anfordern.",
    );
    // GAEB 90 of 50,000 positions with long texts, filled to the bound.
    const position = [`${"21 01  0001".padEnd(23, " ")}00000012500m2`.padEnd(80, " "), ...Array.from({ length: 15 }, () => "26 Wände spachteln, schleifen und zweimal deckend streichen".padEnd(80, " "))].join("\r\n");
    const text = Array.from({ length: 50_000 }, () => position).join("\r\n");
    const atBound = Buffer.alloc(MAX_TENDER_BYTES, "\r\n");
    atBound.write(text, "latin1");
    const tender = await readTenderFile(new NodeFile([atBound], "lv.d83") as unknown as File);
    expect(tender.positions).toHaveLength(50_000);
    expect(tender.positions[49_999].description.split("\n")).toHaveLength(15);
  }, 120_000);
});

describe("quote from a tender", () => {
  let t: TestDatabase;
  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("c1", 10001);
  });
  afterEach(() => t.dispose());

  const priced = () =>
    tender([
      position("01.0010", 10, { name: "Wand", description: "Grundieren\n\nStreichen", unitPrice: 2 }),
      position("01.0020", 4, { name: "Decke", unit: "", unitPrice: 0 }),
    ]);

  it("stores a draft quote with the next number and one item per position", async () => {
    await insertQuoteRow("q-old", 1004, "c1");
    const number = await createTenderQuote({ tender: priced(), fileName: " Neubau Schule.x83 ", customerId: "c1" });
    expect(number).toBe(1005);

    const quote = (await tableRows("quotes")).find((row) => row.quote_number === 1005)!;
    expect(quote).toMatchObject({
      customer_id: "c1",
      site_address_id: null,
      status: "draft",
      title: "Neubau Schule",
      description: "Erstellt aus GAEB-Ausschreibung  Neubau Schule.x83",
      valid_until: "",
      vat_rate: 19,
    });
    const items = await listQuoteItems(String(quote.id));
    expect(items.map((item) => [item.position, item.itemType, item.description, item.quantity, item.unit, item.unitPrice, item.serviceId])).toEqual([
      [1, "position", "01.0010 – Wand\nGrundieren\nStreichen", 10, "m2", 2, null],
      [2, "position", "01.0020 – Decke", 4, "Stk.", 0, null],
    ]);
  });

  it("starts at 1000 and leaves no quote behind when its items cannot be stored", async () => {
    t.hook = (command, args, next) => {
      if (command === "plugin:sql|batch") return Promise.reject(new Error("disk I/O error"));
      return next();
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(createTenderQuote({ tender: priced(), fileName: "lv.x83", customerId: "c1" })).rejects.toThrow("disk I/O error");
    t.hook = null;
    const db = await getDb();
    expect(await db.select("SELECT id FROM quotes")).toEqual([]);
    expect(await createTenderQuote({ tender: priced(), fileName: "lv.x83", customerId: "c1" })).toBe(1000);
  });
});
