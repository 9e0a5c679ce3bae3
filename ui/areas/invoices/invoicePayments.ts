import { getDb } from "../../db/database";
import { ensurePaymentAllocationTables } from "../../db/ensureChain";
import { ensureInvoiceAuditTables, ensurePaymentAndDunningTables } from "../../db/ensureTables";
import { bookCustomerPayment, type PaymentBookingResult } from "../payments/payments";

// A payment booked from the invoice editor. The native booking refuses to
// guess at missing tables, and an invoice made in this session has not yet
// passed any of the loads that make them, so they are made first.
export async function bookPaymentFromEditor(
  invoiceId: string,
  amount: number,
  paymentDate: string,
  reference: string,
): Promise<PaymentBookingResult> {
  const db = await getDb();
  await ensurePaymentAndDunningTables(db);
  await ensurePaymentAllocationTables(db);
  await ensureInvoiceAuditTables(db);
  return bookCustomerPayment(invoiceId, amount, paymentDate, reference);
}
