import { afterEach, describe, expect, it } from "vitest";
import type { SqlDatabase } from "./database";
import * as ensure from "./ensureTables";
import { columnNames, describeTables, tableNames } from "../test/schemaDescription";
import {
  createOlderItemTables,
  ENSURED_TABLES,
  migrate,
  openEnsureTestDatabase as openTestDatabase,
  runEveryEnsure,
  type EnsureTestDatabase as TestDatabase,
} from "../test/testDatabase";

let current: TestDatabase | null = null;

async function freshDatabase(): Promise<TestDatabase> {
  current = await openTestDatabase();
  return current;
}

afterEach(() => {
  current?.close();
  current = null;
});

function label(query: string): string {
  const patterns: [RegExp, (m: RegExpExecArray) => string][] = [
    [/^CREATE TABLE IF NOT EXISTS (\w+)/, (m) => `create ${m[1]}`],
    [/^ALTER TABLE (\w+) ADD COLUMN (\w+)/, (m) => `add ${m[1]}.${m[2]}`],
    [/^INSERT OR IGNORE INTO (\w+)/, (m) => `seed ${m[1]}`],
    [/^CREATE UNIQUE INDEX IF NOT EXISTS (\w+)/, (m) => `index ${m[1]}`],
  ];
  for (const [pattern, name] of patterns) {
    const match = pattern.exec(query);
    if (match) return name(match);
  }
  return query;
}

type Ensure = (db: SqlDatabase) => Promise<void>;

// Each member's own statements, in the order they must be sent.
const CHAIN: [string, Ensure, string[]][] = [
  ["ensureCashBankTables", ensure.ensureCashBankTables, ["create cash_bank_accounts", "create finance_transactions"]],
  ["ensurePaymentAllocationTables", ensure.ensurePaymentAllocationTables, ["create payment_allocations", "create cash_closings"]],
  ["ensureBankImportTables", ensure.ensureBankImportTables, ["create bank_import_batches", "create bank_import_fingerprints"]],
  ["ensureSplitAndRefundTables", ensure.ensureSplitAndRefundTables, ["create payment_split_groups", "create refunds_credits"]],
  ["ensurePaymentProposalTable", ensure.ensurePaymentProposalTable, ["create payment_proposals"]],
  ["ensureSupplierTables", ensure.ensureSupplierTables, ["create suppliers_master", "create payment_approvals"]],
  ["ensureUserTable", ensure.ensureUserTable, ["create app_users"]],
  ["ensureSecuritySettings", ensure.ensureSecuritySettings, ["create app_security_settings", "seed app_security_settings"]],
  [
    "ensureSecurityAuditTable",
    ensure.ensureSecurityAuditTable,
    ["create security_audit_log", "add app_users.failed_attempts", "add app_users.locked_until"],
  ],
  ["ensureSessionTable", ensure.ensureSessionTable, ["add app_users.password_algo", "create auth_sessions"]],
  ["ensureMustChangePasswordColumn", ensure.ensureMustChangePasswordColumn, ["add app_users.must_change_password"]],
  ["ensureSepaValidationTables", ensure.ensureSepaValidationTables, ["create sepa_validation_profiles", "create sepa_validation_reports"]],
  [
    "ensureSepaExportTables",
    ensure.ensureSepaExportTables,
    [
      "add payment_proposals.execution_date",
      "add payment_proposals.end_to_end_id",
      "add payment_proposals.export_batch_id",
      "create sepa_export_batches",
    ],
  ],
  ["ensureSepaBankReturnTable", ensure.ensureSepaBankReturnTable, ["create sepa_bank_returns"]],
  ["ensurePaymentCaseTables", ensure.ensurePaymentCaseTables, ["create payment_cases", "create payment_case_events"]],
  ["ensureBookingTables", ensure.ensureBookingTables, ["create booking_batches", "create booking_lines"]],
  [
    "ensureBookingLinkTables",
    ensure.ensureBookingLinkTables,
    [
      "add accounting_settings.output_tax_19",
      "add accounting_settings.output_tax_7",
      "add accounting_settings.output_tax_0",
      "create booking_links",
    ],
  ],
  ["ensureLegacyBookingMigrationTable", ensure.ensureLegacyBookingMigrationTable, ["create legacy_booking_migrations"]],
  [
    "ensureAccountingPeriodTables",
    ensure.ensureAccountingPeriodTables,
    ["create accounting_periods", "create period_close_log", "add booking_batches.reversal_of"],
  ],
  ["ensurePeriodChecklistTable", ensure.ensurePeriodChecklistTable, ["create period_checklist"]],
];

const SENT = [2, 4, 6, 8, 9, 11, 12, 14, 17, 19, 20, 22, 26, 27, 29, 31, 35, 36, 39, 40];

describe("the chain of ensure functions", () => {
  it.each(CHAIN.map(([name, fn], index) => [name, fn, index] as const))(
    "%s runs every member before it, one statement at a time, on every call",
    async (_name, fn, index) => {
      const t = await freshDatabase();
      const expected = CHAIN.slice(0, index + 1).flatMap(([, , own]) => own);
      expect(expected).toHaveLength(SENT[index]);

      await fn(t.db);
      expect(t.executes().map(label)).toEqual(expected);
      expect(t.selects()).toEqual([]);
      const created = expected.filter((entry) => entry.startsWith("create ")).map((entry) => entry.slice(7));
      expect(await tableNames(t.db)).toEqual([...created].sort());

      const before = await describeTables(t.db, created);
      t.log.length = 0;
      await fn(t.db);
      expect(t.executes().map(label)).toEqual(expected);
      expect(await describeTables(t.db, created)).toEqual(before);
    },
  );

  it("creates the 28 chain tables and seeds the security settings once", async () => {
    const t = await freshDatabase();
    await ensure.ensurePeriodChecklistTable(t.db);
    expect(await tableNames(t.db)).toHaveLength(28);
    const [first] = await t.db.select<Record<string, unknown>>("SELECT * FROM app_security_settings");
    expect(first).toMatchObject({ id: 1, setup_complete: 0, login_required: 0 });

    t.raw().exec("UPDATE app_security_settings SET setup_complete = 1, login_required = 1");
    await ensure.ensureSecuritySettings(t.db);
    expect(await t.db.select("SELECT * FROM app_security_settings")).toEqual([
      { ...first, setup_complete: 1, login_required: 1 },
    ]);
  });

  it("stops at the first failing member and sends nothing after it", async () => {
    const t = await freshDatabase();
    t.failWhen((q) => q.startsWith("CREATE TABLE IF NOT EXISTS app_users"), "database is locked");
    await expect(ensure.ensureMustChangePasswordColumn(t.db)).rejects.toBe("database is locked");
    expect(t.executes().map(label)).toEqual(CHAIN.slice(0, 7).flatMap(([, , own]) => own));
  });
});

describe("stand-alone ensure functions", () => {
  const STANDALONE: [string, (t: TestDatabase) => Promise<unknown>, string[]][] = [
    ["ensureExpenseAccountsTable", (t) => ensure.ensureExpenseAccountsTable(t.db), ["create expense_accounts"]],
    ["ensureInvoiceAuditTables", (t) => ensure.ensureInvoiceAuditTables(t.db), ["create invoice_audit_log", "create invoice_links"]],
    [
      "ensurePaymentAndDunningTables",
      (t) => ensure.ensurePaymentAndDunningTables(t.db),
      ["create invoice_payments", "create dunning_entries"],
    ],
    [
      "ensureDunningUniqueIndex",
      () => ensure.ensureDunningUniqueIndex(),
      [
        "create invoice_payments",
        "create dunning_entries",
        "create invoice_payments",
        "create dunning_entries",
        "index idx_dunning_entries_invoice_level_date",
      ],
    ],
    ["ensureDunningSettings", (t) => ensure.ensureDunningSettings(t.db), ["create dunning_settings", "seed dunning_settings"]],
    ["ensureIncomingInvoicesTable", (t) => ensure.ensureIncomingInvoicesTable(t.db), ["create incoming_invoices"]],
    ["ensureEInvoiceSettings", (t) => ensure.ensureEInvoiceSettings(t.db), ["create einvoice_settings", "seed einvoice_settings"]],
    [
      "ensureAccountingSettings",
      (t) => ensure.ensureAccountingSettings(t.db),
      ["create accounting_settings", "seed accounting_settings"],
    ],
    ["ensureAccountPartyTables", (t) => ensure.ensureAccountPartyTables(t.db), ["create account_parties", "create booking_journal"]],
    [
      "ensurePaymentReversalTables",
      () => ensure.ensurePaymentReversalTables(),
      ["create bank_events", "create payment_allocation_reversals"],
    ],
    ["ensurePaymentMigrationLogTable", (t) => ensure.ensurePaymentMigrationLogTable(t.db), ["create payment_migration_log"]],
    ["ensureEquipmentTable", (t) => ensure.ensureEquipmentTable(t.db), ["create equipment_assets"]],
    ["ensureTextBlocksTable", (t) => ensure.ensureTextBlocksTable(t.db), ["create text_blocks"]],
  ];

  it.each(STANDALONE)("%s sends its statements in order, the same on every call", async (_name, call, expected) => {
    const t = await freshDatabase();
    await call(t);
    expect(t.executes().map(label)).toEqual(expected);
    const created = [...new Set(expected.filter((e) => e.startsWith("create ")).map((e) => e.slice(7)))];
    expect(await tableNames(t.db)).toEqual(
      [...created, ...(created.includes("payment_migration_log") ? ["sqlite_sequence"] : [])]
        .filter((name) => !name.startsWith("sqlite_"))
        .sort(),
    );
    const before = await describeTables(t.db, created);
    t.log.length = 0;
    await call(t);
    expect(t.executes().map(label)).toEqual(expected);
    expect(await describeTables(t.db, created)).toEqual(before);
  });

  it("seeds the singleton settings with their defaults and never resets them", async () => {
    const t = await freshDatabase();
    await ensure.ensureDunningSettings(t.db);
    await ensure.ensureEInvoiceSettings(t.db);
    await ensure.ensureAccountingSettings(t.db);
    expect(await t.db.select("SELECT * FROM dunning_settings")).toEqual([
      {
        id: 1,
        payment_days: 14,
        reminder1_days: 7,
        reminder2_days: 14,
        reminder3_days: 21,
        reminder1_fee: 0,
        reminder2_fee: 5,
        reminder3_fee: 10,
      },
    ]);
    expect(await t.db.select("SELECT country_code, payment_terms, company_name, iban FROM einvoice_settings")).toEqual([
      { country_code: "DE", payment_terms: "Zahlbar ohne Abzug.", company_name: "", iban: "" },
    ]);
    expect(
      await t.db.select("SELECT chart, receivable_account, revenue_19, debtor_start, creditor_start FROM accounting_settings"),
    ).toEqual([{ chart: "SKR03", receivable_account: "", revenue_19: "", debtor_start: 10000, creditor_start: 70000 }]);

    t.raw().exec("UPDATE einvoice_settings SET payment_terms = ''; UPDATE accounting_settings SET chart = 'SKR04'");
    await ensure.ensureEInvoiceSettings(t.db);
    await ensure.ensureAccountingSettings(t.db);
    expect(await t.db.select("SELECT payment_terms FROM einvoice_settings")).toEqual([{ payment_terms: "" }]);
    expect(await t.db.select("SELECT chart FROM accounting_settings")).toEqual([{ chart: "SKR04" }]);
  });
});

describe("databases of earlier versions", () => {
  const OLDER: [string, string, Ensure, string, string[]][] = [
    [
      "app_users of nine columns",
      "CREATE TABLE app_users(id TEXT PRIMARY KEY,username TEXT NOT NULL UNIQUE,display_name TEXT NOT NULL,role TEXT NOT NULL DEFAULT 'employee',password_hash TEXT NOT NULL,password_salt TEXT NOT NULL,active INTEGER NOT NULL DEFAULT 1,created_at TEXT NOT NULL,last_login_at TEXT);" +
        "INSERT INTO app_users(id,username,display_name,password_hash,password_salt,created_at) VALUES('u1','chef','Chef','abc','salt','2024-01-01T00:00:00.000Z')",
      ensure.ensureMustChangePasswordColumn,
      "app_users",
      ["failed_attempts", "locked_until", "password_algo", "must_change_password"],
    ],
    [
      "payment_proposals from before the SEPA export",
      "CREATE TABLE payment_proposals(id TEXT PRIMARY KEY,invoice_id TEXT NOT NULL,supplier TEXT NOT NULL,invoice_number TEXT NOT NULL,due_date TEXT NOT NULL,amount REAL NOT NULL,iban TEXT NOT NULL DEFAULT '',bic TEXT NOT NULL DEFAULT '',purpose TEXT NOT NULL DEFAULT '',status TEXT NOT NULL DEFAULT 'draft',approved_at TEXT,created_at TEXT NOT NULL,UNIQUE(invoice_id));" +
        "INSERT INTO payment_proposals(id,invoice_id,supplier,invoice_number,due_date,amount,created_at) VALUES('p1','i1','Farben GmbH','R-1','2024-02-01',119.5,'2024-01-01')",
      ensure.ensureSepaExportTables,
      "payment_proposals",
      ["execution_date", "end_to_end_id", "export_batch_id"],
    ],
    [
      "booking_batches from before the reversals",
      "CREATE TABLE booking_batches(id TEXT PRIMARY KEY,booking_date TEXT NOT NULL,document_type TEXT NOT NULL,document_id TEXT,reference TEXT NOT NULL DEFAULT '',text TEXT NOT NULL DEFAULT '',status TEXT NOT NULL DEFAULT 'draft',total_debit REAL NOT NULL DEFAULT 0,total_credit REAL NOT NULL DEFAULT 0,created_at TEXT NOT NULL,posted_at TEXT);" +
        "INSERT INTO booking_batches(id,booking_date,document_type,created_at) VALUES('b1','2024-01-05','incoming_invoice','2024-01-05')",
      ensure.ensureAccountingPeriodTables,
      "booking_batches",
      ["reversal_of"],
    ],
  ];

  it.each(OLDER)("%s receives the later columns in order, keeping its rows", async (_name, setup, fn, table, added) => {
    const t = await freshDatabase();
    t.raw().exec(setup);
    const original = await columnNames(t.db, table);
    const [rowBefore] = await t.db.select<Record<string, unknown>>(`SELECT * FROM ${table}`);

    await fn(t.db);
    expect(await columnNames(t.db, table)).toEqual([...original, ...added]);
    const [rowAfter] = await t.db.select<Record<string, unknown>>(`SELECT * FROM ${table}`);
    expect(rowAfter).toMatchObject(rowBefore);

    const described = await describeTables(t.db, [table]);
    await fn(t.db);
    expect(await describeTables(t.db, [table])).toEqual(described);
  });

  it("gives existing users the defaults of the added sign-in columns", async () => {
    const t = await freshDatabase();
    t.raw().exec(OLDER[0][1]);
    await ensure.ensureMustChangePasswordColumn(t.db);
    expect(
      await t.db.select("SELECT failed_attempts, locked_until, password_algo, must_change_password FROM app_users"),
    ).toEqual([{ failed_attempts: 0, locked_until: null, password_algo: "legacy-sha256", must_change_password: 0 }]);
  });

  it("lets the first user be created right after the user table with the password algorithm column", async () => {
    const t = await freshDatabase();
    await ensure.ensureUserTable(t.db);
    await ensure.addPasswordAlgoColumn(t.db);
    t.raw().exec(
      "INSERT INTO app_users(id,username,display_name,role,password_hash,password_salt,created_at,password_algo) VALUES('a','admin','Admin','admin','$argon2id$x','','now','argon2id')",
    );
    await ensure.ensureMustChangePasswordColumn(t.db);
    expect(await columnNames(t.db, "app_users")).toEqual([
      "id",
      "username",
      "display_name",
      "role",
      "password_hash",
      "password_salt",
      "active",
      "created_at",
      "last_login_at",
      "password_algo",
      "failed_attempts",
      "locked_until",
      "must_change_password",
    ]);
    expect(await t.db.select("SELECT password_algo, password_salt FROM app_users")).toEqual([
      { password_algo: "argon2id", password_salt: "" },
    ]);
  });

  const STARTS: [string, (t: TestDatabase) => Promise<void>][] = [
    ["a new database", async (t) => createOlderItemTables(t.raw())],
    ["a database migrated to step 40", async () => migrate()],
    [
      "a migrated database with older sign-in, proposal and booking tables, partly ensured",
      async (t) => {
        await migrate();
        for (const [, setup] of OLDER) t.raw().exec(setup);
        await ensure.ensureSecuritySettings(t.db);
      },
    ],
  ];

  it.each(STARTS)("%s ends with every table and column, and a second run changes nothing", async (_name, start) => {
    const reference = await freshDatabase();
    createOlderItemTables(reference.raw());
    await runEveryEnsure(reference.db);
    const wanted = await describeTables(reference.db, ENSURED_TABLES);
    reference.close();

    const t = await freshDatabase();
    await start(t);
    await runEveryEnsure(t.db);
    const got = await describeTables(t.db, ENSURED_TABLES);
    expect(got).toEqual(wanted);
    expect(await columnNames(t.db, "quote_items")).toContain("item_type");
    expect(await columnNames(t.db, "invoice_items")).toContain("item_type");

    const counts = async () =>
      Promise.all(ENSURED_TABLES.map(async (table) => (await t.db.select(`SELECT * FROM ${table}`)).length));
    const rowsBefore = await counts();
    const settingsBefore = await t.db.select("SELECT * FROM app_security_settings");
    await runEveryEnsure(t.db);
    expect(await describeTables(t.db, ENSURED_TABLES)).toEqual(got);
    expect(await counts()).toEqual(rowsBefore);
    expect(await t.db.select("SELECT * FROM app_security_settings")).toEqual(settingsBefore);
  });
});

describe("tolerant column adds", () => {
  it("ignore an existing column but pass every other failure on", async () => {
    const t = await freshDatabase();
    await ensure.ensureSecurityAuditTable(t.db);
    await expect(ensure.ensureSecurityAuditTable(t.db)).resolves.toBeUndefined();

    t.failWhen((q) => q.startsWith("ALTER TABLE app_users ADD COLUMN password_algo"), "database is locked");
    await expect(ensure.ensureSessionTable(t.db)).rejects.toBe("database is locked");
    // Nothing after the failed add is sent: the sessions table is not created behind a missing column.
    expect(await tableNames(t.db)).not.toContain("auth_sessions");
  });

  it("pass a disk failure of the output-tax adds on, while a missing settings table is waited for", async () => {
    const t = await freshDatabase();
    await expect(ensure.ensureBookingLinkTables(t.db)).resolves.toBeUndefined();
    expect(await tableNames(t.db)).not.toContain("accounting_settings");

    await ensure.ensureAccountingSettings(t.db);
    t.failWhen((q) => q.startsWith("ALTER TABLE accounting_settings"), "disk I/O error");
    await expect(ensure.ensureBookingLinkTables(t.db)).rejects.toBe("disk I/O error");
  });

  it("recognise the duplicate-column text in an Error as well as in a plain message", () => {
    expect(ensure.isDuplicateColumnError("duplicate column name: locked_until")).toBe(true);
    expect(ensure.isDuplicateColumnError(new Error("SqliteError: duplicate column name: x"))).toBe(true);
    expect(ensure.isDuplicateColumnError({ message: "Duplicate Column Name: x" })).toBe(true);
    expect(ensure.isDuplicateColumnError("database is locked")).toBe(false);
    expect(ensure.isMissingTableError("no such table: accounting_settings")).toBe(true);
  });
});

describe("output-tax accounts", () => {
  it("exist for whoever reads or saves them, whichever ensure ran first", async () => {
    const t = await freshDatabase();
    await ensure.ensurePeriodChecklistTable(t.db);
    await ensure.ensureOutputTaxAccounts(t.db);
    expect(await columnNames(t.db, "accounting_settings")).toEqual(
      expect.arrayContaining(["output_tax_19", "output_tax_7", "output_tax_0"]),
    );
    expect(await t.db.select("SELECT output_tax_19, output_tax_7, output_tax_0 FROM accounting_settings")).toEqual([
      { output_tax_19: "", output_tax_7: "", output_tax_0: "" },
    ]);
  });
});

describe("item type columns", () => {
  it("look first and add only what is missing", async () => {
    const t = await freshDatabase();
    createOlderItemTables(t.raw());
    await ensure.ensureItemTypeColumns(t.db);
    expect(t.log.map((entry) => `${entry.command} ${label(entry.query)}`)).toEqual([
      "select PRAGMA table_info(quote_items)",
      "execute add quote_items.item_type",
      "select PRAGMA table_info(invoice_items)",
      "execute add invoice_items.item_type",
    ]);
    t.raw().exec("INSERT INTO quote_items(id, quote_id, position) VALUES ('q1', 'q', 1)");
    expect(await t.db.select("SELECT item_type FROM quote_items")).toEqual([{ item_type: "position" }]);

    t.log.length = 0;
    await ensure.ensureItemTypeColumns(t.db);
    expect(t.executes()).toEqual([]);
    expect(t.selects()).toHaveLength(2);
  });

  it("serve two concurrent first calls with one ALTER per table", async () => {
    const t = await freshDatabase();
    createOlderItemTables(t.raw());
    await expect(Promise.all([ensure.ensureItemTypeColumns(t.db), ensure.ensureItemTypeColumns(t.db)])).resolves.toEqual([
      undefined,
      undefined,
    ]);
    expect(t.executes().map(label)).toEqual(["add quote_items.item_type", "add invoice_items.item_type"]);
  });

  it("succeed when another writer adds the column between the look and the ALTER", async () => {
    const t = await freshDatabase();
    createOlderItemTables(t.raw());
    t.before(
      (q) => q.startsWith("ALTER TABLE quote_items"),
      () => t.raw().exec("ALTER TABLE quote_items ADD COLUMN item_type TEXT NOT NULL DEFAULT 'position'"),
    );
    await expect(ensure.ensureItemTypeColumns(t.db)).resolves.toBeUndefined();
    expect(await columnNames(t.db, "quote_items")).toContain("item_type");
    expect(await columnNames(t.db, "invoice_items")).toContain("item_type");
  });

  it("fail when the ALTER fails and the column is still missing, and try afresh on the next call", async () => {
    const t = await freshDatabase();
    createOlderItemTables(t.raw());
    const unlock = t.failWhen((q) => q.startsWith("ALTER TABLE invoice_items"), "database is locked");
    await expect(ensure.ensureItemTypeColumns(t.db)).rejects.toBe("database is locked");
    expect(await columnNames(t.db, "invoice_items")).not.toContain("item_type");

    unlock();
    await expect(ensure.ensureItemTypeColumns(t.db)).resolves.toBeUndefined();
    expect(await columnNames(t.db, "invoice_items")).toContain("item_type");
  });

  it("reject when the item tables do not exist", async () => {
    const t = await freshDatabase();
    await expect(ensure.ensureItemTypeColumns(t.db)).rejects.toThrow(/no such table: quote_items/);
  });
});

describe("the unique index of dunning entries", () => {
  const insert = "INSERT INTO dunning_entries(id, invoice_id, level, dunning_date, created_at) VALUES (?, ?, ?, ?, 'now')";

  it("is refused while duplicates remain and created once they are cleaned up", async () => {
    const t = await freshDatabase();
    await ensure.ensurePaymentAndDunningTables(t.db);
    const add = t.raw().prepare(insert);
    add.run("d1", "inv-1", 1, "2024-03-01");
    add.run("d2", "inv-1", 1, "2024-03-01");
    add.run("d3", "inv-2", 2, "2024-03-05");
    add.run("d4", "inv-2", 2, "2024-03-05");
    add.run("d5", "inv-2", 2, "2024-03-05");
    add.run("d6", "inv-2", 3, "2024-03-05");

    await expect(ensure.ensureDunningUniqueIndex()).resolves.toEqual({
      enabled: false,
      reason: "duplicates_found",
      duplicates: [
        { invoiceId: "inv-2", level: 2, dunningDate: "2024-03-05", duplicateCount: 3 },
        { invoiceId: "inv-1", level: 1, dunningDate: "2024-03-01", duplicateCount: 2 },
      ],
    });
    const indexes = () => t.db.select<{ name: string }>("SELECT name FROM pragma_index_list('dunning_entries')");
    expect(await indexes()).toEqual([{ name: "sqlite_autoindex_dunning_entries_1" }]);
    expect(t.executes().map(label)).not.toContain("index idx_dunning_entries_invoice_level_date");

    t.raw().exec("DELETE FROM dunning_entries WHERE id IN ('d2', 'd4', 'd5')");
    await expect(ensure.ensureDunningUniqueIndex()).resolves.toEqual({ enabled: true, reason: "ok", duplicates: [] });
    expect((await indexes()).map((row) => row.name)).toContain("idx_dunning_entries_invoice_level_date");

    expect(() => add.run("d7", "inv-1", 1, "2024-03-01")).toThrow(/UNIQUE constraint failed/);
    expect(() => add.run("d8", "inv-1", 1, "2024-04-01")).not.toThrow();
    await expect(ensure.ensureDunningUniqueIndex()).resolves.toMatchObject({ enabled: true });
  });
});
