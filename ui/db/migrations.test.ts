import Database from "better-sqlite3";
import fs from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { describeSchema, formatSchemaDescription } from "../test/schemaDescription";
import { callQuery, openTestDatabase, type TestDatabase } from "../test/testDatabase";
import { getDb } from "./database";
import { runMigrations, runMigrationsOnce } from "./migrations";
import { applyRestoreStatusResult, RestoreRestartRequiredError } from "./restoreGuard";

const GOLDEN = path.resolve(__dirname, "..", "..", "tests", "golden", "schema-migrations.json");
const VERSION_CHECK = "SELECT version FROM schema_migrations WHERE version = $1";

let open: TestDatabase[] = [];
async function database(options: Parameters<typeof openTestDatabase>[0] = {}): Promise<TestDatabase> {
  const t = await openTestDatabase(options);
  open.push(t);
  return t;
}
afterEach(() => {
  for (const t of open) t.dispose();
  open = [];
});

async function select<T = Record<string, unknown>>(sql: string, values: unknown[] = []): Promise<T[]> {
  return (await getDb()).select<T>(sql, values);
}
async function versions(): Promise<number[]> {
  return (await select<{ version: number }>("SELECT version FROM schema_migrations ORDER BY version")).map(
    (r) => r.version,
  );
}
async function columnNames(table: string): Promise<string[]> {
  return (await select<{ name: string }>(`PRAGMA table_info(${table})`)).map((c) => c.name);
}
// Writes behind the migration's back, as an older program version or an
// interrupted run would have left the file (foreign keys unchecked, so a
// test can leave an orphan behind).
function withFile(t: TestDatabase, work: (db: Database.Database) => void): void {
  const db = new Database(t.databasePath);
  db.pragma("foreign_keys = OFF");
  try {
    work(db);
  } finally {
    db.close();
  }
}

const ALL_VERSIONS = Array.from({ length: 41 }, (_, i) => i + 1);

describe("migration run on a new database", () => {
  it("applies steps 1 to 41 in the fixed order, the native rebuilds recording 18 and 19", async () => {
    const t = await database();
    await runMigrationsOnce();

    expect(await versions()).toEqual(ALL_VERSIONS);
    const checked = t.calls
      .filter((c) => callQuery(c) === VERSION_CHECK)
      .map((c) => ((c.args as { values: number[] }).values[0]));
    expect(checked).toEqual([1, 13, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, ...ALL_VERSIONS.slice(14)]);

    // Each rebuild is invoked right after the check of its own step.
    for (const [command, version] of [["migrate_materials_18", 18], ["migrate_services_19", 19]] as const) {
      const at = t.calls.findIndex((c) => c.command === command);
      expect(callQuery(t.calls[at - 1])).toBe(VERSION_CHECK);
      expect((t.calls[at - 1].args as { values: number[] }).values).toEqual([version]);
    }
    const recordedByWeb = t.calls
      .filter((c) => callQuery(c).startsWith("INSERT OR IGNORE INTO schema_migrations"))
      .map((c) => (c.args as { values: number[] }).values[0]);
    expect(recordedByWeb).not.toContain(18);
    expect(recordedByWeb).not.toContain(19);

    const numberTypes = await select(
      "SELECT (SELECT type FROM pragma_table_info('materials') WHERE name = 'article_number') AS article, " +
        "(SELECT type FROM pragma_table_info('service_catalog') WHERE name = 'service_number') AS service",
    );
    expect(numberTypes).toEqual([{ article: "TEXT", service: "TEXT" }]);
    expect(await columnNames("invoices")).toContain("payment_terms");
  });

  it("matches the golden schema, and a second run sends no write but step 0 and changes nothing", async () => {
    const t = await database({ migrate: true });
    const schema = await describeSchema(await getDb());
    if (process.env.UPDATE_GOLDEN === "1") {
      fs.mkdirSync(path.dirname(GOLDEN), { recursive: true });
      fs.writeFileSync(GOLDEN, formatSchemaDescription(schema));
    }
    expect(schema).toEqual(JSON.parse(fs.readFileSync(GOLDEN, "utf8")));

    t.calls.length = 0;
    await runMigrations();
    const writes = t.calls.filter((c) => c.command === "plugin:sql|execute").map(callQuery);
    expect(writes).toEqual(["CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY)"]);
    expect(t.calls.filter((c) => !c.command.startsWith("plugin:"))).toEqual([]);
    expect(await describeSchema(await getDb())).toEqual(schema);
  });

  it("shares one run between callers that arrive together", async () => {
    const t = await database();
    const first = runMigrationsOnce();
    const second = runMigrationsOnce();
    expect(second).toBe(first);
    await Promise.all([first, second]);
    await runMigrationsOnce();
    expect(t.calls.filter((c) => callQuery(c).startsWith("CREATE TABLE IF NOT EXISTS schema_migrations"))).toHaveLength(1);
  });
});

describe("migration run while the restore guard blocks", () => {
  it("is refused at step 0, records nothing, and runs in full once the guard lets writes through", async () => {
    const t = await database();
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    try {
      await expect(runMigrationsOnce()).rejects.toBeInstanceOf(RestoreRestartRequiredError);
      expect(t.calls.map((c) => c.command)).toEqual(["plugin:sql|load"]);
    } finally {
      applyRestoreStatusResult({ ok: true, restartRequired: false });
    }
    await runMigrationsOnce();
    expect(await versions()).toEqual(ALL_VERSIONS);
  });
});

describe("migration run on databases of earlier versions", () => {
  it("stops at a failed native step, keeps what was applied and starts again from there", async () => {
    const t = await database();
    // The first run meets a rebuild that fails: steps 1 to 17 stay recorded.
    t.hook = (command, _args, next) =>
      command === "migrate_materials_18" ? Promise.reject("database is locked") : next();
    await expect(runMigrationsOnce()).rejects.toBe("database is locked");
    expect(await versions()).toEqual(ALL_VERSIONS.slice(0, 17));
    t.hook = null;

    // Rows as the version before the rebuilds stored them, plus one orphan.
    withFile(t, (db) => {
      db.exec(`
        INSERT INTO materials (id, article_number, name, purchase_price, created_at, updated_at)
          VALUES ('m1', 1000, 'Dispersionsfarbe', 12.5, 't', 't');
        INSERT INTO service_catalog (id, service_number, name, created_at, updated_at, labor_rate_profile_id)
          VALUES ('s1', 1000, 'Wand streichen', 't', 't', 'lr1');
        INSERT INTO service_materials (id, service_id, material_id, quantity_per_unit, created_at, updated_at)
          VALUES ('sm1', 's1', 'm1', 0.15, 't', 't'), ('sm2', 's1', 'gone', 1, 't', 't');`);
    });
    await expect(runMigrationsOnce()).rejects.toBe("Migration 18: 1 Fremdschlüsselfehler");
    expect(await versions()).toEqual(ALL_VERSIONS.slice(0, 17));

    withFile(t, (db) => db.exec("DELETE FROM service_materials WHERE id = 'sm2'"));
    await runMigrationsOnce();
    expect(await versions()).toEqual(ALL_VERSIONS);
    expect(await select("SELECT article_number, typeof(article_number) AS kind, is_stock_item FROM materials")).toEqual([
      { article_number: "1000", kind: "text", is_stock_item: 0 },
    ]);
    expect(await select("SELECT service_number, labor_rate_profile_id FROM service_catalog")).toEqual([
      { service_number: "1000", labor_rate_profile_id: "lr1" },
    ]);
  });

  // Steps 30, 36, 38, 40 and 41 whose ALTER went through while the process ended
  // before the step was recorded: the column is there, the record is not.
  it.each([
    [30, "material_usages", "cost_price"],
    [36, "customers", "good_customer"],
    [38, "materials", "is_stock_item"],
    [40, "customers", "salutation"],
    [41, "material_usages", "invoice_booked_quantity"],
  ])("completes when step %i added %s.%s but was not recorded", async (version, table, column) => {
    const t = await database({ migrate: true });
    withFile(t, (db) => db.prepare("DELETE FROM schema_migrations WHERE version >= ?").run(version));
    await runMigrations();
    expect(await versions()).toEqual(ALL_VERSIONS);
    expect((await columnNames(table)).filter((name) => name === column)).toEqual([column]);
  });

  // The column appears between the look and the ALTER (another writer): the
  // tolerant guard goes on, the look-only guard of step 23 stops the run.
  it.each([
    [30, "material_usages", "cost_price", null],
    [23, "quotes", "header_text", "duplicate column name: header_text"],
  ])("step %i with %s.%s hidden from the look", async (version, table, column, failure) => {
    const t = await database({ migrate: true });
    withFile(t, (db) => db.prepare("DELETE FROM schema_migrations WHERE version = ?").run(version));
    t.hook = async (command, args, next) => {
      const rows = await next();
      return callQuery({ command, args }) === `PRAGMA table_info(${table})`
        ? (rows as Array<{ name: string }>).filter((row) => row.name !== column)
        : rows;
    };
    const run = runMigrations();
    if (failure) {
      await expect(run).rejects.toThrow(failure);
      expect(await versions()).not.toContain(version);
    } else {
      await run;
      expect(await versions()).toContain(version);
    }
  });

  it("runs step 13 right after step 1 and keeps stored values of seeded keys", async () => {
    const t = await database({ migrate: true });
    withFile(t, (db) => {
      db.exec("DELETE FROM schema_migrations WHERE version IN (13, 21)");
      db.exec("UPDATE settings SET value = 'data:image/png;base64,AAAA' WHERE key = 'company_logo_path'");
      db.exec("UPDATE settings SET value = 'Malerbetrieb Krause' WHERE key = 'company_name'");
    });
    t.calls.length = 0;
    await runMigrations();
    const checked = t.calls
      .filter((c) => callQuery(c) === VERSION_CHECK)
      .map((c) => (c.args as { values: number[] }).values[0]);
    expect(checked.slice(0, 3)).toEqual([1, 13, 2]);
    expect(await versions()).toEqual(ALL_VERSIONS);
    expect(
      await select("SELECT key, value FROM settings WHERE key IN ('company_logo_path', 'company_name') ORDER BY key"),
    ).toEqual([
      { key: "company_logo_path", value: "data:image/png;base64,AAAA" },
      { key: "company_name", value: "Malerbetrieb Krause" },
    ]);
  });

  it("recomputes derived material and service prices when steps 10, 28 and 29 run again", async () => {
    const t = await database({ migrate: true });
    withFile(t, (db) => {
      db.exec(`
        INSERT INTO materials (id, article_number, name, purchase_price, sale_price, freight_percent,
            material_markup_percent, created_at, updated_at)
          VALUES ('m1', '1000', 'Farbe', 100, 150, 10, 20, 't', 't'),
                 ('m2', '1001', 'Kreppband', 4, 6, 0, 0, 't', 't');
        INSERT INTO service_catalog (id, service_number, name, labor_cost, equipment_cost, other_cost, markup_percent,
            material_cost, base_cost, calculated_price, sale_price, created_at, updated_at)
          VALUES ('s1', '1000', 'Streichen', 5, 1, 0.5, 10, 0, 0, 0, 9.99, 't', 't'),
                 ('s2', '1001', 'Beraten', 40, 0, 0, 0, 7, 7, 7, 50, 't', 't');
        INSERT INTO service_materials (id, service_id, material_id, quantity_per_unit, created_at, updated_at)
          VALUES ('sm1', 's1', 'm1', 0.5, 't', 't'), ('sm2', 's1', 'm2', 2, 't', 't');
        DELETE FROM schema_migrations WHERE version IN (10, 28, 29);`);
    });
    await runMigrations();

    const [farbe] = await select<{ calculation_purchase_price: number; calculated_sale_price: number }>(
      "SELECT calculation_purchase_price, calculated_sale_price FROM materials WHERE id = 'm1'",
    );
    expect(farbe.calculation_purchase_price).toBeCloseTo(110, 9);
    expect(farbe.calculated_sale_price).toBeCloseTo(132, 9);

    // Step 29 runs last: unit prices from the calculated sale price (m1: 132,
    // m2: 4 as freight and markup are 0), so 0.5 × 132 + 2 × 4 = 74.
    const services = await select<Record<string, number | string>>(
      "SELECT id, material_cost, base_cost, calculated_price, sale_price FROM service_catalog ORDER BY id",
    );
    expect(services[0].id).toBe("s1");
    expect(services[0].material_cost as number).toBeCloseTo(74, 9);
    expect(services[0].base_cost as number).toBeCloseTo(80.5, 9);
    expect(services[0].calculated_price as number).toBeCloseTo(88.55, 9);
    expect(services[0].sale_price).toBe(9.99);
    expect(services[1]).toEqual({ id: "s2", material_cost: 7, base_cost: 7, calculated_price: 7, sale_price: 50 });
  });

  it("adds payment_terms to invoices on every run, without a version of its own", async () => {
    const t = await database({ migrate: true });
    // An invoices table of a database migrated before the column existed.
    withFile(t, (db) => {
      db.exec(`
        INSERT INTO customers (id, customer_number, customer_type, created_at, updated_at) VALUES ('c1', 10001, 'private', 't', 't');
        INSERT INTO invoices (id, invoice_number, customer_id, created_at, updated_at) VALUES ('i1', 1000, 'c1', 't', 't');
        ALTER TABLE invoices DROP COLUMN payment_terms;`);
    });
    expect(await columnNames("invoices")).not.toContain("payment_terms");
    await runMigrations();
    expect(await select("SELECT id, payment_terms FROM invoices")).toEqual([{ id: "i1", payment_terms: "" }]);
    expect(await versions()).toEqual(ALL_VERSIONS);
  });

  it("adds expense_account to an incoming_invoices table that lacks it, and records step 24 either way", async () => {
    const t = await database({ migrate: true });
    withFile(t, (db) => {
      db.exec("CREATE TABLE incoming_invoices (id TEXT PRIMARY KEY, invoice_number TEXT NOT NULL)");
      db.exec("DELETE FROM schema_migrations WHERE version = 24");
    });
    await runMigrations();
    expect(await columnNames("incoming_invoices")).toEqual(["id", "invoice_number", "expense_account"]);
    expect(await versions()).toContain(24);
  });
});
