import { dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { ensureInvoiceAuditTables } from "../../db/ensureTables";
import { nowIso } from "../../lib/format";
import { invoiceStockReleaseStatements } from "../materials/invoiceStock";
import { invoiceAuditStatement } from "./invoiceAudit";
import { INSERT_ITEM_SQL, listInvoiceItems } from "./invoiceItems";
import { guardedStornoLinkStatement, invoiceLinkStatement, type InvoiceRelationType } from "./invoiceLinks";
import { nextInvoiceNumber, type Invoice, type InvoiceStatus } from "./invoices";

// Cancellation ("Stornorechnung") and correction ("Korrekturrechnung") of an
// issued invoice: a new invoice, its items, the link and both audit entries,
// and for a cancellation the stock given back, all in one transaction. The
// head comes from the stored row, never from an editor's unsaved record.
//
// A cancellation negates every quantity (−q), so it offsets its original line
// by line, discount lines included. An invoice is cancelled at most once, and
// a cancellation invoice is never cancelled: either would reverse the same
// revenue twice.

export interface CreatedInvoice {
  id: string;
  invoiceNumber: number;
}

export const UNSAVED_INVOICE_MESSAGE = "Rechnung wurde nicht gefunden. Bitte zuerst speichern.";
export const CANCEL_CANCELLATION_MESSAGE = "Eine Stornorechnung kann nicht storniert werden.";

interface StoredHead {
  id: string;
  invoice_number: number;
  customer_id: string;
  project_id: string | null;
  due_date: string;
  vat_rate: number;
}

async function readStoredHead(invoiceId: string): Promise<StoredHead> {
  const db = await getDb();
  const rows = await db.select<StoredHead>(
    "SELECT id, invoice_number, customer_id, project_id, due_date, vat_rate FROM invoices WHERE id = $1",
    [invoiceId],
  );
  if (rows.length === 0) throw new Error(UNSAVED_INVOICE_MESSAGE);
  return rows[0];
}

// Only an issued invoice is cancelled: a draft was never sent, it is deleted.
// Read afresh, as the guarded link reads it, since the editor's status field
// says issued before that is saved.
async function refuseUncancellable(head: StoredHead): Promise<void> {
  const db = await getDb();
  const stored = await db.select<{ status: string }>("SELECT status FROM invoices WHERE id = $1", [head.id]);
  if (stored.length === 0) throw new Error(UNSAVED_INVOICE_MESSAGE);
  if (stored[0].status === "draft") {
    throw new Error(`Rechnung Nr. ${head.invoice_number} ist noch ein Entwurf und kann nicht storniert werden.`);
  }
  const asTarget = await db.select("SELECT 1 AS found FROM invoice_links WHERE target_invoice_id = $1 AND relation_type = 'storno' LIMIT 1", [
    head.id,
  ]);
  if (asTarget.length > 0) throw new Error(CANCEL_CANCELLATION_MESSAGE);
  const earlier = await db.select<{ invoice_number: number | null }>(
    `SELECT target.invoice_number FROM invoice_links l LEFT JOIN invoices target ON target.id = l.target_invoice_id
      WHERE l.source_invoice_id = $1 AND l.relation_type = 'storno' ORDER BY l.created_at, l.rowid LIMIT 1`,
    [head.id],
  );
  if (earlier.length > 0) {
    const number = earlier[0].invoice_number ?? "unbekannt";
    throw new Error(`Rechnung Nr. ${head.invoice_number} ist bereits storniert (Stornorechnung Nr. ${number}).`);
  }
}

interface ReversalKind {
  relation: InvoiceRelationType;
  status: InvoiceStatus;
  title: (number: number) => string;
  description: (number: number) => string;
  quantity: (stored: number) => number;
  // Audit entries: on the original, then on the new invoice.
  originalEntry: (newNumber: number) => [action: string, title: string, details: string];
  newEntry: (originalNumber: number) => [action: string, title: string, details: string];
  releasesStock: boolean;
}

const CANCELLATION: ReversalKind = {
  relation: "storno",
  status: "cancelled",
  title: (number) => `Stornorechnung zu Rechnung ${number}`,
  description: (number) => `Stornierung der Rechnung Nr. ${number}`,
  // 0 stays 0, not −0.
  quantity: (stored) => (stored === 0 ? 0 : -stored),
  originalEntry: (newNumber) => ["storno_created", "Stornorechnung erstellt", `Stornorechnung Nr. ${newNumber} wurde angelegt.`],
  newEntry: (originalNumber) => ["created", "Stornorechnung angelegt", `Bezug auf Rechnung Nr. ${originalNumber}.`],
  releasesStock: true,
};

const CORRECTION: ReversalKind = {
  relation: "correction",
  status: "draft",
  title: (number) => `Korrekturrechnung zu Rechnung ${number}`,
  description: (number) => `Korrektur mit Bezug auf Rechnung Nr. ${number}`,
  quantity: (stored) => stored,
  originalEntry: (newNumber) => [
    "correction_created",
    "Korrekturrechnung angelegt",
    `Korrekturrechnung Nr. ${newNumber} wurde angelegt.`,
  ],
  newEntry: (originalNumber) => ["created", "Korrekturrechnung angelegt", `Bezug auf Rechnung Nr. ${originalNumber}.`],
  releasesStock: false,
};

async function createFollowUpInvoice(original: Pick<Invoice, "id">, kind: ReversalKind): Promise<CreatedInvoice> {
  const db = await getDb();
  await ensureInvoiceAuditTables(db);
  const head = await readStoredHead(original.id);
  if (kind.relation === "storno") await refuseUncancellable(head);

  const items = await listInvoiceItems(head.id);
  const created: CreatedInvoice = { id: crypto.randomUUID(), invoiceNumber: await nextInvoiceNumber(db) };
  const stamp = nowIso();
  const statements: SqlStatement[] = [
    {
      query: `INSERT INTO invoices (id, invoice_number, customer_id, project_id, status, title, description, invoice_date, due_date,
                                   vat_rate, created_at, updated_at)
              VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $11)`,
      values: [
        created.id,
        created.invoiceNumber,
        head.customer_id,
        head.project_id ? head.project_id : null,
        kind.status,
        kind.title(head.invoice_number),
        kind.description(head.invoice_number),
        stamp.slice(0, 10),
        head.due_date ?? "",
        Number(head.vat_rate),
        stamp,
      ],
    },
    // Service reference, snapshots and measurement rows stay with the original.
    ...items.map((item) => ({
      query: INSERT_ITEM_SQL,
      values: [
        crypto.randomUUID(),
        created.id,
        item.position,
        item.itemType,
        item.description,
        kind.quantity(item.quantity),
        item.unit,
        item.unitPrice,
        null,
        null,
        null,
        stamp,
        stamp,
      ],
    })),
    kind.relation === "storno"
      ? guardedStornoLinkStatement(head.id, created.id, stamp)
      : invoiceLinkStatement(head.id, created.id, kind.relation, stamp),
  ];
  if (kind.releasesStock) statements.push(...(await invoiceStockReleaseStatements(head.id, stamp)).statements);
  statements.push(
    invoiceAuditStatement(head.id, ...kind.originalEntry(created.invoiceNumber), stamp),
    invoiceAuditStatement(created.id, ...kind.newEntry(head.invoice_number), stamp),
  );
  try {
    await dbTransaction(db, statements);
  } catch (failure) {
    // Another window cancelled the invoice or saved it back as a draft since
    // the check above (a number clash or the guarded link refused this one):
    // say so, not in SQLite's words.
    if (kind.relation === "storno") await refuseUncancellable(head);
    throw failure;
  }
  return created;
}

export function createCancellationInvoice(invoice: Pick<Invoice, "id">): Promise<CreatedInvoice> {
  return createFollowUpInvoice(invoice, CANCELLATION);
}

export function createCorrectionInvoice(invoice: Pick<Invoice, "id">): Promise<CreatedInvoice> {
  return createFollowUpInvoice(invoice, CORRECTION);
}
