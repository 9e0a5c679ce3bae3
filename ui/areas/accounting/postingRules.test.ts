import { execFileSync } from "node:child_process";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { splitGross } from "../../lib/money";
import { STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { createCashBankAccount } from "../banking/cashBank";
import { saveAccountingSettings } from "./accountingSettings";
import { listBookingLines, postBookingBatch } from "./bookingBatches";
import { invalidDateMessage } from "./bookingDates";
import { findBookingLink } from "./bookingLinks";
import { BOOKED_INCOMING_INVOICE_MESSAGE, listIncomingInvoices, saveIncomingInvoice } from "./incomingInvoices";
import { assertLedgerInvariants } from "./ledgerInvariants";
import {
  bankLedgerMissingMessage,
  inputTaxMissingMessage,
  ledgerAccountText,
  postIncomingInvoice,
  postIncomingInvoiceOnce,
  preparePaymentCaseBooking,
  prepareIncomingInvoiceBooking,
  type IncomingInvoicePosting,
} from "./postingRules";
import { applyRestoreStatusResult } from "../../db/restoreGuard";

// Python's decimal (ROUND_HALF_UP) is the outside reference for the split.
function pythonSplit(cases: [number, number][]): [number, number, number][] {
  const script =
    "import sys, json\nfrom decimal import Decimal, ROUND_HALF_UP\n" +
    "c = Decimal('0.01')\nout = []\n" +
    "for gross, rate in json.loads(sys.stdin.read()):\n" +
    "    g = Decimal(str(gross)).quantize(c, rounding=ROUND_HALF_UP)\n" +
    "    n = g if rate == 0 else (g / (1 + Decimal(str(rate)) / 100)).quantize(c, rounding=ROUND_HALF_UP)\n" +
    "    out.append([float(g), float(n), float(g - n)])\n" +
    "print(json.dumps(out))\n";
  return JSON.parse(execFileSync("python3", ["-c", script], { input: JSON.stringify(cases), encoding: "utf8" }));
}

describe("splitGross", () => {
  it("splits gross into net and tax as decimal arithmetic does", () => {
    const cases: [number, number][] = [
      [119, 19],
      [100, 19],
      [99.99, 19],
      [10, 7],
      [0.01, 19],
      [250, 0],
      [-119, 19],
      [1234.56, 7],
    ];
    const expected = pythonSplit(cases);
    expect(cases.map(([gross, rate]) => {
      const split = splitGross(gross, rate);
      return [split.gross, split.net, split.tax];
    })).toEqual(expected);
  });
});

describe("ledgerAccountText", () => {
  it.each([
    [{ account: "1200", ledgerAccount: "1800" }, "1200"],
    [{ ledgerAccount: " 1800 " }, "1800"],
    [{ account: "" , ledgerAccount: "1800" }, ""],
    [70001, "70001"],
    [" 4400 ", "4400"],
    [null, ""],
    [undefined, ""],
  ])("%j gives %j", (value, expected) => {
    expect(ledgerAccountText(value)).toBe(expected);
  });
});

const SETTINGS = {
  chart: "SKR03",
  inputTax19: "1576",
  inputTax7: "1571",
  expenseDefault: "4900",
  revenue19: "8400",
  revenue7: "8300",
  revenue0: "8200",
};

interface StoredLine {
  account: string;
  side: string;
  amount: number;
  tax_kind: string;
  party_type: string;
  party_id: string | null;
  description: string;
}

async function linesOf(batchId: string): Promise<StoredLine[]> {
  const db = await getDb();
  return db.select<StoredLine>(
    "SELECT account, side, amount, tax_kind, party_type, party_id, description FROM booking_lines WHERE batch_id = $1 ORDER BY line_no",
    [batchId],
  );
}

async function counts(): Promise<{ batches: number; lines: number; links: number }> {
  const db = await getDb();
  const n = async (table: string) => Number((await db.select<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))[0].n);
  return { batches: await n("booking_batches"), lines: await n("booking_lines"), links: await n("booking_links") };
}

describe("posting rules on a real database", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    await saveAccountingSettings(SETTINGS);
  });

  afterEach(async () => {
    if (t) await assertLedgerInvariants(await getDb());
    t?.dispose();
    t = null;
  });

  async function incoming(netAmount: number, vatRate: number, fields: Record<string, unknown> = {}): Promise<string> {
    return saveIncomingInvoice({ invoiceNumber: "L-77", supplier: "Farbenwerk", invoiceDate: "2026-02-10", netAmount, vatRate, ...fields });
  }

  it("books an incoming invoice of 119.00 as expense, input tax and creditor, once", async () => {
    const id = await incoming(100, 19);
    const batchId = await prepareIncomingInvoiceBooking(id);
    expect(await linesOf(batchId)).toEqual([
      { account: "4900", side: "debit", amount: 100, tax_kind: "", party_type: "", party_id: null, description: "Farbenwerk" },
      { account: "1576", side: "debit", amount: 19, tax_kind: "input", party_type: "", party_id: null, description: "Vorsteuer" },
      { account: "70000", side: "credit", amount: 119, tax_kind: "", party_type: "creditor", party_id: "Farbenwerk", description: "Farbenwerk" },
    ]);
    const before = await counts();
    expect(await prepareIncomingInvoiceBooking(id)).toBe(batchId);
    expect(await counts()).toEqual(before);
    expect(before).toEqual({ batches: 1, lines: 3, links: 1 });
  });

  // The batch copies number, supplier, date, amounts and accounts; an invoice
  // changed behind a prepared batch would be booked with figures it no longer has.
  it.each([
    ["net", { netAmount: 200 }],
    ["VAT rate", { vatRate: 7 }],
    ["expense account", { expenseAccount: "4210" }],
    ["invoice date", { invoiceDate: "2026-02-11" }],
    ["supplier", { supplier: "Lackhaus" }],
    ["invoice number", { invoiceNumber: "L-78" }],
  ])("refuses a change of the %s once a booking is prepared, draft or posted", async (_, change) => {
    for (const post of [false, true]) {
      const id = await incoming(100, 19, { invoiceNumber: post ? "L-90" : "L-91" });
      const batchId = await prepareIncomingInvoiceBooking(id);
      if (post) await postBookingBatch(batchId);
      const before = await listIncomingInvoices();
      const stored = before.find((invoice) => invoice.id === id)!;
      await expect(saveIncomingInvoice({ ...stored, ...change })).rejects.toThrow(BOOKED_INCOMING_INVOICE_MESSAGE);
      expect(await listIncomingInvoices()).toEqual(before);
      expect(await linesOf(batchId)).toEqual([
        expect.objectContaining({ side: "debit", amount: 100 }),
        expect.objectContaining({ side: "debit", amount: 19 }),
        expect.objectContaining({ side: "credit", amount: 119 }),
      ]);
    }
  });

  it("still saves due date, status, file and note of a prepared invoice, and any change before the booking", async () => {
    const id = await incoming(100, 19);
    await saveIncomingInvoice({ ...(await listIncomingInvoices())[0], netAmount: 150 });
    await prepareIncomingInvoiceBooking(id);
    const stored = (await listIncomingInvoices())[0];
    const kept = { dueDate: "2026-03-10", status: "paid" as const, filePath: "/home/maler/L-77.pdf", note: "Skonto" };
    await saveIncomingInvoice({ ...stored, ...kept });
    expect(await listIncomingInvoices()).toEqual([{ ...stored, ...kept }]);
    expect(stored.grossAmount).toBe(178.5);
  });

  it.each([
    ["0 % needs no input-tax account and writes two lines", 250, 0, {}, 2],
    ["a credit note keeps its negative tax line and balances", -100, 19, {}, 3],
    ["an own expense account wins over the default", 10, 7, { expenseAccount: "4210" }, 3],
  ])("%s", async (_, net, rate, fields, lineCount) => {
    const id = await incoming(net, rate, fields);
    const batchId = await prepareIncomingInvoiceBooking(id);
    const lines = await listBookingLines(batchId);
    expect(lines).toHaveLength(lineCount);
    const sum = (side: string) => lines.filter((line) => line.side === side).reduce((total, line) => total + Math.round(line.amount * 100), 0);
    expect(sum("debit")).toBe(sum("credit"));
    if ("expenseAccount" in fields) expect(lines[0].account).toBe("4210");
  });

  it.each([
    ["7 % without its input-tax account", { inputTax7: "" }, 7, inputTaxMissingMessage(7), "Vorsteuerkonto für 7% fehlt."],
    ["5 % has no input-tax account at all", {}, 5, inputTaxMissingMessage(5), "Vorsteuerkonto für 5% fehlt."],
    ["no expense account anywhere", { expenseDefault: "" }, 19, "Aufwandskonto fehlt.", "Aufwandskonto fehlt."],
  ])("refuses %s and writes nothing", async (_, settings, rate, message, literal) => {
    expect(message).toBe(literal);
    await saveAccountingSettings({ ...SETTINGS, ...settings });
    const id = await incoming(100, rate);
    await expect(prepareIncomingInvoiceBooking(id)).rejects.toThrow(message);
    expect(await counts()).toEqual({ batches: 0, lines: 0, links: 0 });
  });

  it("refuses an unknown invoice and a stored date that is no booking date", async () => {
    await expect(prepareIncomingInvoiceBooking("nope")).rejects.toThrow("Eingangsrechnung nicht gefunden.");
    const id = await incoming(100, 19);
    await (await getDb()).execute("UPDATE incoming_invoices SET invoice_date = '2026-2-10' WHERE id = $1", [id]);
    await expect(prepareIncomingInvoiceBooking(id)).rejects.toThrow(invalidDateMessage("2026-2-10"));
    expect(await counts()).toEqual({ batches: 0, lines: 0, links: 0 });
  });

  it("writes no batch and no lines when the link cannot be written", async () => {
    const id = await incoming(100, 19);
    const db = await getDb();
    await findBookingLink("incoming_invoice", id);
    await db.execute("CREATE TRIGGER fail_link BEFORE INSERT ON booking_links BEGIN SELECT RAISE(ABORT, 'link refused'); END");
    await expect(prepareIncomingInvoiceBooking(id)).rejects.toThrow("link refused");
    await db.execute("DROP TRIGGER fail_link");
    expect(await counts()).toEqual({ batches: 0, lines: 0, links: 0 });
  });

  it("writes nothing while a restore waits for the restart", async () => {
    const id = await incoming(100, 19);
    await findBookingLink("incoming_invoice", id);
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    try {
      await expect(prepareIncomingInvoiceBooking(id)).rejects.toMatchObject({ name: "RestoreRestartRequiredError" });
    } finally {
      applyRestoreStatusResult({ ok: true, restartRequired: false });
    }
    expect(await counts()).toEqual({ batches: 0, lines: 0, links: 0 });
  });

  it("two preparations at once leave one batch and both answer it", async () => {
    const id = await incoming(100, 19);
    const input: IncomingInvoicePosting = {
      invoiceId: id,
      bookingDate: "2026-02-10",
      invoiceNumber: "L-77",
      supplier: "Farbenwerk",
      supplierId: "Farbenwerk",
      gross: 119,
      vatRate: 19,
      expenseAccount: "4900",
      inputTaxAccount: "1576",
      creditorAccount: "70000",
    };
    const [first, second] = await Promise.all([postIncomingInvoiceOnce(input), postIncomingInvoiceOnce(input)]);
    expect(second).toBe(first);
    expect(await counts()).toEqual({ batches: 1, lines: 3, links: 1 });
  });

  it("refuses a rule's batch whose sides would differ", async () => {
    // An input-tax line left without its account is caught before writing.
    await findBookingLink("incoming_invoice", "x");
    await expect(
      postIncomingInvoice({
        invoiceId: "x",
        bookingDate: "2026-02-10",
        invoiceNumber: "1",
        supplier: "S",
        supplierId: "S",
        gross: 119,
        vatRate: 19,
        expenseAccount: "4900",
        inputTaxAccount: "",
        creditorAccount: "70000",
      }),
    ).rejects.toThrow("Konto fehlt in Zeile 2.");
    expect(await counts()).toEqual({ batches: 0, lines: 0, links: 0 });
  });

  describe("payment cases", () => {
    async function paymentCase(paid: number, reversed: number, proposalAmount = 119): Promise<void> {
      const db = await getDb();
      await findBookingLink("payment_case", "case-1");
      await db.execute(
        "INSERT INTO payment_proposals (id, invoice_id, supplier, invoice_number, due_date, amount, end_to_end_id, created_at) VALUES ('p-1', 'in-1', 'Farbenwerk', 'L-77', '2026-02-20', $1, 'E2E-1', $2)",
        [proposalAmount, STAMP],
      );
      await db.execute(
        "INSERT INTO payment_cases (id, proposal_id, status, paid_amount, reversed_amount, created_at, updated_at) VALUES ('case-1', 'p-1', 'paid', $1, $2, $3, $3)",
        [paid, reversed, STAMP],
      );
    }

    it("books the proposal's amount while nothing is paid yet, and the return once", async () => {
      await paymentCase(0, 50);
      await createCashBankAccount({ name: "Kasse", accountType: "cash", ledgerAccount: "1000" });
      await createCashBankAccount({ name: "Sparkasse", accountType: "bank", ledgerAccount: "1200" });
      const paymentId = await preparePaymentCaseBooking("case-1", "payment");
      expect((await linesOf(paymentId)).map((line) => [line.account, line.side, line.amount, line.description])).toEqual([
        ["70000", "debit", 119, "Kreditor ausgleichen"],
        ["1200", "credit", 119, "Bank"],
      ]);
      const reversalId = await preparePaymentCaseBooking("case-1", "reversal");
      expect((await linesOf(reversalId)).map((line) => [line.account, line.side, line.amount])).toEqual([
        ["1200", "debit", 50],
        ["70000", "credit", 50],
      ]);
      expect(await preparePaymentCaseBooking("case-1", "payment")).toBe(paymentId);
      const batch = await (await getDb()).select<{ reference: string; text: string }>("SELECT reference, text FROM booking_batches WHERE id = $1", [paymentId]);
      expect(batch[0]).toEqual({ reference: "E2E-1", text: "Zahlung L-77" });
      expect(await counts()).toEqual({ batches: 2, lines: 4, links: 2 });
    });

    it.each([
      ["no case", null, "payment", "Zahlungsfall nicht gefunden."],
      ["only a cash box", "cash", "payment", "Kein Bankkonto in Lasuro-Ruvuva angelegt."],
      ["a bank without ledger account", "bank-empty", "payment", bankLedgerMissingMessage("Sparkasse")],
      ["no amount returned", "bank", "reversal", "Kein Reversalbetrag vorhanden."],
    ])("refuses %s and writes nothing", async (_, accounts, kind, message) => {
      if (accounts !== null) await paymentCase(0, 0);
      if (accounts === "cash") await createCashBankAccount({ name: "Kasse", accountType: "cash", ledgerAccount: "1000" });
      if (accounts === "bank-empty") await createCashBankAccount({ name: "Sparkasse", accountType: "bank" });
      if (accounts === "bank") await createCashBankAccount({ name: "Sparkasse", accountType: "bank", ledgerAccount: "1200" });
      await expect(preparePaymentCaseBooking("case-1", kind)).rejects.toThrow(message);
      expect(await counts()).toMatchObject({ batches: 0, lines: 0 });
    });

    it("refuses a case without any amount", async () => {
      await paymentCase(0, 0, 0);
      await createCashBankAccount({ name: "Sparkasse", accountType: "bank", ledgerAccount: "1200" });
      await expect(preparePaymentCaseBooking("case-1", "payment")).rejects.toThrow("Kein Zahlungsbetrag vorhanden.");
    });
  });
});
