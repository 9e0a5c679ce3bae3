import type { SqlDatabase } from "../db/database";

// A comparable description of every table of a database: its columns, foreign
// keys and indexes as SQLite reports them. Used for golden schema files.

export interface TableDescription {
  columns: Array<{ name: string; type: string; notNull: boolean; default: string | null; primaryKey: number }>;
  foreignKeys: Array<{ from: string; table: string; to: string | null; onDelete: string; onUpdate: string }>;
  indexes: Array<{ name: string; unique: boolean; origin: string; partial: boolean; columns: string[] }>;
}

// A table as SQLite's pragmas report it, unrenamed; tests compare two of these
// or keep them as a golden file of their own.
export interface PragmaTableDescription {
  columns: { name: string; type: string; notnull: number; dflt_value: string | null; pk: number }[];
  foreignKeys: { table: string; from: string; to: string | null; on_update: string; on_delete: string }[];
  indexes: { name: string; unique: number; origin: string; partial: number; columns: (string | null)[] }[];
}

export async function describeTable(db: SqlDatabase, table: string): Promise<PragmaTableDescription> {
  const columns = await db.select<PragmaTableDescription["columns"][number]>(
    "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info($1) ORDER BY cid",
    [table],
  );
  const foreignKeys = await db.select<PragmaTableDescription["foreignKeys"][number]>(
    "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list($1) ORDER BY id, seq",
    [table],
  );
  const indexList = await db.select<{ name: string; unique: number; origin: string; partial: number }>(
    "SELECT name, \"unique\", origin, partial FROM pragma_index_list($1) ORDER BY name",
    [table],
  );
  const indexes = [];
  for (const index of indexList) {
    const parts = await db.select<{ name: string | null }>("SELECT name FROM pragma_index_info($1) ORDER BY seqno", [index.name]);
    indexes.push({ ...index, columns: parts.map((part) => part.name) });
  }
  return { columns, foreignKeys, indexes };
}

export async function describeTables(
  db: SqlDatabase,
  tables: readonly string[],
): Promise<Record<string, PragmaTableDescription>> {
  const description: Record<string, PragmaTableDescription> = {};
  for (const table of [...tables].sort()) description[table] = await describeTable(db, table);
  return description;
}

export async function tableNames(db: SqlDatabase): Promise<string[]> {
  const rows = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
  );
  return rows.map((row) => row.name);
}

export async function columnNames(db: SqlDatabase, table: string): Promise<string[]> {
  const rows = await db.select<{ name: string }>("SELECT name FROM pragma_table_info($1) ORDER BY cid", [table]);
  return rows.map((row) => row.name);
}

export async function describeSchema(db: SqlDatabase): Promise<Record<string, TableDescription>> {
  const out: Record<string, TableDescription> = {};
  for (const name of await tableNames(db)) {
    const table = await describeTable(db, name);
    const indexes: TableDescription["indexes"] = table.indexes.map((index) => ({
      // SQLite numbers its automatic indexes per table; the number says nothing.
      name: index.origin === "c" ? index.name : `(${index.origin})`,
      unique: index.unique === 1,
      origin: index.origin,
      partial: index.partial === 1,
      columns: index.columns.map((column) => column ?? "<expression>"),
    }));
    indexes.sort((a, b) => (a.name + a.columns.join()).localeCompare(b.name + b.columns.join()));
    out[name] = {
      columns: table.columns.map((c) => ({
        name: c.name,
        type: c.type,
        notNull: c.notnull === 1,
        default: c.dflt_value,
        primaryKey: c.pk,
      })),
      foreignKeys: table.foreignKeys.map((f) => ({ from: f.from, table: f.table, to: f.to, onDelete: f.on_delete, onUpdate: f.on_update })),
      indexes,
    };
  }
  return out;
}

// JSON with one line per column, foreign key and index, so that a schema
// change reads as a small diff.
export function formatSchemaDescription(schema: Record<string, TableDescription>): string {
  const list = (items: unknown[]) =>
    items.length === 0 ? "[]" : `[\n${items.map((item) => `      ${JSON.stringify(item)}`).join(",\n")}\n    ]`;
  const tables = Object.entries(schema).map(
    ([name, table]) =>
      `  ${JSON.stringify(name)}: {\n    "columns": ${list(table.columns)},\n    "foreignKeys": ${list(table.foreignKeys)},\n    "indexes": ${list(table.indexes)}\n  }`,
  );
  return `{\n${tables.join(",\n")}\n}\n`;
}
