import { dbExecute, getDb, type SqlStatement } from "../../db/database";
import { ensureCashBankTables } from "../../db/ensureChain";
import { isWholeCents, WHOLE_CENTS_TEXT } from "../../lib/money";
import { nowIso } from "../../lib/format";

// Bank accounts, cash boxes and the money movements booked on them. The only
// code that writes cash_bank_accounts and finance_transactions (apart from
// the reconciled mark, which follows the allocations of the payments area).
// Accounts and movements are never deleted; an account is deactivated.

export type CashBankAccountType = "bank" | "cash";
export type FinanceInvoiceType = "outgoing" | "incoming";

export interface CashBankAccount {
  id: string;
  name: string;
  accountType: CashBankAccountType;
  ledgerAccount: string;
  iban: string;
  active: boolean;
}

export interface FinanceTransaction {
  id: string;
  accountId: string;
  accountName: string;
  bookingDate: string;
  amount: number;
  text: string;
  reference: string;
  invoiceId: string | null;
  invoiceType: FinanceInvoiceType | null;
  reconciled: boolean;
}

export interface NewCashBankAccount {
  name: string;
  accountType: CashBankAccountType;
  id?: string;
  ledgerAccount?: string;
  iban?: string;
}

export interface NewFinanceTransaction {
  accountId: string;
  bookingDate: string;
  amount: number | string;
  text?: string;
  reference?: string;
  invoiceId?: string | null;
  invoiceType?: FinanceInvoiceType | null;
  reconciled?: boolean;
}

export const INVALID_AMOUNT_TEXT = "Bitte einen gültigen Betrag eingeben (z. B. 1234,56).";

interface AccountRow {
  id: string;
  name: string;
  account_type: string;
  ledger_account: string;
  iban: string;
  active: number;
}

export async function listCashBankAccounts(): Promise<CashBankAccount[]> {
  const db = await getDb();
  await ensureCashBankTables(db);
  const rows = await db.select<AccountRow>(
    "SELECT id, name, account_type, ledger_account, iban, active FROM cash_bank_accounts WHERE active = 1 ORDER BY name, created_at, id",
  );
  return rows.map((row) => ({
    id: row.id,
    name: row.name,
    accountType: row.account_type === "cash" ? "cash" : "bank",
    ledgerAccount: row.ledger_account ?? "",
    iban: row.iban ?? "",
    active: Number(row.active) === 1,
  }));
}

export async function createCashBankAccount(account: NewCashBankAccount): Promise<string> {
  const db = await getDb();
  await ensureCashBankTables(db);
  const id = account.id || crypto.randomUUID();
  await dbExecute(
    db,
    "INSERT INTO cash_bank_accounts (id, name, account_type, ledger_account, iban, active, created_at) VALUES ($1, $2, $3, $4, $5, 1, $6)",
    [id, account.name, account.accountType, account.ledgerAccount ?? "", account.iban ?? "", nowIso()],
  );
  return id;
}

export async function deactivateCashBankAccount(accountId: string): Promise<void> {
  const db = await getDb();
  await ensureCashBankTables(db);
  await dbExecute(db, "UPDATE cash_bank_accounts SET active = 0 WHERE id = $1", [accountId]);
}

// An amount that is no finite number (a blank text included, which Number
// would read as 0) is refused with the words of the entry fields rather than
// sent on as a missing value for the table to refuse.
export function requireAmount(value: number | string): number {
  const amount = typeof value === "number" ? value : value.trim() === "" ? Number.NaN : Number(value);
  if (!Number.isFinite(amount)) throw new Error(INVALID_AMOUNT_TEXT);
  if (!isWholeCents(amount)) throw new Error(WHOLE_CENTS_TEXT);
  return amount;
}

// The one INSERT of a movement, also sent inside the transactions of the
// payment pages that book money out together with its allocation.
export function financeTransactionInsertStatement(id: string, movement: NewFinanceTransaction & { amount: number }): SqlStatement {
  return {
    query:
      "INSERT INTO finance_transactions (id, account_id, booking_date, amount, text, reference, invoice_id, invoice_type, reconciled, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)",
    values: [
      id,
      movement.accountId,
      movement.bookingDate,
      movement.amount,
      movement.text ?? "",
      movement.reference ?? "",
      movement.invoiceId ?? null,
      movement.invoiceType ?? null,
      movement.reconciled === true ? 1 : 0,
      nowIso(),
    ],
  };
}

export async function createFinanceTransaction(movement: NewFinanceTransaction): Promise<string> {
  const amount = requireAmount(movement.amount);
  const db = await getDb();
  await ensureCashBankTables(db);
  const id = crypto.randomUUID();
  const statement = financeTransactionInsertStatement(id, { ...movement, amount });
  await dbExecute(db, statement.query, statement.values);
  return id;
}

interface MovementRow {
  id: string;
  account_id: string;
  account_name: string;
  booking_date: string;
  amount: number;
  text: string;
  reference: string;
  invoice_id: string | null;
  invoice_type: string | null;
  reconciled: number;
}

// Deactivated accounts included; a movement whose account row is missing is
// not listed. Dates are compared as text (year-month-day).
export function listFinanceTransactions(fromDate: string, toDate: string): Promise<FinanceTransaction[]> {
  return selectMovements("", [fromDate, toDate]);
}

// The incoming movements not marked reconciled, as listFinanceTransactions
// would list them: what is left to match, read without the years of settled
// movements.
export function listUnreconciledIncoming(fromDate: string, toDate: string): Promise<FinanceTransaction[]> {
  return selectMovements(" AND t.reconciled IS NOT 1 AND t.amount > 0", [fromDate, toDate]);
}

// The outgoing movements (amount below 0), as listFinanceTransactions would
// list them: the payments side, read without the years of incoming ones.
export function listOutgoingMovements(fromDate: string, toDate: string): Promise<FinanceTransaction[]> {
  return selectMovements(" AND t.amount < 0", [fromDate, toDate]);
}

async function selectMovements(condition: string, values: [fromDate: string, toDate: string]): Promise<FinanceTransaction[]> {
  const db = await getDb();
  await ensureCashBankTables(db);
  const rows = await db.select<MovementRow>(
    "SELECT t.id, t.account_id, a.name AS account_name, t.booking_date, t.amount, t.text, t.reference, t.invoice_id, t.invoice_type, t.reconciled " +
      "FROM finance_transactions t JOIN cash_bank_accounts a ON a.id = t.account_id " +
      `WHERE t.booking_date >= $1 AND t.booking_date <= $2${condition} ORDER BY t.booking_date DESC, t.created_at DESC, t.id`,
    values,
  );
  return rows.map((row) => ({
    id: row.id,
    accountId: row.account_id,
    accountName: row.account_name,
    bookingDate: row.booking_date,
    amount: Number(row.amount),
    text: row.text ?? "",
    reference: row.reference ?? "",
    invoiceId: row.invoice_id,
    invoiceType: row.invoice_type === "outgoing" || row.invoice_type === "incoming" ? row.invoice_type : null,
    reconciled: Number(row.reconciled) === 1,
  }));
}

export const cashBankRepository = {
  listCashBankAccounts,
  createCashBankAccount,
  deactivateCashBankAccount,
  createFinanceTransaction,
  listFinanceTransactions,
};
