import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import type { Customer } from "../customers/customers";
import type { Project } from "../projects/projects";
import type { DocumentItem, MeasurementRow } from "../quotes/documentItems";
import { listQuoteItems, listQuoteMeasurementsByItem } from "../quotes/quoteItems";
import { getDefaultDocumentTexts } from "../quotes/textBlocks";
import { DEFAULT_PAYMENT_TERMS, defaultInvoiceDates, type Invoice } from "./invoices";
import { itemsFromQuote } from "./invoicesList";

// The records a new invoice starts from, blank or for a project; nothing is
// stored before the editor saves.

export interface InvoiceDraftDefaults {
  customers: readonly Customer[];
  standardVatRate: number;
}

export async function newInvoiceRecord(base: Partial<Invoice>, invoiceNumber: number, defaults: InvoiceDraftDefaults): Promise<Invoice> {
  const texts = await getDefaultDocumentTexts().catch((failure: unknown) => {
    throw new Error(`Standardtexte konnten nicht geladen werden: ${errorText(failure)}`);
  });
  const stamp = nowIso();
  return {
    id: crypto.randomUUID(),
    invoiceNumber,
    customerId: defaults.customers[0]?.id ?? "",
    projectId: null,
    invoiceType: "final",
    status: "draft",
    title: "",
    description: "",
    headerText: texts.invoiceHeaderText,
    closingText: texts.invoiceClosingText,
    paymentTerms: DEFAULT_PAYMENT_TERMS,
    ...defaultInvoiceDates(),
    vatRate: defaults.standardVatRate,
    createdAt: stamp,
    updatedAt: stamp,
    ...base,
  };
}

// The project's customer and texts, and the items of its quote with their
// measurement rows; the rows wait for the invoice's first save.
export async function projectInvoiceDraft(
  project: Project,
  invoiceNumber: number,
  defaults: InvoiceDraftDefaults,
): Promise<{ invoice: Invoice; items: DocumentItem[]; pendingRows: Map<string, MeasurementRow[]> }> {
  const invoice = await newInvoiceRecord(
    { customerId: project.customerId, projectId: project.id, title: project.title ?? "", description: project.description ?? "" },
    invoiceNumber,
    defaults,
  );
  if (!project.quoteId) return { invoice, items: [], pendingRows: new Map() };
  const [quoteItems, rowsByItem] = await Promise.all([listQuoteItems(project.quoteId), listQuoteMeasurementsByItem(project.quoteId)]);
  const quoteRows = quoteItems.map((item) => rowsByItem.get(item.id) ?? []);
  const { items, pending } = itemsFromQuote(quoteItems, quoteRows, invoice.id);
  return { invoice, items, pendingRows: pending };
}
