import { getDb, type SqlDatabase } from "../../db/database";
import { centsToEuros } from "../../lib/money";
import { INVOICE_CENT_COLUMNS, invoiceNetCentsTable } from "../invoices/invoiceItems";
import { shownStatusSql } from "../invoices/invoiceLinks";

// The read-only figures of the dashboard: counts, worked time, and the lists
// from which the page derives its money totals, charts and stock warnings.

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

const COUNT_QUERIES = {
  customerCount: ["SELECT COUNT(*) AS value FROM customers", []],
  employeeCount: ["SELECT COUNT(*) AS value FROM employees WHERE status = $1", ["active"]],
  activeProjectCount: ["SELECT COUNT(*) AS value FROM projects WHERE status = $1", ["active"]],
  materialCount: ["SELECT COUNT(*) AS value FROM materials WHERE active = 1", []],
  invoiceCount: ["SELECT COUNT(*) AS value FROM invoices", []],
  totalMinutes: [`SELECT COALESCE(SUM(${WORKED_MINUTES}), 0) AS value FROM time_entries`, []],
} as const satisfies Record<string, readonly [string, readonly unknown[]]>;

// Counted and summed by the status each invoice shows: a reversed original
// is cancelled here as on the invoices list and the receivables page. The
// printed gross is summed by SQLite per month and status: the page sums and
// charts these few rows, never the invoices' items.
async function invoiceStatusQueries(db: SqlDatabase) {
  const status = await shownStatusSql("i", db);
  const count = `SELECT COUNT(*) AS value FROM invoices i WHERE ${status} = $1`;
  return {
    counts: { paidCount: [count, ["paid"]], sentCount: [count, ["sent"]], overdueCount: [count, ["overdue"]] },
    invoices: `SELECT substr(COALESCE(i.invoice_date, ''), 1, 7) AS month, i.status, SUM(gross_cents) AS gross_cents
FROM (SELECT i.invoice_date, ${status} AS status, ${INVOICE_CENT_COLUMNS}
        FROM invoices i LEFT JOIN ${invoiceNetCentsTable()} nc ON nc.invoice_id = i.id) i
GROUP BY month, i.status ORDER BY month, i.status`,
  } as const;
}

const MATERIALS_QUERY = `SELECT article_number, name, stock_quantity, minimum_stock, is_stock_item, unit
FROM materials WHERE active = 1 ORDER BY stock_quantity ASC`;

const PROJECTS_QUERY = `SELECT id, project_number, title, status, start_date, end_date
FROM projects WHERE status IN ('active', 'paused', 'planned')
ORDER BY CASE status WHEN 'active' THEN 0 WHEN 'paused' THEN 1 ELSE 2 END, end_date ASC`;

const HOURS_QUERY = `SELECT substr(work_date, 1, 7) AS month, SUM(${WORKED_MINUTES}) AS minutes
FROM time_entries GROUP BY substr(work_date, 1, 7) ORDER BY month`;

function toNumber(value: unknown): number {
  const number = Number(value ?? 0);
  return Number.isFinite(number) ? number : 0;
}

export async function loadDashboardStatistics(): Promise<DashboardStatistics> {
  const db = await getDb();
  const statusQueries = await invoiceStatusQueries(db);
  const countQueries = { ...COUNT_QUERIES, ...statusQueries.counts };
  const entries = Object.entries(countQueries) as Array<[keyof typeof countQueries, readonly [string, readonly unknown[]]]>;
  const values = await Promise.all(
    entries.map(async ([, [query, params]]) => {
      const rows = await db.select<{ value: unknown }>(query, [...params]);
      return toNumber(rows[0]?.value);
    }),
  );
  const count = Object.fromEntries(entries.map(([key], index) => [key, values[index]])) as Record<keyof typeof countQueries, number>;

  const invoiceRows = await db.select<{ month: string; status: string; gross_cents: number | null }>(statusQueries.invoices);
  const materials = await db.select<DashboardMaterial>(MATERIALS_QUERY);
  const projects = await db.select<DashboardProject>(PROJECTS_QUERY);
  const hourRows = await db.select<{ month: string | null; minutes: unknown }>(HOURS_QUERY);

  return {
    customerCount: count.customerCount,
    employeeCount: count.employeeCount,
    activeProjectCount: count.activeProjectCount,
    materialCount: count.materialCount,
    invoiceCount: count.invoiceCount,
    paidCount: count.paidCount,
    sentCount: count.sentCount,
    overdueCount: count.overdueCount,
    totalHours: count.totalMinutes / 60,
    invoices: invoiceRows.map((row) => ({ month: row.month, status: row.status, gross: centsToEuros(Number(row.gross_cents ?? 0)) })),
    materials,
    projects,
    hours: hourRows.map((row) => ({ month: row.month ?? "", hours: toNumber(row.minutes) / 60 })),
  };
}
