import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { documentTotals, sumEuros } from "../../lib/money";
import { insertCustomerRow, insertEmployeeRow, insertProjectRow } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { ensureIncomingInvoicesTable } from "../../db/ensureTables";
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

  it("ends at the first failing step and hands out nothing", async () => {
    await seedCustomer();
    t!.hook = async (command, args, next) => {
      if (command === "plugin:sql|select" && String((args as { query?: string }).query).includes("FROM projects")) {
        throw new Error("database is locked");
      }
      return next();
    };
    await expect(loadOverviewStatistics()).rejects.toThrow("database is locked");
    const queries = t!.calls.map((call) => String((call.args as { query?: string }).query ?? ""));
    expect(queries.some((query) => query.includes("FROM employees"))).toBe(false);
  });
});
