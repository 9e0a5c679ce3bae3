import Database from "better-sqlite3";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { callQuery, openTestDatabase, runEveryEnsure, type TestDatabase } from "../test/testDatabase";
import { getDb } from "./database";
import { ensureLookupIndexes, LOOKUP_INDEXES } from "./ensureIndexes";
import * as ensure from "./ensureTables";
import { runMigrations } from "./migrations";

let current: TestDatabase | null = null;
afterEach(() => {
  current?.dispose();
  current = null;
});

async function plan(query: string): Promise<string> {
  const db = await getDb();
  const rows = await db.select<{ detail: string }>(`EXPLAIN QUERY PLAN ${query}`);
  return rows.map((row) => row.detail).join(" | ");
}

async function indexColumns(name: string): Promise<string[]> {
  const db = await getDb();
  const rows = await db.select<{ name: string }>("SELECT name FROM pragma_index_info($1) ORDER BY seqno", [name]);
  return rows.map((row) => row.name);
}

async function tableIndexNames(table: string): Promise<string[]> {
  const db = await getDb();
  const rows = await db.select<{ name: string }>("SELECT name FROM pragma_index_list($1) ORDER BY name", [table]);
  return rows.map((row) => row.name);
}

// Representative lookups of the areas and the index each must search by;
// an ORDER BY that the index serves must not need a sort of its own.
const LOOKUPS: [string, string][] = [
  ["SELECT * FROM quote_items WHERE quote_id = 'q' ORDER BY position", "idx_quote_items_quote_id_position"],
  ["SELECT * FROM invoice_items WHERE invoice_id = 'i' ORDER BY position", "idx_invoice_items_invoice_id_position"],
  ["SELECT * FROM invoice_measurements WHERE invoice_item_id = 'x' ORDER BY sort_order", "idx_invoice_measurements_invoice_item"],
  ["SELECT * FROM customer_contacts WHERE customer_id = 'c'", "idx_customer_contacts_customer_id"],
  ["SELECT * FROM customer_addresses WHERE customer_id = 'c'", "idx_customer_addresses_customer_id"],
  ["SELECT * FROM customer_history WHERE customer_id = 'c' ORDER BY created_at DESC", "idx_customer_history_customer_id_created_at"],
  ["SELECT * FROM time_entries WHERE project_id = 'p'", "idx_time_entries_project_id"],
  [
    "SELECT * FROM time_entries WHERE employee_id = 'e' AND work_date BETWEEN '2026-01-01' AND '2026-01-31'",
    "idx_time_entries_employee_id_work_date",
  ],
  ["SELECT * FROM material_usages WHERE project_id = 'p'", "idx_material_usages_project_id"],
  ["SELECT * FROM payment_allocations WHERE invoice_id = 'i'", "idx_payment_allocations_invoice_id"],
  ["SELECT SUM(allocated_amount) FROM payment_allocations WHERE transaction_id = 't'", "idx_payment_allocations_transaction_id"],
  [
    "SELECT * FROM finance_transactions WHERE account_id = 'a' AND booking_date <= '2026-03-31' ORDER BY booking_date",
    "idx_finance_transactions_account_id_booking_date",
  ],
  // UNIQUE(batch_id, line_no): the primary key's automatic index is the first
  ["SELECT * FROM booking_lines WHERE batch_id = 'b' ORDER BY line_no", "sqlite_autoindex_booking_lines_2"],
  [
    "SELECT id FROM booking_batches WHERE document_type = 'outgoing_invoice' AND document_id = 'i'",
    "idx_booking_batches_document_type_document_id",
  ],
  ["SELECT * FROM payment_case_events WHERE case_id = 'c'", "idx_payment_case_events_case_id"],
  ["SELECT * FROM invoice_payments WHERE invoice_id = 'i'", "idx_invoice_payments_invoice_id"],
];

describe("lookup indexes", () => {
  it("are all in place, on the columns they name, once every area has met the next start", async () => {
    current = await openTestDatabase({ migrate: true });
    await runEveryEnsure(await getDb());
    await runMigrations();
    // A misspelt table or column would be skipped silently, not fail.
    for (const lookup of LOOKUP_INDEXES) {
      expect({ name: lookup.name, columns: await indexColumns(lookup.name) }).toEqual({
        name: lookup.name,
        columns: [...lookup.columns],
      });
    }
  });

  it.each(LOOKUPS)("%s searches by %s", async (query, indexName) => {
    current = await openTestDatabase({ migrate: true });
    await runEveryEnsure(await getDb());
    await runMigrations();
    const detail = await plan(query);
    expect(detail).toMatch(new RegExp(`^SEARCH \\w+ USING (COVERING )?INDEX ${indexName} `));
    expect(detail).not.toContain("USE TEMP B-TREE");
  });

  it("reach an existing file without them on its next start, and are looked for before they are written", async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-indexes-"));
    try {
      const olderFile = path.join(folder, "older.db");
      current = await openTestDatabase({ migrate: true });
      const older = new Database(current.databasePath);
      try {
        for (const lookup of LOOKUP_INDEXES) older.exec(`DROP INDEX IF EXISTS ${lookup.name}`);
        await older.backup(olderFile);
      } finally {
        older.close();
      }
      current.dispose();

      current = await openTestDatabase({ copyFrom: olderFile });
      const query = "SELECT * FROM invoice_items WHERE invoice_id = 'i' ORDER BY position";
      expect(await plan(query)).toMatch(/^SCAN invoice_items/);

      await runMigrations();
      expect(await plan(query)).toMatch(/^SEARCH invoice_items USING INDEX idx_invoice_items_invoice_id_position /);

      current.calls.length = 0;
      await runMigrations();
      const sent = current.calls.filter((call) => call.command === "plugin:sql|execute").map(callQuery);
      expect(sent.filter((statement) => statement.includes("INDEX"))).toEqual([]);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  it("skip tables and columns that are not there yet and add them once they are", async () => {
    current = await openTestDatabase({ migrate: true });
    const db = await getDb();
    await ensure.ensurePaymentProposalTable(db);
    await ensureLookupIndexes(db);
    expect(await tableIndexNames("payment_proposals")).not.toContain("idx_payment_proposals_end_to_end_id");
    expect((await tableIndexNames("payment_allocations")).filter((name) => name.startsWith("idx_"))).toEqual([
      "idx_payment_allocations_invoice_id",
      "idx_payment_allocations_transaction_id",
    ]);
    expect(await tableIndexNames("booking_batches")).toEqual([]);

    await ensure.ensureSepaExportTables(db);
    await ensureLookupIndexes(db);
    expect(await tableIndexNames("payment_proposals")).toEqual(
      expect.arrayContaining(["idx_payment_proposals_end_to_end_id", "idx_payment_proposals_export_batch_id"]),
    );
  });
});
