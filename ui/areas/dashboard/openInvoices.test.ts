import { afterEach, describe, expect, it } from "vitest";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { buildTaxAdvisorCsv } from "../accounting/accountingExports";
import { listOutgoingInvoicesForPeriod } from "../accounting/incomingInvoices";
import { loadInvoiceJournal } from "../invoices/invoiceJournalQuery";
import { createCancellationInvoice, createCorrectionInvoice } from "../invoices/invoiceReversals";
import { bookCustomerPayment, listOpenReceivables } from "../payments/payments";
import { allocateCustomerPayment } from "../payments/matching";
import { INVOICE_NOT_OWED_TEXT } from "../payments/matching";
import { ensureAllPaymentTables, insertMovement, seedInvoice, seedPaymentCustomer } from "../payments/paymentFixtures";
import { loadOverviewStatistics } from "../reports/overviewStatistics";
import { getDb } from "../../db/database";
import { loadDashboardStatistics } from "./dashboard";
import { deriveDashboardView } from "./DashboardPage";

// What is open and what status an invoice shows must read the same on the
// dashboard, the receivables page (and so the dunning), the company figures,
// the invoice journal and the tax adviser's file, whichever road changed it.

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

interface Figures {
  dashboard: { open: number; count: number; paid: number };
  receivables: { open: number; numbers: number[] };
  overviewOpen: number;
  journal: { open: number; states: string[] };
  exported: string[];
}

const euroSum = (amounts: number[]) => Math.round(amounts.reduce((sum, amount) => sum + amount, 0) * 100) / 100;

async function figures(): Promise<Figures> {
  const stats = await loadDashboardStatistics();
  const view = deriveDashboardView(stats);
  const open = await listOpenReceivables();
  const csv = buildTaxAdvisorCsv(await listOutgoingInvoicesForPeriod("2026-01-01", "2026-12-31"), []);
  const journal = await loadInvoiceJournal();
  return {
    dashboard: { open: view.openTotal, count: stats.sentCount + stats.overdueCount, paid: stats.paidCount },
    receivables: { open: euroSum(open.map((row) => row.openAmount)), numbers: open.map((row) => row.invoiceNumber) },
    overviewOpen: (await loadOverviewStatistics()).openReceivables,
    // The journal's open figure sums drafts as well; what is claimed is the
    // issued invoices' part of it.
    journal: {
      open: euroSum(journal.filter((row) => row.status !== "draft").map((row) => row.openAmount)),
      states: journal.map((row) => `${row.invoiceNumber}=${row.paymentStatus}`),
    },
    exported: csv
      .split("\r\n")
      .slice(1)
      .filter((line) => line !== "")
      .map((line) => line.split(";").map((cell) => cell.replace(/^"(.*)"$/, "$1")))
      .map((cells) => `${cells[1]}=${cells.at(-1)}`),
  };
}

describe("open invoices and shown status", () => {
  it("agree on the dashboard, the receivables page and the export after a cancellation and after a matched payment", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedPaymentCustomer();
    await ensureAllPaymentTables();
    // 119.00 and 652.57 gross.
    await seedInvoice("i-a", 1000, [[1, 100]], { due_date: "2099-01-01" });
    await seedInvoice("i-b", 1001, [[1, 548.38]], { due_date: "2099-01-01" });

    expect(await figures()).toEqual({
      dashboard: { open: 771.57, count: 2, paid: 0 },
      receivables: { open: 771.57, numbers: [1000, 1001] },
      overviewOpen: 771.57,
      journal: { open: 771.57, states: ["1000=Offen", "1001=Offen"] },
      exported: ["1000=sent", "1001=sent"],
    });

    const cancellation = await createCancellationInvoice({ id: "i-b" });
    expect(await figures()).toEqual({
      dashboard: { open: 119, count: 1, paid: 0 },
      receivables: { open: 119, numbers: [1000] },
      overviewOpen: 119,
      journal: { open: 119, states: ["1000=Offen", "1001=Storniert", `${cancellation.invoiceNumber}=Storniert`] },
      exported: ["1000=sent", "1001=sent", `${cancellation.invoiceNumber}=cancelled`],
    });

    await insertMovement("tx-1", 119);
    await allocateCustomerPayment({
      transactionId: "tx-1",
      invoiceId: "i-a",
      invoiceGross: 119,
      invoiceNumber: 1000,
      amount: 119,
      bookingDate: "2026-03-10",
      reference: "RE 1000",
    });
    expect(await figures()).toEqual({
      dashboard: { open: 0, count: 0, paid: 1 },
      receivables: { open: 0, numbers: [] },
      overviewOpen: 0,
      journal: { open: 0, states: ["1000=Bezahlt", "1001=Storniert", `${cancellation.invoiceNumber}=Storniert`] },
      exported: ["1000=paid", "1001=sent", `${cancellation.invoiceNumber}=cancelled`],
    });
  });

  it("claim a corrected invoice once, through its correction, as soon as that is issued", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedPaymentCustomer();
    await ensureAllPaymentTables();
    // 238.00 gross; 1009 a draft of its own.
    await seedInvoice("i-1008", 1008, [[2, 100]], { due_date: "2099-01-01" });
    await seedInvoice("i-1009", 1009, [[1, 50]], { status: "draft" });

    const correction = await createCorrectionInvoice({ id: "i-1008" });
    expect(correction.invoiceNumber).toBe(1010);
    // A correction being drafted replaces nothing yet.
    const whileDrafted: Figures = {
      dashboard: { open: 238, count: 1, paid: 0 },
      receivables: { open: 238, numbers: [1008] },
      overviewOpen: 238,
      journal: { open: 238, states: ["1008=Offen", "1009=Entwurf", "1010=Entwurf"] },
      exported: ["1008=sent"],
    };
    expect(await figures()).toEqual(whileDrafted);

    // Corrected to 180.00 net (214.20 gross) and issued.
    const db = await getDb();
    await db.execute("UPDATE invoice_items SET quantity = 1.8 WHERE invoice_id = $1", [correction.id]);
    await db.execute("UPDATE invoices SET status = 'sent', due_date = '2099-01-01' WHERE id = $1", [correction.id]);
    expect(await figures()).toEqual({
      dashboard: { open: 214.2, count: 1, paid: 0 },
      receivables: { open: 214.2, numbers: [1010] },
      overviewOpen: 214.2,
      journal: { open: 214.2, states: ["1008=Ersetzt", "1009=Entwurf", "1010=Offen"] },
      // The corrected invoice keeps its stored status.
      exported: ["1008=sent", "1010=sent"],
    });
    expect(await db.select("SELECT status FROM invoices WHERE id = 'i-1008'")).toEqual([{ status: "sent" }]);

    // Money goes to the correction, not to the invoice it replaced.
    await expect(bookCustomerPayment("i-1008", 214.2, "2026-03-10", "")).rejects.toThrow(
      "Für eine durch eine Korrekturrechnung ersetzte Rechnung kann kein Zahlungseingang gebucht werden.",
    );
    await insertMovement("tx-1", 214.2);
    const toReplaced = { transactionId: "tx-1", invoiceGross: 238, amount: 214.2, bookingDate: "2026-03-10" };
    await expect(allocateCustomerPayment({ ...toReplaced, invoiceId: "i-1008", invoiceNumber: 1008 })).rejects.toThrow(
      INVOICE_NOT_OWED_TEXT,
    );
    await allocateCustomerPayment({ ...toReplaced, invoiceId: correction.id, invoiceGross: 214.2, invoiceNumber: 1010 });
    expect(await figures()).toMatchObject({
      dashboard: { open: 0, count: 0, paid: 1 },
      receivables: { open: 0, numbers: [] },
      overviewOpen: 0,
      journal: { open: 0, states: ["1008=Ersetzt", "1009=Entwurf", "1010=Bezahlt"] },
    });
  });

  it("leaves an invoice paid in part as it is", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedPaymentCustomer();
    await ensureAllPaymentTables();
    await seedInvoice("i-a", 1000, [[1, 100]], { due_date: "2099-01-01" });
    await insertMovement("tx-1", 100);
    const result = await allocateCustomerPayment({
      transactionId: "tx-1",
      invoiceId: "i-a",
      invoiceGross: 119,
      invoiceNumber: 1000,
      amount: 100,
      bookingDate: "2026-03-10",
    });
    expect(result).toEqual({ amount: 100, remainingAfter: 19 });
    expect((await figures()).exported).toEqual(["1000=sent"]);
  });
});
