import { execFileSync } from "node:child_process";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { seededRandom } from "../../test/seededRandom";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { listDatabaseBackups } from "../backup/backupCommands";
import {
  CHECKLIST_ITEMS,
  carryForwardPeriod,
  closeAccountingPeriod,
  ensureAccountingPeriod,
  getPartyBalances,
  getTrialBalance,
  listAccountingPeriods,
  listPeriodChecklist,
  listPeriodCloseLog,
  listPostedBatches,
  reverseBookingBatch,
  setChecklistItem,
  type AccountingPeriod,
} from "./accountingPeriods";
import { createBookingBatch, listBookingLines, postBookingBatch, type BookingLine } from "./bookingBatches";
import { dayAfterPeriodEnd, periodBoundsOf } from "./bookingDates";
import { assertLedgerInvariants, type LedgerSnapshot } from "./ledgerInvariants";
import { closePeriodWithBackup } from "./periodActions";

const debit = (account: string, amount: number, extra: Partial<BookingLine> = {}): BookingLine => ({ account, side: "debit", amount, ...extra });
const credit = (account: string, amount: number, extra: Partial<BookingLine> = {}): BookingLine => ({ account, side: "credit", amount, ...extra });

async function postedBatch(date: string, lines: BookingLine[], reference = "R"): Promise<string> {
  const id = await createBookingBatch({ bookingDate: date, documentType: "incoming_invoice", reference, lines });
  await postBookingBatch(id);
  return id;
}

async function period(key: string): Promise<AccountingPeriod> {
  const found = (await listAccountingPeriods()).find((p) => p.periodKey === key);
  if (!found) throw new Error(`no period ${key}`);
  return found;
}

async function closeWithChecklist(key: string): Promise<AccountingPeriod> {
  const p = await period(key);
  await closeAccountingPeriod(p.id, "anna", "Monatsabschluss");
  return period(key);
}

async function countRows(table: string): Promise<number> {
  const rows = await (await getDb()).select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`);
  return rows[0].n;
}

describe("accounting periods", () => {
  let t: TestDatabase | null = null;
  let snapshot: LedgerSnapshot | undefined;

  beforeEach(async () => {
    t = await openTestDatabase();
    snapshot = undefined;
  });

  afterEach(async () => {
    if (t) await assertLedgerInvariants(await getDb(), snapshot);
    t?.dispose();
    t = null;
  });

  it("ends every month where SQLite's own calendar ends it, in any time zone", async () => {
    const months = ["2026-01", "2026-02", "2026-04", "2026-12", "2028-02", "2100-02", "2000-02", "1999-11"];
    const sqlite = execFileSync("sqlite3", [":memory:", months.map((m) => `SELECT date('${m}-01','+1 month','-1 day');`).join(" ")], {
      encoding: "utf8",
    })
      .trim()
      .split("\n");
    const zone = process.env.TZ;
    try {
      for (const tz of ["Europe/Berlin", "Pacific/Kiritimati", "Pacific/Pago_Pago"]) {
        process.env.TZ = tz;
        expect(months.map((m) => periodBoundsOf(`${m}-15`).endDate)).toEqual(sqlite);
        expect(months.map((m) => dayAfterPeriodEnd(periodBoundsOf(`${m}-15`).endDate))).toEqual(
          sqlite.map((end) => execFileSync("sqlite3", [":memory:", `SELECT date('${end}','+1 day');`], { encoding: "utf8" }).trim()),
        );
      }
    } finally {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    }
    expect(await ensureAccountingPeriod("2028-02-29")).toBe("2028-02");
    expect(await ensureAccountingPeriod("2028-02-01")).toBe("2028-02");
    expect((await listAccountingPeriods()).map((p) => [p.periodKey, p.startDate, p.endDate, p.status])).toEqual([["2028-02", "2028-02-01", "2028-02-29", "open"]]);
  });

  it.each(["2026-03-5", "2026-03", "2026-13-01", "abc"])("refuses the prompt date %j before any write", async (date) => {
    const id = await postedBatch("2026-02-10", [debit("1200", 50), credit("8400", 50)]);
    snapshot = await assertLedgerInvariants(await getDb());
    const message = `Ungültiges Datum „${date}“: bitte im Format JJJJ-MM-TT angeben.`;
    await expect(ensureAccountingPeriod(date)).rejects.toThrow(message);
    await expect(reverseBookingBatch(id, date, "Korrektur")).rejects.toThrow(message);
    await closeWithChecklist("2026-02");
    await expect(carryForwardPeriod((await period("2026-02")).id, date, "anna")).rejects.toThrow(message);
    expect((await listAccountingPeriods()).map((p) => p.periodKey)).toEqual(["2026-02"]);
  });

  it("closes a month only without drafts, writes its log row with it, and never closes it twice", async () => {
    await postedBatch("2026-02-03", [debit("1200", 119), credit("8400", 100), credit("1776", 19)]);
    const draft = await createBookingBatch({ bookingDate: "2026-02-28", documentType: "incoming_invoice", lines: [debit("1", 1), credit("2", 1)] });
    const february = await period("2026-02");
    await expect(closeAccountingPeriod(february.id, "anna")).rejects.toThrow(
      "1 nicht festgeschriebene oder unausgeglichene Buchungssätze verhindern den Abschluss.",
    );
    await postBookingBatch(draft);
    await closeAccountingPeriod(february.id, "anna", "Februar fertig");
    const closed = await period("2026-02");
    expect(closed).toMatchObject({ status: "closed", closedBy: "anna", note: "Februar fertig" });
    expect((await listPeriodCloseLog(february.id)).map((e) => [e.eventType, e.userName, e.detail])).toEqual([
      ["period_closed", "anna", "Februar fertig"],
    ]);
    await expect(closeAccountingPeriod(february.id, "bert", "nochmal")).rejects.toThrow("Periode 2026-02 ist bereits abgeschlossen.");
    expect(await period("2026-02")).toEqual(closed);
    await expect(closeAccountingPeriod("fehlt", "anna")).rejects.toThrow("Periode nicht gefunden.");
  });

  it("leaves the month open when its log row cannot be written", async () => {
    await postedBatch("2026-02-03", [debit("1200", 10), credit("8400", 10)]);
    const db = await getDb();
    await db.execute("CREATE TRIGGER refuse_log BEFORE INSERT ON period_close_log BEGIN SELECT RAISE(ABORT, 'Protokoll gesperrt'); END");
    await expect(closeAccountingPeriod((await period("2026-02")).id, "anna")).rejects.toThrow("Protokoll gesperrt");
    expect((await period("2026-02")).status).toBe("open");
  });

  it("refuses posting, counter-booking and carry-forward into a closed month", async () => {
    const january = await postedBatch("2026-01-10", [debit("1200", 80), credit("8400", 80)]);
    const late = await createBookingBatch({ bookingDate: "2026-02-27", documentType: "incoming_invoice", lines: [debit("1", 5), credit("2", 5)] });
    await postedBatch("2026-02-01", []);
    await closeWithChecklist("2026-01");
    snapshot = await assertLedgerInvariants(await getDb());
    // The draft of February blocks February, not January.
    await expect(closeAccountingPeriod((await period("2026-02")).id, "anna")).rejects.toThrow(/^1 nicht festgeschriebene/);
    await postBookingBatch(late);
    await closeWithChecklist("2026-02");
    const batchesBefore = await countRows("booking_batches");
    const closedMessage = "Buchungsperiode 2026-02 ist abgeschlossen.";
    await expect(postBookingBatch(await createBookingBatch({ bookingDate: "2026-02-28", documentType: "x", lines: [] }))).rejects.toThrow(closedMessage);
    await expect(reverseBookingBatch(january, "2026-02-15", "Korrektur")).rejects.toThrow(closedMessage);
    await expect(carryForwardPeriod((await period("2026-01")).id, "2026-02-01", "anna")).rejects.toThrow(closedMessage);
    expect(await countRows("booking_batches")).toBe(batchesBefore + 1);
    // A counter-booking dated in an open month may reverse a batch of a closed one, once.
    const reversal = await reverseBookingBatch(january, "2026-03-05", "Falsches Konto");
    expect((await listBookingLines(reversal)).map((l) => [l.account, l.side, l.amount, l.description])).toEqual([
      ["1200", "credit", 80, "STORNO: "],
      ["8400", "debit", 80, "STORNO: "],
    ]);
    await expect(reverseBookingBatch(january, "2026-03-06", "nochmal")).rejects.toThrow("Für diesen Buchungssatz existiert bereits eine Gegenbuchung.");
    await expect(reverseBookingBatch(late + "x", "2026-03-06", "x")).rejects.toThrow("Buchungssatz nicht gefunden.");
    const draft = await createBookingBatch({ bookingDate: "2026-03-02", documentType: "x", lines: [] });
    await expect(reverseBookingBatch(draft, "2026-03-06", "x")).rejects.toThrow("Nur festgeschriebene Buchungssätze können storniert werden.");
    // The counter-booking is itself posted and can be reversed in turn.
    await reverseBookingBatch(reversal, "2026-03-07", "zurück");
  });

  it("writes no counter-booking at all when one of its lines fails", async () => {
    const id = await postedBatch("2026-02-10", [debit("4930", 100), debit("1576", 19), credit("70000", 119, { partyType: "creditor", partyId: "Farbenwerk" })]);
    snapshot = await assertLedgerInvariants(await getDb());
    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER fail_second_mirror BEFORE INSERT ON booking_lines WHEN NEW.line_no = 2 AND NEW.description LIKE 'STORNO:%' BEGIN SELECT RAISE(ABORT, 'Zeile gesperrt'); END",
    );
    const before = await countRows("booking_batches");
    await expect(reverseBookingBatch(id, "2026-02-20", "Korrektur")).rejects.toThrow("Zeile gesperrt");
    expect(await countRows("booking_batches")).toBe(before);
    await db.execute("DROP TRIGGER fail_second_mirror");
    await reverseBookingBatch(id, "2026-02-20", "Korrektur");
  });

  it("carries a closed month's cent balances forward once, as a draft", async () => {
    await postedBatch("2026-02-03", [debit("1200", 119), credit("8400", 100), credit("1776", 19)], "RE-1");
    await postedBatch("2026-02-20", [debit("8400", 100), credit("1200", 100)], "RE-1 Gutschrift");
    await postedBatch("2026-03-02", [debit("1200", 7), credit("8400", 7)]);
    const february = await period("2026-02");
    await expect(carryForwardPeriod(february.id, "2026-03-01", "anna")).rejects.toThrow("Nur eine abgeschlossene Periode kann vorgetragen werden.");
    await closeWithChecklist("2026-02");
    const id = await carryForwardPeriod(february.id, dayAfterPeriodEnd(february.endDate), "anna");
    expect((await listBookingLines(id)).map((l) => [l.account, l.side, l.amount, l.description])).toEqual([
      ["1200", "debit", 19, "Vortrag aus 2026-02"],
      ["1776", "credit", 19, "Vortrag aus 2026-02"],
    ]);
    await expect(carryForwardPeriod(february.id, "2026-03-01", "anna")).rejects.toThrow("Für diese Periode existiert bereits ein Vortrag.");
    const [batch] = await (await getDb()).select("SELECT booking_date, reference, text, status FROM booking_batches WHERE id = $1", [id]);
    expect(batch).toEqual({ booking_date: "2026-03-01", reference: "VORTRAG 2026-02", text: "Vortrag durch anna", status: "draft" });
    // The draft carry-forward keeps March open until it is posted.
    await expect(closeAccountingPeriod((await period("2026-03")).id, "anna")).rejects.toThrow(/^1 nicht festgeschriebene/);
  });

  it("adds trial and party balances in cents, by account as text", async () => {
    for (let i = 0; i < 10; i += 1) {
      await postedBatch("2026-02-10", [debit("10000", 0.1, { partyType: "debtor", partyId: "c1" }), credit("8400", 0.1)]);
    }
    await postedBatch("2026-02-11", [debit("70000", 5, { partyType: "creditor", partyId: "Farbenwerk" }), credit("1200", 5)]);
    await createBookingBatch({ bookingDate: "2026-02-12", documentType: "x", lines: [debit("9", 1000), credit("8", 1000)] });
    expect((await getTrialBalance("2026-02-01", "2026-02-28")).map((r) => [r.account, r.debit, r.credit, r.balance])).toEqual([
      ["10000", 1, 0, 1],
      ["1200", 0, 5, -5],
      ["70000", 5, 0, 5],
      ["8400", 0, 1, -1],
    ]);
    expect((await getPartyBalances("2026-02-01", "2026-02-28", "debtor")).map((r) => [r.partyId, r.account, r.balance])).toEqual([["c1", "10000", 1]]);
    expect((await getPartyBalances("2026-02-01", "2026-02-28", "creditor")).map((r) => [r.partyId, r.balance])).toEqual([["Farbenwerk", 5]]);
    expect((await listPostedBatches("2026-02-11", "2026-02-28")).map((b) => b.bookingDate)).toEqual(["2026-02-11"]);
  });

  it("keeps the eight checklist items in order, with who ticked them, until the month is closed", async () => {
    await postedBatch("2026-02-01", []);
    const february = await period("2026-02");
    const items = await listPeriodChecklist(february.id);
    expect(items.map((i) => [i.itemKey, i.label, i.checked])).toEqual(CHECKLIST_ITEMS.map((i) => [i.itemKey, i.label, false]));
    await setChecklistItem(items[0].id, true, "anna");
    expect((await listPeriodChecklist(february.id))[0]).toMatchObject({ checked: true, checkedBy: "anna" });
    await setChecklistItem(items[0].id, false, "anna");
    expect((await listPeriodChecklist(february.id))[0]).toMatchObject({ checked: false, checkedAt: null, checkedBy: null });
    await closeWithChecklist("2026-02");
    await expect(setChecklistItem(items[1].id, true, "anna")).rejects.toThrow("Periode 2026-02 ist bereits abgeschlossen.");
    expect(await listPeriodChecklist(february.id)).toHaveLength(8);
  });

  it("backs the file up before every close attempt, even the ones the checklist refuses", async () => {
    await postedBatch("2026-02-10", [debit("1200", 10), credit("8400", 10)]);
    const february = await period("2026-02");
    const items = await listPeriodChecklist(february.id);
    for (const item of items.slice(0, 7)) await setChecklistItem(item.id, true, "anna");
    const asked: string[] = [];
    const ask = (question: string, preset: string) => {
      asked.push(`${question}|${preset}`);
      return null;
    };
    expect(await closePeriodWithBackup(february, "anna", ask)).toEqual({
      closed: false,
      message: "Abschluss gesperrt: Checkliste ist noch nicht vollständig.",
    });
    const backupsAfterRefusal = (await listDatabaseBackups()).map((b) => b.path);
    expect(backupsAfterRefusal.filter((p) => p.includes("pre-close-2026-02"))).toHaveLength(1);
    await setChecklistItem(items[7].id, true, "anna");
    // Backup names carry the time to the second; the next attempt gets its own file.
    await new Promise((resolve) => setTimeout(resolve, 1100));
    expect(await closePeriodWithBackup(february, "anna", ask)).toEqual({ closed: true, message: "Periode 2026-02 abgeschlossen." });
    expect(asked).toEqual(["Abschlussnotiz|Monatsabschluss"]);
    expect(await period("2026-02")).toMatchObject({ status: "closed", note: "" });
    expect((await listDatabaseBackups()).filter((b) => b.path.includes("pre-close-2026-02"))).toHaveLength(2);
  });

  it("keeps every ledger rule through a seeded random run of create, post, reverse, close and carry-forward", async () => {
    const random = seededRandom(37);
    const pick = <T,>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
    const accounts = ["1200", "1576", "4930", "8400", "70000", "10000"];
    const days = ["2026-01-05", "2026-01-31", "2026-02-01", "2026-02-14", "2026-02-28", "2026-03-01", "2026-03-31"];
    const batchIds: string[] = [];
    for (let step = 0; step < 60; step += 1) {
      const action = pick(["create", "create", "post", "post", "reverse", "close", "carry"] as const);
      try {
        if (action === "create") {
          const amount = Math.round(random() * 100000) / 100;
          const unbalanced = random() < 0.15 ? 0.01 : 0;
          batchIds.push(
            await createBookingBatch({
              bookingDate: pick(days),
              documentType: "incoming_invoice",
              lines: [debit(pick(accounts), amount), credit(pick(accounts), amount + unbalanced)],
            }),
          );
        } else if (action === "post" && batchIds.length > 0) {
          await postBookingBatch(pick(batchIds));
        } else if (action === "reverse" && batchIds.length > 0) {
          await reverseBookingBatch(pick(batchIds), pick(days), "Zufall");
        } else if (action === "close") {
          const periods = await listAccountingPeriods();
          if (periods.length > 0) await closeAccountingPeriod(pick(periods).id, "zufall");
        } else if (action === "carry") {
          const periods = await listAccountingPeriods();
          if (periods.length > 0) batchIds.push(await carryForwardPeriod(pick(periods).id, pick(days), "zufall"));
        }
      } catch (error) {
        // Refusals are part of the run; each must be one of the system's own sentences.
        expect(String((error as Error).message)).toMatch(/^(Buchung|Nur |Für |Periode |Vortrag |\d+ nicht festgeschriebene)/);
      }
      snapshot = await assertLedgerInvariants(await getDb(), snapshot);
    }
    expect(batchIds.length).toBeGreaterThan(5);
  });
});
