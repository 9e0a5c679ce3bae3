import type { Invoice } from "../invoices/invoices";
import { escapeHtml, formatDisplayDate } from "../../lib/format";
import { ATTACHMENT_CSS, buildDocumentAttachments } from "./documentAttachments";
import {
  FRAME_CSS,
  NO_COST_SUMMARY,
  buildDocumentFooterHtml,
  buildLetterTop,
  closingTextHtml,
  documentHead,
  euroText,
  finiteNumber,
  isCustomerVariant,
  itemTableHtml,
  plainNumberText,
  printedTotals,
  recipientTranslate,
  senderTranslate,
  textBlockHtml,
  totalsHtml,
  type CostSummary,
  type DocumentCustomer,
  type DocumentPrintOptions,
  type MaterialListRow,
  type MeasurementsByItem,
  type PrintedItem,
  type WorkTimeRow,
} from "./documentHtmlHelpers";
import type { PrintAlignment } from "../../documents/documentSettingsStore";
import { escapeBreakingLongWords } from "../../documents/longWords";
import { savePdfDialog } from "../../documents/pdfExportBridge";
import { eurosToCents } from "../../lib/money";

// The printed invoice: the frame of the quote with its own address window
// (moved up into the letter paper's window), dates, payment terms, cost
// shares and a footer that is there even when no footer text is set.

export type PrintedInvoice = Pick<
  Invoice,
  "invoiceNumber" | "projectId" | "title" | "description" | "headerText" | "closingText" | "invoiceDate" | "dueDate" | "paymentTerms" | "vatRate"
>;

export function invoiceCss(alignment: PrintAlignment): string {
  return `${FRAME_CSS}.window-space { height: 20mm; }
.sender-window { font-size: 8pt; height: 8mm; margin-left: 5mm; position: relative; top: -25mm; transform: ${senderTranslate(alignment)}; }
.meta { display: flex; flex-direction: row; justify-content: space-between; padding-top: 0; margin-bottom: 28px; }
.customer { line-height: 1.55; margin-left: 10mm; position: relative; top: -25mm; transform: ${recipientTranslate(alignment)}; }
.note { margin-top: 34px; white-space: pre-wrap; }
td { padding: 9px 8px; border-bottom: 1px solid #000000; }
.cost-totals { margin-left: auto; width: 290px; margin-top: 14px; border-top: 1px solid #000000; padding-top: 6px; }
.cost-totals > div { display: flex; flex-direction: row; justify-content: space-between; padding: 4px 0; }
.footer { position: fixed; bottom: 0; left: 0; right: 0; border-top: 1px solid #000000; padding-top: 5px; font-size: 9pt; display: flex; flex-direction: row; justify-content: space-between; }
.worktime-attachment h1 { margin: 0 0 6px; font-size: 22px; }
${ATTACHMENT_CSS}`;
}

// The footer text, or the fallback naming the document, so every printed
// page says which invoice it belongs to.
export async function footerOrFallback(leftText: string, invoiceNumber: unknown): Promise<string> {
  const footer = await buildDocumentFooterHtml();
  if (footer !== "") return footer;
  return `<div class="footer"><span>${escapeHtml(leftText)}</span><span>Rechnung Nr. ${escapeHtml(invoiceNumber)}</span></div>`;
}

function costSharesHtml(options: DocumentPrintOptions, summary: CostSummary): string {
  if (!options.showLaborTotal && !options.showMaterialTotal) return "";
  // Rounded before printing, as in the cost overview.
  const line = (label: string, euros: unknown) => `<div><span>${label}</span><span>${euroText(eurosToCents(finiteNumber(euros)))}</span></div>`;
  return (
    `<div class="cost-totals">` +
    (options.showLaborTotal ? line("Gesamter Lohnanteil", summary.laborTotal) : "") +
    (options.showMaterialTotal ? line("Gesamter Materialanteil", summary.materialTotal) : "") +
    `</div>`
  );
}

export async function buildInvoiceHtml(
  invoice: PrintedInvoice,
  items: readonly PrintedItem[],
  customer: DocumentCustomer | null | undefined,
  letterheadMode: string,
  options: DocumentPrintOptions = {},
  measurements: MeasurementsByItem = {},
  materialRows: readonly MaterialListRow[] = [],
  costSummary: CostSummary = NO_COST_SUMMARY,
  workTimeRows: readonly WorkTimeRow[] = [],
): Promise<string> {
  const terms = invoice.paymentTerms ? `<br>Zahlungsbedingungen: ${escapeHtml(invoice.paymentTerms)}` : "";
  const top = await buildLetterTop("invoice", letterheadMode, options, customer, { projectId: invoice.projectId }, {
    heading: `Rechnung ${invoice.invoiceNumber}`,
    details:
      `<div>Rechnungsdatum: ${escapeHtml(formatDisplayDate(invoice.invoiceDate))}<br>` +
      `Fälligkeitsdatum: ${escapeHtml(formatDisplayDate(invoice.dueDate))}${terms}</div>`,
    leftAligned: true,
  });
  const footer = options.showFooter === false ? "" : await footerOrFallback("Lasuro-Ruvuva \u00b7 Rechnungsdruck", invoice.invoiceNumber);
  const customerVariant = isCustomerVariant(options);
  const totals = printedTotals(items, invoice.vatRate);
  return (
    documentHead(`Rechnung ${invoice.invoiceNumber ?? ""}`, invoiceCss(top.alignment)) +
    `<body>${top.html}<h2>${escapeBreakingLongWords(invoice.title)}</h2>` +
    textBlockHtml("note", invoice.headerText) +
    textBlockHtml("note", invoice.description, true) +
    itemTableHtml(items, { customerVariant, quantityText: plainNumberText, keepLineBreaks: false, lineCents: totals.lineCents }) +
    (customerVariant ? totalsHtml(totals, invoice.vatRate, "Gesamtbetrag") : "") +
    costSharesHtml(options, costSummary) +
    closingTextHtml(invoice.closingText) +
    footer +
    buildDocumentAttachments(options, items, measurements, materialRows, costSummary, workTimeRows) +
    `</body></html>`
  );
}

export function invoicePdfFileName(invoice: Pick<PrintedInvoice, "invoiceNumber">): string {
  return `Rechnung-${invoice.invoiceNumber}.pdf`;
}

export async function exportInvoicePdf(...args: Parameters<typeof buildInvoiceHtml>): Promise<boolean> {
  const html = await buildInvoiceHtml(...args);
  return savePdfDialog(invoicePdfFileName(args[0]), html);
}
