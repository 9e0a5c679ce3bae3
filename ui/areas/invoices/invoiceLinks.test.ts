import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensureInvoiceAuditTables } from "../../db/ensureTables";
import { restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { STAMP, insertCustomerRow, insertInvoiceRow } from "../../test/repositoryFixtures";
import { isStornoSource, replacedInvoiceCondition, stornoSourceCondition } from "./invoiceLinks";

let t: TestDatabase | null = null;
afterEach(() => {
  setRestoreFlag(restartRequiredKey, false);
  t?.dispose();
  t = null;
});

async function seedInvoices(): Promise<void> {
  await insertCustomerRow("c-1", 10001);
  await insertInvoiceRow("i-1000", 1000, "c-1", { status: "sent" });
  await insertInvoiceRow("i-1001", 1001, "c-1", { status: "cancelled" });
  await insertInvoiceRow("i-1002", 1002, "c-1", { status: "sent" });
  await insertInvoiceRow("i-1003", 1003, "c-1", { status: "draft" });
}

async function stornoSourceIds(): Promise<string[]> {
  const db = await getDb();
  const condition = await stornoSourceCondition("inv");
  const rows = await db.select<{ id: string }>(`SELECT inv.id FROM invoices inv WHERE ${condition} ORDER BY inv.id`);
  return rows.map((row) => row.id);
}

describe("source of a storno link", () => {
  it("is no invoice while the links table does not exist, and the check writes nothing", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedInvoices();
    // A blocked restore must not make open items or the journal fail.
    setRestoreFlag(restartRequiredKey, true);
    expect(await stornoSourceCondition("inv")).toBe("0");
    expect(await stornoSourceIds()).toEqual([]);
    expect(await isStornoSource("i-1000")).toBe(false);
    const db = await getDb();
    expect(await db.select("SELECT name FROM sqlite_master WHERE name = 'invoice_links'")).toEqual([]);
  });

  it("names only the sources of 'storno' links, not their targets nor corrected invoices", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedInvoices();
    const db = await getDb();
    await ensureInvoiceAuditTables(db);
    const link = "INSERT INTO invoice_links(id, source_invoice_id, target_invoice_id, relation_type, created_at) VALUES($1, $2, $3, $4, $5)";
    await db.execute(link, ["l-1", "i-1000", "i-1001", "storno", STAMP]);
    await db.execute(link, ["l-2", "i-1002", "i-1003", "correction", STAMP]);
    expect(await stornoSourceIds()).toEqual(["i-1000"]);
    expect(await Promise.all(["i-1000", "i-1001", "i-1002", "i-1003"].map((id) => isStornoSource(id)))).toEqual([
      true,
      false,
      false,
      false,
    ]);
    // Usable negated, the way open items leave cancelled invoices out.
    const open = await db.select<{ id: string }>(
      `SELECT i.id FROM invoices i WHERE i.status <> 'cancelled' AND NOT (${await stornoSourceCondition("i")}) ORDER BY i.id`,
    );
    expect(open.map((row) => row.id)).toEqual(["i-1002", "i-1003"]);
  });

  it.each(["i; DROP TABLE invoices", "i.id", "", "1i"])("refuses the alias %j", async (alias) => {
    t = await openTestDatabase({ migrate: true });
    await expect(stornoSourceCondition(alias)).rejects.toThrow("Ungültiger Tabellenname in der Abfrage");
    await expect(replacedInvoiceCondition(alias)).rejects.toThrow("Ungültiger Tabellenname in der Abfrage");
  });
});

describe("invoice replaced by another", () => {
  it("is the source of a cancellation or of an issued correction, never the target nor one corrected by a draft", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedInvoices();
    await insertInvoiceRow("i-1004", 1004, "c-1", { status: "sent" });
    await insertInvoiceRow("i-1005", 1005, "c-1", { status: "sent" });
    await insertInvoiceRow("i-1006", 1006, "c-1", { status: "paid" });
    await insertInvoiceRow("i-1007", 1007, "c-1", { status: "overdue" });
    const db = await getDb();
    await ensureInvoiceAuditTables(db);
    const link = "INSERT INTO invoice_links(id, source_invoice_id, target_invoice_id, relation_type, created_at) VALUES($1, $2, $3, $4, $5)";
    const links: [source: string, target: string, type: string][] = [
      ["i-1000", "i-1001", "storno"],
      // corrected by a draft: still owed
      ["i-1002", "i-1003", "correction"],
      // corrected by an issued invoice, once paid, once overdue
      ["i-1004", "i-1005", "correction"],
      ["i-1006", "i-1007", "correction"],
      // the correction draft was deleted: its link stays, nothing replaces
      ["i-1007", "i-gone", "correction"],
      // a link to itself replaces nothing
      ["i-1005", "i-1005", "correction"],
    ];
    for (const [index, [source, target, type]] of links.entries()) await db.execute(link, [`l-${index}`, source, target, type, STAMP]);

    const condition = await replacedInvoiceCondition("inv");
    const rows = await db.select<{ id: string }>(`SELECT inv.id FROM invoices inv WHERE ${condition} ORDER BY inv.id`);
    expect(rows.map((row) => row.id)).toEqual(["i-1000", "i-1004", "i-1006"]);
    // The cancellation test alone is unchanged by corrections.
    expect(await stornoSourceIds()).toEqual(["i-1000"]);
  });

  it("is no invoice while the links table does not exist", async () => {
    t = await openTestDatabase({ migrate: true });
    expect(await replacedInvoiceCondition("inv")).toBe("0");
  });
});
