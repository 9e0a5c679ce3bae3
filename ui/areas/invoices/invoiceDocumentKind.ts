import type { DocumentKind } from "../quotes/documentKind";
import type { MeasurementRow } from "../quotes/documentItems";
import { listInvoiceMeasurements, replaceInvoiceMeasurements, saveInvoiceItems, type InvoiceItem } from "./invoiceItems";
import { saveInvoice, type Invoice, saveInvoiceWithItems } from "./invoices";

// The invoice as the shared item editor and measurement dialog see it.

const invoiceWording = {
  intoDocument: "in die Rechnung",
  itemsHeading: "Rechnungspositionen",
  emptyItemsText: "Noch keine Rechnungspositionen vorhanden.",
  withoutTableHead: true,
  descriptionPlaceholder: "Leistung / Material",
  vatLabel: (rate: number) => `MwSt. (${rate} %)`,
  countTextBlocks: true,
  noTextBlockText: "Keine passenden Textbausteine gefunden.",
  measurementCloseLabel: "Schließen",
  measurementFieldsByType: true,
};

const withInvoice = (item: Parameters<DocumentKind["withOwner"]>[0], invoiceId: string): InvoiceItem => ({ ...item, invoiceId });

export const invoiceDocumentKind: DocumentKind<Invoice, InvoiceItem> = {
  ...invoiceWording,
  withOwner: withInvoice,
  saveWithMeasurement: (invoice, items, itemId, rows) => saveInvoiceWithItems(invoice, items, new Map([[itemId, rows]])),
  listMeasurements: async (itemId) =>
    (await listInvoiceMeasurements(itemId)).map(({ invoiceItemId, ...row }) => ({ ...row, quoteItemId: invoiceItemId })),
};

// An invoice prepared from a project and not saved yet: its measurement rows
// stay in memory until "Rechnung speichern" writes them together with the
// invoice, so applying a measurement writes nothing.
export function pendingInvoiceKind(
  pending: ReadonlyMap<string, MeasurementRow[]>,
  keep: (itemId: string, rows: MeasurementRow[]) => void,
): DocumentKind<Invoice, InvoiceItem> {
  return {
    ...invoiceWording,
    withOwner: withInvoice,
    saveWithMeasurement: async (_invoice, _items, itemId, rows) => keep(itemId, [...rows]),
    listMeasurements: async (itemId) => [...(pending.get(itemId) ?? [])],
  };
}
