import { getDb } from "../../db/database";
import { ensureIncomingInvoicesTable } from "../../db/ensureTables";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { netAllocatedSql, paymentTables, reversedJoin, type PaymentTables } from "../payments/paymentTables";

// The suppliers' invoices still to be paid. Paid is what is allocated to an
// invoice as 'incoming' less the reversals of those allocations (as
// getPaidAmount reads it), open is gross − paid; both are worked out in whole
// cents so a proposal, a SEPA amount and the open list name the same figure.

export interface OpenPayable {
  id: string;
  supplier: string;
  invoiceNumber: string;
  invoiceDate: string;
  dueDate: string;
  netAmount: number;
  grossAmount: number;
  vatRate: number;
  paid: number;
  openAmount: number;
}

interface OpenPayableRow {
  id: string;
  supplier: string;
  invoice_number: string;
  invoice_date: string;
  due_date: string;
  net_amount: number;
  gross_amount: number;
  vat_rate: number;
  paid: number | null;
}

// The incoming invoices with their net paid amount, all of them or those
// whose ids are given (the allocation sums are then read for those alone);
// the payment tables are optional on a file that never met them. A caller
// that ensured the invoice table itself passes the payment tables it found.
async function readIncomingFigures(ids?: readonly string[], ensured?: PaymentTables): Promise<OpenPayableRow[]> {
  const db = await getDb();
  if (!ensured) await ensureIncomingInvoicesTable(db);
  const tables = ensured ?? (await paymentTables(db));
  const chosen = (column: string) => `${column} IN (SELECT value FROM json_each($1))`;
  const paidJoin = tables.allocations
    ? ` LEFT JOIN (SELECT a.invoice_id, ${netAllocatedSql(tables.reversals)} AS paid FROM payment_allocations a${reversedJoin(tables.reversals)} WHERE a.invoice_type = 'incoming'${ids ? ` AND ${chosen("a.invoice_id")}` : ""} GROUP BY a.invoice_id) p ON p.invoice_id = i.id`
    : "";
  const where = ids ? ` WHERE ${chosen("i.id")}` : "";
  return db.select<OpenPayableRow>(
    `SELECT i.id, i.supplier, i.invoice_number, i.invoice_date, i.due_date, i.net_amount, i.gross_amount, i.vat_rate, ${tables.allocations ? "p.paid" : "0"} AS paid FROM incoming_invoices i${paidJoin}${where} ORDER BY i.due_date, i.invoice_number`,
    ids ? [JSON.stringify(ids)] : [],
  );
}

function paidAndOpenCents(row: OpenPayableRow): { paidCents: number; openCents: number } {
  const paidCents = Math.max(0, eurosToCents(Number(row.paid ?? 0)));
  return { paidCents, openCents: Math.max(0, eurosToCents(Number(row.gross_amount)) - paidCents) };
}

// What is still open now on each of the given invoices, in cents; an id
// without an invoice is missing from the map.
export async function openCentsOfIncomingInvoices(ids: readonly string[]): Promise<Map<string, number>> {
  const open = new Map<string, number>();
  for (const [id, figures] of await incomingInvoiceCents(ids)) open.set(id, figures.openCents);
  return open;
}

// The gross amount and what is still open of each of the given invoices, in
// cents; an id without an invoice is missing from the map.
export async function incomingInvoiceCents(
  ids: readonly string[],
  ensured?: PaymentTables,
): Promise<Map<string, { grossCents: number; openCents: number }>> {
  const figures = new Map<string, { grossCents: number; openCents: number }>();
  if (ids.length === 0) return figures;
  for (const row of await readIncomingFigures(ids, ensured)) {
    figures.set(row.id, { grossCents: eurosToCents(Number(row.gross_amount)), openCents: paidAndOpenCents(row).openCents });
  }
  return figures;
}

// Runs the invoice table's ensure step first, so a database that never met an
// incoming invoice answers with an empty list rather than a failure.
export async function listOpenPayables(): Promise<OpenPayable[]> {
  const open: OpenPayable[] = [];
  for (const row of await readIncomingFigures()) {
    const { paidCents, openCents } = paidAndOpenCents(row);
    if (openCents <= 0) continue;
    open.push({
      id: row.id,
      supplier: row.supplier,
      invoiceNumber: row.invoice_number,
      invoiceDate: row.invoice_date,
      dueDate: row.due_date,
      netAmount: Number(row.net_amount),
      grossAmount: Number(row.gross_amount),
      vatRate: Number(row.vat_rate),
      paid: centsToEuros(paidCents),
      openAmount: centsToEuros(openCents),
    });
  }
  return open;
}
