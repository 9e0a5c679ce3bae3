import type { SqlDatabase } from "../../db/database";
import { ensureAccountPartyTables, ensurePeriodChecklistTable } from "../../db/ensureTables";
import { isBookingDate } from "./bookingDates";

// Test support: the rules the double-entry ledger keeps after every write,
// checked straight from the stored rows. Each call returns a snapshot; hand it
// to the next call to check that posted rows stay as they were and nothing
// disappears.

interface BatchRow {
  id: string;
  booking_date: string;
  document_type: string;
  document_id: string | null;
  status: string;
  total_debit: number;
  total_credit: number;
  posted_at: string | null;
  reversal_of: string | null;
}

interface LineRow {
  id: string;
  batch_id: string;
  line_no: number;
  account: string;
  side: string;
  amount: number;
  tax_rate: number;
  tax_kind: string;
  party_type: string;
  party_id: string | null;
  description: string;
}

export interface LedgerSnapshot {
  batchIds: Set<string>;
  lineIds: Set<string>;
  posted: Map<string, string>;
}

const cents = (euros: number) => Math.round(euros * 100);

function fail(message: string): never {
  throw new Error(`Ledger invariant broken: ${message}`);
}

export async function assertLedgerInvariants(db: SqlDatabase, previous?: LedgerSnapshot): Promise<LedgerSnapshot> {
  await ensurePeriodChecklistTable(db);
  await ensureAccountPartyTables(db);
  const batches = await db.select<BatchRow>(
    "SELECT id, booking_date, document_type, document_id, status, total_debit, total_credit, posted_at, reversal_of FROM booking_batches",
  );
  const lines = await db.select<LineRow>(
    "SELECT id, batch_id, line_no, account, side, amount, tax_rate, tax_kind, party_type, party_id, description FROM booking_lines ORDER BY batch_id, line_no",
  );
  const periods = await db.select<{ id: string; period_key: string; start_date: string; end_date: string; status: string; closed_at: string | null }>(
    "SELECT id, period_key, start_date, end_date, status, closed_at FROM accounting_periods",
  );
  const parties = await db.select<{ account_number: number }>("SELECT account_number FROM account_parties");

  const linesOf = new Map<string, LineRow[]>();
  for (const line of lines) linesOf.set(line.batch_id, [...(linesOf.get(line.batch_id) ?? []), line]);
  const byId = new Map(batches.map((batch) => [batch.id, batch]));
  const closedByKey = new Map(periods.filter((p) => p.status === "closed").map((p) => [p.period_key, p]));

  let trialDebit = 0;
  let trialCredit = 0;
  const posted = new Map<string, string>();
  for (const batch of batches) {
    if (!isBookingDate(batch.booking_date)) fail(`batch ${batch.id} has date ${batch.booking_date}`);
    const own = linesOf.get(batch.id) ?? [];
    own.forEach((line, index) => {
      if (line.line_no !== index + 1) fail(`batch ${batch.id} line numbers are not 1..n`);
    });
    const debit = own.filter((l) => l.side === "debit").reduce((sum, l) => sum + cents(l.amount), 0);
    const credit = own.filter((l) => l.side === "credit").reduce((sum, l) => sum + cents(l.amount), 0);
    if (cents(batch.total_debit) !== debit || cents(batch.total_credit) !== credit) {
      fail(`batch ${batch.id} totals ${batch.total_debit}/${batch.total_credit} differ from its lines ${debit}/${credit} cents`);
    }
    if (batch.status !== "posted") continue;
    if (debit !== credit) fail(`posted batch ${batch.id} is unbalanced (${debit}/${credit} cents)`);
    const closed = closedByKey.get(batch.booking_date.slice(0, 7));
    if (closed && batch.posted_at && closed.closed_at && batch.posted_at > closed.closed_at) {
      fail(`batch ${batch.id} was posted into the closed period ${closed.period_key}`);
    }
    trialDebit += debit;
    trialCredit += credit;
    posted.set(batch.id, JSON.stringify([batch, own]));
    if (batch.reversal_of) {
      const original = linesOf.get(batch.reversal_of) ?? [];
      if (!byId.has(batch.reversal_of) || original.length !== own.length) fail(`counter-booking ${batch.id} does not mirror its batch`);
      original.forEach((line, index) => {
        const mirror = own[index];
        if (
          mirror.account !== line.account ||
          mirror.side === line.side ||
          cents(mirror.amount) !== cents(line.amount) ||
          mirror.party_id !== line.party_id ||
          mirror.description !== `STORNO: ${line.description}`
        ) {
          fail(`counter-booking ${batch.id} line ${index + 1} does not mirror its batch`);
        }
      });
    }
  }
  if (trialDebit !== trialCredit) fail(`trial balance ${trialDebit} debit / ${trialCredit} credit cents`);

  for (const carry of batches.filter((b) => b.document_type === "carry_forward")) {
    const period = periods.find((p) => p.id === carry.document_id);
    if (!period) fail(`carry-forward ${carry.id} names no period`);
    const balances = new Map<string, number>();
    for (const batch of batches) {
      if (batch.status !== "posted" || batch.booking_date < period.start_date || batch.booking_date > period.end_date) continue;
      for (const line of linesOf.get(batch.id) ?? []) {
        balances.set(line.account, (balances.get(line.account) ?? 0) + (line.side === "debit" ? 1 : -1) * cents(line.amount));
      }
    }
    const expected = [...balances].filter(([, balance]) => balance !== 0).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    const actual = (linesOf.get(carry.id) ?? []).map((l) => [l.account, (l.side === "debit" ? 1 : -1) * cents(l.amount)]);
    if (JSON.stringify(actual) !== JSON.stringify(expected)) fail(`carry-forward ${carry.id} differs from the balances of ${period.period_key}`);
  }

  const numbers = parties.map((p) => p.account_number);
  if (new Set(numbers).size !== numbers.length) fail("party account numbers repeat");

  const batchIds = new Set(batches.map((b) => b.id));
  const lineIds = new Set(lines.map((l) => l.id));
  if (previous) {
    for (const id of previous.batchIds) if (!batchIds.has(id)) fail(`batch ${id} disappeared`);
    for (const id of previous.lineIds) if (!lineIds.has(id)) fail(`line ${id} disappeared`);
    for (const [id, stored] of previous.posted) if (posted.get(id) !== stored) fail(`posted batch ${id} changed`);
  }
  return { batchIds, lineIds, posted };
}
