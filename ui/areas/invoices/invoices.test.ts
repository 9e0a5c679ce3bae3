import { afterEach, describe, expect, it } from "vitest";
import { dbExecute, getDb } from "../../db/database";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { STAMP, insertCustomerRow, insertInvoiceRow, insertProjectRow } from "../../test/repositoryFixtures";
import { invoiceStatusLabels, listInvoices } from "./invoices";

let t: TestDatabase | null = null;
afterEach(() => {
  setRestoreFlag(restartRequiredKey, false);
  t?.dispose();
  t = null;
});

describe("invoice status labels", () => {
  it("names each of the five statuses", () => {
    expect(invoiceStatusLabels).toEqual({
      draft: "Entwurf",
      sent: "Versendet",
      paid: "Bezahlt",
      overdue: "Überfällig",
      cancelled: "Storniert",
    });
  });
});

describe("listInvoices", () => {
  async function seed(): Promise<void> {
    await insertCustomerRow("c-firm", 10001, { company: "Wohnbau Nord GmbH", first_name: "Jan", last_name: "Berg" });
    await insertCustomerRow("c-person", 10002, { company: "", first_name: "Erika", last_name: "Muster" });
    // A firm name of blanks is no name: the person's name is shown.
    await insertCustomerRow("c-last", 10003, { company: "  ", first_name: "", last_name: "Solo" });
    await insertProjectRow("p-1", 1000, "c-firm", { title: "Fassade Nordseite" });
    await insertInvoiceRow("i-1004", 1004, "c-firm", {
      project_id: "p-1",
      status: "overdue",
      title: "Schlussrechnung Fassade",
      description: "Hinweis",
      invoice_date: "2026-01-30",
      due_date: "2026-02-13",
      vat_rate: 7,
      invoice_kind: "partial",
      header_text: "Kopf",
      closing_text: "Danke",
      payment_terms: "14 Tage ohne Abzug",
      updated_at: "2026-03-03T00:00:00.000Z",
    });
    await insertInvoiceRow("i-1005", 1005, "c-person", { status: "paid", vat_rate: 19 });
    await insertInvoiceRow("i-1003", 1003, "c-last", { status: "cancelled" });
  }

  it("lists every invoice newest number first with the mapped record, customer and project names", async () => {
    t = await openTestDatabase({ migrate: true });
    await seed();
    const listed = await listInvoices();
    expect(listed.map((invoice) => invoice.invoiceNumber)).toEqual([1005, 1004, 1003]);
    expect(listed[1]).toEqual({
      id: "i-1004",
      invoiceNumber: 1004,
      customerId: "c-firm",
      projectId: "p-1",
      invoiceType: "partial",
      status: "overdue",
      title: "Schlussrechnung Fassade",
      description: "Hinweis",
      headerText: "Kopf",
      closingText: "Danke",
      paymentTerms: "14 Tage ohne Abzug",
      invoiceDate: "2026-01-30",
      dueDate: "2026-02-13",
      vatRate: 7,
      createdAt: STAMP,
      updatedAt: "2026-03-03T00:00:00.000Z",
      customerName: "Wohnbau Nord GmbH",
      projectName: "1000 – Fassade Nordseite",
    });
    expect(listed[0]).toMatchObject({
      customerName: "Erika Muster",
      projectId: null,
      projectName: "—",
      invoiceType: "final",
      headerText: "",
      closingText: "",
      paymentTerms: "",
      vatRate: 19,
    });
    expect(listed[2]).toMatchObject({ customerName: "Solo", status: "cancelled" });
  });

  it("reads an empty invoice kind as a final invoice and an invoice whose project was deleted as without project", async () => {
    t = await openTestDatabase({ migrate: true });
    await seed();
    const db = await getDb();
    await db.execute("UPDATE invoices SET invoice_kind = '' WHERE id = 'i-1005'");
    await db.execute("DELETE FROM projects WHERE id = 'p-1'");
    // An invoice whose customer row is missing (possible only in a file
    // written without foreign keys) is left out.
    await db.execute("PRAGMA foreign_keys = OFF");
    await db.execute("DELETE FROM customers WHERE id = 'c-last'");
    await db.execute("PRAGMA foreign_keys = ON");
    const listed = await listInvoices();
    expect(listed.map((invoice) => invoice.id)).toEqual(["i-1005", "i-1004"]);
    expect(listed[0].invoiceType).toBe("final");
    expect(listed[1]).toMatchObject({ projectId: null, projectName: "—" });
  });

  it("is a plain read that the restore guard does not refuse", async () => {
    t = await openTestDatabase({ migrate: true });
    await seed();
    setRestoreFlag(restartRequiredKey, true);
    await expect(dbExecute(await getDb(), "DELETE FROM invoices")).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    expect((await listInvoices()).map((invoice) => invoice.id)).toEqual(["i-1005", "i-1004", "i-1003"]);
  });
});
