// Taking over a supplier catalogue of 20,000 articles into a catalogue that
// holds 20,000 already: the preview compares every row with the stored
// articles and the takeover writes the new ones. The baseline is the least
// any takeover must do, the same 20,000 INSERTs sent one by one through the
// same SQL plugin; the ratio shows what the comparison and the bookkeeping
// cost on top (near 1: the lookups are maps built once, not a search per row).
// Vitest's summary prints how many times faster the baseline runs.
// Run: bench/catalogue-takeover/run.sh

import { afterAll, bench, describe } from "vitest";
import { dbExecute, getDb } from "../../ui/db/database";
import { classifyMaterialImport, applyImportPreview } from "../../ui/areas/catalogue/importPreview";
import type { ImportedMaterial } from "../../ui/areas/catalogue/catalogueReader";
import { bulkUpsertMaterials } from "../../ui/areas/materials/materials";
import { material } from "../../ui/areas/materials/materialFixtures";
import { openTestDatabase } from "../../ui/test/testDatabase";

const ARTICLES = 20_000;
const STORED_PREFIX = "stored-";

const database = await openTestDatabase({ migrate: true });
await bulkUpsertMaterials(
  Array.from({ length: ARTICLES }, (_, i) =>
    material(`${STORED_PREFIX}${i}`, { articleNumber: String(100000 + i), name: `Bestand ${i}` }),
  ),
);

// New numbers and names: every row is compared, none is a duplicate.
const records: ImportedMaterial[] = Array.from({ length: ARTICLES }, (_, i) => ({
  articleNumber: String(500000 + i),
  name: `Katalogartikel ${i}`,
  description: "Innen, matt",
  unit: "Eimer",
  purchasePrice: 12.5 + (i % 100),
  salePrice: 19.9 + (i % 100),
  supplier: "Malerbedarf Nord",
}));

const INSERT_SQL = `INSERT INTO materials (id, article_number, name, description, unit, purchase_price, freight_percent,
  calculation_purchase_price, material_markup_percent, calculated_sale_price, sale_price, stock_quantity,
  minimum_stock, supplier, active, created_at, updated_at)
VALUES ($1, $2, $3, $4, $5, $6, 0, $6, 0, $7, $7, 0, 0, $8, 1, $9, $9)`;

async function insertOneByOne(): Promise<void> {
  await removeWritten();
  const db = await getDb();
  const stamp = new Date().toISOString();
  for (const [i, record] of records.entries()) {
    await dbExecute(db, INSERT_SQL, [
      `plain-${i}`,
      record.articleNumber,
      record.name,
      record.description,
      record.unit,
      record.purchasePrice,
      record.salePrice,
      record.supplier,
      stamp,
    ]);
  }
}

async function takeOver(): Promise<void> {
  await removeWritten();
  const rows = await classifyMaterialImport("DATANORM", records);
  const summary = await applyImportPreview(rows);
  if (summary.created !== ARTICLES) throw new Error(`created ${summary.created}`);
}

// Each run starts from the 20,000 stored articles alone. Vitest hands the
// benchmark no hook per run, so both sides begin with the same one-statement
// delete of what the run before wrote; it is timed with them and pulls the
// ratio a little towards 1.
async function removeWritten(): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM materials WHERE id NOT LIKE $1", [`${STORED_PREFIX}%`]);
}

const options = { iterations: 3, time: 0, warmupIterations: 0, warmupTime: 0 };

describe(`takeover of ${ARTICLES} articles into ${ARTICLES} stored`, () => {
  afterAll(() => database.dispose());

  bench("the same INSERTs one by one (baseline)", insertOneByOne, options);

  bench("classifyMaterialImport + applyImportPreview", takeOver, options);
});
