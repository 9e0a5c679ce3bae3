import type { MeasurementRow } from "../quotes/documentItems";
import { roundMeasurement } from "../quotes/measurements";
import { escapeHtml, formatEuroFigure, formatHoursText } from "../../lib/format";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { escapeBreakingLongWords } from "../../documents/longWords";
import {
  finiteNumber,
  firstLine,
  germanThreeDecimals,
  plainNumberText,
  type CostSummary,
  type DocumentPrintOptions,
  type MaterialListRow,
  type MeasurementsByItem,
  type PrintedItem,
  type WorkTimeRow,
} from "./documentHtmlHelpers";

// The sections a quote or invoice can carry after its letter, each on a new
// page: measurements, material list, cost overview and work-time plan. They
// never fail: a missing value prints empty or as 0.

// The calculation as the site sheet wrote it; numbers as plain number text.
export function measurementCalculationText(row: Partial<MeasurementRow>): string {
  const times = " \u00d7 ";
  switch (row.calculationType) {
    case "formula":
      return escapeBreakingLongWords(row.formula ?? "");
    case "area":
      return [row.length, row.width, row.factor].map(plainNumberText).join(times);
    case "wall":
      return [row.length, row.height, row.factor].map(plainNumberText).join(times);
    case "length":
      return [row.length, row.factor].map(plainNumberText).join(times);
    case "piece":
      return plainNumberText(row.factor);
    default:
      return "";
  }
}

// The row's stored result is already signed (a deduction is stored negative,
// a formula line "-3" too), so it is printed and summed as it is: the sheet's
// sum is then the quantity the position bills.
export function measurementValue(row: Partial<MeasurementRow>): number {
  return roundMeasurement(finiteNumber(row.result));
}

export function measurementSum(rows: readonly Partial<MeasurementRow>[]): number {
  let sum = 0;
  for (const row of rows) sum += measurementValue(row);
  return roundMeasurement(sum);
}

export interface MeasurementBlock {
  // The item's place in the whole list, text rows included.
  place: number;
  item: PrintedItem;
  rows: readonly MeasurementRow[];
}

// Items with rows, each with its place among all items.
export function measurementBlocks(items: readonly PrintedItem[], measurements: MeasurementsByItem): MeasurementBlock[] {
  const blocks: MeasurementBlock[] = [];
  items.forEach((item, index) => {
    const rows = measurements[item.id];
    if (rows && rows.length > 0) blocks.push({ place: index + 1, item, rows });
  });
  return blocks;
}

export function measurementHeading(block: MeasurementBlock): string {
  return `Pos. ${block.place} \u2013 ${escapeBreakingLongWords(firstLine(block.item.description))}`;
}

// The measurement table; the calculation cell's class differs between the
// document annex and the invoice sheet.
export function measurementTableHtml(rows: readonly MeasurementRow[], formulaClass: string): string {
  const body = rows
    .map(
      (row, index) =>
        `<tr><td>${index + 1}</td><td>${escapeBreakingLongWords(row.label)}</td>` +
        `<td class="${formulaClass}">${measurementCalculationText(row)}</td>` +
        `<td class="r">${germanThreeDecimals(measurementValue(row))}</td></tr>`,
    )
    .join("");
  return (
    `<table><thead><tr><th>Nr.</th><th>Beschreibung / Zweck</th><th>Berechnung</th><th class="r">Ergebnis</th></tr></thead>` +
    `<tbody>${body}</tbody></table>`
  );
}

// The converter lays a flex box with auto margins out at the left edge, so the
// total line sits in a flex row of its own that pushes it to the right, its
// auto margin taken back there.
export const TOTAL_LINE_CSS =
  ".measurement-total-line, .position-total-line { display: flex; justify-content: flex-end; }\n" +
  ".measurement-total-line > .measurement-total, .position-total-line > .position-total { margin-left: 0; }";

export function measurementTotalHtml(block: MeasurementBlock, totalClass: string): string {
  return (
    `<div class="${totalClass}-line"><div class="${totalClass}"><span>Aufmaßsumme</span>` +
    `<strong>${germanThreeDecimals(measurementSum(block.rows))} ${escapeHtml(block.item.unit)}</strong></div></div>`
  );
}

export function buildMeasurementAttachment(items: readonly PrintedItem[], measurements: MeasurementsByItem): string {
  const blocks = measurementBlocks(items, measurements);
  if (blocks.length === 0) return "";
  const html = blocks
    .map(
      (block) =>
        `<div class="measurement-position"><h3>${measurementHeading(block)}</h3>` +
        measurementTableHtml(block.rows, "measurement-formula") +
        measurementTotalHtml(block, "measurement-total") +
        `</div>`,
    )
    .join("");
  return (
    `<section class="measurement-attachment"><h1>Aufmaß / Massenberechnung</h1>` +
    `<p class="measurement-note">Anlage zum Dokument</p>${html}</section>`
  );
}

export function buildMaterialListAttachment(rows: readonly MaterialListRow[]): string {
  if (rows.length === 0) return "";
  const body = rows
    .map(
      (row, index) =>
        `<tr><td>${index + 1}</td><td>${escapeBreakingLongWords(row.name)}</td>` +
        `<td class="r">${germanThreeDecimals(row.quantity)}</td><td>${escapeBreakingLongWords(row.unit)}</td></tr>`,
    )
    .join("");
  return (
    `<section class="material-attachment"><h1>Materialliste</h1>` +
    `<p class="material-note">Materialbedarf aus den zugeordneten Leistungen</p>` +
    `<table><thead><tr><th>Pos.</th><th>Material</th><th class="r">Menge</th><th>Einheit</th></tr></thead>` +
    `<tbody>${body}</tbody></table></section>`
  );
}

// Each amount is rounded to the cent before it is printed, and the total is
// the sum of the printed amounts, so the overview adds up on paper.
export function costAmountCents(euros: unknown): number {
  return eurosToCents(finiteNumber(euros));
}

export function centsAmountText(cents: number): string {
  return `${formatEuroFigure(centsToEuros(cents))} €`;
}

export function buildCostSummaryAttachment(summary: CostSummary | null | undefined): string {
  const material = costAmountCents(summary?.materialTotal);
  const labor = costAmountCents(summary?.laborTotal);
  if (material <= 0 && labor <= 0) return "";
  return (
    `<section class="material-attachment"><h1>Leistungsübersicht</h1>` +
    `<p class="material-note">Übersicht der kalkulierten Material- und Arbeitsanteile.</p>` +
    `<table><thead><tr><th>Bereich</th><th class="r">Betrag</th></tr></thead><tbody>` +
    `<tr><td>Materialeinsatz</td><td class="r">${centsAmountText(material)}</td></tr>` +
    `<tr><td>Lohneinsatz</td><td class="r">${centsAmountText(labor)}</td></tr>` +
    `<tr><td><strong>Gesamteinsatz</strong></td><td class="r"><strong>${centsAmountText(material + labor)}</strong></td></tr>` +
    `</tbody></table></section>`
  );
}

export function buildWorkTimeAttachment(rows: readonly WorkTimeRow[]): string {
  if (rows.length === 0) return "";
  let total = 0;
  const body = rows
    .map((row, index) => {
      total += finiteNumber(row.hours);
      return (
        `<tr><td>${index + 1}</td><td>${escapeBreakingLongWords(row.description)}</td><td>${plainNumberText(row.quantity)}</td>` +
        `<td>${escapeBreakingLongWords(row.unit)}</td><td class="r">${escapeHtml(formatHoursText(finiteNumber(row.hours)))}</td></tr>`
      );
    })
    .join("");
  return (
    `<section class="worktime-attachment" style="break-before: page; page-break-before: always;"><h1>Arbeitsplan Personal</h1>` +
    `<p class="material-note">Kalkulierte Arbeitszeiten je Leistung.</p>` +
    `<table><thead><tr><th>Pos.</th><th>Leistung</th><th>Menge</th><th>Einheit</th><th class="r">Zeit</th></tr></thead>` +
    `<tbody>${body}<tr><td colspan="4"><strong>Gesamtzeit</strong></td>` +
    `<td class="r"><strong>${escapeHtml(formatHoursText(total))}</strong></td></tr></tbody></table></section>`
  );
}

// The sections the options ask for, in their fixed order.
export function buildDocumentAttachments(
  options: DocumentPrintOptions,
  items: readonly PrintedItem[],
  measurements: MeasurementsByItem,
  materialRows: readonly MaterialListRow[],
  costSummary: CostSummary | null | undefined,
  workTimeRows: readonly WorkTimeRow[],
): string {
  return [
    options.showMeasurements ? buildMeasurementAttachment(items, measurements) : "",
    options.showMaterialList ? buildMaterialListAttachment(materialRows) : "",
    options.showCostSummary ? buildCostSummaryAttachment(costSummary) : "",
    options.showWorkTimeSummary ? buildWorkTimeAttachment(workTimeRows) : "",
  ].join("");
}

export const ATTACHMENT_CSS = `
.measurement-attachment { break-before: page; page-break-before: always; }
.measurement-attachment h1, .material-attachment h1 { margin: 0 0 6px; font-size: 22px; }
.measurement-note, .material-note { color: #000000; margin: 0 0 22px; }
.measurement-position { margin-bottom: 28px; break-inside: avoid; page-break-inside: avoid; }
.measurement-position h3 { margin: 0 0 8px; font-size: 12pt; }
.measurement-formula { white-space: pre-wrap; font-family: monospace; }
.measurement-total { width: 280px; margin: 8px 0 0 auto; padding-top: 7px; border-top: 2px solid #000000; display: flex; flex-direction: row; justify-content: space-between; }
.material-attachment { break-before: page; page-break-before: always; }
${TOTAL_LINE_CSS}
`;
