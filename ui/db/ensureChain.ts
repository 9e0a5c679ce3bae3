import { dbExecute, type SqlDatabase } from "./database";
import { addColumnTolerant, executeInOrder } from "./ensureSupport";

// The one chain of ensure functions of banking, payments, sign-in and
// accounting: every member first awaits the member before it with the same
// handle, then sends its own statements. Calling a member therefore brings all
// tables of the members before it into being as well.
//
// Column order of the tables inserted by position (cash_bank_accounts,
// finance_transactions, payment_split_groups, refunds_credits) is binding.

// --- 1: cash and bank accounts ---------------------------------------------

const CASH_BANK_ACCOUNTS_SQL =
  "CREATE TABLE IF NOT EXISTS cash_bank_accounts(id TEXT PRIMARY KEY,name TEXT NOT NULL,account_type TEXT NOT NULL,ledger_account TEXT NOT NULL DEFAULT '',iban TEXT NOT NULL DEFAULT '',active INTEGER NOT NULL DEFAULT 1,created_at TEXT NOT NULL)";
const FINANCE_TRANSACTIONS_SQL =
  "CREATE TABLE IF NOT EXISTS finance_transactions(id TEXT PRIMARY KEY,account_id TEXT NOT NULL,booking_date TEXT NOT NULL,amount REAL NOT NULL,text TEXT NOT NULL DEFAULT '',reference TEXT NOT NULL DEFAULT '',invoice_id TEXT,invoice_type TEXT,reconciled INTEGER NOT NULL DEFAULT 0,created_at TEXT NOT NULL)";

export async function ensureCashBankTables(db: SqlDatabase): Promise<void> {
  await executeInOrder(db, [CASH_BANK_ACCOUNTS_SQL, FINANCE_TRANSACTIONS_SQL]);
}

// --- 2: payment allocations and cash closings -----------------------------

const PAYMENT_ALLOCATIONS_SQL =
  "CREATE TABLE IF NOT EXISTS payment_allocations(id TEXT PRIMARY KEY,transaction_id TEXT NOT NULL,invoice_id TEXT NOT NULL,invoice_type TEXT NOT NULL,allocated_amount REAL NOT NULL,allocation_date TEXT NOT NULL,created_at TEXT NOT NULL)";
const CASH_CLOSINGS_SQL =
  "CREATE TABLE IF NOT EXISTS cash_closings(id TEXT PRIMARY KEY,account_id TEXT NOT NULL,closing_date TEXT NOT NULL,opening_balance REAL NOT NULL,income REAL NOT NULL,expense REAL NOT NULL,calculated_balance REAL NOT NULL,counted_balance REAL NOT NULL,difference REAL NOT NULL,note TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL,UNIQUE(account_id, closing_date))";

export async function ensurePaymentAllocationTables(db: SqlDatabase): Promise<void> {
  await ensureCashBankTables(db);
  await executeInOrder(db, [PAYMENT_ALLOCATIONS_SQL, CASH_CLOSINGS_SQL]);
}

// --- 3: bank statement imports --------------------------------------------

const BANK_IMPORT_BATCHES_SQL =
  "CREATE TABLE IF NOT EXISTS bank_import_batches(id TEXT PRIMARY KEY,account_id TEXT NOT NULL,file_name TEXT NOT NULL,file_type TEXT NOT NULL,imported_count INTEGER NOT NULL DEFAULT 0,duplicate_count INTEGER NOT NULL DEFAULT 0,created_at TEXT NOT NULL)";
const BANK_IMPORT_FINGERPRINTS_SQL =
  "CREATE TABLE IF NOT EXISTS bank_import_fingerprints(fingerprint TEXT PRIMARY KEY,transaction_id TEXT NOT NULL,batch_id TEXT NOT NULL,created_at TEXT NOT NULL)";

export async function ensureBankImportTables(db: SqlDatabase): Promise<void> {
  await ensurePaymentAllocationTables(db);
  await executeInOrder(db, [BANK_IMPORT_BATCHES_SQL, BANK_IMPORT_FINGERPRINTS_SQL]);
}

// --- 4: split payments, refunds and credits -------------------------------

const PAYMENT_SPLIT_GROUPS_SQL =
  "CREATE TABLE IF NOT EXISTS payment_split_groups(id TEXT PRIMARY KEY,transaction_id TEXT NOT NULL,total_amount REAL NOT NULL,allocated_amount REAL NOT NULL DEFAULT 0,status TEXT NOT NULL DEFAULT 'open',created_at TEXT NOT NULL)";
const REFUNDS_CREDITS_SQL =
  "CREATE TABLE IF NOT EXISTS refunds_credits(id TEXT PRIMARY KEY,kind TEXT NOT NULL,invoice_id TEXT,invoice_type TEXT,booking_date TEXT NOT NULL,amount REAL NOT NULL,text TEXT NOT NULL DEFAULT '',transaction_id TEXT,created_at TEXT NOT NULL)";

export async function ensureSplitAndRefundTables(db: SqlDatabase): Promise<void> {
  await ensureBankImportTables(db);
  await executeInOrder(db, [PAYMENT_SPLIT_GROUPS_SQL, REFUNDS_CREDITS_SQL]);
}

// --- 5: payment proposals --------------------------------------------------

const PAYMENT_PROPOSALS_SQL =
  "CREATE TABLE IF NOT EXISTS payment_proposals(id TEXT PRIMARY KEY,invoice_id TEXT NOT NULL,supplier TEXT NOT NULL,invoice_number TEXT NOT NULL,due_date TEXT NOT NULL,amount REAL NOT NULL,iban TEXT NOT NULL DEFAULT '',bic TEXT NOT NULL DEFAULT '',purpose TEXT NOT NULL DEFAULT '',status TEXT NOT NULL DEFAULT 'draft',approved_at TEXT,created_at TEXT NOT NULL,UNIQUE(invoice_id))";

export async function ensurePaymentProposalTable(db: SqlDatabase): Promise<void> {
  await ensureSplitAndRefundTables(db);
  await dbExecute(db, PAYMENT_PROPOSALS_SQL);
}

// --- 6: suppliers and approvals --------------------------------------------

const SUPPLIERS_MASTER_SQL =
  "CREATE TABLE IF NOT EXISTS suppliers_master(id TEXT PRIMARY KEY,name TEXT NOT NULL UNIQUE,street TEXT NOT NULL DEFAULT '',postal_code TEXT NOT NULL DEFAULT '',city TEXT NOT NULL DEFAULT '',country_code TEXT NOT NULL DEFAULT 'DE',iban TEXT NOT NULL DEFAULT '',bic TEXT NOT NULL DEFAULT '',email TEXT NOT NULL DEFAULT '',creditor_account TEXT NOT NULL DEFAULT '',active INTEGER NOT NULL DEFAULT 1,created_at TEXT NOT NULL,updated_at TEXT NOT NULL)";
const PAYMENT_APPROVALS_SQL =
  "CREATE TABLE IF NOT EXISTS payment_approvals(id TEXT PRIMARY KEY,proposal_id TEXT NOT NULL,stage INTEGER NOT NULL,approver TEXT NOT NULL,approved_at TEXT NOT NULL,UNIQUE(proposal_id,stage))";

export async function ensureSupplierTables(db: SqlDatabase): Promise<void> {
  await ensurePaymentProposalTable(db);
  await executeInOrder(db, [SUPPLIERS_MASTER_SQL, PAYMENT_APPROVALS_SQL]);
}

// --- 7 to 11: users, security settings, security log, sessions ------------

const APP_USERS_SQL =
  "CREATE TABLE IF NOT EXISTS app_users(id TEXT PRIMARY KEY,username TEXT NOT NULL UNIQUE,display_name TEXT NOT NULL,role TEXT NOT NULL DEFAULT 'employee',password_hash TEXT NOT NULL,password_salt TEXT NOT NULL,active INTEGER NOT NULL DEFAULT 1,created_at TEXT NOT NULL,last_login_at TEXT)";

export async function ensureUserTable(db: SqlDatabase): Promise<void> {
  await ensureSupplierTables(db);
  await dbExecute(db, APP_USERS_SQL);
}

const APP_SECURITY_SETTINGS_SQL =
  "CREATE TABLE IF NOT EXISTS app_security_settings(id INTEGER PRIMARY KEY CHECK(id=1),setup_complete INTEGER NOT NULL DEFAULT 0,login_required INTEGER NOT NULL DEFAULT 0,updated_at TEXT NOT NULL)";
const APP_SECURITY_SETTINGS_SEED_SQL =
  "INSERT OR IGNORE INTO app_security_settings(id,setup_complete,login_required,updated_at) VALUES(1,0,0,$1)";

export async function ensureSecuritySettings(db: SqlDatabase): Promise<void> {
  await ensureUserTable(db);
  await dbExecute(db, APP_SECURITY_SETTINGS_SQL);
  await dbExecute(db, APP_SECURITY_SETTINGS_SEED_SQL, [new Date().toISOString()]);
}

const SECURITY_AUDIT_LOG_SQL =
  "CREATE TABLE IF NOT EXISTS security_audit_log(id TEXT PRIMARY KEY,user_id TEXT,username TEXT,event_type TEXT NOT NULL,detail TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL)";

export async function ensureSecurityAuditTable(db: SqlDatabase): Promise<void> {
  await ensureSecuritySettings(db);
  await dbExecute(db, SECURITY_AUDIT_LOG_SQL);
  await addColumnTolerant(db, "ALTER TABLE app_users ADD COLUMN failed_attempts INTEGER NOT NULL DEFAULT 0");
  await addColumnTolerant(db, "ALTER TABLE app_users ADD COLUMN locked_until TEXT");
}

export const APP_USERS_PASSWORD_ALGO_SQL =
  "ALTER TABLE app_users ADD COLUMN password_algo TEXT NOT NULL DEFAULT 'legacy-sha256'";

// Also sent by the creation of a user right before its insert, so that the
// first administrator can be stored on a database whose sessions never ran.
export function addPasswordAlgoColumn(db: SqlDatabase): Promise<void> {
  return addColumnTolerant(db, APP_USERS_PASSWORD_ALGO_SQL);
}

const AUTH_SESSIONS_SQL =
  "CREATE TABLE IF NOT EXISTS auth_sessions(id TEXT PRIMARY KEY,user_id TEXT NOT NULL,created_at TEXT NOT NULL,last_seen_at TEXT NOT NULL,revoked_at TEXT)";

export async function ensureSessionTable(db: SqlDatabase): Promise<void> {
  await ensureSecurityAuditTable(db);
  await addPasswordAlgoColumn(db);
  await dbExecute(db, AUTH_SESSIONS_SQL);
}

export async function ensureMustChangePasswordColumn(db: SqlDatabase): Promise<void> {
  await ensureSessionTable(db);
  await addColumnTolerant(db, "ALTER TABLE app_users ADD COLUMN must_change_password INTEGER NOT NULL DEFAULT 0");
}

// --- 12 to 15: SEPA validation, export, bank returns, payment cases -------

const SEPA_VALIDATION_PROFILES_SQL =
  "CREATE TABLE IF NOT EXISTS sepa_validation_profiles(id TEXT PRIMARY KEY,name TEXT NOT NULL UNIQUE,message_type TEXT NOT NULL DEFAULT 'pain.001',schema_version TEXT NOT NULL,xsd_path TEXT NOT NULL DEFAULT '',active INTEGER NOT NULL DEFAULT 1,note TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL,updated_at TEXT NOT NULL)";
const SEPA_VALIDATION_REPORTS_SQL =
  "CREATE TABLE IF NOT EXISTS sepa_validation_reports(id TEXT PRIMARY KEY,profile_id TEXT,created_at TEXT NOT NULL,valid INTEGER NOT NULL,error_count INTEGER NOT NULL DEFAULT 0,warning_count INTEGER NOT NULL DEFAULT 0,report TEXT NOT NULL,xml_name TEXT NOT NULL DEFAULT '')";

export async function ensureSepaValidationTables(db: SqlDatabase): Promise<void> {
  await ensureMustChangePasswordColumn(db);
  await executeInOrder(db, [SEPA_VALIDATION_PROFILES_SQL, SEPA_VALIDATION_REPORTS_SQL]);
}

const SEPA_EXPORT_BATCHES_SQL =
  "CREATE TABLE IF NOT EXISTS sepa_export_batches(id TEXT PRIMARY KEY,profile_id TEXT,execution_date TEXT NOT NULL,file_name TEXT NOT NULL,payment_count INTEGER NOT NULL,total_amount REAL NOT NULL,status TEXT NOT NULL DEFAULT 'exported',created_at TEXT NOT NULL,validation_report_id TEXT)";

export async function ensureSepaExportTables(db: SqlDatabase): Promise<void> {
  await ensureSepaValidationTables(db);
  await addColumnTolerant(db, "ALTER TABLE payment_proposals ADD COLUMN execution_date TEXT");
  await addColumnTolerant(db, "ALTER TABLE payment_proposals ADD COLUMN end_to_end_id TEXT");
  await addColumnTolerant(db, "ALTER TABLE payment_proposals ADD COLUMN export_batch_id TEXT");
  await dbExecute(db, SEPA_EXPORT_BATCHES_SQL);
}

const SEPA_BANK_RETURNS_SQL =
  "CREATE TABLE IF NOT EXISTS sepa_bank_returns(id TEXT PRIMARY KEY,proposal_id TEXT,end_to_end_id TEXT NOT NULL,status_code TEXT,bank_reference TEXT,amount REAL,booking_date TEXT,raw_status TEXT,created_at TEXT NOT NULL,UNIQUE(end_to_end_id,status_code,bank_reference))";

export async function ensureSepaBankReturnTable(db: SqlDatabase): Promise<void> {
  await ensureSepaExportTables(db);
  await dbExecute(db, SEPA_BANK_RETURNS_SQL);
}

const PAYMENT_CASES_SQL =
  "CREATE TABLE IF NOT EXISTS payment_cases(id TEXT PRIMARY KEY,proposal_id TEXT UNIQUE,invoice_id TEXT,export_batch_id TEXT,end_to_end_id TEXT,finance_transaction_id TEXT,status TEXT NOT NULL DEFAULT 'prepared',paid_amount REAL NOT NULL DEFAULT 0,reversed_amount REAL NOT NULL DEFAULT 0,created_at TEXT NOT NULL,updated_at TEXT NOT NULL)";
const PAYMENT_CASE_EVENTS_SQL =
  "CREATE TABLE IF NOT EXISTS payment_case_events(id TEXT PRIMARY KEY,case_id TEXT NOT NULL,event_type TEXT NOT NULL,amount REAL NOT NULL DEFAULT 0,reference TEXT,detail TEXT,created_at TEXT NOT NULL)";

export async function ensurePaymentCaseTables(db: SqlDatabase): Promise<void> {
  await ensureSepaBankReturnTable(db);
  await executeInOrder(db, [PAYMENT_CASES_SQL, PAYMENT_CASE_EVENTS_SQL]);
}

// --- 16 to 20: double-entry bookings and accounting periods ---------------

const BOOKING_BATCHES_SQL =
  "CREATE TABLE IF NOT EXISTS booking_batches(id TEXT PRIMARY KEY,booking_date TEXT NOT NULL,document_type TEXT NOT NULL,document_id TEXT,reference TEXT NOT NULL DEFAULT '',text TEXT NOT NULL DEFAULT '',status TEXT NOT NULL DEFAULT 'draft',total_debit REAL NOT NULL DEFAULT 0,total_credit REAL NOT NULL DEFAULT 0,created_at TEXT NOT NULL,posted_at TEXT)";
const BOOKING_LINES_SQL =
  "CREATE TABLE IF NOT EXISTS booking_lines(id TEXT PRIMARY KEY,batch_id TEXT NOT NULL,line_no INTEGER NOT NULL,account TEXT NOT NULL,side TEXT NOT NULL CHECK(side IN ('debit','credit')),amount REAL NOT NULL,tax_rate REAL NOT NULL DEFAULT 0,tax_kind TEXT NOT NULL DEFAULT '',party_type TEXT NOT NULL DEFAULT '',party_id TEXT,description TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL,UNIQUE(batch_id,line_no))";

export async function ensureBookingTables(db: SqlDatabase): Promise<void> {
  await ensurePaymentCaseTables(db);
  await executeInOrder(db, [BOOKING_BATCHES_SQL, BOOKING_LINES_SQL]);
}

const BOOKING_LINKS_SQL =
  "CREATE TABLE IF NOT EXISTS booking_links(id TEXT PRIMARY KEY,source_type TEXT NOT NULL,source_id TEXT NOT NULL,booking_batch_id TEXT NOT NULL,link_type TEXT NOT NULL DEFAULT 'primary',created_at TEXT NOT NULL,UNIQUE(source_type,source_id,link_type))";

// The output-tax columns belong to accounting_settings, which only
// ensureAccountingSettings creates; until it has run the adds find no table.
// Whoever reads or writes these columns runs ensureOutputTaxAccounts instead.
export async function ensureBookingLinkTables(db: SqlDatabase): Promise<void> {
  await ensureBookingTables(db);
  for (const column of ["output_tax_19", "output_tax_7", "output_tax_0"]) {
    await addColumnTolerant(db, `ALTER TABLE accounting_settings ADD COLUMN ${column} TEXT NOT NULL DEFAULT ''`, {
      tableMayBeMissing: true,
    });
  }
  await dbExecute(db, BOOKING_LINKS_SQL);
}

const LEGACY_BOOKING_MIGRATIONS_SQL =
  "CREATE TABLE IF NOT EXISTS legacy_booking_migrations(legacy_id TEXT PRIMARY KEY,booking_batch_id TEXT NOT NULL,migrated_at TEXT NOT NULL,note TEXT NOT NULL DEFAULT '')";

export async function ensureLegacyBookingMigrationTable(db: SqlDatabase): Promise<void> {
  await ensureBookingLinkTables(db);
  await dbExecute(db, LEGACY_BOOKING_MIGRATIONS_SQL);
}

const ACCOUNTING_PERIODS_SQL =
  "CREATE TABLE IF NOT EXISTS accounting_periods(id TEXT PRIMARY KEY,period_key TEXT NOT NULL UNIQUE,start_date TEXT NOT NULL,end_date TEXT NOT NULL,status TEXT NOT NULL DEFAULT 'open',closed_at TEXT,closed_by TEXT,note TEXT NOT NULL DEFAULT '')";
const PERIOD_CLOSE_LOG_SQL =
  "CREATE TABLE IF NOT EXISTS period_close_log(id TEXT PRIMARY KEY,period_id TEXT NOT NULL,event_type TEXT NOT NULL,user_name TEXT,detail TEXT NOT NULL DEFAULT '',created_at TEXT NOT NULL)";

export async function ensureAccountingPeriodTables(db: SqlDatabase): Promise<void> {
  await ensureLegacyBookingMigrationTable(db);
  await executeInOrder(db, [ACCOUNTING_PERIODS_SQL, PERIOD_CLOSE_LOG_SQL]);
  await addColumnTolerant(db, "ALTER TABLE booking_batches ADD COLUMN reversal_of TEXT");
}

const PERIOD_CHECKLIST_SQL =
  "CREATE TABLE IF NOT EXISTS period_checklist(id TEXT PRIMARY KEY,period_id TEXT NOT NULL,item_key TEXT NOT NULL,label TEXT NOT NULL,checked INTEGER NOT NULL DEFAULT 0,checked_at TEXT,checked_by TEXT,UNIQUE(period_id,item_key))";

export async function ensurePeriodChecklistTable(db: SqlDatabase): Promise<void> {
  await ensureAccountingPeriodTables(db);
  await dbExecute(db, PERIOD_CHECKLIST_SQL);
}
