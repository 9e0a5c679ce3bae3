import { dbExecute, getDb } from "../../db/database";
import { ensureAccountingSettings, ensureExpenseAccountsTable, ensureOutputTaxAccounts } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";

// The accounts every booking reads (accounting_settings, one row) and the
// expense accounts agreed with the tax adviser (expense_accounts). Account
// numbers are free text and stored as entered; the firm's adviser decides them,
// so nothing here derives or presets a number.

export type ChartOfAccounts = "SKR03" | "SKR04";

export interface AccountingSettings {
  chart: string;
  receivableAccount: string;
  revenue19: string;
  revenue7: string;
  revenue0: string;
  inputTax19: string;
  inputTax7: string;
  expenseDefault: string;
  debtorStart: number;
  creditorStart: number;
}

export interface OutputTaxAccounts {
  outputTax19: string;
  outputTax7: string;
  outputTax0: string;
}

export type BookingSettings = AccountingSettings & OutputTaxAccounts & Record<string, unknown>;

export interface ExpenseAccount {
  id: string;
  accountNumber: string;
  name: string;
  active: boolean;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

export const DEFAULT_DEBTOR_START = 10000;
export const DEFAULT_CREDITOR_START = 70000;

export const defaultAccountingSettings: AccountingSettings = {
  chart: "SKR03",
  receivableAccount: "",
  revenue19: "",
  revenue7: "",
  revenue0: "",
  inputTax19: "",
  inputTax7: "",
  expenseDefault: "",
  debtorStart: DEFAULT_DEBTOR_START,
  creditorStart: DEFAULT_CREDITOR_START,
};

const SETTINGS_COLUMNS = `chart, receivable_account AS receivableAccount, revenue_19 AS revenue19, revenue_7 AS revenue7,
  revenue_0 AS revenue0, input_tax_19 AS inputTax19, input_tax_7 AS inputTax7, expense_default AS expenseDefault,
  debtor_start AS debtorStart, creditor_start AS creditorStart`;

export async function getAccountingSettings(): Promise<AccountingSettings> {
  const db = await getDb();
  await ensureAccountingSettings(db);
  const rows = await db.select<AccountingSettings>(`SELECT ${SETTINGS_COLUMNS} FROM accounting_settings WHERE id = 1`);
  return { ...defaultAccountingSettings, ...rows[0] };
}

// An emptied start field means "the usual range", not account number 0.
function rangeStart(value: unknown, fallback: number): number {
  if (value === null || value === undefined || value === "") return fallback;
  const number = Number(value);
  return Number.isFinite(number) && number !== 0 ? number : fallback;
}

export async function saveAccountingSettings(settings: Partial<AccountingSettings>): Promise<void> {
  const { errors } = validateAccountingSettings(settings);
  if (errors.length > 0) throw new Error(errors.join(" "));
  const db = await getDb();
  await ensureAccountingSettings(db);
  await dbExecute(
    db,
    `UPDATE accounting_settings SET chart = $1, receivable_account = $2, revenue_19 = $3, revenue_7 = $4, revenue_0 = $5,
       input_tax_19 = $6, input_tax_7 = $7, expense_default = $8, debtor_start = $9, creditor_start = $10 WHERE id = 1`,
    [
      settings.chart ?? "SKR03",
      settings.receivableAccount ?? "",
      settings.revenue19 ?? "",
      settings.revenue7 ?? "",
      settings.revenue0 ?? "",
      settings.inputTax19 ?? "",
      settings.inputTax7 ?? "",
      settings.expenseDefault ?? "",
      rangeStart(settings.debtorStart, DEFAULT_DEBTOR_START),
      rangeStart(settings.creditorStart, DEFAULT_CREDITOR_START),
    ],
  );
}

// The settings row with every column plus the names the posting rules read.
// The row is made first: reading it must not fail on a fresh database just
// because no settings page was opened yet.
export async function getBookingSettings(): Promise<BookingSettings | null> {
  const db = await getDb();
  await ensureOutputTaxAccounts(db);
  const rows = await db.select<BookingSettings>(
    `SELECT *, ${SETTINGS_COLUMNS}, output_tax_19 AS outputTax19, output_tax_7 AS outputTax7, output_tax_0 AS outputTax0
       FROM accounting_settings WHERE id = 1`,
  );
  return rows[0] ?? null;
}

export async function saveOutputTaxAccounts(accounts: Partial<OutputTaxAccounts>): Promise<void> {
  const db = await getDb();
  await ensureOutputTaxAccounts(db);
  await dbExecute(db, "UPDATE accounting_settings SET output_tax_19 = $1, output_tax_7 = $2, output_tax_0 = $3 WHERE id = 1", [
    accounts.outputTax19 ?? "",
    accounts.outputTax7 ?? "",
    accounts.outputTax0 ?? "",
  ]);
}

export function validateAccountingSettings(settings: Partial<AccountingSettings>): { ok: boolean; errors: string[] } {
  const errors = settings.chart === "SKR03" || settings.chart === "SKR04" ? [] : ["Kontenrahmen muss SKR03 oder SKR04 sein."];
  return { ok: errors.length === 0, errors };
}

interface ExpenseAccountRow {
  id: string;
  account_number: string;
  name: string;
  active: number;
  sort_order: number;
  created_at: string;
  updated_at: string;
}

function expenseAccountFromRow(row: ExpenseAccountRow): ExpenseAccount {
  return {
    id: row.id,
    accountNumber: row.account_number,
    name: row.name,
    active: row.active === 1,
    sortOrder: row.sort_order,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export async function listExpenseAccounts(): Promise<ExpenseAccount[]> {
  const db = await getDb();
  await ensureExpenseAccountsTable(db);
  const rows = await db.select<ExpenseAccountRow>(
    "SELECT * FROM expense_accounts WHERE active = 1 ORDER BY sort_order, account_number, name",
  );
  return rows.map(expenseAccountFromRow);
}

export const EXPENSE_ACCOUNT_REQUIRED_MESSAGE = "Kontonummer und Bezeichnung sind erforderlich.";

// Deactivated rows keep their number: an account once agreed with the adviser
// is never handed out again for something else.
export async function saveExpenseAccount(
  account: Partial<Omit<ExpenseAccount, "createdAt" | "updatedAt">>,
): Promise<string> {
  const accountNumber = String(account.accountNumber ?? "").trim();
  const name = String(account.name ?? "").trim();
  if (accountNumber === "" || name === "") throw new Error(EXPENSE_ACCOUNT_REQUIRED_MESSAGE);
  const db = await getDb();
  await ensureExpenseAccountsTable(db);
  const id = account.id || crypto.randomUUID();
  const now = nowIso();
  await dbExecute(
    db,
    `INSERT INTO expense_accounts (id, account_number, name, active, sort_order, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, $6, $6)
       ON CONFLICT(id) DO UPDATE SET account_number = excluded.account_number, name = excluded.name,
         active = excluded.active, sort_order = excluded.sort_order, updated_at = excluded.updated_at`,
    [id, accountNumber, name, account.active === false ? 0 : 1, Number(account.sortOrder) || 0, now],
  );
  return id;
}

export async function deactivateExpenseAccount(id: string): Promise<void> {
  const db = await getDb();
  await ensureExpenseAccountsTable(db);
  await dbExecute(db, "UPDATE expense_accounts SET active = 0, updated_at = $2 WHERE id = $1", [id, nowIso()]);
}
