import { spawnSync } from "node:child_process";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { checkPdf } from "../../test/pdfTestSupport";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { INVALID_MONTH_TEXT, NO_CASH_MOVEMENTS_TEXT, cashBookRows, cashMonth, exportCashBookPdf, monthOpeningCents } from "./cashBook";
import { INVALID_AMOUNT_TEXT, createCashBankAccount, createFinanceTransaction, type FinanceTransaction } from "./cashBank";
import { listCashClosings, saveCashClosing, type CashClosing } from "./cashClosings";

let t: TestDatabase | null = null;
const zone = process.env.TZ;
afterEach(() => {
  t?.dispose();
  t = null;
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

function movement(accountId: string, bookingDate: string, amount: number, text = ""): FinanceTransaction {
  return { id: `${bookingDate}-${amount}`, accountId, accountName: "Kasse", bookingDate, amount, text, reference: "", invoiceId: null, invoiceType: null, reconciled: false };
}

function closing(accountId: string, closingDate: string, openingBalance: number, countedBalance: number): CashClosing {
  return { id: closingDate, accountId, closingDate, openingBalance, income: 0, expense: 0, calculatedBalance: 0, countedBalance, difference: 0, note: "", createdAt: "" };
}

describe("cash closings", () => {
  it("keeps one closing per box and day: a second save overwrites the amounts and keeps id and first save time", async () => {
    t = await openTestDatabase();
    const firstId = await saveCashClosing({
      accountId: "k1", closingDate: "2026-03-10", openingBalance: "150.50", income: 20, expense: 5.5,
      calculatedBalance: 165, countedBalance: 160, difference: -5, note: "Fehlbetrag",
    });
    const [first] = await listCashClosings("k1");
    const againId = await saveCashClosing({
      id: "ignored-on-conflict", accountId: "k1", closingDate: "2026-03-10", openingBalance: 0, income: 0.1, expense: 0.2,
      calculatedBalance: -0.1, countedBalance: 0, difference: 0.1,
    });
    expect(againId).toBe("ignored-on-conflict");
    await saveCashClosing({ accountId: "k1", closingDate: "2026-03-11", openingBalance: 1, income: 0, expense: 0, calculatedBalance: 1, countedBalance: 1, difference: 0 });
    await saveCashClosing({ accountId: "k2", closingDate: "2026-03-12", openingBalance: 1, income: 0, expense: 0, calculatedBalance: 1, countedBalance: 1, difference: 0 });

    const closings = await listCashClosings("k1");
    expect(closings.map((c) => c.closingDate)).toEqual(["2026-03-11", "2026-03-10"]);
    expect(first.openingBalance).toBe(150.5);
    expect(closings[1]).toEqual({
      ...first, id: firstId, openingBalance: 0, income: 0.1, expense: 0.2, calculatedBalance: -0.1, countedBalance: 0, difference: 0.1, note: "",
    });
  });

  it.each(["1.234,56", "abc", "", NaN, Infinity])("refuses the amount %j with the entry fields' words and writes nothing", async (bad) => {
    t = await openTestDatabase();
    await expect(
      saveCashClosing({ accountId: "k1", closingDate: "2026-03-10", openingBalance: bad, income: 0, expense: 0, calculatedBalance: 0, countedBalance: 0, difference: 0 }),
    ).rejects.toThrow(INVALID_AMOUNT_TEXT);
    expect(await listCashClosings("k1")).toEqual([]);
  });
});

describe("monthly cash book", () => {
  it.each([
    ["2026-03", { first: "2026-03-01", last: "2026-03-31", label: "März 2026" }],
    ["2024-02", { first: "2024-02-01", last: "2024-02-29", label: "Februar 2024" }],
    ["2100-02", { first: "2100-02-01", last: "2100-02-28", label: "Februar 2100" }],
    ["2026-13", null],
    ["2026-00", null],
    ["0000-01", null],
    ["2026-3", null],
    ["März", null],
    ["", null],
  ])("month field %j", (field, expected) => expect(cashMonth(field)).toEqual(expected));

  it.each(["Europe/Berlin", "Pacific/Kiritimati", "America/Los_Angeles"])("keeps 31 March in March under TZ=%s", (tz) => {
    process.env.TZ = tz;
    const month = cashMonth("2026-03")!;
    const rows = cashBookRows([movement("k", "2026-04-01", 1), movement("k", "2026-03-31", 2), movement("k", "2026-02-28", 4)], "k", month, 0);
    expect(rows.map((row) => row.bookingDate)).toEqual(["2026-03-31", ""]);
  });

  const march = cashMonth("2026-03")!;
  const moves = [
    movement("k", "2026-02-21", 10), movement("k", "2026-02-28", -5.5), movement("k", "2026-03-01", 30),
    movement("k", "2026-03-09", -10), movement("k", "2026-03-10", 7), movement("other", "2026-03-02", 1000),
  ];
  it.each([
    ["a count before the month, carried over the movements after its day", [closing("k", "2026-02-20", 1, 100), closing("k", "2026-02-10", 0, 999), closing("k", "2026-03-10", 0, 5)], 10450],
    ["an opening within the month, carried back over the month's movements before its day", [closing("k", "2026-03-10", 200, 0), closing("k", "2026-03-20", 999, 0)], 18000],
    ["no closing of this box", [closing("other", "2026-02-01", 50, 50)], 0],
  ])("opening balance from %s", (_name, closings, cents) => {
    expect(monthOpeningCents(closings, moves, "k", march)).toBe(cents);
  });

  it("runs the balance in cents, a day's movements in booking order, and ends with the SUMMEN row", () => {
    // As listed: newest first, the later booking of a day before the earlier.
    const listed = [movement("k", "2026-03-03", -0.3), movement("k", "2026-03-01", -0.2, "später"), movement("k", "2026-03-01", 0.1, "früher")];
    const rows = cashBookRows(listed, "k", march, 100);
    expect(rows.map((r) => [r.bookingDate, r.text, r.incomeCents, r.expenseCents, r.balanceCents])).toEqual([
      ["2026-03-01", "früher", 10, 0, 110],
      ["2026-03-01", "später", 0, 20, 90],
      ["2026-03-03", "", 0, 30, 60],
      ["", "SUMMEN", 10, 50, 60],
    ]);
    expect(listed.map((m) => m.text)).toEqual(["", "später", "früher"]);
  });

  it("saves the month through the dialog and the real converter, and says why when there is nothing to save", async () => {
    t = await openTestDatabase({ migrate: true });
    const kasse = await createCashBankAccount({ name: "Hauptkasse", accountType: "cash" });
    const account = { id: kasse, name: "Hauptkasse", accountType: "cash" as const, ledgerAccount: "", iban: "", active: true };
    await saveCashClosing({ accountId: kasse, closingDate: "2026-02-27", openingBalance: 0, income: 0, expense: 0, calculatedBalance: 0, countedBalance: "150.5", difference: 150.5 });
    await createFinanceTransaction({ accountId: kasse, bookingDate: "2026-03-02", amount: 20, text: "Barverkauf" });
    await createFinanceTransaction({ accountId: kasse, bookingDate: "2026-03-31", amount: -5.5, text: "" });
    const out = path.join(t.root, "kassenbuch.pdf");
    let askedName = "";
    t.hook = async (command, args, next) => {
      if (command !== "plugin:dialog|save") return next();
      askedName = String((args as { options?: { defaultPath?: string } }).options?.defaultPath ?? JSON.stringify(args));
      return out;
    };
    expect(await exportCashBookPdf(account, "2026-03")).toBe("Kassenbuch März 2026 wurde als PDF gespeichert.");
    expect(askedName).toContain("kassenbuch_2026-03.pdf");
    checkPdf(out);
    const text = spawnSync("pdftotext", ["-layout", out, "-"], { encoding: "utf8" }).stdout;
    expect(text).toContain("Kassenbuch März 2026 – Hauptkasse – Anfangsbestand 150,50 €");
    expect(text).toMatch(/2026-03-31\s+—\s+5,50 €\s+165,00 €/);
    expect(text).toMatch(/SUMMEN\s+20,00 €\s+5,50 €\s+165,00 €/);
    expect(text).toMatch(/3 Einträge/);

    expect(await exportCashBookPdf(account, "2026-04")).toBe(NO_CASH_MOVEMENTS_TEXT);
    expect(await exportCashBookPdf(account, "2026-3")).toBe(INVALID_MONTH_TEXT);
    t.hook = async (command, _args, next) => (command === "plugin:dialog|save" ? null : next());
    expect(await exportCashBookPdf(account, "2026-03")).toBe("");
  });
});
