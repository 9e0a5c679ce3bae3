import type { DocumentItem, MeasurementRow } from "./documentItems";
import { listQuoteMeasurements, saveQuoteWithItems, type QuoteItem } from "./quoteItems";
import type { Quote } from "./quotes";

// What the item editor and the measurement dialog need to know about the kind
// of document they edit: its wording and where its head, items and
// measurement rows are stored. Quotes bring theirs here; the invoice editor
// hands in its own, and the two dialogs stay the same.

export interface EditedDocument {
  id: string;
  vatRate: number;
  headerText: string;
  closingText: string;
  updatedAt: string;
}

export interface DocumentKind<D extends EditedDocument = EditedDocument, I extends DocumentItem = DocumentItem> {
  // "in das Angebot" or "in die Rechnung".
  intoDocument: string;
  // The item with the column that names its document.
  withOwner(item: DocumentItem, documentId: string): I;
  // The document, its items and one item's new measurement rows, as one
  // write: a document is never stored without the items it was shown with.
  saveWithMeasurement(document: D, items: readonly I[], itemId: string, rows: readonly MeasurementRow[]): Promise<void>;
  listMeasurements(itemId: string): Promise<MeasurementRow[]>;
  // Wording of the item list where a kind differs from the quote's.
  itemsHeading?: string;
  emptyItemsText?: string;
  // Invoices lay their rows out without a table head.
  withoutTableHead?: boolean;
  descriptionPlaceholder?: string;
  vatLabel?: (rate: number) => string;
  // The text-block picker for item rows: a count of the matches and the
  // text when none matches ("Keine Textbausteine gefunden." otherwise).
  countTextBlocks?: boolean;
  noTextBlockText?: string;
  // Measurement dialog: the label of the button that closes without applying
  // ("Abbrechen" otherwise), and whether Länge/Faktor follow the row type as
  // Breite and Höhe do, with a stored 0 shown as 0 in Länge, Breite and Höhe.
  measurementCloseLabel?: string;
  measurementFieldsByType?: boolean;
}

export const quoteDocumentKind: DocumentKind<Quote, QuoteItem> = {
  intoDocument: "in das Angebot",
  withOwner: (item, quoteId) => ({ ...item, quoteId }),
  saveWithMeasurement: (quote, items, itemId, rows) => saveQuoteWithItems(quote, items, { measured: { itemId, rows } }),
  listMeasurements: listQuoteMeasurements,
};
