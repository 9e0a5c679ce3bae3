import type { SqlDatabase } from "../db/database";

// A comparable description of every table of a database: its columns, foreign
// keys and indexes as SQLite reports them. Used for golden schema files.

export interface TableDescription {
  columns: Array<{ name: string; type: string; notNull: boolean; default: string | null; primaryKey: number }>;
  foreignKeys: Array<{ from: string; table: string; to: string | null; onDelete: string; onUpdate: string }>;
  indexes: Array<{ name: string; unique: boolean; origin: string; partial: boolean; columns: string[] }>;
}

export async function describeSchema(db: SqlDatabase): Promise<Record<string, TableDescription>> {
  const tables = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
  );
  const out: Record<string, TableDescription> = {};
  for (const { name } of tables) {
    const columns = await db.select<{ name: string; type: string; notnull: number; dflt_value: string | null; pk: number }>(
      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info($1) ORDER BY cid",
      [name],
    );
    const foreignKeys = await db.select<{ from: string; table: string; to: string | null; on_delete: string; on_update: string }>(
      "SELECT \"from\", \"table\", \"to\", on_delete, on_update FROM pragma_foreign_key_list($1) ORDER BY id, seq",
      [name],
    );
    const indexes = await db.select<{ name: string; unique: number; origin: string; partial: number }>(
      "SELECT name, \"unique\", origin, partial FROM pragma_index_list($1) ORDER BY name",
      [name],
    );
    const described: TableDescription["indexes"] = [];
    for (const index of indexes) {
      const columnsOfIndex = await db.select<{ name: string | null }>(
        "SELECT name FROM pragma_index_info($1) ORDER BY seqno",
        [index.name],
      );
      described.push({
        // SQLite numbers its automatic indexes per table; the number says nothing.
        name: index.origin === "c" ? index.name : `(${index.origin})`,
        unique: index.unique === 1,
        origin: index.origin,
        partial: index.partial === 1,
        columns: columnsOfIndex.map((c) => c.name ?? "<expression>"),
      });
    }
    described.sort((a, b) => (a.name + a.columns.join()).localeCompare(b.name + b.columns.join()));
    out[name] = {
      columns: columns.map((c) => ({
        name: c.name,
        type: c.type,
        notNull: c.notnull === 1,
        default: c.dflt_value,
        primaryKey: c.pk,
      })),
      foreignKeys: foreignKeys.map((f) => ({ from: f.from, table: f.table, to: f.to, onDelete: f.on_delete, onUpdate: f.on_update })),
      indexes: described,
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
