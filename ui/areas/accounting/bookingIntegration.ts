import { getDb } from "../../db/database";
import { centsToEuros, documentTotals, type DocumentTotals } from "../../lib/money";
import { customerDisplayName } from "../customers/customers";
import { listInvoiceItems } from "../invoices/invoiceItems";
import { invoiceLinksTableExists } from "../invoices/invoiceLinks";
import { listInvoiceEntries, type InvoiceListEntry } from "../invoices/invoices";
import { getDebtorAccount } from "./accountParties";
import { getBookingSettings, type BookingSettings } from "./accountingSettings";
import type { BookingBatchDraft, BookingLine } from "./bookingBatches";
import { bookOnce, findBookingLink } from "./bookingLinks";
import { SETTINGS_MISSING_MESSAGE } from "./postingRules";

// The take-over of issued invoices into the double-entry journal, one invoice
// at a time and only by hand. An invoice is booked from its cent totals, the
// same figures it prints: net + tax = gross exactly, so its batch balances.

export interface InvoiceBookingData {
  id: string;
  invoiceNumber: number;
  invoiceDate: string;
  vatRate: number;
  customerId: string;
  customer: string;
  net: number;
  tax: number;
  gross: number;
  netCents: number;
  taxCents: number;
  grossCents: number;
}

export const INVOICE_NOT_FOUND_MESSAGE = "Rechnung nicht gefunden.";

export function revenueMissingMessage(rate: number): string {
  return `Erlöskonto für ${String(rate)}% fehlt.`;
}

export function outputTaxMissingMessage(rate: number): string {
  return `Umsatzsteuerkonto für ${String(rate)}% fehlt.`;
}

export function bookingDataOf(
  head: { id: string; invoiceNumber: number; invoiceDate: string; vatRate: number; customerId: string; customer: string },
  totals: Pick<DocumentTotals, "netCents" | "vatCents" | "grossCents">,
): InvoiceBookingData {
  return {
    ...head,
    net: centsToEuros(totals.netCents),
    tax: centsToEuros(totals.vatCents),
    gross: centsToEuros(totals.grossCents),
    netCents: totals.netCents,
    taxCents: totals.vatCents,
    grossCents: totals.grossCents,
  };
}

export async function getInvoiceBookingData(invoiceId: string): Promise<InvoiceBookingData | null> {
  const db = await getDb();
  const rows = await db.select<{
    id: string;
    invoice_number: number;
    invoice_date: string;
    vat_rate: number;
    customer_id: string;
    company: string | null;
    first_name: string | null;
    last_name: string | null;
  }>(
    `SELECT i.id, i.invoice_number, i.invoice_date, i.vat_rate, i.customer_id, c.company, c.first_name, c.last_name
       FROM invoices i LEFT JOIN customers c ON c.id = i.customer_id WHERE i.id = $1`,
    [invoiceId],
  );
  const row = rows[0];
  if (!row) return null;
  const vatRate = Number(row.vat_rate) || 0;
  const totals = documentTotals(await listInvoiceItems(invoiceId), vatRate);
  return bookingDataOf(
    {
      id: row.id,
      invoiceNumber: row.invoice_number,
      invoiceDate: row.invoice_date,
      vatRate,
      customerId: row.customer_id,
      customer: customerDisplayName({ company: row.company, firstName: row.first_name, lastName: row.last_name }),
    },
    totals,
  );
}

export interface OutgoingAccounts {
  debtorAccount: string;
  revenueAccount: string;
  outputTaxAccount: string;
}

export function outgoingAccountsOf(settings: BookingSettings, rate: number): { revenue: string; outputTax: string } {
  if (rate === 19) return { revenue: settings.revenue19 ?? "", outputTax: settings.outputTax19 ?? "" };
  if (rate === 7) return { revenue: settings.revenue7 ?? "", outputTax: settings.outputTax7 ?? "" };
  return { revenue: settings.revenue0 ?? "", outputTax: settings.outputTax0 ?? "" };
}

// Debtor gross against revenue net and output tax; a tax line whenever there
// is tax, negative ones (a cancellation, a credit) included.
export function outgoingInvoiceDraft(data: InvoiceBookingData, accounts: OutgoingAccounts): BookingBatchDraft {
  const lines: BookingLine[] = [
    {
      account: accounts.debtorAccount,
      side: "debit",
      amount: centsToEuros(data.grossCents),
      partyType: "debtor",
      partyId: data.customerId,
      description: data.customer || "Debitor",
    },
    {
      account: accounts.revenueAccount,
      side: "credit",
      amount: centsToEuros(data.netCents),
      taxRate: data.vatRate,
      taxKind: "revenue",
      description: "Erlös",
    },
  ];
  if (data.taxCents !== 0) {
    lines.push({
      account: accounts.outputTaxAccount,
      side: "credit",
      amount: centsToEuros(data.taxCents),
      taxRate: data.vatRate,
      taxKind: "output",
      description: "Umsatzsteuer",
    });
  }
  return {
    bookingDate: data.invoiceDate,
    documentType: "outgoing_invoice",
    documentId: data.id,
    reference: String(data.invoiceNumber),
    text: data.customer || "Ausgangsrechnung",
    lines,
  };
}

export async function postOutgoingInvoice(invoiceId: string): Promise<string> {
  const linked = await findBookingLink("outgoing_invoice", invoiceId);
  if (linked) return linked;
  const data = await getInvoiceBookingData(invoiceId);
  if (!data) throw new Error(INVOICE_NOT_FOUND_MESSAGE);
  const settings = await getBookingSettings();
  if (!settings) throw new Error(SETTINGS_MISSING_MESSAGE);
  const debtorAccount = await getDebtorAccount(data.customerId, data.customer || "Kunde");
  const { revenue, outputTax } = outgoingAccountsOf(settings, data.vatRate);
  if (revenue === "") throw new Error(revenueMissingMessage(data.vatRate));
  if (data.taxCents !== 0 && outputTax === "") throw new Error(outputTaxMissingMessage(data.vatRate));
  return bookOnce({ sourceType: "outgoing_invoice", sourceId: invoiceId }, () =>
    outgoingInvoiceDraft(data, { debtorAccount: String(debtorAccount), revenueAccount: revenue, outputTaxAccount: outputTax }),
  );
}

// Issued invoices, and cancellation invoices: those carry the status
// 'cancelled' themselves, yet their negative amounts must reach the ledger
// so that an original and its cancellation net to zero.
export async function listInvoicesForBooking(): Promise<InvoiceListEntry[]> {
  const [invoices, cancellations] = await Promise.all([listInvoiceEntries(), cancellationInvoiceIds()]);
  return invoices.filter((invoice) => invoice.status !== "draft" && (invoice.status !== "cancelled" || cancellations.has(invoice.id)));
}

async function cancellationInvoiceIds(): Promise<Set<string>> {
  const db = await getDb();
  const cancellations = new Set<string>();
  if (await invoiceLinksTableExists(db)) {
    const rows = await db.select<{ target_invoice_id: string }>(
      "SELECT target_invoice_id FROM invoice_links WHERE relation_type = 'storno'",
    );
    for (const row of rows) cancellations.add(row.target_invoice_id);
  }
  return cancellations;
}
