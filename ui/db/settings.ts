import { dbExecute, getDb } from "./database";

// The key/value store of single settings. An absent row and a row holding the
// empty text both read as the caller's default; a write is an upsert on the
// key; rows are never deleted.

export async function getSetting(key: string, fallback = ""): Promise<string> {
  const db = await getDb();
  const rows = await db.select<{ value: string | null }>("SELECT value FROM settings WHERE key = $1", [key]);
  const value = rows[0]?.value;
  return value === undefined || value === null || value === "" ? fallback : String(value);
}

// Every stored row whose key matches a LIKE pattern ("company_%"), as a map.
export async function getSettingsMatching(pattern: string): Promise<Map<string, string>> {
  const db = await getDb();
  const rows = await db.select<{ key: string; value: string | null }>(
    "SELECT key, value FROM settings WHERE key LIKE $1",
    [pattern],
  );
  return new Map(rows.map((row) => [row.key, row.value === null ? "" : String(row.value)]));
}

export async function saveSetting(key: string, value: string): Promise<void> {
  const db = await getDb();
  await dbExecute(
    db,
    "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    [key, value],
  );
}
