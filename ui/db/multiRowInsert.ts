import type { SqlStatement } from "./database";

// Many rows of one table as a few INSERT statements with multi-row VALUES
// lists, for a dbTransaction: a document of a thousand items is then a
// few dozen statements to prepare and step, not a thousand. Every value is
// still bound as $N, so numbers reach the columns exactly as they would one
// row at a time.

// SQLite finds each named placeholder by walking the ones before it, so a
// statement's cost grows with the square of its values: a few hundred per
// statement write a thousand items fastest, some thousands would be slower
// than one statement per row.
const MAX_VALUES_PER_STATEMENT = 250;

// `head` is "INSERT INTO table (columns)" and `tail` what follows the VALUES
// list (an ON CONFLICT clause, or ""); every row has one value per column.
export function multiRowInsertStatements(head: string, tail: string, rows: readonly (readonly unknown[])[]): SqlStatement[] {
  if (rows.length === 0) return [];
  const width = rows[0].length;
  const perStatement = Math.max(1, Math.floor(MAX_VALUES_PER_STATEMENT / width));
  const statements: SqlStatement[] = [];
  for (let start = 0; start < rows.length; start += perStatement) {
    const values: unknown[] = [];
    const lists: string[] = [];
    for (const row of rows.slice(start, start + perStatement)) {
      if (row.length !== width) throw new Error(`Eine Zeile hat ${row.length} statt ${width} Werte.`);
      const first = values.length + 1;
      lists.push(`(${row.map((_, i) => `$${first + i}`).join(", ")})`);
      values.push(...row);
    }
    statements.push({ query: `${head} VALUES ${lists.join(", ")}${tail ? ` ${tail}` : ""}`, values });
  }
  return statements;
}
