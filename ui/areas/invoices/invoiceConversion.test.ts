import { afterEach, describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { STAMP, insertProjectRow, insertQuoteRow } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { failBatchStatement } from "../materials/materialFixtures";
import { saveQuoteItems } from "../quotes/quoteItems";
import { saveDefaultDocumentTexts } from "../quotes/textBlocks";
import { convertQuoteToInvoice } from "./invoiceConversion";
import { itemRecord, rowCounts, seedCustomer, seedInvoice, textRow } from "./invoiceFixtures";
import { listInvoiceItems } from "./invoiceItems";
import { deleteDraftInvoice, listInvoices } from "./invoices";

let t: TestDatabase | null = null;
afterEach(() => {
  vi.useRealTimers();
  setRestoreFlag(restartRequiredKey, false);
  t?.dispose();
  t = null;
});

async function seedQuote(id: string, quoteNumber: number, fields: Record<string, unknown> = {}): Promise<void> {
  await insertQuoteRow(id, quoteNumber, "c-1", {
    title: "Fassade streichen",
    description: "Nordseite",
    header_text: "Kopf des Angebots",
    closing_text: "Schluss des Angebots",
    vat_rate: 7,
    ...fields,
  });
}

describe("convertQuoteToInvoice", () => {
  it("makes draft 1000 from the quote's head, the default invoice texts, the first project and today's dates, without terms", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedQuote("q-1", 500);
    await saveQuoteItems("q-1", [itemRecord("qi-1", 1, 2, 50)]);
    await insertProjectRow("p-late", 2, "c-1", { quote_id: "q-1", created_at: "2026-03-05T00:00:00.000Z" });
    await insertProjectRow("p-early", 1, "c-1", { quote_id: "q-1", created_at: "2026-03-01T00:00:00.000Z" });
    await saveDefaultDocumentTexts({ invoiceHeaderText: "Wir berechnen", invoiceClosingText: "" });
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-01-30T08:00:00.000Z"));

    const invoice = await convertQuoteToInvoice("q-1");
    expect(invoice).toEqual({
      id: expect.any(String),
      invoiceNumber: 1000,
      customerId: "c-1",
      projectId: "p-early",
      status: "draft",
      title: "Fassade streichen",
      description: "Nordseite",
      headerText: "Wir berechnen",
      closingText: "",
      invoiceDate: "2026-01-30",
      dueDate: "2026-02-13",
      paymentTerms: "",
      vatRate: 7,
    });
    const db = await getDb();
    const [row] = await db.select<Record<string, unknown>>(
      "SELECT invoice_kind, payment_terms, source_quote_id, created_at, updated_at FROM invoices WHERE id = $1",
      [invoice.id],
    );
    expect(row).toEqual({
      invoice_kind: "final",
      payment_terms: "",
      source_quote_id: "q-1",
      created_at: "2026-01-30T08:00:00.000Z",
      updated_at: "2026-01-30T08:00:00.000Z",
    });
    // The quote itself is not touched.
    expect(await db.select("SELECT status, updated_at FROM quotes WHERE id = 'q-1'")).toEqual([{ status: "draft", updated_at: STAMP }]);
  });

  it("converts a quote of text rows only, without a project, after the highest number", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedInvoice("i-1041", 1041);
    await seedQuote("q-1", 500);
    await saveQuoteItems("q-1", [textRow("qi-1", 1)]);
    const invoice = await convertQuoteToInvoice("q-1");
    expect(invoice).toMatchObject({ invoiceNumber: 1042, projectId: null, headerText: "", closingText: "" });
    expect((await listInvoiceItems(invoice.id)).map((item) => item.itemType)).toEqual(["text"]);
  });

  it("becomes possible again once the converted draft is deleted", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedQuote("q-1", 500);
    await saveQuoteItems("q-1", [itemRecord("qi-1", 1, 2, 50)]);
    const first = await convertQuoteToInvoice("q-1");
    await deleteDraftInvoice(first.id);
    const second = await convertQuoteToInvoice("q-1");
    expect(second.invoiceNumber).toBe(1000);
    expect((await listInvoices()).map((invoice) => invoice.id)).toEqual([second.id]);
  });

  it.each([
    ["an unknown quote", "q-none", "Angebot wurde nicht gefunden."],
    ["a converted quote", "q-done", "Dieses Angebot wurde bereits in Rechnung Nr. 1007 übernommen."],
    ["a quote without items", "q-empty", "Das Angebot enthält keine Positionen."],
  ])("refuses %s and writes nothing", async (_case, quoteId, message) => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedQuote("q-done", 500);
    await saveQuoteItems("q-done", [itemRecord("qi-1", 1, 2, 50)]);
    await seedInvoice("i-1007", 1007, { source_quote_id: "q-done" });
    await seedQuote("q-empty", 501);
    const before = await rowCounts();
    await expect(convertQuoteToInvoice(quoteId)).rejects.toThrow(message);
    expect(await rowCounts()).toEqual(before);
  });

  it("converts once when asked twice at the same time, and tells the second caller where the quote went", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedQuote("q-1", 500);
    await saveQuoteItems("q-1", [itemRecord("qi-1", 1, 2, 50)]);
    const outcomes = await Promise.allSettled([convertQuoteToInvoice("q-1"), convertQuoteToInvoice("q-1")]);
    expect(outcomes.map((outcome) => outcome.status).sort()).toEqual(["fulfilled", "rejected"]);
    const refused = outcomes.find((outcome) => outcome.status === "rejected") as PromiseRejectedResult;
    expect(String(refused.reason)).toContain("Dieses Angebot wurde bereits in Rechnung Nr. 1000 übernommen.");
    expect((await listInvoices()).map((invoice) => invoice.invoiceNumber)).toEqual([1000]);
  });

  it("leaves no half-made invoice when an item fails, so the quote still converts", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedQuote("q-1", 500);
    await saveQuoteItems("q-1", [itemRecord("qi-1", 1, 2, 50), itemRecord("qi-2", 2, 1, 10)]);
    const before = await rowCounts();
    t.hook = failBatchStatement(2);
    await expect(convertQuoteToInvoice("q-1")).rejects.toThrow(/no such table/);
    t.hook = null;
    expect(await rowCounts()).toEqual(before);
    await expect(convertQuoteToInvoice("q-1")).resolves.toMatchObject({ invoiceNumber: 1000 });
  });

  it("is refused by the restore guard before it writes", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedCustomer();
    await seedQuote("q-1", 500);
    await saveQuoteItems("q-1", [itemRecord("qi-1", 1, 2, 50)]);
    const before = await rowCounts();
    setRestoreFlag(restartRequiredKey, true);
    await expect(convertQuoteToInvoice("q-1")).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    setRestoreFlag(restartRequiredKey, false);
    expect(await rowCounts()).toEqual(before);
  });
});
