import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensurePaymentMigrationLogTable } from "../../db/ensureTables";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { count, ensureAllPaymentTables, insertOldPayment, seedInvoice, seedPaymentCustomer } from "./paymentFixtures";
import { migrateLegacyPayments } from "./paymentMaintenance";
import { bookCustomerPayment, listInvoicePaymentHistory, listOpenReceivables } from "./payments";

let t: TestDatabase | null = null;
afterEach(() => {
  setRestoreFlag(restartRequiredKey, false);
  t?.dispose();
  t = null;
});

async function openWithOldPayments(): Promise<TestDatabase> {
  t = await openTestDatabase({ migrate: true });
  await seedPaymentCustomer();
  await ensureAllPaymentTables();
  await seedInvoice("i-1", 1001, [[1, 100]]);
  await seedInvoice("i-2", 1002, [[2, 50]]);
  await insertOldPayment("p-old-1", "i-1", 50);
  await insertOldPayment("p-old-2", "i-2", 119);
  return t;
}

describe("taking over old payments", () => {
  it("makes one allocation and one log row per old payment, and nothing on the second run", async () => {
    await openWithOldPayments();
    expect(await migrateLegacyPayments()).toBe(2);
    const db = await getDb();
    expect(
      await db.select(
        "SELECT id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date FROM payment_allocations ORDER BY id",
      ),
    ).toEqual([
      { id: "legacy-payment-p-old-1", transaction_id: "legacy-p-old-1", invoice_id: "i-1", invoice_type: "outgoing", allocated_amount: 50, allocation_date: "2024-05-01" },
      { id: "legacy-payment-p-old-2", transaction_id: "legacy-p-old-2", invoice_id: "i-2", invoice_type: "outgoing", allocated_amount: 119, allocation_date: "2024-05-01" },
    ]);
    expect(await db.select("SELECT source_table, source_id, target_table, target_id FROM payment_migration_log ORDER BY id")).toEqual([
      { source_table: "invoice_payments", source_id: "p-old-1", target_table: "payment_allocations", target_id: "legacy-payment-p-old-1" },
      { source_table: "invoice_payments", source_id: "p-old-2", target_table: "payment_allocations", target_id: "legacy-payment-p-old-2" },
    ]);
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocations WHERE created_at GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]'")).toBe(2);
    expect(await migrateLegacyPayments()).toBe(0);

    // 50 on 119 leaves 69; the fully paid one is gone from the open items.
    expect((await listOpenReceivables()).map((r) => [r.id, r.openAmount])).toEqual([["i-1", 69]]);
    // Listed once, as its own row with its own reference.
    expect(await listInvoicePaymentHistory("i-1")).toEqual([
      { id: "p-old-1", invoiceId: "i-1", amount: 50, paymentDate: "2024-05-01", reference: "Alt p-old-1", createdAt: "2024-05-01 10:00:00" },
    ]);
  });

  it("leaves natively booked payments alone and takes over only those added since", async () => {
    await openWithOldPayments();
    await bookCustomerPayment("i-1", 10, "2026-03-05", "");
    expect(await migrateLegacyPayments()).toBe(2);
    await insertOldPayment("p-old-3", "i-1", 5);
    expect(await migrateLegacyPayments()).toBe(1);
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocations")).toBe(4);
  });

  it("writes an allocation only together with its log row and stops at the first failure", async () => {
    await openWithOldPayments();
    const db = await getDb();
    await ensurePaymentMigrationLogTable(db);
    // The second payment's log row is refused by SQLite itself, after its
    // allocation was written in the same batch.
    await db.execute(
      "CREATE TRIGGER refuse_log BEFORE INSERT ON payment_migration_log WHEN NEW.source_id = 'p-old-2' BEGIN SELECT RAISE(ABORT, 'Protokoll gesperrt'); END",
    );
    await expect(migrateLegacyPayments()).rejects.toThrow("Protokoll gesperrt");
    expect(await db.select("SELECT id FROM payment_allocations")).toEqual([{ id: "legacy-payment-p-old-1" }]);
    expect(await count("SELECT COUNT(*) AS n FROM payment_migration_log")).toBe(1);
    await db.execute("DROP TRIGGER refuse_log");
    expect(await migrateLegacyPayments()).toBe(1);
    expect(await count("SELECT COUNT(*) AS n FROM payment_migration_log")).toBe(2);
  });

  it("is refused while a restored database waits for the restart", async () => {
    await openWithOldPayments();
    setRestoreFlag(restartRequiredKey, true);
    await expect(migrateLegacyPayments()).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    setRestoreFlag(restartRequiredKey, false);
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocations")).toBe(0);
  });
});
