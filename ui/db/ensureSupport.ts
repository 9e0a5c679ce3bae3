import { errorText } from "../lib/errorText";
import { dbExecute, type SqlDatabase } from "./database";

// The statement forms every ensure function is built from. Each statement goes
// through the guarded dbExecute on its own and is awaited before the next one,
// so a refused or failed statement stops the call before anything else is sent.

export function isDuplicateColumnError(error: unknown): boolean {
  return errorText(error).toLowerCase().includes("duplicate column name");
}

export function isMissingTableError(error: unknown): boolean {
  return errorText(error).toLowerCase().includes("no such table");
}

export interface TolerantAddOptions {
  // Only for a column of a table that another area creates and that may not
  // exist yet; the next call after that table appears adds the column.
  tableMayBeMissing?: boolean;
}

// ALTER TABLE … ADD COLUMN sent on every call. Only "the column is already
// there" (and, where asked for, "the table is not there yet") counts as done:
// a locked database, an I/O error or a refusal of the restore guard must reach
// the caller, or a column would silently stay missing until some later query
// fails with "no such column".
export async function addColumnTolerant(
  db: SqlDatabase,
  statement: string,
  options: TolerantAddOptions = {},
): Promise<void> {
  try {
    await dbExecute(db, statement);
  } catch (error) {
    if (isDuplicateColumnError(error)) return;
    if (options.tableMayBeMissing && isMissingTableError(error)) return;
    throw error;
  }
}

export async function hasColumn(db: SqlDatabase, table: string, column: string): Promise<boolean> {
  const rows = await db.select<{ name: string }>(`PRAGMA table_info(${table})`);
  return rows.some((row) => row.name === column);
}

// Looks first and sends the ALTER only while the column is missing. Another
// caller may add it between the look and the ALTER; when the ALTER fails, a
// second look decides: the column is there, so the work is done.
export async function addColumnIfMissing(
  db: SqlDatabase,
  table: string,
  column: string,
  statement: string,
): Promise<void> {
  if (await hasColumn(db, table, column)) return;
  try {
    await dbExecute(db, statement);
  } catch (error) {
    const presentNow = await hasColumn(db, table, column).catch(() => false);
    if (presentNow) return;
    throw error;
  }
}

export async function executeInOrder(db: SqlDatabase, statements: readonly string[]): Promise<void> {
  for (const statement of statements) await dbExecute(db, statement);
}
