import type { Dispatch, SetStateAction } from "react";
import { buildDocumentAnnexData, collectAnnexData, loadDocumentMeasurements, wantsAnnexData } from "../documentPrint/documentAnnexData";
import type { CostSummary, DocumentPrintOptions } from "../documentPrint/documentHtmlHelpers";
import { buildInvoiceHtml, exportInvoicePdf, type PrintedInvoice } from "../documentPrint/invoiceDocument";
import type { ListReportColumn } from "../../documents/listReport";
import { exportInvoiceMeasurementSheet, NO_INVOICE_MEASUREMENTS } from "../documentPrint/measurementSheets";
import { choosePdfPath } from "../../documents/pdfExportBridge";
import { getCompanySettings } from "../../db/companySettings";
import { formatDisplayDate } from "../../lib/format";
import type { Customer } from "../customers/customers";
import type { DocumentItem, MeasurementRow } from "../quotes/documentItems";
import { DEFAULT_OPTIONS, type PrintDocumentAdapter } from "../quotes/PrintOptionsModal";
import { DocumentListPrintWindow, documentListPrintFailure, documentListPrinterTexts } from "../quotes/quotesPrintWindow";
import { eInvoiceBuyerOf, eInvoiceSellerOf, prepareEInvoice } from "./eInvoiceCii";
import { listInvoiceItems, listInvoiceMeasurementsByItem, type InvoiceItem } from "./invoiceItems";
import type { Invoice, InvoiceListEntry } from "./invoices";
import { invoiceStatusLabel, listedStatus } from "./invoicesList";
import { createZugferdPdf, zugferdOutcome } from "./zugferdCommands";

// How an invoice leaves the house: the print options dialog's actions, the
// measurement sheet of the editor and the printed invoice list.

export const NO_STORED_INVOICE_ITEMS = "Die Rechnung enthält keine gespeicherten Positionen.";

const INVOICE_TOTAL_CHECKBOXES: ReadonlyArray<[keyof DocumentPrintOptions, string, string]> = [
  ["showLaborTotal", "Gesamten Lohnanteil ausdrucken", "Kalkulierten gesamten Lohnanteil in der Rechnung ausweisen"],
  ["showMaterialTotal", "Gesamten Materialanteil ausdrucken", "Kalkulierten gesamten Materialanteil in der Rechnung ausweisen"],
];

const NO_TOTALS: CostSummary = { materialTotal: 0, laborTotal: 0 };

export const EINVOICE_CUSTOMER_MISSING = "Kunde zur Rechnung nicht gefunden.";

// The e-invoice's visible part is always the plain customer copy, whatever
// the dialog says: the XML carries no annex, so the PDF shows none either.
const EINVOICE_DOCUMENT_OPTIONS: DocumentPrintOptions = DEFAULT_OPTIONS;

// The stored rows of all items in one query, handed out per item in the form
// the documents print.
async function storedMeasurements(invoiceId: string): Promise<(itemId: string) => Promise<MeasurementRow[]>> {
  const byItem = await listInvoiceMeasurementsByItem(invoiceId);
  return async (itemId) => (byItem.get(itemId) ?? []).map(({ invoiceItemId, ...row }) => ({ ...row, quoteItemId: invoiceItemId }));
}

// Labour and material of the items with a calculation basis, without any
// check: what a direct print shows as totals.
export async function invoiceCostTotals(items: readonly DocumentItem[]): Promise<CostSummary> {
  return (await collectAnnexData(items)).costSummary;
}

export function invoicePrintAdapter(
  invoice: Invoice,
  itemCount: number,
  customers: readonly Customer[],
  letterheadMode: string,
): PrintDocumentAdapter {
  const customer = customers.find((entry) => entry.id === invoice.customerId) ?? null;
  const printed: PrintedInvoice = invoice;

  async function storedItems(): Promise<InvoiceItem[]> {
    const items = await listInvoiceItems(invoice.id);
    if (items.length === 0) throw new Error(NO_STORED_INVOICE_ITEMS);
    return items;
  }

  // Preview and PDF: every chosen annex must have something to show; any of
  // the five calculated choices needs a material basis.
  async function prepareDocument(chosen: DocumentPrintOptions) {
    const stored = await storedItems();
    const measurements = chosen.showMeasurements
      ? await loadDocumentMeasurements(stored, await storedMeasurements(invoice.id), NO_INVOICE_MEASUREMENTS)
      : {};
    const annex = wantsAnnexData(chosen) ? await buildDocumentAnnexData(stored, { ...chosen, showMaterialList: true }) : null;
    return [
      printed,
      stored,
      customer,
      letterheadMode,
      chosen,
      measurements,
      annex?.materialRows ?? [],
      annex?.costSummary ?? NO_TOTALS,
      annex?.workTimeRows ?? [],
    ] as const;
  }

  return {
    key: invoice.id,
    subtitle: `Rechnung Nr. ${invoice.invoiceNumber} · ${itemCount} Position(en)`,
    priceHint: "Einzelpreise, Positionssummen, Netto, MwSt. und Rechnungsbetrag",
    extraCheckboxes: INVOICE_TOTAL_CHECKBOXES,
    printLabel: "Drucken",
    printBusyLabel: "Druck läuft\u2026",
    previewFirst: true,
    pdfFailurePrefix: "PDF konnte nicht erstellt werden:",
    previewTitle: "Rechnungsvorschau",
    previewSubtitle: "PDF-Vorschau des Rechnungsdokuments",
    savePdf: async (chosen) =>
      (await exportInvoicePdf(...(await prepareDocument(chosen)))) ? `Rechnung Nr. ${invoice.invoiceNumber} wurde als PDF gespeichert.` : null,
    previewHtml: async (chosen) => buildInvoiceHtml(...(await prepareDocument(chosen))),
    // A direct print refuses nothing: no annex check, never a material list
    // or work plan, totals only when asked for.
    directPrintHtml: async (chosen) => {
      const stored = await listInvoiceItems(invoice.id);
      const measurements: Record<string, MeasurementRow[]> = {};
      if (chosen.showMeasurements) {
        const rowsOf = await storedMeasurements(invoice.id);
        for (const item of stored) measurements[item.id] = await rowsOf(item.id);
      }
      const totals = chosen.showLaborTotal || chosen.showMaterialTotal ? await invoiceCostTotals(stored) : NO_TOTALS;
      return buildInvoiceHtml(printed, stored, customer, letterheadMode, chosen, measurements, [], totals, []);
    },
    sentText: (printer, answer) => `Rechnung Nr. ${invoice.invoiceNumber} wurde an ${printer} gesendet. ${answer}`,
    saveSheet: async () => {
      const stored = await storedItems();
      const measurements = await loadDocumentMeasurements(stored, await storedMeasurements(invoice.id), NO_INVOICE_MEASUREMENTS);
      return exportInvoiceMeasurementSheet(printed, stored, measurements, customer, letterheadMode);
    },
    saveEInvoice: async () => {
      if (!customer) throw new Error(EINVOICE_CUSTOMER_MISSING);
      const stored = await listInvoiceItems(invoice.id);
      const prepared = prepareEInvoice(invoice, stored, eInvoiceBuyerOf(customer), eInvoiceSellerOf(await getCompanySettings()));
      if (prepared.state === "blocked") throw new Error(prepared.check.errors.join(", "));
      const html = await buildInvoiceHtml(printed, stored, customer, letterheadMode, EINVOICE_DOCUMENT_OPTIONS, {}, [], NO_TOTALS, []);
      const target = await choosePdfPath(`Rechnung-${invoice.invoiceNumber}.pdf`);
      if (target === null) return null;
      const outcome = zugferdOutcome(await createZugferdPdf(html, prepared.xml, target, "EN16931"));
      const info = `ZUGFeRD E-Rechnung Nr. ${invoice.invoiceNumber} wurde gespeichert.`;
      if (outcome.success) return { info };
      // The file exists but is no valid archive PDF: say so beside the report.
      const error = outcome.details.startsWith(outcome.message) ? outcome.details : `${outcome.message} ${outcome.details}`;
      return { info, error };
    },
  };
}

// "Aufmaßblatt / Anlage" of the editor: the items as edited, with the rows
// stored for them; items without stored rows are left out.
export async function exportEditorMeasurementSheet(
  invoice: Invoice,
  items: readonly DocumentItem[],
  customers: readonly Customer[],
  letterheadMode: string,
): Promise<boolean> {
  const measurements: Record<string, MeasurementRow[]> = {};
  const rowsOf = await storedMeasurements(invoice.id);
  for (const item of items) {
    const rows = await rowsOf(item.id);
    if (rows.length > 0) measurements[item.id] = rows;
  }
  const customer = customers.find((entry) => entry.id === invoice.customerId) ?? null;
  return exportInvoiceMeasurementSheet(invoice, items, measurements, customer, letterheadMode);
}

// --- the invoice list ----------------------------------------------------------

export const INVOICE_LIST_TITLE = "Rechnungsliste";
export const INVOICE_LIST_PDF_NAME = "rechnungsliste.pdf";
const DASH = "—";

export function invoiceReportRows<Listed extends InvoiceListEntry>(shown: readonly Listed[]): Listed[] {
  return [...shown].sort((a, b) => a.invoiceNumber - b.invoiceNumber);
}

export const invoiceReportColumns: ListReportColumn<InvoiceListEntry>[] = [
  { label: "Nr.", value: (invoice) => String(invoice.invoiceNumber) },
  { label: "Bezeichnung", value: (invoice) => invoice.title || DASH },
  { label: "Kunde", value: (invoice) => invoice.customerName || DASH },
  { label: "Rechnungsdatum", value: (invoice) => formatDisplayDate(invoice.invoiceDate) },
  { label: "Fällig", value: (invoice) => formatDisplayDate(invoice.dueDate) },
  { label: "Status", value: (invoice) => (invoice.status ? invoiceStatusLabel(listedStatus(invoice)) : DASH) },
];

const countFormat = new Intl.NumberFormat("de-DE");

export interface InvoicesPrintWindowProps {
  shown: readonly InvoiceListEntry[];
  printer: string;
  onPrinterChange: Dispatch<SetStateAction<string>>;
  onClose: () => void;
}

export function InvoicesPrintWindow({ shown, printer, onPrinterChange, onClose }: InvoicesPrintWindowProps) {
  const rows = invoiceReportRows(shown);
  return (
    <DocumentListPrintWindow
      rows={rows}
      title={INVOICE_LIST_TITLE}
      pdfName={INVOICE_LIST_PDF_NAME}
      columns={invoiceReportColumns}
      heading="Rechnungsliste drucken"
      count={`${countFormat.format(rows.length)} Rechnung(en)`}
      note="Gedruckt werden alle aktuell gefilterten Rechnungen."
      texts={{
        logName: INVOICE_LIST_TITLE,
        emptySave: "Es sind keine Rechnungen zum Speichern vorhanden.",
        emptyPrint: "Es sind keine Rechnungen zum Drucken vorhanden.",
        saved: "Rechnungsliste wurde als PDF gespeichert.",
        sent: (_target, answer) => answer || "Rechnungsliste wurde an den Drucker übergeben.",
        saveFailed: "PDF konnte nicht gespeichert werden",
        printFailed: "Rechnungsliste konnte nicht gedruckt werden",
        printFailedText: documentListPrintFailure("Rechnungsliste konnte nicht gedruckt werden."),
        ...documentListPrinterTexts(),
      }}
      printer={printer}
      onPrinterChange={onPrinterChange}
      onClose={onClose}
    />
  );
}
