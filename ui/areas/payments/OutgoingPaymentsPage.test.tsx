// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { ensureAccountPartyTables, ensureIncomingInvoicesTable } from "../../db/ensureTables";
import { click, render, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { listLegacyJournal } from "../accounting/accountParties";
import { createCashBankAccount, createFinanceTransaction } from "../banking/cashBank";
import { OutgoingPaymentsPage, partAmountOf } from "./OutgoingPaymentsPage";
import { count, ensureAllPaymentTables } from "./paymentFixtures";

const page = setUpPageTests({ listHeight: 2000 });

const paymentButtons = (container: HTMLElement) => [...container.querySelectorAll<HTMLButtonElement>("[data-payment-id]")];
const invoiceButtons = (container: HTMLElement) => [...container.querySelectorAll<HTMLButtonElement>("[data-invoice-id]")];
const message = (container: HTMLElement) => container.querySelector(".matching-message")?.textContent ?? "";

async function seed(): Promise<void> {
  await ensureAllPaymentTables();
  const db = await getDb();
  await ensureIncomingInvoicesTable(db);
  for (const [id, number, gross, due] of [
    ["in-1", "ER-1", 80, "2026-03-10"],
    ["in-2", "ER-2", 50, "2026-03-20"],
  ] as const) {
    await db.execute(
      "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, due_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at) VALUES ($1, $2, 'Farbenhandel Süd', '2026-03-01', $3, 0, 19, $4, 'open', '2026-03-01T08:00:00Z', '2026-03-01T08:00:00Z')",
      [id, number, due, gross],
    );
  }
  const account = await createCashBankAccount({ name: "Hausbank", accountType: "bank", ledgerAccount: "1200" });
  await createFinanceTransaction({ accountId: account, bookingDate: "2026-03-21", amount: -100, reference: "Sammelzahlung" });
  await createFinanceTransaction({ accountId: account, bookingDate: "2026-03-22", amount: 40, text: "Eingang" });
}

describe("outgoing payments page", () => {
  it.each<[string, number | null, string | null]>([
    ["50,5", 50.5, null],
    [" 12.34 ", 12.34, null],
    ["1.234,56", 1234.56, null],
    ["-7,25", 7.25, null],
    ["abc", null, "„Teilbetrag“ ist keine gültige Zahl: „abc“."],
    ["", null, "Bitte „Teilbetrag“ ausfüllen."],
  ])("reads %j", (entered, value, problem) => {
    expect(partAmountOf(entered)).toEqual({ value, problem });
  });

  it("spreads −100 over open 80 and 50 as 80 and 20 and prepares a journal row for each", async () => {
    await seed();
    const prompt = vi.spyOn(window, "prompt").mockImplementation((_text, preset) => preset ?? null);
    page.view = await render(<OutgoingPaymentsPage />);
    const { container } = page.view;
    await waitFor(() => invoiceButtons(container).length === 2);
    expect(paymentButtons(container).map((b) => b.textContent)).toEqual(["2026-03-21 · Hausbank-100,00\u00a0€Sammelzahlung"]);
    expect(invoiceButtons(container).every((b) => b.disabled)).toBe(true);

    await click(paymentButtons(container)[0]);
    await click(invoiceButtons(container)[0]);
    await waitFor(() => message(container).includes("ER-1"));
    expect(message(container)).toBe("80,00\u00a0€ zu ER-1 gebucht. Noch nicht verteilt: 20,00\u00a0€.");
    await waitFor(() => invoiceButtons(container).length === 1);
    await click(invoiceButtons(container)[0]);
    await waitFor(() => message(container).includes("ER-2"));
    expect(message(container)).toBe("20,00\u00a0€ zu ER-2 gebucht. Noch nicht verteilt: 0,00\u00a0€.");
    expect(prompt.mock.calls).toEqual([
      ["Teilbetrag für diese Rechnung", "80,00"],
      ["Teilbetrag für diese Rechnung", "20,00"],
    ]);
    expect(invoiceButtons(container)[0].textContent).toContain("Offen: 30,00\u00a0€");
    expect(await count("SELECT COUNT(*) AS n FROM incoming_invoices WHERE status = 'open'")).toBe(2);
    expect((await listLegacyJournal("2000-01-01", "2100-01-01")).map((row) => [row.documentNumber, row.amount, row.creditAccount])).toEqual([
      ["ER-1", 80, "1200"],
      ["ER-2", 20, "1200"],
    ]);

    // Nothing of the payment is left: a third part is refused.
    await click(invoiceButtons(container)[0]);
    await waitFor(() => message(container) === "Kein zuordenbarer Betrag.");
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocations")).toBe(2);
  }, 60000);

  it("does nothing on cancel and books a typed part with a decimal comma", async () => {
    await seed();
    const answers = [null, "50,5"];
    const prompt = vi.spyOn(window, "prompt").mockImplementation(() => answers.shift() ?? null);
    page.view = await render(<OutgoingPaymentsPage />);
    const { container } = page.view;
    await waitFor(() => invoiceButtons(container).length === 2);
    await click(paymentButtons(container)[0]);
    await click(invoiceButtons(container)[0]);
    await waitFor(() => prompt.mock.calls.length === 1 && !invoiceButtons(container)[0].disabled);
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocations")).toBe(0);
    expect(message(container)).toBe("");
    await click(invoiceButtons(container)[0]);
    await waitFor(() => message(container).includes("ER-1"));
    expect(message(container)).toBe("50,50\u00a0€ zu ER-1 gebucht. Noch nicht verteilt: 49,50\u00a0€.");
  }, 60000);

  it("prepares a journal row for each of two equal parts of one payment", async () => {
    await seed();
    const answers = ["50", "50"];
    vi.spyOn(window, "prompt").mockImplementation(() => answers.shift() ?? null);
    page.view = await render(<OutgoingPaymentsPage />);
    const { container } = page.view;
    await waitFor(() => invoiceButtons(container).length === 2);
    await click(paymentButtons(container)[0]);
    await click(invoiceButtons(container)[0]);
    await waitFor(() => message(container).includes("ER-1"));
    await waitFor(() => !invoiceButtons(container)[1].disabled);
    await click(invoiceButtons(container)[1]);
    await waitFor(() => message(container).includes("ER-2"));
    expect(message(container)).toBe("50,00\u00a0€ zu ER-2 gebucht. Noch nicht verteilt: 0,00\u00a0€.");
    expect((await listLegacyJournal("2000-01-01", "2100-01-01")).map((row) => [row.documentNumber, row.amount])).toEqual([
      ["ER-1", 50],
      ["ER-2", 50],
    ]);
  }, 60000);

  it("leaves no allocation behind when the journal row cannot be written", async () => {
    await seed();
    const db = await getDb();
    await ensureAccountPartyTables(db);
    await db.execute("CREATE TRIGGER refuse_journal BEFORE INSERT ON booking_journal BEGIN SELECT RAISE(ABORT, 'Journal gesperrt'); END");
    vi.spyOn(window, "prompt").mockImplementation((_text, preset) => preset ?? null);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    page.view = await render(<OutgoingPaymentsPage />);
    const { container } = page.view;
    await waitFor(() => invoiceButtons(container).length === 2);
    await click(paymentButtons(container)[0]);
    await click(invoiceButtons(container)[0]);
    await waitFor(() => message(container).includes("Journal gesperrt"));
    quiet.mockRestore();
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocations")).toBe(0);
    expect(await count("SELECT COUNT(*) AS n FROM finance_transactions WHERE reconciled = 1")).toBe(0);
    expect(invoiceButtons(container)[0].textContent).toContain("Offen: 80,00\u00a0€");
  }, 60000);
});
