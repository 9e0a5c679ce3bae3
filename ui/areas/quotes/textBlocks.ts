import { dbExecute, getDb } from "../../db/database";
import { ensureTextBlocksTable } from "../../db/ensureTables";
import { saveSetting } from "../../db/settings";
import { nowIso } from "../../lib/format";

// The texts documents start from: the four default head and closing texts of
// quotes and invoices (rows of `settings`) and the catalogue of titled text
// blocks (`text_blocks`, the only code that writes it). A document copies a
// text when it is created, so later edits here never change it.
//
// text_blocks is made on first use, so every block function runs the ensure
// step first; it writes, and so even the list is refused while the restore
// guard blocks writes. Reading the default texts is a plain query and is not.

export interface DocumentTexts {
  quoteHeaderText: string;
  quoteClosingText: string;
  invoiceHeaderText: string;
  invoiceClosingText: string;
}

// In the order they are stored.
const DOCUMENT_TEXT_KEYS: ReadonlyArray<readonly [keyof DocumentTexts, string]> = [
  ["quoteHeaderText", "default_quote_header_text"],
  ["quoteClosingText", "default_quote_closing_text"],
  ["invoiceHeaderText", "default_invoice_header_text"],
  ["invoiceClosingText", "default_invoice_closing_text"],
];

export async function getDefaultDocumentTexts(): Promise<DocumentTexts> {
  const db = await getDb();
  const rows = await db.select<{ key: string; value: string | null }>(
    "SELECT key, value FROM settings WHERE key IN ($1, $2, $3, $4)",
    DOCUMENT_TEXT_KEYS.map(([, key]) => key),
  );
  const stored = new Map(rows.map((row) => [row.key, row.value === null ? "" : String(row.value)]));
  const texts: DocumentTexts = { quoteHeaderText: "", quoteClosingText: "", invoiceHeaderText: "", invoiceClosingText: "" };
  for (const [field, key] of DOCUMENT_TEXT_KEYS) texts[field] = stored.get(key) ?? "";
  return texts;
}

// One key after the other: the four texts are independent settings, and a
// failure stops at its key, leaving the ones before it stored.
export async function saveDefaultDocumentTexts(texts: Partial<DocumentTexts>): Promise<void> {
  for (const [field, key] of DOCUMENT_TEXT_KEYS) await saveSetting(key, texts[field] ?? "");
}

export interface TextBlock {
  id: string;
  title: string;
  text: string;
  createdAt: string;
  updatedAt: string;
}

export interface TextBlockInput {
  id?: string | null;
  createdAt?: string | null;
  title: string;
  text: string;
}

// Case is ignored for A to Z only, so a title beginning with an umlaut sorts after Z.
export async function listTextBlocks(): Promise<TextBlock[]> {
  const db = await getDb();
  await ensureTextBlocksTable(db);
  return db.select<TextBlock>(
    "SELECT id, title, text, created_at AS createdAt, updated_at AS updatedAt FROM text_blocks ORDER BY title COLLATE NOCASE",
  );
}

const SAVE_TEXT_BLOCK_SQL = `INSERT INTO text_blocks (id, title, text, created_at, updated_at)
VALUES ($1, $2, $3, $4, $5)
ON CONFLICT(id) DO UPDATE SET title = excluded.title, text = excluded.text, updated_at = excluded.updated_at`;

export async function saveTextBlock(block: TextBlockInput): Promise<string> {
  const db = await getDb();
  await ensureTextBlocksTable(db);
  const id = block.id || crypto.randomUUID();
  // One moment for both stamps: a new block is created and updated at the same time.
  const now = nowIso();
  await dbExecute(db, SAVE_TEXT_BLOCK_SQL, [id, (block.title ?? "").trim(), block.text ?? "", block.createdAt || now, now]);
  return id;
}

export async function deleteTextBlock(id: string): Promise<void> {
  const db = await getDb();
  await ensureTextBlocksTable(db);
  await dbExecute(db, "DELETE FROM text_blocks WHERE id = $1", [id]);
}
