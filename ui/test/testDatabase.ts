import Database from "better-sqlite3";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setInvokeImplementation, type InvokeArgs, type InvokeOptions } from "../db/bridge";
import { getDb, resetDbHandle, type SqlDatabase } from "../db/database";
import * as ensure from "../db/ensureTables";
import { resetMigrationRun, runMigrations } from "../db/migrations";
import { applyRestoreStatusResult } from "../db/restoreGuard";
import { invokeNative } from "./nativeCli";
import { invokeNativeAsync } from "./nativeCliAsync";
import { createNodeSqlPlugin, type NodeSqlPlugin } from "./nodeSqlPlugin";

// A real database for tests of the web interface: a private folder that the
// Node SQL plugin and the native command tool both see as the user's home, so
// "sqlite:kovarin.db" and the native commands open the same kovarin.db.
//
//   const t = await openTestDatabase({ migrate: true });
//   … getDb() / repository calls …
//   t.dispose();

export interface InvokeCall {
  command: string;
  args: InvokeArgs;
}

export type InvokeHook = (command: string, args: InvokeArgs, next: () => Promise<unknown>) => Promise<unknown>;

export interface TestDatabase {
  readonly root: string;
  // <root>/config/de.kovarin.desktop, where kovarin.db lives.
  readonly configDir: string;
  readonly databasePath: string;
  // HOME and XDG_* for native commands.
  readonly env: Record<string, string>;
  readonly plugin: NodeSqlPlugin;
  // Every command sent through `invoke`, in order, plugin and native alike.
  readonly calls: InvokeCall[];
  // Lets a test answer or fail single commands itself; `next` sends it on.
  hook: InvokeHook | null;
  dispose(): void;
}

export interface TestDatabaseOptions {
  // Run the full migration before handing the database over.
  migrate?: boolean;
  // Start from a copy of this database file.
  copyFrom?: string;
}

const SLOW_COMMANDS = new Set([
  "export_html_pdf",
  "preview_html_pdf",
  "export_journal_pdf",
  "print_html",
  "print_pdf",
  "create_zugferd_pdfa3",
  "validate_zugferd_xml",
]);

export async function openTestDatabase(options: TestDatabaseOptions = {}): Promise<TestDatabase> {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-db-"));
  fs.chmodSync(root, 0o700);
  const configDir = path.join(root, "config", "de.kovarin.desktop");
  fs.mkdirSync(configDir, { recursive: true });
  const databasePath = path.join(configDir, "kovarin.db");
  if (options.copyFrom) fs.copyFileSync(options.copyFrom, databasePath, fs.constants.COPYFILE_EXCL);
  const env = {
    HOME: root,
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_DATA_HOME: path.join(root, "data"),
  };
  const plugin = createNodeSqlPlugin(configDir);
  const calls: InvokeCall[] = [];

  const testDatabase: TestDatabase = {
    root,
    configDir,
    databasePath,
    env,
    plugin,
    calls,
    hook: null,
    dispose() {
      setInvokeImplementation(null);
      resetDbHandle();
      resetMigrationRun();
      plugin.close();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };

  // Paths the save dialog answered, as the window's bridge records them.
  const saveTargets: string[] = [];
  // The converters, CUPS and Java run for seconds, longer still on a busy
  // machine; a test worker blocked that long misses Vitest's own messages
  // and the run ends with a timeout although every test passed. The quick
  // commands stay synchronous, as the tests' timing expects.
  const send = (command: string, args: InvokeArgs, options?: InvokeOptions) =>
    command.startsWith("plugin:")
      ? plugin.invoke(command, args, options)
      : SLOW_COMMANDS.has(command)
        ? invokeNativeAsync(command, args, env, saveTargets)
        : invokeNative(command, args, env, saveTargets);
  setInvokeImplementation(async (command, args, options) => {
    calls.push({ command, args });
    const hook = testDatabase.hook;
    const answer = await (hook ? hook(command, args, () => send(command, args, options)) : send(command, args, options));
    if (command === "plugin:dialog|save" && typeof answer === "string") saveTargets.push(answer);
    return answer;
  });
  resetDbHandle();
  resetMigrationRun();
  // Without a window the restore guard blocks until told otherwise; a fresh
  // test starts as a page whose native answer said "no restore happened".
  applyRestoreStatusResult({ ok: true, restartRequired: false });

  if (options.migrate) await runMigrations();
  return testDatabase;
}

// The SQL text of a recorded plugin call ("" for other commands).
export function callQuery(call: InvokeCall): string {
  const args = call.args as Record<string, unknown>;
  return typeof args.query === "string" ? args.query : "";
}

// The harness of the ensure functions: a database without the migration, every
// SQL statement sent through the bridge logged, and hooks to make chosen
// statements fail the way a busy or broken database would.

export interface LoggedStatement {
  command: "execute" | "select";
  query: string;
}

export interface EnsureTestDatabase {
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

export async function openEnsureTestDatabase(): Promise<EnsureTestDatabase> {
  const base = await openTestDatabase();
  const log: LoggedStatement[] = [];
  const failures: { match: (query: string) => boolean; message: string }[] = [];
  const hooks: { match: (query: string) => boolean; action: () => void }[] = [];
  let rawConnection: Database.Database | null = null;
  const raw = () => (rawConnection ??= new Database(base.databasePath));

  base.hook = async (command, args, next) => {
    const nativeStep = NATIVE_REBUILD_STEPS[command];
    if (nativeStep !== undefined) {
      // The native rebuilds turn the article and service numbers of materials
      // and service_catalog into text; no table described here is touched, so
      // these tests only record the step as the native side would.
      raw().prepare("INSERT OR IGNORE INTO schema_migrations (version) VALUES (?)").run(nativeStep);
      return null;
    }
    if (command === "plugin:sql|execute" || command === "plugin:sql|select") {
      const query = callQuery({ command, args });
      log.push({ command: command === "plugin:sql|execute" ? "execute" : "select", query });
      const failure = failures.find((entry) => entry.match(query));
      if (failure) throw failure.message;
      const hookIndex = hooks.findIndex((entry) => entry.match(query));
      if (hookIndex >= 0) hooks.splice(hookIndex, 1)[0].action();
    }
    return next();
  };
  const db = await getDb();

  return {
    db,
    file: base.databasePath,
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
    raw,
    close() {
      rawConnection?.close();
      base.dispose();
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
