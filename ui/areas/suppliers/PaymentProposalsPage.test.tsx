// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { clearSessionUser, createUserWithPassword, login } from "../users/auth";
import { getDb } from "../../db/database";
import { ensureIncomingInvoicesTable } from "../../db/ensureTables";
import { buttonByText, click, render, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { STAMP } from "../../test/repositoryFixtures";
import { PaymentProposalsPage } from "./PaymentProposalsPage";
import { listPaymentProposals } from "./paymentProposals";
import { saveSupplier } from "./suppliers";

const PASSWORD = "Farbeimer-2026";
const page = setUpPageTests({
  listHeight: 2000,
  beforeEachTest: () => window.sessionStorage.clear(),
});

const container = () => page.view!.container;
const text = () => container().textContent ?? "";

async function seed(): Promise<void> {
  const db = await getDb();
  await ensureIncomingInvoicesTable(db);
  await db.execute(
    "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, due_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at) VALUES ('in-1', 'ER-77', ' farbenhandel süd', '2026-03-01', '', 100, 19, 119, 'open', $1, $1)",
    [STAMP],
  );
  await saveSupplier({ name: "Farbenhandel Süd", iban: "DE89370400440532013000", bic: "COBADEFFXXX" });
}

async function signIn(username: string, role: string): Promise<void> {
  await createUserWithPassword({ username, displayName: username, role, password: PASSWORD });
  clearSessionUser();
  expect(await login(username, PASSWORD)).not.toBeNull();
}

async function press(label: string, expected: string): Promise<void> {
  await waitFor(() => buttonByText(container(), label));
  await click(buttonByText(container(), label));
  await waitFor(() => text().includes(expected));
}

describe("payment proposals page", () => {
  it("proposes an open invoice and takes two approvals from two different users", async () => {
    await seed();
    await signIn("chefin", "admin");
    page.view = await render(<PaymentProposalsPage />);
    await waitFor(() => text().includes("119,00"));
    await press("Vorschlag", "Zahlungsvorschlag aktualisiert.");
    expect(await listPaymentProposals()).toMatchObject([
      { invoiceNumber: "ER-77", amount: 119, iban: "DE89370400440532013000", dueDate: "2026-03-01", purpose: "Rechnung ER-77", status: "draft" },
    ]);
    await press("1. Freigabe", "Freigabe erfolgreich gespeichert.");
    expect(text()).toContain("reviewed");
    await press("2. Freigabe", "Zweite Freigabe muss von einem anderen Benutzer erfolgen.");
    expect((await listPaymentProposals())[0].status).toBe("reviewed");

    await signIn("pruefer", "approver");
    await press("2. Freigabe", "Freigabe erfolgreich gespeichert.");
    expect(text()).toContain("approved");
    expect(buttonByText(container(), "2. Freigabe")).toBeUndefined();
    expect(container().querySelector('[aria-label="freigegeben"]')).not.toBeNull();

    // Proposing again sends it back for both approvals: a corrected IBAN is
    // never paid on the approvals given to the old one.
    await saveSupplier({ name: "Farbenhandel Süd", iban: "DE89370400440532013001", bic: "COBADEFFXXX" });
    await press("Vorschlag", "Zahlungsvorschlag aktualisiert. farbenhandel süd: IBAN ungültig: Prüfziffer oder Aufbau stimmt nicht.");
    expect((await listPaymentProposals())[0]).toMatchObject({ status: "draft", amount: 119, iban: "DE89370400440532013001" });
    await waitFor(() => buttonByText(container(), "1. Freigabe"));
    expect(text()).toContain("IBAN ungültig");
  });

  it("says a proposal was made when the list cannot be read after it", async () => {
    await seed();
    await signIn("chefin", "admin");
    page.view = await render(<PaymentProposalsPage />);
    await waitFor(() => text().includes("119,00"));
    let written = false;
    page.db!.hook = async (command, args, next) => {
      const sent = JSON.stringify(args);
      if (written && command === "plugin:sql|select" && sent.includes("FROM payment_proposals")) throw "database is locked";
      const answer = await next();
      if (sent.includes("INSERT INTO payment_proposals")) written = true;
      return answer;
    };
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await press("Vorschlag", "Zahlungsvorschläge konnten nicht neu geladen werden");
    quiet.mockRestore();
    expect(text()).toContain("Zahlungsvorschlag aktualisiert. Zahlungsvorschläge konnten nicht neu geladen werden: database is locked");
    expect(text()).not.toContain("fehlgeschlagen");
    written = false;
    expect(await listPaymentProposals()).toMatchObject([{ invoiceNumber: "ER-77", status: "draft" }]);
  });

  it("proposes with the bank details stored at the click and refuses an employee's approval without asking the native side", async () => {
    await seed();
    await signIn("geselle", "employee");
    page.view = await render(<PaymentProposalsPage />);
    await waitFor(() => text().includes("ER-77"));
    await saveSupplier({ name: "Farbenhandel Süd", iban: "GB82WEST12345698765432", bic: "" });
    await press("Vorschlag", "Zahlungsvorschlag aktualisiert.");
    expect((await listPaymentProposals())[0]).toMatchObject({ iban: "GB82WEST12345698765432", bic: "" });
    const sent = page.db!.calls.length;
    await press("1. Freigabe", "Keine Freigaberolle.");
    expect(page.db!.calls.slice(sent).some((call) => call.command === "authorize_session_operation")).toBe(false);
    expect((await listPaymentProposals())[0].status).toBe("draft");
  });
});
