// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { addDays, todayIso } from "../../lib/format";
import { buttonByText, click, fieldByLabel, render, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { listDunningEntries } from "./dunning";
import { ReceivablesPage, matchesSearch, paymentStatusText, reversalError } from "./ReceivablesPage";
import { getDb } from "../../db/database";
import { ensureIncomingInvoicesTable } from "../../db/ensureTables";
import { createCashBankAccount } from "../banking/cashBank";
import { count, ensureAllPaymentTables, insertAllocation, insertMovement, seedInvoice, seedPaymentCustomer } from "./paymentFixtures";
import type { InvoicePayment } from "./payments";
import { germanDateText } from "../../components/DateField";

// The page on real SQLite; payments are booked and reversed by the real
// command tool.

const page = setUpPageTests({ listHeight: 2000 });

const dialog = (container: HTMLElement) => container.querySelector(".receivables-modal") as HTMLElement;
const reversalDialog = (container: HTMLElement) => container.querySelector(".receivables-reversal-modal") as HTMLElement | null;
const errors = (root: HTMLElement) => [...root.querySelectorAll(".error-box")].map((box) => box.textContent ?? "");
const figure = (container: HTMLElement, name: string) => container.querySelector(`[data-figure="${name}"]`)?.textContent;

const PAYMENT: InvoicePayment = {
  id: "p-1",
  invoiceId: "inv-1",
  amount: 50,
  paymentDate: "2026-03-01",
  reference: "",
  createdAt: "2026-03-01T10:00:00.000Z",
  allocationId: "manual-payment-p-1",
  reversedAmount: 0,
  reversibleAmount: 50,
};

describe("receivables page rules", () => {
  it.each([
    [{ openAmount: 0.004, paidAmount: 100 }, "Bezahlt"],
    [{ openAmount: 19, paidAmount: 100 }, "Teilbezahlt"],
    [{ openAmount: 119, paidAmount: 0 }, "Offen"],
  ])("%o is %s", (figures, text) => {
    expect(paymentStatusText(figures)).toBe(text);
  });

  it("searches number and customer together, ignoring case", () => {
    const receivable = { invoiceNumber: 1005, customerName: "Wohnbau Nord GmbH" };
    expect([matchesSearch(receivable, "1005 wohn"), matchesSearch(receivable, "NORD"), matchesSearch(receivable, "Süd")]).toEqual([true, true, false]);
  });

  it.each([
    [PAYMENT, 20, "Fehlbuchung", null],
    [{ ...PAYMENT, allocationId: null }, 20, "x", "Diese Zahlung kann nicht zurückgenommen werden."],
    [{ ...PAYMENT, reversibleAmount: 0 }, 20, "x", "Diese Zahlung kann nicht zurückgenommen werden."],
    [PAYMENT, Number.NaN, "x", "Bitte einen gültigen Rücknahmebetrag größer als 0 eingeben."],
    [PAYMENT, 50.01, "x", "Der Rücknahmebetrag darf den noch rücknehmbaren Betrag nicht überschreiten."],
    [PAYMENT, 50.004, "x", "Der Rücknahmebetrag darf höchstens zwei Nachkommastellen haben."],
    [PAYMENT, 49.99, "x", null],
    [PAYMENT, 20, "   ", "Bitte einen Grund für die Rücknahme eingeben."],
  ])("reversal check %#", (payment, amount, reason, message) => {
    expect(reversalError(payment, amount, reason)).toBe(message);
  });
});

describe("receivables page", () => {
  it("says the list is loading until its first answer, and only then that nothing is open", async () => {
    let release = () => {};
    const answered = new Promise<void>((resolve) => (release = resolve));
    page.db!.hook = async (command, _args, next) => {
      if (command === "plugin:sql|select") await answered;
      return next();
    };
    page.view = await render(<ReceivablesPage />);
    const { container } = page.view;
    expect(container.textContent).toContain("Offene Posten werden geladen…");
    expect(container.textContent).not.toContain("Keine offenen Posten vorhanden.");
    release();
    await waitFor(() => container.textContent?.includes("Keine offenen Posten vorhanden.") ?? false);
    expect(container.textContent).not.toContain("werden geladen");
  });

  // On a file that has only the invoices: every table the page needs is made
  // on the way, the reversal's own among them.
  it("proposes level 3 for 30 days overdue, refuses a repeated protocol, books and reverses a payment", async () => {
    await seedPaymentCustomer();
    await seedInvoice("inv-1", 1000, [[1, 100]], { due_date: addDays(todayIso(), -31) });
    await seedInvoice("inv-2", 1001, [[2, 50]], { due_date: addDays(todayIso(), 10) });
    page.view = await render(<ReceivablesPage />);
    const { container } = page.view;
    await waitFor(() => figure(container, "count") === "2");
    expect(figure(container, "open")).toBe("238,00\u00a0€");
    expect(figure(container, "overdue")).toBe("119,00\u00a0€");
    await waitFor(() => container.textContent?.includes("Zahlungsziel 14 Tage · Vorschlag Mahnstufe 1 nach 7, Stufe 2 nach 14, Stufe 3 nach 21 Tagen Überfälligkeit."));

    await typeInto(container.querySelector(".receivables-search")!, "1001");
    await waitFor(() => figure(container, "count") === "1");
    await typeInto(container.querySelector(".receivables-search")!, "");
    await waitFor(() => figure(container, "count") === "2");

    await click(buttonByText(container, "1000"));
    await waitFor(() => dialog(container) && (fieldByLabel(dialog(container), "Mahnstufe") as HTMLSelectElement).value === "3");
    const box = dialog(container);
    expect(box.textContent).toContain("Wohnbau Nord GmbH · offen 119,00\u00a0€");
    expect((fieldByLabel(box, "Mahngebühr") as HTMLInputElement).value).toBe("10,00");
    expect((fieldByLabel(box, "Betrag") as HTMLInputElement).value).toBe("119,00");

    await typeInto(fieldByLabel(box, "Mahngebühr")!, "-1");
    await click(buttonByText(box, "Mahnung protokollieren"));
    expect(errors(box)).toContain("„Mahngebühr“ darf nicht negativ sein.");
    expect(await listDunningEntries("inv-1")).toEqual([]);
    await typeInto(fieldByLabel(box, "Mahngebühr")!, "2,50");
    await click(buttonByText(box, "Mahnung protokollieren"));
    await waitFor(() => box.querySelectorAll(".receivables-dunning-line").length === 1 && buttonByText(box, "Mahnung protokollieren"));
    await click(buttonByText(box, "Mahnung protokollieren"));
    await waitFor(() => errors(box).includes("Diese Mahnung wurde bereits protokolliert."));
    expect(buttonByText(box, "Mahnung protokollieren")?.disabled).toBe(false);
    expect((await listDunningEntries("inv-1")).map((entry) => entry.fee)).toEqual([2.5]);

    await typeInto(fieldByLabel(box, "Betrag")!, "50");
    await typeInto(fieldByLabel(box, "Verwendungszweck / Hinweis")!, "Teilzahlung");
    await click(buttonByText(box, "Zahlung buchen"));
    await waitFor(() => dialog(container) === null || errors(dialog(container)).length > 0);
    expect(errors(dialog(container) ?? container)).toEqual([]);
    await waitFor(() => dialog(container) === null);
    await waitFor(() => figure(container, "open") === "188,00\u00a0€");

    await click(buttonByText(container, "1000"));
    await waitFor(() => dialog(container)?.querySelectorAll(".receivables-payment").length === 1);
    const reopened = dialog(container);
    expect(reopened.textContent).toContain("Gesamt bezahlt: 50,00\u00a0€");
    expect((fieldByLabel(reopened, "Mahnstufe") as HTMLSelectElement).value).toBe("3");
    await click(buttonByText(reopened, "Zahlung zurücknehmen"));
    const reversalBox = reversalDialog(container)!;
    const confirm = () => buttonByText(reversalBox, "Rücknahme bestätigen")!;
    expect((fieldByLabel(reversalBox, "Rücknahmebetrag") as HTMLInputElement).value).toBe("50,00");
    expect(confirm().disabled).toBe(true); // blank reason
    await typeInto(fieldByLabel(reversalBox, "Grund der Rücknahme")!, "Fehlbuchung");
    await typeInto(fieldByLabel(reversalBox, "Rücknahmebetrag")!, "50.01");
    expect(confirm().disabled).toBe(true);
    await typeInto(fieldByLabel(reversalBox, "Rücknahmebetrag")!, "20");
    expect(confirm().disabled).toBe(false);
    await click(confirm());
    await waitFor(() => reversalDialog(container) === null);
    await waitFor(() => dialog(container).textContent?.includes("zurückgenommen 20,00\u00a0€"));
    expect(dialog(container).textContent).toContain("noch rücknehmbar 30,00\u00a0€");
    expect(dialog(container).textContent).toContain("Grund: Fehlbuchung");
    expect(dialog(container).textContent).toContain("Gesamt bezahlt: 30,00\u00a0€");
    expect((fieldByLabel(dialog(container), "Betrag") as HTMLInputElement).value).toBe("89,00");
    expect(figure(container, "open")).toBe("208,00\u00a0€");
  }, 60000);

  it("opens each invoice with an empty note and reference: another customer's text reaches no other letter", async () => {
    await seedPaymentCustomer();
    await seedInvoice("inv-1", 1005, [[1, 100]], { due_date: addDays(todayIso(), -31) });
    await seedInvoice("inv-2", 1000, [[1, 100]], { due_date: addDays(todayIso(), -31) });
    page.view = await render(<ReceivablesPage />);
    const { container } = page.view;
    await waitFor(() => buttonByText(container, "1005"));
    await click(buttonByText(container, "1005"));
    await waitFor(() => dialog(container) && (fieldByLabel(dialog(container), "Mahnstufe") as HTMLSelectElement).value === "3");
    await typeInto(fieldByLabel(dialog(container), "Notiz")!, "Ratenzahlung mit Frau Weber vereinbart");
    await typeInto(fieldByLabel(dialog(container), "Verwendungszweck / Hinweis")!, "Weber Rate 1");
    await click(dialog(container).querySelector<HTMLElement>('[aria-label="Schließen"]')!);
    await waitFor(() => dialog(container) === null);

    await click(buttonByText(container, "1000"));
    await waitFor(() => dialog(container) && (fieldByLabel(dialog(container), "Mahnstufe") as HTMLSelectElement).value === "3");
    const box = dialog(container);
    expect([(fieldByLabel(box, "Notiz") as HTMLInputElement).value, (fieldByLabel(box, "Verwendungszweck / Hinweis") as HTMLInputElement).value]).toEqual(["", ""]);
    expect((fieldByLabel(box, "Mahngebühr") as HTMLInputElement).value).toBe("10,00");
    await click(buttonByText(box, "Mahnung protokollieren"));
    await waitFor(() => box.querySelectorAll(".receivables-dunning-line").length === 1);
    expect((await listDunningEntries("inv-2")).map((entry) => entry.note)).toEqual([""]);
  });

  it("counts and lists a payment matched from the bank as the list's paid amount does", async () => {
    await seedPaymentCustomer();
    await ensureAllPaymentTables();
    await seedInvoice("inv-1", 1000, [[1, 500]]);
    await insertMovement("tx-1", 400);
    await insertAllocation("a-bank", "tx-1", "inv-1", 400);
    page.view = await render(<ReceivablesPage />);
    const { container } = page.view;
    await waitFor(() => buttonByText(container, "1000"));
    await click(buttonByText(container, "1000"));
    await waitFor(() => dialog(container)?.querySelectorAll(".receivables-payment").length === 1);
    const box = dialog(container);
    expect(box.textContent).toContain("Gesamt bezahlt: 400,00\u00a0€");
    expect(box.textContent).not.toContain("Keine Zahlung erfasst.");
    expect(box.querySelector(".receivables-payment-line")?.textContent).toBe("02.03.2026 · 400,00\u00a0€ · OP-Zuordnung");
    // Taken back from here like any other payment.
    expect(buttonByText(box, "Zahlung zurücknehmen")).toBeTruthy();
  });

  it("shows a failed booking in the dialog and keeps it open", async () => {
    await seedPaymentCustomer();
    await ensureAllPaymentTables();
    await seedInvoice("inv-1", 1000, [[1, 100]]);
    page.view = await render(<ReceivablesPage />);
    const { container } = page.view;
    await waitFor(() => buttonByText(container, "1000"));
    await click(buttonByText(container, "1000"));
    await waitFor(() => dialog(container));
    await typeInto(fieldByLabel(dialog(container), "Betrag")!, "0");
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await click(buttonByText(dialog(container), "Zahlung buchen"));
    await waitFor(() => errors(dialog(container)).length > 0);
    quiet.mockRestore();
    expect(errors(dialog(container))[0]).toContain("Der Zahlungsbetrag muss größer als 0 sein.");
  });

  // After a write has gone through, a failed re-read must say so and offer
  // nothing that would repeat the write on figures from before it.
  it("says a booking and a reversal were made when the list cannot be read afterwards, and offers neither again", async () => {
    await seedPaymentCustomer();
    await ensureAllPaymentTables();
    await seedInvoice("inv-1", 1000, [[1, 100]]);
    page.view = await render(<ReceivablesPage />);
    const { container } = page.view;
    let readsFail = false;
    page.db!.hook = async (command, _args, next) => {
      if (readsFail && command === "plugin:sql|select") throw "database is locked";
      const answer = await next();
      if (command === "book_outgoing_invoice_payment" || command === "reverse_payment_allocation") readsFail = true;
      return answer;
    };
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);

    await waitFor(() => buttonByText(container, "1000"));
    await click(buttonByText(container, "1000"));
    await waitFor(() => dialog(container) && (fieldByLabel(dialog(container), "Betrag") as HTMLInputElement).value === "119,00");
    await typeInto(fieldByLabel(dialog(container), "Betrag")!, "50");
    await click(buttonByText(dialog(container), "Zahlung buchen"));
    await waitFor(() => dialog(container) === null);
    await waitFor(() => errors(container).some((text) => text.startsWith("Die Zahlung wurde gebucht. Offene Posten konnten nicht geladen werden:")));
    expect(buttonByText(container, "1000")).toBeFalsy();
    readsFail = false;
    expect(await count("SELECT COUNT(*) AS n FROM invoice_payments")).toBe(1);

    page.view.unmount();
    page.view = await render(<ReceivablesPage />);
    const again = page.view.container;
    await click(await waitFor(() => buttonByText(again, "1000")));
    await waitFor(() => dialog(again)?.querySelectorAll(".receivables-payment").length === 1);
    await click(buttonByText(dialog(again), "Zahlung zurücknehmen"));
    await typeInto(fieldByLabel(reversalDialog(again)!, "Rücknahmebetrag")!, "20");
    await typeInto(fieldByLabel(reversalDialog(again)!, "Grund der Rücknahme")!, "Fehlbuchung");
    await click(buttonByText(reversalDialog(again)!, "Rücknahme bestätigen"));
    await waitFor(() => reversalDialog(again) === null && dialog(again) === null);
    expect(errors(again).some((text) => text.startsWith("Die Zahlung wurde zurückgenommen."))).toBe(true);
    expect(buttonByText(again, "Zahlung zurücknehmen")).toBeFalsy();
    quiet.mockRestore();
    readsFail = false;
    expect(await count("SELECT COUNT(*) AS n FROM payment_allocation_reversals")).toBe(1);
  }, 60000);

  it("pays an open incoming invoice from the first account and drops it from the card; a missing account keeps the dialog", async () => {
    await ensureAllPaymentTables();
    const db = await getDb();
    await ensureIncomingInvoicesTable(db);
    await db.execute(
      "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, due_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at) VALUES ('in-1', 'ER-77', 'Farbenhandel Süd', '2026-03-01', '2026-03-31', 84.03, 19, 100, 'open', '2026-03-01T08:00:00Z', '2026-03-01T08:00:00Z')",
    );
    const account = await createCashBankAccount({ name: "Hausbank", accountType: "bank", ledgerAccount: "" });
    page.view = await render(<ReceivablesPage />);
    const { container } = page.view;
    const payable = () => container.querySelector(".payable-modal") as HTMLElement | null;
    await waitFor(() => buttonByText(container, "ER-77"));
    await click(buttonByText(container, "ER-77"));
    const box = await waitFor(payable);
    expect(box.textContent).toContain("Eingangsrechnung ER-77");
    expect(box.textContent).toContain("Farbenhandel Süd · offen 100,00\u00a0€");
    expect(fieldByLabel(box, "Betrag")!.value).toBe("100,00");
    expect(fieldByLabel(box, "Zahlungsdatum")!.value).toBe(germanDateText(todayIso()));
    expect(fieldByLabel(box, "Verwendungszweck")!.value).toBe("ER-77");
    const select = fieldByLabel(box, "Bank / Kasse") as HTMLSelectElement;
    expect(select.value).toBe(account);
    expect([...select.options].map((o) => o.textContent)).toEqual(["Bitte wählen", `Hausbank · Bank · ${account.slice(-6)}`]);

    select.value = "";
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await click(buttonByText(box, "Ausgang verbuchen"));
    await waitFor(() => errors(box).length > 0);
    expect(errors(box)[0]).toBe("Bank-/Kassenkonto fehlt.");
    expect(await count("SELECT COUNT(*) AS n FROM finance_transactions")).toBe(0);

    select.value = account;
    select.dispatchEvent(new Event("change", { bubbles: true }));
    await typeInto(fieldByLabel(box, "Betrag")!, "120");
    await click(buttonByText(box, "Ausgang verbuchen"));
    await waitFor(() => payable() === null);
    await waitFor(() => container.textContent?.includes("Keine offenen Eingangsrechnungen vorhanden."));
    expect(await count("SELECT amount AS n FROM finance_transactions")).toBe(-120);
    expect(await count("SELECT allocated_amount AS n FROM payment_allocations WHERE invoice_type = 'incoming'")).toBe(100);
  }, 60000);
});
