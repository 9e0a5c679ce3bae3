import { getCompanySettings } from "../../db/companySettings";
import type { Customer } from "../customers/customers";
import type { DocumentItem, MeasurementRow } from "../quotes/documentItems";
import { listProjects } from "../projects/projects";
import { escapeHtml, formatEuro } from "../../lib/format";
import { formatGermanNumber } from "../../lib/germanNumber";
import { centsToEuros, documentTotals, type DocumentTotals } from "../../lib/money";
import { escapeBreakingLongWords, LONG_WORD_CSS } from "../../documents/longWords";
import { getFooterText, getLetterheadHtml, getPrintAlignment, type PrintAlignment } from "../../documents/documentSettingsStore";

// The frame every printed business document shares: print options, letterhead,
// address window, customer and project lines, item rows, totals and footer.
// The documents are HTML text for the native converter; every value taken
// from a record is escaped here, and every number is checked, because a REAL
// column of SQLite keeps any text an edited archive puts there.

export type DocumentVariant = "customer" | "blank";

export interface DocumentPrintOptions {
  variant?: DocumentVariant;
  showHeader?: boolean;
  showFooter?: boolean;
  showMeasurements?: boolean;
  showMaterialList?: boolean;
  showCostSummary?: boolean;
  showWorkTimeSummary?: boolean;
  showLaborTotal?: boolean;
  showMaterialTotal?: boolean;
}

export interface CostSummary {
  materialTotal: number;
  laborTotal: number;
}

export interface MaterialListRow {
  materialId?: string;
  name: string;
  quantity: number;
  unit: string;
}

export interface WorkTimeRow {
  description: string;
  quantity: number;
  unit: string;
  hours: number;
}

// The rows of each item, in their stored order, by item id.
export type MeasurementsByItem = Readonly<Record<string, readonly MeasurementRow[] | undefined>>;

// What a document reads of an item; quote and invoice items both have it.
export type PrintedItem = Pick<DocumentItem, "id" | "itemType" | "description" | "quantity" | "unit" | "unitPrice">;

export type DocumentCustomer = Pick<
  Customer,
  "type" | "company" | "salutation" | "firstName" | "lastName" | "street" | "houseNumber" | "postalCode" | "city" | "customerNumber"
>;

export const NO_COST_SUMMARY: CostSummary = { materialTotal: 0, laborTotal: 0 };

// A value that is no finite number (missing, NaN, or text from the database)
// prints and counts as 0.
export function finiteNumber(value: unknown): number {
  if (value === null || value === undefined || value === "" || typeof value === "boolean") return 0;
  const number = typeof value === "number" ? value : Number(value);
  return Number.isFinite(number) && number !== 0 ? number : 0;
}

// The number with the decimals it has, as plain number text: a decimal
// point and no grouping (2.5, 1234.5). The invoice prints its quantities so,
// and the annexes their measures and work-time quantities; at most six
// decimals, so a sum's binary remainder (8.271000000000001) never shows.
export function plainNumberText(value: unknown): string {
  return escapeHtml(formatGermanNumber(finiteNumber(value), 6, 0, false).replace(",", "."));
}

function groupThousands(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ".");
}

// German number text with `decimals` places; `trim` drops trailing zeros.
function germanNumber(value: unknown, decimals: number, trim: boolean): string {
  let fixed = finiteNumber(value).toFixed(decimals);
  if (/^-0\.?0*$/.test(fixed)) fixed = fixed.slice(1);
  const negative = fixed.startsWith("-");
  let [whole, fraction = ""] = (negative ? fixed.slice(1) : fixed).split(".");
  if (trim) fraction = fraction.replace(/0+$/, "");
  // toFixed answers in exponent form from 1e21 on; that text is shown as it is.
  if (!/^\d+$/.test(whole)) return escapeHtml(fixed);
  return `${negative ? "-" : ""}${groupThousands(whole)}${fraction ? `,${fraction}` : ""}`;
}

// 1.234,5: grouping dots, decimal comma, at most three decimals.
export function germanQuantity(value: unknown): string {
  return germanNumber(value, 3, true);
}

// 1.234,500: exactly three decimals.
export function germanThreeDecimals(value: unknown): string {
  return germanNumber(value, 3, false);
}

export function euroText(cents: number): string {
  return escapeHtml(formatEuro(centsToEuros(cents)));
}

// Net, VAT and gross of the printed lines: each line to the cent first, so
// the printed figures add up (text rows count with whatever they hold, as in
// the item editor).
export function printedTotals(items: readonly PrintedItem[], vatRate: unknown): DocumentTotals {
  return documentTotals(
    items.map((item) => ({ quantity: finiteNumber(item.quantity), unitPrice: finiteNumber(item.unitPrice) })),
    finiteNumber(vatRate),
  );
}

export function isCustomerVariant(options: DocumentPrintOptions): boolean {
  return options.variant !== "blank";
}

// Line breaks of a footer or a description as "<br>", the text escaped.
export function escapeWithBreaks(text: unknown): string {
  return escapeBreakingLongWords(text).replace(/\r\n|\r|\n/g, "<br>");
}

export function firstLine(text: unknown): string {
  return String(text ?? "").split(/\r\n|\r|\n/)[0];
}

const FOOTER_STYLE =
  "position:fixed; left:0; right:0; bottom:-10mm; width:100%; border-top:1px solid #000000; padding-top:5px; " +
  "font-size:9pt; font-weight:500; line-height:1.35; color:#000000; text-align:center; display:block";

// The footer stands in the page's bottom margin, its foot 6 mm above the
// paper's edge. The documents' 16 mm margin holds two lines; a longer footer
// would lie over the last lines of every page, so the margin grows with it.
// Lines are counted as written, a long one as wrapping every 100 characters.
const DOCUMENT_MARGIN_MM = 16;
const FOOTER_FOOT_MM = 6;
const FOOTER_LINE_MM = 4.3; // 9 pt × 1.35
const FOOTER_RULE_MM = 1.6; // padding and rule above the text
const FOOTER_WRAP_CHARS = 100;

export function footerMarginMm(text: string): number {
  const lines = text.split(/\r\n|\r|\n/).reduce((sum, line) => sum + Math.max(1, Math.ceil(line.length / FOOTER_WRAP_CHARS)), 0);
  const needed = FOOTER_FOOT_MM + FOOTER_RULE_MM + lines * FOOTER_LINE_MM + 1;
  return Math.max(DOCUMENT_MARGIN_MM, Math.ceil(needed));
}

// The footer text at the foot of every page, or "" when none is set.
export async function buildDocumentFooterHtml(): Promise<string> {
  const text = (await getFooterText()).trim();
  if (text === "") return "";
  const margin = footerMarginMm(text);
  if (margin === DOCUMENT_MARGIN_MM) return `<div class="document-footer" style="${FOOTER_STYLE}">${escapeWithBreaks(text)}</div>`;
  const style = FOOTER_STYLE.replace("bottom:-10mm", `bottom:-${margin - FOOTER_FOOT_MM}mm`);
  return `<style>@page { margin-bottom: ${margin}mm; }</style><div class="document-footer" style="${style}">${escapeWithBreaks(text)}</div>`;
}

export function getDocumentLetterhead(): Promise<string> {
  return getLetterheadHtml();
}

// The stored letterhead comes from an editor or a loaded file and may be
// broken: an unclosed comment or hidden block would swallow the whole
// document after it. Parsed as a fragment and written back, it closes
// everything it opened; the stored value itself stays as it is.
export function wellFormedFragment(html: string): string {
  if (html === "") return "";
  const template = document.createElement("template");
  template.innerHTML = html;
  return template.innerHTML;
}

// Letterhead (digital) or the free space of preprinted paper, or nothing.
export async function documentHeaderHtml(letterheadMode: string, options: DocumentPrintOptions): Promise<string> {
  if (options.showHeader === false) return "";
  if (letterheadMode === "digital") {
    return wellFormedFragment(await getDocumentLetterhead());
  }
  return `<div class="preprinted-space"></div>`;
}

function joinTrimmed(parts: readonly unknown[]): string {
  return parts
    .map((part) => String(part ?? ""))
    .join(" ")
    .trim();
}

export async function senderLineHtml(): Promise<string> {
  const company = await getCompanySettings();
  const parts = [
    String(company.companyName ?? ""),
    joinTrimmed([company.street, company.houseNumber]),
    joinTrimmed([company.postalCode, company.city]),
  ].filter((part) => part !== "");
  return escapeHtml(parts.join(" \u00b7 "));
}

// `withSalutation` false leaves the salutation out (the measurement sheet).
export function recipientLinesHtml(customer: DocumentCustomer | null | undefined, withSalutation = true): string {
  if (!customer) return "";
  const name =
    customer.type === "company"
      ? String(customer.company ?? "").trim()
      : joinTrimmed(withSalutation ? [customer.salutation, customer.firstName, customer.lastName] : [customer.firstName, customer.lastName]);
  return [name, joinTrimmed([customer.street, customer.houseNumber]), joinTrimmed([customer.postalCode, customer.city])]
    .filter((line) => line !== "")
    .map((line) => escapeBreakingLongWords(line))
    .join("<br>");
}

export interface ProjectLines {
  customerLine: string;
  projectLine: string;
}

// With a project id the project it names; without, the newest project made
// from the quote. Both lines are escaped HTML, or "".
export async function documentProjectLines(
  customer: Pick<Customer, "customerNumber"> | null | undefined,
  projectId: string | null | undefined,
  quoteId?: string | null,
): Promise<ProjectLines> {
  const number = customer?.customerNumber;
  const customerLine = number === null || number === undefined || String(number) === "" ? "" : `Kunde: ${escapeHtml(number)}`;
  let projectLine = "";
  if (projectId || quoteId) {
    const projects = [...(await listProjects())].sort((a, b) => finiteNumber(b.projectNumber) - finiteNumber(a.projectNumber));
    const match = projectId ? projects.find((p) => p.id === projectId) : projects.find((p) => p.quoteId === quoteId);
    if (match) projectLine = `Projekt: ${escapeHtml(match.projectNumber)}`;
  }
  return { customerLine, projectLine };
}

export function documentNumbersHtml(lines: ProjectLines): string {
  const inner = [lines.customerLine, lines.projectLine]
    .filter((line) => line !== "")
    .map((line) => `<div>${line}</div>`)
    .join("");
  return `<div class="document-numbers">${inner}</div>`;
}

// The translate() of an address line; the offsets come checked from the store.
export function translateMm(x: number, y: number): string {
  return `translate(${finiteNumber(x)}mm, ${finiteNumber(y)}mm)`;
}

export function senderTranslate(alignment: PrintAlignment): string {
  return translateMm(alignment.senderX, alignment.senderY);
}

export function recipientTranslate(alignment: PrintAlignment): string {
  return translateMm(alignment.recipientX, alignment.recipientY);
}

export interface ItemTableOptions {
  customerVariant: boolean;
  // Quote: German number and kept line breaks; invoice: plain number, one line.
  quantityText: (value: unknown) => string;
  keepLineBreaks: boolean;
  lineCents: readonly number[];
}

export function itemTableHtml(items: readonly PrintedItem[], table: ItemTableOptions): string {
  const columns = table.customerVariant ? 6 : 4;
  const head =
    `<tr><th>Pos.</th><th>Leistung / Material</th><th class="r">Menge</th><th>Einheit</th>` +
    (table.customerVariant ? `<th class="r">Einzelpreis</th><th class="r">Summe</th>` : "") +
    `</tr>`;
  let number = 0;
  const rows = items.map((item, index) => {
    if (item.itemType === "text") {
      return (
        `<tr class="text-row"><td colspan="${columns}" style="padding:10px 0 4px 0">` +
        `<div style="margin-left:58px; text-align:left; font-weight:500; white-space:pre-wrap">${escapeBreakingLongWords(item.description)}</div></td></tr>`
      );
    }
    number += 1;
    const description = table.keepLineBreaks ? String(item.description ?? "") : String(item.description ?? "").replace(/\r\n|\r|\n/g, " ");
    const prices = table.customerVariant
      ? `<td class="r">${escapeHtml(formatEuro(finiteNumber(item.unitPrice)))}</td><td class="r">${euroText(table.lineCents[index] ?? 0)}</td>`
      : "";
    return (
      `<tr><td>${number}</td><td class="description">${escapeBreakingLongWords(description)}</td>` +
      `<td class="r">${table.quantityText(item.quantity)}</td><td>${escapeBreakingLongWords(item.unit)}</td>${prices}</tr>`
    );
  });
  return `<table class="items"><thead>${head}</thead><tbody>${rows.join("")}</tbody></table>`;
}

export function totalsHtml(totals: DocumentTotals, vatRate: unknown, grossLabel: string): string {
  return (
    `<div class="totals">` +
    `<div><span>Netto</span><span>${euroText(totals.netCents)}</span></div>` +
    `<div><span>MwSt. (${plainNumberText(vatRate)} %)</span><span>${euroText(totals.vatCents)}</span></div>` +
    `<div class="gross"><span>${grossLabel}</span><span>${euroText(totals.grossCents)}</span></div>` +
    `</div>`
  );
}

export function closingTextHtml(text: unknown): string {
  if (String(text ?? "").trim() === "") return "";
  return `<div class="closing-text" style="margin-top:22px; white-space:pre-wrap; line-height:1.5">${escapeBreakingLongWords(text)}</div>`;
}

export interface LetterTop {
  alignment: PrintAlignment;
  // Header, address window, recipient and title block.
  html: string;
}

// The top of a letter: what quote and invoice share up to their title. The
// settings are read anew for every document.
export async function buildLetterTop(
  kind: "quote" | "invoice",
  letterheadMode: string,
  options: DocumentPrintOptions,
  customer: DocumentCustomer | null | undefined,
  project: { projectId: string | null | undefined; quoteId?: string | null },
  title: { heading: string; details: string; leftAligned?: boolean },
): Promise<LetterTop> {
  const alignment = await getPrintAlignment(kind);
  const header = await documentHeaderHtml(letterheadMode, options);
  const sender = await senderLineHtml();
  const lines = await documentProjectLines(customer, project.projectId ?? null, project.quoteId);
  const titleStyle = title.leftAligned ? ' style="text-align:left"' : "";
  return {
    alignment,
    html:
      `${header}<div class="window-space"></div><div class="sender-window">${sender}</div>` +
      `<div class="meta"><div class="customer">${recipientLinesHtml(customer)}</div>` +
      `<div class="title"${titleStyle}><h1>${escapeHtml(title.heading)}</h1>${documentNumbersHtml(lines)}${title.details}</div></div>`,
  };
}

// A text of the record in a block that keeps its line breaks, or "".
export function textBlockHtml(className: string, text: unknown, blankCounts = false): string {
  const value = String(text ?? "");
  if (value === "" || (!blankCounts && value.trim() === "")) return "";
  return `<div class="${className}">${escapeBreakingLongWords(value)}</div>`;
}

// The rules quote and invoice share; each adds its own address window.
export const FRAME_CSS = `
@page { size: A4; margin: 16mm; }
* { box-sizing: border-box; }
body { font-family: Arial, sans-serif; font-size: 11pt; color: #000000; }
${LONG_WORD_CSS}
.preprinted-space { height: 42mm; }
/* The converter would let a long recipient push the title block past the
   right margin: it keeps its own width, at most half the line, and stands
   apart from the recipient. */
.title { flex: none; max-width: 50%; margin-left: 6mm; }
.title h1 { margin: 0 0 5px; font-size: 20px; white-space: nowrap; }
.document-numbers { font-size: 10pt; line-height: 1.45; margin-bottom: 6px; }
table { width: 100%; border-collapse: collapse; margin-top: 14px; }
th { background: #f3f4f6; text-align: left; padding: 8px; border-bottom: 1px solid #000000; font-size: 9pt; }
.r { text-align: right; }
.totals { margin-left: auto; width: 290px; margin-top: 20px; }
.totals > div { display: flex; flex-direction: row; justify-content: space-between; padding: 6px 0; }
.totals .gross { font-size: 14pt; font-weight: bold; border-top: 2px solid #000000; margin-top: 4px; padding-top: 9px; }
`;

export function documentHead(title: string, css: string): string {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title><style>${css}</style></head>`;
}
