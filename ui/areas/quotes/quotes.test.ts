import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { applyRestoreStatusResult, RestoreRestartRequiredError } from "../../db/restoreGuard";
import {
  STAMP,
  insertCustomerRow,
  insertInvoiceRow,
  insertProjectRow,
  insertQuoteRow,
  tableRows,
} from "../../test/repositoryFixtures";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  deleteQuote,
  importQuote,
  listQuotes,
  nextQuoteNumber,
  quoteStatusLabels,
  saveQuote,
  type Quote,
  type QuoteToStore,
} from "./quotes";

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

function quote(fields: Partial<QuoteToStore> = {}): QuoteToStore {
  return {
    id: "q-1",
    quoteNumber: 1000,
    customerId: "c-1",
    siteAddressId: null,
    status: "draft",
    title: "Treppenhaus streichen",
    description: "Wände und Decken",
    headerText: "Sehr geehrte Damen und Herren,",
    closingText: "Mit freundlichen Grüßen",
    validUntil: "2026-04-01",
    vatRate: 19,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

async function migratedWithCustomer(): Promise<void> {
  t = await openTestDatabase({ migrate: true });
  await insertCustomerRow("c-1", 10001, { company: "", first_name: "Erika", last_name: "Muster" });
}

async function storedQuote(id: string): Promise<Record<string, unknown> | undefined> {
  return (await tableRows("quotes")).find((row) => row.id === id);
}

describe("nextQuoteNumber", () => {
  it.each([
    { numbers: [], next: 1000 },
    { numbers: [1000, 1004], next: 1005 },
    { numbers: [1004, 1000], next: 1005 },
    { numbers: [5, 17], next: 1000 },
    { numbers: [999], next: 1000 },
  ])("after $numbers comes $next", ({ numbers, next }) => {
    expect(nextQuoteNumber(numbers.map((quoteNumber) => ({ quoteNumber })))).toBe(next);
  });
});

describe("quote status labels", () => {
  it("offers the four statuses in the editor's order with their German labels", () => {
    expect(Object.entries(quoteStatusLabels)).toEqual([
      ["draft", "Entwurf"],
      ["sent", "Versendet"],
      ["accepted", "Angenommen"],
      ["rejected", "Abgelehnt"],
    ]);
  });
});

describe("saveQuote", () => {
  it("binds the 13 columns in their order", async () => {
    await migratedWithCustomer();
    await saveQuote(quote({ siteAddressId: undefined }));
    const call = t!.calls.find((entry) => callQuery(entry).startsWith("INSERT INTO quotes"))!;
    expect((call.args as { values: unknown[] }).values).toEqual([
      "q-1", 1000, "c-1", null, "draft", "Treppenhaus streichen", "Wände und Decken",
      "Sehr geehrte Damen und Herren,", "Mit freundlichen Grüßen", "2026-04-01", 19, STAMP, STAMP,
    ]);
  });

  it("keeps number and creation time of a stored quote and updates everything else", async () => {
    await migratedWithCustomer();
    await insertCustomerRow("c-2", 10002);
    await saveQuote(quote());
    await saveQuote(
      quote({
        quoteNumber: 2000,
        customerId: "c-2",
        status: "accepted",
        title: "Fassade",
        description: "neu",
        headerText: "Kopf",
        closingText: "Schluss",
        validUntil: "",
        vatRate: 7,
        createdAt: "2030-01-01T00:00:00.000Z",
        updatedAt: "2026-03-03T09:00:00.000Z",
      }),
    );
    expect(await storedQuote("q-1")).toMatchObject({
      quote_number: 1000,
      created_at: STAMP,
      customer_id: "c-2",
      status: "accepted",
      title: "Fassade",
      description: "neu",
      header_text: "Kopf",
      closing_text: "Schluss",
      valid_until: "",
      vat_rate: 7,
      updated_at: "2026-03-03T09:00:00.000Z",
    });
  });

  it.each([
    { texts: { headerText: undefined, closingText: undefined } },
    { texts: { headerText: null, closingText: null } },
    { texts: { headerText: "", closingText: "" } },
  ])("stores missing texts as empty text ($texts)", async ({ texts }) => {
    await migratedWithCustomer();
    await saveQuote(quote(texts));
    expect(await storedQuote("q-1")).toMatchObject({ header_text: "", closing_text: "" });
  });

  it("passes the database's refusal on: a duplicate number, an unknown customer", async () => {
    await migratedWithCustomer();
    await saveQuote(quote());
    await expect(saveQuote(quote({ id: "q-2" }))).rejects.toMatch(/UNIQUE constraint failed: quotes.quote_number/);
    await expect(saveQuote(quote({ id: "q-3", quoteNumber: 1001, customerId: "nobody" }))).rejects.toMatch(/FOREIGN KEY/);
    expect((await tableRows("quotes")).map((row) => row.id)).toEqual(["q-1"]);
  });

  it("is refused while the restore guard blocks", async () => {
    await migratedWithCustomer();
    applyRestoreStatusResult({ ok: true, restartRequired: true });
    await expect(saveQuote(quote())).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    await expect(listQuotes()).resolves.toEqual([]);
  });
});

describe("listQuotes", () => {
  it("names the customer, finds the converted invoice and orders by number descending", async () => {
    await migratedWithCustomer();
    await insertCustomerRow("c-2", 10002, { company: "Malerbedarf GmbH" });
    await insertCustomerRow("c-3", 10003, { company: "   ", first_name: " Jan", last_name: "" });
    await insertQuoteRow("q-a", 1000, "c-1", { header_text: "Kopf" });
    await insertQuoteRow("q-b", 1002, "c-2");
    await insertQuoteRow("q-c", 1001, "c-3");
    await insertInvoiceRow("i-1", 5000, "c-2", { source_quote_id: "q-b" });

    const quotes = await listQuotes();
    const summary = quotes.map((q: Quote) => [q.quoteNumber, q.customerName, q.convertedInvoiceId, q.convertedInvoiceNumber]);
    expect(summary).toEqual([
      [1002, "Malerbedarf GmbH", "i-1", 5000],
      [1001, "Jan", null, null],
      [1000, "Erika Muster", null, null],
    ]);
    expect(quotes[2]).toMatchObject({ headerText: "Kopf", closingText: "", siteAddressId: null, vatRate: 19 });

    const db = await getDb();
    await db.execute("DELETE FROM invoices WHERE id = $1", ["i-1"]);
    expect((await listQuotes())[0]).toMatchObject({ convertedInvoiceId: null, convertedInvoiceNumber: null });
  });
});

describe("importQuote", () => {
  it.each([
    { existing: { id: "q-1", number: 1000 }, message: "Angebot 1000 ist mit derselben ID bereits vorhanden." },
    { existing: { id: "q-1", number: 1234 }, message: "Angebot 1000 ist mit derselben ID bereits vorhanden." },
    { existing: { id: "q-9", number: 1000 }, message: "Angebotsnummer 1000 ist bereits mit einer anderen ID vorhanden." },
  ])("refuses a quote already present ($existing) and writes nothing", async ({ existing, message }) => {
    await migratedWithCustomer();
    await insertQuoteRow(existing.id, existing.number, "c-1", { title: "alt" });
    const before = await tableRows("quotes");
    const writesBefore = t!.calls.filter((call) => call.command === "plugin:sql|execute").length;
    await expect(importQuote(quote({ title: "neu" }))).rejects.toThrow(message);
    expect(t!.calls.filter((call) => call.command === "plugin:sql|execute").length).toBe(writesBefore);
    expect(await tableRows("quotes")).toEqual(before);
  });

  it("inserts a new quote as it is, without site and texts", async () => {
    await migratedWithCustomer();
    await importQuote(quote({ siteAddressId: undefined, headerText: undefined, closingText: undefined, status: "sent" }));
    expect(await storedQuote("q-1")).toMatchObject({
      quote_number: 1000,
      site_address_id: null,
      header_text: "",
      closing_text: "",
      status: "sent",
      created_at: STAMP,
    });
  });
});

describe("deleteQuote", () => {
  it("removes an unused quote with its items and rows in one statement", async () => {
    await migratedWithCustomer();
    await insertQuoteRow("q-1", 1000, "c-1");
    await insertQuoteRow("q-2", 1001, "c-1");
    const db = await getDb();
    for (const [id, quoteId] of [["it-1", "q-1"], ["it-2", "q-1"], ["it-3", "q-2"]]) {
      await db.execute(
        "INSERT INTO quote_items (id, quote_id, position, created_at, updated_at) VALUES ($1, $2, 1, $3, $3)",
        [id, quoteId, STAMP],
      );
      await db.execute(
        "INSERT INTO quote_measurements (id, quote_item_id, created_at, updated_at) VALUES ($1, $2, $3, $3)",
        [`m-${id}`, id, STAMP],
      );
    }
    const writesBefore = t!.calls.length;

    await deleteQuote("q-1");

    const writes = t!.calls.slice(writesBefore).filter((call) => call.command === "plugin:sql|execute");
    expect(writes).toHaveLength(1);
    expect(callQuery(writes[0])).toMatch(/^DELETE FROM quotes WHERE id = \$1/);
    expect((await tableRows("quotes")).map((row) => row.id)).toEqual(["q-2"]);
    expect((await tableRows("quote_items")).map((row) => row.id)).toEqual(["it-3"]);
    expect((await tableRows("quote_measurements")).map((row) => row.id)).toEqual(["m-it-3"]);
  });

  it.each([
    { name: "a sent invoice made from it", invoices: [{ id: "i-1", number: 5000, status: "sent" }], projects: [] },
    { name: "a draft invoice made from it", invoices: [{ id: "i-1", number: 5001, status: "draft" }], projects: [] },
    { name: "a project that names it", invoices: [], projects: [{ id: "p-1", number: 2000 }] },
    {
      name: "a paid invoice and two projects",
      invoices: [{ id: "i-1", number: 5000, status: "paid" }],
      projects: [{ id: "p-2", number: 2001 }, { id: "p-1", number: 2000 }],
    },
  ])("deletes a quote with $name: the invoice keeps its record and source, each project loses the link", async ({ invoices, projects }) => {
    await migratedWithCustomer();
    await insertQuoteRow("q-1", 1000, "c-1");
    const db = await getDb();
    await db.execute("INSERT INTO quote_items (id, quote_id, position, created_at, updated_at) VALUES ('it-1', 'q-1', 1, $1, $1)", [STAMP]);
    for (const invoice of invoices) {
      await insertInvoiceRow(invoice.id, invoice.number, "c-1", { source_quote_id: "q-1", status: invoice.status });
    }
    for (const project of projects) await insertProjectRow(project.id, project.number, "c-1", { quote_id: "q-1" });
    const invoicesBefore = await tableRows("invoices");

    await deleteQuote("q-1");

    expect(await tableRows("quotes")).toEqual([]);
    expect(await tableRows("quote_items")).toEqual([]);
    // Whole records: number, status, source and every other column as before.
    expect(await tableRows("invoices")).toEqual(invoicesBefore);
    expect((await tableRows("invoices")).map((row) => row.source_quote_id)).toEqual(invoices.map(() => "q-1"));
    expect((await tableRows("projects")).map((row) => [row.id, row.quote_id])).toEqual(
      projects.map((project) => [project.id, null]).sort(),
    );
  });

  it("leaves quote and items whole when the statement fails", async () => {
    await migratedWithCustomer();
    await insertQuoteRow("q-1", 1000, "c-1");
    const db = await getDb();
    await db.execute("INSERT INTO quote_items (id, quote_id, position, created_at, updated_at) VALUES ('it-1', 'q-1', 1, $1, $1)", [STAMP]);
    t!.hook = async (command, args, next) => {
      if (callQuery({ command, args }).startsWith("DELETE")) throw "database is locked";
      return next();
    };
    await expect(deleteQuote("q-1")).rejects.toBe("database is locked");
    t!.hook = null;
    expect(await tableRows("quotes")).toHaveLength(1);
    expect(await tableRows("quote_items")).toHaveLength(1);
  });
});
