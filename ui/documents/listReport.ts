import { escapeHtml, formatDisplayDateTime } from "../lib/format";
import { escapeBreakingLongWords, LONG_WORD_CSS } from "./longWords";
import { savePdfDialog } from "./pdfExportBridge";
import { printHtml, type PrintOrientation } from "./printerCommands";

// A plain table of records as one landscape A4 document, printed or saved as
// PDF. The pages choose columns and file names; the layout lives here.

export interface ListReportColumn<Row = any> {
  label: string;
  value: (row: Row) => unknown;
  align?: "left" | "right";
}

const LIST_REPORT_STYLE = `
@page { size: A4 landscape; margin: 12mm; }
* { box-sizing: border-box; }
body { margin: 0; font-family: Arial, sans-serif; color: #111827; font-size: 9pt; }
.list-header { display: flex; flex-direction: row; align-items: flex-end; justify-content: space-between; gap: 20px; margin-bottom: 14px; padding-bottom: 8px; border-bottom: 2px solid #2563eb; }
.list-header h1 { margin: 0; font-size: 20pt; }
.list-info { text-align: right; color: #4b5563; font-size: 8.5pt; }
table { width: 100%; border-collapse: collapse; table-layout: auto; }
thead { display: table-header-group; }
tr { page-break-inside: avoid; break-inside: avoid; }
th { padding: 6px 7px; background: #f3f4f6; border-bottom: 1px solid #9ca3af; font-size: 8.5pt; white-space: nowrap; }
td { padding: 5px 7px; border-bottom: 1px solid #e5e7eb; vertical-align: top; }
${LONG_WORD_CSS}
tbody tr:nth-child(even) { background: #f9fafb; }
.list-footer { margin-top: 12px; padding-top: 7px; border-top: 1px solid #d1d5db; display: flex; flex-direction: row; justify-content: space-between; color: #6b7280; font-size: 8pt; }
`;

function cellText(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

function alignment<Row>(column: ListReportColumn<Row>): string {
  return column.align === "right" ? "right" : "left";
}

export function buildListReportHtml<Row>(title: string, rows: readonly Row[], columns: readonly ListReportColumn<Row>[]): string {
  const createdAt = formatDisplayDateTime(new Date().toISOString());
  const head = columns
    .map((column) => `<th style="text-align: ${alignment(column)}">${escapeHtml(column.label)}</th>`)
    .join("");
  const body = rows
    .map((row) => {
      const cells = columns
        .map((column) => {
          const text = cellText(column.value(row));
          return `<td style="text-align: ${alignment(column)}">${escapeBreakingLongWords(text)}</td>`;
        })
        .join("");
      return `<tr>${cells}</tr>`;
    })
    .join("\n");
  const safeTitle = escapeHtml(title);
  return `<!doctype html>
<html lang="de">
<head>
<meta charset="utf-8">
<title>${safeTitle}</title>
<style>${LIST_REPORT_STYLE}</style>
</head>
<body>
<div class="list-header"><h1>${safeTitle}</h1><div class="list-info">${rows.length.toLocaleString("de-DE")} Einträge<br>Erstellt: ${escapeHtml(createdAt)}</div></div>
<table>
<thead><tr>${head}</tr></thead>
<tbody>
${body}
</tbody>
</table>
<div class="list-footer"><span>Lasuro-Ruvuva</span><span>${safeTitle}</span></div>
</body>
</html>
`;
}

export async function printListReport<Row>(
  printer: string,
  title: string,
  rows: readonly Row[],
  columns: readonly ListReportColumn<Row>[],
  copies = 1,
  orientation: PrintOrientation = "landscape",
  options: Record<string, string> = {},
): Promise<string> {
  if (printer.trim() === "") throw "Bitte einen Drucker auswählen.";
  if (rows.length === 0) throw "Die Liste enthält keine Einträge.";
  return printHtml(printer, buildListReportHtml(title, rows, columns), copies, orientation, options);
}

// No checks: an empty list is saved as a report of 0 entries.
export function saveListReportPdf<Row>(
  fileName: string,
  title: string,
  rows: readonly Row[],
  columns: readonly ListReportColumn<Row>[],
): Promise<boolean> {
  return savePdfDialog(fileName, buildListReportHtml(title, rows, columns));
}
