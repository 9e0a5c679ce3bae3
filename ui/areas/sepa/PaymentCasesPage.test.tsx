// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { buttonByText, click, render, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { createCashBankAccount } from "../banking/cashBank";
import { PaymentCasesPage } from "./PaymentCasesPage";
import { acceptPaymentCase, reversePaymentCase } from "./paymentCases";
import { seedExportedProposal } from "./paymentCasesFixtures";

const page = setUpPageTests();

const caseButtons = (container: HTMLElement) => [...container.querySelectorAll<HTMLButtonElement>("[data-case-id]")];
const events = (container: HTMLElement) =>
  [...container.querySelectorAll(".payment-cases-event")].map((item) => [...item.children].map((part) => part.textContent));

describe("payment cases page", () => {
  it("lists the cases with their totals and shows a chosen case's history", async () => {
    await seedExportedProposal({ proposalId: "p-1", invoiceId: "in-1", endToEndId: "E2E-1", gross: 250, invoiceNumber: "ER-1" });
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(new Date("2026-03-11T08:00:00Z"));
      await acceptPaymentCase("p-1", 250, "2026-03-11", "BANK-1");
      vi.setSystemTime(new Date("2026-03-12T08:00:00Z"));
      await reversePaymentCase("p-1", 99.5, "RET-1", "Bankstatus RTND");
    } finally {
      vi.useRealTimers();
    }

    page.view = await render(<PaymentCasesPage />);
    const { container } = page.view;
    expect(container.textContent).toContain("Zahlungsfall auswählen.");
    await waitFor(() => caseButtons(container).length === 1);
    expect([...caseButtons(container)[0].children].map((part) => part.textContent)).toEqual([
      "ER-1 · Farbenhandel Süd",
      "reversed · 250,00\u00a0€",
      "bezahlt 250,00\u00a0€ · zurück 99,50\u00a0€",
    ]);

    await click(caseButtons(container)[0]);
    await waitFor(() => events(container).length === 2);
    expect(events(container)).toEqual([
      ["bank_accepted · 250", "2026-03-11T08:00:00.000Z", "BANK-1 Bankrückmeldung akzeptiert und OP zugeordnet"],
      ["reversal · 99.5", "2026-03-12T08:00:00.000Z", "RET-1 Bankstatus RTND"],
    ]);
    expect(caseButtons(container)[0].className).toContain("active");
  });

  it("prepares the case's payment booking and alerts a refused reversal's reason, without reading the list again", async () => {
    await seedExportedProposal({ proposalId: "p-1", invoiceId: "in-1", endToEndId: "E2E-1", gross: 250, invoiceNumber: "ER-1" });
    await acceptPaymentCase("p-1", 250, "2026-03-11", "BANK-1");
    await createCashBankAccount({ name: "Sparkasse", accountType: "bank", ledgerAccount: "1200" });
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    page.view = await render(<PaymentCasesPage />);
    const { container } = page.view;
    await waitFor(() => caseButtons(container).length === 1);
    await click(caseButtons(container)[0]);

    await click(buttonByText(container, "Zahlung buchen")!);
    await waitFor(() => alert.mock.calls.length === 1);
    expect(alert).toHaveBeenLastCalledWith("Zahlungsbuchung vorbereitet.");
    const db = await getDb();
    const batches = await db.select<{ reference: string }>("SELECT reference FROM booking_batches");
    expect(batches).toEqual([{ reference: "E2E-1" }]);

    await click(buttonByText(container, "Reversal buchen")!);
    await waitFor(() => alert.mock.calls.length === 2);
    expect(alert).toHaveBeenLastCalledWith("Kein Reversalbetrag vorhanden.");
    expect(await db.select("SELECT id FROM booking_batches")).toHaveLength(1);
    // Neither outcome is left on the page as a notice.
    expect([container.querySelector("[role=status]"), container.querySelector(".error-box")]).toEqual([null, null]);
  });

  it("leaves the payments card empty when there is no case yet", async () => {
    page.view = await render(<PaymentCasesPage />);
    const { container } = page.view;
    await waitFor(() => container.querySelector(".matching-card")?.textContent === "Zahlungen");
    expect(container.querySelector(".payment-cases-history")?.textContent).toBe("VerlaufZahlungsfall auswählen.");
  });
});
