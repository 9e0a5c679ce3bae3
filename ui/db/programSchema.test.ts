import Database from "better-sqlite3";
import fs from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { callQuery, openTestDatabase, runEveryEnsure } from "../test/testDatabase";
import { invoke } from "./bridge";
import { getDb } from "./database";
import { ensureLookupIndexes } from "./ensureIndexes";
import { runMigrations } from "./migrations";
import { COLUMNS_ENSURED_ON_EVERY_RUN, MIGRATION_STEPS, type MigrationAction } from "./schema";

// A restore takes a backup only when its schema is one this program makes.
// The native side learns which schemas those are from
// src/backup/program_schema.json, which is written here by watching the
// migration run, every ensure function and the native audit log build a
// fresh database statement by statement:
// - every form in which a table comes into being, as SQLite stores it (a
//   CREATE, a native rebuild);
// - every column that is added to a table later, with its definition (the
//   ensure steps and migrations add them in an order that depends on which
//   areas a firm used first, so the restore replays them in the backup's order);
// - every index, trigger and view with its statement.
// After an intended schema change regenerate it with
//   UPDATE_GOLDEN=1 npx vitest run db/programSchema.test.ts
const REFERENCE = fileURLToPath(new URL("../../src/backup/program_schema.json", import.meta.url));

interface SchemaRow {
  type: string;
  name: string;
  tbl_name: string;
  sql: string;
}

interface ProgramSchema {
  tables: Record<string, { created: string[]; addedColumns: Record<string, string> }>;
  entries: Record<string, { type: string; table: string; sql: string }>;
}

const ADD_COLUMN = /^ALTER TABLE (\w+) ADD COLUMN ((\w+)[\s\S]*)$/i;

function sorted<T>(record: Map<string, T>): Record<string, T> {
  return Object.fromEntries([...record.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}

function migrationColumnAdds(actions: readonly MigrationAction[]): string[] {
  return actions.flatMap((action) =>
    action.kind === "add-column"
      ? [`ALTER TABLE ${action.table} ADD COLUMN ${action.column} ${action.definition}`]
      : action.kind === "when-table-exists"
        ? migrationColumnAdds(action.actions)
        : [],
  );
}

async function observedProgramSchema(): Promise<ProgramSchema> {
  const t = await openTestDatabase();
  let reader: Database.Database | null = null;
  const created = new Map<string, Set<string>>();
  const added = new Map<string, Map<string, string>>();
  const entries = new Map<string, { type: string; table: string; sql: string }>();
  let previous = new Map<string, string>();

  const noteAdd = (statement: string) => {
    const match = ADD_COLUMN.exec(statement.trim());
    if (!match) return null;
    const [, table, definition, column] = match;
    const columns = added.get(table) ?? new Map<string, string>();
    const known = columns.get(column);
    // The restore replays one definition per column; two would be two schemas.
    if (known !== undefined && known !== definition) throw new Error(`${table}.${column}: ${known} / ${definition}`);
    columns.set(column, definition);
    added.set(table, columns);
    return table;
  };

  // `alteredTable` is the table the statement added a column to, if any: its
  // new form is no form in which it comes into being.
  const snapshot = (alteredTable: string | null) => {
    if (!reader && fs.existsSync(t.databasePath)) reader = new Database(t.databasePath, { readonly: true });
    if (!reader) return;
    const rows = reader
      .prepare("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid")
      .all() as SchemaRow[];
    for (const row of rows) {
      if (previous.get(row.name) === row.sql) continue;
      if (row.type === "table") {
        if (row.name === alteredTable) continue;
        created.set(row.name, (created.get(row.name) ?? new Set()).add(row.sql));
      } else {
        const known = entries.get(row.name);
        if (known && known.sql !== row.sql) throw new Error(`${row.name}: ${known.sql} / ${row.sql}`);
        entries.set(row.name, { type: row.type, table: row.tbl_name, sql: row.sql });
      }
    }
    previous = new Map(rows.map((row) => [row.name, row.sql]));
  };

  t.hook = async (command, args, next) => {
    if (command === "plugin:sql|select") return next();
    const statement = command === "plugin:sql|execute" ? callQuery({ command, args }) : "";
    const alteredTable = noteAdd(statement);
    try {
      return await next();
    } finally {
      snapshot(alteredTable);
    }
  };
  try {
    await runMigrations();
    const db = await getDb();
    await runEveryEnsure(db);
    await ensureLookupIndexes(db);
    // The native audit log keeps its own table, with an AUTOINCREMENT key.
    await invoke("audit_before_database_change", { action: "INSERT", entity: "customers", userId: "schema" });
  } finally {
    (reader as Database.Database | null)?.close();
    t.dispose();
  }
  for (const step of MIGRATION_STEPS) for (const statement of migrationColumnAdds(step.actions)) noteAdd(statement);
  for (const statement of migrationColumnAdds(COLUMNS_ENSURED_ON_EVERY_RUN)) noteAdd(statement);

  const tables = new Map<string, ProgramSchema["tables"][string]>();
  for (const name of new Set([...created.keys(), ...added.keys()])) {
    tables.set(name, {
      created: [...(created.get(name) ?? [])].sort(),
      addedColumns: sorted(added.get(name) ?? new Map()),
    });
  }
  return { tables: sorted(tables), entries: sorted(entries) };
}

describe("the schema a restore compares backups against", () => {
  it("is every form of table, added column and index that the program makes", async () => {
    const schema = await observedProgramSchema();
    const text = `${JSON.stringify(schema, null, 2)}\n`;
    if (process.env.UPDATE_GOLDEN === "1") fs.writeFileSync(REFERENCE, text);
    expect(fs.readFileSync(REFERENCE, "utf8")).toBe(text);

    // The two tables that a native rebuild gave a text number, in both forms.
    expect(schema.tables.materials.created).toHaveLength(2);
    expect(schema.tables.service_catalog.created).toHaveLength(2);
    expect(Object.keys(schema.tables.app_users.addedColumns)).toEqual([
      "failed_attempts",
      "locked_until",
      "must_change_password",
      "password_algo",
    ]);
    // Every table comes into being somewhere.
    for (const [name, table] of Object.entries(schema.tables)) expect(table.created, name).not.toHaveLength(0);
  });
});
