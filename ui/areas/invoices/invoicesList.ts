import { failureSentence } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import { documentTotals } from "../../lib/money";
import type { DocumentItem, MeasurementRow } from "../quotes/documentItems";
import type { InvoiceLinkRow } from "./invoiceLinks";
import { automaticInvoiceStatus, invoiceStatusLabels, type Invoice, type InvoiceListEntry, type InvoiceStatus } from "./invoices";

// Pure parts of the invoices page: search, counters, the next number, the
// items an invoice takes from a project's quote and the status the editor
// shows.

export function invoiceStatusLabel(status: string): string {
  return invoiceStatusLabels[status as InvoiceStatus] ?? status;
}

// The status a list shows: the shared rule's where listInvoices filled it.
export function listedStatus(invoice: Pick<Invoice, "status" | "shownStatus">): InvoiceStatus {
  return invoice.shownStatus ?? invoice.status;
}

// Each listed invoice's search text, made on its first search and kept with
// the entry: a keystroke over a decade's invoices then only compares.
const searchTexts = new WeakMap<InvoiceListEntry, string>();

function searchText(invoice: InvoiceListEntry): string {
  let text = searchTexts.get(invoice);
  if (text === undefined) {
    text = [invoice.invoiceNumber, invoice.customerName ?? "", invoice.projectName ?? "", invoice.title, listedStatus(invoice)].join(" ").toLowerCase();
    searchTexts.set(invoice, text);
  }
  return text;
}

// Over the status key ("paid"), not its label. An empty search keeps every
// invoice without looking at one.
export function searchInvoices<Listed extends InvoiceListEntry>(invoices: readonly Listed[], search: string): Listed[] {
  const needle = search.toLowerCase();
  if (needle === "") return [...invoices];
  return invoices.filter((invoice) => searchText(invoice).includes(needle));
}

export function invoiceCounters(shown: readonly InvoiceListEntry[]): { all: number; paid: number; sent: number } {
  return {
    all: shown.length,
    paid: shown.filter((invoice) => listedStatus(invoice) === "paid").length,
    sent: shown.filter((invoice) => listedStatus(invoice) === "sent").length,
  };
}

// The highest number of the page's list, at least 999, plus one.
export function nextListedInvoiceNumber(invoices: readonly Pick<Invoice, "invoiceNumber">[]): number {
  return invoices.reduce((highest, invoice) => Math.max(highest, invoice.invoiceNumber), 999) + 1;
}

// Copies with fresh ids, positions 1 to n and no service reference, and the
// measurement rows of each copy keyed by its new id.
export function itemsFromQuote(
  quoteItems: readonly DocumentItem[],
  rowsOfQuoteItem: readonly (readonly MeasurementRow[])[],
  invoiceId: string,
): { items: (DocumentItem & { invoiceId: string })[]; pending: Map<string, MeasurementRow[]> } {
  const stamp = nowIso();
  const pending = new Map<string, MeasurementRow[]>();
  const items = quoteItems.map((item, index) => {
    const id = crypto.randomUUID();
    pending.set(
      id,
      (rowsOfQuoteItem[index] ?? []).map((row) => ({ ...row, id: crypto.randomUUID(), quoteItemId: id, createdAt: stamp, updatedAt: stamp })),
    );
    return {
      id,
      invoiceId,
      position: index + 1,
      itemType: item.itemType,
      description: item.description,
      quantity: item.quantity,
      unit: item.unit,
      unitPrice: item.unitPrice,
      serviceId: null,
      serviceSnapshot: item.serviceSnapshot,
      materialSnapshot: item.materialSnapshot,
      createdAt: stamp,
      updatedAt: stamp,
    };
  });
  return { items, pending };
}

export function failureText(error: unknown, fallback: string): string {
  return failureSentence(error, fallback);
}

export function isStornoSourceIn(links: readonly InvoiceLinkRow[], invoiceId: string): boolean {
  return links.some((link) => link.relation_type === "storno" && link.source_invoice_id === invoiceId);
}

// The status rule over what the editor holds: its items as they stand, the
// paid amount given and whether the invoice is replaced (isReplacedInvoice).
export function editorInvoiceStatus(
  invoice: Pick<Invoice, "status" | "dueDate" | "vatRate">,
  items: readonly DocumentItem[],
  paidAmount: number,
  replaced: boolean,
  now: Date,
): InvoiceStatus {
  return automaticInvoiceStatus(
    {
      status: invoice.status,
      grossCents: documentTotals(items, invoice.vatRate).grossCents,
      paidAmount,
      dueDate: invoice.dueDate,
      replaced,
    },
    now,
  );
}
