// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { buttonByText, click, render, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { PaymentCasesPage } from "./PaymentCasesPage";
import { acceptPaymentCase, reversePaymentCase } from "./paymentCases";
import { seedExportedProposal } from "./paymentCasesFixtures";

const page = setUpPageTests();

const caseButtons = (container: HTMLElement) => [...container.querySelectorAll<HTMLButtonElement>("[data-case-id]")];
const events = (container: HTMLElement) =>
  [...container.querySelectorAll(".payment-cases-event")].map((item) => [...item.children].map((part) => part.textContent));

describe("payment cases page", () => {
  it("lists the cases with their totals and shows a chosen case's history with the booking buttons disabled", async () => {
    await seedExportedProposal({ proposalId: "p-1", invoiceId: "in-1", endToEndId: "E2E-1", gross: 250, invoiceNumber: "ER-1" });
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(new Date("2026-03-11T08:00:00Z"));
      await acceptPaymentCase("p-1", 250, "2026-03-11", "BANK-1");
      vi.setSystemTime(new Date("2026-03-12T08:00:00Z"));
      await reversePaymentCase("p-1", 100, "RET-1", "Bankstatus RTND");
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
      "bezahlt 250,00\u00a0€ · zurück 100,00\u00a0€",
    ]);

    await click(caseButtons(container)[0]);
    await waitFor(() => events(container).length === 2);
    expect(events(container)).toEqual([
      ["bank_accepted · 250,00\u00a0€", "2026-03-11T08:00:00.000Z", "BANK-1 Bankrückmeldung akzeptiert und OP zugeordnet"],
      ["reversal · 100,00\u00a0€", "2026-03-12T08:00:00.000Z", "RET-1 Bankstatus RTND"],
    ]);
    expect(buttonByText(container, "Zahlung buchen")?.disabled).toBe(true);
    expect(buttonByText(container, "Reversal buchen")?.disabled).toBe(true);
    expect(caseButtons(container)[0].className).toContain("active");
  });

  it("says so when there is no case yet", async () => {
    page.view = await render(<PaymentCasesPage />);
    await waitFor(() => page.view?.container.textContent?.includes("Noch keine Zahlungsfälle."));
  });
});
