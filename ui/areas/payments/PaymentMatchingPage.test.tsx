// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { click, render, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { createCashBankAccount, createFinanceTransaction } from "../banking/cashBank";
import { PaymentMatchingPage } from "./PaymentMatchingPage";
import { count, ensureAllPaymentTables, seedInvoice, seedPaymentCustomer } from "./paymentFixtures";
import * as payments from "./payments";

const page = setUpPageTests({ listHeight: 2000 });

const paymentButtons = (container: HTMLElement) => [...container.querySelectorAll<HTMLButtonElement>("[data-payment-id]")];
const candidateButtons = (container: HTMLElement) => [...container.querySelectorAll<HTMLButtonElement>("[data-invoice-id]")];
const message = (container: HTMLElement) => container.querySelector(".matching-message")?.textContent ?? "";

// 119 gross each; 1001 falls due first, so the list order puts it first.
// The payment of 200 names 1000 in its reference.
async function seedTwoInvoicesAndAPayment(): Promise<string> {
  await seedPaymentCustomer();
  await ensureAllPaymentTables();
  await seedInvoice("inv-b", 1001, [[1, 100]], { due_date: "2026-03-10" });
  await seedInvoice("inv-a", 1000, [[1, 100]], { due_date: "2026-03-20" });
  const account = await createCashBankAccount({ name: "Hausbank", accountType: "bank" });
  await createFinanceTransaction({ accountId: account, bookingDate: "2026-03-21", amount: 200, reference: "RE 1000" });
  return account;
}

describe("payment matching page", () => {
  it("ranks the invoice named in the reference first, spreads 200 over two invoices and then drops the payment", async () => {
    const account = await seedTwoInvoicesAndAPayment();
    await createFinanceTransaction({ accountId: account, bookingDate: "2026-03-22", amount: -50, text: "Ausgang" });

    page.view = await render(<PaymentMatchingPage />);
    const { container } = page.view;
    await waitFor(() => paymentButtons(container).length === 1);
    expect(container.textContent).toContain("Zuerst eine Zahlung auswählen.");
    expect(paymentButtons(container)[0].textContent).toBe("2026-03-21 · Hausbank200,00\u00a0€RE 1000");

    await click(paymentButtons(container)[0]);
    expect(paymentButtons(container)[0].className).toContain("active");
    expect(candidateButtons(container).map((b) => b.textContent)).toEqual([
      "1000 · Wohnbau Nord GmbHOffen: 119,00\u00a0€ · Treffer: 100",
      "1001 · Wohnbau Nord GmbHOffen: 119,00\u00a0€ · Treffer: 0",
    ]);

    await click(candidateButtons(container)[0]);
    await waitFor(() => message(container) !== "");
    expect(message(container)).toBe("Zahlung 119,00\u00a0€ zugeordnet. Restbetrag: 0,00\u00a0€.");
    expect(candidateButtons(container)).toEqual([]);
    expect(paymentButtons(container)).toHaveLength(1);

    await click(paymentButtons(container)[0]);
    expect(candidateButtons(container).map((b) => b.dataset.invoiceId)).toEqual(["inv-b"]);
    await click(candidateButtons(container)[0]);
    await waitFor(() => paymentButtons(container).length === 0);
    expect(message(container)).toBe("Zahlung 81,00\u00a0€ zugeordnet. Restbetrag: 38,00\u00a0€.");
    expect(container.textContent).toContain("Keine ungeklärten Zahlungseingänge.");
    expect(await count("SELECT COUNT(*) AS n FROM finance_transactions WHERE reconciled = 1")).toBe(1);
  });

  it("offers a payment chosen while the lists reload after an allocation only what is still open", async () => {
    await seedTwoInvoicesAndAPayment();

    page.view = await render(<PaymentMatchingPage />);
    const { container } = page.view;
    await waitFor(() => paymentButtons(container).length === 1);
    await click(paymentButtons(container)[0]);
    await waitFor(() => candidateButtons(container).length === 2);

    // The reload after the allocation answers only once the payment is chosen again.
    let releaseReload = () => {};
    const reload = new Promise<void>((resolve) => (releaseReload = resolve));
    const read = payments.listOpenReceivables;
    const spy = vi.spyOn(payments, "listOpenReceivables").mockImplementationOnce(async (...args) => {
      const open = await read(...args);
      await reload;
      return open;
    });
    await click(candidateButtons(container)[0]);
    await waitFor(() => message(container) !== "");
    await click(paymentButtons(container)[0]);
    releaseReload();
    await waitFor(() => candidateButtons(container).length === 1);
    expect(candidateButtons(container).map((b) => b.dataset.invoiceId)).toEqual(["inv-b"]);
    spy.mockRestore();
  });
});
