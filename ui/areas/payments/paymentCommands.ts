import { invoke } from "../../db/bridge";

// Wrappers of the native payment commands: the booking of a customer payment
// and the reversal of an allocation. Both run in one transaction on the
// native side; a refusal arrives as its German text and is handed on as an
// Error with that text.

export interface PaymentBookingResult {
  paymentId: string;
  paidAmount: number;
  openAmount: number;
  status: "paid" | "partial";
}

export interface PaymentReversalResult {
  reversalId: string;
  allocationId: string;
  reversedAmount: number;
  remainingAfter: number;
  transactionReconciled: boolean | null;
}

async function nativeCall<T>(command: string, args: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(command, args);
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}

export function bookOutgoingInvoicePayment(args: {
  invoiceId: string;
  amount: number;
  paymentDate: string;
  reference: string;
  paymentId: string;
}): Promise<PaymentBookingResult> {
  return nativeCall<PaymentBookingResult>("book_outgoing_invoice_payment", args);
}

export function reversePaymentAllocationNative(args: {
  allocationId: string;
  amount: number | null;
  reason: string | null;
  reversalId: string;
}): Promise<PaymentReversalResult> {
  return nativeCall<PaymentReversalResult>("reverse_payment_allocation", args);
}
