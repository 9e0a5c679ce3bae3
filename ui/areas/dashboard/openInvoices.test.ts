import { afterEach, describe, expect, it } from "vitest";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { buildTaxAdvisorCsv } from "../accounting/accountingExports";
import { listOutgoingInvoicesForPeriod } from "../accounting/incomingInvoices";
import { createCancellationInvoice } from "../invoices/invoiceReversals";
import { listOpenReceivables } from "../payments/payments";
import { allocateCustomerPayment } from "../payments/matching";
import { ensureAllPaymentTables, insertMovement, seedInvoice, seedPaymentCustomer } from "../payments/paymentFixtures";
import { loadDashboardStatistics } from "./dashboard";
import { deriveDashboardView } from "./DashboardPage";

// What is open and what status an invoice shows must read the same on the
// dashboard, the receivables page and the tax adviser's file, whichever road
// changed it.

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

interface Figures {
  dashboard: { open: number; count: number; paid: number };
  receivables: { open: number; numbers: number[] };
  exported: string[];
}

async function figures(): Promise<Figures> {
  const stats = await loadDashboardStatistics();
  const view = deriveDashboardView(stats);
  const open = await listOpenReceivables();
  const csv = buildTaxAdvisorCsv(await listOutgoingInvoicesForPeriod("2026-01-01", "2026-12-31"), []);
  return {
    dashboard: { open: view.openTotal, count: stats.sentCount + stats.overdueCount, paid: stats.paidCount },
    receivables: { open: Math.round(open.reduce((sum, row) => sum + row.openAmount, 0) * 100) / 100, numbers: open.map((row) => row.invoiceNumber) },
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
      exported: ["1000=sent", "1001=sent"],
    });

    const cancellation = await createCancellationInvoice({ id: "i-b" });
    expect(await figures()).toEqual({
      dashboard: { open: 119, count: 1, paid: 0 },
      receivables: { open: 119, numbers: [1000] },
      exported: ["1000=sent", "1001=cancelled", `${cancellation.invoiceNumber}=cancelled`],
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
      exported: ["1000=paid", "1001=cancelled", `${cancellation.invoiceNumber}=cancelled`],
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
