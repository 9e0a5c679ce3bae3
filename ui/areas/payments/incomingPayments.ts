import { dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { centsToEuros, isWholeCents } from "../../lib/money";
import { ensureSplitAndRefundTables } from "../../db/ensureChain";
import { ensureAccountPartyTables, ensureIncomingInvoicesTable, ensurePaymentReversalTables } from "../../db/ensureTables";
import { getCreditorAccount, legacyJournalStatement } from "../accounting/accountParties";
import { incomingInvoiceStatusStatement } from "../accounting/incomingInvoices";
import { financeTransactionInsertStatement, listCashBankAccounts } from "../banking/cashBank";
import { incomingInvoiceCents } from "../suppliers/openPayables";
import {
  checkedAllocationInsertStatement,
  reconcileStatement,
  splitGroupCreateStatement,
  splitGroupUpdateStatement,
  writeCheckedAllocation,
} from "./allocationStatements";
import { PAYMENT_TOLERANCE, PAYMENT_WHOLE_CENTS_TEXT } from "./payments";
import { allocateTransactionToInvoice, NOTHING_TO_ALLOCATE_TEXT, type SplitState, type TransactionAllocation } from "./splitPayments";

// Paying a supplier's incoming invoice from a bank or cash account: the
// money-out movement, its allocation and split group, its reconciled mark, the
// invoice's status and, when the accounts are known, the prepared journal row
// are one write. Nothing is written unless the payment can be allocated, so a
// refused or failed booking never leaves a stray payout behind.

export interface IncomingInvoicePayment {
  invoiceId: string;
  invoiceNumber: string;
  supplier: string;
  openAmount: number;
  amount: number;
  bookingDate: string;
  reference?: string | null;
  accountId: string;
}

export interface IncomingPaymentBooking {
  supplier: string;
  accountId: string;
  transactionId: string;
  bookingDate: string;
  invoiceNumber: string;
  amount: number;
}

// The journal row of a supplier payment, or null when the account has no
// ledger account or no creditor account exists. Asking for the creditor
// account opens one on first use, even when nothing is prepared.
async function incomingPaymentJournalStatement(booking: IncomingPaymentBooking): Promise<SqlStatement | null> {
  const creditor = await getCreditorAccount(booking.supplier);
  const account = (await listCashBankAccounts()).find((candidate) => candidate.id === booking.accountId);
  const ledger = (account?.ledgerAccount ?? "").trim();
  if (ledger === "" || !creditor) return null;
  await ensureAccountPartyTables(await getDb());
  return legacyJournalStatement({
    bookingDate: booking.bookingDate,
    documentType: "payment-incoming",
    documentId: booking.transactionId,
    documentNumber: booking.invoiceNumber,
    text: `Zahlung Eingangsrechnung ${booking.invoiceNumber}`,
    debitAccount: String(creditor),
    creditAccount: ledger,
    amount: Math.abs(Number(booking.amount) || 0),
    vatRate: 0,
    status: "prepared",
  });
}

export async function prepareIncomingPaymentBooking(booking: IncomingPaymentBooking): Promise<void> {
  const statement = await incomingPaymentJournalStatement(booking);
  if (statement) await dbTransaction([statement]);
}

// One part of a payout allocated to a supplier invoice, with its journal row
// in the same write: a refused row leaves no allocation that a retry would
// pay twice. The row is the part's own (keyed by its allocation), so two
// equal parts of one payout to the same supplier are two rows, not one.
export async function allocatePayoutPart(
  allocation: TransactionAllocation,
  booking: Omit<IncomingPaymentBooking, "transactionId" | "amount">,
): Promise<{ amount: number; state: SplitState | null }> {
  // The open amount came with the request from a list that may be older than
  // a part allocated since: what is open now bounds the part, and the write
  // checks the invoice's rest once more.
  const figures = (await incomingInvoiceCents([allocation.invoiceId])).get(allocation.invoiceId);
  const current: TransactionAllocation = figures
    ? {
        ...allocation,
        openAmount: Math.min(Number(allocation.openAmount ?? 0), centsToEuros(figures.openCents)),
        invoiceGross: centsToEuros(figures.grossCents),
      }
    : allocation;
  let allocated = 0;
  const state = await allocateTransactionToInvoice(current, async ({ allocationId, amount }) => {
    allocated = amount;
    const journal = await incomingPaymentJournalStatement({ ...booking, transactionId: allocationId, amount });
    return journal ? [journal] : [];
  });
  return { amount: allocated, state };
}

export async function bookIncomingInvoicePayment(payment: IncomingInvoicePayment): Promise<string> {
  const amount = Math.abs(Number(payment.amount ?? 0));
  if (!(amount > 0)) throw new Error("Zahlungsbetrag muss größer als 0 sein.");
  if (!isWholeCents(amount)) throw new Error(PAYMENT_WHOLE_CENTS_TEXT);
  if (!payment.accountId) throw new Error("Bank-/Kassenkonto fehlt.");
  if (!payment.invoiceId) throw new Error("Eingangsrechnung fehlt.");
  if (!payment.bookingDate) throw new Error("Zahlungsdatum fehlt.");
  const open = Number(payment.openAmount ?? 0);
  if (!(open > PAYMENT_TOLERANCE)) throw new Error(NOTHING_TO_ALLOCATE_TEXT);
  const accounts = await listCashBankAccounts();
  if (!accounts.some((account) => account.id === payment.accountId)) throw new Error("Bank-/Kassenkonto fehlt.");

  const db = await getDb();
  await ensureSplitAndRefundTables(db);
  await ensurePaymentReversalTables();
  await ensureIncomingInvoicesTable(db);
  const gross = (await incomingInvoiceCents([payment.invoiceId])).get(payment.invoiceId);
  const transactionId = crypto.randomUUID();
  const reference = (payment.reference ?? "").trim() !== "" ? String(payment.reference) : (payment.invoiceNumber ?? "");
  const journal = await incomingPaymentJournalStatement({
    supplier: payment.supplier,
    accountId: payment.accountId,
    transactionId,
    bookingDate: payment.bookingDate,
    invoiceNumber: payment.invoiceNumber,
    amount,
  });
  const statements: SqlStatement[] = [
    financeTransactionInsertStatement(transactionId, {
      accountId: payment.accountId,
      bookingDate: payment.bookingDate,
      amount: -amount,
      text: `Zahlung Eingangsrechnung ${payment.invoiceNumber}`,
      reference,
      invoiceId: payment.invoiceId,
      invoiceType: "incoming",
    }),
    splitGroupCreateStatement(transactionId, amount),
    // The open amount came with the request and may be stale: the insertion
    // checks the invoice's rest again inside the write.
    checkedAllocationInsertStatement({
      id: crypto.randomUUID(),
      transactionId,
      invoiceId: payment.invoiceId,
      invoiceType: "incoming",
      amount: Math.min(amount, open),
      allocationDate: payment.bookingDate,
      movementTotal: amount,
      invoiceGross: gross === undefined ? null : centsToEuros(gross.grossCents),
    }),
    reconcileStatement(transactionId),
    splitGroupUpdateStatement(transactionId),
    ...(journal ? [journal] : []),
    incomingInvoiceStatusStatement(payment.invoiceId, amount + PAYMENT_TOLERANCE >= open ? "paid" : "open"),
  ];
  await writeCheckedAllocation(db, statements);
  return transactionId;
}
