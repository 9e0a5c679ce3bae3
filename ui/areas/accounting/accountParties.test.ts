import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { defaultAccountingSettings, saveAccountingSettings } from "./accountingSettings";
import { addLegacyJournalEntry, getCreditorAccount, getDebtorAccount, listAccountParties, listLegacyJournal, type LegacyJournalEntry } from "./accountParties";

const entry: LegacyJournalEntry = {
  bookingDate: "2026-03-31",
  documentType: "payment-outgoing",
  documentId: "tx-1",
  documentNumber: "RE-1001",
  text: "Zahlung RE-1001",
  debitAccount: "1200",
  creditAccount: "10000",
  amount: 119,
};

describe("account parties and the single-line journal", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase();
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it("numbers debtors and creditors in their own ranges and follows a moved start", async () => {
    expect(await getDebtorAccount("c1", "Muster")).toBe(10000);
    expect(await getDebtorAccount("c2", "Beispiel")).toBe(10001);
    expect(await getDebtorAccount("c1", "Muster neu")).toBe(10000);
    expect(await getCreditorAccount("Farbenwerk")).toBe(70000);
    expect(await getCreditorAccount("Farbenwerk ")).toBe(70001);
    await saveAccountingSettings({ ...defaultAccountingSettings, debtorStart: 20000 });
    expect(await getDebtorAccount("c3", "Dritter")).toBe(20000);
    await saveAccountingSettings({ ...defaultAccountingSettings, debtorStart: 10000 });
    expect(await getDebtorAccount("c4", "Vierter")).toBe(20001);
    expect((await listAccountParties()).map((p) => [p.partyType, p.accountNumber, p.name])).toEqual([
      ["creditor", 70000, "Farbenwerk"],
      ["creditor", 70001, "Farbenwerk "],
      ["debtor", 10000, "Muster"],
      ["debtor", 10001, "Beispiel"],
      ["debtor", 20000, "Dritter"],
      ["debtor", 20001, "Vierter"],
    ]);
  });

  it("gives simultaneous first bookings one party each and never one number twice", async () => {
    const numbers = await Promise.all([
      getDebtorAccount("same", "A"),
      getDebtorAccount("same", "A"),
      getDebtorAccount("other", "B"),
      getDebtorAccount("third", "C"),
    ]);
    expect(numbers[0]).toBe(numbers[1]);
    expect(new Set(numbers).size).toBe(3);
    expect(await listAccountParties()).toHaveLength(3);
  });

  it("fails with the store's message when a range grows into the other type's numbers", async () => {
    await getCreditorAccount("Farbenwerk");
    await saveAccountingSettings({ ...defaultAccountingSettings, debtorStart: 70000 });
    await expect(getDebtorAccount("c1", "Muster")).rejects.toThrow(/UNIQUE/);
    expect(await listAccountParties()).toHaveLength(1);
  });

  it("skips a repeated journal row but reports one that lacks a required value", async () => {
    await addLegacyJournalEntry(entry);
    await addLegacyJournalEntry({ ...entry, text: "doppelt" });
    await expect(addLegacyJournalEntry({ ...entry, documentId: "tx-2", debitAccount: undefined as unknown as string })).rejects.toThrow(
      /NOT NULL/,
    );
    await addLegacyJournalEntry({ ...entry, documentId: "tx-3", bookingDate: "2026-04-01" });
    const rows = await listLegacyJournal("2026-03-01", "2026-03-31");
    expect(rows.map((r) => [r.bookingDate, r.text, r.vatRate, r.status])).toEqual([["2026-03-31", "Zahlung RE-1001", 0, "prepared"]]);
    const db = await getDb();
    expect((await db.select("SELECT id FROM booking_journal")).length).toBe(2);
  });
});
