import { dbExecute, getDb, type SqlDatabase } from "../../db/database";
import { ensureAccountingPeriodTables } from "../../db/ensureTables";
import { periodBoundsOf } from "./bookingDates";

// The month gate every posting passes: a month's period is made the first
// time a booking needs it, and nothing is posted into a closed one.

export function periodClosedMessage(periodKey: string): string {
  return `Buchungsperiode ${periodKey} ist abgeschlossen.`;
}

// A condition for statements that post: true while the month of the date in
// `dateExpression` has no closed period. Checked inside the very statement
// that posts, so a close running at the same moment cannot let a posting in.
export function periodOpenCondition(dateExpression: string): string {
  return `NOT EXISTS (SELECT 1 FROM accounting_periods p WHERE p.period_key = substr(${dateExpression}, 1, 7) AND p.status = 'closed')`;
}

export async function ensureAccountingPeriod(date: string, db?: SqlDatabase): Promise<string> {
  const { periodKey, startDate, endDate } = periodBoundsOf(date);
  const handle = db ?? (await getDb());
  await ensureAccountingPeriodTables(handle);
  await dbExecute(
    handle,
    "INSERT INTO accounting_periods (id, period_key, start_date, end_date, status) VALUES ($1, $2, $3, $4, 'open') ON CONFLICT(period_key) DO NOTHING",
    [crypto.randomUUID(), periodKey, startDate, endDate],
  );
  return periodKey;
}

export async function isPeriodClosed(periodKey: string, db?: SqlDatabase): Promise<boolean> {
  const handle = db ?? (await getDb());
  const rows = await handle.select<{ status: string }>("SELECT status FROM accounting_periods WHERE period_key = $1", [periodKey]);
  return rows[0]?.status === "closed";
}

export async function assertPeriodOpen(date: string, db?: SqlDatabase): Promise<string> {
  const handle = db ?? (await getDb());
  const periodKey = await ensureAccountingPeriod(date, handle);
  if (await isPeriodClosed(periodKey, handle)) throw new Error(periodClosedMessage(periodKey));
  return periodKey;
}
