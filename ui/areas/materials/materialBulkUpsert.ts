import { dbTransaction, getDb } from "../../db/database";
import { errorText } from "../../lib/errorText";
import { MATERIAL_COLUMNS, MATERIAL_UPDATES, materialValues } from "./materials";
import type { Material } from "./materialRecord";

// A catalogue import knows nothing of stocking: new articles are no stock
// items, and existing ones keep the mark the firm gave them.
// One statement per batch: the articles travel as one JSON array unpacked by
// json_each, so a batch costs one statement to check, prepare and run instead
// of one per article ("WHERE true" lets SQLite read the ON CONFLICT after a
// SELECT).
const UPSERT_IMPORTED_MATERIALS_FROM_JSON = `INSERT INTO materials (${MATERIAL_COLUMNS})
SELECT ${Array.from({ length: 17 }, (_, i) => `value ->> ${i}`).join(", ")} FROM json_each($1) WHERE true
ON CONFLICT(id) DO UPDATE SET ${MATERIAL_UPDATES}`;

export const BULK_UPSERT_BATCH_SIZE = 250;

// A bulk write that stopped part way: the batches before the failing one are
// stored, the failing batch and everything after it are not.
export class BulkUpsertStopped extends Error {
  constructor(
    readonly written: number,
    readonly failure: unknown,
  ) {
    super(`${written} Artikel gespeichert, danach abgebrochen: ${errorText(failure)}`);
    this.name = "BulkUpsertStopped";
  }
}

// Not one unit, by design: an import of thousands of articles keeps what it
// wrote when a later article fails. Each batch is one transaction, though:
// one commit per article made a catalogue of 100,000 take minutes, and a
// batch is either stored whole or not at all, so the count reported after a
// failure is exact. The progress callback hears only of whole batches.
export async function bulkUpsertMaterials(
  materials: readonly Material[],
  onProgress?: (written: number) => void,
): Promise<number> {
  if (materials.length === 0) return 0;
  const db = await getDb();
  let written = 0;
  for (let start = 0; start < materials.length; start += BULK_UPSERT_BATCH_SIZE) {
    const batch = materials.slice(start, start + BULK_UPSERT_BATCH_SIZE);
    try {
      await dbTransaction(db, [{ query: UPSERT_IMPORTED_MATERIALS_FROM_JSON, values: [JSON.stringify(batch.map(materialValues))] }]);
    } catch (failure) {
      throw new BulkUpsertStopped(written, failure);
    }
    written += batch.length;
    onProgress?.(written);
  }
  return written;
}
