import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { documentTotals, sumEuros } from "../../lib/money";
import { insertCustomerRow, insertEmployeeRow, insertProjectRow } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { ensureIncomingInvoicesTable, ensurePaymentReversalTables } from "../../db/ensureTables";
import { ensurePaymentAllocationTables } from "../../db/ensureChain";
import { listOpenReceivables } from "../payments/payments";
import { itemRecord, seedCustomer, seedInvoice } from "../invoices/invoiceFixtures";
import { saveInvoiceItems } from "../invoices/invoiceItems";
import { createCancellationInvoice } from "../invoices/invoiceReversals";
import { emptyReportFigures, loadOverviewStatistics } from "./overviewStatistics";

describe("loadOverviewStatistics", () => {
  let t: TestDatabase | null = null;

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
  });

  afterEach(() => {
    t?.dispose();
    t = null;
  });

  it("answers seven zeros on a fresh database whose ensured tables do not exist yet", async () => {
    const db = await getDb();
    const tables = await db.select<{ name: string }>(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('incoming_invoices', 'equipment_assets')",
    );
    expect(tables).toEqual([]);
    expect(await loadOverviewStatistics()).toEqual(emptyReportFigures);
    // It only read: the ensured tables are still absent afterwards.
    expect(await db.select("SELECT name FROM sqlite_master WHERE name IN ('incoming_invoices', 'equipment_assets')")).toEqual([]);
  });

  it("counts rows and sums issued invoices to the cent, leaving out drafts, cancelled and reversed invoices", async () => {
    await seedCustomer();
    await insertCustomerRow("c-2", 10002, { company: "Meier" });
    await insertProjectRow("p-1", 1, "c-1");
    await insertEmployeeRow("e-1", 1, { status: "inactive" });
    // Three lines whose float sum drifts: 3 × 0.1 × 1 at 19 %.
    const cases: Array<[id: string, number: number, status: string, items: Array<[number, number]>]> = [
      ["i-sent", 1000, "sent", [[1, 0.1], [1, 0.1], [1, 0.1]]],
      ["i-paid", 1001, "paid", [[2.5, 13.33]]],
      ["i-draft", 1002, "draft", [[1, 500]]],
      ["i-cancelled-status", 1003, "cancelled", [[1, 700]]],
      ["i-reversed", 1004, "sent", [[1, 999]]],
      ["i-empty", 1005, "sent", []],
    ];
    for (const [id, number, status, items] of cases) {
      await seedInvoice(id, number, { status, vat_rate: 19 });
      await saveInvoiceItems(id, items.map(([quantity, price], index) => itemRecord(`${id}-${index}`, index + 1, quantity, price)));
    }
    await createCancellationInvoice({ id: "i-reversed" });
    const db = await getDb();
    await ensureIncomingInvoicesTable(db);
    await db.execute(
      "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, gross_amount, created_at, updated_at) VALUES ('in-1', 'E1', 'Farben AG', '2026-01-01', 119.1, 'x', 'x'), ('in-2', 'E2', 'Farben AG', '2026-01-01', 0.2, 'x', 'x')",
    );

    const figures = await loadOverviewStatistics();
    const printed = sumEuros([
      documentTotals([{ quantity: 1, unitPrice: 0.1 }, { quantity: 1, unitPrice: 0.1 }, { quantity: 1, unitPrice: 0.1 }], 19).gross,
      documentTotals([{ quantity: 2.5, unitPrice: 13.33 }], 19).gross,
    ]);
    expect(figures).toEqual({
      customerCount: 2,
      projectCount: 1,
      employeeCount: 1,
      // No payment is booked, so both issued invoices are wholly open.
      openReceivables: printed,
      invoiceGrossTotal: printed,
      incomingGrossTotal: 119.3,
      equipmentCount: 0,
    });
    expect(printed).toBe(40.02);
  });

  // Payments that leave invoices partly paid, overpaid, paid to half a cent
  // or paid and partly taken back: both money figures must be what the
  // open-items list and the printed invoices give, to the cent.
  it("gives the open-items list's open amounts and the printed gross", async () => {
    await seedCustomer();
    const cases: Array<[id: string, number: number, status: string, items: Array<[number, number]>, paid: number[], reversed: number]> = [
      ["i-open", 2000, "sent", [[3, 33.333], [1, 0.1]], [], 0],
      ["i-part", 2001, "sent", [[2.5, 13.33]], [10, 5.005], 0],
      ["i-over", 2002, "paid", [[1, 100]], [119, 5], 0],
      ["i-half-cent", 2003, "overdue", [[1, 10]], [11.895], 0],
      ["i-taken-back", 2004, "paid", [[4, 25]], [119], 19.5],
      ["i-draft", 2005, "draft", [[1, 50]], [], 0],
      ["i-reversed", 2006, "sent", [[1, 80]], [20], 0],
    ];
    const db = await getDb();
    await ensurePaymentAllocationTables(db);
    await ensurePaymentReversalTables();
    for (const [id, number, status, items, paid, reversed] of cases) {
      await seedInvoice(id, number, { status, vat_rate: 19 });
      await saveInvoiceItems(id, items.map(([quantity, price], index) => itemRecord(`${id}-${index}`, index + 1, quantity, price)));
      for (const [index, amount] of paid.entries()) {
        await db.execute(
          "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at) VALUES ($1, 'tx', $2, 'outgoing', $3, '2026-03-01', 'x')",
          [`${id}-a${index}`, id, amount],
        );
      }
      if (reversed > 0) {
        await db.execute("INSERT INTO payment_allocation_reversals (id, allocation_id, reversed_amount) VALUES ($1, $2, $3)", [
          `${id}-r`,
          `${id}-a0`,
          reversed,
        ]);
      }
    }
    await createCancellationInvoice({ id: "i-reversed" });

    const figures = await loadOverviewStatistics();
    const open = await listOpenReceivables();
    // 11,895 € paid on 11,90 € is paid in whole cents: not open.
    expect(open.map((entry) => entry.id).sort()).toEqual(["i-open", "i-part", "i-taken-back"]);
    expect(figures.openReceivables).toBe(sumEuros(open.map((entry) => entry.openAmount)));
    const issued = ["i-open", "i-part", "i-over", "i-half-cent", "i-taken-back"].map((id) => {
      const [, , , items] = cases.find(([caseId]) => caseId === id)!;
      return documentTotals(items.map(([quantity, unitPrice]) => ({ quantity, unitPrice })), 19).gross;
    });
    expect(figures.invoiceGrossTotal).toBe(sumEuros(issued));
    // 119,12 + 39,66 + 119 + 11,90 + 119 gross; open 119,12 + 24,66 (15,005 € paid adds up to a hair below) + 19,50
    expect([figures.invoiceGrossTotal, figures.openReceivables]).toEqual([408.68, 163.28]);
  });

  it("fails the whole load when a read fails", async () => {
    await seedCustomer();
    t!.hook = async (command, args, next) => {
      if (command === "plugin:sql|select" && String((args as { query?: string }).query).includes("FROM projects")) {
        throw new Error("database is locked");
      }
      return next();
    };
    await expect(loadOverviewStatistics()).rejects.toThrow("database is locked");
  });
});
