import Database from "better-sqlite3";
import fs from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { callQuery, openTestDatabase, runEveryEnsure } from "../test/testDatabase";
import { invoke } from "./bridge";
import { getDb, type SqlDatabase } from "./database";
import * as ensure from "./ensureTables";
import { ensureLookupIndexes } from "./ensureIndexes";
import { runMigrations } from "./migrations";
import { COLUMNS_ENSURED_ON_EVERY_RUN, MIGRATION_STEPS, type MigrationAction } from "./schema";

// A restore takes a backup only when its schema is one this program makes.
// The native side learns which schemas those are from
// src/backup/program_schema.json, which is written here by watching the
// migration run, every ensure function and the native audit log build a
// fresh database statement by statement:
// - every form in which a table comes into being, as SQLite stores it (a
//   CREATE, a native rebuild), with the migration step that makes it;
// - every column that is added to a table later, with its definition (the
//   ensure steps and migrations add them in an order that depends on which
//   areas a firm used first, so the restore replays them in the backup's order)
//   and the migration step that adds it, where one does;
// - every index, trigger and view with its statement and its step;
// - for each table that only ensure functions (or the native audit log)
//   make, the tables that always come into being with it: an ensure function
//   first runs the ones before it in its chain, so whatever makes the table
//   has made those as well;
// - whether anything besides the numbered steps makes a table, so that a
//   table alone does not show that its step ran;
// - the numbered steps in the order the migration runs them.
// A step recorded in a backup's schema_migrations never runs again, so what
// it makes has to be in the backup; the rest the program's own steps still
// add after a restore.
// After an intended schema change regenerate it with
//   UPDATE_GOLDEN=1 npx vitest run db/programSchema.test.ts
const REFERENCE = fileURLToPath(new URL("../../src/backup/program_schema.json", import.meta.url));

interface SchemaRow {
  type: string;
  name: string;
  tbl_name: string;
  sql: string;
}

// A form of a table, and the migration step that makes it (none: an ensure
// function, the run's own statements outside the numbered steps, a native
// command).
interface TableForm {
  sql: string;
  step?: number;
}

interface ProgramSchema {
  tables: Record<
    string,
    {
      created: TableForm[];
      addedColumns: Record<string, string>;
      columnSteps: Record<string, number>;
      requires: string[];
      madeOutsideSteps: boolean;
    }
  >;
  entries: Record<string, { type: string; table: string; sql: string; step?: number }>;
  steps: number[];
}

const ADD_COLUMN = /^ALTER TABLE (\w+) ADD COLUMN ((\w+)[\s\S]*)$/i;
const STEP_CHECK = "SELECT version FROM schema_migrations WHERE version = $1";
const STEP_RECORD = "INSERT OR IGNORE INTO schema_migrations (version) VALUES ($1)";

function sorted<T>(record: Map<string, T>): Record<string, T> {
  return Object.fromEntries([...record.entries()].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
}

function withStep<T extends object>(value: T, step: number | null): T & { step?: number } {
  return step === null ? value : { ...value, step };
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

// The tables of the file in the order they came into being.
function tablesInOrder(file: string): string[] {
  if (!fs.existsSync(file)) return [];
  const reader = new Database(file, { readonly: true });
  try {
    const rows = reader.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid").all() as {
      name: string;
    }[];
    return rows.map((row) => row.name);
  } finally {
    reader.close();
  }
}

const AUDIT_ARGS = { action: "INSERT", entity: "customers", userId: "schema" };

// What each maker of on-demand tables leaves in an empty database when it
// runs alone, in order: every ensure function (with the members of its chain
// that it runs first) and the native audit log. A maker that fails on an
// empty database (one that adds a column to a table of the migration) leaves
// what it made until then.
async function tablesEachMakerLeaves(): Promise<string[][]> {
  const makers: (() => Promise<unknown>)[] = Object.entries(ensure)
    .filter(([name, value]) => name.startsWith("ensure") && typeof value === "function")
    .map(([, value]) => async () => (value as (db: SqlDatabase) => Promise<unknown>)(await getDb()));
  makers.push(() => invoke("audit_before_database_change", AUDIT_ARGS));
  const left: string[][] = [];
  for (const make of makers) {
    const t = await openTestDatabase();
    try {
      await make().catch(() => undefined);
      left.push(tablesInOrder(t.databasePath));
    } finally {
      t.dispose();
    }
  }
  return left;
}

async function observedProgramSchema(): Promise<ProgramSchema> {
  const t = await openTestDatabase();
  let reader: Database.Database | null = null;
  const created = new Map<string, Map<string, number | null>>();
  const added = new Map<string, Map<string, string>>();
  const columnSteps = new Map<string, Map<string, number>>();
  const entries = new Map<string, ProgramSchema["entries"][string]>();
  let previous = new Map<string, string>();
  // The numbered step whose statements are being sent; null outside them.
  let step: number | null = null;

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
    return { table, column };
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
        const forms = created.get(row.name) ?? new Map<string, number | null>();
        if (!forms.has(row.sql)) forms.set(row.sql, step);
        created.set(row.name, forms);
      } else {
        const known = entries.get(row.name);
        if (known && known.sql !== row.sql) throw new Error(`${row.name}: ${known.sql} / ${row.sql}`);
        if (!known) entries.set(row.name, withStep({ type: row.type, table: row.tbl_name, sql: row.sql }, step));
      }
    }
    previous = new Map(rows.map((row) => [row.name, row.sql]));
  };

  t.hook = async (command, args, next) => {
    const statement = callQuery({ command, args });
    if (command === "plugin:sql|select") {
      // The runner asks for each step before it sends the step's statements.
      if (statement === STEP_CHECK) step = Number((args as { values: unknown[] }).values[0]);
      return next();
    }
    const add = command === "plugin:sql|execute" ? noteAdd(statement) : null;
    try {
      const answer = await next();
      if (add && step !== null) {
        const steps = columnSteps.get(add.table) ?? new Map<string, number>();
        if (!steps.has(add.column)) steps.set(add.column, step);
        columnSteps.set(add.table, steps);
      }
      return answer;
    } finally {
      snapshot(add?.table ?? null);
      if (statement === STEP_RECORD) step = null;
    }
  };
  try {
    await runMigrations();
    const db = await getDb();
    await runEveryEnsure(db);
    await ensureLookupIndexes(db);
    // The native audit log keeps its own table, with an AUTOINCREMENT key.
    await invoke("audit_before_database_change", AUDIT_ARGS);
  } finally {
    (reader as Database.Database | null)?.close();
    t.dispose();
  }
  for (const numbered of MIGRATION_STEPS) for (const statement of migrationColumnAdds(numbered.actions)) noteAdd(statement);
  for (const statement of migrationColumnAdds(COLUMNS_ENSURED_ON_EVERY_RUN)) noteAdd(statement);

  // A table the migration makes is required by its step. One that only the
  // makers above make requires the tables that every one of them makes
  // before it: whichever made it, those were made first. (Tables a maker
  // makes after it may have come to that maker in a later version.)
  const makers = await tablesEachMakerLeaves();
  const requiredWith = (name: string): string[] => {
    if ([...(created.get(name)?.values() ?? [])].some((madeBy) => madeBy !== null)) return [];
    const before = makers.filter((tables) => tables.includes(name)).map((tables) => tables.slice(0, tables.indexOf(name)));
    if (before.length === 0) return [];
    return before[0].filter((other) => before.every((tables) => tables.includes(other))).sort();
  };

  const tables = new Map<string, ProgramSchema["tables"][string]>();
  for (const name of new Set([...created.keys(), ...added.keys()])) {
    tables.set(name, {
      created: [...(created.get(name) ?? new Map<string, number | null>())]
        .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
        .map(([sql, madeBy]) => withStep({ sql }, madeBy)),
      addedColumns: sorted(added.get(name) ?? new Map()),
      columnSteps: sorted(columnSteps.get(name) ?? new Map()),
      requires: requiredWith(name),
      madeOutsideSteps: makers.some((made) => made.includes(name)),
    });
  }
  return { tables: sorted(tables), entries: sorted(entries), steps: MIGRATION_STEPS.map((numbered) => numbered.version) };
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

    // What a recorded step made: the rebuilt form, the added column, the index.
    expect(schema.tables.materials.created.map((form) => form.step).sort()).toEqual([18, 8]);
    expect(schema.tables.invoices.columnSteps).toMatchObject({ source_quote_id: 14, invoice_kind: 33 });
    expect(schema.entries.idx_invoices_source_quote_id.step).toBe(14);
    // Sent on every run under no number, and by the ensure functions: no
    // recorded step stands for them.
    expect(schema.tables.invoices.columnSteps).not.toHaveProperty("payment_terms");
    expect(schema.tables.app_users.columnSteps).toEqual({});
    expect(schema.entries.idx_invoices_customer_id.step).toBeUndefined();
    expect(schema.entries.idx_dunning_entries_invoice_level_date.step).toBeUndefined();
    // The chain: the security settings come with the user table and the
    // members before it, never the other way round; what a step makes too
    // needs nothing else.
    expect(schema.tables.app_security_settings.requires).toContain("app_users");
    expect(schema.tables.app_security_settings.requires).toContain("cash_bank_accounts");
    expect(schema.tables.app_users.requires).not.toContain("app_security_settings");
    expect(schema.tables.invoice_links.requires).toEqual(["invoice_audit_log"]);
    expect(schema.tables.invoice_audit_log.requires).toEqual([]);
    expect(schema.tables.expense_accounts.requires).toEqual([]);
    expect(schema.tables.sqlite_sequence.requires).toEqual([]);
    expect(schema.tables.customers.requires).toEqual([]);
    // A table that an ensure function makes as well shows nothing about its
    // step; one only a step makes does.
    expect(schema.tables.expense_accounts.madeOutsideSteps).toBe(true);
    expect(schema.tables.material_receipts.madeOutsideSteps).toBe(false);
    expect(schema.tables.app_users.madeOutsideSteps).toBe(true);
    // Step 13 runs right after step 1; the rest in ascending order.
    expect(schema.steps.slice(0, 3)).toEqual([1, 13, 2]);
  });
});
