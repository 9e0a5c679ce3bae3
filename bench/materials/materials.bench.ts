// The page's share of a search change over a firm's large catalogue: the
// matches the search in SQL found, put in natural order of article numbers,
// and their first page of 200, against the least any ordering must do, a
// plain sort of the same 20,000 article numbers. The whole road on a file of
// 100,000 articles is bench/materials/page.ts. Vitest's summary prints how many times faster the
// baseline runs.
// Run: bench/materials/run.sh

import { bench, describe } from "vitest";
import { material } from "../../ui/areas/materials/materialFixtures";
import { materialPageRows, orderMaterialMatches } from "../../ui/areas/materials/materialsList";

const ARTICLES = 20_000;
const SUPPLIERS = ["Farbwerk Nord", "Holzschutz AG", "Malerbedarf Süd", "Knauf"];
// Numbers with and without letters, shuffled as an import leaves them.
const materials = Array.from({ length: ARTICLES }, (_, i) => {
  const n = (i * 7919) % ARTICLES;
  return material(`m${i}`, {
    articleNumber: n % 5 === 0 ? `${1000 + n}a` : String(1000 + n),
    name: `Artikel ${n % 300} ${n % 2 ? "Lack" : "Farbe"}`,
    supplier: SUPPLIERS[n % SUPPLIERS.length],
  });
});
const numbers = materials.map((entry) => entry.articleNumber);
// What the search in SQL hands the page: the matches in plain text order.
const inTextOrder = [...materials].sort((a, b) => (a.articleNumber < b.articleNumber ? -1 : a.articleNumber > b.articleNumber ? 1 : 0));
const lack = inTextOrder.filter((entry) => entry.name.endsWith("Lack"));

describe(`search change over ${ARTICLES} articles`, () => {
  bench("Array.prototype.sort of the article numbers (baseline)", () => {
    if ([...numbers].sort().length !== ARTICLES) throw new Error("lost numbers");
  });

  bench("natural order of every article and the first page", () => {
    const ordered = orderMaterialMatches(inTextOrder, "1");
    if (materialPageRows(ordered, 1).length !== 200) throw new Error("no full page");
  });

  bench("natural order of half the articles (\"lack\")", () => {
    const ordered = orderMaterialMatches(lack, "lack");
    if (ordered.length !== ARTICLES / 2) throw new Error(`found ${ordered.length}`);
  });
});
