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
