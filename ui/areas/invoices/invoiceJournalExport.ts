import { escapeHtml, formatDisplayDate, formatDisplayDateLenient, formatEuro, quoteCsvField } from "../../lib/format";
import { sumEuros } from "../../lib/money";
import {
  listAllocationReversalsOfInvoices,
  listInvoiceAllocationReversals,
  listInvoicePayments,
  listPaymentsOfInvoices,
  PAYMENT_TOLERANCE,
  type AllocationReversal,
  type InvoicePayment,
} from "../payments/payments";
import { invoiceRelationLabel, type InvoiceJournalFilter, type InvoiceJournalRow } from "./invoiceJournalQuery";
import { invoiceStatusLabel } from "./invoicesList";

// The journal's payment details and its two exports (CSV and the HTML the
// native converter turns into a PDF). Pure builders apart from the payment
// loads, so the files can be checked byte for byte.

export interface JournalPayment {
  payment: InvoicePayment;
  reversals: AllocationReversal[];
}

// One invoice's payments with each allocation's reversals: two reads per
// invoice, however many payments it has.
export async function loadJournalPayments(invoiceId: string): Promise<JournalPayment[]> {
  const [payments, reversalsOf] = await Promise.all([listInvoicePayments(invoiceId), listInvoiceAllocationReversals(invoiceId)]);
  return payments.map((payment) => ({
    payment,
    reversals: (payment.allocationId && reversalsOf[payment.allocationId]) || [],
  }));
}

// The payments of every row in two reads, whatever the number of rows.
export async function loadPaymentsOfRows(rows: readonly InvoiceJournalRow[]): Promise<JournalPayment[][]> {
  const ids = [...new Set(rows.map((row) => row.invoiceId))];
  const [paymentsOf, reversalsOf] = await Promise.all([listPaymentsOfInvoices(ids), listAllocationReversalsOfInvoices(ids)]);
  return rows.map((row) => {
    const reversals = reversalsOf.get(row.invoiceId) ?? {};
    return (paymentsOf.get(row.invoiceId) ?? []).map((payment) => ({
      payment,
      reversals: (payment.allocationId && reversals[payment.allocationId]) || [],
    }));
  });
}

export function fullyReversed(payment: InvoicePayment): boolean {
  return payment.allocationId !== null && payment.reversedAmount > PAYMENT_TOLERANCE && (payment.reversibleAmount ?? 0) <= PAYMENT_TOLERANCE;
}

export function paymentDetailsText(payments: readonly JournalPayment[]): string {
  if (payments.length === 0) return "Keine gebuchten Zahlungen";
  return payments
    .map(({ payment, reversals }) => {
      const parts = [`${formatDisplayDateLenient(payment.paymentDate)} · ${formatEuro(payment.amount)}`];
      if (payment.reference) parts.push(`Referenz: ${payment.reference}`);
      if (payment.reversedAmount > PAYMENT_TOLERANCE) {
        parts.push(`zurückgenommen ${formatEuro(payment.reversedAmount)}`);
        const reversible = payment.reversibleAmount ?? 0;
        parts.push(reversible > PAYMENT_TOLERANCE ? `noch rücknehmbar ${formatEuro(reversible)}` : "Zahlung vollständig zurückgenommen");
      }
      for (const reversal of reversals) {
        const reason = reversal.reason ? ` · Grund: ${reversal.reason}` : "";
        parts.push(`Rücknahme ${formatDisplayDateLenient(reversal.createdAt)} · ${formatEuro(reversal.reversedAmount)}${reason}`);
      }
      return parts.join(" | ");
    })
    .join(" || ");
}

export const JOURNAL_CSV_HEADER = [
  "Rechnungsnummer",
  "Rechnungsdatum",
  "Kunde",
  "Projekt",
  "Bezug",
  "Netto",
  "MwSt.-Satz",
  "MwSt.",
  "Brutto",
  "Bezahlt",
  "Offen",
  "Zahlungsstatus",
  "Fälligkeit",
  "Status",
  "Zahlungsdetails",
];

const fixed2 = (amount: number) => amount.toFixed(2);

// BOM, unquoted header, every field quoted, ";" between fields, LF between
// lines and none after the last.
export function journalCsv(rows: readonly InvoiceJournalRow[], payments: readonly JournalPayment[][]): string {
  const lines = [JOURNAL_CSV_HEADER.join(";")];
  rows.forEach((row, index) => {
    lines.push(
      [
        row.invoiceNumber,
        row.invoiceDate,
        row.customerName,
        row.projectName,
        invoiceRelationLabel(row),
        fixed2(row.netAmount),
        row.vatRate,
        fixed2(row.vatAmount),
        fixed2(row.grossAmount),
        fixed2(row.paidAmount),
        fixed2(row.openAmount),
        row.paymentStatus,
        row.dueDate,
        invoiceStatusLabel(row.status),
        paymentDetailsText(payments[index] ?? []),
      ]
        .map(quoteCsvField)
        .join(";"),
    );
  });
  return `\uFEFF${lines.join("\n")}`;
}

export interface JournalSums {
  net: number;
  vat: number;
  gross: number;
  paid: number;
  open: number;
}

export function journalSums(rows: readonly InvoiceJournalRow[]): JournalSums {
  return {
    net: sumEuros(rows.map((row) => row.netAmount)),
    vat: sumEuros(rows.map((row) => row.vatAmount)),
    gross: sumEuros(rows.map((row) => row.grossAmount)),
    paid: sumEuros(rows.map((row) => row.paidAmount)),
    open: sumEuros(rows.map((row) => row.openAmount)),
  };
}

// The rate as stored with "%" after it ("7.5%"), as the CSV writes the rate:
// the table, its VAT card and the PDF name the same figure.
export function ratePercentText(rate: number): string {
  return `${rate}%`;
}

export interface VatBreakdownLine extends Omit<JournalSums, "paid" | "open"> {
  rate: number;
  count: number;
}

export function vatBreakdown(rows: readonly InvoiceJournalRow[]): VatBreakdownLine[] {
  const rates = [...new Set(rows.map((row) => row.vatRate))].sort((a, b) => a - b);
  return rates.map((rate) => {
    const ofRate = rows.filter((row) => row.vatRate === rate);
    const sums = journalSums(ofRate);
    return { rate, count: ofRate.length, net: sums.net, vat: sums.vat, gross: sums.gross };
  });
}

const NBSP = "\u00a0";

const JOURNAL_PDF_CSS = `@page { size: A4 landscape; margin: 12mm; }
body { font-family: sans-serif; font-size: 9px; }
table { width: 100%; border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 3px 4px; text-align: left; vertical-align: top; }
th { background: #eee; }
tr { page-break-inside: avoid; break-inside: avoid; }
.sum { font-weight: bold; margin-top: 8px; }`;

// "Zeitraum" names the filter the rows were loaded with.
export function journalHtml(rows: readonly InvoiceJournalRow[], payments: readonly JournalPayment[][], filter: InvoiceJournalFilter): string {
  const from = filter.from ? formatDisplayDate(filter.from) : "Beginn";
  const to = filter.to ? formatDisplayDate(filter.to) : "heute";
  const headers = ["Nr.", "Datum", "Kunde", "Projekt", "Bezug", "Netto", "Satz", "MwSt.", "Brutto", "Bezahlt", "Offen", "Zahlungsstatus", "Fällig", "Status", "Zahlungsdetails"];
  const body = rows
    .map((row, index) =>
      [
        escapeHtml(row.invoiceNumber),
        formatDisplayDate(row.invoiceDate),
        escapeHtml(row.customerName),
        escapeHtml(row.projectName),
        escapeHtml(invoiceRelationLabel(row)),
        formatEuro(row.netAmount),
        escapeHtml(ratePercentText(row.vatRate)),
        formatEuro(row.vatAmount),
        formatEuro(row.grossAmount),
        formatEuro(row.paidAmount),
        formatEuro(row.openAmount),
        escapeHtml(row.paymentStatus),
        formatDisplayDate(row.dueDate),
        escapeHtml(invoiceStatusLabel(row.status)),
        escapeHtml(paymentDetailsText(payments[index] ?? [])),
      ]
        .map((cell) => `<td>${cell}</td>`)
        .join(""),
    )
    .map((cells) => `<tr>${cells}</tr>`)
    .join("\n");
  const sums = journalSums(rows);
  const sumLine = [
    `Netto: ${formatEuro(sums.net)}`,
    `MwSt.: ${formatEuro(sums.vat)}`,
    `Brutto: ${formatEuro(sums.gross)}`,
    `Bezahlt: ${formatEuro(sums.paid)}`,
    `Offen: ${formatEuro(sums.open)}`,
  ].join(NBSP.repeat(3));
  return `<!DOCTYPE html>
<html lang="de"><head><meta charset="utf-8"><title>Rechnungsausgangsbuch</title><style>${JOURNAL_PDF_CSS}</style></head>
<body>
<h1>Rechnungsausgangsbuch</h1>
<p>Zeitraum: ${escapeHtml(from)} bis ${escapeHtml(to)}</p>
<table><thead><tr>${headers.map((header) => `<th>${escapeHtml(header)}</th>`).join("")}</tr></thead>
<tbody>
${body}
</tbody></table>
<p class="sum">${sumLine}</p>
</body></html>`;
}
