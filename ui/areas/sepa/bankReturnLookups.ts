import { getDb, type SqlDatabase } from "../../db/database";
import { ensureSepaExportTables } from "../../db/ensureChain";
import type { BankReturnProposal } from "./bankReturns";

// What a status file's lines are matched against: the proposals by their
// end-to-end id and the report keys already recorded, looked up in parts.

interface ProposalRow {
  id: string;
  invoice_id: string;
  supplier: string;
  invoice_number: string;
  amount: number;
  status: string;
  export_batch_id: string | null;
}

export async function findProposalByEndToEndId(endToEndId: string): Promise<BankReturnProposal | null> {
  const db = await getDb();
  await ensureSepaExportTables(db);
  return (await proposalsByEndToEndId(db, [endToEndId])).get(endToEndId) ?? null;
}

// Texts sent in one lookup: a report of ten thousand lines asked the bridge
// once a line and took 16 s for nothing but the asking. A SEPA reference is
// at most 35 characters; the bound on characters keeps a statement of fields
// at the import's own bound within a few megabytes.
export const LOOKUP_ITEMS = 500;
const LOOKUP_CHARS = 2_000_000;

// The items in runs of at most LOOKUP_ITEMS and, but for a single item
// longer than that, LOOKUP_CHARS characters.
function* lookupParts<T>(items: readonly T[], chars: (item: T) => number): Generator<T[]> {
  for (let from = 0; from < items.length; ) {
    let to = from + 1;
    let total = chars(items[from]);
    while (to < items.length && to - from < LOOKUP_ITEMS && total + chars(items[to]) <= LOOKUP_CHARS) {
      total += chars(items[to]);
      to += 1;
    }
    yield items.slice(from, to);
    from = to;
  }
}

// Of proposals sharing a reference the first stored one answers, and the
// reference is compared as written (case and spaces count), as a lookup of
// one reference by it alone always answered. The references go as a JSON
// list and come back by their place in it, so no text is read back and
// compared a second time. The import ensures its tables once, not once a
// part.
export async function proposalsByEndToEndId(db: SqlDatabase, endToEndIds: readonly string[]): Promise<Map<string, BankReturnProposal>> {
  const found = new Map<string, BankReturnProposal>();
  for (const part of lookupParts([...new Set(endToEndIds)], (reference) => reference.length)) {
    const rows = await db.select<ProposalRow & { place: number }>(
      `SELECT r.key AS place, p.id, p.invoice_id, p.supplier, p.invoice_number, p.amount, p.status, p.export_batch_id
       FROM json_each($1) r JOIN payment_proposals p
         ON p.rowid = (SELECT q.rowid FROM payment_proposals q WHERE q.end_to_end_id = r.value ORDER BY q.rowid LIMIT 1)`,
      [JSON.stringify(part)],
    );
    for (const row of rows) {
      found.set(part[Number(row.place)], {
        id: row.id,
        invoiceId: row.invoice_id,
        supplier: row.supplier,
        invoiceNumber: row.invoice_number,
        amount: Number(row.amount ?? 0),
        status: row.status,
        exportBatchId: row.export_batch_id ?? null,
      });
    }
  }
  return found;
}

// A report line's key as recorded: end-to-end id, status code, bank reference.
export type ReturnKey = readonly [endToEndId: string, statusCode: string, bankReference: string];
export const keyText = (key: ReturnKey) => JSON.stringify(key);

// Of the given keys, those already recorded (as keyText).
export async function recordedKeys(db: SqlDatabase, keys: readonly ReturnKey[]): Promise<Set<string>> {
  const recorded = new Set<string>();
  const distinct = [...new Map(keys.map((key) => [keyText(key), key])).values()];
  for (const part of lookupParts(distinct, ([a, b, c]) => a.length + b.length + c.length)) {
    const rows = await db.select<{ place: number }>(
      `SELECT k.key AS place FROM json_each($1) k WHERE EXISTS (SELECT 1 FROM sepa_bank_returns
         WHERE end_to_end_id = k.value ->> 0 AND status_code = k.value ->> 1 AND bank_reference = k.value ->> 2)`,
      [JSON.stringify(part)],
    );
    for (const row of rows) recorded.add(keyText(part[Number(row.place)]));
  }
  return recorded;
}
