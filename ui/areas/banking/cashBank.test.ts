import { afterEach, describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { parseGermanNumberInput } from "../../lib/germanNumber";
import {
  INVALID_AMOUNT_TEXT,
  createCashBankAccount,
  createFinanceTransaction,
  deactivateCashBankAccount,
  listCashBankAccounts,
  listFinanceTransactions,
  listOutgoingMovements,
  listUnreconciledIncoming,
} from "./cashBank";
import { listCashClosings, saveCashClosing } from "./cashClosings";

let t: TestDatabase | null = null;
afterEach(() => {
  vi.useRealTimers();
  setRestoreFlag(restartRequiredKey, false);
  t?.dispose();
  t = null;
});

describe("amounts as typed", () => {
  it.each([
    ["12,50", 12.5],
    ["-7,5", -7.5],
    ["+3", 3],
    ["1.234,56", 1234.56],
    ["-1.234.567", -1234567],
    ["1234.56", 1234.56],
    [" 99,90 € ", 99.9],
    [",5", 0.5],
    ["0", 0],
    ["abc", null],
    ["", null],
    ["1,2,3", null],
    ["12.50,1", null],
    ["1.2345,6", null],
    ["--5", null],
    ["1e5", null],
  ])("%j reads as %s", (text, expected) => {
    expect(parseGermanNumberInput(text)).toBe(expected);
  });
});

describe("cash and bank accounts", () => {
  it("lists active accounts by name and keeps a deactivated account's movements with its name", async () => {
    t = await openTestDatabase();
    const bank = await createCashBankAccount({ name: "Volksbank", accountType: "bank", ledgerAccount: "1200" });
    const cash = await createCashBankAccount({ name: "Kasse", accountType: "cash", id: "k-fixed" });
    expect(cash).toBe("k-fixed");
    expect(await listCashBankAccounts()).toEqual([
      { id: "k-fixed", name: "Kasse", accountType: "cash", ledgerAccount: "", iban: "", active: true },
      { id: bank, name: "Volksbank", accountType: "bank", ledgerAccount: "1200", iban: "", active: true },
    ]);

    await createFinanceTransaction({ accountId: bank, bookingDate: "2026-03-02", amount: "12.5", text: "Eingang" });
    await createFinanceTransaction({ accountId: cash, bookingDate: "2026-03-01", amount: -7.5, reference: "Q-1", reconciled: true });
    await createFinanceTransaction({ accountId: "gone", bookingDate: "2026-03-02", amount: 1 });
    await createFinanceTransaction({ accountId: bank, bookingDate: "2026-04-01", amount: 99 });
    await deactivateCashBankAccount(bank);

    expect((await listCashBankAccounts()).map((a) => a.id)).toEqual(["k-fixed"]);
    expect(await listFinanceTransactions("2026-03-01", "2026-03-31")).toEqual([
      { id: expect.any(String), accountId: bank, accountName: "Volksbank", bookingDate: "2026-03-02", amount: 12.5, text: "Eingang", reference: "", invoiceId: null, invoiceType: null, reconciled: false },
      { id: expect.any(String), accountId: cash, accountName: "Kasse", bookingDate: "2026-03-01", amount: -7.5, text: "", reference: "Q-1", invoiceId: null, invoiceType: null, reconciled: true },
    ]);
    // A one-day period covers that day only.
    expect((await listFinanceTransactions("2026-03-01", "2026-03-01")).map((m) => m.amount)).toEqual([-7.5]);
    const db = await getDb();
    expect(await db.select("SELECT active FROM cash_bank_accounts WHERE id = $1", [bank])).toEqual([{ active: 0 }]);
  });

  it("lists what is left to match as the full list filtered to unreconciled incoming movements, odd stored values included", async () => {
    t = await openTestDatabase();
    const bank = await createCashBankAccount({ name: "Bank", accountType: "bank" });
    for (const [amount, reconciled, day] of [
      [10, false, "02"],
      [10, true, "02"],
      [-4, false, "03"],
      [0, false, "03"],
      [0.01, false, "04"],
      [-6, true, "04"],
      [25, false, "05"],
    ] as const) {
      await createFinanceTransaction({ accountId: bank, bookingDate: `2026-03-${day}`, amount, reconciled });
    }
    await createFinanceTransaction({ accountId: "gone", bookingDate: "2026-03-02", amount: 1 });
    await createFinanceTransaction({ accountId: bank, bookingDate: "2026-04-01", amount: 3 });
    // Written by another program: a flag that is neither 0 nor 1 reads as not reconciled.
    await (await getDb()).execute("UPDATE finance_transactions SET reconciled = 2 WHERE amount = 25");
    const left = await listUnreconciledIncoming("2026-03-01", "2026-03-31");
    const all = await listFinanceTransactions("2026-03-01", "2026-03-31");
    expect(left).toEqual(all.filter((movement) => !movement.reconciled && movement.amount > 0));
    expect(left.map((movement) => movement.amount)).toEqual([25, 0.01, 10]);
    // The payments side: every outgoing movement, reconciled or not.
    const outgoing = await listOutgoingMovements("2026-03-01", "2026-03-31");
    expect(outgoing).toEqual(all.filter((movement) => movement.amount < 0));
    expect(outgoing.map((movement) => movement.amount)).toEqual([-6, -4]);
  });

  it("stores nothing for an amount that is no number", async () => {
    t = await openTestDatabase();
    const bank = await createCashBankAccount({ name: "Bank", accountType: "bank" });
    for (const amount of ["abc", "", Number.NaN, Number.POSITIVE_INFINITY]) {
      await expect(createFinanceTransaction({ accountId: bank, bookingDate: "2026-03-02", amount })).rejects.toThrow(INVALID_AMOUNT_TEXT);
    }
    expect(await listFinanceTransactions("0000", "9999")).toEqual([]);
  });

  // Today is 2026-03-12; the box was closed on the 5th, the 11th and today. A
  // closing refuses no movement, and saving it again takes the new figures.
  it.each([
    ["on a closed day", "2026-03-11"],
    ["between two closed days", "2026-03-08"],
    ["before the first closed day", "2026-02-27"],
    ["on today's closed day", "2026-03-12"],
  ])("a cash movement %s is booked, and the day's closing saved again overwrites it", async (_name, bookingDate) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-12T10:00:00Z"));
    t = await openTestDatabase();
    await createCashBankAccount({ name: "Kasse", accountType: "cash", id: "k" });
    for (const day of ["2026-03-05", "2026-03-11", "2026-03-12"]) {
      await saveCashClosing({ accountId: "k", closingDate: day, openingBalance: 0, income: 0, expense: 0, calculatedBalance: 0, countedBalance: 50, difference: 50 });
    }
    await createFinanceTransaction({ accountId: "k", bookingDate, amount: 20, text: "Barverkauf" });
    expect((await listFinanceTransactions("0000", "9999")).map((m) => [m.accountId, m.bookingDate, m.amount])).toEqual([["k", bookingDate, 20]]);

    const before = (await listCashClosings("k")).find((c) => c.closingDate === "2026-03-11")!;
    await saveCashClosing({ accountId: "k", closingDate: "2026-03-11", openingBalance: 30, income: 20, expense: 0, calculatedBalance: 50, countedBalance: 50, difference: 0 });
    const closings = await listCashClosings("k");
    expect(closings.map((c) => c.closingDate)).toEqual(["2026-03-12", "2026-03-11", "2026-03-05"]);
    expect(closings[1]).toEqual({ ...before, openingBalance: 30, income: 20, calculatedBalance: 50, difference: 0 });
  });

  it("is refused while a restored database waits for the restart", async () => {
    t = await openTestDatabase();
    setRestoreFlag(restartRequiredKey, true);
    await expect(listCashBankAccounts()).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    await expect(createCashBankAccount({ name: "Bank", accountType: "bank" })).rejects.toBeInstanceOf(RestoreRestartRequiredError);
  });
});
