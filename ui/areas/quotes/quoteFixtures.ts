import { STAMP, insertCustomerRow } from "../../test/repositoryFixtures";
import type { TestDatabase } from "../../test/testDatabase";
import type { DocumentItem } from "./documentItems";
import type { Quote } from "./quotes";

// Quotes and items for the tests of the quote editor, with fixed ids and
// stamps; the customer they name is written with customerRow.

export function quote(id: string, fields: Partial<Quote> = {}): Quote {
  return {
    id,
    quoteNumber: 1000,
    customerId: "c-1",
    siteAddressId: null,
    status: "draft",
    title: "Renovierung",
    description: "",
    headerText: "",
    closingText: "",
    validUntil: "",
    vatRate: 19,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

export function item(id: string, fields: Partial<DocumentItem> = {}): DocumentItem {
  return {
    id,
    position: 1,
    itemType: "position",
    description: `Position ${id}`,
    quantity: 1,
    unit: "m²",
    unitPrice: 10,
    serviceId: null,
    serviceSnapshot: null,
    materialSnapshot: null,
    createdAt: STAMP,
    updatedAt: STAMP,
    ...fields,
  };
}

export function customerRow(id = "c-1", number = 10001, fields: Record<string, unknown> = {}): Promise<void> {
  return insertCustomerRow(id, number, fields);
}

// Makes the next statement whose SQL starts with `prefix` fail, alone or
// inside a transaction, the way a full disk would.
export function failStatement(db: TestDatabase, prefix: string, message = "database or disk is full"): void {
  db.hook = async (command, args, next) => {
    const record = args as { query?: string; statements?: { query: string }[] };
    const hit = record.query?.startsWith(prefix) || record.statements?.some((statement) => statement.query.startsWith(prefix));
    if (command.startsWith("plugin:sql|") && hit) {
      db.hook = null;
      throw new Error(message);
    }
    return next();
  };
}
