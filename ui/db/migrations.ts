import { invoke } from "./bridge";
import { dbExecute, getDb, type SqlDatabase } from "./database";
import { ensureLookupIndexes } from "./ensureIndexes";
import { isDuplicateColumnError } from "./ensureSupport";
import {
  COLUMNS_ENSURED_ON_EVERY_RUN,
  MIGRATION_STEPS,
  SCHEMA_MIGRATIONS_TABLE_SQL,
  type MigrationAction,
} from "./schema";

// Brings the database to the current schema of the older tables. Each
// numbered step runs once per database and is recorded in schema_migrations;
// steps are not transactions, so every statement is safe to send again when a
// step is repeated after a failure.

let migrationRunPromise: Promise<void> | null = null;

export function runMigrationsOnce(): Promise<void> {
  if (!migrationRunPromise) {
    const run = runMigrations();
    migrationRunPromise = run;
    // A failed run is forgotten so that the next call starts again from the
    // first unrecorded step; the caller still sees the failure.
    run.catch(() => {
      if (migrationRunPromise === run) migrationRunPromise = null;
    });
  }
  return migrationRunPromise;
}

// Forgets a finished run, so that a fresh database (tests, a restored file
// after restart) is migrated again within the same page life.
export function resetMigrationRun(): void {
  migrationRunPromise = null;
}

export async function runMigrations(): Promise<void> {
  const db = await getDb();
  await dbExecute(db, SCHEMA_MIGRATIONS_TABLE_SQL);
  for (const step of MIGRATION_STEPS) {
    if (await isMigrationApplied(step.version)) continue;
    for (const action of step.actions) await runAction(db, action);
    // The native rebuilds record their step inside their own transaction.
    if (!step.actions.some((action) => action.kind === "native")) await markMigrationApplied(step.version);
  }
  for (const action of COLUMNS_ENSURED_ON_EVERY_RUN) await runAction(db, action);
  await ensureLookupIndexes(db);
}

export async function isMigrationApplied(version: number): Promise<boolean> {
  const db = await getDb();
  const rows = await db.select("SELECT version FROM schema_migrations WHERE version = $1", [version]);
  return rows.length > 0;
}

export async function markMigrationApplied(version: number): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "INSERT OR IGNORE INTO schema_migrations (version) VALUES ($1)", [version]);
}

async function runAction(db: SqlDatabase, action: MigrationAction): Promise<void> {
  switch (action.kind) {
    case "sql":
      await dbExecute(db, action.sql, action.values ?? []);
      return;
    case "native":
      await invoke(action.command);
      return;
    case "when-table-exists": {
      const found = await db.select("SELECT name FROM sqlite_master WHERE type = 'table' AND name = $1", [action.table]);
      if (found.length > 0) for (const inner of action.actions) await runAction(db, inner);
      return;
    }
    case "add-column":
      await addColumn(db, action);
      return;
  }
}

async function addColumn(db: SqlDatabase, action: Extract<MigrationAction, { kind: "add-column" }>): Promise<void> {
  if (action.guard !== "ignore") {
    const columns = await db.select<{ name: string }>(`PRAGMA table_info(${action.table})`);
    if (columns.some((column) => column.name === action.column)) return;
  }
  try {
    await dbExecute(db, `ALTER TABLE ${action.table} ADD COLUMN ${action.column} ${action.definition}`);
  } catch (error) {
    if (action.guard === "ignore") return;
    if (action.guard === "look-tolerate" && isDuplicateColumnError(error)) return;
    throw error;
  }
}
