import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  deactivateExpenseAccount,
  defaultAccountingSettings,
  getAccountingSettings,
  getBookingSettings,
  listExpenseAccounts,
  saveAccountingSettings,
  saveExpenseAccount,
  saveOutputTaxAccounts,
} from "./accountingSettings";
import { applyRestoreStatusResult } from "../../db/restoreGuard";

describe("accounting settings and expense accounts", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase();
  });

  afterEach(() => {
    applyRestoreStatusResult({ ok: true, restartRequired: false });
    t?.dispose();
    t = null;
  });

  it("starts a fresh file with the label SKR03, empty accounts and the usual ranges", async () => {
    expect(await getAccountingSettings()).toEqual(defaultAccountingSettings);
  });

  it("answers the booking settings on a file where the settings page was never opened", async () => {
    expect(await getBookingSettings()).toMatchObject({ chart: "SKR03", outputTax19: "", debtorStart: 10000, creditorStart: 70000 });
  });

  it("stores accounts as entered and emptied range starts as the defaults", async () => {
    await saveAccountingSettings({
      ...defaultAccountingSettings,
      chart: "SKR04",
      revenue19: " 4400 ",
      inputTax7: "1571",
      debtorStart: "" as unknown as number,
      creditorStart: undefined,
    });
    await saveOutputTaxAccounts({ outputTax19: "1776", outputTax7: "1771" });
    expect(await getAccountingSettings()).toMatchObject({ chart: "SKR04", revenue19: " 4400 ", inputTax7: "1571", debtorStart: 10000, creditorStart: 70000 });
    expect(await getBookingSettings()).toMatchObject({ revenue_19: " 4400 ", revenue19: " 4400 ", outputTax19: "1776", outputTax7: "1771", outputTax0: "" });
  });

  it.each([
    ["a chart other than SKR03/SKR04", () => saveAccountingSettings({ ...defaultAccountingSettings, chart: "SKR05" }), "Kontenrahmen muss SKR03 oder SKR04 sein."],
    ["an expense account without number", () => saveExpenseAccount({ accountNumber: "  ", name: "Bürobedarf" }), "Kontonummer und Bezeichnung sind erforderlich."],
    ["an expense account without name", () => saveExpenseAccount({ accountNumber: "4930", name: "" }), "Kontonummer und Bezeichnung sind erforderlich."],
  ])("refuses %s and writes nothing", async (_, write, message) => {
    await saveAccountingSettings({ ...defaultAccountingSettings, revenue19: "8400" });
    await expect(write()).rejects.toThrow(message);
    expect((await getAccountingSettings()).chart).toBe("SKR03");
    expect(await listExpenseAccounts()).toEqual([]);
  });

  it("lists active expense accounts by sort order and number as text, and never hands a deactivated number out again", async () => {
    await saveExpenseAccount({ accountNumber: "480", name: "GWG" });
    const office = await saveExpenseAccount({ accountNumber: " 4100 ", name: " Löhne " });
    const rent = await saveExpenseAccount({ accountNumber: "4210", name: "Miete", sortOrder: -1 });
    expect((await listExpenseAccounts()).map((a) => [a.accountNumber, a.name])).toEqual([
      ["4210", "Miete"],
      ["4100", "Löhne"],
      ["480", "GWG"],
    ]);
    await deactivateExpenseAccount(rent);
    expect((await listExpenseAccounts()).map((a) => a.id)).not.toContain(rent);
    await expect(saveExpenseAccount({ accountNumber: "4210", name: "Miete neu" })).rejects.toThrow(/UNIQUE/);
    // An update keeps the creation time.
    const db = await getDb();
    const [before] = await db.select<{ created_at: string }>("SELECT created_at FROM expense_accounts WHERE id = $1", [office]);
    await saveExpenseAccount({ id: office, accountNumber: "4100", name: "Löhne und Gehälter" });
    const [after] = await db.select<{ created_at: string; name: string }>("SELECT created_at, name FROM expense_accounts WHERE id = $1", [office]);
    expect(after).toEqual({ created_at: before.created_at, name: "Löhne und Gehälter" });
  });

  it("refuses every write while the restore guard blocks", async () => {
    await getAccountingSettings();
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    await expect(saveAccountingSettings(defaultAccountingSettings)).rejects.toThrow();
    await expect(saveExpenseAccount({ accountNumber: "4930", name: "Bürobedarf" })).rejects.toThrow();
    applyRestoreStatusResult({ ok: true, restartRequired: false });
    expect(await listExpenseAccounts()).toEqual([]);
  });
});
