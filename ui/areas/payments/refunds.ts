import { dbExecute, getDb } from "../../db/database";
import { ensureSplitAndRefundTables } from "../../db/ensureChain";
import { isCalendarDate } from "../../lib/calendarDate";
import { nowIso } from "../../lib/format";
import { isWholeCents, WHOLE_CENTS_TEXT } from "../../lib/money";
import { INVALID_AMOUNT_TEXT } from "../banking/cashBank";

// Refunds and credits (refunds_credits): a record of what went back to a
// customer or came from a supplier. It documents only; no open item, movement
// or booking changes with it.

export type RefundKind = "refund" | "credit";

export interface RefundCredit {
  id: string;
  kind: RefundKind;
  invoiceId: string | null;
  invoiceType: "outgoing" | "incoming" | null;
  bookingDate: string;
  amount: number;
  text: string;
  transactionId: string | null;
  createdAt: string;
}

export interface NewRefundCredit {
  kind?: RefundKind | null;
  invoiceId?: string | null;
  invoiceType?: "outgoing" | "incoming" | null;
  bookingDate: string;
  amount: number | string;
  text?: string | null;
  transactionId?: string | null;
}

// A typed amount as the entry row takes it: its first comma is the decimal
// separator, nothing else is read ("1.234,56" is no number here).
export function parseRefundAmount(text: string): number {
  const trimmed = String(text ?? "").trim();
  if (trimmed === "") return Number.NaN;
  return Number(trimmed.replace(",", "."));
}

function blankToNull(value: string | null | undefined): string | null {
  return value === null || value === undefined || value === "" ? null : value;
}

export const REFUND_NOT_POSITIVE_TEXT = "Der Betrag muss größer als 0 sein.";
export const REFUND_DATE_TEXT = "Bitte ein gültiges Datum angeben.";

export async function createRefundOrCredit(entry: NewRefundCredit): Promise<string> {
  const amount = typeof entry.amount === "number" ? entry.amount : parseRefundAmount(entry.amount);
  if (!Number.isFinite(amount)) throw new Error(INVALID_AMOUNT_TEXT);
  // The kind says the direction; a zero or negative amount would turn a
  // refund into money received.
  if (!(amount > 0)) throw new Error(REFUND_NOT_POSITIVE_TEXT);
  if (!isWholeCents(amount)) throw new Error(WHOLE_CENTS_TEXT);
  // The list sorts and shows by this date; an empty or impossible one would
  // leave the entry undated in the record.
  if (!isCalendarDate(entry.bookingDate)) throw new Error(REFUND_DATE_TEXT);
  const db = await getDb();
  await ensureSplitAndRefundTables(db);
  const id = crypto.randomUUID();
  // Positional: the table's column order is binding.
  await dbExecute(db, "INSERT INTO refunds_credits VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)", [
    id,
    entry.kind ?? "refund",
    blankToNull(entry.invoiceId),
    blankToNull(entry.invoiceType),
    entry.bookingDate,
    amount,
    entry.text ?? "",
    blankToNull(entry.transactionId),
    nowIso(),
  ]);
  return id;
}

export function recordRefundOrCredit(entry: NewRefundCredit): Promise<string> {
  return createRefundOrCredit({ ...entry, kind: entry.kind || "refund" });
}

interface RefundRow {
  id: string;
  kind: string;
  invoice_id: string | null;
  invoice_type: string | null;
  booking_date: string;
  amount: number;
  text: string;
  transaction_id: string | null;
  created_at: string;
}

export async function listRefundsCredits(): Promise<RefundCredit[]> {
  const db = await getDb();
  await ensureSplitAndRefundTables(db);
  const rows = await db.select<RefundRow>("SELECT * FROM refunds_credits ORDER BY booking_date DESC, created_at DESC");
  return rows.map((row) => ({
    id: row.id,
    kind: row.kind === "credit" ? "credit" : "refund",
    invoiceId: row.invoice_id,
    invoiceType: row.invoice_type === "outgoing" || row.invoice_type === "incoming" ? row.invoice_type : null,
    bookingDate: row.booking_date,
    amount: Number(row.amount),
    text: row.text ?? "",
    transactionId: row.transaction_id,
    createdAt: row.created_at,
  }));
}
