import { dbExecute, getDb, type SqlStatement } from "../../db/database";
import { ensureBookingLinkTables, ensureIncomingInvoicesTable } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";
import { documentTotals } from "../../lib/money";
import { customerDisplayName } from "../customers/customers";
import { INVOICE_CENT_COLUMNS, invoiceCentTotals, invoiceNetCentsTable, type InvoiceCentColumns } from "../invoices/invoiceItems";
import { isWholeCents } from "./bookingBatches";
import { isBookingDate } from "./bookingDates";

// Suppliers' invoices (incoming_invoices) and the two period queries the VAT
// overview and the tax adviser's files are built from. The stored gross is
// rounded to the cent: open amount, payment, SEPA file and booking all read
// it and must name the same amount.

export type IncomingInvoiceStatus = "open" | "paid";

export interface IncomingInvoice {
  id: string;
  invoiceNumber: string;
  supplier: string;
  invoiceDate: string;
  dueDate: string;
  netAmount: number;
  vatRate: number;
  grossAmount: number;
  status: IncomingInvoiceStatus;
  filePath: string;
  note: string;
  expenseAccount: string;
  createdAt: string;
}

export type IncomingInvoiceInput = Partial<Omit<IncomingInvoice, "grossAmount" | "createdAt">> &
  Pick<IncomingInvoice, "invoiceNumber" | "supplier" | "invoiceDate">;

export interface PeriodOutgoingInvoice {
  id: string;
  invoiceNumber: number;
  date: string;
  customer: string;
  net: number;
  vatRate: number;
  tax: number;
  gross: number;
  status: string;
}

export interface PeriodIncomingInvoice {
  id: string;
  invoiceNumber: string;
  supplier: string;
  date: string;
  net: number;
  vatRate: number;
  gross: number;
  status: string;
}

export const INVALID_NET_MESSAGE = "Bitte einen gültigen Nettobetrag eingeben.";
export const INVALID_INVOICE_DATE_MESSAGE = "Bitte ein gültiges Rechnungsdatum eingeben.";
export const BOOKED_INCOMING_INVOICE_MESSAGE =
  "Eingangsrechnung ist bereits zur Buchung vorbereitet: Nummer, Lieferant, Datum, Betrag, USt. und Aufwandskonto stehen im Buchungssatz und bleiben unverändert.";
export const INCOMING_INVOICE_IN_USE_MESSAGE =
  "Eingangsrechnung kann nicht gelöscht werden: Sie ist bereits bezahlt, zur Zahlung vorgeschlagen oder gebucht.";

interface IncomingInvoiceRow {
  id: string;
  invoice_number: string;
  supplier: string;
  invoice_date: string;
  due_date: string;
  net_amount: number;
  vat_rate: number;
  gross_amount: number;
  status: IncomingInvoiceStatus;
  file_path: string;
  note: string;
  expense_account: string;
  created_at: string;
}

function incomingInvoiceFromRow(row: IncomingInvoiceRow): IncomingInvoice {
  return {
    id: row.id,
    invoiceNumber: row.invoice_number,
    supplier: row.supplier,
    invoiceDate: row.invoice_date,
    dueDate: row.due_date,
    netAmount: row.net_amount,
    vatRate: row.vat_rate,
    grossAmount: row.gross_amount,
    status: row.status,
    filePath: row.file_path,
    note: row.note,
    expenseAccount: row.expense_account,
    createdAt: row.created_at,
  };
}

export async function listIncomingInvoices(): Promise<IncomingInvoice[]> {
  const db = await getDb();
  await ensureIncomingInvoicesTable(db);
  const rows = await db.select<IncomingInvoiceRow>("SELECT * FROM incoming_invoices ORDER BY invoice_date DESC, created_at DESC");
  return rows.map(incomingInvoiceFromRow);
}

// Gross = net + VAT, VAT rounded once to the cent: the same rule as on the
// firm's own invoices, with the supplier's net as the single line.
export function incomingGross(net: number, rate: number): number {
  return documentTotals([{ quantity: 1, unitPrice: net }], rate).gross;
}

function checkedNet(value: unknown): number {
  const net = value === undefined || value === null || value === "" ? 0 : Number(value);
  if (!isWholeCents(net)) throw new Error(INVALID_NET_MESSAGE);
  return net;
}

// Once a booking batch is prepared from an invoice, the figures the batch
// copied stay as they are: a draft batch is never rewritten and a posted one
// never changes, so an edited invoice would be booked with its old amounts.
// Checked inside the update rather than in a read before it, so a batch
// prepared after the dialog was opened still counts.
const BOOKED_FIELDS_KEPT = `NOT EXISTS (SELECT 1 FROM booking_links k WHERE k.source_type = 'incoming_invoice' AND k.source_id = excluded.id)
  OR (incoming_invoices.invoice_number IS excluded.invoice_number AND incoming_invoices.supplier IS excluded.supplier
      AND incoming_invoices.invoice_date IS excluded.invoice_date AND incoming_invoices.net_amount IS excluded.net_amount
      AND incoming_invoices.vat_rate IS excluded.vat_rate AND incoming_invoices.expense_account IS excluded.expense_account)`;

export async function saveIncomingInvoice(invoice: IncomingInvoiceInput): Promise<string> {
  if (!isBookingDate(invoice.invoiceDate)) throw new Error(INVALID_INVOICE_DATE_MESSAGE);
  const net = checkedNet(invoice.netAmount);
  const rate = Number(invoice.vatRate ?? 0);
  if (!Number.isFinite(rate)) throw new Error("Bitte einen gültigen Steuersatz wählen.");
  const db = await getDb();
  await ensureIncomingInvoicesTable(db);
  await ensureBookingLinkTables(db);
  const id = invoice.id || crypto.randomUUID();
  const now = nowIso();
  const result = await dbExecute(
    db,
    `INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, due_date, net_amount, vat_rate, gross_amount, status, file_path, note, expense_account, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $13)
       ON CONFLICT(id) DO UPDATE SET invoice_number = excluded.invoice_number, supplier = excluded.supplier,
         invoice_date = excluded.invoice_date, due_date = excluded.due_date, net_amount = excluded.net_amount,
         vat_rate = excluded.vat_rate, gross_amount = excluded.gross_amount, status = excluded.status,
         file_path = excluded.file_path, note = excluded.note, expense_account = excluded.expense_account,
         updated_at = excluded.updated_at
       WHERE ${BOOKED_FIELDS_KEPT}`,
    [
      id,
      invoice.invoiceNumber,
      invoice.supplier,
      invoice.invoiceDate,
      invoice.dueDate ?? "",
      net,
      rate,
      incomingGross(net, rate),
      invoice.status ?? "open",
      invoice.filePath ?? "",
      invoice.note ?? "",
      invoice.expenseAccount ?? "",
      now,
    ],
  );
  if (result.rowsAffected === 0) throw new Error(BOOKED_INCOMING_INVOICE_MESSAGE);
  return id;
}

// An invoice that money or the books already refer to stays: its payment,
// proposal or posted booking would otherwise point at nothing. The refusal
// sits in the delete itself.
export async function deleteIncomingInvoice(id: string): Promise<void> {
  const db = await getDb();
  await ensureIncomingInvoicesTable(db);
  await ensureBookingLinkTables(db);
  const result = await dbExecute(
    db,
    `DELETE FROM incoming_invoices WHERE id = $1
       AND NOT EXISTS (SELECT 1 FROM payment_allocations WHERE invoice_id = $1 AND invoice_type = 'incoming')
       AND NOT EXISTS (SELECT 1 FROM payment_proposals WHERE invoice_id = $1)
       AND NOT EXISTS (SELECT 1 FROM booking_links k JOIN booking_batches b ON b.id = k.booking_batch_id
                        WHERE k.source_type = 'incoming_invoice' AND k.source_id = $1 AND b.status = 'posted')`,
    [id],
  );
  if (result.rowsAffected === 0) {
    const still = await db.select("SELECT 1 FROM incoming_invoices WHERE id = $1", [id]);
    if (still.length > 0) throw new Error(INCOMING_INVOICE_IN_USE_MESSAGE);
  }
}

export async function setIncomingInvoiceStatus(id: string, status: IncomingInvoiceStatus): Promise<void> {
  const db = await getDb();
  await ensureIncomingInvoicesTable(db);
  const statement = incomingInvoiceStatusStatement(id, status);
  await dbExecute(db, statement.query, statement.values);
}

// The same change as a statement, for a payment written together with it.
export function incomingInvoiceStatusStatement(id: string, status: IncomingInvoiceStatus): SqlStatement {
  return { query: "UPDATE incoming_invoices SET status = $2, updated_at = $3 WHERE id = $1", values: [id, status, nowIso()] };
}

// Figures as the invoices print them (whole cents through the shared money
// rules, summed by SQLite in the one read of the period, never per invoice);
// an invoice whose customer row is gone is still an issued invoice. The
// status is the stored one: the adviser gets the record as it was issued.
export async function listOutgoingInvoicesForPeriod(from: string, to: string): Promise<PeriodOutgoingInvoice[]> {
  const db = await getDb();
  const period = " WHERE i.invoice_date BETWEEN $1 AND $2 AND i.status <> 'draft'";
  const rows = await db.select<
    {
      id: string;
      invoice_number: number;
      invoice_date: string;
      vat_rate: number;
      status: string;
      company: string | null;
      first_name: string | null;
      last_name: string | null;
    } & InvoiceCentColumns
  >(
    `SELECT i.id, i.invoice_number, i.invoice_date, i.vat_rate, i.status, c.company, c.first_name, c.last_name, ${INVOICE_CENT_COLUMNS}
       FROM invoices i LEFT JOIN customers c ON c.id = i.customer_id
       LEFT JOIN ${invoiceNetCentsTable(period)} nc ON nc.invoice_id = i.id${period}
      ORDER BY i.invoice_date, i.invoice_number`,
    [from, to],
  );
  return rows.map((row) => {
    const totals = invoiceCentTotals(row);
    return {
      id: row.id,
      invoiceNumber: row.invoice_number,
      date: row.invoice_date,
      customer: customerDisplayName({ company: row.company, firstName: row.first_name, lastName: row.last_name }),
      net: totals.net,
      vatRate: row.vat_rate,
      tax: totals.vat,
      gross: totals.gross,
      status: row.status,
    };
  });
}

export async function listIncomingInvoicesForPeriod(from: string, to: string): Promise<PeriodIncomingInvoice[]> {
  const db = await getDb();
  await ensureIncomingInvoicesTable(db);
  const rows = await db.select<IncomingInvoiceRow>(
    "SELECT * FROM incoming_invoices WHERE invoice_date BETWEEN $1 AND $2 ORDER BY invoice_date, invoice_number",
    [from, to],
  );
  return rows.map((row) => ({
    id: row.id,
    invoiceNumber: row.invoice_number,
    supplier: row.supplier,
    date: row.invoice_date,
    net: row.net_amount,
    vatRate: row.vat_rate,
    gross: row.gross_amount,
    status: row.status,
  }));
}
