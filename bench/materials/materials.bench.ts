// The page's share of a search over a firm's large catalogue: the articles
// put in natural order of article numbers once per load, and a search change
// filtering them to its matches and their first page of 200, against the least
// any ordering must do, a plain sort of the same 20,000 article numbers. The whole road on a file of
// 100,000 articles is bench/materials/page.ts. Vitest's summary prints how many times faster the
// baseline runs.
// Run: bench/materials/run.sh

import { bench, describe } from "vitest";
import { material } from "../../ui/areas/materials/materialFixtures";
import { filterMaterialSearch, materialPageRows, prepareMaterialSearch } from "../../ui/areas/materials/materialsList";
import type { MaterialSearchEntry } from "../../ui/areas/materials/materialsPageQueries";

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
// What the page reads for its search: every article in plain text order.
const inTextOrder: MaterialSearchEntry[] = [...materials]
  .sort((a, b) => (a.articleNumber < b.articleNumber ? -1 : a.articleNumber > b.articleNumber ? 1 : 0))
  .map((entry) => ({
    id: entry.id,
    articleNumber: entry.articleNumber,
    isStockItem: entry.isStockItem,
    text: `${entry.articleNumber} ${entry.name} ${entry.supplier} ${entry.unit}`.toLowerCase(),
  }));
// Without turns for a window: the bench times the sorting alone.
const noPause = async () => {};
const prepared = await prepareMaterialSearch(inTextOrder, noPause);

describe(`search over ${ARTICLES} articles`, () => {
  bench("Array.prototype.sort of the article numbers (baseline)", () => {
    if ([...numbers].sort().length !== ARTICLES) throw new Error("lost numbers");
  });

  bench("natural order of every article (once per load)", async () => {
    const search = await prepareMaterialSearch(inTextOrder, noPause);
    if (search.natural.length !== ARTICLES) throw new Error("lost articles");
  });

  bench("a search change matching nearly every article (\"1\") and the first page", () => {
    if (materialPageRows(filterMaterialSearch(prepared, "1"), 1).length !== 200) throw new Error("no full page");
  });

  bench("a search change matching half the articles (\"lack\")", () => {
    const found = filterMaterialSearch(prepared, "lack");
    if (found.length !== ARTICLES / 2) throw new Error(`found ${found.length}`);
  });
});
