import { dbExecute, dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { checkDocumentNumber } from "../../lib/documentNumbers";
import { joinedCustomerName, type JoinedCustomerColumns } from "../customers/customers";

// Quote heads: the only code that reads and writes the table quotes. Items
// and their measurement rows live in quoteItems.ts. Numbers are assigned by
// the creators of quotes (nextQuoteNumber), never here; failures of the
// database reach the caller unchanged.

export type QuoteStatus = "draft" | "sent" | "accepted" | "rejected";

export interface Quote {
  id: string;
  quoteNumber: number;
  customerId: string;
  siteAddressId: string | null;
  status: QuoteStatus;
  title: string;
  description: string;
  headerText: string;
  closingText: string;
  // Year-month-day, or "" for a quote without validity date.
  validUntil: string;
  // Percent: 19 means 19 %.
  vatRate: number;
  createdAt: string;
  updatedAt: string;
  // Filled by listQuotes only.
  customerName?: string;
  convertedInvoiceId?: string | null;
  convertedInvoiceNumber?: number | null;
  // Held by the quotes page: the link itself is stored on the project.
  projectId?: string | null;
}

// What saveQuote and importQuote accept: the tender import brings no texts
// and the archive may lack the building site.
export type QuoteToStore = Omit<Quote, "headerText" | "closingText" | "siteAddressId"> & {
  headerText?: string | null;
  closingText?: string | null;
  siteAddressId?: string | null;
};

// In the order in which the editor offers them.
export const quoteStatusLabels: Record<QuoteStatus, string> = {
  draft: "Entwurf",
  sent: "Versendet",
  accepted: "Angenommen",
  rejected: "Abgelehnt",
};

// The first quote gets 1000; numbers below it that older data may hold do not
// pull the next one down.
export function nextQuoteNumber(quotes: readonly Pick<Quote, "quoteNumber">[]): number {
  let largest = 999;
  for (const quote of quotes) {
    const number = Number(quote.quoteNumber);
    if (Number.isFinite(number) && number > largest) largest = number;
  }
  return largest + 1;
}

interface QuoteListRow extends JoinedCustomerColumns {
  id: string;
  quote_number: number;
  customer_id: string;
  site_address_id: string | null;
  status: string;
  title: string;
  description: string;
  header_text: string | null;
  closing_text: string | null;
  valid_until: string;
  vat_rate: number;
  created_at: string;
  updated_at: string;
  converted_invoice_id: string | null;
  converted_invoice_number: number | null;
}

function mapQuoteListRow(row: QuoteListRow): Quote {
  return {
    id: row.id,
    quoteNumber: row.quote_number,
    customerId: row.customer_id,
    siteAddressId: row.site_address_id ?? null,
    status: row.status as QuoteStatus,
    title: row.title,
    description: row.description,
    headerText: row.header_text || "",
    closingText: row.closing_text || "",
    validUntil: row.valid_until,
    vatRate: Number(row.vat_rate),
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    customerName: joinedCustomerName(row),
    convertedInvoiceId: row.converted_invoice_id ?? null,
    convertedInvoiceNumber: row.converted_invoice_number ?? null,
  };
}

// A plain read of migrated tables: the restore guard never refuses it.
export async function listQuotes(): Promise<Quote[]> {
  const db = await getDb();
  const rows = await db.select<QuoteListRow>(
    `SELECT q.id, q.quote_number, q.customer_id, q.site_address_id, q.status, q.title, q.description,
            q.header_text, q.closing_text, q.valid_until, q.vat_rate, q.created_at, q.updated_at,
            c.company AS customer_company, c.first_name AS customer_first_name, c.last_name AS customer_last_name,
            i.id AS converted_invoice_id, i.invoice_number AS converted_invoice_number
       FROM quotes q
       JOIN customers c ON c.id = q.customer_id
       LEFT JOIN invoices i ON i.source_quote_id = q.id
      ORDER BY q.quote_number DESC`,
  );
  return rows.map(mapQuoteListRow);
}

const QUOTE_COLUMNS =
  "id, quote_number, customer_id, site_address_id, status, title, description, header_text, closing_text, valid_until, vat_rate, created_at, updated_at";
const QUOTE_PLACEHOLDERS = "$1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13";

function quoteValues(quote: QuoteToStore): unknown[] {
  return [
    quote.id,
    quote.quoteNumber,
    quote.customerId,
    quote.siteAddressId ?? null,
    quote.status,
    quote.title,
    quote.description,
    quote.headerText || "",
    quote.closingText || "",
    quote.validUntil,
    quote.vatRate,
    quote.createdAt,
    quote.updatedAt,
  ];
}

// The number and the creation time of a stored quote never change.
export async function saveQuote(quote: QuoteToStore): Promise<void> {
  const { query, values } = quoteHeadStatement(quote);
  await dbExecute(await getDb(), query, values);
}

// The head's write for a transaction that stores the quote with its items.
export function quoteHeadStatement(quote: QuoteToStore): SqlStatement {
  return {
    query: `INSERT INTO quotes (${QUOTE_COLUMNS}) VALUES (${QUOTE_PLACEHOLDERS})
     ON CONFLICT(id) DO UPDATE SET
       customer_id = excluded.customer_id,
       site_address_id = excluded.site_address_id,
       status = excluded.status,
       title = excluded.title,
       description = excluded.description,
       header_text = excluded.header_text,
       closing_text = excluded.closing_text,
       valid_until = excluded.valid_until,
       vat_rate = excluded.vat_rate,
       updated_at = excluded.updated_at`,
    values: quoteValues(quote),
  };
}

// For the project archive: a quote already present, by id or by number, is
// refused before anything is written. The id is checked first, so a quote
// imported twice names itself rather than a number clash.
// For the project archive: the quote goes in with the rows given as
// `children` (its items and measurement rows), or not at all.
export async function importQuote(quote: QuoteToStore, children: readonly SqlStatement[] = []): Promise<void> {
  // Numbering goes on from the highest number: one beyond the bound would block it.
  checkDocumentNumber("Angebotsnummer", quote.quoteNumber);
  const db = await getDb();
  const sameId = await db.select("SELECT 1 AS found FROM quotes WHERE id = $1", [quote.id]);
  if (sameId.length > 0) throw new Error(`Angebot ${quote.quoteNumber} ist mit derselben ID bereits vorhanden.`);
  const sameNumber = await db.select("SELECT 1 AS found FROM quotes WHERE quote_number = $1", [quote.quoteNumber]);
  if (sameNumber.length > 0) {
    throw new Error(`Angebotsnummer ${quote.quoteNumber} ist bereits mit einer anderen ID vorhanden.`);
  }
  await dbTransaction(db, [{ query: `INSERT INTO quotes (${QUOTE_COLUMNS}) VALUES (${QUOTE_PLACEHOLDERS})`, values: quoteValues(quote) }, ...children]);
}

// Removes the quote with its items and their measurement rows (cascade) in
// one statement. Projects that named it keep their record and lose the link
// (set null); an invoice made from it keeps its record and its
// source_quote_id, which has no foreign key: the invoice is issued business
// and must not depend on the quote it started from.
export async function deleteQuote(id: string): Promise<void> {
  const db = await getDb();
  await dbExecute(db, "DELETE FROM quotes WHERE id = $1", [id]);
}
