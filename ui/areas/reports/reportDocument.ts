import { escapeHtml, formatEuro } from "../../lib/format";
import type { OverviewStatistics } from "./overviewStatistics";

// The one-page PDF of the overview: the figures as shown, never loaded anew.

export const REPORT_FILE_NAME = "auswertungen.pdf";

export function reportRows(figures: OverviewStatistics): Array<[string, string]> {
  return [
    ["Kunden", String(figures.customerCount)],
    ["Projekte", String(figures.projectCount)],
    ["Mitarbeiter", String(figures.employeeCount)],
    ["Betriebsmittel", String(figures.equipmentCount)],
    ["Offene Forderungen", formatEuro(figures.openReceivables)],
    ["Ausgangsrechnungen brutto", formatEuro(figures.invoiceGrossTotal)],
    ["Eingangsrechnungen brutto", formatEuro(figures.incomingGrossTotal)],
  ];
}

export function reportStamp(now: Date): string {
  return now.toLocaleString("de-DE", { day: "2-digit", month: "2-digit", year: "numeric", hour: "2-digit", minute: "2-digit" });
}

export function buildReportHtml(figures: OverviewStatistics, now: Date = new Date()): string {
  const rows = reportRows(figures)
    .map(([label, value]) => `<tr><td>${escapeHtml(label)}</td><td class="value">${escapeHtml(value)}</td></tr>`)
    .join("");
  return `<!doctype html><html lang="de"><head><meta charset="utf-8"><title>Lasuro-Ruvuva – Auswertungen</title><style>
body{font-family:Arial,sans-serif;font-size:12px;color:#111;padding:28px}
h1{font-size:24px;margin:0 0 6px}
.date{color:#555;margin-bottom:24px}
table{width:100%;border-collapse:collapse}
th,td{border:1px solid #bbb;padding:10px;text-align:left}
th{background:#eee}
td.value{text-align:right;font-weight:bold}
</style></head><body><h1>Lasuro-Ruvuva – Auswertungen</h1><div class="date">Stand: ${escapeHtml(reportStamp(now))}</div>
<table><thead><tr><th>Kennzahl</th><th>Wert</th></tr></thead><tbody>${rows}</tbody></table></body></html>`;
}
