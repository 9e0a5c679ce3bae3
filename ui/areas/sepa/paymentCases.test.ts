import { afterEach, describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { ALLOCATION_OVERTAKEN_TEXT } from "../payments/allocationStatements";
import { getPaidAmount } from "../payments/paymentMaintenance";
import {
  acceptPaymentCase,
  getOrCreatePaymentCase,
  listPaymentCaseEvents,
  listPaymentCases,
  reversePaymentCase,
} from "./paymentCases";
import { allocationsOf, seedExportedProposal, seedOtherAllocation } from "./paymentCasesFixtures";

// Payment cases on real SQLite: what an acceptance allocates, what a return
// takes back, and that each step is written whole.

let t: TestDatabase | null = null;
afterEach(() => {
  vi.useRealTimers();
  t?.dispose();
  t = null;
});

async function open(gross = 250, amount = gross): Promise<void> {
  t = await openTestDatabase({ migrate: true });
  await seedExportedProposal({ proposalId: "p-1", invoiceId: "in-1", endToEndId: "E2E-1", gross, amount, invoiceNumber: "ER-77" });
}

async function caseRow(): Promise<Record<string, unknown>> {
  const db = await getDb();
  const [row] = await db.select<Record<string, unknown>>(
    "SELECT status, paid_amount, reversed_amount, invoice_id, export_batch_id, end_to_end_id FROM payment_cases WHERE proposal_id = 'p-1'",
  );
  return row;
}

async function proposalStatus(): Promise<string> {
  const db = await getDb();
  const [row] = await db.select<{ status: string }>("SELECT status FROM payment_proposals WHERE id = 'p-1'");
  return row.status;
}

describe("accepting a payment case", () => {
  it("allocates at most what is open but counts the whole reported amount as paid, up to the proposal's amount", async () => {
    await open(250, 300);
    await acceptPaymentCase("p-1", -300, "2026-03-11T09:30:00", "BANK-1");
    expect(await allocationsOf("in-1")).toEqual([
      { transaction_id: "BANKRETURN:BANK-1", allocated_amount: 250, allocation_date: "2026-03-11" },
    ]);
    expect(await caseRow()).toEqual({
      status: "paid",
      paid_amount: 300,
      reversed_amount: 0,
      invoice_id: "in-1",
      export_batch_id: "batch-1",
      end_to_end_id: "E2E-1",
    });

    // A second acceptance finds nothing open and the proposal paid: one more
    // event, no allocation, nothing more paid.
    await acceptPaymentCase("p-1", 0.1, "", "BANK-2");
    expect(await allocationsOf("in-1")).toHaveLength(1);
    expect(await caseRow()).toMatchObject({ paid_amount: 300 });
    const caseId = await getOrCreatePaymentCase("p-1");
    expect((await listPaymentCaseEvents(caseId)).map(({ eventType, amount, reference, detail }) => [eventType, amount, reference, detail])).toEqual([
      ["bank_accepted", 300, "BANK-1", "Bankrückmeldung akzeptiert und OP zugeordnet"],
      ["bank_accepted", 0.1, "BANK-2", "Bankrückmeldung akzeptiert und OP zugeordnet"],
    ]);
  });

  it.each([
    ["one bank line read twice at once", ["BANK-1", "BANK-1"], 250],
    ["two bank lines on one invoice at once", ["BANK-1", "BANK-2"], 250],
    // The invoice would take both; the proposal's amount takes one.
    ["one payment reported under two references at once", ["BANK-1", "BANK-2"], 1000],
  ])("%s never allocates more than is open or payable", async (_name, references, gross) => {
    await open(gross, 250);
    // The case exists from an earlier report; only the allocations race.
    await getOrCreatePaymentCase("p-1");
    const outcomes = await Promise.allSettled(references.map((reference) => acceptPaymentCase("p-1", 250, "2026-03-11", reference)));
    expect(outcomes.map((outcome) => outcome.status).sort()).toEqual(["fulfilled", "rejected"]);
    expect(outcomes.find((outcome) => outcome.status === "rejected")).toMatchObject({ reason: { message: ALLOCATION_OVERTAKEN_TEXT } });
    expect((await allocationsOf("in-1")).map((a) => a.allocated_amount)).toEqual([250]);
    expect(await caseRow()).toMatchObject({ paid_amount: 250 });
  });

  it("counts a reversed earlier payment as open again", async () => {
    await open(250);
    await seedOtherAllocation("a-other", "in-1", 100);
    const db = await getDb();
    await db.execute("INSERT INTO payment_allocation_reversals (id, allocation_id, reversed_amount, created_at) VALUES ('r-1', 'a-other', 100, $1)", [STAMP]);
    await acceptPaymentCase("p-1", 250, "2026-03-11", "BANK-1");
    expect(await getPaidAmount("in-1", "incoming")).toBe(250);
    expect((await allocationsOf("in-1")).map((a) => a.allocated_amount)).toEqual([100, 250]);
  });

  it("applies a payment sent again after a return, and still no more than the proposal's amount", async () => {
    await open(297.5);
    await acceptPaymentCase("p-1", 297.5, "2026-03-11", "BANK-1");
    await reversePaymentCase("p-1", 297.5, "RET-1");
    await acceptPaymentCase("p-1", 297.5, "2026-03-20", "BANK-2");
    expect((await allocationsOf("in-1")).map((a) => [a.transaction_id, a.allocated_amount])).toEqual([["BANKRETURN:BANK-2", 297.5]]);
    expect(await caseRow()).toMatchObject({ status: "paid", paid_amount: 595, reversed_amount: 297.5 });

    // The same payment reported once more under a third reference pays nothing.
    await acceptPaymentCase("p-1", 297.5, "2026-03-21", "BANK-3");
    expect(await getPaidAmount("in-1", "incoming")).toBe(297.5);
    expect(await caseRow()).toMatchObject({ paid_amount: 595, reversed_amount: 297.5 });
  });

  it("names the allocation after the proposal when the bank gives no reference, and dates it today without a date", async () => {
    await open(80);
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-04-01T22:30:00Z"));
    await acceptPaymentCase("p-1", 80, "kein Datum", "");
    expect(await allocationsOf("in-1")).toEqual([{ transaction_id: "BANKRETURN:p-1", allocated_amount: 80, allocation_date: "2026-04-01" }]);
    await reversePaymentCase("p-1", 80, "", null);
    expect(await allocationsOf("in-1")).toEqual([]);
  });

  it("writes nothing when the event cannot be recorded, so a retry applies the report once", async () => {
    await open(250);
    const db = await getDb();
    await db.execute("CREATE TRIGGER refuse_event BEFORE INSERT ON payment_case_events BEGIN SELECT RAISE(ABORT, 'Ereignis gesperrt'); END");
    await expect(acceptPaymentCase("p-1", 250, "2026-03-11", "BANK-1")).rejects.toThrow(/Ereignis gesperrt/);
    expect(await allocationsOf("in-1")).toEqual([]);
    expect(await caseRow()).toBeUndefined();
    await db.execute("DROP TRIGGER refuse_event");
    await acceptPaymentCase("p-1", 250, "2026-03-11", "BANK-1");
    expect(await allocationsOf("in-1")).toHaveLength(1);
  });
});

describe("returning a payment case", () => {
  it.each([
    { name: "a part reduces the case's own allocation", own: 250, returned: 100, left: [150], taken: 100 },
    { name: "a part within half a cent deletes it", own: 100.004, returned: 100, left: [], taken: 100 },
    { name: "more than allocated takes back only the allocation", own: 120, returned: 200, left: [], taken: 120 },
  ])("$name, never another payment's", async ({ own, returned, left, taken }) => {
    await open(1000, own);
    await acceptPaymentCase("p-1", own, "2026-03-11", "BANK-1");
    // Booked later and so the invoice's newest allocation: not this case's.
    await seedOtherAllocation("a-other", "in-1", 50, "2099-01-01T00:00:00.000Z");
    await reversePaymentCase("p-1", returned, "RET-1", "Bankstatus RTND");
    expect((await allocationsOf("in-1")).map((a) => [a.transaction_id, a.allocated_amount])).toEqual([
      ...left.map((amount) => ["BANKRETURN:BANK-1", amount]),
      ["tx-a-other", 50],
    ]);
    expect(await caseRow()).toMatchObject({ status: "reversed", reversed_amount: taken });
    expect(await proposalStatus()).toBe("bank_reversed");
    const events = await listPaymentCaseEvents(await getOrCreatePaymentCase("p-1"));
    expect(events.at(-1)).toMatchObject({ eventType: "reversal", amount: taken, reference: "RET-1", detail: "Bankstatus RTND" });
  });

  it("takes back nothing without an own allocation and still records the return", async () => {
    await open(250);
    await seedOtherAllocation("a-other", "in-1", 250);
    await reversePaymentCase("p-1", 250, "RET-1");
    expect((await allocationsOf("in-1")).map((a) => a.allocated_amount)).toEqual([250]);
    expect(await caseRow()).toMatchObject({ status: "reversed", reversed_amount: 0, paid_amount: 0 });
    const [event] = await listPaymentCaseEvents(await getOrCreatePaymentCase("p-1"));
    expect(event).toMatchObject({ eventType: "reversal", amount: 0, reference: "RET-1", detail: "Bankrückgabe/Rücklastschrift" });
  });

  it("takes back one allocation per return: the newest of the case's acceptances", async () => {
    await open(300, 150);
    await acceptPaymentCase("p-1", 100, "2026-03-11", "BANK-1");
    await acceptPaymentCase("p-1", 50, "2026-03-12", "BANK-2");
    await reversePaymentCase("p-1", 150, "RET-1");
    expect((await allocationsOf("in-1")).map((a) => [a.transaction_id, a.allocated_amount])).toEqual([["BANKRETURN:BANK-1", 100]]);
    expect(await caseRow()).toMatchObject({ reversed_amount: 50, paid_amount: 150 });
  });

  it("keeps the allocation and the case as they were when the event fails", async () => {
    await open(250);
    await acceptPaymentCase("p-1", 250, "2026-03-11", "BANK-1");
    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER refuse_reversal BEFORE INSERT ON payment_case_events WHEN NEW.event_type = 'reversal' BEGIN SELECT RAISE(ABORT, 'Ereignis gesperrt'); END",
    );
    await expect(reversePaymentCase("p-1", 100, "RET-1")).rejects.toThrow(/Ereignis gesperrt/);
    expect((await allocationsOf("in-1")).map((a) => a.allocated_amount)).toEqual([250]);
    expect(await caseRow()).toMatchObject({ status: "paid", reversed_amount: 0 });
    expect(await proposalStatus()).toBe("exported");
  });
});

describe("listing payment cases", () => {
  it("lists cases by their last change, newest first, with the proposal's figures", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedExportedProposal({ proposalId: "p-1", invoiceId: "in-1", endToEndId: "E2E-1", gross: 100, invoiceNumber: "ER-1" });
    await seedExportedProposal({ proposalId: "p-2", invoiceId: "in-2", endToEndId: "E2E-2", gross: 40, invoiceNumber: "ER-2", supplier: "Lackwerk" });
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-11T08:00:00Z"));
    await acceptPaymentCase("p-1", 100, "2026-03-11", "BANK-1");
    vi.setSystemTime(new Date("2026-03-12T08:00:00Z"));
    await acceptPaymentCase("p-2", 40, "2026-03-12", "BANK-2");
    vi.setSystemTime(new Date("2026-03-13T08:00:00Z"));
    await reversePaymentCase("p-1", 30, "RET-1");
    const cases = await listPaymentCases();
    expect(cases.map(({ id: _id, ...rest }) => rest)).toEqual([
      { status: "reversed", paidAmount: 100, reversedAmount: 30, endToEndId: "E2E-1", updatedAt: "2026-03-13T08:00:00.000Z", supplier: "Farbenhandel Süd", invoiceNumber: "ER-1", amount: 100 },
      { status: "paid", paidAmount: 40, reversedAmount: 0, endToEndId: "E2E-2", updatedAt: "2026-03-12T08:00:00.000Z", supplier: "Lackwerk", invoiceNumber: "ER-2", amount: 40 },
    ]);
    expect((await listPaymentCaseEvents(cases[0].id)).map((e) => [e.eventType, e.createdAt])).toEqual([
      ["bank_accepted", "2026-03-11T08:00:00.000Z"],
      ["reversal", "2026-03-13T08:00:00.000Z"],
    ]);
  });
});
