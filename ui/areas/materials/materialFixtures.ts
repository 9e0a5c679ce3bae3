import { getDb } from "../../db/database";
import { STAMP, insertCustomerRow, insertInvoiceRow } from "../../test/repositoryFixtures";
import type { InvokeHook } from "../../test/testDatabase";
import { saveMaterial } from "./materials";
import type { Material } from "./materialRecord";

// Articles and the rows around them for the material tests, written into a
// migrated test database.

export function material(id: string, fields: Partial<Material> = {}): Material {
  return {
    id,
    articleNumber: id.replace(/\D/g, "") || "1000",
    name: `Artikel ${id}`,
    description: "",
    unit: "l",
    purchasePrice: 10,
    freightPercent: 0,
    calculationPurchasePrice: 10,
    materialMarkupPercent: 0,
    calculatedSalePrice: 10,
    salePrice: 15,
    stockQuantity: 0,
    minimumStock: 0,
    isStockItem: true,
    supplier: "",
    active: true,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

export async function seedMaterials(...materials: Material[]): Promise<void> {
  for (const entry of materials) await saveMaterial(entry);
}

export async function stockOf(id: string): Promise<number | undefined> {
  const db = await getDb();
  const rows = await db.select<{ stock_quantity: number }>("SELECT stock_quantity FROM materials WHERE id = $1", [id]);
  return rows[0]?.stock_quantity;
}

export async function insertServiceLine(serviceId: string, materialId: string): Promise<void> {
  const db = await getDb();
  await db.execute(
    "INSERT OR IGNORE INTO service_catalog (id, service_number, name, created_at, updated_at) VALUES ($1, $2, $3, $4, $4)",
    [serviceId, 100 + serviceId.length, `Leistung ${serviceId}`, STAMP],
  );
  await db.execute(
    "INSERT INTO service_materials (id, service_id, material_id, quantity_per_unit, created_at, updated_at) VALUES ($1, $2, $3, 0.25, $4, $4)",
    [`${serviceId}-${materialId}`, serviceId, materialId, STAMP],
  );
}

export interface ItemFixture {
  quantity?: number | null;
  materialSnapshot?: unknown;
  serviceSnapshot?: unknown;
}

// Snapshots given as text are stored as they are (to store broken JSON);
// anything else is stored as its JSON.
function snapshotText(snapshot: unknown): string | null {
  if (snapshot === undefined || snapshot === null) return null;
  return typeof snapshot === "string" ? snapshot : JSON.stringify(snapshot);
}

let invoiceNumber = 5000;

export async function insertInvoiceWithItems(invoiceId: string, items: ItemFixture[], status = "sent"): Promise<void> {
  const db = await getDb();
  const customers = await db.select("SELECT 1 FROM customers WHERE id = 'c-mat'");
  if (customers.length === 0) await insertCustomerRow("c-mat", 9001);
  invoiceNumber += 1;
  await insertInvoiceRow(invoiceId, invoiceNumber, "c-mat", { status });
  await replaceInvoiceItems(invoiceId, items);
}

// What saving an edited invoice does to its items, done straight in SQL.
export async function replaceInvoiceItems(invoiceId: string, items: ItemFixture[]): Promise<void> {
  const db = await getDb();
  await db.execute("DELETE FROM invoice_items WHERE invoice_id = $1", [invoiceId]);
  for (const [index, item] of items.entries()) {
    await db.execute(
      `INSERT INTO invoice_items (id, invoice_id, position, quantity, material_snapshot, service_snapshot, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, $6, $7, $7)`,
      [
        `${invoiceId}-item-${index + 1}`,
        invoiceId,
        index + 1,
        item.quantity ?? 0,
        snapshotText(item.materialSnapshot),
        snapshotText(item.serviceSnapshot),
        STAMP,
      ],
    );
  }
}

const FAILING_STATEMENT = { query: "INSERT INTO no_such_table (x) VALUES ($1)", values: [1] };

// Makes the statement at `index` of the next transactions fail inside SQLite,
// after the ones before it have run (the index is capped at the last one).
export function failBatchStatement(index: number): InvokeHook {
  return (command, args, next) => {
    if (command === "plugin:sql|batch") {
      const statements = (args as { statements: { query: string; values: unknown[] }[] }).statements;
      statements[Math.min(index, statements.length - 1)] = FAILING_STATEMENT;
    }
    return next();
  };
}

// Fails the n-th write statement of a step inside SQLite, whether it is sent
// alone or as part of a transaction: a step whose writes are not one unit
// then leaves its earlier writes behind.
export function failNthWrite(n: number): InvokeHook {
  let seen = 0;
  return (command, args, next) => {
    const holder = args as { query?: string; values?: unknown[]; statements?: { query: string; values: unknown[] }[] };
    if (command === "plugin:sql|execute") {
      if (seen++ === n) Object.assign(holder, FAILING_STATEMENT);
    } else if (command === "plugin:sql|batch" && holder.statements) {
      const index = n - seen;
      if (index >= 0 && index < holder.statements.length) holder.statements[index] = FAILING_STATEMENT;
      seen += holder.statements.length;
    }
    return next();
  };
}
