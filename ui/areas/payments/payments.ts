import { dbTransaction, getDb } from "../../db/database";
import { ensurePaymentAllocationTables } from "../../db/ensureChain";
import { ensureInvoiceAuditTables, ensurePaymentAndDunningTables, ensurePaymentReversalTables } from "../../db/ensureTables";
import { centsToEuros, eurosToCents, isWholeCents } from "../../lib/money";
import { customerDisplayName } from "../customers/customers";
import { INVOICE_CENT_COLUMNS, invoiceCentTotals, invoiceNetCentsTable, type InvoiceCentColumns } from "../invoices/invoiceItems";
import { issuedInvoiceCondition } from "../invoices/invoiceLinks";
import { allocationInsertStatement, reconcileStatement } from "./allocationStatements";
import { bookOutgoingInvoicePayment, type PaymentBookingResult } from "./paymentCommands";
import { netAllocatedSql, PAYMENT_TOLERANCE, paymentTables, reversedJoin, type InvoiceType } from "./paymentTables";

// Customer payments, payment allocations and open items. The only code that
// reads and writes invoice_payments (written natively, read here) and
// payment_allocations. An invoice's paid amount is the sum of its allocations
// of its type less the reversals recorded against them; nothing of it is
// stored on the invoice.

export type { PaymentBookingResult } from "./paymentCommands";

export type { InvoiceType } from "./paymentTables";

export interface InvoicePayment extends PaymentHistoryEntry {
  allocationId: string | null;
  reversedAmount: number;
  reversibleAmount: number | null;
}

export interface PaymentHistoryEntry {
  id: string;
  invoiceId: string;
  amount: number;
  paymentDate: string;
  reference: string;
  createdAt: string;
}

export interface AllocationReversal {
  id: string;
  allocationId: string;
  reversedAmount: number;
  reason: string | null;
  createdAt: string;
}

export interface OpenReceivable {
  id: string;
  invoiceNumber: number;
  invoiceDate: string;
  dueDate: string;
  status: string;
  customerName: string;
  customerId: string;
  net: number;
  vatRate: number;
  grossAmount: number;
  paidAmount: number;
  openAmount: number;
  overdue: boolean;
  dunningLevel: number;
}

export interface NewPaymentAllocation {
  transactionId: string;
  invoiceId: string;
  invoiceType: InvoiceType;
  allocatedAmount: number | string;
  allocationDate: string;
}

export { PAYMENT_TOLERANCE } from "./paymentTables";

export const PAYMENT_WHOLE_CENTS_TEXT = "Der Zahlungsbetrag darf höchstens zwei Nachkommastellen haben.";

export async function bookCustomerPayment(
  invoiceId: string,
  amount: number | string,
  paymentDate: string,
  reference: string,
): Promise<PaymentBookingResult> {
  const value = typeof amount === "number" ? amount : Number(amount);
  if (!Number.isFinite(value) || value <= PAYMENT_TOLERANCE) {
    throw new Error("Der Zahlungsbetrag muss größer als 0 sein.");
  }
  if (!isWholeCents(value)) throw new Error(PAYMENT_WHOLE_CENTS_TEXT);
  // The native booking writes into these tables but does not create them.
  const db = await getDb();
  await ensurePaymentAndDunningTables(db);
  await ensurePaymentAllocationTables(db);
  await ensureInvoiceAuditTables(db);
  return bookOutgoingInvoicePayment({
    invoiceId,
    amount: value,
    paymentDate,
    reference,
    paymentId: crypto.randomUUID(),
  });
}

interface InvoicePaymentRow extends PaymentHistoryEntry {
  allocationId: string | null;
  reversedAmount: number | null;
  reversibleAmount: number | null;
}

export async function listInvoicePayments(invoiceId: string): Promise<InvoicePayment[]> {
  return (await selectInvoicePayments((column) => `${column} = $1`, [invoiceId])).map(toInvoicePayment);
}

// The payments of many invoices in one read, each invoice's list in the order
// listInvoicePayments gives it: a journal of a year's invoices asks once, not
// once per invoice. The ids travel as one JSON list, however many there are.
export async function listPaymentsOfInvoices(invoiceIds: readonly string[]): Promise<Map<string, InvoicePayment[]>> {
  const byInvoice = new Map<string, InvoicePayment[]>();
  if (invoiceIds.length === 0) return byInvoice;
  const rows = await selectInvoicePayments((column) => `${column} IN (SELECT value FROM json_each($1))`, [JSON.stringify(invoiceIds)]);
  for (const payment of rows.map(toInvoicePayment)) {
    const list = byInvoice.get(payment.invoiceId);
    if (list) list.push(payment);
    else byInvoice.set(payment.invoiceId, [payment]);
  }
  return byInvoice;
}

// How an allocation of payment_allocations a reads in a payment list: one
// made by a booking here, or one of a bank or cash movement.
const ALLOCATION_REFERENCE_SQL = "CASE WHEN a.transaction_id LIKE 'manual-%' THEN 'Zahlung erfasst' ELSE 'OP-Zuordnung' END";

// The invoice's booked payments, each with its own allocation, and then every
// other outgoing allocation of the invoice, from a bank or cash movement, as a
// payment of its own ("OP-Zuordnung"): the total paid over this list is the
// paid amount the open items show. A migrated payment's "legacy-" allocation
// stands for that payment and is not listed twice. `condition` names the
// invoices, given the column that holds the invoice id.
async function selectInvoicePayments(condition: (invoiceColumn: string) => string, values: unknown[]): Promise<InvoicePaymentRow[]> {
  const db = await getDb();
  await ensurePaymentAndDunningTables(db);
  const tables = await paymentTables(db);
  const columns =
    "p.id AS id, p.invoice_id AS invoiceId, p.amount AS amount, p.payment_date AS paymentDate, p.reference AS reference, p.created_at AS createdAt";
  const order = " ORDER BY invoiceId, paymentDate DESC, createdAt DESC";
  if (!tables.allocations) {
    return db.select<InvoicePaymentRow>(
      `SELECT ${columns}, NULL AS allocationId, 0 AS reversedAmount, p.amount AS reversibleAmount FROM invoice_payments p WHERE ${condition("p.invoice_id")}${order}`,
      values,
    );
  }
  const reversed = tables.reversals ? "COALESCE(r.reversed, 0)" : "0";
  const reversible = `MAX(0, ABS(a.allocated_amount) - ${reversed})`;
  return db.select<InvoicePaymentRow>(
    `SELECT ${columns}, a.id AS allocationId, ${reversed} AS reversedAmount, ` +
      `CASE WHEN a.id IS NULL THEN NULL ELSE ${reversible} END AS reversibleAmount ` +
      "FROM invoice_payments p LEFT JOIN payment_allocations a ON a.id = 'manual-payment-' || p.id AND a.invoice_id = p.invoice_id AND a.invoice_type = 'outgoing'" +
      reversedJoin(tables.reversals) +
      ` WHERE ${condition("p.invoice_id")}` +
      " UNION ALL " +
      `SELECT a.id, a.invoice_id, a.allocated_amount, a.allocation_date, ${ALLOCATION_REFERENCE_SQL}, a.created_at, a.id, ${reversed}, ${reversible} ` +
      `FROM payment_allocations a${reversedJoin(tables.reversals)} ` +
      `WHERE ${condition("a.invoice_id")} AND a.invoice_type = 'outgoing' ` +
      "AND NOT EXISTS (SELECT 1 FROM invoice_payments l WHERE l.invoice_id = a.invoice_id AND (a.id = 'manual-payment-' || l.id OR a.transaction_id = 'legacy-' || l.id))" +
      order,
    values,
  );
}

function toInvoicePayment(row: InvoicePaymentRow): InvoicePayment {
  return {
    ...toHistoryEntry(row),
    allocationId: row.allocationId === null ? null : String(row.allocationId),
    reversedAmount: Number(row.reversedAmount ?? 0),
    reversibleAmount: row.reversibleAmount === null ? null : Number(row.reversibleAmount),
  };
}

// Each payment once: a natively booked one through its allocation ("Zahlung
// erfasst"), a migrated one as its own row with its own reference (its
// "legacy-" allocation is skipped), an allocation of a bank or cash movement
// as "OP-Zuordnung".
export async function listInvoicePaymentHistory(invoiceId: string): Promise<PaymentHistoryEntry[]> {
  const db = await getDb();
  await ensurePaymentAndDunningTables(db);
  const tables = await paymentTables(db);
  const payments =
    "SELECT p.id AS id, p.invoice_id AS invoiceId, p.amount AS amount, p.payment_date AS paymentDate, p.reference AS reference, p.created_at AS createdAt FROM invoice_payments p WHERE p.invoice_id = $1";
  if (!tables.allocations) {
    const rows = await db.select<PaymentHistoryEntry>(`${payments} ORDER BY paymentDate DESC, createdAt DESC`, [invoiceId]);
    return rows.map(toHistoryEntry);
  }
  const rows = await db.select<PaymentHistoryEntry>(
    `${payments} AND NOT EXISTS (SELECT 1 FROM payment_allocations m WHERE m.invoice_id = p.invoice_id AND m.invoice_type = 'outgoing' AND (m.id = 'manual-payment-' || p.id OR m.transaction_id = 'manual-' || p.id))` +
      " UNION ALL " +
      "SELECT a.id AS id, a.invoice_id AS invoiceId, a.allocated_amount AS amount, a.allocation_date AS paymentDate, " +
      `${ALLOCATION_REFERENCE_SQL} AS reference, a.created_at AS createdAt ` +
      "FROM payment_allocations a WHERE a.invoice_id = $1 AND a.invoice_type = 'outgoing' " +
      "AND NOT EXISTS (SELECT 1 FROM invoice_payments l WHERE l.invoice_id = a.invoice_id AND a.transaction_id = 'legacy-' || l.id)" +
      " ORDER BY paymentDate DESC, createdAt DESC",
    [invoiceId],
  );
  return rows.map(toHistoryEntry);
}

function toHistoryEntry(row: PaymentHistoryEntry): PaymentHistoryEntry {
  return {
    id: String(row.id),
    invoiceId: String(row.invoiceId),
    amount: Number(row.amount),
    paymentDate: String(row.paymentDate),
    reference: String(row.reference ?? ""),
    createdAt: String(row.createdAt),
  };
}

const REVERSAL_COLUMNS =
  "r.id AS id, r.allocation_id AS allocationId, r.reversed_amount AS reversedAmount, r.reason AS reason, r.created_at AS createdAt";
const REVERSAL_ORDER = " ORDER BY r.created_at DESC, r.id DESC";

function toReversal(row: AllocationReversal): AllocationReversal {
  return {
    id: String(row.id),
    allocationId: String(row.allocationId),
    reversedAmount: Number(row.reversedAmount),
    reason: row.reason === null ? null : String(row.reason),
    createdAt: String(row.createdAt),
  };
}

export async function listAllocationReversals(allocationId: string): Promise<AllocationReversal[]> {
  const db = await getDb();
  if (!(await paymentTables(db)).reversals) return [];
  const rows = await db.select<AllocationReversal>(
    `SELECT ${REVERSAL_COLUMNS} FROM payment_allocation_reversals r WHERE r.allocation_id = $1${REVERSAL_ORDER}`,
    [allocationId],
  );
  return rows.map(toReversal);
}

// The reversals of all allocations of one outgoing invoice, keyed by
// allocation and newest first as listAllocationReversals gives them: one read
// for a payment list instead of one per payment.
export async function listInvoiceAllocationReversals(invoiceId: string): Promise<Record<string, AllocationReversal[]>> {
  return reversalsByAllocation(await selectInvoiceReversals("a.invoice_id = $1", [invoiceId]));
}

// The same for many invoices in one read, keyed by invoice.
export async function listAllocationReversalsOfInvoices(
  invoiceIds: readonly string[],
): Promise<Map<string, Record<string, AllocationReversal[]>>> {
  const byInvoice = new Map<string, Record<string, AllocationReversal[]>>();
  if (invoiceIds.length === 0) return byInvoice;
  const rows = await selectInvoiceReversals("a.invoice_id IN (SELECT value FROM json_each($1))", [JSON.stringify(invoiceIds)]);
  const invoiceOf = new Map(rows.map((row) => [String(row.id), String(row.invoiceId)]));
  for (const reversal of rows.map(toReversal)) {
    const invoiceId = invoiceOf.get(reversal.id) ?? "";
    const ofInvoice = byInvoice.get(invoiceId) ?? {};
    (ofInvoice[reversal.allocationId] ??= []).push(reversal);
    byInvoice.set(invoiceId, ofInvoice);
  }
  return byInvoice;
}

async function selectInvoiceReversals(condition: string, values: unknown[]): Promise<(AllocationReversal & { invoiceId: string })[]> {
  const db = await getDb();
  const tables = await paymentTables(db);
  if (!tables.reversals || !tables.allocations) return [];
  return db.select<AllocationReversal & { invoiceId: string }>(
    `SELECT ${REVERSAL_COLUMNS}, a.invoice_id AS invoiceId FROM payment_allocation_reversals r JOIN payment_allocations a ON a.id = r.allocation_id ` +
      `WHERE ${condition} AND a.invoice_type = 'outgoing'${REVERSAL_ORDER}`,
    values,
  );
}

function reversalsByAllocation(rows: AllocationReversal[]): Record<string, AllocationReversal[]> {
  const byAllocation: Record<string, AllocationReversal[]> = {};
  for (const reversal of rows.map(toReversal)) (byAllocation[reversal.allocationId] ??= []).push(reversal);
  return byAllocation;
}

interface ReceivableRow extends InvoiceCentColumns {
  id: string;
  invoice_number: number;
  invoice_date: string | null;
  due_date: string | null;
  status: string;
  vat_rate: number | null;
  customer_id: string;
  company: string | null;
  first_name: string | null;
  last_name: string | null;
  paid: number;
  dunning_level: number | null;
}

// The end of the due day in local time lies before now.
export function isOverdue(dueDate: string | null | undefined, now: Date = new Date()): boolean {
  if (!dueDate || !/^\d{4}-\d{2}-\d{2}$/.test(dueDate)) return false;
  const end = new Date(`${dueDate}T23:59:59`);
  return !Number.isNaN(end.getTime()) && end.getTime() < now.getTime();
}

// The issued invoices with something open: neither drafts nor cancelled
// invoices, nor originals that a cancellation invoice reverses (they keep
// their status 'sent', but nobody owes them any more). Gross is the printed
// cent total, summed by SQLite; one read with the paid amounts and dunning
// levels joined, and only the invoices with something open cross the bridge.
// The open test in SQL is the one below in the same binary arithmetic
// (cents / 100 less the paid euros), so both agree on every row.
export async function listOpenReceivables(): Promise<OpenReceivable[]> {
  const db = await getDb();
  const tables = await paymentTables(db);
  const issued = ` WHERE ${await issuedInvoiceCondition("i", db)}`;
  const paidJoin = tables.allocations
    ? ` LEFT JOIN (SELECT a.invoice_id, ${netAllocatedSql(tables.reversals)} AS paid FROM payment_allocations a${reversedJoin(tables.reversals)} WHERE a.invoice_type = 'outgoing' GROUP BY a.invoice_id) pa ON pa.invoice_id = i.id`
    : "";
  const levelJoin = tables.dunning
    ? " LEFT JOIN (SELECT invoice_id, MAX(level) AS level FROM dunning_entries GROUP BY invoice_id) dl ON dl.invoice_id = i.id"
    : "";
  const rows = await db.select<ReceivableRow>(
    `SELECT * FROM (
       SELECT i.id, i.invoice_number, i.invoice_date, i.due_date, i.status, i.vat_rate, i.customer_id, c.company, c.first_name, c.last_name,
              ${INVOICE_CENT_COLUMNS}, MAX(0, ${tables.allocations ? "COALESCE(pa.paid, 0)" : "0"}) AS paid,
              ${tables.dunning ? "COALESCE(dl.level, 0)" : "0"} AS dunning_level
         FROM invoices i LEFT JOIN customers c ON c.id = i.customer_id
         LEFT JOIN ${invoiceNetCentsTable(issued)} nc ON nc.invoice_id = i.id${paidJoin}${levelJoin}${issued})
      WHERE gross_cents / 100.0 - paid > ${PAYMENT_TOLERANCE}
      ORDER BY due_date, invoice_number`,
  );

  const now = new Date();
  const open: OpenReceivable[] = [];
  for (const row of rows) {
    const totals = invoiceCentTotals(row);
    // In whole cents: a difference of two binary sums may print a cent off,
    // and half a cent paid counts as a cent, as in the native booking.
    const paidCents = eurosToCents(Number(row.paid));
    const openCents = Math.max(0, totals.grossCents - paidCents);
    if (openCents <= 0) continue;
    const paid = centsToEuros(paidCents);
    const openAmount = centsToEuros(openCents);
    open.push({
      id: row.id,
      invoiceNumber: Number(row.invoice_number),
      invoiceDate: row.invoice_date ?? "",
      dueDate: row.due_date ?? "",
      status: row.status,
      customerName: customerDisplayName({ company: row.company, firstName: row.first_name, lastName: row.last_name }),
      customerId: row.customer_id,
      net: totals.net,
      vatRate: Number(row.vat_rate ?? 0),
      grossAmount: totals.gross,
      paidAmount: paid,
      openAmount,
      overdue: isOverdue(row.due_date, now),
      dunningLevel: Number(row.dunning_level) || 0,
    });
  }
  return open;
}

// The caller validates the amount. The allocation and the movement's
// reconciled mark are one transaction, so a failing mark leaves no allocation
// behind that the mark does not reflect.
export async function createPaymentAllocation(allocation: NewPaymentAllocation): Promise<string> {
  const db = await getDb();
  await ensurePaymentAllocationTables(db);
  await ensurePaymentReversalTables();
  const id = crypto.randomUUID();
  await dbTransaction(db, [
    allocationInsertStatement(
      id,
      allocation.transactionId,
      allocation.invoiceId,
      allocation.invoiceType,
      Number(allocation.allocatedAmount),
      allocation.allocationDate,
    ),
    reconcileStatement(allocation.transactionId),
  ]);
  return id;
}

// Reversals are not subtracted here.
export async function sumAllocatedAmount(invoiceId: string, invoiceType: InvoiceType): Promise<number> {
  const db = await getDb();
  await ensurePaymentAllocationTables(db);
  const rows = await db.select<{ total: number | null }>(
    "SELECT COALESCE(SUM(allocated_amount), 0) AS total FROM payment_allocations WHERE invoice_id = $1 AND invoice_type = $2",
    [invoiceId, invoiceType],
  );
  return Number(rows[0]?.total ?? 0);
}
