import { getDb, type SqlDatabase, type SqlStatement } from "../../db/database";
import { ensureInvoiceAuditTables } from "../../db/ensureTables";

// Whether an invoice has been cancelled or replaced. A cancelled invoice keeps
// its own status ('sent', 'paid', ...); only the 'storno' link whose source it
// is says that a cancellation invoice reverses it. Every reader that must
// leave such an invoice alone (the status rule, open items, the journal, stock
// sync, dunning) asks through this one condition, so they all agree.
//
// A corrected invoice keeps its status and its stock too, but once its
// correction invoice is issued that one is what the customer owes: the
// readers of what is owed (open items, dunning, payments, the open figures)
// take it for replaced, exactly like a cancelled original.
//
// invoice_links is made by an ensure step, not by the migration: a database
// that never saw a cancellation has no such table, and then no invoice is a
// storno source. The check reads only, so it is never refused by the restore
// guard.

const SQL_ALIAS = /^[A-Za-z_][A-Za-z0-9_]*$/;

export async function invoiceLinksTableExists(db?: SqlDatabase): Promise<boolean> {
  const handle = db ?? (await getDb());
  const rows = await handle.select<{ found: number }>(
    "SELECT 1 AS found FROM sqlite_master WHERE type = 'table' AND name = 'invoice_links'",
  );
  return rows.length > 0;
}

// An SQL condition, true for the rows of the invoice alias `invoiceAlias` that
// are the source of a 'storno' link; "0" when the links table does not exist.
// Meant to be placed in a query as `NOT (<condition>)` or `CASE WHEN
// <condition> ...`; the alias is a fixed name of the caller's query, never
// user text, and anything but a plain identifier is refused.
export async function stornoSourceCondition(invoiceAlias: string, db?: SqlDatabase): Promise<string> {
  return sourceOfLinkCondition(invoiceAlias, "replacing_link.relation_type = 'storno'", db);
}

// The same for the invoices another invoice has taken the place of: the
// sources of 'storno' links and of 'correction' links whose correction is no
// longer a draft. A correction still being drafted (or deleted as a draft,
// which leaves its link behind) replaces nothing yet, and an invoice never
// replaces itself.
export async function replacedInvoiceCondition(invoiceAlias: string, db?: SqlDatabase): Promise<string> {
  return sourceOfLinkCondition(
    invoiceAlias,
    `(replacing_link.relation_type = 'storno' OR (replacing_link.relation_type = 'correction' AND EXISTS (SELECT 1 FROM invoices replacing_invoice WHERE replacing_invoice.id = replacing_link.target_invoice_id AND replacing_invoice.id <> ${invoiceAlias}.id AND replacing_invoice.status <> 'draft')))`,
    db,
  );
}

async function sourceOfLinkCondition(invoiceAlias: string, linkCondition: string, db?: SqlDatabase): Promise<string> {
  if (!SQL_ALIAS.test(invoiceAlias)) {
    throw new Error(`Ungültiger Tabellenname in der Abfrage: ${invoiceAlias}`);
  }
  if (!(await invoiceLinksTableExists(db))) return "0";
  return `EXISTS (SELECT 1 FROM invoice_links replacing_link WHERE replacing_link.source_invoice_id = ${invoiceAlias}.id AND ${linkCondition})`;
}

// An SQL condition, true for the issued invoices that are owed: neither drafts
// nor cancelled invoices, nor originals a cancellation or an issued correction
// invoice replaces (they keep their status 'sent'). Same alias rule as
// stornoSourceCondition.
export async function issuedInvoiceCondition(invoiceAlias: string, db?: SqlDatabase): Promise<string> {
  const replaced = await replacedInvoiceCondition(invoiceAlias, db);
  return `${invoiceAlias}.status NOT IN ('draft', 'cancelled') AND NOT (${replaced})`;
}

// The status an invoice shows wherever it is listed or counted: a
// reversed original reads as cancelled like its cancellation's counterpart,
// although it keeps its stored status. Same alias rule as
// stornoSourceCondition.
export async function shownStatusSql(invoiceAlias: string, db?: SqlDatabase): Promise<string> {
  const reversed = await stornoSourceCondition(invoiceAlias, db);
  return `CASE WHEN ${reversed} THEN 'cancelled' ELSE ${invoiceAlias}.status END`;
}

// The status an invoice is summed under in the money figures (open, overdue,
// paid): a replaced original counts as cancelled there, whether a
// cancellation or an issued correction replaced it, so that the correction's
// amount is not claimed twice. Same alias rule as stornoSourceCondition.
export async function figureStatusSql(invoiceAlias: string, db?: SqlDatabase): Promise<string> {
  const replaced = await replacedInvoiceCondition(invoiceAlias, db);
  return `CASE WHEN ${replaced} THEN 'cancelled' ELSE ${invoiceAlias}.status END`;
}

// The same conditions for one stored invoice.
export async function isStornoSource(invoiceId: string, db?: SqlDatabase): Promise<boolean> {
  const handle = db ?? (await getDb());
  return invoiceMeets(handle, invoiceId, await stornoSourceCondition("i", handle));
}

export async function isReplacedInvoice(invoiceId: string, db?: SqlDatabase): Promise<boolean> {
  const handle = db ?? (await getDb());
  return invoiceMeets(handle, invoiceId, await replacedInvoiceCondition("i", handle));
}

async function invoiceMeets(db: SqlDatabase, invoiceId: string, condition: string): Promise<boolean> {
  const rows = await db.select<{ found: number }>(`SELECT 1 AS found FROM invoices i WHERE i.id = $1 AND ${condition}`, [invoiceId]);
  return rows.length > 0;
}

// --- the links themselves -----------------------------------------------------

export type InvoiceRelationType = "storno" | "correction";

// The raw row with the number of the other invoice of the link (null once
// that invoice no longer exists, as after deleting a correction draft).
export interface InvoiceLinkRow {
  id: string;
  source_invoice_id: string;
  target_invoice_id: string;
  relation_type: string;
  created_at: string;
  related_number: number | null;
}

export function invoiceLinkStatement(
  sourceInvoiceId: string,
  targetInvoiceId: string,
  relationType: InvoiceRelationType,
  stamp: string,
): SqlStatement {
  return {
    query: "INSERT INTO invoice_links(id, source_invoice_id, target_invoice_id, relation_type, created_at) VALUES($1, $2, $3, $4, $5)",
    values: [crypto.randomUUID(), sourceInvoiceId, targetInvoiceId, relationType, stamp],
  };
}

// The 'storno' link that refuses itself, inside the transaction that makes the
// cancellation, when the invoice was cancelled meanwhile, is itself a
// cancellation or is (again) a draft: the target becomes NULL, the NOT NULL
// rule fails the statement and the whole cancellation is rolled back. A check
// before the transaction alone lets a double click or a second window cancel
// the same invoice twice.
export function guardedStornoLinkStatement(sourceInvoiceId: string, targetInvoiceId: string, stamp: string): SqlStatement {
  return {
    query: `INSERT INTO invoice_links(id, source_invoice_id, target_invoice_id, relation_type, created_at)
            VALUES($1, $2, CASE WHEN EXISTS (SELECT 1 FROM invoice_links WHERE relation_type = 'storno' AND $2 IN (source_invoice_id, target_invoice_id))
                                  OR NOT EXISTS (SELECT 1 FROM invoices WHERE id = $2 AND status <> 'draft')
                                THEN NULL ELSE $3 END, 'storno', $4)`,
    values: [crypto.randomUUID(), sourceInvoiceId, targetInvoiceId, stamp],
  };
}

export async function listInvoiceLinks(invoiceId: string): Promise<InvoiceLinkRow[]> {
  const db = await getDb();
  await ensureInvoiceAuditTables(db);
  const rows = await db.select<InvoiceLinkRow>(
    `SELECT l.id, l.source_invoice_id, l.target_invoice_id, l.relation_type, l.created_at,
            CASE WHEN l.source_invoice_id = $1 THEN target.invoice_number ELSE source.invoice_number END AS related_number
       FROM invoice_links l
       LEFT JOIN invoices source ON source.id = l.source_invoice_id
       LEFT JOIN invoices target ON target.id = l.target_invoice_id
      WHERE l.source_invoice_id = $1 OR l.target_invoice_id = $1
      ORDER BY l.created_at DESC, l.rowid DESC`,
    [invoiceId],
  );
  return rows.map((row) => ({ ...row, related_number: row.related_number == null ? null : Number(row.related_number) }));
}
