import { dbExecute, dbTransaction, getDb, type SqlDatabase, type SqlStatement } from "../../db/database";
import { ensurePaymentCaseTables } from "../../db/ensureChain";
import { runStepsPaused, taskBudget } from "../../lib/nextTask";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { ensureAllocationTables, writeCheckedAllocation, type EnsuredAllocationTables } from "../payments/allocationStatements";
import { LOOKUP_ITEMS, keyText, proposalsByEndToEndId, recordedKeys, type ReturnKey } from "./bankReturnLookups";
import {
  CLASS_STATES,
  classifySepaStatus,
  proposalStatusStatement,
  returnInsertStatement,
  type BankProposalState,
  type BankReturnLine,
  type BankReturnProposal,
  type BankStatusImportResult,
  type MatchedBankStatus,
  type SepaStatusClass,
} from "./bankReturns";
import { bankStatusLines, type ReportLine } from "./bankStatusLines";
import { acceptPaymentCaseStatements, bankReturnTransactionId, reversePaymentCaseStatements } from "./paymentCases";

// A report line of a status file is applied whole or not at all, in one
// write with the lines beside it: its history row, the proposal's state and
// the payment case's allocation, totals and event. Its key (end-to-end id,
// status code, bank reference) is recorded with it, so of a line already
// read, in this file or an earlier one, only the proposal's state is set
// again: nothing is allocated or taken back twice, and after a failure half
// way a second read applies only the rest.

// Whether a line's write is built from what the file holds at the time:
// an acceptance with an amount and a return read their case, invoice and
// allocations first; every other line writes its history row and its
// proposal's state alone.
function readsBeforeWriting(statusClass: SepaStatusClass, line: ReportLine): boolean {
  return statusClass === "reversed" || (statusClass === "accepted" && line.amount > 0);
}

// Lines written together at most: while the statements of 500 acceptances
// went over in one write the window paused a second, with 100 less than
// half of that, and the import took no longer.
const WRITE_LINES = 100;

async function lineStatements(
  db: SqlDatabase,
  proposal: BankReturnProposal,
  line: ReportLine,
  record: BankReturnLine,
  ensured: EnsuredAllocationTables,
): Promise<{ statements: SqlStatement[]; state: BankProposalState; reversed?: number }> {
  const statusClass = classifySepaStatus(line.statusCode);
  const statements: SqlStatement[] = [returnInsertStatement(record)];
  if (statusClass === "reversed") {
    const amount = line.amount !== 0 ? line.amount : proposal.amount;
    statements.push(proposalStatusStatement(proposal.id, "bank_reported"));
    // Ends with the proposal's bank_reversed state and the case's event.
    const reversal = await reversePaymentCaseStatements(db, proposal.id, amount, line.bankReference, `Bankstatus ${line.statusCode}`, ensured);
    statements.push(...reversal.statements);
    return { statements, state: "bank_reversed", reversed: reversal.reversed };
  }
  const state = CLASS_STATES[statusClass];
  statements.push(proposalStatusStatement(proposal.id, state));
  if (readsBeforeWriting(statusClass, line)) {
    statements.push(...(await acceptPaymentCaseStatements(db, proposal.id, line.amount, line.bookingDate, line.bankReference, ensured)));
  }
  return { statements, state };
}

export async function importBankStatusXml(text: string): Promise<BankStatusImportResult> {
  const lines = await runStepsPaused(bankStatusLines(text));
  const db = await getDb();
  await ensurePaymentCaseTables(db);
  // Every table a line's write reads or checks, ensured once for all lines
  // before the first write: sent again for each, they were half of a line's
  // calls. A report whose lines are all recorded writes nothing of the kind.
  let ensuring: Promise<EnsuredAllocationTables> | null = null;
  const allocationTables = () => (ensuring ??= ensureAllocationTables(db));
  const result: BankStatusImportResult = { matched: [], unmatched: [], totalIds: 0 };
  const budget = taskBudget(50);
  let proposals = new Map<string, BankReturnProposal>();
  // The keys recorded before, or by this read, of the matched lines of the
  // current part.
  let recorded = new Set<string>();
  const keyOf = (line: ReportLine): ReturnKey => [line.endToEndId, line.statusCode, line.bankReference];
  // The lines' writes wait in their order, each with how it is sent alone,
  // and go as one write before the next part is looked up, at the end, when
  // WRITE_LINES wait, and before a line whose reads they could change: each
  // write commits to disk, and one a line held a report of 10,000 lines for
  // minutes. An acceptance
  // reads its case, its invoice's allocations and its movement's
  // (proposal, invoice, movement: the marks below), and so does it once
  // no waiting line has written any of them, finding what it would find
  // after they were written; a return reads the case's allocations of its
  // earlier acceptances and waits for no line. Should the write fail,
  // nothing of it is applied and the lines are sent again one by one, each
  // built anew as it was before: those before the failing one are applied
  // and it fails with its own message.
  let waiting: { statements: SqlStatement[]; alone: () => Promise<unknown> }[] = [];
  const written = new Set<string>();
  const writeWaiting = async () => {
    const run = waiting;
    waiting = [];
    written.clear();
    if (run.length > 1) {
      try {
        await dbTransaction(db, run.flatMap((write) => write.statements));
        return;
      } catch {
        // Each line is sent alone below.
      }
    }
    for (const write of run) await write.alone();
  };
  // A read or write that fails stops the import where writing line by line
  // would have: what waits, from the lines before, is written first.
  try {
    for (const [at, line] of lines.entries()) {
      // A part is looked up when its first line is due, after every line
      // before it was written. The lines' writes set a proposal's state and its
      // case, never the reference, amount or invoice a lookup answers by or
      // with, so the later lines of a part find what they would have found one
      // by one; of their keys, those this read records meanwhile are noted as
      // written. A key another writer records meanwhile makes the line's
      // insertion fail, as before.
      if (at % LOOKUP_ITEMS === 0) {
        await writeWaiting();
        const part = lines.slice(at, at + LOOKUP_ITEMS);
        proposals = await proposalsByEndToEndId(db, part.map((next) => next.endToEndId));
        recorded = await recordedKeys(db, part.filter((next) => proposals.has(next.endToEndId)).map(keyOf));
      }
      if (budget.due()) await budget.turn();
      const proposal = proposals.get(line.endToEndId);
      if (!proposal) {
        result.unmatched.push({ endToEndId: line.endToEndId, status: line.statusCode });
        continue;
      }
      const record: BankReturnLine = {
        proposalId: proposal.id,
        endToEndId: line.endToEndId,
        statusCode: line.statusCode,
        bankReference: line.bankReference,
        amount: line.amount !== 0 ? centsToEuros(eurosToCents(line.amount)) : null,
        bookingDate: line.bookingDate === "" ? null : line.bookingDate,
        rawStatus: line.statusCode,
      };
      let state: BankProposalState;
      // What a return took back, once its write is stored.
      let reversal: Pick<MatchedBankStatus, "reversed" | "readBefore"> = {};
      const key = keyText(keyOf(line));
      const statusClass = classifySepaStatus(line.statusCode);
      if (recorded.has(key)) {
        // The proposal follows the latest line read, even a repeated one.
        state = CLASS_STATES[statusClass];
        if (statusClass === "reversed") reversal = { reversed: 0, readBefore: true };
        const statement = proposalStatusStatement(proposal.id, state);
        waiting.push({ statements: [statement], alone: () => dbExecute(db, statement.query, statement.values) });
      } else {
        const ensured = await allocationTables();
        const reads = readsBeforeWriting(statusClass, line);
        const marks = [`p:${proposal.id}`, `i:${proposal.invoiceId}`, `t:${bankReturnTransactionId(line.bankReference, proposal.id)}`];
        if (statusClass === "reversed" || (reads && marks.some((mark) => written.has(mark)))) await writeWaiting();
        const applied = await lineStatements(db, proposal, line, record, ensured);
        state = applied.state;
        if (statusClass === "reversed") {
          await writeCheckedAllocation(db, applied.statements, ensured);
          reversal = { reversed: applied.reversed ?? 0 };
        } else {
          const alone = reads
            ? async () => writeCheckedAllocation(db, (await lineStatements(db, proposal, line, record, ensured)).statements, ensured)
            : () => writeCheckedAllocation(db, applied.statements, ensured);
          waiting.push({ statements: applied.statements, alone });
          if (reads) for (const mark of marks) written.add(mark);
        }
        recorded.add(key);
      }
      if (waiting.length >= WRITE_LINES) await writeWaiting();
      result.matched.push({
        endToEndId: line.endToEndId,
        status: line.statusCode,
        normalized: state,
        id: proposal.id,
        invoiceId: proposal.invoiceId,
        supplier: proposal.supplier,
        invoiceNumber: proposal.invoiceNumber,
        amount: proposal.amount,
        exportBatchId: proposal.exportBatchId,
        ...(line.unreadAmount === "" ? {} : { unreadAmount: line.unreadAmount }),
        ...reversal,
      });
    }
  } catch (error) {
    await writeWaiting();
    throw error;
  }
  await writeWaiting();
  result.totalIds = result.matched.length + result.unmatched.length;
  return result;
}
