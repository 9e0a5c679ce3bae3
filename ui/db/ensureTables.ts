import { dbExecute, getDb, type SqlDatabase } from "./database";
import { ensureBookingLinkTables } from "./ensureChain";
import { addColumnIfMissing, executeInOrder } from "./ensureSupport";
import { EXPENSE_ACCOUNTS_TABLE_SQL } from "./schema";

// On-demand creation of the newer tables. Every repository function of these
// areas awaits its area's ensure function before it sends its own SQL; the
// ensure functions keep no record of having run and send every statement again
// on each call, each written so that repeating it changes nothing.

export * from "./ensureChain";
export { addColumnTolerant, addColumnIfMissing, isDuplicateColumnError, isMissingTableError } from "./ensureSupport";

// --- accounting: expense accounts, incoming invoices, settings, parties ---

// The numbered migration creates the same table with this very statement, so
// either order leaves one and the same table.
export async function ensureExpenseAccountsTable(db: SqlDatabase): Promise<void> {
  await dbExecute(db, EXPENSE_ACCOUNTS_TABLE_SQL);
}

const INCOMING_INVOICES_SQL =
  "CREATE TABLE IF NOT EXISTS incoming_invoices(id TEXT PRIMARY KEY,invoice_number TEXT NOT NULL,supplier TEXT NOT NULL,invoice_date TEXT NOT NULL,due_date TEXT NOT NULL DEFAULT '',net_amount REAL NOT NULL DEFAULT 0,vat_rate REAL NOT NULL DEFAULT 19,gross_amount REAL NOT NULL DEFAULT 0,status TEXT NOT NULL DEFAULT 'open',file_path TEXT NOT NULL DEFAULT '',note TEXT NOT NULL DEFAULT '',expense_account TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL,updated_at TEXT NOT NULL)";

export async function ensureIncomingInvoicesTable(db: SqlDatabase): Promise<void> {
  await dbExecute(db, INCOMING_INVOICES_SQL);
}

const ACCOUNTING_SETTINGS_SQL =
  "CREATE TABLE IF NOT EXISTS accounting_settings(id INTEGER PRIMARY KEY CHECK(id=1),chart TEXT NOT NULL DEFAULT 'SKR03',receivable_account TEXT NOT NULL DEFAULT '',revenue_19 TEXT NOT NULL DEFAULT '',revenue_7 TEXT NOT NULL DEFAULT '',revenue_0 TEXT NOT NULL DEFAULT '',input_tax_19 TEXT NOT NULL DEFAULT '',input_tax_7 TEXT NOT NULL DEFAULT '',expense_default TEXT NOT NULL DEFAULT '',debtor_start INTEGER NOT NULL DEFAULT 10000,creditor_start INTEGER NOT NULL DEFAULT 70000)";

export async function ensureAccountingSettings(db: SqlDatabase): Promise<void> {
  await dbExecute(db, ACCOUNTING_SETTINGS_SQL);
  await dbExecute(db, "INSERT OR IGNORE INTO accounting_settings(id) VALUES(1)");
}

// The output-tax accounts live in accounting_settings but are added by the
// booking-link member of the chain, which does not create that table. Reading
// or saving them runs both, settings first, so the columns are always there.
export async function ensureOutputTaxAccounts(db: SqlDatabase): Promise<void> {
  await ensureAccountingSettings(db);
  await ensureBookingLinkTables(db);
}

const ACCOUNT_PARTIES_SQL =
  "CREATE TABLE IF NOT EXISTS account_parties(id TEXT PRIMARY KEY,party_type TEXT NOT NULL,source_id TEXT NOT NULL,account_number INTEGER NOT NULL,name TEXT NOT NULL,created_at TEXT NOT NULL,UNIQUE(party_type,source_id),UNIQUE(account_number))";
const BOOKING_JOURNAL_SQL =
  "CREATE TABLE IF NOT EXISTS booking_journal(id TEXT PRIMARY KEY,booking_date TEXT NOT NULL,document_type TEXT NOT NULL,document_id TEXT NOT NULL,document_number TEXT NOT NULL,text TEXT NOT NULL,debit_account TEXT NOT NULL,credit_account TEXT NOT NULL,amount REAL NOT NULL,vat_rate REAL NOT NULL DEFAULT 0,status TEXT NOT NULL DEFAULT 'prepared',created_at TEXT NOT NULL,UNIQUE(document_type,document_id,debit_account,credit_account,amount))";

export async function ensureAccountPartyTables(db: SqlDatabase): Promise<void> {
  await executeInOrder(db, [ACCOUNT_PARTIES_SQL, BOOKING_JOURNAL_SQL]);
}

// --- quote and invoice items: the item type --------------------------------

const QUOTE_ITEMS_ITEM_TYPE_SQL = "ALTER TABLE quote_items ADD COLUMN item_type TEXT NOT NULL DEFAULT 'position'";
const INVOICE_ITEMS_ITEM_TYPE_SQL = "ALTER TABLE invoice_items ADD COLUMN item_type TEXT NOT NULL DEFAULT 'position'";

const itemTypeRuns = new WeakMap<SqlDatabase, Promise<void>>();

// Looks before it writes, so item lists stay readable while the restore guard
// blocks as long as both columns exist. Callers arriving while a check is under
// way share it: two separate look-then-ALTER runs could both see the column
// missing, and the later ALTER would fail although the column is in place.
export function ensureItemTypeColumns(db: SqlDatabase): Promise<void> {
  const running = itemTypeRuns.get(db);
  if (running) return running;
  const run = (async () => {
    await addColumnIfMissing(db, "quote_items", "item_type", QUOTE_ITEMS_ITEM_TYPE_SQL);
    await addColumnIfMissing(db, "invoice_items", "item_type", INVOICE_ITEMS_ITEM_TYPE_SQL);
  })().finally(() => {
    itemTypeRuns.delete(db);
  });
  itemTypeRuns.set(db, run);
  return run;
}

// --- invoicing: audit log, links, e-invoice settings -----------------------

const INVOICE_AUDIT_LOG_SQL =
  "CREATE TABLE IF NOT EXISTS invoice_audit_log(id TEXT PRIMARY KEY,invoice_id TEXT NOT NULL,action TEXT NOT NULL,title TEXT NOT NULL,details TEXT NOT NULL,created_at TEXT NOT NULL)";
const INVOICE_LINKS_SQL =
  "CREATE TABLE IF NOT EXISTS invoice_links(id TEXT PRIMARY KEY,source_invoice_id TEXT NOT NULL,target_invoice_id TEXT NOT NULL,relation_type TEXT NOT NULL,created_at TEXT NOT NULL)";

export async function ensureInvoiceAuditTables(db: SqlDatabase): Promise<void> {
  await executeInOrder(db, [INVOICE_AUDIT_LOG_SQL, INVOICE_LINKS_SQL]);
}

const EINVOICE_SETTINGS_SQL =
  "CREATE TABLE IF NOT EXISTS einvoice_settings(id INTEGER PRIMARY KEY CHECK(id=1),company_name TEXT NOT NULL DEFAULT '',street TEXT NOT NULL DEFAULT '',postal_code TEXT NOT NULL DEFAULT '',city TEXT NOT NULL DEFAULT '',country_code TEXT NOT NULL DEFAULT 'DE',tax_number TEXT NOT NULL DEFAULT '',vat_id TEXT NOT NULL DEFAULT '',iban TEXT NOT NULL DEFAULT '',bic TEXT NOT NULL DEFAULT '',bank_name TEXT NOT NULL DEFAULT '',email TEXT NOT NULL DEFAULT '',payment_terms TEXT NOT NULL DEFAULT 'Zahlbar ohne Abzug.',buyer_reference_default TEXT NOT NULL DEFAULT '')";

export async function ensureEInvoiceSettings(db: SqlDatabase): Promise<void> {
  await dbExecute(db, EINVOICE_SETTINGS_SQL);
  await dbExecute(db, "INSERT OR IGNORE INTO einvoice_settings(id) VALUES(1)");
}

// --- payments and dunning ----------------------------------------------------

const INVOICE_PAYMENTS_SQL =
  "CREATE TABLE IF NOT EXISTS invoice_payments(id TEXT PRIMARY KEY,invoice_id TEXT NOT NULL,amount REAL NOT NULL,payment_date TEXT NOT NULL,reference TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL)";
const DUNNING_ENTRIES_SQL =
  "CREATE TABLE IF NOT EXISTS dunning_entries(id TEXT PRIMARY KEY,invoice_id TEXT NOT NULL,level INTEGER NOT NULL,dunning_date TEXT NOT NULL,fee REAL NOT NULL DEFAULT 0,note TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL)";

export async function ensurePaymentAndDunningTables(db: SqlDatabase): Promise<void> {
  await executeInOrder(db, [INVOICE_PAYMENTS_SQL, DUNNING_ENTRIES_SQL]);
}

export interface DunningDuplicateGroup {
  invoiceId: string;
  level: number;
  dunningDate: string;
  duplicateCount: number;
}

export interface DunningIndexStatus {
  enabled: boolean;
  reason: "ok" | "duplicates_found";
  duplicates: DunningDuplicateGroup[];
}

export async function findDuplicateDunningEntries(): Promise<DunningDuplicateGroup[]> {
  const db = await getDb();
  await ensurePaymentAndDunningTables(db);
  const rows = await db.select<{ invoiceId: string; level: number; dunningDate: string; duplicateCount: number }>(
    "SELECT invoice_id AS invoiceId, level, dunning_date AS dunningDate, COUNT(*) AS duplicateCount FROM dunning_entries GROUP BY invoice_id, level, dunning_date HAVING COUNT(*) > 1 ORDER BY duplicateCount DESC, invoice_id ASC, level ASC, dunning_date ASC",
  );
  return rows.map((row) => ({
    invoiceId: String(row.invoiceId),
    level: Number(row.level),
    dunningDate: String(row.dunningDate),
    duplicateCount: Number(row.duplicateCount),
  }));
}

// The unique index can only be created once no duplicates remain; until then
// recording a dunning is refused rather than adding to the duplicates.
export async function ensureDunningUniqueIndex(): Promise<DunningIndexStatus> {
  const db = await getDb();
  await ensurePaymentAndDunningTables(db);
  const duplicates = await findDuplicateDunningEntries();
  if (duplicates.length > 0) return { enabled: false, reason: "duplicates_found", duplicates };
  await dbExecute(
    db,
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_dunning_entries_invoice_level_date ON dunning_entries(invoice_id,level,dunning_date)",
  );
  return { enabled: true, reason: "ok", duplicates: [] };
}

const DUNNING_SETTINGS_SQL =
  "CREATE TABLE IF NOT EXISTS dunning_settings(id INTEGER PRIMARY KEY CHECK(id=1),payment_days INTEGER NOT NULL DEFAULT 14,reminder1_days INTEGER NOT NULL DEFAULT 7,reminder2_days INTEGER NOT NULL DEFAULT 14,reminder3_days INTEGER NOT NULL DEFAULT 21,reminder1_fee REAL NOT NULL DEFAULT 0,reminder2_fee REAL NOT NULL DEFAULT 5,reminder3_fee REAL NOT NULL DEFAULT 10)";

export async function ensureDunningSettings(db: SqlDatabase): Promise<void> {
  await dbExecute(db, DUNNING_SETTINGS_SQL);
  await dbExecute(db, "INSERT OR IGNORE INTO dunning_settings(id) VALUES(1)");
}

const BANK_EVENTS_SQL =
  "CREATE TABLE IF NOT EXISTS bank_events(id TEXT PRIMARY KEY,source TEXT NOT NULL,external_id TEXT,fingerprint TEXT NOT NULL,booking_date TEXT,amount REAL,currency TEXT,iban TEXT,reference TEXT,status TEXT NOT NULL DEFAULT 'received',transaction_id TEXT,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,processed_at TEXT,UNIQUE(source,fingerprint))";
const PAYMENT_ALLOCATION_REVERSALS_SQL =
  "CREATE TABLE IF NOT EXISTS payment_allocation_reversals(id TEXT PRIMARY KEY,allocation_id TEXT NOT NULL,reversed_amount REAL NOT NULL,reason TEXT,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,FOREIGN KEY(allocation_id) REFERENCES payment_allocations(id))";

export async function ensurePaymentReversalTables(): Promise<void> {
  const db = await getDb();
  await executeInOrder(db, [BANK_EVENTS_SQL, PAYMENT_ALLOCATION_REVERSALS_SQL]);
}

const PAYMENT_MIGRATION_LOG_SQL =
  "CREATE TABLE IF NOT EXISTS payment_migration_log(id INTEGER PRIMARY KEY AUTOINCREMENT,source_table TEXT NOT NULL,source_id TEXT NOT NULL,target_table TEXT NOT NULL,target_id TEXT,migrated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,UNIQUE(source_table,source_id,target_table))";

// The first statement of the payment migration, which itself belongs to the
// payments area and is built there on top of this.
export async function ensurePaymentMigrationLogTable(db: SqlDatabase): Promise<void> {
  await dbExecute(db, PAYMENT_MIGRATION_LOG_SQL);
}

// --- equipment and text blocks ----------------------------------------------

const EQUIPMENT_ASSETS_SQL =
  "CREATE TABLE IF NOT EXISTS equipment_assets(id TEXT PRIMARY KEY,name TEXT NOT NULL,category TEXT NOT NULL DEFAULT 'Gerät',inventory_number TEXT NOT NULL DEFAULT '',manufacturer TEXT NOT NULL DEFAULT '',model TEXT NOT NULL DEFAULT '',license_plate TEXT NOT NULL DEFAULT '',status TEXT NOT NULL DEFAULT 'active',notes TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL,updated_at TEXT NOT NULL)";

export async function ensureEquipmentTable(db: SqlDatabase): Promise<void> {
  await dbExecute(db, EQUIPMENT_ASSETS_SQL);
}

const TEXT_BLOCKS_SQL =
  "CREATE TABLE IF NOT EXISTS text_blocks(id TEXT PRIMARY KEY NOT NULL,title TEXT NOT NULL,text TEXT NOT NULL,created_at TEXT NOT NULL,updated_at TEXT NOT NULL)";

export async function ensureTextBlocksTable(db: SqlDatabase): Promise<void> {
  await dbExecute(db, TEXT_BLOCKS_SQL);
}
