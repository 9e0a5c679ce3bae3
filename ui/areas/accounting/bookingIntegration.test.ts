import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { documentTotals } from "../../lib/money";
import { insertCustomerRow } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { itemRecord, seedCustomer, seedInvoice } from "../invoices/invoiceFixtures";
import { saveInvoiceItems } from "../invoices/invoiceItems";
import { createCancellationInvoice } from "../invoices/invoiceReversals";
import { saveAccountingSettings, saveOutputTaxAccounts } from "./accountingSettings";
import { postBookingBatch } from "./bookingBatches";
import {
  bookingDataOf,
  getInvoiceBookingData,
  listInvoicesForBooking,
  outgoingInvoiceDraft,
  postOutgoingInvoice,
  revenueMissingMessage,
} from "./bookingIntegration";
import { assertDraftBalanced } from "./bookingLinks";
import { assertLedgerInvariants } from "./ledgerInvariants";

const ACCOUNTS = { debtorAccount: "10000", revenueAccount: "8400", outputTaxAccount: "1776" };

function draftFor(total: number, rate: number) {
  const totals = documentTotals([{ quantity: 1, unitPrice: total }], rate);
  const head = { id: "i", invoiceNumber: 1, invoiceDate: "2026-01-30", vatRate: rate, customerId: "c", customer: "K" };
  return outgoingInvoiceDraft(bookingDataOf(head, totals), ACCOUNTS);
}

function sideCents(lines: readonly { side: string; amount: number }[], side: string): number {
  return lines.filter((line) => line.side === side).reduce((sum, line) => sum + Math.round(line.amount * 100), 0);
}

describe("outgoing invoice lines", () => {
  // 200,000 sums a rate; the loop hands control back now and then so the
  // test runner's worker stays responsive on a busy machine.
  it.each([19, 7, 0])("balance for every three-decimal item sum from 0.001 to 199.999 at %d %%", async (rate) => {
    const unbalanced: string[] = [];
    for (let thousandths = 1; thousandths <= 199_999; thousandths++) {
      const lines = draftFor(thousandths / 1000, rate).lines;
      if (sideCents(lines, "debit") !== sideCents(lines, "credit")) unbalanced.push(`${thousandths / 1000} @ ${rate}`);
      if (thousandths % 5000 === 0) await new Promise((resolve) => setImmediate(resolve));
    }
    expect(unbalanced).toEqual([]);
  }, 240_000);

  it("book 0.125 at 19 % as 0.15 against 0.13 and 0.02", () => {
    const draft = draftFor(0.125, 19);
    expect(draft.lines.map((line) => [line.side, line.account, line.amount])).toEqual([
      ["debit", "10000", 0.15],
      ["credit", "8400", 0.13],
      ["credit", "1776", 0.02],
    ]);
    expect(() => assertDraftBalanced(draft)).not.toThrow();
  });

  it("refuses a draft whose sides differ with the amounts of both", () => {
    const draft = draftFor(100, 19);
    expect(() => assertDraftBalanced({ ...draft, lines: draft.lines.slice(0, 2) })).toThrow("Buchungssatz nicht ausgeglichen: Soll 119,00 / Haben 100,00");
  });
});

describe("booking outgoing invoices", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await saveAccountingSettings({ chart: "SKR03", revenue19: "8400", revenue7: "8300", revenue0: "8200" });
    await saveOutputTaxAccounts({ outputTax19: "1776", outputTax7: "1771" });
  });

  afterEach(async () => {
    if (t) await assertLedgerInvariants(await getDb());
    t?.dispose();
    t = null;
  });

  async function lines(batchId: string) {
    return (await getDb()).select<{ account: string; side: string; amount: number; tax_kind: string; party_id: string | null }>(
      "SELECT account, side, amount, tax_kind, party_id FROM booking_lines WHERE batch_id = $1 ORDER BY line_no",
      [batchId],
    );
  }

  async function count(table: string): Promise<number> {
    return Number((await (await getDb()).select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))[0].n);
  }

  it("books 100.00 at 19 % in three balanced lines, once, and the batch can be posted", async () => {
    await seedInvoice("i-1", 1001, { status: "sent" });
    await saveInvoiceItems("i-1", [itemRecord("a", 1, 4, 25)]);
    const batchId = await postOutgoingInvoice("i-1");
    expect(await lines(batchId)).toEqual([
      { account: "10000", side: "debit", amount: 119, tax_kind: "", party_id: "c-1" },
      { account: "8400", side: "credit", amount: 100, tax_kind: "revenue", party_id: null },
      { account: "1776", side: "credit", amount: 19, tax_kind: "output", party_id: null },
    ]);
    expect(await postOutgoingInvoice("i-1")).toBe(batchId);
    expect([await count("booking_batches"), await count("booking_lines"), await count("booking_links")]).toEqual([1, 3, 1]);
    await postBookingBatch(batchId);
  });

  it("books items of 3 × 0.125 and 1 × 10.005 from the cent totals the invoice prints", async () => {
    await seedInvoice("i-1", 1001, { status: "sent" });
    await saveInvoiceItems("i-1", [itemRecord("a", 1, 3, 0.125), itemRecord("b", 2, 1, 10.005)]);
    const data = await getInvoiceBookingData("i-1");
    expect([data?.net, data?.tax, data?.gross]).toEqual([10.39, 1.97, 12.36]);
    await postBookingBatch(await postOutgoingInvoice("i-1"));
  });

  it("books 0 % in two lines without an output-tax account, under the customer's own name", async () => {
    await insertCustomerRow("c-2", 10002, { company: "", first_name: "Erika", last_name: "Muster" });
    await seedInvoice("i-2", 1002, { status: "paid", vat_rate: 0, customer_id: "c-2" });
    await saveInvoiceItems("i-2", [itemRecord("a", 1, 1, 80)]);
    const batchId = await postOutgoingInvoice("i-2");
    expect((await lines(batchId)).map((line) => line.account)).toEqual(["10000", "8200"]);
    const batch = await (await getDb()).select<{ text: string }>("SELECT text FROM booking_batches WHERE id = $1", [batchId]);
    expect(batch[0].text).toBe("Erika Muster");
  });

  it.each([
    ["an empty revenue account at 7 %", 7, revenueMissingMessage(7), "Erlöskonto für 7% fehlt."],
    ["an empty output-tax account at 19 %", 19, "Umsatzsteuerkonto für 19% fehlt.", "Umsatzsteuerkonto für 19% fehlt."],
  ])("refuses %s before any batch is written", async (_, rate, message, literal) => {
    expect(message).toBe(literal);
    await saveAccountingSettings({ chart: "SKR03", revenue19: "8400" });
    await saveOutputTaxAccounts({});
    await seedInvoice("i-3", 1003, { status: "sent", vat_rate: rate });
    await saveInvoiceItems("i-3", [itemRecord("a", 1, 1, 10)]);
    await expect(postOutgoingInvoice("i-3")).rejects.toThrow(message);
    expect(await count("booking_batches")).toBe(0);
    await expect(postOutgoingInvoice("none")).rejects.toThrow("Rechnung nicht gefunden.");
  });

  it("offers a cancellation invoice too, and the pair nets to zero on every account", async () => {
    await seedInvoice("i-4", 1004, { status: "sent" });
    await seedInvoice("i-5", 1005, { status: "draft" });
    await saveInvoiceItems("i-4", [itemRecord("a", 1, 3, 0.125), itemRecord("b", 2, 2, 50)]);
    const cancellation = await createCancellationInvoice({ id: "i-4" });
    const offered = (await listInvoicesForBooking()).map((invoice) => invoice.id);
    expect(offered.sort()).toEqual([cancellation.id, "i-4"].sort());
    for (const id of offered) await postBookingBatch(await postOutgoingInvoice(id));
    const sums = await (await getDb()).select<{ account: string; saldo: number }>(
      "SELECT account, SUM(CASE side WHEN 'debit' THEN ROUND(amount * 100) ELSE -ROUND(amount * 100) END) AS saldo FROM booking_lines GROUP BY account ORDER BY account",
    );
    expect(sums).toEqual([
      { account: "10000", saldo: 0 },
      { account: "1776", saldo: 0 },
      { account: "8400", saldo: 0 },
    ]);
  });
});
