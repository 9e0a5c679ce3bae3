// One search change on the materials page over a firm's large catalogue: the
// filtered list in natural order of article numbers and its first page of 200,
// against the least any ordering must do, a plain sort of the same 20,000
// article numbers. Vitest's summary prints how many times faster the
// baseline runs.
// Run: bench/materials/run.sh

import { bench, describe } from "vitest";
import { material } from "../../ui/areas/materials/materialFixtures";
import { filterMaterials, materialPageRows } from "../../ui/areas/materials/materialsList";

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
// The search texts are built once per loaded list, as on the page.
filterMaterials(materials, "warm-up");

describe(`search change over ${ARTICLES} articles`, () => {
  bench("Array.prototype.sort of the article numbers (baseline)", () => {
    if ([...numbers].sort().length !== ARTICLES) throw new Error("lost numbers");
  });

  bench("filter, natural order and first page (\"1\")", () => {
    const filtered = filterMaterials(materials, "1");
    if (materialPageRows(filtered, 1).length !== 200) throw new Error("no full page");
  });

  bench("filter, natural order and first page (\"lack\")", () => {
    const filtered = filterMaterials(materials, "lack");
    if (filtered.length !== ARTICLES / 2) throw new Error(`found ${filtered.length}`);
  });
});
