import { getDb, type SqlDatabase } from "../../db/database";
import { centsToEuros } from "../../lib/money";
import { INVOICE_CENT_COLUMNS, invoiceNetCentsTable } from "../invoices/invoiceItems";
import { issuedInvoiceCondition } from "../invoices/invoiceLinks";
import { netAllocatedSql, PAYMENT_TOLERANCE, paymentTables, reversedJoin } from "../payments/paymentTables";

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

// The tables made by an ensure step that the figures read, of those a fresh
// file may lack.
async function ensuredTables(db: SqlDatabase): Promise<{ incoming: boolean; equipment: boolean }> {
  const rows = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('incoming_invoices', 'equipment_assets')",
  );
  const names = new Set(rows.map((row) => row.name));
  return { incoming: names.has("incoming_invoices"), equipment: names.has("equipment_assets") };
}

// All seven figures in one statement, so the invoices' items are summed once
// for both money figures. Issued are neither drafts nor cancelled invoices
// nor originals reversed by a cancellation invoice (which keep their status);
// each invoice's gross is its cent-rounded document total. An invoice is open
// by the test and in the whole cents of the open-items list: its gross less
// the paid euros as cents (line_cents(x, 1) is eurosToCents), never below 0.
// Incoming gross amounts are stored euros, summed as cents the same way.
async function overviewQuery(db: SqlDatabase): Promise<string> {
  const [issuedCondition, payments, ensured] = await Promise.all([
    issuedInvoiceCondition("i", db),
    paymentTables(db),
    ensuredTables(db),
  ]);
  const issued = ` WHERE ${issuedCondition}`;
  const paidJoin = payments.allocations
    ? ` LEFT JOIN (SELECT a.invoice_id, ${netAllocatedSql(payments.reversals)} AS paid FROM payment_allocations a${reversedJoin(payments.reversals)} WHERE a.invoice_type = 'outgoing' GROUP BY a.invoice_id) pa ON pa.invoice_id = i.id`
    : "";
  const paid = payments.allocations ? "MAX(0, COALESCE(pa.paid, 0))" : "0";
  return `WITH issued AS (
  SELECT ${INVOICE_CENT_COLUMNS}, ${paid} AS paid
    FROM invoices i LEFT JOIN ${invoiceNetCentsTable(issued)} nc ON nc.invoice_id = i.id${paidJoin}${issued})
SELECT (SELECT COUNT(*) FROM customers) AS customer_count,
       (SELECT COUNT(*) FROM projects) AS project_count,
       (SELECT COUNT(*) FROM employees) AS employee_count,
       ${ensured.equipment ? "(SELECT COUNT(*) FROM equipment_assets)" : "0"} AS equipment_count,
       ${ensured.incoming ? "(SELECT COALESCE(SUM(line_cents(COALESCE(gross_amount, 0), 1)), 0) FROM incoming_invoices)" : "0"} AS incoming_cents,
       g.gross_cents, g.open_cents
  FROM (SELECT COALESCE(SUM(gross_cents), 0) AS gross_cents,
               COALESCE(SUM(CASE WHEN gross_cents / 100.0 - paid > ${PAYMENT_TOLERANCE}
                                 THEN MAX(0, gross_cents - line_cents(paid, 1)) ELSE 0 END), 0) AS open_cents
          FROM issued) g`;
}

interface OverviewRow {
  customer_count: number;
  project_count: number;
  employee_count: number;
  equipment_count: number;
  incoming_cents: number;
  gross_cents: number;
  open_cents: number;
}

// A failing read fails the whole load: no figure is handed out alone.
export async function loadOverviewStatistics(): Promise<OverviewStatistics> {
  const db = await getDb();
  const rows = await db.select<OverviewRow>(await overviewQuery(db));
  const row = rows[0];
  if (!row) throw new Error("Die Kennzahlen konnten nicht gelesen werden.");
  return {
    customerCount: Number(row.customer_count),
    projectCount: Number(row.project_count),
    employeeCount: Number(row.employee_count),
    openReceivables: centsToEuros(Number(row.open_cents)),
    invoiceGrossTotal: centsToEuros(Number(row.gross_cents)),
    incomingGrossTotal: centsToEuros(Number(row.incoming_cents)),
    equipmentCount: Number(row.equipment_count),
  };
}
