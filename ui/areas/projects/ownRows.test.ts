import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import {
  STAMP,
  insertCustomerRow,
  insertEmployeeRow,
  insertInvoiceRow,
  insertMaterialRow,
  insertProjectRow,
  insertTimeEntryRow,
} from "../../test/repositoryFixtures";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { listInvoiceItems, listProjectInvoiceItems } from "../invoices/invoiceItems";
import { listCustomerInvoices, listInvoices, listProjectInvoices } from "../invoices/invoices";
import { listMaterialUsages, listProjectMaterialUsages } from "../materials/materialUsages";
import { listAssignmentsOfProject, listProjectAssignments } from "./employees";
import { listCustomerProjects, listProjects } from "./projects";
import { listProjectTimeEntries, listTimeEntries } from "./timeEntries";

// The project editor, its completion check, the projects page's overview and
// the customer file read one project's or one customer's rows by an index.
// Each read must give what the whole list, filtered, gave before: the same
// records in the same order, for projects and customers with rows, without
// rows, and unknown.

async function insert(table: string, row: Record<string, unknown>): Promise<void> {
  const columns = Object.keys(row);
  const db = await getDb();
  await db.execute(`INSERT INTO ${table} (${columns.join(", ")}) VALUES (${columns.map((_, index) => `$${index + 1}`).join(", ")})`, Object.values(row));
}

// Rows of three projects of two customers spread over the tables, inserted
// out of their shown order, with equal sort keys where a list has them.
async function seed(): Promise<void> {
  await insertCustomerRow("c-1", 10001);
  await insertCustomerRow("c-2", 10002, { customer_type: "company", company: "Malerei Nord" });
  await insertCustomerRow("c-empty", 10003);
  await insertProjectRow("p-2", 2, "c-1");
  await insertProjectRow("p-1", 1, "c-1");
  await insertProjectRow("p-3", 3, "c-2");
  await insertProjectRow("p-empty", 4, "c-2");
  await insertEmployeeRow("e-1", 1, { first_name: "Anna", last_name: "Zimmer" });
  await insertEmployeeRow("e-2", 2, { first_name: "Bert", last_name: "Abel" });
  const entries: [string, string, string | null, string, string][] = [
    ["t-1", "e-1", "p-1", "2026-03-02", "07:00"],
    ["t-2", "e-2", "p-2", "2026-03-03", "07:00"],
    ["t-3", "e-1", "p-1", "2026-03-04", "06:00"],
    ["t-4", "e-2", "p-1", "2026-03-04", "06:00"],
    ["t-5", "e-2", null, "2026-03-04", "08:00"],
    ["t-6", "e-1", "p-3", "2026-03-01", "07:00"],
    ["t-7", "e-2", "p-1", "2026-03-04", "09:00"],
  ];
  for (const [id, employee, project, workDate, startTime] of entries) {
    await insertTimeEntryRow(id, employee, project, { work_date: workDate, start_time: startTime });
  }
  const assignments: [string, string, string, string][] = [
    ["a-1", "p-1", "e-1", "2026-03-05"],
    ["a-2", "p-2", "e-1", "2026-03-04"],
    ["a-3", "p-1", "e-2", "2026-03-05"],
    ["a-4", "p-1", "e-1", "2026-03-03"],
    ["a-5", "p-3", "e-2", "2026-03-03"],
  ];
  for (const [id, project, employee, workDate] of assignments) {
    await insert("project_assignments", { id, project_id: project, employee_id: employee, work_date: workDate, planned_hours: 8, created_at: STAMP, updated_at: STAMP });
  }
  await insertMaterialRow("m-1", "1000");
  await insertMaterialRow("m-2", "1001");
  const usages: [string, string, string | null, string, string][] = [
    ["u-1", "m-1", "p-1", "2026-03-02", "2026-03-02T08:00:00.000Z"],
    ["u-2", "m-2", "p-1", "2026-03-04", "2026-03-04T08:00:00.000Z"],
    ["u-3", "m-1", null, "2026-03-04", "2026-03-04T09:00:00.000Z"],
    ["u-4", "m-2", "p-3", "2026-03-01", "2026-03-01T08:00:00.000Z"],
    ["u-5", "m-1", "p-1", "2026-03-04", "2026-03-04T10:00:00.000Z"],
  ];
  for (const [id, material, project, usageDate, createdAt] of usages) {
    await insert("material_usages", { id, material_id: material, project_id: project, usage_date: usageDate, quantity: 2.5, created_at: createdAt, updated_at: createdAt });
  }
  const invoices: [string, number, string, string | null][] = [
    ["i-1", 1001, "c-1", "p-1"],
    ["i-2", 1004, "c-1", "p-1"],
    ["i-3", 1002, "c-1", null],
    ["i-4", 1003, "c-2", "p-3"],
    ["i-5", 1005, "c-1", "p-2"],
  ];
  for (const [id, number, customer, project] of invoices) await insertInvoiceRow(id, number, customer, { project_id: project, title: `Rechnung ${number}` });
  // Positions inserted out of order; the first invoice's come last.
  const items: [string, string, number][] = [
    ["it-1", "i-2", 2],
    ["it-2", "i-2", 1],
    ["it-3", "i-4", 1],
    ["it-4", "i-1", 3],
    ["it-5", "i-1", 1],
    ["it-6", "i-3", 1],
    ["it-7", "i-5", 1],
  ];
  for (const [id, invoice, position] of items) {
    await insert("invoice_items", { id, invoice_id: invoice, position, description: id, quantity: position, unit: "m²", unit_price: 12.5, created_at: STAMP, updated_at: STAMP });
  }
}

interface OwnRowsCase {
  name: string;
  ids: string[];
  own: (id: string) => Promise<unknown[]>;
  whole: (id: string) => Promise<unknown[]>;
  // The tables whose rows the read must find by an index, not by a scan.
  tables: string[];
}

const PROJECTS = ["p-1", "p-2", "p-3", "p-empty", "p-unknown"];
const CUSTOMERS = ["c-1", "c-2", "c-empty", "c-unknown"];

// The editor before: all invoices, those of the project, each one's items.
async function wholeInvoiceItems(projectId: string): Promise<unknown[]> {
  const items: unknown[] = [];
  for (const invoice of (await listInvoices()).filter((entry) => entry.projectId === projectId)) items.push(...(await listInvoiceItems(invoice.id)));
  return items;
}

const CASES: OwnRowsCase[] = [
  {
    name: "a project's time entries",
    ids: PROJECTS,
    own: listProjectTimeEntries,
    whole: async (id) => (await listTimeEntries()).filter((entry) => entry.projectId === id),
    tables: ["time_entries"],
  },
  {
    name: "a project's assignments",
    ids: PROJECTS,
    own: listAssignmentsOfProject,
    whole: async (id) => (await listProjectAssignments()).filter((entry) => entry.projectId === id),
    tables: ["project_assignments"],
  },
  {
    name: "a project's material usages",
    ids: PROJECTS,
    own: listProjectMaterialUsages,
    whole: async (id) => (await listMaterialUsages()).filter((usage) => usage.projectId === id),
    tables: ["material_usages"],
  },
  {
    name: "a project's invoices",
    ids: PROJECTS,
    own: listProjectInvoices,
    whole: async (id) => (await listInvoices()).filter((invoice) => invoice.projectId === id),
    tables: ["invoices"],
  },
  {
    name: "the items of a project's invoices",
    ids: PROJECTS,
    own: listProjectInvoiceItems,
    whole: wholeInvoiceItems,
    tables: ["invoices", "invoice_items"],
  },
  {
    name: "a customer's invoices",
    ids: CUSTOMERS,
    own: listCustomerInvoices,
    whole: async (id) => (await listInvoices()).filter((invoice) => invoice.customerId === id),
    tables: ["invoices"],
  },
  {
    name: "a customer's projects",
    ids: CUSTOMERS,
    own: listCustomerProjects,
    whole: async (id) => (await listProjects()).filter((project) => project.customerId === id).sort((a, b) => b.projectNumber - a.projectNumber),
    tables: ["projects"],
  },
];

describe("one project's or customer's rows read by index", () => {
  let t: TestDatabase | null = null;

  beforeAll(async () => {
    t = await openTestDatabase({ migrate: true });
    await seed();
  });

  afterAll(() => {
    t?.dispose();
    t = null;
  });

  it.each(CASES)("$name are those of the whole list, in its order", async ({ ids, own, whole }) => {
    let found = 0;
    for (const id of ids) {
      const expected = await whole(id);
      expect(await own(id), id).toEqual(expected);
      found += expected.length;
    }
    // The fixture must give the comparison something to compare.
    expect(found).toBeGreaterThan(2);
  });

  // A read that filtered a full scan would give the same rows, and be as
  // slow as the whole list on a decade's file.
  it.each(CASES)("$name are found by an index", async ({ own, tables }) => {
    const sent = t!.calls.length;
    await own("p-1");
    const db = await getDb();
    const reads = t!.calls.slice(sent).filter((call) => call.command === "plugin:sql|select");
    const plans: string[] = [];
    for (const call of reads) {
      const { values } = call.args as { values: unknown[] };
      const plan = await db.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${callQuery(call)}`, values);
      plans.push(...plan.map((step) => step.detail));
    }
    for (const table of tables) expect(plans.some((detail) => detail.includes(`USING INDEX idx_${table}_`)), `${table}: ${plans.join(" | ")}`).toBe(true);
    // sqlite_master is read to learn whether the links table exists yet; a
    // select without FROM and a subquery's own result are no table to scan.
    const results = new Set(["sqlite_master", "CONSTANT ROW", ...plans.flatMap((detail) => /^CO-ROUTINE (\S+)/.exec(detail)?.[1] ?? [])]);
    expect(plans.filter((detail) => /^SCAN /.test(detail) && !results.has(detail.slice("SCAN ".length))), plans.join(" | ")).toEqual([]);
  });
});
