import { getDb, type SqlDatabase } from "../../db/database";
import { centsToEuros, sumEuros } from "../../lib/money";
import { INVOICE_CENT_COLUMNS, invoiceNetCentsTable } from "../invoices/invoiceItems";
import { issuedInvoiceCondition } from "../invoices/invoiceLinks";
import { listOpenReceivables } from "../payments/payments";

// The seven key figures of the reports page, read only. incoming_invoices and
// equipment_assets are made by their own areas on first use; a database that
// never saw them counts them as empty instead of failing the whole overview.

export interface OverviewStatistics {
  customerCount: number;
  projectCount: number;
  employeeCount: number;
  openReceivables: number;
  invoiceGrossTotal: number;
  incomingGrossTotal: number;
  equipmentCount: number;
}

export const emptyReportFigures: OverviewStatistics = {
  customerCount: 0,
  projectCount: 0,
  employeeCount: 0,
  openReceivables: 0,
  invoiceGrossTotal: 0,
  incomingGrossTotal: 0,
  equipmentCount: 0,
};

async function tableExists(db: SqlDatabase, table: string): Promise<boolean> {
  const rows = await db.select("SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = $1", [table]);
  return rows.length > 0;
}

// The table names are fixed names of this file, never user text.
async function countRows(db: SqlDatabase, table: string): Promise<number> {
  if (!(await tableExists(db, table))) return 0;
  const rows = await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`);
  return Number(rows[0]?.n ?? 0);
}

// The gross of every issued invoice as printed: drafts, cancelled invoices and
// originals reversed by a cancellation invoice (which keep their status) stay
// out; each invoice's gross is its cent-rounded document total, summed in SQL.
async function issuedInvoiceGross(db: SqlDatabase): Promise<number> {
  const issued = ` WHERE ${await issuedInvoiceCondition("i", db)}`;
  const rows = await db.select<{ gross_cents: number | null }>(
    `SELECT SUM(gross_cents) AS gross_cents FROM (SELECT ${INVOICE_CENT_COLUMNS}
       FROM invoices i LEFT JOIN ${invoiceNetCentsTable(issued)} nc ON nc.invoice_id = i.id${issued})`,
  );
  return centsToEuros(Number(rows[0]?.gross_cents ?? 0));
}

async function incomingGross(db: SqlDatabase): Promise<number> {
  if (!(await tableExists(db, "incoming_invoices"))) return 0;
  const rows = await db.select<{ gross_amount: number | null }>("SELECT gross_amount FROM incoming_invoices");
  return sumEuros(rows.map((row) => Number(row.gross_amount ?? 0)));
}

// One step after the other; the first failure ends the load and nothing of
// the earlier steps is handed out.
export async function loadOverviewStatistics(): Promise<OverviewStatistics> {
  const db = await getDb();
  const customerCount = await countRows(db, "customers");
  const projectCount = await countRows(db, "projects");
  const employeeCount = await countRows(db, "employees");
  const openReceivables = sumEuros((await listOpenReceivables()).map((entry) => entry.openAmount));
  const invoiceGrossTotal = await issuedInvoiceGross(db);
  const incomingGrossTotal = await incomingGross(db);
  const equipmentCount = await countRows(db, "equipment_assets");
  return { customerCount, projectCount, employeeCount, openReceivables, invoiceGrossTotal, incomingGrossTotal, equipmentCount };
}
