import { escapeHtml, formatDisplayDate } from "../../lib/format";
import { TOTAL_LINE_CSS, buildMeasurementAttachment, measurementBlocks, measurementHeading, measurementTableHtml, measurementTotalHtml } from "./documentAttachments";
import {
  buildDocumentFooterHtml,
  documentHead,
  documentHeaderHtml,
  recipientLinesHtml,
  type DocumentCustomer,
  type MeasurementsByItem,
  type PrintedItem,
} from "./documentHtmlHelpers";
import { footerOrFallback, type PrintedInvoice } from "./invoiceDocument";
import type { PrintedQuote } from "./quoteDocument";
import { LONG_WORD_CSS } from "../../documents/longWords";
import { savePdfDialog } from "../../documents/pdfExportBridge";

// The quantity take-off of a quote or an invoice as a PDF of its own, without
// prices. Nothing to print fails before any dialog opens.

export const NO_QUOTE_MEASUREMENTS = "Für dieses Angebot ist kein Aufmaß vorhanden.";
export const NO_INVOICE_MEASUREMENTS = "Für diese Rechnung ist kein Aufmaß vorhanden.";

const SHEET_TABLE_CSS = `
table { width: 100%; border-collapse: collapse; }
th { background: #f3f4f6; text-align: left; padding: 7px; border-bottom: 1px solid #d1d5db; font-size: 9pt; }
td { padding: 7px; border-bottom: 1px solid #e5e7eb; vertical-align: top; }
.r { text-align: right; }
${LONG_WORD_CSS}`;

const QUOTE_SHEET_CSS = `
@page { size: A4; margin: 16mm; }
body { font-family: Arial, sans-serif; color: #111827; font-size: 10.5pt; }
.measurement-attachment h1 { margin: 0 0 6px; font-size: 22px; }
.measurement-note { color: #6b7280; margin: 0 0 22px; }
.measurement-position { margin-bottom: 28px; break-inside: avoid; page-break-inside: avoid; }
.measurement-position h3 { margin: 0 0 8px; font-size: 12pt; }
${SHEET_TABLE_CSS}
.measurement-formula { white-space: pre-wrap; font-family: monospace; }
.measurement-total { width: 280px; margin: 8px 0 0 auto; padding-top: 7px; border-top: 2px solid #111827; display: flex; flex-direction: row; justify-content: space-between; }
${TOTAL_LINE_CSS}
`;

const INVOICE_SHEET_CSS = `
@page { size: A4; margin: 16mm; }
* { box-sizing: border-box; }
body { font-family: Arial, sans-serif; color: #111827; font-size: 10.5pt; }
.preprinted-space { height: 42mm; }
.meta { display: flex; flex-direction: row; justify-content: space-between; margin-bottom: 28px; }
.customer { line-height: 1.55; }
.title { text-align: right; }
.title h1 { margin: 0 0 8px; font-size: 23px; }
.title div { color: #4b5563; }
.position { margin: 0 0 28px; break-inside: avoid; page-break-inside: avoid; }
.position h2 { font-size: 13pt; margin: 0 0 10px; }
${SHEET_TABLE_CSS}
.formula { white-space: pre-wrap; font-family: monospace; }
.position-total { margin-left: auto; width: 280px; display: flex; flex-direction: row; justify-content: space-between; padding-top: 8px; border-top: 2px solid #111827; margin-top: 8px; }
${TOTAL_LINE_CSS}
.footer { position: fixed; margin-top: 25mm; left: 0; right: 0; border-top: 1px solid #e5e7eb; padding-top: 5px; font-size: 9pt; color: #6b7280; display: flex; flex-direction: row; justify-content: space-between; }
`;

// The quote's sheet: its measurement section (the one the quote document
// would carry) and the footer, without letterhead, address or prices.
export async function buildQuoteMeasurementSheetHtml(
  quote: Pick<PrintedQuote, "quoteNumber">,
  items: readonly PrintedItem[],
  measurements: MeasurementsByItem,
): Promise<string> {
  const section = buildMeasurementAttachment(items, measurements);
  if (section === "") throw new Error(NO_QUOTE_MEASUREMENTS);
  const footer = await buildDocumentFooterHtml();
  return `${documentHead(`Aufmaßblatt Angebot ${quote.quoteNumber ?? ""}`, QUOTE_SHEET_CSS)}<body>${section}${footer}</body></html>`;
}

export async function exportQuoteMeasurementSheet(
  quote: Pick<PrintedQuote, "quoteNumber">,
  items: readonly PrintedItem[],
  measurements: MeasurementsByItem,
  _customer?: DocumentCustomer | null,
  _letterheadMode?: string,
): Promise<boolean> {
  const html = await buildQuoteMeasurementSheetHtml(quote, items, measurements);
  return savePdfDialog(`Aufmass-Angebot-${quote.quoteNumber}.pdf`, html);
}

export async function buildInvoiceMeasurementSheetHtml(
  invoice: Pick<PrintedInvoice, "invoiceNumber" | "invoiceDate">,
  items: readonly PrintedItem[],
  measurements: MeasurementsByItem,
  customer: DocumentCustomer | null | undefined,
  letterheadMode: string,
): Promise<string> {
  const blocks = measurementBlocks(items, measurements);
  if (blocks.length === 0) throw new Error(NO_INVOICE_MEASUREMENTS);
  const header = await documentHeaderHtml(letterheadMode === "digital" ? "digital" : "preprinted", { showHeader: true });
  const body = blocks
    .map(
      (block) =>
        `<div class="position"><h2>${measurementHeading(block)}</h2>` +
        measurementTableHtml(block.rows, "formula") +
        measurementTotalHtml(block, "position-total") +
        `</div>`,
    )
    .join("");
  const footer = await footerOrFallback("Lasuro-Ruvuva \u00b7 Aufmaßblatt", invoice.invoiceNumber);
  return (
    documentHead(`Aufmaßblatt Rechnung ${invoice.invoiceNumber ?? ""}`, INVOICE_SHEET_CSS) +
    `<body>${header}<div class="meta"><div class="customer">${recipientLinesHtml(customer, false)}</div>` +
    `<div class="title"><h1>Aufmaßblatt</h1><div>Rechnung Nr. ${escapeHtml(invoice.invoiceNumber)}<br>` +
    `Rechnungsdatum: ${escapeHtml(formatDisplayDate(invoice.invoiceDate))}</div></div></div>` +
    `${body}${footer}</body></html>`
  );
}

export async function exportInvoiceMeasurementSheet(
  invoice: Pick<PrintedInvoice, "invoiceNumber" | "invoiceDate">,
  items: readonly PrintedItem[],
  measurements: MeasurementsByItem,
  customer: DocumentCustomer | null | undefined,
  letterheadMode: string,
): Promise<boolean> {
  const html = await buildInvoiceMeasurementSheetHtml(invoice, items, measurements, customer, letterheadMode);
  return savePdfDialog(`Aufmass-Rechnung-${invoice.invoiceNumber}.pdf`, html);
}
