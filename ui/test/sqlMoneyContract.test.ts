import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createNodeSqlPlugin, type NodeSqlPlugin } from "./nodeSqlPlugin";

// line_cents and vat_cents of the Node twin against every case of the money
// table, with the statements tests/native/sql_plugin_test.cpp sends to the
// host's plugin: summed in SQL, the totals must be those documentTotals gives.

interface MoneyItemCase {
  quantity?: number | null;
  unitPrice?: number | null;
}
interface LineCase extends MoneyItemCase {
  name: string;
  cents?: number;
  refused?: boolean;
}
interface DocumentCase {
  name: string;
  items: MoneyItemCase[];
  vatRate: number | null;
  lineCents?: number[];
  netCents?: number;
  vatCents?: number;
  grossCents?: number;
  refused?: boolean;
}

const table = JSON.parse(
  fs.readFileSync(path.resolve(__dirname, "..", "..", "tests", "contract", "money_cases.json"), "utf8"),
) as { lines: LineCase[]; documents: DocumentCase[] };

const DB = "sqlite:kovarin.db";
const TOO_LARGE = "Betrag nicht berechenbar: Der Betrag ist zu groß.";
const DOCUMENT_TOTALS_SQL =
  "SELECT net_cents, vat_cents(net_cents, $1) AS vat_cents, net_cents + vat_cents(net_cents, $1) AS gross_cents " +
  "FROM (SELECT COALESCE(SUM(line_cents(quantity, unit_price)), 0) AS net_cents FROM items)";

let dir = "";
let sql: NodeSqlPlugin;
const select = (query: string, values: unknown[] = []) => sql.invoke("plugin:sql|select", { db: DB, query, values });
const execute = (query: string, values: unknown[] = []) => sql.invoke("plugin:sql|execute", { db: DB, query, values });

beforeAll(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-money-sql-"));
  sql = createNodeSqlPlugin(dir);
  await sql.invoke("plugin:sql|load", { db: DB });
});
afterAll(() => {
  sql.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

describe("document totals in SQL (Node twin)", () => {
  it.each(table.lines.map((line) => [line.name, line] as const))("line: %s", async (_name, line) => {
    const answer = select("SELECT line_cents($1, $2) AS cents", [line.quantity, line.unitPrice]);
    if (line.refused) await expect(answer).rejects.toBe(TOO_LARGE);
    else expect(await answer).toEqual([{ cents: line.cents }]);
  });

  it.each(table.documents.map((document) => [document.name, document] as const))("document: %s", async (_name, document) => {
    await execute("DROP TABLE IF EXISTS items");
    await execute("CREATE TABLE items (position INTEGER, quantity REAL, unit_price REAL)");
    for (const [index, item] of document.items.entries()) {
      await execute("INSERT INTO items (position, quantity, unit_price) VALUES ($1, $2, $3)", [index + 1, item.quantity ?? null, item.unitPrice ?? null]);
    }
    const totals = select(DOCUMENT_TOTALS_SQL, [document.vatRate]);
    if (document.refused) {
      await expect(totals).rejects.toBe(TOO_LARGE);
      return;
    }
    const lines = (await select("SELECT line_cents(quantity, unit_price) AS cents FROM items ORDER BY position")) as { cents: number }[];
    expect(lines.map((row) => row.cents)).toEqual(document.lineCents);
    expect(await totals).toEqual([{ net_cents: document.netCents, vat_cents: document.vatCents, gross_cents: document.grossCents }]);
  });
});
