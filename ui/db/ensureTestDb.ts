import Database from "better-sqlite3";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setInvokeImplementation, type InvokeArgs } from "../app/bridge";
import { createNodeSqlPlugin } from "../test/nodeSqlPlugin";
import { getDb, resetDbHandle, type SqlDatabase } from "./database";
import * as ensure from "./ensureTables";
import { runMigrations } from "./migrations";

// Test harness of the ensure functions: a real SQLite file in a private
// temporary folder behind the Node SQL plugin, with every statement sent
// through the bridge logged, and hooks to make chosen statements fail the way
// a busy or broken database would.

export interface LoggedStatement {
  command: "execute" | "select";
  query: string;
}

export interface TestDatabase {
  db: SqlDatabase;
  file: string;
  log: LoggedStatement[];
  executes(): string[];
  selects(): string[];
  // Fails the matching statements, before they reach SQLite, until the
  // returned function is called.
  failWhen(match: (query: string) => boolean, message: string): () => void;
  // Runs just before a matching statement reaches SQLite (another writer).
  before(match: (query: string) => boolean, action: () => void): void;
  // A second connection to the same file, outside the bridge and the log.
  raw(): Database.Database;
  close(): void;
}

const NATIVE_REBUILD_STEPS: Record<string, number> = { migrate_materials_18: 18, migrate_services_19: 19 };

export async function openTestDatabase(): Promise<TestDatabase> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-ensure-"));
  const plugin = createNodeSqlPlugin(dir);
  const log: LoggedStatement[] = [];
  const failures: { match: (query: string) => boolean; message: string }[] = [];
  const hooks: { match: (query: string) => boolean; action: () => void }[] = [];
  let rawConnection: Database.Database | null = null;

  setInvokeImplementation(async (command: string, args: InvokeArgs) => {
    const nativeStep = NATIVE_REBUILD_STEPS[command];
    if (nativeStep !== undefined) {
      // The native rebuilds turn the article and service numbers of materials
      // and service_catalog into text; no table described here is touched, so
      // these tests only record the step as the native side would.
      const conn = new Database(path.join(dir, "kovarin.db"));
      conn.prepare("INSERT OR IGNORE INTO schema_migrations (version) VALUES (?)").run(nativeStep);
      conn.close();
      return null;
    }
    const query = String((args as Record<string, unknown>).query ?? "");
    if (command === "plugin:sql|execute" || command === "plugin:sql|select") {
      log.push({ command: command === "plugin:sql|execute" ? "execute" : "select", query });
      const failure = failures.find((entry) => entry.match(query));
      if (failure) throw failure.message;
      const hookIndex = hooks.findIndex((entry) => entry.match(query));
      if (hookIndex >= 0) hooks.splice(hookIndex, 1)[0].action();
    }
    return plugin.invoke(command, args);
  });
  resetDbHandle();
  const db = await getDb();
  const file = path.join(dir, "kovarin.db");

  return {
    db,
    file,
    log,
    executes: () => log.filter((entry) => entry.command === "execute").map((entry) => entry.query),
    selects: () => log.filter((entry) => entry.command === "select").map((entry) => entry.query),
    failWhen(match, message) {
      const entry = { match, message };
      failures.push(entry);
      return () => {
        failures.splice(failures.indexOf(entry), 1);
      };
    },
    before(match, action) {
      hooks.push({ match, action });
    },
    raw() {
      if (!rawConnection) rawConnection = new Database(file);
      return rawConnection;
    },
    close() {
      rawConnection?.close();
      plugin.close();
      setInvokeImplementation(null);
      resetDbHandle();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The item tables of the numbered migration in the shape they had before the
// item type existed: only what the ensure functions touch.
export function createOlderItemTables(raw: Database.Database): void {
  raw.exec(
    "CREATE TABLE IF NOT EXISTS quote_items (id TEXT PRIMARY KEY, quote_id TEXT NOT NULL, position INTEGER NOT NULL, description TEXT NOT NULL DEFAULT '')",
  );
  raw.exec(
    "CREATE TABLE IF NOT EXISTS invoice_items (id TEXT PRIMARY KEY, invoice_id TEXT NOT NULL, position INTEGER NOT NULL, description TEXT NOT NULL DEFAULT '')",
  );
}

// The numbered migration run up to its last step, through the same handle.
export async function migrate(): Promise<void> {
  await runMigrations();
}

// Every ensure function once, in an order in which each one finds what it
// relies on (the output-tax accounts after their settings table).
export async function runEveryEnsure(db: SqlDatabase): Promise<void> {
  await ensure.ensurePeriodChecklistTable(db);
  await ensure.ensureExpenseAccountsTable(db);
  await ensure.ensureItemTypeColumns(db);
  await ensure.ensureInvoiceAuditTables(db);
  await ensure.ensurePaymentAndDunningTables(db);
  await ensure.ensureDunningUniqueIndex();
  await ensure.ensureDunningSettings(db);
  await ensure.ensureIncomingInvoicesTable(db);
  await ensure.ensureEInvoiceSettings(db);
  await ensure.ensureOutputTaxAccounts(db);
  await ensure.ensureAccountPartyTables(db);
  await ensure.ensurePaymentReversalTables();
  await ensure.ensurePaymentMigrationLogTable(db);
  await ensure.ensureEquipmentTable(db);
  await ensure.ensureTextBlocksTable(db);
}

export const ENSURED_TABLES = [
  // the chain
  "cash_bank_accounts",
  "finance_transactions",
  "payment_allocations",
  "cash_closings",
  "bank_import_batches",
  "bank_import_fingerprints",
  "payment_split_groups",
  "refunds_credits",
  "payment_proposals",
  "suppliers_master",
  "payment_approvals",
  "app_users",
  "app_security_settings",
  "security_audit_log",
  "auth_sessions",
  "sepa_validation_profiles",
  "sepa_validation_reports",
  "sepa_export_batches",
  "sepa_bank_returns",
  "payment_cases",
  "payment_case_events",
  "booking_batches",
  "booking_lines",
  "booking_links",
  "legacy_booking_migrations",
  "accounting_periods",
  "period_close_log",
  "period_checklist",
  // the stand-alone ones
  "expense_accounts",
  "invoice_audit_log",
  "invoice_links",
  "invoice_payments",
  "dunning_entries",
  "dunning_settings",
  "incoming_invoices",
  "einvoice_settings",
  "accounting_settings",
  "account_parties",
  "booking_journal",
  "bank_events",
  "payment_allocation_reversals",
  "payment_migration_log",
  "equipment_assets",
  "text_blocks",
] as const;

export interface TableDescription {
  columns: { name: string; type: string; notnull: number; dflt_value: string | null; pk: number }[];
  foreignKeys: { table: string; from: string; to: string; on_update: string; on_delete: string }[];
  indexes: { name: string; unique: number; origin: string; partial: number; columns: string[] }[];
}

export async function describeTable(db: SqlDatabase, table: string): Promise<TableDescription> {
  const columns = await db.select<TableDescription["columns"][number]>(
    "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info($1) ORDER BY cid",
    [table],
  );
  const foreignKeys = await db.select<TableDescription["foreignKeys"][number]>(
    "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list($1) ORDER BY id, seq",
    [table],
  );
  const indexList = await db.select<{ name: string; unique: number; origin: string; partial: number }>(
    "SELECT name, \"unique\", origin, partial FROM pragma_index_list($1) ORDER BY name",
    [table],
  );
  const indexes = [];
  for (const index of indexList) {
    const parts = await db.select<{ name: string }>("SELECT name FROM pragma_index_info($1) ORDER BY seqno", [index.name]);
    indexes.push({ ...index, columns: parts.map((part) => part.name) });
  }
  return { columns, foreignKeys, indexes };
}

export async function describeTables(db: SqlDatabase, tables: readonly string[]): Promise<Record<string, TableDescription>> {
  const description: Record<string, TableDescription> = {};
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
