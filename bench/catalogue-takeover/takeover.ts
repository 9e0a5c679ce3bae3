// Taking over a supplier catalogue of 20,000 articles into a catalogue that
// holds 20,000 already: the preview compares every row with the stored
// articles and the takeover writes the new ones. The baseline is the least
// any takeover must do, the same 20,000 INSERTs in one transaction through
// the same SQL plugin. The ratio shows what the comparison, the batches and
// the bookkeeping cost on top: the lookups are maps built once, not a search
// of the catalogue per row, and a batch of 250 costs one commit, not 250.
// TAKEOVER_ARTICLES=100000 gives a decade's supplier catalogue. Rounds alternate, so a busy machine slows both
// alike; the rows a round wrote are removed between rounds, untimed.
// Run: bench/catalogue-takeover/run.sh [rounds]

import { applyImportPreview, classifyMaterialImport } from "../../ui/areas/catalogue/importPreview";
import type { ImportedMaterial } from "../../ui/areas/catalogue/catalogueRecords";
import { material } from "../../ui/areas/materials/materialFixtures";
import { bulkUpsertMaterials } from "../../ui/areas/materials/materialBulkUpsert";
import { dbExecute, dbTransaction, getDb } from "../../ui/db/database";
import { openTestDatabase } from "../../ui/test/testDatabase";

const ARTICLES = Number(process.env.TAKEOVER_ARTICLES ?? 20_000);
const ROUNDS = Number(process.argv[2] ?? process.env.ROUNDS ?? 3);
const STORED_PREFIX = "stored-";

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

async function insertInOneTransaction(): Promise<void> {
  const stamp = new Date().toISOString();
  await dbTransaction(
    records.map((record, i) => ({
      query: INSERT_SQL,
      values: [
        `plain-${i}`,
        record.articleNumber,
        record.name,
        record.description,
        record.unit,
        record.purchasePrice,
        record.salePrice,
        record.supplier,
        stamp,
      ],
    })),
  );
}

async function takeOver(): Promise<void> {
  const rows = await classifyMaterialImport("DATANORM", records);
  const summary = await applyImportPreview(rows);
  if (summary.created !== ARTICLES) throw new Error(`${summary.created} statt ${ARTICLES} Artikel übernommen`);
}

async function removeWritten(): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM materials WHERE id NOT LIKE $1", [`${STORED_PREFIX}%`]);
}

async function timed(run: () => Promise<void>): Promise<number> {
  await removeWritten();
  const started = performance.now();
  await run();
  return performance.now() - started;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const database = await openTestDatabase({ migrate: true });
try {
  await bulkUpsertMaterials(
    Array.from({ length: ARTICLES }, (_, i) =>
      material(`${STORED_PREFIX}${i}`, { articleNumber: String(100000 + i), name: `Bestand ${i}` }),
    ),
  );
  const baseline: number[] = [];
  const takeover: number[] = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    baseline.push(await timed(insertInOneTransaction));
    takeover.push(await timed(takeOver));
  }
  const b = median(baseline);
  const t = median(takeover);
  console.log(`takeover of ${ARTICLES} articles into ${ARTICLES} stored, median of ${ROUNDS} alternating rounds`);
  console.log(`  INSERTs in one transaction (baseline)         ${b.toFixed(0)} ms`);
  console.log(`  classifyMaterialImport + applyImportPreview   ${t.toFixed(0)} ms`);
  console.log(`  ratio ${(t / b).toFixed(2)}x`);
} finally {
  database.dispose();
}
