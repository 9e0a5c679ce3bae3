// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { buttonByText, click, render, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { ensureAllPaymentTables, insertOldPayment, seedInvoice, seedPaymentCustomer } from "./paymentFixtures";
import { PaymentMigrationPage } from "./PaymentMigrationPage";

const page = setUpPageTests();

const note = (container: HTMLElement) => container.querySelector(".einvoice-note")?.textContent ?? "";

describe("payment migration page", () => {
  it("reports how many old payments it took over, then none on the second run", async () => {
    await seedPaymentCustomer();
    await ensureAllPaymentTables();
    await seedInvoice("i-1", 1001, [[1, 100]]);
    await insertOldPayment("p-1", "i-1", 50);
    await insertOldPayment("p-2", "i-1", 20);
    page.view = await render(<PaymentMigrationPage />);
    const { container } = page.view;
    expect([...container.querySelectorAll("code")].map((code) => code.textContent)).toEqual(["payment_allocations", "invoice_payments"]);
    await click(buttonByText(container, "Migration starten"));
    await waitFor(() => note(container) !== "");
    expect(note(container)).toBe("2 alte Zahlung(en) in die einheitliche Zahlungszuordnung übernommen.");
    await click(buttonByText(container, "Migration starten"));
    await waitFor(() => note(container).startsWith("0 "));
  });

  it("shows the database's message when a table is missing", async () => {
    page.view = await render(<PaymentMigrationPage />);
    const { container } = page.view;
    await click(buttonByText(container, "Migration starten"));
    await waitFor(() => container.querySelector(".error-box"));
    expect(container.querySelector(".error-box")?.textContent).toMatch(/no such table: (main\.)?invoice_payments|payment_allocations/);
    expect(buttonByText(container, "Migration starten")?.disabled).toBe(false);
  });
});
