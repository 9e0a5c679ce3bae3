import { dbTransaction, getDb, type SqlDatabase, type SqlStatement } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { addDays, nowIso } from "../../lib/format";
import { itemTypeFromColumn } from "../quotes/documentItems";
import { listQuoteMeasurementsByItem } from "../quotes/quoteItems";
import { getDefaultDocumentTexts } from "../quotes/textBlocks";
import { INSERT_ITEM_SQL, INSERT_MEASUREMENT_SQL, invoiceMeasurementValues } from "./invoiceItems";
import { PAYMENT_PERIOD_DAYS, nextInvoiceNumber, type Invoice } from "./invoices";

// Turns a quote into a draft invoice: head, items with their stored
// snapshots, measurement rows. A quote converts once; the unique index on
// invoices.source_quote_id holds that even against two racing calls. All rows
// go in one transaction, so a failure leaves no half-made invoice that would
// block the quote's next conversion.

export type ConvertedInvoice = Pick<
  Invoice,
  | "id"
  | "invoiceNumber"
  | "customerId"
  | "projectId"
  | "status"
  | "title"
  | "description"
  | "headerText"
  | "closingText"
  | "invoiceDate"
  | "dueDate"
  | "paymentTerms"
  | "vatRate"
>;

interface QuoteHeadRow {
  id: string;
  customer_id: string;
  title: string | null;
  description: string | null;
  vat_rate: number;
}

// The snapshot columns are read as stored text: the invoice must carry the
// very bytes the quote froze, not a re-serialised copy.
interface QuoteItemRow {
  id: string;
  position: number;
  item_type: unknown;
  description: string | null;
  quantity: number;
  unit: string | null;
  unit_price: number;
  service_id: string | null;
  service_snapshot: string | null;
  material_snapshot: string | null;
}

async function refuseConvertedQuote(db: SqlDatabase, quoteId: string): Promise<void> {
  const converted = await db.select<{ invoice_number: number }>(
    "SELECT invoice_number FROM invoices WHERE source_quote_id = $1 ORDER BY invoice_number LIMIT 1",
    [quoteId],
  );
  if (converted.length > 0) {
    throw new Error(`Dieses Angebot wurde bereits in Rechnung Nr. ${converted[0].invoice_number} übernommen.`);
  }
}

export async function convertQuoteToInvoice(quoteId: string): Promise<ConvertedInvoice> {
  const db = await getDb();
  const quotes = await db.select<QuoteHeadRow>("SELECT id, customer_id, title, description, vat_rate FROM quotes WHERE id = $1", [
    quoteId,
  ]);
  const quote = quotes[0];
  if (!quote) throw new Error("Angebot wurde nicht gefunden.");

  await refuseConvertedQuote(db, quoteId);

  await ensureItemTypeColumns(db);
  const quoteItems = await db.select<QuoteItemRow>(
    `SELECT id, position, item_type, description, quantity, unit, unit_price, service_id, service_snapshot, material_snapshot
       FROM quote_items WHERE quote_id = $1 ORDER BY position`,
    [quoteId],
  );
  if (quoteItems.length === 0) throw new Error("Das Angebot enthält keine Positionen.");

  const invoiceNumber = await nextInvoiceNumber(db);
  const projects = await db.select<{ id: string }>(
    "SELECT id FROM projects WHERE quote_id = $1 ORDER BY created_at, rowid LIMIT 1",
    [quoteId],
  );
  const texts = await getDefaultDocumentTexts();

  const stamp = nowIso();
  const invoiceDate = stamp.slice(0, 10);
  const invoice: ConvertedInvoice = {
    id: crypto.randomUUID(),
    invoiceNumber,
    customerId: quote.customer_id,
    projectId: projects[0]?.id ?? null,
    status: "draft",
    title: quote.title ?? "",
    description: quote.description ?? "",
    headerText: texts.invoiceHeaderText,
    closingText: texts.invoiceClosingText,
    invoiceDate,
    dueDate: addDays(invoiceDate, PAYMENT_PERIOD_DAYS),
    // No terms are chosen yet: the user picks them in the invoice editor.
    paymentTerms: "",
    vatRate: Number(quote.vat_rate),
  };

  const statements: SqlStatement[] = [
    {
      query: `INSERT INTO invoices (id, invoice_number, customer_id, project_id, status, title, description, header_text, closing_text,
                                   invoice_date, due_date, payment_terms, vat_rate, source_quote_id, created_at, updated_at)
              VALUES ($1, $2, $3, $4, 'draft', $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $14)`,
      values: [
        invoice.id,
        invoice.invoiceNumber,
        invoice.customerId,
        invoice.projectId,
        invoice.title,
        invoice.description,
        invoice.headerText,
        invoice.closingText,
        invoice.invoiceDate,
        invoice.dueDate,
        invoice.paymentTerms,
        invoice.vatRate,
        quoteId,
        stamp,
      ],
    },
  ];
  const measurementsOf = await listQuoteMeasurementsByItem(quoteId);
  for (const item of quoteItems) {
    const itemId = crypto.randomUUID();
    statements.push({
      query: INSERT_ITEM_SQL,
      values: [
        itemId,
        invoice.id,
        item.position,
        itemTypeFromColumn(item.item_type),
        item.description ?? "",
        item.quantity,
        item.unit ?? "",
        item.unit_price,
        item.service_id ? item.service_id : null,
        item.service_snapshot ? item.service_snapshot : null,
        item.material_snapshot ? item.material_snapshot : null,
        stamp,
        stamp,
      ],
    });
    for (const row of measurementsOf.get(item.id) ?? []) {
      statements.push({
        query: INSERT_MEASUREMENT_SQL,
        values: invoiceMeasurementValues(itemId, { ...row, id: crypto.randomUUID(), createdAt: stamp, updatedAt: stamp }),
      });
    }
  }
  try {
    await dbTransaction(db, statements);
  } catch (failure) {
    // A conversion that committed since the check above (a double click, a
    // second window) made the unique index refuse this one: name its invoice.
    await refuseConvertedQuote(db, quoteId);
    throw failure;
  }
  return invoice;
}
