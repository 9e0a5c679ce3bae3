import { afterEach, describe, expect, it, vi } from "vitest";
import type { SqlDatabase } from "./database";
import * as ensure from "./ensureTables";
import { tableNames } from "../test/schemaDescription";
import {
  createOlderItemTables,
  openEnsureTestDatabase as openTestDatabase,
  type EnsureTestDatabase as TestDatabase,
} from "../test/testDatabase";
import { RestoreRestartRequiredError } from "./restoreGuard";

// The restore guard blocks as it does after a restore until the restart.
const guard = vi.hoisted(() => ({ blocked: false }));

vi.mock("./restoreGuard", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./restoreGuard")>();
  return {
    ...actual,
    assertRestoreUnblocked: () => {
      if (guard.blocked) throw new actual.RestoreRestartRequiredError("restart-required");
    },
  };
});

let current: TestDatabase | null = null;

afterEach(() => {
  guard.blocked = false;
  current?.close();
  current = null;
});

const WITH_HANDLE: [string, (db: SqlDatabase) => Promise<unknown>][] = [
  ["ensureCashBankTables", ensure.ensureCashBankTables],
  ["ensurePaymentAllocationTables", ensure.ensurePaymentAllocationTables],
  ["ensureBankImportTables", ensure.ensureBankImportTables],
  ["ensureSplitAndRefundTables", ensure.ensureSplitAndRefundTables],
  ["ensurePaymentProposalTable", ensure.ensurePaymentProposalTable],
  ["ensureSupplierTables", ensure.ensureSupplierTables],
  ["ensureUserTable", ensure.ensureUserTable],
  ["ensureSecuritySettings", ensure.ensureSecuritySettings],
  ["ensureSecurityAuditTable", ensure.ensureSecurityAuditTable],
  ["ensureSessionTable", ensure.ensureSessionTable],
  ["ensureMustChangePasswordColumn", ensure.ensureMustChangePasswordColumn],
  ["ensureSepaValidationTables", ensure.ensureSepaValidationTables],
  ["ensureSepaExportTables", ensure.ensureSepaExportTables],
  ["ensureSepaBankReturnTable", ensure.ensureSepaBankReturnTable],
  ["ensurePaymentCaseTables", ensure.ensurePaymentCaseTables],
  ["ensureBookingTables", ensure.ensureBookingTables],
  ["ensureBookingLinkTables", ensure.ensureBookingLinkTables],
  ["ensureLegacyBookingMigrationTable", ensure.ensureLegacyBookingMigrationTable],
  ["ensureAccountingPeriodTables", ensure.ensureAccountingPeriodTables],
  ["ensurePeriodChecklistTable", ensure.ensurePeriodChecklistTable],
  ["ensureExpenseAccountsTable", ensure.ensureExpenseAccountsTable],
  ["ensureInvoiceAuditTables", ensure.ensureInvoiceAuditTables],
  ["ensurePaymentAndDunningTables", ensure.ensurePaymentAndDunningTables],
  ["ensureDunningUniqueIndex", () => ensure.ensureDunningUniqueIndex()],
  ["findDuplicateDunningEntries", () => ensure.findDuplicateDunningEntries()],
  ["ensureDunningSettings", ensure.ensureDunningSettings],
  ["ensureIncomingInvoicesTable", ensure.ensureIncomingInvoicesTable],
  ["ensureEInvoiceSettings", ensure.ensureEInvoiceSettings],
  ["ensureAccountingSettings", ensure.ensureAccountingSettings],
  ["ensureOutputTaxAccounts", ensure.ensureOutputTaxAccounts],
  ["ensureAccountPartyTables", ensure.ensureAccountPartyTables],
  ["ensurePaymentReversalTables", () => ensure.ensurePaymentReversalTables()],
  ["ensurePaymentMigrationLogTable", ensure.ensurePaymentMigrationLogTable],
  ["ensureEquipmentTable", ensure.ensureEquipmentTable],
  ["ensureTextBlocksTable", ensure.ensureTextBlocksTable],
];

describe("ensure functions while the restore guard blocks", () => {
  it.each(WITH_HANDLE)("%s is refused before a single statement is sent", async (_name, call) => {
    current = await openTestDatabase();
    guard.blocked = true;
    await expect(call(current.db)).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    expect(current.log).toEqual([]);
    guard.blocked = false;
    expect(await tableNames(current.db)).toEqual([]);
  });

  it("is refused on a database that already has every table, too", async () => {
    current = await openTestDatabase();
    await ensure.ensurePeriodChecklistTable(current.db);
    current.log.length = 0;
    guard.blocked = true;
    await expect(ensure.ensurePeriodChecklistTable(current.db)).rejects.toMatchObject({
      name: "RestoreRestartRequiredError",
      reason: "restart-required",
    });
    expect(current.log).toEqual([]);
  });

  it("still lets item lists be read while both item type columns exist, and refuses to add a missing one", async () => {
    current = await openTestDatabase();
    createOlderItemTables(current.raw());
    current.raw().exec("ALTER TABLE quote_items ADD COLUMN item_type TEXT NOT NULL DEFAULT 'position'");
    guard.blocked = true;

    await expect(ensure.ensureItemTypeColumns(current.db)).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    expect(current.executes()).toEqual([]);

    guard.blocked = false;
    await ensure.ensureItemTypeColumns(current.db);
    current.log.length = 0;
    guard.blocked = true;
    await expect(ensure.ensureItemTypeColumns(current.db)).resolves.toBeUndefined();
    expect(current.executes()).toEqual([]);
    expect(current.selects()).toEqual(["PRAGMA table_info(quote_items)", "PRAGMA table_info(invoice_items)"]);
  });
});
