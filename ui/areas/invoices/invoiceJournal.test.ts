import { spawnSync } from "node:child_process";
import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { insertCustomerRow, insertProjectRow } from "../../test/repositoryFixtures";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { ensureAllPaymentTables, insertAllocation, insertOldPayment, insertReversal, seedInvoice, seedPaymentCustomer } from "../payments/paymentFixtures";
import type { InvoicePayment } from "../payments/payments";
import { journalCsv, journalHtml, loadJournalPayments, loadPaymentsOfRows, paymentDetailsText, vatBreakdown, type JournalPayment } from "./invoiceJournalExport";
import { invoiceRelationLabel, JOURNAL_PART_SIZE, loadInvoiceJournal, searchInvoiceJournal, type InvoiceJournalRow } from "./invoiceJournalQuery";
import { createCancellationInvoice } from "./invoiceReversals";
import { ensureInvoiceAuditTables } from "../../db/ensureTables";

let t: TestDatabase | null = null;
afterEach(() => {
  setRestoreFlag(restartRequiredKey, false);
  t?.dispose();
  t = null;
});

const byNumber = (rows: InvoiceJournalRow[], number: number) => rows.find((row) => row.invoiceNumber === number)!;

// 1000: 119.00 gross with 50 allocated and 30 of it reversed; 1001: overpaid;
// 1002: draft without items; 1003: sent without items; 1004: 7 % on
// 2026-03-31, the "Bis" day; 1005: sent, cancelled below.
async function seedJournal(): Promise<TestDatabase> {
  const opened = await openTestDatabase({ migrate: true });
  await seedPaymentCustomer();
  await insertProjectRow("p-1", 7, "c-1", { title: "Fassade <Nord>" });
  await seedInvoice("i-1000", 1000, [[1, 100]], { project_id: "p-1" });
  await seedInvoice("i-1001", 1001, [[2, 50]], { invoice_date: "2026-03-02" });
  await seedInvoice("i-1002", 1002, [], { status: "draft", invoice_date: "2026-03-03" });
  await seedInvoice("i-1003", 1003, [], { invoice_date: "2026-03-04" });
  await seedInvoice("i-1004", 1004, [[3, 33.33]], { vat_rate: 7, invoice_date: "2026-03-31" });
  await seedInvoice("i-1005", 1005, [[1, 200]], { invoice_date: "2026-02-10" });
  await ensureAllPaymentTables();
  await insertAllocation("a-1", "manual-x", "i-1000", 50);
  await insertReversal("r-1", "a-1", 30);
  await insertAllocation("a-2", "manual-y", "i-1001", 150);
  await insertAllocation("a-3", "manual-z", "i-1005", 40);
  // An incoming invoice's allocation under the same id counts for nothing.
  await insertAllocation("a-4", "manual-w", "i-1004", 10, "incoming");
  return opened;
}

// More invoices than one part of the answer holds: the whole journal must be
// the union of the one-day journals (each well inside one part), in date and
// number order, every invoice once with its customer, project, link and paid
// amount, wherever the parts' borders fall.
describe("the journal of many invoices, read in parts", () => {
  it("lists every invoice once, in order, as the one-day journals do", async () => {
    t = await seedJournal();
    const count = JOURNAL_PART_SIZE * 2 + 345;
    const days = 40;
    const db = await getDb();
    await insertCustomerRow("c-2", 10002, { company: "", first_name: "Erika", last_name: "Muster" });
    // Numbers run against the dates, so neither order alone gives the other.
    await db.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
       INSERT INTO invoices (id, invoice_number, customer_id, project_id, status, title, invoice_date, due_date, vat_rate, created_at, updated_at)
       SELECT 'm' || i, 100000 - i, CASE WHEN i % 2 = 0 THEN 'c-1' ELSE 'c-2' END, CASE WHEN i % 3 = 0 THEN 'p-1' END,
              CASE WHEN i % 7 = 0 THEN 'draft' ELSE 'sent' END, 'Rechnung ' || i,
              date('2025-01-01', '+' || (i % ${days}) || ' days'), date('2025-02-01', '+' || (i % ${days}) || ' days'),
              CASE WHEN i % 5 = 0 THEN 7 ELSE 19 END, '2026-01-05T07:00:00.000Z', '2026-01-05T07:00:00.000Z'
         FROM n`,
    );
    await db.execute(
      `INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, created_at, updated_at)
       SELECT 'mi' || substr(id, 2), id, 1, 'Position', 1.5, 'm²', CAST(substr(id, 2) AS INTEGER) % 97 + 0.25, created_at, updated_at
         FROM invoices WHERE id LIKE 'm%' AND CAST(substr(id, 2) AS INTEGER) % 4 <> 0`,
    );
    await insertAllocation("a-m", "manual-m", "m1002", 12.5);
    await createCancellationInvoice({ id: "m2000" });
    const whole = await loadInvoiceJournal();
    const sorted = [...whole].sort((a, b) => a.invoiceDate.localeCompare(b.invoiceDate) || a.invoiceNumber - b.invoiceNumber);
    expect(whole).toEqual(sorted);
    const byDay: InvoiceJournalRow[] = [];
    for (const day of [...new Set(whole.map((row) => row.invoiceDate))].sort()) byDay.push(...(await loadInvoiceJournal({ from: day, to: day })));
    expect(byDay.length).toBe(Number((await db.select<{ n: number }>("SELECT COUNT(*) AS n FROM invoices"))[0].n));
    expect(whole).toEqual(byDay);
    expect(whole.find((row) => row.invoiceId === "m1002")).toMatchObject({ paidAmount: 12.5, customerName: "Wohnbau Nord GmbH", projectName: "7 – Fassade <Nord>" });
    expect(whole.find((row) => row.invoiceId === "m2000")).toMatchObject({ relationType: "storno", relationDirection: "source", status: "sent", paymentStatus: "Storniert" });
  });
});

describe("loadInvoiceJournal", () => {
  it("computes net, VAT, gross, paid, open and the payment state per invoice", async () => {
    t = await seedJournal();
    const rows = await loadInvoiceJournal();
    expect(rows.map((row) => row.invoiceNumber)).toEqual([1005, 1000, 1001, 1002, 1003, 1004]);
    expect(byNumber(rows, 1000)).toMatchObject({
      netAmount: 100,
      vatAmount: 19,
      grossAmount: 119,
      paidAmount: 20,
      openAmount: 99,
      paymentStatus: "Teilbezahlt",
      projectName: "7 – Fassade <Nord>",
      customerName: "Wohnbau Nord GmbH",
      relationType: "",
      relatedInvoiceNumber: null,
    });
    expect(byNumber(rows, 1001)).toMatchObject({ grossAmount: 119, paidAmount: 150, openAmount: 0, paymentStatus: "Bezahlt" });
    expect(byNumber(rows, 1002)).toMatchObject({ netAmount: 0, grossAmount: 0, paymentStatus: "Entwurf", projectName: "—" });
    expect(byNumber(rows, 1003)).toMatchObject({ netAmount: 0, openAmount: 0, paymentStatus: "Bezahlt" });
    // 3 × 33.33 = 99.99; 7 % of it is 6.9993, shown as on the printed invoice.
    expect(byNumber(rows, 1004)).toMatchObject({ netAmount: 99.99, vatAmount: 7, grossAmount: 106.99, paidAmount: 0, paymentStatus: "Offen" });
  });

  it("binds from, to and status in that order and includes the 'Bis' day", async () => {
    t = await seedJournal();
    const numbers = async (filter: Parameters<typeof loadInvoiceJournal>[0]) => (await loadInvoiceJournal(filter)).map((row) => row.invoiceNumber);
    expect(await numbers({ from: "2026-03-02", to: "2026-03-31" })).toEqual([1001, 1002, 1003, 1004]);
    expect(await numbers({ to: "2026-03-01", status: "sent" })).toEqual([1005, 1000]);
    expect(await numbers({ from: "2026-03-04", status: "all" })).toEqual([1003, 1004]);
    expect(await numbers({ status: "draft" })).toEqual([1002]);
    expect(await numbers({ status: "" })).toHaveLength(6);
  });

  it("shows both ends of a cancellation; the cancelled original is settled, its payment kept", async () => {
    t = await seedJournal();
    const created = await createCancellationInvoice({ id: "i-1005" });
    const rows = await loadInvoiceJournal();
    const storno = byNumber(rows, created.invoiceNumber);
    expect(storno).toMatchObject({ status: "cancelled", netAmount: -200, grossAmount: -238, openAmount: 0, paymentStatus: "Storniert" });
    expect(invoiceRelationLabel(storno)).toBe("Storno zu Nr. 1005");
    const original = byNumber(rows, 1005);
    // The original keeps its stored status; the reversal settles what is owed.
    expect(original).toMatchObject({ status: "sent", paidAmount: 40, openAmount: 0, paymentStatus: "Storniert" });
    expect(invoiceRelationLabel(original)).toBe("Storniert durch Nr. 1006");

    expect(searchInvoiceJournal(rows, "storn").map((row) => row.invoiceNumber).sort()).toEqual([1005, 1006]);
    expect(searchInvoiceJournal(rows, "STORNO").map((row) => row.invoiceNumber)).toEqual([1006]);
    expect(searchInvoiceJournal(rows, "fassade").map((row) => row.invoiceNumber)).toEqual([1000]);
    expect(searchInvoiceJournal(rows, "teilbezahlt").map((row) => row.invoiceNumber)).toEqual([1000]);
  });

  it("filters and searches by the stored status: a cancelled original is found under 'sent', not under 'cancelled'", async () => {
    t = await seedJournal();
    await createCancellationInvoice({ id: "i-1005" });
    const numbers = async (status: string) => (await loadInvoiceJournal({ status })).map((row) => row.invoiceNumber);
    expect(await numbers("cancelled")).toEqual([1006]);
    expect(await numbers("sent")).toEqual([1005, 1000, 1001, 1003, 1004]);
    const [original] = await loadInvoiceJournal({ status: "sent", to: "2026-02-28" });
    expect(original).toMatchObject({ invoiceNumber: 1005, netAmount: 200, paidAmount: 40, openAmount: 0, status: "sent" });

    const rows = await loadInvoiceJournal();
    expect(searchInvoiceJournal(rows, "cancelled").map((row) => row.invoiceNumber)).toEqual([1006]);
    expect(searchInvoiceJournal(rows, "sent").map((row) => row.invoiceNumber)).toEqual([1005, 1000, 1001, 1003, 1004]);
  });

  it("works on a file without link and allocation tables, and while writes are refused", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedPaymentCustomer();
    await seedInvoice("i-1", 1000, [[1, 119]]);
    const db = await getDb();
    const tables = await db.select<{ name: string }>(
      "SELECT name FROM sqlite_master WHERE name IN ('invoice_links', 'payment_allocations', 'payment_allocation_reversals')",
    );
    expect(tables).toEqual([]);
    setRestoreFlag(restartRequiredKey, true);
    const [row] = await loadInvoiceJournal({ status: "sent" });
    expect(row).toMatchObject({ paidAmount: 0, openAmount: 141.61, paymentStatus: "Offen", relationType: "" });
    await expect(loadJournalPayments("i-1")).rejects.toBeInstanceOf(RestoreRestartRequiredError);
  });

  it("reads every row's payments and reversals in two statements, each list as its own load gives it", async () => {
    t = await seedJournal();
    await insertOldPayment("pay-1", "i-1000", 50, "2026-03-05");
    await insertOldPayment("pay-2", "i-1000", 19, "2026-03-06");
    await insertOldPayment("pay-3", "i-1001", 150, "2026-03-07");
    await insertAllocation("manual-payment-pay-1", "manual-pay-1", "i-1000", 50);
    await insertReversal("r-2", "manual-payment-pay-1", 10);
    await insertReversal("r-3", "manual-payment-pay-1", 5);
    const rows = await loadInvoiceJournal();
    const one = await Promise.all(rows.map((row) => loadJournalPayments(row.invoiceId)));
    const sent = t.calls.length;
    const all = await loadPaymentsOfRows(rows);
    const statements = t.calls.slice(sent).filter((call) => /^\s*SELECT .* FROM (invoice_payments|payment_allocation_reversals) /s.test(callQuery(call)));
    expect(statements).toHaveLength(2);
    expect(all).toEqual(one);
    // The invoice's allocation without a payment row of its own is one of
    // its payments too, so that the details add up to its paid amount.
    expect(all[rows.findIndex((row) => row.invoiceNumber === 1000)].map(({ payment, reversals }) => [payment.id, reversals.map((r) => r.id)])).toEqual([
      ["pay-2", []],
      ["pay-1", expect.arrayContaining(["r-2", "r-3"])],
      ["a-1", ["r-1"]],
    ]);
  });

  it("takes each invoice's latest link from either end: newest stamp, then the later row; a link to itself is its source", async () => {
    t = await seedJournal();
    const db = await getDb();
    await ensureInvoiceAuditTables(db);
    const links: [string, string, string, string][] = [
      // 1000: an older correction it is the source of, a newer storno it is the target of.
      ["i-1000", "i-1001", "correction", "2026-03-01T08:00:00Z"],
      ["i-1003", "i-1000", "storno", "2026-03-02T08:00:00Z"],
      // 1001 also sees the first link; the two equal stamps of 1004 go to the later row.
      ["i-1004", "i-1002", "correction", "2026-03-05T08:00:00Z"],
      ["i-1001", "i-1004", "merge", "2026-03-05T08:00:00Z"],
      ["i-1005", "i-1005", "correction", "2026-03-06T08:00:00Z"],
      // The other end no longer exists: the type stays, the number is null.
      ["i-1002", "i-gone", "correction", "2026-03-07T08:00:00Z"],
    ];
    for (const [index, [source, target, type, stamp]] of links.entries())
      await db.execute("INSERT INTO invoice_links(id, source_invoice_id, target_invoice_id, relation_type, created_at) VALUES($1, $2, $3, $4, $5)", [
        `l-${index}`,
        source,
        target,
        type,
        stamp,
      ]);
    const rows = await loadInvoiceJournal();
    expect(rows.map((row) => [row.invoiceNumber, row.relationType, row.relatedInvoiceNumber, row.relationDirection, invoiceRelationLabel(row)])).toEqual([
      [1005, "correction", 1005, "source", "Korrigiert durch Nr. 1005"],
      [1000, "storno", 1003, "target", "Storno zu Nr. 1003"],
      [1001, "merge", 1004, "source", "merge · Nr. 1004"],
      [1002, "correction", null, "source", "—"],
      [1003, "storno", 1000, "source", "Storniert durch Nr. 1000"],
      [1004, "merge", 1001, "target", "merge · Nr. 1001"],
    ]);
    // Only the source of a storno link is settled by it, and the source of a
    // correction once that is issued: 1000, corrected by the sent 1001 and
    // keeping its own status, but neither 1004, corrected by the draft 1002,
    // nor 1005 by a link to itself.
    expect(byNumber(rows, 1003)).toMatchObject({ status: "sent", openAmount: 0, paymentStatus: "Storniert" });
    expect(byNumber(rows, 1000)).toMatchObject({ status: "sent", paidAmount: 20, openAmount: 0, paymentStatus: "Ersetzt" });
    expect(byNumber(rows, 1004)).toMatchObject({ status: "sent", openAmount: 106.99, paymentStatus: "Offen" });
    expect(byNumber(rows, 1005)).toMatchObject({ status: "sent", openAmount: 198, paymentStatus: "Teilbezahlt" });
  });

  it("takes the paid amount by its decimal text and never below 0", async () => {
    t = await seedJournal();
    // 10.005 is stored as 10.00499…: its text rounds half up to 10.01. Three
    // binary additions of 0.1 stay 30 cents; reversals beyond the allocation give 0.
    await insertAllocation("a-5", "manual-5", "i-1003", 10.005);
    await seedInvoice("i-1006", 1006, [[1, 10]], { invoice_date: "2026-04-01" });
    for (const id of ["a-6", "a-7", "a-8"]) await insertAllocation(id, `manual-${id}`, "i-1006", 0.1);
    await insertReversal("r-9", "a-2", 200);
    const rows = await loadInvoiceJournal();
    expect(byNumber(rows, 1003)).toMatchObject({ paidAmount: 10.01, openAmount: 0 });
    expect(byNumber(rows, 1006)).toMatchObject({ grossAmount: 11.9, paidAmount: 0.3, openAmount: 11.6, paymentStatus: "Teilbezahlt" });
    expect(byNumber(rows, 1001)).toMatchObject({ paidAmount: 0, openAmount: 119, paymentStatus: "Offen" });
  });

  it("names each invoice's own customer and project when a filter leaves out others", async () => {
    t = await seedJournal();
    await insertCustomerRow("c-2", 10002, { company: "  ", first_name: " Erika", last_name: "Muster " });
    await insertProjectRow("p-2", 8, "c-2", { title: "Treppenhaus" });
    await seedInvoice("i-2000", 2000, [[1, 10]], { customer_id: "c-2", project_id: "p-2", invoice_date: "2026-03-02" });
    await seedInvoice("i-2001", 2001, [[1, 10]], { customer_id: "c-2", invoice_date: "2026-03-02" });
    const names = async (filter: Parameters<typeof loadInvoiceJournal>[0]) =>
      (await loadInvoiceJournal(filter)).map((row) => [row.invoiceNumber, row.customerName, row.projectName]);
    expect(await names({ from: "2026-03-02", to: "2026-03-02" })).toEqual([
      [1001, "Wohnbau Nord GmbH", "—"],
      [2000, "Erika Muster", "8 – Treppenhaus"],
      [2001, "Erika Muster", "—"],
    ]);
    expect(await names({ to: "2026-03-01" })).toEqual([
      [1005, "Wohnbau Nord GmbH", "—"],
      [1000, "Wohnbau Nord GmbH", "7 – Fassade <Nord>"],
    ]);
  });

  it("leaves out an invoice whose customer row is missing and names a private customer", async () => {
    t = await openTestDatabase({ migrate: true });
    await insertCustomerRow("c-1", 10001, { company: "", first_name: "Erika", last_name: "Muster" });
    await seedInvoice("i-1", 1000, [[1, 10]]);
    const db = await getDb();
    await db.execute("PRAGMA foreign_keys = OFF");
    await db.execute("INSERT INTO invoices (id, invoice_number, customer_id, created_at, updated_at) VALUES ('i-2', 1001, 'gone', 'x', 'x')");
    await db.execute("PRAGMA foreign_keys = ON");
    const rows = await loadInvoiceJournal();
    expect(rows.map((row) => [row.invoiceNumber, row.customerName])).toEqual([[1000, "Erika Muster"]]);
  });
});

describe("invoiceRelationLabel", () => {
  it.each([
    ["storno", 7, "target", "Storno zu Nr. 7"],
    ["storno", 7, "source", "Storniert durch Nr. 7"],
    ["correction", 8, "target", "Korrektur zu Nr. 8"],
    ["correction", 8, "source", "Korrigiert durch Nr. 8"],
    ["merge", 9, "source", "merge · Nr. 9"],
    ["storno", null, "source", "—"],
    ["", 9, "", "—"],
  ] as const)("%s %s %s gives %s", (relationType, relatedInvoiceNumber, relationDirection, text) => {
    expect(invoiceRelationLabel({ relationType, relatedInvoiceNumber, relationDirection })).toBe(text);
  });
});

function payment(fields: Partial<InvoicePayment>): InvoicePayment {
  return {
    id: "p",
    invoiceId: "i",
    amount: 50,
    paymentDate: "2026-03-02",
    reference: "",
    createdAt: "2026-03-02 10:00:00",
    allocationId: "a",
    reversedAmount: 0,
    reversibleAmount: 50,
    ...fields,
  };
}

describe("journal exports", () => {
  const partly: JournalPayment = {
    payment: payment({ reference: 'Überweisung "März"', reversedAmount: 30, reversibleAmount: 20 }),
    reversals: [{ id: "r", allocationId: "a", reversedAmount: 30, reason: "Fehlbuchung", createdAt: "2026-03-05 09:00:00" }],
  };
  const whole: JournalPayment = { payment: payment({ amount: 10, reversedAmount: 10, reversibleAmount: 0 }), reversals: [] };

  it("writes the payment details text", () => {
    expect(paymentDetailsText([])).toBe("Keine gebuchten Zahlungen");
    expect(paymentDetailsText([partly, whole])).toBe(
      "02.03.2026 · 50,00\u00a0€ | Referenz: Überweisung \"März\" | zurückgenommen 30,00\u00a0€ | noch rücknehmbar 20,00\u00a0€ | Rücknahme 05.03.2026 · 30,00\u00a0€ · Grund: Fehlbuchung" +
        " || 02.03.2026 · 10,00\u00a0€ | zurückgenommen 10,00\u00a0€ | Zahlung vollständig zurückgenommen",
    );
  });

  it("writes the CSV byte for byte and a reader gets every field back", async () => {
    t = await seedJournal();
    const rows = (await loadInvoiceJournal()).filter((row) => row.invoiceNumber === 1000);
    const csv = journalCsv(rows, [[partly]]);
    const header =
      "Rechnungsnummer;Rechnungsdatum;Kunde;Projekt;Bezug;Netto;MwSt.-Satz;MwSt.;Brutto;Bezahlt;Offen;Zahlungsstatus;Fälligkeit;Status;Zahlungsdetails";
    const lines = csv.split("\n");
    expect(lines[0]).toBe(`\uFEFF${header}`);
    expect(lines).toHaveLength(2);
    expect(lines[1].startsWith('"1000";"2026-03-01";"Wohnbau Nord GmbH";"7 – Fassade <Nord>";"—";"100.00";"19";"19.00";"119.00";"20.00";"99.00";"Teilbezahlt";"2026-03-15";"Versendet";')).toBe(true);
    expect(lines[1]).toContain('Referenz: Überweisung ""März""');
    expect(journalCsv([], [])).toBe(`\uFEFF${header}`);

    const read = spawnSync(
      "python3",
      ["-c", "import csv,io,sys,json; print(json.dumps(list(csv.reader(io.TextIOWrapper(sys.stdin.buffer, encoding='utf-8-sig', newline=''), delimiter=';'))))"],
      { input: Buffer.from(csv, "utf8") },
    );
    expect(read.status, read.stderr?.toString()).toBe(0);
    const parsed = JSON.parse(read.stdout.toString()) as string[][];
    expect(parsed[0]).toEqual(header.split(";"));
    expect(parsed[1][14]).toBe(paymentDetailsText([partly]));
    expect(parsed[1][3]).toBe("7 – Fassade <Nord>");
  });

  it("escapes every data text in the PDF's HTML and names the given period", async () => {
    t = await seedJournal();
    const rows = await loadInvoiceJournal();
    const html = journalHtml(rows, rows.map(() => [partly]), { from: "2026-03-01", to: "" });
    expect(html).toContain("Zeitraum: 01.03.2026 bis heute");
    expect(html).toContain("7 – Fassade &lt;Nord&gt;");
    expect(html).not.toContain("<Nord>");
    expect(html).toContain("Überweisung &quot;März&quot;");
    expect(journalHtml([], [], {})).toContain("Zeitraum: Beginn bis heute");
    // The rate as stored, as the CSV writes it.
    const rateCells = (vatRate: number) => journalHtml([{ ...byNumber(rows, 1000), vatRate }], [[]], {}).match(/<td>[^<]*%<\/td>/g);
    expect([rateCells(7.5), rateCells(19)]).toEqual([["<td>7.5%</td>"], ["<td>19%</td>"]]);
  });

  it("breaks VAT down by rate, ascending", async () => {
    t = await seedJournal();
    const lines = vatBreakdown(await loadInvoiceJournal());
    expect(lines.map((line) => [line.rate, line.count, line.net, line.vat, line.gross])).toEqual([
      [7, 1, 99.99, 7, 106.99],
      [19, 5, 400, 76, 476],
    ]);
  });
});
