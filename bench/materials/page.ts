// The materials page on the decade file with 100,000 articles, loaded the way
// the page loads it (the host's SQL plugin through lasuro-command-cli, one
// process per statement as the window's bridge is one round trip each):
// opening (figures, then the first 200 rows), reading the articles as the
// search looks at them (once per load, while the first page is shown), and a
// search matching nearly every article and a narrow one, each on the articles
// so read. Each against one statement through the same plugin that reads the
// same 200 rows (the read for the search: the same columns of every article);
// the old road, every article with every column, is printed beside. While each loads, a one-row select is due every
// 5 ms; its slowest answer is how long the window would wait. Prints medians
// and ratios; asserts nothing.
//
//   bench/materials/run.sh     (DECADE_FILE=<file> reuses a written decade file; ROUNDS=5)
import type BetterSqlite3 from "better-sqlite3";
import { createRequire } from "node:module";
import { getDb } from "../../ui/db/database";
import { listMaterials } from "../../ui/areas/materials/materials";
import {
  listMaterialRange,
  listMaterialsByIds,
  listMaterialSearchEntries,
  loadMaterialFigures,
} from "../../ui/areas/materials/materialsPageQueries";
import {
  filterMaterialSearch,
  MATERIAL_PAGE_SIZE,
  materialPageRows,
  prepareMaterialSearch,
  type MaterialSearch,
} from "../../ui/areas/materials/materialsList";
import { openTestDatabase } from "../../ui/test/testDatabase";
import { decadeFile, median, nativeSelect, oneRowLatency, throughNativePlugin } from "../decade/support";

const Database = createRequire(new URL("../../ui/package.json", import.meta.url))("better-sqlite3") as typeof BetterSqlite3;
const ARTICLES = Number(process.env.MATERIAL_ARTICLES ?? 100_000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const STAMP = "2026-01-05T07:00:00.000Z";

const file = await decadeFile();
const t = await openTestDatabase({ copyFrom: file, migrate: true });

// Numbers with and without letters, long supplier numbers among them, not in
// the order they are written; one article in ten is a stock item, one in fifty
// below its minimum.
const raw = new Database(t.databasePath);
raw.exec(`
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ARTICLES})
  INSERT INTO materials (id, article_number, name, description, unit, purchase_price, sale_price, stock_quantity, minimum_stock,
                         supplier, active, created_at, updated_at, freight_percent, calculation_purchase_price,
                         material_markup_percent, calculated_sale_price, is_stock_item)
  SELECT 'bm' || i,
         CASE WHEN i % 5 = 0 THEN (1000 + (i * 7919) % ${ARTICLES}) || 'a' WHEN i % 7 = 0 THEN '4006' || printf('%09d', i) ELSE CAST(1000 + (i * 7919) % ${ARTICLES} AS TEXT) END,
         'Artikel ' || (i % 300) || CASE WHEN i % 2 = 1 THEN ' Lack' ELSE ' Farbe' END,
         'Beschreibung des Artikels ' || i || ', lang genug, um beim Lesen aller Spalten ins Gewicht zu fallen.',
         CASE i % 3 WHEN 0 THEN 'l' WHEN 1 THEN 'kg' ELSE 'Stk.' END,
         (100 + i % 5000) / 100.0, (150 + i % 7000) / 100.0, i % 40, CASE WHEN i % 10 = 0 THEN 20 ELSE 0 END,
         CASE i % 4 WHEN 0 THEN 'Farbwerk Nord' WHEN 1 THEN 'Holzschutz AG' WHEN 2 THEN 'Malerbedarf Süd' ELSE 'Knauf' END,
         CASE WHEN i % 13 = 0 THEN 0 ELSE 1 END, '${STAMP}', '${STAMP}', 5, (100 + i % 5000) / 100.0 * 1.05, 20,
         (100 + i % 5000) / 100.0 * 1.26, CASE WHEN i % 10 = 0 THEN 1 ELSE 0 END
    FROM n;`);
raw.close();
throughNativePlugin(t);

const LIST = "id, article_number, name, unit, supplier, stock_quantity, minimum_stock, purchase_price, sale_price, is_stock_item, active";
const searched = (needle: string) =>
  `SELECT ${LIST} FROM materials WHERE instr(lower(article_number || ' ' || name || ' ' || supplier || ' ' || unit), '${needle}') > 0 ORDER BY article_number LIMIT ${MATERIAL_PAGE_SIZE}`;

// The articles as the search looks at them, read as the page reads them once
// per load; a keystroke filters them and reads its first page.
const readSearch = async () => prepareMaterialSearch(await listMaterialSearchEntries());
let prepared: MaterialSearch | null = null;

async function searchRoad(text: string) {
  prepared ??= await readSearch();
  return listMaterialsByIds(materialPageRows(filterMaterialSearch(prepared, text), 1).map((entry) => entry.id));
}

const roads: { name: string; load: () => Promise<unknown>; baseline: string }[] = [
  {
    name: "Öffnen (Kennzahlen, erste 200 Zeilen)",
    load: async () => {
      await loadMaterialFigures();
      return listMaterialRange(0, MATERIAL_PAGE_SIZE);
    },
    baseline: `SELECT ${LIST} FROM materials ORDER BY article_number LIMIT ${MATERIAL_PAGE_SIZE}`,
  },
  {
    name: "Suchdaten lesen (einmal je Laden)",
    load: readSearch,
    baseline: "SELECT id, article_number, name, supplier, unit, is_stock_item FROM materials ORDER BY article_number",
  },
  { name: 'Suche "1" (fast alle Artikel)', load: () => searchRoad("1"), baseline: searched("1") },
  { name: 'Suche "holzschutz" (ein Viertel)', load: () => searchRoad("holzschutz"), baseline: searched("holzschutz") },
];

try {
  const db = await getDb();
  const figures = await loadMaterialFigures();
  console.log(`decade file ${file} plus ${ARTICLES} articles (${figures.articles} in all), ${ROUNDS} rounds, medians`);
  for (const road of roads) {
    await road.load();
    await nativeSelect(t, road.baseline);
    const loads: number[] = [];
    const direct: number[] = [];
    const waits: number[] = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      let started = performance.now();
      waits.push(await oneRowLatency(db, road.load));
      loads.push(performance.now() - started);
      started = performance.now();
      await nativeSelect(t, road.baseline);
      direct.push(performance.now() - started);
    }
    const [l, d] = [median(loads), median(direct)];
    console.log(
      `${road.name}: page ${l.toFixed(0)} ms, one statement ${d.toFixed(0)} ms, ratio ${(l / d).toFixed(2)}; slowest one-row select meanwhile ${Math.max(...waits).toFixed(0)} ms`,
    );
  }
  const whole: number[] = [];
  for (let round = 0; round < Math.min(ROUNDS, 3); round += 1) {
    const started = performance.now();
    await listMaterials();
    whole.push(performance.now() - started);
  }
  console.log(`for comparison, every article with every column (listMaterials): ${median(whole).toFixed(0)} ms`);
} finally {
  t.dispose();
}
