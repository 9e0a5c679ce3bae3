import Database from "better-sqlite3";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensurePeriodChecklistTable } from "../../db/ensureTables";
import { runMigrations } from "../../db/migrations";
import { MIGRATION_STEPS } from "../../db/schema";
import { callQuery, openTestDatabase, runEveryEnsure, type TestDatabase } from "../../test/testDatabase";
import { createDatabaseBackup, restoreDatabaseBackup } from "./backupCommands";

// A restore takes only the program's own schema, and a firm's file may be of
// any earlier version: the migration stopped after any of its steps, and the
// areas that were opened created their tables and columns on demand, before
// or after the migration. Each such file, backed up by the program itself,
// restores.

// How far a file got, and what else ran on it.
interface Version {
  label: string;
  // Steps of the migration run applied, in run order.
  steps: number;
  // The sign-in check ran first and the areas were all opened afterwards.
  areasUsed: boolean;
}

// From the first step on: before it there is no customers table, and a file
// without one is no database of this program at all.
const STEPS = MIGRATION_STEPS.length;
const STEP_CHECK = "SELECT version FROM schema_migrations WHERE version = $1";
const STEP_COUNTS = Array.from({ length: STEPS }, (_, index) => index + 1);
const VERSIONS: Version[] = [
  ...STEP_COUNTS.map((steps) => ({
    label: `after ${steps} steps, before the columns added on every start`,
    steps,
    areasUsed: false,
  })),
  ...STEP_COUNTS.filter((steps) => steps === 1 || steps % 5 === 0 || steps === STEPS)
    .map((steps) => ({ label: `after ${steps} steps, with every area used`, steps, areasUsed: true })),
];

// Ends the migration run where an older version of the program ended it:
// after its first `steps` steps, which are recorded and made what they make,
// and for versions before the columns added on every start, before those.
// Nothing later is recorded, as that version knew no later step.
function stopMigrationAfter(t: TestDatabase, version: Version): void {
  const firstUnknown = MIGRATION_STEPS[version.steps]?.version;
  t.hook = async (command, args, next) => {
    const statement = callQuery({ command, args });
    const asked = (args as { values?: unknown[] }).values?.[0];
    if (command === "plugin:sql|select" && statement === STEP_CHECK && asked === firstUnknown) throw "ältere Version";
    if (!version.areasUsed && statement.startsWith("ALTER TABLE invoices ADD COLUMN payment_terms")) {
      throw "ältere Version";
    }
    return next();
  };
}

async function buildVersion(t: TestDatabase, version: Version): Promise<void> {
  const db = await getDb();
  if (version.areasUsed) await ensurePeriodChecklistTable(db);
  stopMigrationAfter(t, version);
  await runMigrations().catch(() => undefined);
  t.hook = null;
  if (version.areasUsed) await runEveryEnsure(db).catch(() => undefined);
}

describe("backups the program wrote of each earlier version", () => {
  let t: TestDatabase | null = null;

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  // Each case runs the native tool several times; a busy machine may take
  // longer than the default allowance.
  it.each(VERSIONS)(
    "restore: $label",
    async (version) => {
      t = await openTestDatabase();
      await buildVersion(t, version);
      const recorded = await (await getDb()).select("SELECT version FROM schema_migrations");
      expect(recorded).toHaveLength(version.steps);
      const backup = await createDatabaseBackup("stand");
      const answer = await restoreDatabaseBackup(backup.path, "WIEDERHERSTELLEN");
      expect(answer.restored).toBe(true);
    },
    60_000,
  );
});

// A backup of the current program, edited afterwards so that its record of
// the steps no longer matches its tables. The next start of the program
// would run the unrecorded step again over the restored data.
interface Disagreement {
  label: string;
  edit: string;
  refusal: string;
  // What the migration does on a copy of the edited backup, as the next start would.
  afterwards: (run: Promise<void>, db: Database.Database) => Promise<void>;
}

const DISAGREEMENTS: Disagreement[] = [
  {
    label: "the row of step 10 deleted: the prices the firm set would be computed anew",
    edit: `DELETE FROM schema_migrations WHERE version = 10;
      INSERT INTO materials(id, article_number, name, purchase_price, freight_percent, calculation_purchase_price,
        material_markup_percent, calculated_sale_price, created_at, updated_at)
      VALUES ('m1', 'A-1', 'Tiefgrund', 10, 5, 99, 50, 150, '2026-01-01', '2026-01-01');`,
    refusal: "Schritt 10 ist nicht verzeichnet, obwohl spätere Schritte verzeichnet sind",
    afterwards: async (run, db) => {
      await run;
      expect(db.prepare("SELECT calculation_purchase_price AS buy, calculated_sale_price AS sell FROM materials").get()).toEqual({
        buy: 10.5,
        sell: 15.75,
      });
    },
  },
  {
    label: "the row of step 14 deleted with its unique index: the program could not open its database",
    edit: `DELETE FROM schema_migrations WHERE version = 14; DROP INDEX idx_invoices_source_quote_id;
      INSERT INTO customers(id, customer_number, customer_type, last_name, created_at, updated_at)
        VALUES ('k1', 1, 'private', 'Berger', '2026-01-01', '2026-01-01');
      INSERT INTO invoices(id, invoice_number, customer_id, source_quote_id, created_at, updated_at)
        VALUES ('r1', 1000, 'k1', 'a1', '2026-03-01', '2026-03-01'), ('r2', 1001, 'k1', 'a1', '2026-03-01', '2026-03-01');`,
    refusal: "Schritt 14 ist nicht verzeichnet, obwohl spätere Schritte verzeichnet sind",
    afterwards: async (run) => {
      await expect(run).rejects.toMatch("UNIQUE constraint failed: invoices.source_quote_id");
    },
  },
];

describe("backups whose recorded steps disagree with their tables", () => {
  let t: TestDatabase | null = null;

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it.each(DISAGREEMENTS)(
    "refused, the current database unchanged: $label",
    async (disagreement) => {
      t = await openTestDatabase();
      await runMigrations();
      await runEveryEnsure(await getDb());
      const backup = await createDatabaseBackup("stand");
      const edited = new Database(backup.path);
      edited.exec(disagreement.edit);
      edited.close();
      const spare = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-bearbeitet-"));
      const kept = path.join(spare, "bearbeitet.db");
      fs.copyFileSync(backup.path, kept);
      const before = await (await getDb()).select("SELECT version FROM schema_migrations ORDER BY version");

      await expect(restoreDatabaseBackup(backup.path, "WIEDERHERSTELLEN")).rejects.toContain(disagreement.refusal);
      expect(await (await getDb()).select("SELECT version FROM schema_migrations ORDER BY version")).toEqual(before);

      // What the refusal spares the firm: the program's next start on the edited file.
      t.dispose();
      t = await openTestDatabase({ copyFrom: kept });
      fs.rmSync(spare, { recursive: true, force: true });
      const reader = new Database(t.databasePath, { readonly: true });
      try {
        await disagreement.afterwards(runMigrations(), reader);
      } finally {
        reader.close();
      }
    },
    60_000,
  );
});
