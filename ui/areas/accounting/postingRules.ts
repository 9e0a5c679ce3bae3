import { getDb } from "../../db/database";
import { ensureIncomingInvoicesTable, ensureLegacyBookingMigrationTable } from "../../db/ensureTables";
import { todayIso } from "../../lib/format";
import { centsToEuros, eurosToCents, roundCents, splitGross } from "../../lib/money";
import { listCashBankAccounts } from "../banking/cashBank";
import { getCreditorAccount } from "./accountParties";
import { getBookingSettings } from "./accountingSettings";
import { createBookingBatch, type BookingBatchDraft, type BookingLine } from "./bookingBatches";
import { assertDraftBalanced, bookOnce, findBookingLink } from "./bookingLinks";

// The rules that turn supplier-side documents into draft booking batches:
// an incoming invoice (expense, input tax, creditor), the payment of a payment
// case (creditor against bank) and its bank return (the opposite). Amounts are
// split in whole cents, so a batch made here always balances; the `…Once`
// variants write batch, lines and link together and never book a document twice.

export interface IncomingInvoicePosting {
  invoiceId: string;
  bookingDate: string;
  invoiceNumber: string;
  supplier: string;
  supplierId: string;
  gross: number;
  vatRate: number | null | undefined;
  expenseAccount: string;
  inputTaxAccount: string;
  creditorAccount: string;
  text?: string | null;
}

export interface PaymentCasePosting {
  paymentCaseId: string;
  bookingDate: string;
  reference: string;
  text?: string | null;
  supplierId: string;
  creditorAccount: string;
  bankAccount: string;
  amount: number;
}

export interface CentSplit {
  grossCents: number;
  netCents: number;
  taxCents: number;
}

// Net by the rounding rule, tax as what is left of the gross in whole cents:
// the three lines of an incoming invoice always agree to the cent.
export function splitGrossCents(gross: number, rate: number | null | undefined): CentSplit {
  const split = splitGross(gross, rate);
  const grossCents = eurosToCents(split.gross);
  const netCents = eurosToCents(split.net);
  return { grossCents, netCents, taxCents: grossCents - netCents };
}

export function incomingInvoiceDraft(input: IncomingInvoicePosting): BookingBatchDraft {
  const { grossCents, netCents, taxCents } = splitGrossCents(input.gross, input.vatRate);
  const lines: BookingLine[] = [
    { account: input.expenseAccount, side: "debit", amount: centsToEuros(netCents), description: input.text || "Aufwand" },
  ];
  // Also for a credit note: a negative tax is still tax, and leaving it out
  // would leave debit and credit apart.
  if (taxCents !== 0) {
    lines.push({
      account: input.inputTaxAccount,
      side: "debit",
      amount: centsToEuros(taxCents),
      taxRate: Number(input.vatRate) || 0,
      taxKind: "input",
      description: "Vorsteuer",
    });
  }
  lines.push({
    account: input.creditorAccount,
    side: "credit",
    amount: centsToEuros(grossCents),
    partyType: "creditor",
    partyId: input.supplierId,
    description: input.supplier || "Kreditor",
  });
  return {
    bookingDate: input.bookingDate,
    documentType: "incoming_invoice",
    documentId: input.invoiceId,
    reference: input.invoiceNumber,
    text: input.text || input.supplier,
    lines,
  };
}

// Creditor against bank for a payment, bank against creditor for its return.
function paymentCaseDraft(input: PaymentCasePosting, reversal: boolean): BookingBatchDraft {
  const amount = roundCents(input.amount);
  const creditor: BookingLine = {
    account: input.creditorAccount,
    side: reversal ? "credit" : "debit",
    amount,
    partyType: "creditor",
    partyId: input.supplierId,
    description: reversal ? "Kreditor wieder öffnen" : "Kreditor ausgleichen",
  };
  const bank: BookingLine = {
    account: input.bankAccount,
    side: reversal ? "debit" : "credit",
    amount,
    description: reversal ? "Bank Rückgabe" : "Bank",
  };
  return {
    bookingDate: input.bookingDate,
    documentType: reversal ? "payment_reversal" : "creditor_payment",
    documentId: input.paymentCaseId,
    reference: input.reference,
    text: input.text || (reversal ? "Rückgabe/Gegenbuchung" : "Kreditorenzahlung"),
    lines: reversal ? [bank, creditor] : [creditor, bank],
  };
}

export function creditorPaymentDraft(input: PaymentCasePosting): BookingBatchDraft {
  return paymentCaseDraft(input, false);
}

export function paymentReversalDraft(input: PaymentCasePosting): BookingBatchDraft {
  return paymentCaseDraft(input, true);
}

async function createBalanced(draft: BookingBatchDraft): Promise<string> {
  assertDraftBalanced(draft);
  return createBookingBatch(draft);
}

export function postIncomingInvoice(input: IncomingInvoicePosting): Promise<string> {
  return createBalanced(incomingInvoiceDraft(input));
}

export function postCreditorPayment(input: PaymentCasePosting): Promise<string> {
  return createBalanced(creditorPaymentDraft(input));
}

export function postPaymentReversal(input: PaymentCasePosting): Promise<string> {
  return createBalanced(paymentReversalDraft(input));
}

export function postIncomingInvoiceOnce(input: IncomingInvoicePosting): Promise<string> {
  return bookOnce({ sourceType: "incoming_invoice", sourceId: input.invoiceId }, () => incomingInvoiceDraft(input));
}

export function postCreditorPaymentOnce(input: PaymentCasePosting): Promise<string> {
  return bookOnce({ sourceType: "payment_case", sourceId: input.paymentCaseId, linkType: "payment" }, () => creditorPaymentDraft(input));
}

export function postPaymentReversalOnce(input: PaymentCasePosting): Promise<string> {
  return bookOnce({ sourceType: "payment_case", sourceId: input.paymentCaseId, linkType: "reversal" }, () => paymentReversalDraft(input));
}

// An account as the rules write it: the `account` or `ledgerAccount` field of
// a record, or the value itself; numbers as their decimal text.
export function ledgerAccountText(value: unknown): string {
  let picked = value;
  if (value !== null && typeof value === "object") {
    const record = value as Record<string, unknown>;
    if (record.account !== undefined) picked = record.account;
    else if (record.ledgerAccount !== undefined) picked = record.ledgerAccount;
  }
  if (picked === null || picked === undefined) return "";
  if (typeof picked === "number" && Number.isInteger(picked)) return String(picked);
  return String(picked).trim();
}

export interface IncomingInvoiceForBooking {
  id: string;
  invoiceNumber: string;
  supplier: string;
  invoiceDate: string;
  netAmount: number;
  grossAmount: number;
  vatRate: number;
  expenseAccount: string;
}

export async function getIncomingInvoiceForBooking(id: string): Promise<IncomingInvoiceForBooking | null> {
  const db = await getDb();
  await ensureLegacyBookingMigrationTable(db);
  await ensureIncomingInvoicesTable(db);
  const rows = await db.select<{
    id: string;
    invoice_number: string;
    supplier: string;
    invoice_date: string;
    net_amount: number;
    gross_amount: number;
    vat_rate: number;
    expense_account: string;
  }>(
    "SELECT id, invoice_number, supplier, invoice_date, net_amount, gross_amount, vat_rate, expense_account FROM incoming_invoices WHERE id = $1",
    [id],
  );
  const row = rows[0];
  if (!row) return null;
  return {
    id: row.id,
    invoiceNumber: row.invoice_number,
    supplier: row.supplier,
    invoiceDate: row.invoice_date,
    netAmount: row.net_amount,
    grossAmount: row.gross_amount,
    vatRate: row.vat_rate,
    expenseAccount: row.expense_account,
  };
}

export interface PaymentCaseForBooking {
  id: string;
  proposalId: string | null;
  status: string;
  paidAmount: number;
  reversedAmount: number;
  supplier?: string;
  invoiceNumber?: string;
  invoiceId?: string;
  amount?: number;
  endToEndId?: string;
}

export async function getPaymentCaseForBooking(id: string): Promise<PaymentCaseForBooking | null> {
  const db = await getDb();
  await ensureLegacyBookingMigrationTable(db);
  const rows = await db.select<{
    id: string;
    proposal_id: string | null;
    status: string;
    paid_amount: number;
    reversed_amount: number;
    supplier: string | null;
    invoice_number: string | null;
    invoice_id: string | null;
    amount: number | null;
    end_to_end_id: string | null;
  }>(
    `SELECT c.id, c.proposal_id, c.status, c.paid_amount, c.reversed_amount,
            p.supplier, p.invoice_number, p.invoice_id, p.amount, p.end_to_end_id
       FROM payment_cases c LEFT JOIN payment_proposals p ON p.id = c.proposal_id WHERE c.id = $1`,
    [id],
  );
  const row = rows[0];
  if (!row) return null;
  const found: PaymentCaseForBooking = {
    id: row.id,
    proposalId: row.proposal_id,
    status: row.status,
    paidAmount: row.paid_amount,
    reversedAmount: row.reversed_amount,
  };
  if (row.supplier !== null) found.supplier = row.supplier;
  if (row.invoice_number !== null) found.invoiceNumber = row.invoice_number;
  if (row.invoice_id !== null) found.invoiceId = row.invoice_id;
  if (row.amount !== null) found.amount = row.amount;
  if (row.end_to_end_id !== null) found.endToEndId = row.end_to_end_id;
  return found;
}

export const INCOMING_INVOICE_NOT_FOUND_MESSAGE = "Eingangsrechnung nicht gefunden.";
export const SETTINGS_MISSING_MESSAGE = "Buchhaltungseinstellungen fehlen.";
export const EXPENSE_ACCOUNT_MISSING_MESSAGE = "Aufwandskonto fehlt.";
export const PAYMENT_CASE_NOT_FOUND_MESSAGE = "Zahlungsfall nicht gefunden.";
export const NO_BANK_ACCOUNT_MESSAGE = "Kein Bankkonto in Lasuro-Ruvuva angelegt.";
export const NO_PAYMENT_AMOUNT_MESSAGE = "Kein Zahlungsbetrag vorhanden.";
export const NO_REVERSAL_AMOUNT_MESSAGE = "Kein Reversalbetrag vorhanden.";

// The rate as a plain number: 19, 7, 5.5.
export function inputTaxMissingMessage(rate: number): string {
  return `Vorsteuerkonto für ${String(rate)}% fehlt.`;
}

export function bankLedgerMissingMessage(name: string): string {
  return `Für das Bankkonto „${name}“ ist kein Buchhaltungskonto hinterlegt.`;
}

export async function prepareIncomingInvoiceBooking(incomingInvoiceId: string): Promise<string> {
  const linked = await findBookingLink("incoming_invoice", incomingInvoiceId);
  if (linked) return linked;
  const invoice = await getIncomingInvoiceForBooking(incomingInvoiceId);
  if (!invoice) throw new Error(INCOMING_INVOICE_NOT_FOUND_MESSAGE);
  const settings = await getBookingSettings();
  if (!settings) throw new Error(SETTINGS_MISSING_MESSAGE);
  const rate = Number(invoice.vatRate) || 0;
  const inputTaxAccount = rate === 19 ? settings.inputTax19 : rate === 7 ? settings.inputTax7 : "";
  const expenseAccount = String(invoice.expenseAccount || settings.expenseDefault || "").trim();
  if (expenseAccount === "") throw new Error(EXPENSE_ACCOUNT_MISSING_MESSAGE);
  if (rate > 0 && !inputTaxAccount) throw new Error(inputTaxMissingMessage(rate));
  const creditorAccount = await getCreditorAccount(invoice.supplier);
  return postIncomingInvoiceOnce({
    invoiceId: invoice.id,
    bookingDate: invoice.invoiceDate,
    invoiceNumber: invoice.invoiceNumber,
    supplier: invoice.supplier,
    supplierId: invoice.supplier,
    gross: invoice.grossAmount,
    vatRate: rate,
    expenseAccount,
    inputTaxAccount: inputTaxAccount ?? "",
    creditorAccount: ledgerAccountText(creditorAccount),
    text: invoice.supplier,
  });
}

export type PaymentCaseBookingKind = "payment" | "reversal" | string;

export async function preparePaymentCaseBooking(paymentCaseId: string, kind: PaymentCaseBookingKind): Promise<string> {
  const found = await getPaymentCaseForBooking(paymentCaseId);
  if (!found) throw new Error(PAYMENT_CASE_NOT_FOUND_MESSAGE);
  await getBookingSettings();
  const supplier = found.supplier ?? "";
  const creditorAccount = await getCreditorAccount(supplier);
  const bank = (await listCashBankAccounts()).find((account) => account.accountType === "bank");
  if (!bank) throw new Error(NO_BANK_ACCOUNT_MESSAGE);
  const bankAccount = ledgerAccountText(bank.ledgerAccount);
  const common = {
    paymentCaseId: found.id,
    bookingDate: todayIso(),
    reference: found.endToEndId || found.invoiceNumber || "",
    supplierId: supplier,
    creditorAccount: ledgerAccountText(creditorAccount),
    bankAccount,
  };
  const invoiceNumber = found.invoiceNumber ?? "";
  if (kind === "payment") {
    const amount = Number(found.paidAmount) || Number(found.amount) || 0;
    if (!(amount > 0)) throw new Error(NO_PAYMENT_AMOUNT_MESSAGE);
    if (bankAccount === "") throw new Error(bankLedgerMissingMessage(bank.name));
    return postCreditorPaymentOnce({ ...common, amount, text: `Zahlung ${invoiceNumber}` });
  }
  const amount = Number(found.reversedAmount) || 0;
  if (!(amount > 0)) throw new Error(NO_REVERSAL_AMOUNT_MESSAGE);
  if (bankAccount === "") throw new Error(bankLedgerMissingMessage(bank.name));
  return postPaymentReversalOnce({ ...common, amount, text: `Rückgabe ${invoiceNumber}` });
}
