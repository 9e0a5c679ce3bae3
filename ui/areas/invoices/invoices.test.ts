import { afterEach, describe, expect, it, vi } from "vitest";
import { dbExecute, getDb } from "../../db/database";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { STAMP, insertCustomerRow, insertInvoiceRow, insertProjectRow, insertQuoteRow, tableRows } from "../../test/repositoryFixtures";
import { listInvoiceAudit } from "./invoiceAudit";
import { invoiceRecord, itemRecord, rowCounts, seedCustomer, seedInvoice, textRow } from "./invoiceFixtures";
import { replaceInvoiceMeasurements, saveInvoiceItems } from "./invoiceItems";
import { createCancellationInvoice, createCorrectionInvoice } from "./invoiceReversals";
import {
  automaticInvoiceStatus,
  automaticStatusOf,
  defaultInvoiceDates,
  deleteDraftInvoice,
  getListedInvoice,
  importInvoice,
  INVOICE_ENTRY_PART_SIZE,
  invoiceStatusLabels,
  listInvoiceEntries,
  listInvoices,
  newestListedInvoice,
  nextInvoiceNumber,
  saveInvoice,
  setInvoiceProjectIfMissing,
  type Invoice,
  type InvoiceStatus,
  type InvoiceStatusInputs,
} from "./invoices";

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
      shownStatus: "overdue",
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

// The lists that show invoice heads read them narrower than listInvoices: the
// entries without texts, one invoice by its id, the newest by its number. Each
// must give exactly listInvoices' rows, in its order.
describe("narrower reads of the invoice list", () => {
  const withoutTexts = (invoice: Invoice) => {
    const { description: _d, headerText: _h, closingText: _c, paymentTerms: _p, ...entry } = invoice;
    return entry;
  };

  async function seedList(): Promise<void> {
    await insertCustomerRow("c-firm", 10001, { company: "Wohnbau Nord GmbH" });
    await insertCustomerRow("c-person", 10002, { company: "", first_name: "Erika", last_name: "Muster" });
    await insertCustomerRow("c-gone", 10003, { company: "Weg GmbH" });
    await insertProjectRow("p-1", 1000, "c-firm", { title: "Fassade Nordseite" });
    // Inserted out of number order, with texts the entries leave out.
    await insertInvoiceRow("i-1002", 1002, "c-firm", { project_id: "p-1", status: "sent", header_text: "Kopf", closing_text: "Danke" });
    await insertInvoiceRow("i-1010", 1010, "c-gone", { status: "draft", description: "Hinweis" });
    await insertInvoiceRow("i-1001", 1001, "c-person", { status: "paid", payment_terms: "Sofort zahlbar" });
    await insertInvoiceRow("i-1005", 1005, "c-person", { status: "overdue", vat_rate: 7 });
    await saveInvoiceItems("i-1002", [itemRecord("it-1", 1, 2, 50)]);
  }

  const changes: [string, () => Promise<void>][] = [
    ["as stored", async () => undefined],
    // The reversed original is shown as cancelled, its cancellation listed.
    ["with a cancellation", async () => void (await createCancellationInvoice({ id: "i-1002" }))],
    [
      "with the highest number's customer missing and a project deleted",
      async () => {
        const db = await getDb();
        await db.execute("PRAGMA foreign_keys = OFF");
        await db.execute("DELETE FROM customers WHERE id = 'c-gone'");
        await db.execute("DELETE FROM projects WHERE id = 'p-1'");
        await db.execute("PRAGMA foreign_keys = ON");
      },
    ],
    ["without any invoice", async () => void (await (await getDb()).execute("DELETE FROM invoices"))],
    [
      "with more invoices than one part of the answer holds",
      async () =>
        void (await (await getDb()).execute(
          `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${INVOICE_ENTRY_PART_SIZE + 1234})
           INSERT INTO invoices (id, invoice_number, customer_id, project_id, status, title, invoice_date, due_date, vat_rate, created_at, updated_at)
           SELECT 'm' || i, 2000 + (i * 7919) % 100000, CASE WHEN i % 2 = 0 THEN 'c-firm' ELSE 'c-person' END, CASE WHEN i % 3 = 0 THEN 'p-1' END,
                  'sent', 'Rechnung ' || i, '2026-01-30', '2026-02-13', 19, '${STAMP}', '${STAMP}' FROM n`,
        )),
    ],
  ];

  it.each(changes)("gives listInvoices' rows and order %s", async (_, change) => {
    t = await openTestDatabase({ migrate: true });
    await seedList();
    await change();
    const listed = await listInvoices();
    expect(await listInvoiceEntries()).toEqual(listed.map(withoutTexts));
    expect(await newestListedInvoice()).toEqual(listed[0] ?? null);
    for (const id of ["i-1002", "i-1010", "i-1001", "i-1005", "unknown"]) {
      expect(await getListedInvoice(id)).toEqual(listed.find((invoice) => invoice.id === id) ?? null);
    }
  });
});

describe("number sequence", () => {
  it("starts at 1000, follows the highest number of every kind and reuses a deleted highest draft", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    expect(await nextInvoiceNumber()).toBe(1000);
    await seedInvoice("i-1000", 1000, { status: "sent" });
    await seedInvoice("i-1001", 1001, { status: "cancelled", title: "Stornorechnung zu Rechnung 1000" });
    await seedInvoice("i-1002", 1002, { status: "draft", title: "Korrekturrechnung zu Rechnung 1000" });
    await seedInvoice("i-1003", 1003, { status: "paid", invoice_kind: "partial" });
    await seedInvoice("i-1004", 1004, { status: "draft" });
    expect(await nextInvoiceNumber()).toBe(1005);
    await deleteDraftInvoice("i-1004");
    expect(await nextInvoiceNumber()).toBe(1004);
  });

  it("dates a new invoice today (UTC) and makes it due 14 days later", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(new Date("2026-01-30T10:00:00Z"));
      expect(defaultInvoiceDates()).toEqual({ invoiceDate: "2026-01-30", dueDate: "2026-02-13" });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("saveInvoice", () => {
  it("inserts a new record and never changes number, creation time or source quote of a stored one", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await insertQuoteRow("q-1", 500, "c-1");
    await saveInvoice(invoiceRecord("i-1", 1000, { headerText: "Kopf", invoiceType: "partial" }));
    const db = await getDb();
    await db.execute("UPDATE invoices SET source_quote_id = 'q-1' WHERE id = 'i-1'");

    await saveInvoice(
      invoiceRecord("i-1", 1077, {
        createdAt: "2030-01-01T00:00:00.000Z",
        updatedAt: "2026-03-04T10:00:00.000Z",
        status: "sent",
        title: "Neu",
        paymentTerms: "Sofort zahlbar",
      }),
    );
    const [row] = await db.select<Record<string, unknown>>(
      "SELECT invoice_number, created_at, updated_at, source_quote_id, status, title, payment_terms, invoice_kind, header_text FROM invoices",
    );
    expect(row).toEqual({
      invoice_number: 1000,
      created_at: STAMP,
      updated_at: "2026-03-04T10:00:00.000Z",
      source_quote_id: "q-1",
      status: "sent",
      title: "Neu",
      payment_terms: "Sofort zahlbar",
      invoice_kind: "final",
      header_text: "",
    });
  });

  it("fails with the database's message on a number taken by another invoice", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedInvoice("i-other", 1000);
    await expect(saveInvoice(invoiceRecord("i-1", 1000))).rejects.toThrow(/UNIQUE/);
    expect(await rowCounts()).toMatchObject({ invoices: 1 });
  });

  it("sets a missing project only", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await insertProjectRow("p-1", 1, "c-1");
    await insertProjectRow("p-2", 2, "c-1");
    await seedInvoice("i-without", 1000);
    await seedInvoice("i-with", 1001, { project_id: "p-1" });
    await setInvoiceProjectIfMissing("i-without", "p-2");
    await setInvoiceProjectIfMissing("i-with", "p-2");
    await setInvoiceProjectIfMissing("i-missing", "p-2");
    const db = await getDb();
    const rows = await db.select<{ id: string; project_id: string; changed: number }>(
      "SELECT id, project_id, updated_at <> $1 AS changed FROM invoices ORDER BY id",
      [STAMP],
    );
    expect(rows).toEqual([
      { id: "i-with", project_id: "p-1", changed: 0 },
      { id: "i-without", project_id: "p-2", changed: 1 },
    ]);
  });
});

describe("importInvoice", () => {
  it("inserts an archived invoice unchanged", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await importInvoice(invoiceRecord("i-arch", 1200, { status: "paid", createdAt: "2025-05-05T05:05:05.000Z" }));
    const [row] = await listInvoices();
    expect(row).toMatchObject({ id: "i-arch", invoiceNumber: 1200, status: "paid", createdAt: "2025-05-05T05:05:05.000Z" });
  });

  it.each([
    ["the same id", invoiceRecord("i-1", 1005), "Rechnung 1005 ist mit derselben ID bereits vorhanden."],
    ["the number of another id", invoiceRecord("i-2", 1000), "Rechnungsnummer 1000 ist bereits mit einer anderen ID vorhanden."],
  ])("refuses %s and writes nothing", async (_case, record, message) => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedInvoice("i-1", 1000);
    const before = await tableRows("invoices");
    await expect(importInvoice(record)).rejects.toThrow(message);
    expect(await tableRows("invoices")).toEqual(before);
  });
});

describe("deleteDraftInvoice", () => {
  async function seedDraftWithEverything(): Promise<void> {
    await seedCustomer();
    await seedInvoice("i-draft", 1000);
    await saveInvoiceItems("i-draft", [itemRecord("it-1", 1, 2, 50), textRow("it-2", 2)]);
    await replaceInvoiceMeasurements("it-1", [{ id: "m-1", sortOrder: 1, length: 2, width: 1, result: 2 }]);
    const db = await getDb();
    await db.execute(
      "INSERT INTO materials (id, article_number, name, created_at, updated_at) VALUES ('mat-1', 1, 'Farbe', $1, $1)",
      [STAMP],
    );
    await db.execute(
      "INSERT INTO invoice_material_usages (invoice_id, material_id, quantity, created_at, updated_at) VALUES ('i-draft', 'mat-1', 3, $1, $1)",
      [STAMP],
    );
  }

  it("removes the draft with its items, measurement rows and usage rows in one statement", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedDraftWithEverything();
    const firstCall = t.calls.length;
    await deleteDraftInvoice("i-draft");
    const writes = t.calls.slice(firstCall).filter((call) => call.command !== "plugin:sql|select");
    expect(writes.map(callQuery)).toEqual(["DELETE FROM invoices WHERE id = $1 AND status = 'draft'"]);
    expect(await rowCounts()).toMatchObject({ invoices: 0, invoice_items: 0, invoice_measurements: 0, invoice_material_usages: 0 });
  });

  it("keeps the whole draft when the delete fails", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedDraftWithEverything();
    const before = await rowCounts();
    t.hook = (command, args, next) =>
      callQuery({ command, args }).startsWith("DELETE") ? Promise.reject(new Error("database is locked")) : next();
    await expect(deleteDraftInvoice("i-draft")).rejects.toThrow("database is locked");
    t.hook = null;
    expect(await rowCounts()).toEqual(before);
  });

  it("refuses an issued invoice, keeps it and notes the attempt in its history", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedInvoice("i-sent", 1000, { status: "sent" });
    await saveInvoiceItems("i-sent", [itemRecord("it-1", 1, 2, 50)]);
    await expect(deleteDraftInvoice("i-sent")).rejects.toThrow(
      "Ausgestellte Rechnungen dürfen nicht direkt gelöscht werden. Bitte eine Stornorechnung erstellen.",
    );
    expect(await rowCounts()).toMatchObject({ invoices: 1, invoice_items: 1 });
    expect(await listInvoiceAudit("i-sent")).toMatchObject([
      { action: "delete_blocked", title: "Löschen verhindert", details: "Ausgestellte Rechnung darf nicht direkt gelöscht werden." },
    ]);
  });

  it("succeeds without a row for an unknown id", async () => {
    t = await openTestDatabase({ migrate: true });
    await expect(deleteDraftInvoice("i-none")).resolves.toBeUndefined();
  });

  // Either end of a cancellation set back to a draft (the status field offers
  // it for every invoice): deleting it would leave the other end reversing
  // nothing, or an invoice counted as cancelled that nothing cancels.
  it.each([
    ["the cancelled invoice", "i-sent", 1000],
    ["the cancellation invoice", "the cancellation", 1001],
  ])("refuses %s set back to a draft and keeps both", async (_case, which, number) => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedInvoice("i-sent", 1000, { status: "sent" });
    await saveInvoiceItems("i-sent", [itemRecord("it-1", 1, 2, 50)]);
    const cancellation = await createCancellationInvoice({ id: "i-sent" });
    const id = which === "the cancellation" ? cancellation.id : which;
    await dbExecute(await getDb(), "UPDATE invoices SET status = 'draft' WHERE id = $1", [id]);
    const before = await rowCounts();
    await expect(deleteDraftInvoice(id)).rejects.toThrow(
      `Rechnung Nr. ${number} gehört zu einer Stornierung und darf nicht gelöscht werden.`,
    );
    expect(await rowCounts()).toEqual(before);
  });
});

describe("automatic status rule", () => {
  const base: InvoiceStatusInputs = { status: "sent", grossCents: 11900, paidAmount: 0, dueDate: "2026-02-13", replaced: false };
  const zone = process.env.TZ;
  afterEach(() => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  });

  it.each<[string, Partial<InvoiceStatusInputs>, string, InvoiceStatus]>([
    ["a draft stays a draft", { status: "draft", paidAmount: 119 }, "2026-03-01T00:00:00Z", "draft"],
    ["a cancellation invoice stays cancelled", { status: "cancelled" }, "2026-03-01T00:00:00Z", "cancelled"],
    ["a replaced original keeps 'sent' past its due date", { replaced: true }, "2026-03-01T00:00:00Z", "sent"],
    ["a replaced original is not made 'paid'", { replaced: true, paidAmount: 119 }, "2026-03-01T00:00:00Z", "sent"],
    ["fully paid becomes paid", { paidAmount: 119 }, "2026-02-01T00:00:00Z", "paid"],
    ["4.99 + 4.89 settle a gross of 9.88", { grossCents: 988, paidAmount: 4.99 + 4.89 }, "2026-03-01T00:00:00Z", "paid"],
    ["half a cent short still counts as paid", { grossCents: 988, paidAmount: 9.875 }, "2026-03-01T00:00:00Z", "paid"],
    ["more than half a cent short is overdue", { grossCents: 988, paidAmount: 9.874 }, "2026-03-01T00:00:00Z", "overdue"],
    ["a gross of 0 never becomes paid", { grossCents: 0, paidAmount: 5 }, "2026-02-01T00:00:00Z", "sent"],
    ["the due day's last second is not overdue in Berlin", {}, "2026-02-13T22:59:58Z", "sent"],
    ["one second after the due day is overdue", {}, "2026-02-13T23:00:00Z", "overdue"],
    ["a reversed payment leaves 'paid' before the due date", { status: "paid", paidAmount: 50 }, "2026-02-10T00:00:00Z", "paid"],
    ["and makes it overdue after it", { status: "paid", paidAmount: 50 }, "2026-02-14T00:00:00Z", "overdue"],
    ["an overdue invoice paid in full becomes paid", { status: "overdue", paidAmount: 119 }, "2026-03-01T00:00:00Z", "paid"],
    ["no due date, never overdue", { dueDate: "" }, "2030-01-01T00:00:00Z", "sent"],
  ])("%s", (_case, inputs, now, expected) => {
    process.env.TZ = "Europe/Berlin";
    expect(automaticInvoiceStatus({ ...base, ...inputs }, new Date(now))).toBe(expected);
  });

  it("reads the due day in the local zone, far east of UTC too", () => {
    process.env.TZ = "Pacific/Kiritimati";
    // 23:59:59 on 13 February at UTC+14 is 09:59:59 UTC.
    expect(automaticInvoiceStatus(base, new Date("2026-02-13T09:59:58Z"))).toBe("sent");
    expect(automaticInvoiceStatus(base, new Date("2026-02-13T10:00:00Z"))).toBe("overdue");
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      // Already the 31st in Kiritimati, still the 30th in UTC: the UTC day counts.
      vi.setSystemTime(new Date("2026-01-30T12:00:00Z"));
      expect(defaultInvoiceDates()).toEqual({ invoiceDate: "2026-01-30", dueDate: "2026-02-13" });
    } finally {
      vi.useRealTimers();
    }
  });

  it("takes the stored items' cent gross and the storno link from the database", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedInvoice("i-paid", 1000, { status: "overdue" });
    await saveInvoiceItems("i-paid", [itemRecord("it-1", 1, 1, 8.3)]);
    await seedInvoice("i-cancelled", 1001, { status: "sent" });
    await saveInvoiceItems("i-cancelled", [itemRecord("it-2", 1, 2, 50), textRow("it-3", 2)]);
    const later = new Date("2026-03-01T00:00:00Z");
    const invoices = await listInvoices();
    const byId = (id: string) => invoices.find((invoice) => invoice.id === id)!;
    expect(await automaticStatusOf(byId("i-paid"), 4.99 + 4.89, later)).toBe("paid");
    expect(await automaticStatusOf(byId("i-cancelled"), 0, later)).toBe("overdue");
    await createCancellationInvoice({ id: "i-cancelled" });
    expect(await automaticStatusOf(byId("i-cancelled"), 0, later)).toBe("sent");
  });

  it("leaves an original alone once its correction invoice is issued, not while the correction is a draft", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedInvoice("i-corrected", 1001, { status: "sent" });
    await saveInvoiceItems("i-corrected", [itemRecord("it-1", 1, 2, 50)]);
    const later = new Date("2026-03-01T00:00:00Z");
    const original = (await listInvoices()).find((invoice) => invoice.id === "i-corrected")!;
    const correction = await createCorrectionInvoice({ id: "i-corrected" });
    expect(await automaticStatusOf(original, 0, later)).toBe("overdue");
    await dbExecute(await getDb(), "UPDATE invoices SET status = 'sent' WHERE id = $1", [correction.id]);
    expect(await automaticStatusOf(original, 0, later)).toBe("sent");
    expect(await automaticStatusOf(original, 100, later)).toBe("sent");
  });
});
