import { getDb, type SqlDatabase } from "../../db/database";
import { centsToEuros } from "../../lib/money";
import { INVOICE_CENT_COLUMNS, invoiceNetCentsTable } from "../invoices/invoiceItems";
import { figureStatusSql } from "../invoices/invoiceLinks";

// The read-only figures of the dashboard: counts, worked time, and the lists
// from which the page derives its money totals, charts and stock warnings.
// Five statements, one per kind of figure; only the one of the invoices
// reads their items.

// The invoices of one month and status, their printed gross summed.
export interface DashboardInvoice {
  month: string;
  status: string;
  gross: number;
}

export interface DashboardMaterial {
  article_number: string | number;
  name: string;
  stock_quantity: number;
  minimum_stock: number;
  is_stock_item: number | boolean;
  unit: string;
}

export interface DashboardProject {
  id: string;
  project_number: string | number;
  title: string;
  status: string;
  start_date: string;
  end_date: string;
}

export interface DashboardHours {
  month: string;
  hours: number;
}

export interface DashboardStatistics {
  customerCount: number;
  employeeCount: number;
  activeProjectCount: number;
  materialCount: number;
  invoiceCount: number;
  paidCount: number;
  sentCount: number;
  overdueCount: number;
  totalHours: number;
  invoices: DashboardInvoice[];
  // Only the stock items with a stock warning, lowest stock first.
  materials: DashboardMaterial[];
  projects: DashboardProject[];
  hours: DashboardHours[];
}

// HH:MM as characters 1–2 and 4–5; no crossing of midnight, never below 0,
// nothing without both times.
const clockMinutes = (column: string) =>
  `(CAST(substr(${column}, 1, 2) AS INTEGER) * 60 + CAST(substr(${column}, 4, 2) AS INTEGER))`;
const WORKED_MINUTES = `CASE WHEN COALESCE(start_time, '') <> '' AND COALESCE(end_time, '') <> ''
  THEN MAX(0, ${clockMinutes("end_time")} - ${clockMinutes("start_time")} - COALESCE(break_minutes, 0))
  ELSE 0 END`;

// The counts and the worked minutes of all time entries, one row.
const FIGURES_QUERY = `SELECT (SELECT COUNT(*) FROM customers) AS customer_count,
       (SELECT COUNT(*) FROM employees WHERE status = 'active') AS employee_count,
       (SELECT COUNT(*) FROM projects WHERE status = 'active') AS active_project_count,
       (SELECT COUNT(*) FROM materials WHERE active = 1) AS material_count,
       (SELECT COUNT(*) FROM invoices) AS invoice_count,
       (SELECT COALESCE(SUM(${WORKED_MINUTES}), 0) FROM time_entries) AS total_minutes`;

// Counted and summed by the status each invoice counts with in the money
// figures: an original that a cancellation or an issued correction invoice
// replaced is cancelled here, as it is missing from the receivables page. One
// row per month and status with its invoices' count and printed gross, each
// invoice's items summed once by SQLite: the page sums and charts these few
// rows, and the paid, sent and overdue counts are theirs.
async function invoicesQuery(db: SqlDatabase): Promise<string> {
  const status = await figureStatusSql("i", db);
  return `SELECT substr(COALESCE(i.invoice_date, ''), 1, 7) AS month, i.status, COUNT(*) AS invoices, SUM(gross_cents) AS gross_cents
FROM (SELECT i.invoice_date, ${status} AS status, ${INVOICE_CENT_COLUMNS}
        FROM invoices i LEFT JOIN ${invoiceNetCentsTable()} nc ON nc.invoice_id = i.id) i
GROUP BY month, i.status ORDER BY month, i.status`;
}

// Only the active stock items at or below a minimum above 0 cross the
// bridge, lowest stock first: on a large catalogue all other articles are
// many rows the page would only drop. The page applies the same rule again.
const STOCK_WARNINGS_QUERY = `SELECT article_number, name, stock_quantity, minimum_stock, is_stock_item, unit
FROM materials
WHERE active = 1 AND CAST(is_stock_item AS REAL) <> 0 AND CAST(minimum_stock AS REAL) > 0
  AND CAST(stock_quantity AS REAL) <= CAST(minimum_stock AS REAL)
ORDER BY stock_quantity ASC`;

const PROJECTS_QUERY = `SELECT id, project_number, title, status, start_date, end_date
FROM projects WHERE status IN ('active', 'paused', 'planned')
ORDER BY CASE status WHEN 'active' THEN 0 WHEN 'paused' THEN 1 ELSE 2 END, end_date ASC`;

const HOURS_QUERY = `SELECT substr(work_date, 1, 7) AS month, SUM(${WORKED_MINUTES}) AS minutes
FROM time_entries GROUP BY substr(work_date, 1, 7) ORDER BY month`;

function toNumber(value: unknown): number {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
}

interface FiguresRow {
  customer_count: unknown;
  employee_count: unknown;
  active_project_count: unknown;
  material_count: unknown;
  invoice_count: unknown;
  total_minutes: unknown;
}

interface InvoiceRow {
  month: string;
  status: string;
  invoices: unknown;
  gross_cents: number | null;
}

export async function loadDashboardStatistics(): Promise<DashboardStatistics> {
  const db = await getDb();
  const [figureRows, invoiceRows, materials, projects, hourRows] = await Promise.all([
    db.select<FiguresRow>(FIGURES_QUERY),
    invoicesQuery(db).then((query) => db.select<InvoiceRow>(query)),
    db.select<DashboardMaterial>(STOCK_WARNINGS_QUERY),
    db.select<DashboardProject>(PROJECTS_QUERY),
    db.select<{ month: string | null; minutes: unknown }>(HOURS_QUERY),
  ]);
  const figures: Partial<FiguresRow> = figureRows[0] ?? {};
  const countOf = (status: string) =>
    invoiceRows.filter((row) => row.status === status).reduce((sum, row) => sum + toNumber(row.invoices), 0);

  return {
    customerCount: toNumber(figures.customer_count),
    employeeCount: toNumber(figures.employee_count),
    activeProjectCount: toNumber(figures.active_project_count),
    materialCount: toNumber(figures.material_count),
    invoiceCount: toNumber(figures.invoice_count),
    paidCount: countOf("paid"),
    sentCount: countOf("sent"),
    overdueCount: countOf("overdue"),
    totalHours: toNumber(figures.total_minutes) / 60,
    invoices: invoiceRows.map((row) => ({ month: row.month, status: row.status, gross: centsToEuros(Number(row.gross_cents ?? 0)) })),
    materials,
    projects,
    hours: hourRows.map((row) => ({ month: row.month ?? "", hours: toNumber(row.minutes) / 60 })),
  };
}
