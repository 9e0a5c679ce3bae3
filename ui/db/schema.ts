// The numbered schema steps of the migration run, as data: which statements
// each step sends and how each added column is guarded. The runner in
// migrations.ts interprets them; the order of MIGRATION_STEPS is the run order.

// How an ALTER TABLE … ADD COLUMN reacts to a column that may already exist:
// - "ignore": sent; any failure is ignored
// - "look-tolerate": sent only when PRAGMA table_info lacks the column; a
//   "duplicate column name" failure is ignored, any other ends the run
// - "look": sent only when the column is missing; any failure ends the run
export type ColumnGuard = "ignore" | "look-tolerate" | "look";

export type NativeMigrationCommand = "migrate_materials_18" | "migrate_services_19";

export type MigrationAction =
  | { kind: "sql"; sql: string; values?: unknown[] }
  | { kind: "add-column"; table: string; column: string; definition: string; guard: ColumnGuard }
  // Rebuilt and recorded by the native side in one transaction of its own.
  | { kind: "native"; command: NativeMigrationCommand }
  | { kind: "when-table-exists"; table: string; actions: MigrationAction[] };

export interface MigrationStep {
  version: number;
  actions: MigrationAction[];
}

export const SCHEMA_MIGRATIONS_TABLE_SQL = "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)";

// Also sent by the accounting area's own ensure step; both must stay the same
// text so that either order yields one table.
export const EXPENSE_ACCOUNTS_TABLE_SQL = `CREATE TABLE IF NOT EXISTS expense_accounts (
  id TEXT PRIMARY KEY,
  account_number TEXT NOT NULL,
  name TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(account_number)
)`;

export const COMPANY_TEXT_KEYS = [
  "company_name",
  "company_owner",
  "company_street",
  "company_house_number",
  "company_postal_code",
  "company_city",
  "company_phone",
  "company_email",
  "company_website",
  "company_tax_number",
  "company_vat_id",
  "company_bank_name",
  "company_iban",
  "company_bic",
] as const;

const SEED_SETTING_SQL = "INSERT INTO settings (key, value) VALUES ($1, '') ON CONFLICT(key) DO NOTHING";

const sql = (text: string): MigrationAction => ({ kind: "sql", sql: text });
const addColumn = (table: string, column: string, definition: string, guard: ColumnGuard): MigrationAction => ({
  kind: "add-column",
  table,
  column,
  definition,
  guard,
});
const seed = (key: string): MigrationAction => ({ kind: "sql", sql: SEED_SETTING_SQL, values: [key] });

// Material unit price for the recomputation of service prices: the calculated
// price when there is one, else the price as entered.
const serviceMaterialRecompute = (calculated: string, entered: string): string => {
  const materialSum = `COALESCE((
    SELECT SUM(sm.quantity_per_unit * CASE WHEN COALESCE(m.${calculated}, 0) > 0 THEN m.${calculated} ELSE m.${entered} END)
    FROM service_materials sm JOIN materials m ON m.id = sm.material_id
    WHERE sm.service_id = service_catalog.id), 0)`;
  return `UPDATE service_catalog SET
  material_cost = ${materialSum},
  base_cost = labor_cost + equipment_cost + other_cost + ${materialSum},
  calculated_price = (labor_cost + equipment_cost + other_cost + ${materialSum}) * (1 + markup_percent / 100.0)
WHERE EXISTS (SELECT 1 FROM service_materials sm WHERE sm.service_id = service_catalog.id)`;
};

export const MIGRATION_STEPS: MigrationStep[] = [
  {
    version: 1,
    actions: [
      sql("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"),
      sql(`CREATE TABLE IF NOT EXISTS customers (
  id TEXT PRIMARY KEY NOT NULL,
  customer_number INTEGER NOT NULL UNIQUE,
  customer_type TEXT NOT NULL,
  company TEXT NOT NULL DEFAULT '',
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  street TEXT NOT NULL DEFAULT '',
  house_number TEXT NOT NULL DEFAULT '',
  postal_code TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  mobile TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
    ],
  },
  { version: 13, actions: [seed("company_logo_path"), seed("footer_text")] },
  {
    version: 2,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS customer_contacts (
  id TEXT PRIMARY KEY NOT NULL,
  customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  role TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  mobile TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      sql(`CREATE TABLE IF NOT EXISTS customer_addresses (
  id TEXT PRIMARY KEY NOT NULL,
  customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  street TEXT NOT NULL DEFAULT '',
  house_number TEXT NOT NULL DEFAULT '',
  postal_code TEXT NOT NULL DEFAULT '',
  city TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      sql(`CREATE TABLE IF NOT EXISTS customer_history (
  id TEXT PRIMARY KEY NOT NULL,
  customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE CASCADE,
  entry_type TEXT NOT NULL,
  title TEXT NOT NULL,
  details TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
)`),
    ],
  },
  {
    version: 3,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS quotes (
  id TEXT PRIMARY KEY NOT NULL,
  quote_number INTEGER NOT NULL UNIQUE,
  customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE RESTRICT,
  site_address_id TEXT REFERENCES customer_addresses(id) ON DELETE SET NULL,
  status TEXT NOT NULL DEFAULT 'draft',
  title TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  valid_until TEXT NOT NULL DEFAULT '',
  vat_rate REAL NOT NULL DEFAULT 19,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      sql(`CREATE TABLE IF NOT EXISTS quote_items (
  id TEXT PRIMARY KEY NOT NULL,
  quote_id TEXT NOT NULL REFERENCES quotes(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  quantity REAL NOT NULL DEFAULT 0,
  unit TEXT NOT NULL DEFAULT 'Stk.',
  unit_price REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
    ],
  },
  {
    version: 4,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY NOT NULL,
  project_number INTEGER NOT NULL UNIQUE,
  customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE RESTRICT,
  quote_id TEXT REFERENCES quotes(id) ON DELETE SET NULL,
  site_address_id TEXT REFERENCES customer_addresses(id) ON DELETE SET NULL,
  status TEXT NOT NULL DEFAULT 'planned',
  title TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  start_date TEXT NOT NULL DEFAULT '',
  end_date TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      sql(`CREATE TABLE IF NOT EXISTS project_tasks (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  title TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  planned_hours REAL NOT NULL DEFAULT 0,
  done INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
    ],
  },
  {
    version: 5,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS employees (
  id TEXT PRIMARY KEY NOT NULL,
  employee_number INTEGER NOT NULL UNIQUE,
  first_name TEXT NOT NULL,
  last_name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  role TEXT NOT NULL DEFAULT '',
  weekly_hours REAL NOT NULL DEFAULT 40,
  status TEXT NOT NULL DEFAULT 'active',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      sql(`CREATE TABLE IF NOT EXISTS project_assignments (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  employee_id TEXT NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
  work_date TEXT NOT NULL,
  planned_hours REAL NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
    ],
  },
  {
    version: 6,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS time_entries (
  id TEXT PRIMARY KEY NOT NULL,
  employee_id TEXT NOT NULL REFERENCES employees(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE SET NULL,
  work_date TEXT NOT NULL,
  start_time TEXT NOT NULL DEFAULT '',
  end_time TEXT NOT NULL DEFAULT '',
  break_minutes INTEGER NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
    ],
  },
  {
    version: 7,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS invoices (
  id TEXT PRIMARY KEY NOT NULL,
  invoice_number INTEGER NOT NULL UNIQUE,
  customer_id TEXT NOT NULL REFERENCES customers(id) ON DELETE RESTRICT,
  project_id TEXT REFERENCES projects(id) ON DELETE SET NULL,
  status TEXT NOT NULL DEFAULT 'draft',
  title TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  invoice_date TEXT NOT NULL DEFAULT '',
  due_date TEXT NOT NULL DEFAULT '',
  vat_rate REAL NOT NULL DEFAULT 19,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      sql(`CREATE TABLE IF NOT EXISTS invoice_items (
  id TEXT PRIMARY KEY NOT NULL,
  invoice_id TEXT NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  quantity REAL NOT NULL DEFAULT 0,
  unit TEXT NOT NULL DEFAULT 'Stk.',
  unit_price REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
    ],
  },
  {
    version: 8,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS materials (
  id TEXT PRIMARY KEY NOT NULL,
  article_number INTEGER NOT NULL UNIQUE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  unit TEXT NOT NULL DEFAULT 'Stk.',
  purchase_price REAL NOT NULL DEFAULT 0,
  sale_price REAL NOT NULL DEFAULT 0,
  stock_quantity REAL NOT NULL DEFAULT 0,
  minimum_stock REAL NOT NULL DEFAULT 0,
  supplier TEXT NOT NULL DEFAULT '',
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      sql(`CREATE TABLE IF NOT EXISTS material_usages (
  id TEXT PRIMARY KEY NOT NULL,
  material_id TEXT NOT NULL REFERENCES materials(id) ON DELETE CASCADE,
  project_id TEXT REFERENCES projects(id) ON DELETE SET NULL,
  usage_date TEXT NOT NULL,
  quantity REAL NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
    ],
  },
  {
    version: 9,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS archived_documents (
  id TEXT PRIMARY KEY NOT NULL,
  type TEXT NOT NULL,
  number TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL,
  customer_id TEXT REFERENCES customers(id) ON DELETE SET NULL,
  project_id TEXT REFERENCES projects(id) ON DELETE SET NULL,
  source_id TEXT,
  file_path TEXT NOT NULL DEFAULT '',
  file_name TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
    ],
  },
  {
    version: 10,
    actions: [
      addColumn("materials", "freight_percent", "REAL NOT NULL DEFAULT 0", "ignore"),
      addColumn("materials", "calculation_purchase_price", "REAL NOT NULL DEFAULT 0", "ignore"),
      addColumn("materials", "material_markup_percent", "REAL NOT NULL DEFAULT 0", "ignore"),
      addColumn("materials", "calculated_sale_price", "REAL NOT NULL DEFAULT 0", "ignore"),
      sql(`UPDATE materials SET
  calculation_purchase_price = purchase_price * (1 + freight_percent / 100.0),
  calculated_sale_price = purchase_price * (1 + freight_percent / 100.0) * (1 + material_markup_percent / 100.0)`),
    ],
  },
  {
    version: 11,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS service_catalog (
  id TEXT PRIMARY KEY NOT NULL,
  service_number INTEGER NOT NULL UNIQUE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  unit TEXT NOT NULL DEFAULT 'm²',
  time_per_unit REAL NOT NULL DEFAULT 0,
  hourly_rate REAL NOT NULL DEFAULT 0,
  labor_cost REAL NOT NULL DEFAULT 0,
  equipment_cost REAL NOT NULL DEFAULT 0,
  other_cost REAL NOT NULL DEFAULT 0,
  material_cost REAL NOT NULL DEFAULT 0,
  base_cost REAL NOT NULL DEFAULT 0,
  markup_percent REAL NOT NULL DEFAULT 0,
  calculated_price REAL NOT NULL DEFAULT 0,
  sale_price REAL NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      sql(`CREATE TABLE IF NOT EXISTS service_materials (
  id TEXT PRIMARY KEY NOT NULL,
  service_id TEXT NOT NULL REFERENCES service_catalog(id) ON DELETE CASCADE,
  material_id TEXT NOT NULL REFERENCES materials(id) ON DELETE RESTRICT,
  quantity_per_unit REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE(service_id, material_id)
)`),
    ],
  },
  {
    version: 12,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS labor_rate_profiles (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL UNIQUE,
  base_hourly_wage REAL NOT NULL DEFAULT 0,
  labor_burden_percent REAL NOT NULL DEFAULT 0,
  overhead_percent REAL NOT NULL DEFAULT 0,
  profit_percent REAL NOT NULL DEFAULT 0,
  labor_cost_hourly REAL NOT NULL DEFAULT 0,
  overhead_cost_hourly REAL NOT NULL DEFAULT 0,
  calculated_hourly_rate REAL NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      addColumn("service_catalog", "labor_rate_profile_id", "TEXT", "ignore"),
    ],
  },
  {
    version: 14,
    actions: [
      addColumn("invoices", "source_quote_id", "TEXT", "ignore"),
      sql(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_invoices_source_quote_id ON invoices (source_quote_id) WHERE source_quote_id IS NOT NULL",
      ),
    ],
  },
  {
    version: 15,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS quote_measurements (
  id TEXT PRIMARY KEY NOT NULL,
  quote_item_id TEXT NOT NULL REFERENCES quote_items(id) ON DELETE CASCADE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  label TEXT NOT NULL DEFAULT '',
  calculation_type TEXT NOT NULL DEFAULT 'area',
  length REAL NOT NULL DEFAULT 0,
  width REAL NOT NULL DEFAULT 0,
  height REAL NOT NULL DEFAULT 0,
  factor REAL NOT NULL DEFAULT 1,
  sign INTEGER NOT NULL DEFAULT 1,
  result REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      sql(
        "CREATE INDEX IF NOT EXISTS idx_quote_measurements_quote_item ON quote_measurements (quote_item_id, sort_order)",
      ),
    ],
  },
  { version: 16, actions: [addColumn("quote_measurements", "formula", "TEXT NOT NULL DEFAULT ''", "ignore")] },
  {
    version: 17,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS invoice_measurements (
  id TEXT PRIMARY KEY NOT NULL,
  invoice_item_id TEXT NOT NULL REFERENCES invoice_items(id) ON DELETE CASCADE,
  sort_order INTEGER NOT NULL DEFAULT 0,
  label TEXT NOT NULL DEFAULT '',
  calculation_type TEXT NOT NULL DEFAULT 'area',
  formula TEXT NOT NULL DEFAULT '',
  length REAL NOT NULL DEFAULT 0,
  width REAL NOT NULL DEFAULT 0,
  height REAL NOT NULL DEFAULT 0,
  factor REAL NOT NULL DEFAULT 1,
  sign INTEGER NOT NULL DEFAULT 1,
  result REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
      sql(
        "CREATE INDEX IF NOT EXISTS idx_invoice_measurements_invoice_item ON invoice_measurements (invoice_item_id, sort_order)",
      ),
    ],
  },
  { version: 18, actions: [{ kind: "native", command: "migrate_materials_18" }] },
  { version: 19, actions: [{ kind: "native", command: "migrate_services_19" }] },
  {
    version: 20,
    actions: [
      addColumn("quote_items", "service_id", "TEXT", "look-tolerate"),
      addColumn("invoice_items", "service_id", "TEXT", "look-tolerate"),
    ],
  },
  { version: 21, actions: COMPANY_TEXT_KEYS.map(seed) },
  {
    version: 22,
    actions: [
      addColumn("quotes", "closing_text", "TEXT NOT NULL DEFAULT ''", "look-tolerate"),
      addColumn("invoices", "closing_text", "TEXT NOT NULL DEFAULT ''", "look-tolerate"),
    ],
  },
  {
    version: 23,
    actions: [
      addColumn("quotes", "header_text", "TEXT NOT NULL DEFAULT ''", "look"),
      addColumn("invoices", "header_text", "TEXT NOT NULL DEFAULT ''", "look"),
    ],
  },
  {
    version: 24,
    actions: [
      {
        kind: "when-table-exists",
        table: "incoming_invoices",
        actions: [addColumn("incoming_invoices", "expense_account", "TEXT NOT NULL DEFAULT ''", "look-tolerate")],
      },
    ],
  },
  { version: 25, actions: [sql(EXPENSE_ACCOUNTS_TABLE_SQL)] },
  {
    version: 26,
    actions: [
      addColumn("quote_items", "service_snapshot", "TEXT", "look-tolerate"),
      addColumn("invoice_items", "service_snapshot", "TEXT", "look-tolerate"),
    ],
  },
  {
    version: 27,
    actions: [
      addColumn("quote_items", "material_snapshot", "TEXT", "look-tolerate"),
      addColumn("invoice_items", "material_snapshot", "TEXT", "look-tolerate"),
    ],
  },
  { version: 28, actions: [sql(serviceMaterialRecompute("calculation_purchase_price", "purchase_price"))] },
  { version: 29, actions: [sql(serviceMaterialRecompute("calculated_sale_price", "sale_price"))] },
  // Steps 30, 36, 38 and 40 once sent their ALTER without a guard: a run that
  // ended between the ALTER and its record then failed there on every later
  // start. They look first and tolerate the column like steps 20 to 27.
  { version: 30, actions: [addColumn("material_usages", "cost_price", "REAL NOT NULL DEFAULT 0", "look-tolerate")] },
  { version: 31, actions: [addColumn("employees", "labor_rate_profile_id", "TEXT", "ignore")] },
  { version: 32, actions: [addColumn("projects", "completed_at", "TEXT", "ignore")] },
  { version: 33, actions: [addColumn("invoices", "invoice_kind", "TEXT NOT NULL DEFAULT 'final'", "ignore")] },
  { version: 34, actions: [addColumn("time_entries", "project_assignment_id", "TEXT", "ignore")] },
  {
    version: 35,
    actions: [
      sql(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_time_entries_project_assignment_id ON time_entries (project_assignment_id) WHERE project_assignment_id IS NOT NULL",
      ),
    ],
  },
  { version: 36, actions: [addColumn("customers", "good_customer", "INTEGER NOT NULL DEFAULT 0", "look-tolerate")] },
  {
    version: 37,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS material_receipts (
  id TEXT PRIMARY KEY NOT NULL,
  material_id TEXT NOT NULL REFERENCES materials(id) ON DELETE CASCADE,
  receipt_date TEXT NOT NULL,
  quantity REAL NOT NULL DEFAULT 0,
  reference TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`),
    ],
  },
  { version: 38, actions: [addColumn("materials", "is_stock_item", "INTEGER NOT NULL DEFAULT 0", "look-tolerate")] },
  {
    version: 39,
    actions: [
      sql(`CREATE TABLE IF NOT EXISTS invoice_material_usages (
  invoice_id TEXT NOT NULL REFERENCES invoices(id) ON DELETE CASCADE,
  material_id TEXT NOT NULL REFERENCES materials(id) ON DELETE CASCADE,
  quantity REAL NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (invoice_id, material_id)
)`),
    ],
  },
  { version: 40, actions: [addColumn("customers", "salutation", "TEXT NOT NULL DEFAULT ''", "look-tolerate")] },
  // What of a usage its invoice had already taken from stock when the usage
  // was taken over from it: that share stays booked by the invoice.
  { version: 41, actions: [addColumn("material_usages", "invoice_booked_quantity", "REAL NOT NULL DEFAULT 0", "look-tolerate")] },
];

// Sent after the numbered steps on every run, recorded under no number: the
// invoice repositories write these columns on every database.
export const COLUMNS_ENSURED_ON_EVERY_RUN: MigrationAction[] = [
  addColumn("invoices", "payment_terms", "TEXT NOT NULL DEFAULT ''", "look-tolerate"),
];
