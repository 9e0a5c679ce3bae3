import { dbExecute, dbTransaction, getDb, type SqlDatabase, type SqlStatement } from "../../db/database";
import { ensureSepaBankReturnTable, ensureSepaExportTables, ensurePaymentCaseTables } from "../../db/ensureChain";
import { nowIso } from "../../lib/format";
import {
  CAMT_GROUP_NAMES,
  MAX_IMPORT_FIELD_CHARS,
  documentTypeRefusedText,
  overlongFieldText,
  refuseHostileStatementXml,
} from "../../lib/importLimits";
import { runStepsPaused, taskBudget } from "../../lib/nextTask";
import { xmlInPieces, type XmlSource } from "../../lib/xmlPieces";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { ensureAllocationTables, writeCheckedAllocation, type EnsuredAllocationTables } from "../payments/allocationStatements";
import { acceptPaymentCaseStatements, allocateBankReturnStatements, bankReturnTransactionId, reversePaymentCaseStatements } from "./paymentCases";

// The bank's status reports on exported SEPA payments (sepa_bank_returns)
// and the state they give the payment proposal. A report line is applied
// whole or not at all, in one write with the lines beside it: its history
// row, the proposal's state and the payment case's allocation, totals and
// event. Its key (end-to-end id, status code, bank
// reference) is recorded with it, so of a line already read, in this file or
// an earlier one, only the proposal's state is set again: nothing is
// allocated or taken back twice, and after a failure half way a second read
// applies only the rest.

export const XML_UNREADABLE_TEXT = "XML konnte nicht gelesen werden.";

export type SepaStatusClass = "accepted" | "rejected" | "pending" | "reversed" | "other";
export type BankProposalState = "bank_accepted" | "bank_rejected" | "bank_pending" | "bank_reversed" | "bank_reported";

export const sepaStatusClasses: Readonly<Record<Exclude<SepaStatusClass, "other">, readonly string[]>> = {
  accepted: ["ACSC", "ACCC", "ACSP", "ACWC"],
  rejected: ["RJCT"],
  pending: ["PDNG", "ACCP", "ACTC"],
  reversed: ["RVSL", "RTND", "CANC"],
};

const CLASS_STATES: Record<SepaStatusClass, BankProposalState> = {
  accepted: "bank_accepted",
  rejected: "bank_rejected",
  pending: "bank_pending",
  reversed: "bank_reversed",
  other: "bank_reported",
};

export function classifySepaStatus(statusCode: string): SepaStatusClass {
  for (const [statusClass, codes] of Object.entries(sepaStatusClasses)) {
    if (codes.includes(statusCode)) return statusClass as SepaStatusClass;
  }
  return "other";
}

export interface BankReturnProposal {
  id: string;
  invoiceId: string;
  supplier: string;
  invoiceNumber: string;
  amount: number;
  status: string;
  exportBatchId: string | null;
}

export interface BankReturnLine {
  proposalId: string | null;
  endToEndId: string;
  statusCode: string;
  bankReference: string;
  amount: number | null;
  bookingDate: string | null;
  rawStatus: string;
}

export interface SepaBankReturn {
  id: string;
  endToEndId: string;
  statusCode: string;
  bankReference: string;
  amount: number | null;
  bookingDate: string | null;
  createdAt: string;
  supplier?: string;
  invoiceNumber?: string;
}

export interface MatchedBankStatus {
  endToEndId: string;
  status: string;
  normalized: BankProposalState;
  id: string;
  invoiceId: string;
  supplier: string;
  invoiceNumber: string;
  amount: number;
  exportBatchId: string | null;
  // The reported amount as written, when it was no euro amount that could be
  // read and so was not applied.
  unreadAmount?: string;
  // Of a return, the euros this reading took back, as stored with its case;
  // 0 when it took back nothing.
  reversed?: number;
  // Of a return, whether the line had been read before, so that this reading
  // applied nothing of it again.
  readBefore?: boolean;
}

export interface BankStatusImportResult {
  matched: MatchedBankStatus[];
  unmatched: { endToEndId: string; status: string }[];
  totalIds: number;
}

async function returnsDb(): Promise<SqlDatabase> {
  const db = await getDb();
  await ensureSepaBankReturnTable(db);
  return db;
}

interface ProposalRow {
  id: string;
  invoice_id: string;
  supplier: string;
  invoice_number: string;
  amount: number;
  status: string;
  export_batch_id: string | null;
}

export async function findProposalByEndToEndId(endToEndId: string): Promise<BankReturnProposal | null> {
  const db = await getDb();
  await ensureSepaExportTables(db);
  return (await proposalsByEndToEndId(db, [endToEndId])).get(endToEndId) ?? null;
}

// Texts sent in one lookup: a report of ten thousand lines asked the bridge
// once a line and took 16 s for nothing but the asking. A SEPA reference is
// at most 35 characters; the bound on characters keeps a statement of fields
// at the import's own bound within a few megabytes.
const LOOKUP_ITEMS = 500;
const LOOKUP_CHARS = 2_000_000;

// The items in runs of at most LOOKUP_ITEMS and, but for a single item
// longer than that, LOOKUP_CHARS characters.
function* lookupParts<T>(items: readonly T[], chars: (item: T) => number): Generator<T[]> {
  for (let from = 0; from < items.length; ) {
    let to = from + 1;
    let total = chars(items[from]);
    while (to < items.length && to - from < LOOKUP_ITEMS && total + chars(items[to]) <= LOOKUP_CHARS) {
      total += chars(items[to]);
      to += 1;
    }
    yield items.slice(from, to);
    from = to;
  }
}

// Of proposals sharing a reference the first stored one answers, and the
// reference is compared as written (case and spaces count), as a lookup of
// one reference by it alone always answered. The references go as a JSON
// list and come back by their place in it, so no text is read back and
// compared a second time. The import ensures its tables once, not once a
// part.
async function proposalsByEndToEndId(db: SqlDatabase, endToEndIds: readonly string[]): Promise<Map<string, BankReturnProposal>> {
  const found = new Map<string, BankReturnProposal>();
  for (const part of lookupParts([...new Set(endToEndIds)], (reference) => reference.length)) {
    const rows = await db.select<ProposalRow & { place: number }>(
      `SELECT r.key AS place, p.id, p.invoice_id, p.supplier, p.invoice_number, p.amount, p.status, p.export_batch_id
       FROM json_each($1) r JOIN payment_proposals p
         ON p.rowid = (SELECT q.rowid FROM payment_proposals q WHERE q.end_to_end_id = r.value ORDER BY q.rowid LIMIT 1)`,
      [JSON.stringify(part)],
    );
    for (const row of rows) {
      found.set(part[Number(row.place)], {
        id: row.id,
        invoiceId: row.invoice_id,
        supplier: row.supplier,
        invoiceNumber: row.invoice_number,
        amount: Number(row.amount ?? 0),
        status: row.status,
        exportBatchId: row.export_batch_id ?? null,
      });
    }
  }
  return found;
}

const RETURN_INSERT_SQL =
  "INSERT INTO sepa_bank_returns (id, proposal_id, end_to_end_id, status_code, bank_reference, amount, booking_date, raw_status, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)";

function returnValues(line: BankReturnLine): unknown[] {
  return [
    crypto.randomUUID(),
    line.proposalId,
    line.endToEndId,
    line.statusCode,
    line.bankReference,
    line.amount,
    line.bookingDate,
    line.rawStatus,
    nowIso(),
  ];
}

// Inside a line's write the row is inserted plainly: should the same key
// arrive meanwhile, the whole line fails instead of being applied twice.
function returnInsertStatement(line: BankReturnLine): SqlStatement {
  return { query: RETURN_INSERT_SQL, values: returnValues(line) };
}

export async function recordBankReturn(line: BankReturnLine): Promise<void> {
  const db = await returnsDb();
  await dbExecute(db, RETURN_INSERT_SQL.replace("INSERT INTO", "INSERT OR IGNORE INTO"), returnValues(line));
}

function proposalStatusStatement(proposalId: string, status: BankProposalState): SqlStatement {
  return { query: "UPDATE payment_proposals SET status = $2 WHERE id = $1", values: [proposalId, status] };
}

export async function setProposalStatus(proposalId: string, status: BankProposalState): Promise<void> {
  const db = await returnsDb();
  const statement = proposalStatusStatement(proposalId, status);
  await dbExecute(db, statement.query, statement.values);
}

// A report line's key as recorded: end-to-end id, status code, bank reference.
type ReturnKey = readonly [endToEndId: string, statusCode: string, bankReference: string];
const keyText = (key: ReturnKey) => JSON.stringify(key);

// Of the given keys, those already recorded (as keyText).
async function recordedKeys(db: SqlDatabase, keys: readonly ReturnKey[]): Promise<Set<string>> {
  const recorded = new Set<string>();
  const distinct = [...new Map(keys.map((key) => [keyText(key), key])).values()];
  for (const part of lookupParts(distinct, ([a, b, c]) => a.length + b.length + c.length)) {
    const rows = await db.select<{ place: number }>(
      `SELECT k.key AS place FROM json_each($1) k WHERE EXISTS (SELECT 1 FROM sepa_bank_returns
         WHERE end_to_end_id = k.value ->> 0 AND status_code = k.value ->> 1 AND bank_reference = k.value ->> 2)`,
      [JSON.stringify(part)],
    );
    for (const row of rows) recorded.add(keyText(part[Number(row.place)]));
  }
  return recorded;
}

interface BankReturnRow {
  id: string;
  end_to_end_id: string;
  status_code: string | null;
  bank_reference: string | null;
  amount: number | null;
  booking_date: string | null;
  created_at: string;
  supplier: string | null;
  invoice_number: string | null;
}

export async function listBankReturns(): Promise<SepaBankReturn[]> {
  const db = await returnsDb();
  const rows = await db.select<BankReturnRow>(
    `SELECT r.id, r.end_to_end_id, r.status_code, r.bank_reference, r.amount, r.booking_date, r.created_at, p.supplier, p.invoice_number
     FROM sepa_bank_returns r LEFT JOIN payment_proposals p ON p.id = r.proposal_id
     ORDER BY r.created_at DESC, r.rowid DESC LIMIT 300`,
  );
  return rows.map((row) => ({
    id: row.id,
    endToEndId: row.end_to_end_id,
    statusCode: row.status_code ?? "",
    bankReference: row.bank_reference ?? "",
    amount: row.amount === null || row.amount === undefined ? null : Number(row.amount),
    bookingDate: row.booking_date ?? null,
    createdAt: row.created_at,
    ...(row.supplier === null || row.supplier === undefined ? {} : { supplier: row.supplier }),
    ...(row.invoice_number === null || row.invoice_number === undefined ? {} : { invoiceNumber: row.invoice_number }),
  }));
}

export async function allocateBankReturn(
  proposalId: string,
  amount: number,
  bookingDate: string | null | undefined,
  bankReference: string | null | undefined,
): Promise<void> {
  const db = await returnsDb();
  const statements = await allocateBankReturnStatements(db, proposalId, amount, bookingDate, bankReference);
  if (statements.length > 0) await writeCheckedAllocation(db, statements);
}

// --- reading a status file ---------------------------------------------------

function descendantsByLocalName(root: Document | Element, localName: string): Element[] {
  return Array.from(root.getElementsByTagNameNS("*", localName));
}

export function xmlChildText(element: Element, localName: string): string {
  const found = element.getElementsByTagNameNS("*", localName).item(0);
  return (found?.textContent ?? "").trim();
}

function firstOf(element: Element, ...localNames: string[]): string {
  for (const name of localNames) {
    const text = xmlChildText(element, name);
    if (text !== "") return text;
  }
  return "";
}

function childElement(element: Element, localName: string): Element | undefined {
  return Array.from(element.children).find((child) => child.localName === localName);
}

// Every element below the root in document order, with the nearest entry
// (Ntry) around it. One walk: looking each one's entry up through its
// ancestors took as long as the elements times their depth (31,000
// transactions below a tower of 4,890 elements held the window 16 s).
function eachElementInEntry(root: Document | Element, visit: (element: Element, entry: Element | null) => void): void {
  const entries: Element[] = [];
  let element: Element | null = root.firstElementChild;
  while (element) {
    visit(element, entries.length === 0 ? null : entries[entries.length - 1]);
    const child: Element | null = element.firstElementChild;
    if (child) {
      if (element.localName === "Ntry") entries.push(element);
      element = child;
      continue;
    }
    let done: Element | null = element;
    while (done && done !== root && !done.nextElementSibling) {
      done = done.parentElement;
      if (done && done === entries[entries.length - 1]) entries.pop();
    }
    element = !done || done === root ? null : done.nextElementSibling;
  }
}

export interface ReportLine {
  endToEndId: string;
  statusCode: string;
  bankReference: string;
  // Euros as reported, 0 when missing or not read.
  amount: number;
  // A reported amount that is not read, as "<text> <currency>"; else empty.
  unreadAmount: string;
  bookingDate: string;
}

// The whole amount field a decimal number, its first comma read as a
// point: a sign, and digits with a point before, between or after them
// ("+119.00", "119.", ".5"). What Number() would take besides ("0x10",
// "1e3", "Infinity") is no amount a bank writes, and reading it would move
// money by a guess.
const DECIMAL_AMOUNT = /^([+-]?)(\d*)(?:\.(\d*))?$/;

interface ReportedAmount {
  amount: number;
  unreadAmount: string;
}

// Whole cents of a decimal amount text, or null when it is none or holds a
// part of a cent ("99.999"): rounded, it would allocate a sum the bank
// never booked. Trailing zeros are no part of a cent ("100.000").
function decimalCents(text: string): number | null {
  const match = DECIMAL_AMOUNT.exec(text.replace(",", "."));
  if (!match) return null;
  const [, sign, whole, fraction = ""] = match;
  if (whole === "" && fraction === "") return null;
  let places = fraction.length;
  while (places > 0 && fraction.charCodeAt(places - 1) === 48) places -= 1;
  if (places > 2) return null;
  const cents = Number(whole) * 100 + Number(fraction.slice(0, 2).padEnd(2, "0"));
  if (!Number.isSafeInteger(cents)) return null;
  return sign === "-" && cents !== 0 ? -cents : cents;
}

// Only euros reach the supplier invoice: an amount in another currency is
// kept out, not taken for euros. A file naming no currency at all is taken to
// speak in its account's, the euro.
function reportedAmount(element: Element | undefined): ReportedAmount {
  const text = (element?.textContent ?? "").trim();
  if (!element || text === "") return { amount: 0, unreadAmount: "" };
  const currency = (element.getAttribute("Ccy") ?? "").trim();
  const cents = currency === "" || currency.toUpperCase() === "EUR" ? decimalCents(text) : null;
  if (cents !== null) return { amount: centsToEuros(cents), unreadAmount: "" };
  return { amount: 0, unreadAmount: currency === "" ? text : `${text} ${currency}` };
}

// What transaction details lack they take from their entry's own children,
// never from a descendant, so that another transaction of the same entry
// never lends its value.
function entryText(entry: Element | null, localName: string): string {
  if (!entry) return "";
  return (childElement(entry, localName)?.textContent ?? "").trim();
}

function amountDetail(element: Element, kind: string): Element | undefined {
  const details = childElement(element, "AmtDtls");
  const detail = details && childElement(details, kind);
  return detail && childElement(detail, "Amt");
}

// The amount booked on the account: the element's own, else the transaction
// amount of its amount details. The instructed amount and the counter value
// beside it may be in the payer's currency, and charges have amounts of
// their own; none of them was booked.
function bookedAmounts(element: Element): (Element | undefined)[] {
  return [childElement(element, "Amt"), amountDetail(element, "TxAmt")];
}

// Details without a booked amount of their own that are their entry's only
// transaction are the whole entry, and the entry's booked amount is theirs;
// an entry of several transactions books their total, which is none of them.
// Only then does an amount detail of another kind stand for the payment.
// Each candidate is looked at only when those before it are empty: counting
// the entry's transactions walks the whole entry, and doing so for every
// transaction of a batch grows with the square of its payments.
function amountElement(element: Element, entry: Element | null, onlyDetails: boolean): Element | undefined {
  const hasText = (candidate: Element | undefined) => candidate !== undefined && (candidate.textContent ?? "").trim() !== "";
  const own = bookedAmounts(element).find(hasText);
  if (own) return own;
  if (entry !== null && onlyDetails) {
    const entrysOwn = bookedAmounts(entry).find(hasText);
    if (entrysOwn) return entrysOwn;
  }
  const details = childElement(element, "AmtDtls");
  const anyDetail = details && descendantsByLocalName(details, "Amt")[0];
  return hasText(anyDetail) ? anyDetail : undefined;
}

// A candidate line; of transaction details, `entry` is the entry they stand
// in and `onlyDetails` whether they are its only ones.
function readLine(element: Element, entry: Element | null, onlyDetails: boolean): ReportLine | null {
  const endToEndId = xmlChildText(element, "EndToEndId");
  if (endToEndId === "" || endToEndId === "NOTPROVIDED") return null;
  return {
    endToEndId,
    // The bank may report the booking ("ACSC", later "RTND") once for the
    // whole entry; the booking date is the entry's in a notification.
    statusCode: firstOf(element, "TxSts", "Sts") || entryText(entry, "Sts") || xmlChildText(element, "AddtlNtryInf"),
    bankReference: firstOf(element, "AcctSvcrRef", "InstrId") || endToEndId,
    ...reportedAmount(amountElement(element, entry, onlyDetails)),
    bookingDate: firstOf(element, "Dt", "BookgDt") || entryText(entry, "BookgDt"),
  };
}

const isOverlong = (line: ReportLine) =>
  line.endToEndId.length > MAX_IMPORT_FIELD_CHARS ||
  line.statusCode.length > MAX_IMPORT_FIELD_CHARS ||
  line.bankReference.length > MAX_IMPORT_FIELD_CHARS ||
  line.bookingDate.length > MAX_IMPORT_FIELD_CHARS;

// The candidate lines in document order. An entry whose transaction details
// name an end-to-end id is left to those details, so that one report is
// applied once. The report is parsed an entry (or transaction details
// outside one) at a time, a few hundred in each step; `source` is the
// reading in one parse only where the two are compared.
export function* bankStatusLines(text: string, source: XmlSource = xmlInPieces): Generator<void, ReportLine[], void> {
  yield* refuseHostileStatementXml(text, ["Ntry", "TxDtls"], "Einträge (Ntry und TxDtls)", documentTypeRefusedText("CAMT"), CAMT_GROUP_NAMES);
  const lines: ReportLine[] = [];
  const read = (root: Document | Element) => {
    // How many transaction details each entry holds, counted once.
    const details = new Map<Element, number>();
    eachElementInEntry(root, (element, entry) => {
      const name = element.localName;
      if (name !== "TxDtls" && name !== "Ntry") return;
      if (name === "Ntry" && descendantsByLocalName(element, "TxDtls").some((inner) => xmlChildText(inner, "EndToEndId") !== "")) return;
      const inEntry = name === "TxDtls" ? entry : null;
      let count = 0;
      if (inEntry) {
        count = details.get(inEntry) ?? inEntry.getElementsByTagNameNS("*", "TxDtls").length;
        details.set(inEntry, count);
      }
      const line = readLine(element, inEntry, count === 1);
      if (!line) return;
      // Text in a CDATA section may hold "<" and pass the check above.
      if (isOverlong(line)) throw new Error(overlongFieldText(`Rückmeldung ${lines.length + 1}`));
      lines.push(line);
    });
  };
  if (!(yield* source(text, ["Ntry", "TxDtls"], read, CAMT_GROUP_NAMES))) throw new Error(XML_UNREADABLE_TEXT);
  return lines;
}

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
