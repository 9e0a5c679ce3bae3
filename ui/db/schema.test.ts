import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { openTestDatabase, type TestDatabase } from "../test/testDatabase";
import { dbExecute, getDb } from "./database";

// The delete and uniqueness rules of the migrated schema, exercised through
// the SQL plugin with foreign keys enforced, on one small firm's records.

const FIXTURE = `
INSERT INTO customers (id, customer_number, customer_type, last_name, created_at, updated_at) VALUES
  ('c1', 10001, 'private', 'Krause', 't', 't'), ('c2', 10002, 'company', '', 't', 't');
INSERT INTO customer_contacts (id, customer_id, created_at, updated_at) VALUES ('cc2', 'c2', 't', 't');
INSERT INTO customer_addresses (id, customer_id, kind, created_at, updated_at) VALUES
  ('a1', 'c1', 'site', 't', 't'), ('a2', 'c2', 'billing', 't', 't');
INSERT INTO customer_history (id, customer_id, entry_type, title, created_at) VALUES ('h2', 'c2', 'customer', 'Kunde angelegt', 't');
INSERT INTO quotes (id, quote_number, customer_id, site_address_id, created_at, updated_at) VALUES ('q1', 1000, 'c1', 'a1', 't', 't');
INSERT INTO quote_items (id, quote_id, position, created_at, updated_at) VALUES ('qi1', 'q1', 1, 't', 't');
INSERT INTO quote_measurements (id, quote_item_id, created_at, updated_at) VALUES ('qm1', 'qi1', 't', 't');
INSERT INTO projects (id, project_number, customer_id, quote_id, site_address_id, created_at, updated_at) VALUES ('p1', 1000, 'c1', 'q1', 'a1', 't', 't');
INSERT INTO project_tasks (id, project_id, created_at, updated_at) VALUES ('pt1', 'p1', 't', 't');
INSERT INTO employees (id, employee_number, first_name, last_name, created_at, updated_at) VALUES ('e1', 100, 'Uwe', 'Berg', 't', 't');
INSERT INTO project_assignments (id, project_id, employee_id, work_date, created_at, updated_at) VALUES ('pa1', 'p1', 'e1', '2024-05-02', 't', 't');
INSERT INTO time_entries (id, employee_id, project_id, work_date, project_assignment_id, created_at, updated_at) VALUES ('te1', 'e1', 'p1', '2024-05-02', 'pa1', 't', 't');
INSERT INTO invoices (id, invoice_number, customer_id, project_id, source_quote_id, created_at, updated_at) VALUES ('i1', 1000, 'c1', 'p1', 'q1', 't', 't');
INSERT INTO invoice_items (id, invoice_id, position, created_at, updated_at) VALUES ('ii1', 'i1', 1, 't', 't');
INSERT INTO invoice_measurements (id, invoice_item_id, created_at, updated_at) VALUES ('im1', 'ii1', 't', 't');
INSERT INTO materials (id, article_number, name, created_at, updated_at) VALUES ('m1', '1000', 'Farbe', 't', 't');
INSERT INTO material_usages (id, material_id, project_id, usage_date, created_at, updated_at) VALUES ('mu1', 'm1', 'p1', '2024-05-02', 't', 't');
INSERT INTO material_receipts (id, material_id, receipt_date, created_at, updated_at) VALUES ('mr1', 'm1', '2024-05-01', 't', 't');
INSERT INTO invoice_material_usages (invoice_id, material_id, created_at, updated_at) VALUES ('i1', 'm1', 't', 't');
INSERT INTO service_catalog (id, service_number, name, created_at, updated_at) VALUES ('s1', '1000', 'Streichen', 't', 't');
INSERT INTO service_materials (id, service_id, material_id, created_at, updated_at) VALUES ('sm1', 's1', 'm1', 't', 't');
INSERT INTO archived_documents (id, type, title, customer_id, project_id, created_at, updated_at) VALUES
  ('d1', 'invoice', 'Rechnung 1000', 'c1', 'p1', 't', 't'), ('d2', 'other', 'Brief', 'c2', NULL, 't', 't');
`;

// Every row reference of the fixture, as "table:id → column=value" lines.
const STATE_QUERIES: Record<string, string> = {
  customers: "SELECT id FROM customers",
  customer_contacts: "SELECT id FROM customer_contacts",
  customer_addresses: "SELECT id FROM customer_addresses",
  customer_history: "SELECT id FROM customer_history",
  quotes: "SELECT id, site_address_id FROM quotes",
  quote_items: "SELECT id FROM quote_items",
  quote_measurements: "SELECT id FROM quote_measurements",
  projects: "SELECT id, quote_id, site_address_id FROM projects",
  project_tasks: "SELECT id FROM project_tasks",
  employees: "SELECT id FROM employees",
  project_assignments: "SELECT id FROM project_assignments",
  time_entries: "SELECT id, project_id, project_assignment_id FROM time_entries",
  invoices: "SELECT id, project_id, source_quote_id FROM invoices",
  invoice_items: "SELECT id FROM invoice_items",
  invoice_measurements: "SELECT id FROM invoice_measurements",
  materials: "SELECT id FROM materials",
  material_usages: "SELECT id, project_id FROM material_usages",
  material_receipts: "SELECT id FROM material_receipts",
  invoice_material_usages: "SELECT invoice_id || '/' || material_id AS id FROM invoice_material_usages",
  service_catalog: "SELECT id FROM service_catalog",
  service_materials: "SELECT id FROM service_materials",
  archived_documents: "SELECT id, customer_id, project_id FROM archived_documents",
};

async function state(): Promise<string[]> {
  const db = await getDb();
  const lines: string[] = [];
  for (const [table, sql] of Object.entries(STATE_QUERIES)) {
    for (const row of await db.select<Record<string, unknown>>(`${sql} ORDER BY 1`)) {
      const { id, ...refs } = row;
      const rest = Object.entries(refs).map(([k, v]) => `${k}=${v === null ? "null" : v}`);
      lines.push([`${table}:${id}`, ...rest].join(" "));
    }
  }
  return lines;
}

let template: TestDatabase;
let templateState: string[];
beforeAll(async () => {
  template = await openTestDatabase({ migrate: true });
  const db = await getDb();
  for (const statement of FIXTURE.split(";\n").map((s) => s.trim()).filter(Boolean)) await dbExecute(db, statement);
  templateState = await state();
  template.plugin.close();
});
afterAll(() => template.dispose());

let current: TestDatabase | null = null;
afterEach(() => {
  current?.dispose();
  current = null;
});

async function fromTemplate(): Promise<void> {
  current = await openTestDatabase({ copyFrom: template.databasePath });
}

// What each delete does to the fixture: rows gone, references now null.
const deleteCases: Array<{ name: string; statements: string[]; gone?: string[]; changed?: Record<string, string> }> = [
  {
    name: "customer without documents: contacts, addresses and history go, archived documents lose it",
    statements: ["DELETE FROM customers WHERE id = 'c2'"],
    gone: ["customers:c2", "customer_contacts:cc2", "customer_addresses:a2", "customer_history:h2"],
    changed: { "archived_documents:d2": "archived_documents:d2 customer_id=null project_id=null" },
  },
  {
    name: "quote: items and their measurements go, projects lose it, invoices keep their source quote",
    statements: ["DELETE FROM quotes WHERE id = 'q1'"],
    gone: ["quotes:q1", "quote_items:qi1", "quote_measurements:qm1"],
    changed: { "projects:p1": "projects:p1 quote_id=null site_address_id=a1" },
  },
  {
    name: "address: quotes and projects lose their site",
    statements: ["DELETE FROM customer_addresses WHERE id = 'a1'"],
    gone: ["customer_addresses:a1"],
    changed: {
      "quotes:q1": "quotes:q1 site_address_id=null",
      "projects:p1": "projects:p1 quote_id=q1 site_address_id=null",
    },
  },
  {
    name: "project: tasks and assignments go, time, usages, invoices and documents lose it",
    statements: ["DELETE FROM projects WHERE id = 'p1'"],
    gone: ["projects:p1", "project_tasks:pt1", "project_assignments:pa1"],
    changed: {
      "time_entries:te1": "time_entries:te1 project_id=null project_assignment_id=pa1",
      "invoices:i1": "invoices:i1 project_id=null source_quote_id=q1",
      "material_usages:mu1": "material_usages:mu1 project_id=null",
      "archived_documents:d1": "archived_documents:d1 customer_id=c1 project_id=null",
    },
  },
  {
    name: "employee: assignments and time entries go",
    statements: ["DELETE FROM employees WHERE id = 'e1'"],
    gone: ["employees:e1", "project_assignments:pa1", "time_entries:te1"],
  },
  {
    name: "invoice: items, their measurements and its stock bookings go",
    statements: ["DELETE FROM invoices WHERE id = 'i1'"],
    gone: ["invoices:i1", "invoice_items:ii1", "invoice_measurements:im1", "invoice_material_usages:i1/m1"],
  },
  {
    name: "service, then its material: lines, usages, receipts and stock bookings go",
    statements: ["DELETE FROM service_catalog WHERE id = 's1'", "DELETE FROM materials WHERE id = 'm1'"],
    gone: [
      "service_catalog:s1",
      "service_materials:sm1",
      "materials:m1",
      "material_usages:mu1",
      "material_receipts:mr1",
      "invoice_material_usages:i1/m1",
    ],
  },
];

const refusedCases: Array<{ name: string; statement: string; message: string }> = [
  { name: "customer with quotes, projects and invoices", statement: "DELETE FROM customers WHERE id = 'c1'", message: "FOREIGN KEY constraint failed" },
  { name: "material a service line uses", statement: "DELETE FROM materials WHERE id = 'm1'", message: "FOREIGN KEY constraint failed" },
  {
    name: "second invoice from the same quote",
    statement: "INSERT INTO invoices (id, invoice_number, customer_id, source_quote_id, created_at, updated_at) VALUES ('i2', 1001, 'c1', 'q1', 't', 't')",
    message: "UNIQUE constraint failed: invoices.source_quote_id",
  },
  {
    name: "second time entry from the same assignment",
    statement: "INSERT INTO time_entries (id, employee_id, work_date, project_assignment_id, created_at, updated_at) VALUES ('te2', 'e1', '2024-05-03', 'pa1', 't', 't')",
    message: "UNIQUE constraint failed: time_entries.project_assignment_id",
  },
  {
    name: "second line of one service for the same material",
    statement: "INSERT INTO service_materials (id, service_id, material_id, created_at, updated_at) VALUES ('sm2', 's1', 'm1', 't', 't')",
    message: "UNIQUE constraint failed: service_materials.service_id, service_materials.material_id",
  },
  {
    name: "second stock booking of one invoice and material",
    statement: "INSERT INTO invoice_material_usages (invoice_id, material_id, created_at, updated_at) VALUES ('i1', 'm1', 't', 't')",
    message: "UNIQUE constraint failed: invoice_material_usages.invoice_id, invoice_material_usages.material_id",
  },
  {
    name: "duplicate article number after the text rebuild",
    statement: "INSERT INTO materials (id, article_number, name, created_at, updated_at) VALUES ('m2', '1000', 'Lack', 't', 't')",
    message: "UNIQUE constraint failed: materials.article_number",
  },
];

describe("delete rules of the schema", () => {
  it.each(deleteCases)("$name", async ({ statements, gone = [], changed = {} }) => {
    await fromTemplate();
    const db = await getDb();
    for (const statement of statements) await dbExecute(db, statement);
    const expected = templateState
      .filter((line) => !gone.includes(line.split(" ")[0]))
      .map((line) => changed[line.split(" ")[0]] ?? line);
    expect(await state()).toEqual(expected);
  });

  it.each(refusedCases)("refuses: $name", async ({ statement, message }) => {
    await fromTemplate();
    await expect(dbExecute(await getDb(), statement)).rejects.toThrow(message);
    expect(await state()).toEqual(templateState);
  });

  it("accepts any number of invoices and time entries without a source", async () => {
    await fromTemplate();
    const db = await getDb();
    await dbExecute(db, "INSERT INTO invoices (id, invoice_number, customer_id, created_at, updated_at) VALUES ('i2', 1001, 'c1', 't', 't'), ('i3', 1002, 'c1', 't', 't')");
    await dbExecute(db, "INSERT INTO time_entries (id, employee_id, work_date, created_at, updated_at) VALUES ('te2', 'e1', 'd', 't', 't'), ('te3', 'e1', 'd', 't', 't')");
    expect(await db.select("SELECT id, invoice_kind, payment_terms FROM invoices WHERE id IN ('i2', 'i3') ORDER BY id")).toEqual([
      { id: "i2", invoice_kind: "final", payment_terms: "" },
      { id: "i3", invoice_kind: "final", payment_terms: "" },
    ]);
  });
});
