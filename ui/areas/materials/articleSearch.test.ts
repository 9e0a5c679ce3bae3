import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { matchesSearchText, searchNeedle } from "../../lib/searchPattern";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { searchActiveArticles, type SearchedField } from "./articleSearch";
import { material, seedMaterials } from "./materialFixtures";
import { listPickerMaterials } from "./pickerMaterials";

let testDb: TestDatabase;
beforeEach(async () => {
  testDb = await openTestDatabase({ migrate: true });
});
afterEach(() => testDb.dispose());

// Texts where SQLite's and JavaScript's ideas of case part: letters beyond
// ASCII, the few that lower into two characters or by their neighbours, and
// the characters LIKE and GLOB give a meaning.
const LONG = `${"Grundierung ".repeat(100)}Ende`;
const TEXTS: [string, string, string, string][] = [
  ["Öl-Lasur", "für Holz außen", "Farbwerk Nord", "l"],
  ["ÖLFARBE", "", "Malerbedarf Süd", "kg"],
  ["Kelvin K-Wert Messer", "Wärme 20 K", "", "Stk."],
  ["İstanbul Beige", "Tİ", "", "l"],
  ["ΣΟΦΙΑ ΟΔΟΣ", "ΣΣ", "Αθήνα", "l"],
  ["Straße", "STRASSE", "GROẞHANDEL", "m"],
  ["50% Rabatt", "a_b", "back\\slash", "l"],
  ["[Sonder]*?", "\u01c5emal", "\u2126-Meter", "l"],
  ["\u212bngström", "ſchrift", "", ""],
  ["Farbe", LONG, "Farbwerk Nord", "l"],
  // Beyond the Basic Multilingual Plane: two UTF-16 halves to the rule, one
  // character to SQLite; and a NUL, where SQLite's patterns stop reading.
  ["Farbkarte \u{1F3A8}", "\u{10400}ltes Muster", "", "Stk."],
  ["Nullbyte\0Lasur", "a\0b", "Farbwerk Nord", "l"],
];

const NEEDLES = [
  "", "9", "farbe", "FARBE", "öl", "ÖL", "ölf", "süd", "k", "k-w", "ki", "i", "İ", "i̇", "tİ", "ti̇", "σ", "ς", "οσ", "ος", "σς", "Σ",
  "ß", "ss", "ẞ", "groß", "%", "_", "\\", "a_b", "*", "?", "[", "]", "[s", "ǆ", "ǅ", "ω", "Ω", "å", "Å", "ſ", "s", "nord 9", "l 10",
  "lasur für", "stk", " ", "x", LONG.toLowerCase(), `${LONG} Farbwerk`.toLowerCase(), `${"x".repeat(1200)}`,
  "\0", "a\0b", "\0lasur", "lasur", "\ud800", "a\udc00", "\ud83c", "\udfa8", "e \ud83c", "\u{1F3A8}", "\ud801", "\u{10428}", "\u{10400}",
  `${"nullbyte\0".repeat(200)}`,
];

async function seedCatalogue() {
  const entries = Array.from({ length: 240 }, (_, index) => {
    const [name, description, supplier, unit] = TEXTS[index % TEXTS.length];
    return material(`m${index}`, {
      articleNumber: index % 7 === 0 ? `${9000 - index}a` : String(1000 + ((index * 37) % 240)),
      name,
      description,
      supplier,
      unit,
      active: index % 11 !== 5,
    });
  });
  await seedMaterials(...entries);
}

describe("searching the active articles in SQLite", () => {
  it.each<[string, SearchedField[]]>([
    ["with the unit", ["articleNumber", "name", "description", "unit", "supplier"]],
    ["without the unit", ["articleNumber", "name", "description", "supplier"]],
  ])("finds, counts and orders what the pickers' rule finds in the whole catalogue, %s", async (_case, looksIn) => {
    await seedCatalogue();
    const catalogue = (await listPickerMaterials(["name", "description", "unit", "supplier"])).filter((entry) => entry.active);
    for (const search of NEEDLES) {
      const needle = searchNeedle(search);
      const expected = catalogue.filter((entry) => matchesSearchText(needle, looksIn.map((field) => entry[field])));
      const answer = await searchActiveArticles({ search, looksIn, fields: ["name", "description", "unit", "supplier"], limit: 7, count: true });
      expect({ search, hits: answer.hits.map((entry) => entry.id), total: answer.total }).toEqual({
        search,
        hits: expected.slice(0, 7).map((entry) => entry.id),
        total: expected.length,
      });
    }
  });

  it("gives the first hits with the fields asked for, and counts only when asked", async () => {
    await seedMaterials(
      material("m1", { articleNumber: "10", name: "Lasur", salePrice: 12.5, calculatedSalePrice: 0 }),
      material("m2", { articleNumber: "9", name: "Lasur alt", active: false }),
      material("m3", { articleNumber: "100", name: "Lasur hell", unit: "kg" }),
    );
    const answer = await searchActiveArticles({ search: "LASUR", looksIn: ["articleNumber", "name"], fields: ["name", "salePrice"], limit: 5, count: false });
    expect(answer).toEqual({
      hits: [
        { id: "m1", articleNumber: "10", active: true, name: "Lasur", salePrice: 12.5 },
        { id: "m3", articleNumber: "100", active: true, name: "Lasur hell", salePrice: 15 },
      ],
      total: null,
    });
  });
});
