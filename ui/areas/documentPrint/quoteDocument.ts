import type { Quote } from "../quotes/quotes";
import { escapeHtml, formatDisplayDate } from "../../lib/format";
import { ATTACHMENT_CSS, buildDocumentAttachments } from "./documentAttachments";
import {
  FRAME_CSS,
  NO_COST_SUMMARY,
  buildDocumentFooterHtml,
  buildLetterTop,
  closingTextHtml,
  documentHead,
  germanQuantity,
  isCustomerVariant,
  itemTableHtml,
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

// The printed quote. Settings (letterhead, footer, alignment, company data,
// projects) are read anew for every document, so a change on the settings
// page shows in the next printout without a restart.

export type PrintedQuote = Pick<
  Quote,
  "id" | "quoteNumber" | "title" | "description" | "headerText" | "closingText" | "validUntil" | "vatRate"
> & { projectId?: string | null };

export function quoteCss(alignment: PrintAlignment): string {
  return `${FRAME_CSS}.sender-window { font-size: 8pt; height: 8mm; margin-left: 20mm; transform: ${senderTranslate(alignment)}; }
.meta { display: flex; flex-direction: row; justify-content: space-between; margin-bottom: 28px; }
.customer { line-height: 1.55; margin-left: 20mm; transform: ${recipientTranslate(alignment)}; }
.title { text-align: right; }
.document-description { margin: 18px 0 24px; white-space: pre-wrap; }
td { padding: 9px 8px; border-bottom: 1px solid #000000; vertical-align: top; }
.description { white-space: pre-wrap; }
${ATTACHMENT_CSS}`;
}

export async function buildQuoteHtml(
  quote: PrintedQuote,
  items: readonly PrintedItem[],
  customer: DocumentCustomer | null | undefined,
  letterheadMode: string,
  options: DocumentPrintOptions = {},
  measurements: MeasurementsByItem = {},
  materialRows: readonly MaterialListRow[] = [],
  costSummary: CostSummary = NO_COST_SUMMARY,
  workTimeRows: readonly WorkTimeRow[] = [],
): Promise<string> {
  const validUntil = quote.validUntil ? `<div>Gültig bis: ${escapeHtml(formatDisplayDate(quote.validUntil))}</div>` : "";
  const top = await buildLetterTop("quote", letterheadMode, options, customer, { projectId: quote.projectId, quoteId: quote.id }, {
    heading: `Angebot ${quote.quoteNumber}`,
    details: validUntil,
  });
  const footer = options.showFooter === false ? "" : await buildDocumentFooterHtml();
  const customerVariant = isCustomerVariant(options);
  const totals = printedTotals(items, quote.vatRate);
  return (
    documentHead(`Angebot ${quote.quoteNumber ?? ""}`, quoteCss(top.alignment)) +
    `<body>${top.html}<h2>${escapeBreakingLongWords(quote.title)}</h2>` +
    textBlockHtml("document-description", quote.headerText) +
    textBlockHtml("document-description", quote.description, true) +
    itemTableHtml(items, { customerVariant, quantityText: germanQuantity, keepLineBreaks: true, lineCents: totals.lineCents }) +
    (customerVariant ? totalsHtml(totals, quote.vatRate, "Angebotssumme") : "") +
    closingTextHtml(quote.closingText) +
    buildDocumentAttachments(options, items, measurements, materialRows, costSummary, workTimeRows) +
    footer +
    `</body></html>`
  );
}

export function quotePdfFileName(quote: Pick<PrintedQuote, "quoteNumber">): string {
  return `Angebot-${quote.quoteNumber}.pdf`;
}

// False when the user cancelled the save dialog.
export async function exportQuotePdf(...args: Parameters<typeof buildQuoteHtml>): Promise<boolean> {
  const html = await buildQuoteHtml(...args);
  return savePdfDialog(quotePdfFileName(args[0]), html);
}
