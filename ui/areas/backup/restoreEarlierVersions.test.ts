import { afterEach, describe, expect, it } from "vitest";
import { dbExecute, getDb } from "../../db/database";
import { ensurePeriodChecklistTable } from "../../db/ensureTables";
import { runMigrations } from "../../db/migrations";
import { MIGRATION_STEPS, SCHEMA_MIGRATIONS_TABLE_SQL } from "../../db/schema";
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

// Marks the steps from `steps` on as done, so the run stops where an older
// version of the program ended.
async function stopMigrationAfter(steps: number): Promise<void> {
  const db = await getDb();
  await dbExecute(db, SCHEMA_MIGRATIONS_TABLE_SQL);
  for (const step of MIGRATION_STEPS.slice(steps)) {
    await dbExecute(db, "INSERT INTO schema_migrations (version) VALUES ($1)", [step.version]);
  }
}

async function buildVersion(t: TestDatabase, version: Version): Promise<void> {
  const db = await getDb();
  if (version.areasUsed) await ensurePeriodChecklistTable(db);
  await stopMigrationAfter(version.steps);
  if (!version.areasUsed) {
    // Versions before the columns added on every start end the run there.
    t.hook = async (command, args, next) => {
      const statement = command === "plugin:sql|execute" ? callQuery({ command, args }) : "";
      if (statement.startsWith("ALTER TABLE invoices ADD COLUMN payment_terms")) throw "ältere Version";
      return next();
    };
  }
  // An early version lacks tables that later statements of the run refer to;
  // the run stops there, as it did in that version.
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
      const backup = await createDatabaseBackup("stand");
      const answer = await restoreDatabaseBackup(backup.path, "WIEDERHERSTELLEN");
      expect(answer.restored).toBe(true);
    },
    60_000,
  );
});
