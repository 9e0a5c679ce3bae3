// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { addLegacyJournalEntry } from "./accountParties";
import { BookingJournalPage } from "./BookingJournalPage";

const page = setUpPageTests({ listHeight: 2000 });

describe("single-line booking journal page", () => {
  it("shows no other range's rows under dates that do not read or a load that failed", async () => {
    for (const [id, date, amount] of [["tx-1", "2026-02-10", 119], ["tx-2", "2026-03-05", 50]] as const) {
      await addLegacyJournalEntry({
        bookingDate: date,
        documentType: "payment-outgoing",
        documentId: id,
        documentNumber: `RE-${id}`,
        text: `Zahlung ${id}`,
        debitAccount: "1200",
        creditAccount: "10000",
        amount,
      });
    }
    let failLoad = false;
    page.db!.hook = async (command, args, next) => {
      if (failLoad && String((args as { query?: string }).query ?? "").includes("FROM booking_journal WHERE booking_date BETWEEN")) {
        throw "database is locked";
      }
      return next();
    };
    page.view = await render(<BookingJournalPage />);
    await settle();
    const { container } = page.view;
    const volume = () => (container.querySelectorAll(".stat-card strong")[2]?.textContent ?? "").replace(/\s/g, " ");
    const alert = () => container.querySelector('[role="alert"]')?.textContent ?? "";
    await typeInto(fieldByLabel(container, "Von")!, "01.02.2026");
    await typeInto(fieldByLabel(container, "Bis")!, "28.02.2026");
    await click(buttonByText(container, "Anzeigen"));
    await waitFor(() => volume() === "119,00 €");

    await typeInto(fieldByLabel(container, "Bis")!, "31.03.2026x");
    await click(buttonByText(container, "Anzeigen"));
    await waitFor(() => alert() === "„Bis“ ist kein gültiges Datum: „31.03.2026x“. Bitte als TT.MM.JJJJ eingeben.");
    expect(volume()).toBe("0,00 €");

    await typeInto(fieldByLabel(container, "Bis")!, "31.03.2026");
    failLoad = true;
    await click(buttonByText(container, "Anzeigen"));
    await waitFor(() => alert() === "Buchungsjournal konnte nicht geladen werden: database is locked");
    expect(volume()).toBe("0,00 €");

    failLoad = false;
    await click(buttonByText(container, "Anzeigen"));
    await waitFor(() => volume() === "169,00 €");
    expect(alert()).toBe("");
  });
});
