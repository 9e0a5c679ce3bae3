import fs from "node:fs";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { describeSchema, describeTables, formatSchemaDescription, tableNames } from "../test/schemaDescription";
import { openTestDatabase as openWholeTestDatabase } from "../test/testDatabase";
import { dbExecute, getDb } from "./database";
import * as ensure from "./ensureTables";
import {
  createOlderItemTables,
  ENSURED_TABLES,
  migrate,
  openEnsureTestDatabase as openTestDatabase,
  runEveryEnsure,
  type EnsureTestDatabase as TestDatabase,
} from "../test/testDatabase";

// The whole schema of the on-demand tables, compared against a stored
// description. After an intended schema change regenerate it with
//   UPDATE_GOLDEN=1 npx vitest run db/ensureTables.schema.test.ts
const GOLDEN = fileURLToPath(new URL("../../tests/golden/schema-ensure.json", import.meta.url));
const WHOLE_GOLDEN = fileURLToPath(new URL("../../tests/golden/schema-complete.json", import.meta.url));

let current: TestDatabase | null = null;

afterEach(() => {
  current?.close();
  current = null;
});

async function describeWithStatements(t: TestDatabase) {
  const described = await describeTables(t.db, ENSURED_TABLES);
  const statements = await t.db.select<{ name: string; sql: string }>(
    "SELECT name, sql FROM sqlite_master WHERE type = 'table'",
  );
  const sqlOf = new Map(statements.map((row) => [row.name, row.sql]));
  return Object.fromEntries(Object.entries(described).map(([table, d]) => [table, { sql: sqlOf.get(table), ...d }]));
}

describe("schema of the on-demand tables", () => {
  it("matches the stored description after the numbered migration and every ensure function", async () => {
    current = await openTestDatabase();
    await migrate();
    const migrated = await tableNames(current.db);
    await runEveryEnsure(current.db);

    const names = await tableNames(current.db);
    const added = names.filter((name) => !migrated.includes(name));
    expect([...added, "expense_accounts"].sort()).toEqual([...ENSURED_TABLES].sort());
    expect(ENSURED_TABLES).toHaveLength(44);

    const schema = await describeWithStatements(current);
    if (process.env.UPDATE_GOLDEN === "1") {
      fs.writeFileSync(GOLDEN, JSON.stringify(schema, null, 2) + "\n");
    }
    expect(schema).toEqual(JSON.parse(fs.readFileSync(GOLDEN, "utf8")));
  });

  // The migration's golden schema grown by everything the ensure functions
  // add: the 44 tables and the item type of quote and invoice items, on a
  // database migrated with the real native rebuilds.
  it("matches the stored description of the whole database after the migration run and every ensure", async () => {
    const whole = await openWholeTestDatabase({ migrate: true });
    try {
      const db = await getDb();
      await runEveryEnsure(db);
      const schema = await describeSchema(db);
      if (process.env.UPDATE_GOLDEN === "1") fs.writeFileSync(WHOLE_GOLDEN, formatSchemaDescription(schema));
      expect(schema).toEqual(JSON.parse(fs.readFileSync(WHOLE_GOLDEN, "utf8")));
      expect(schema.quote_items.columns.map((c) => c.name)).toContain("item_type");

      await runEveryEnsure(db);
      expect(await describeSchema(db)).toEqual(schema);
    } finally {
      whole.dispose();
    }
  });

  it("has the same expense accounts table whichever of its two creators ran first", async () => {
    current = await openTestDatabase();
    await migrate();
    const t = current;
    t.log.length = 0;
    await ensure.ensureExpenseAccountsTable(t.db);
    const migrationFirst = (await describeTables(t.db, ["expense_accounts"])).expense_accounts;
    const [{ sql: migrationSql }] = await t.db.select<{ sql: string }>(
      "SELECT sql FROM sqlite_master WHERE name = 'expense_accounts'",
    );
    current.close();

    current = await openTestDatabase();
    await ensure.ensureExpenseAccountsTable(current.db);
    await migrate();
    expect((await describeTables(current.db, ["expense_accounts"])).expense_accounts).toEqual(migrationFirst);
    expect(
      await current.db.select("SELECT sql FROM sqlite_master WHERE name = 'expense_accounts'"),
    ).toEqual([{ sql: migrationSql }]);
    expect(await current.db.select("SELECT version FROM schema_migrations WHERE version = 25")).toEqual([{ version: 25 }]);
  });

  it("enforces the singleton rows, the booking side, the reversal's allocation and the positional column order", async () => {
    current = await openTestDatabase();
    createOlderItemTables(current.raw());
    await runEveryEnsure(current.db);
    const db = current.db;
    const refused: [string, RegExp][] = [
      ["INSERT INTO app_security_settings(id,updated_at) VALUES(2,'x')", /CHECK constraint failed/],
      ["INSERT INTO dunning_settings(id) VALUES(2)", /CHECK constraint failed/],
      ["INSERT INTO einvoice_settings(id) VALUES(2)", /CHECK constraint failed/],
      ["INSERT INTO accounting_settings(id) VALUES(2)", /CHECK constraint failed/],
      [
        "INSERT INTO booking_lines(id,batch_id,line_no,account,side,amount,created_at) VALUES('l1','b1',1,'1200','soll',10,'x')",
        /CHECK constraint failed/,
      ],
      [
        "INSERT INTO payment_allocation_reversals(id,allocation_id,reversed_amount) VALUES('r1','missing',5)",
        /FOREIGN KEY constraint failed/,
      ],
    ];
    for (const [statement, error] of refused) await expect(dbExecute(db, statement)).rejects.toThrow(error);

    await dbExecute(db, "INSERT INTO cash_bank_accounts VALUES('k1','Kasse','cash','1000','',1,'2024-01-01')");
    await dbExecute(
      db,
      "INSERT INTO payment_split_groups VALUES('s1','t1',250.5,100,'partial','2024-01-01')",
    );
    expect(await db.select("SELECT * FROM cash_bank_accounts")).toEqual([
      { id: "k1", name: "Kasse", account_type: "cash", ledger_account: "1000", iban: "", active: 1, created_at: "2024-01-01" },
    ]);
    expect(await db.select("SELECT total_amount, allocated_amount, status FROM payment_split_groups")).toEqual([
      { total_amount: 250.5, allocated_amount: 100, status: "partial" },
    ]);
  });
});
