import { dbExecute, getDb } from "../../db/database";
import { ensurePaymentAllocationTables } from "../../db/ensureChain";
import { nowIso } from "../../lib/format";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { requireAmount } from "./cashBank";

// Owns cash_closings: one closing per cash box and day, saved again as often
// as the day's count is corrected, never deleted.

export interface CashClosing {
  id: string;
  accountId: string;
  closingDate: string;
  openingBalance: number;
  income: number;
  expense: number;
  calculatedBalance: number;
  countedBalance: number;
  difference: number;
  note: string;
  createdAt: string;
}

export interface NewCashClosing {
  id?: string;
  accountId: string;
  closingDate: string;
  openingBalance: number | string;
  income: number | string;
  expense: number | string;
  calculatedBalance: number | string;
  countedBalance: number | string;
  difference: number | string;
  note?: string;
}

// Stored amounts are whole cents in euros.
function storedAmount(value: number | string): number {
  return centsToEuros(eurosToCents(requireAmount(value)));
}

export async function saveCashClosing(closing: NewCashClosing): Promise<string> {
  const amounts = [
    closing.openingBalance,
    closing.income,
    closing.expense,
    closing.calculatedBalance,
    closing.countedBalance,
    closing.difference,
  ].map(storedAmount);
  const db = await getDb();
  await ensurePaymentAllocationTables(db);
  const id = closing.id || crypto.randomUUID();
  await dbExecute(
    db,
    "INSERT INTO cash_closings (id, account_id, closing_date, opening_balance, income, expense, calculated_balance, counted_balance, difference, note, created_at) " +
      "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) ON CONFLICT(account_id, closing_date) DO UPDATE SET " +
      "opening_balance = excluded.opening_balance, income = excluded.income, expense = excluded.expense, calculated_balance = excluded.calculated_balance, " +
      "counted_balance = excluded.counted_balance, difference = excluded.difference, note = excluded.note",
    [id, closing.accountId, closing.closingDate, ...amounts, closing.note ?? "", nowIso()],
  );
  return id;
}

interface ClosingRow {
  id: string;
  account_id: string;
  closing_date: string;
  opening_balance: number;
  income: number;
  expense: number;
  calculated_balance: number;
  counted_balance: number;
  difference: number;
  note: string;
  created_at: string;
}

export async function listCashClosings(accountId: string): Promise<CashClosing[]> {
  const db = await getDb();
  await ensurePaymentAllocationTables(db);
  const rows = await db.select<ClosingRow>(
    "SELECT id, account_id, closing_date, opening_balance, income, expense, calculated_balance, counted_balance, difference, note, created_at " +
      "FROM cash_closings WHERE account_id = $1 ORDER BY closing_date DESC",
    [accountId],
  );
  return rows.map((row) => ({
    id: row.id,
    accountId: row.account_id,
    closingDate: row.closing_date,
    openingBalance: Number(row.opening_balance),
    income: Number(row.income),
    expense: Number(row.expense),
    calculatedBalance: Number(row.calculated_balance),
    countedBalance: Number(row.counted_balance),
    difference: Number(row.difference),
    note: row.note ?? "",
    createdAt: row.created_at,
  }));
}

export const cashClosingRepository = { saveCashClosing, listCashClosings };
