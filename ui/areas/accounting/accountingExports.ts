import { savePdfDialog } from "../../documents/pdfExportBridge";
import { saveTextFileDialog } from "../../documents/saveTextFileDialog";
import { escapeHtml, nowIso, quoteCsvField, todayIso } from "../../lib/format";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { listSepaExports } from "../sepa/sepaExport";
import { listAccountingPeriods, type PartyBalanceRow, type PostedBatchSummary, type TrialBalanceRow } from "./accountingPeriods";
import { linesOfBatches, listBookingBatches, type ListedBookingLine } from "./bookingBatches";
import type { PeriodIncomingInvoice, PeriodOutgoingInvoice } from "./incomingInvoices";

// The files the accounting hands to the tax adviser or keeps as a record. The
// system never reads them back; their layout is what the adviser's tools
// expect: UTF-8 with byte order mark, unquoted header, every field quoted,
// ";" between fields, no line end after the last line.

const BOM = "\uFEFF";
const CRLF = "\r\n";
const LF = "\n";

// Two decimals with a comma, from whole cents so that 1.005 stays 1,01.
export function formatDecimalComma(value: number | null | undefined): string {
  const cents = eurosToCents(value ?? 0);
  const magnitude = Math.abs(cents);
  const text = `${Math.floor(magnitude / 100)},${String(magnitude % 100).padStart(2, "0")}`;
  return cents < 0 ? `-${text}` : text;
}

// The shortest decimal text of a stored number: 119, 84.03, -19.
export function plainNumber(value: number | null | undefined): string {
  return value === null || value === undefined ? "" : String(value);
}

function csvText(header: string, rows: readonly (readonly unknown[])[], lineEnd: string): string {
  return [header, ...rows.map((fields) => fields.map(quoteCsvField).join(";"))].join(lineEnd);
}

function incomingTax(invoice: PeriodIncomingInvoice): number {
  return centsToEuros(eurosToCents(invoice.gross) - eurosToCents(invoice.net));
}

export function buildTaxAdvisorCsv(outgoing: readonly PeriodOutgoingInvoice[], incoming: readonly PeriodIncomingInvoice[]): string {
  const rows = [
    ...outgoing.map((i) => [
      "Ausgang",
      i.invoiceNumber,
      i.date,
      i.customer,
      formatDecimalComma(i.net),
      formatDecimalComma(i.vatRate),
      formatDecimalComma(i.tax),
      formatDecimalComma(i.gross),
      i.status,
    ]),
    ...incoming.map((i) => [
      "Eingang",
      i.invoiceNumber,
      i.date,
      i.supplier,
      formatDecimalComma(i.net),
      formatDecimalComma(i.vatRate),
      formatDecimalComma(incomingTax(i)),
      formatDecimalComma(i.gross),
      i.status,
    ]),
  ];
  return csvText("Art;Belegnummer;Belegdatum;Geschäftspartner;Netto;USt-Satz;USt;Brutto;Status", rows, CRLF);
}

export function buildDatevPreparationCsv(outgoing: readonly PeriodOutgoingInvoice[]): string {
  const rows = outgoing.map((i) => [
    formatDecimalComma(i.gross),
    "S",
    "EUR",
    String(i.date ?? "").replace(/-/g, ""),
    i.invoiceNumber,
    `Ausgangsrechnung ${i.customer}`,
    formatDecimalComma(i.vatRate),
    "",
    "",
  ]);
  return csvText("Umsatz;Soll/Haben-Kennzeichen;WKZ Umsatz;Belegdatum;Belegfeld 1;Buchungstext;Steuersatz;Konto;Gegenkonto", rows, CRLF);
}

export function taxAdvisorFileName(from: string, to: string): string {
  return `Lasuro-Ruvuva-Steuerberater-${from}-${to}.csv`;
}

export function datevFileName(from: string, to: string): string {
  return `Lasuro-Ruvuva-DATEV-Vorbereitung-${from}-${to}.csv`;
}

export function saveCsvWithBom(text: string, fileName: string): Promise<boolean> {
  return saveTextFileDialog(fileName, `${BOM}${text}`, "csv", "CSV-Datei");
}

export function trialBalanceCsv(rows: readonly TrialBalanceRow[]): string {
  return csvText(
    "Konto;Soll;Haben;Saldo",
    rows.map((r) => [r.account, plainNumber(r.debit), plainNumber(r.credit), plainNumber(r.balance)]),
    LF,
  );
}

export function saveTrialBalanceCsv(rows: readonly TrialBalanceRow[], periodKey: string): Promise<boolean> {
  return saveCsvWithBom(trialBalanceCsv(rows), `SuSa-${periodKey}.csv`);
}

export function partyBalancesCsv(rows: readonly PartyBalanceRow[]): string {
  return csvText(
    "Konto;Partner;Soll;Haben;Saldo",
    rows.map((r) => [r.account, r.partyId ?? "", plainNumber(r.debit), plainNumber(r.credit), plainNumber(r.balance)]),
    LF,
  );
}

export function savePartyBalancesCsv(
  rows: readonly PartyBalanceRow[],
  kind: "Debitoren" | "Kreditoren",
  periodKey: string,
): Promise<boolean> {
  return saveCsvWithBom(partyBalancesCsv(rows), `${kind}-${periodKey}.csv`);
}

export function taxAdvisorJournalCsv(
  batches: readonly PostedBatchSummary[],
  linesByBatchId: Readonly<Record<string, readonly ListedBookingLine[]>>,
): string {
  const rows = batches.flatMap((batch) =>
    (linesByBatchId[batch.id] ?? []).map((line) => [
      batch.bookingDate,
      batch.documentType,
      batch.reference,
      batch.text,
      line.account,
      line.side === "debit" ? plainNumber(line.amount) : "",
      line.side === "credit" ? plainNumber(line.amount) : "",
      plainNumber(line.taxRate),
      line.taxKind,
    ]),
  );
  return csvText("Datum;Belegart;Referenz;Text;Konto;Soll;Haben;Steuersatz;Steuerart", rows, LF);
}

export function saveTaxAdvisorJournalCsv(
  batches: readonly PostedBatchSummary[],
  linesByBatchId: Readonly<Record<string, readonly ListedBookingLine[]>>,
  periodKey: string,
): Promise<boolean> {
  return saveCsvWithBom(taxAdvisorJournalCsv(batches, linesByBatchId), `Steuerberater-Journal-${periodKey}.csv`);
}

// Account texts are the user's own: every cell is escaped, or mark-up in an
// account name would become part of the document (and could pull in files).
export function trialBalanceHtml(periodKey: string, rows: readonly TrialBalanceRow[]): string {
  const body = rows
    .map(
      (r) =>
        `<tr><td>${escapeHtml(r.account)}</td><td>${escapeHtml(plainNumber(r.debit))}</td><td>${escapeHtml(plainNumber(r.credit))}</td><td>${escapeHtml(plainNumber(r.balance))}</td></tr>`,
    )
    .join("");
  return `<!doctype html><html lang="de"><head><meta charset="utf-8"><style>
@page { size: A4; margin: 16mm; }
body { font-family: Arial, sans-serif; color: #111827; font-size: 10pt; }
h1 { font-size: 20pt; margin: 0 0 18px; }
table { width: 100%; border-collapse: collapse; }
th, td { padding: 7px 8px; border-bottom: 1px solid #d1d5db; text-align: right; }
th:first-child, td:first-child { text-align: left; }
th { background: #f3f4f6; }
</style></head><body><h1>Summen- und Saldenliste ${escapeHtml(periodKey)}</h1>
<table><thead><tr><th>Konto</th><th>Soll</th><th>Haben</th><th>Saldo</th></tr></thead><tbody>${body}</tbody></table></body></html>`;
}

export function saveTrialBalancePdf(periodKey: string, rows: readonly TrialBalanceRow[]): Promise<boolean> {
  return savePdfDialog(`Summen-und-Saldenliste-${periodKey}.pdf`, trialBalanceHtml(periodKey, rows));
}

// The accounting backup as text: key order, two-space indent, no final newline.
export async function accountingBackupJson(): Promise<string> {
  const periods = await listAccountingPeriods();
  const batches = await listBookingBatches();
  const linesByBatch = await linesOfBatches(batches.map((batch) => batch.id));
  const exports = await listSepaExports();
  const backup = {
    format: "Kovarin-Accounting-Backup",
    version: "4.9",
    createdAt: nowIso(),
    periods: periods.map((p) => ({
      id: p.id,
      periodKey: p.periodKey,
      startDate: p.startDate,
      endDate: p.endDate,
      status: p.status,
      closedAt: p.closedAt,
      closedBy: p.closedBy,
      note: p.note,
    })),
    bookingBatches: batches.map((b) => ({
      id: b.id,
      bookingDate: b.bookingDate,
      documentType: b.documentType,
      reference: b.reference,
      text: b.text,
      status: b.status,
      totalDebit: b.totalDebit,
      totalCredit: b.totalCredit,
      createdAt: b.createdAt,
      lines: (linesByBatch.get(b.id) ?? []).map((l) => ({
        id: l.id,
        lineNo: l.lineNo,
        account: l.account,
        side: l.side,
        amount: l.amount,
        taxRate: l.taxRate,
        taxKind: l.taxKind,
        description: l.description,
      })),
    })),
    sepaExports: exports.map((e) => ({
      id: e.id,
      executionDate: e.executionDate,
      fileName: e.fileName,
      paymentCount: e.paymentCount,
      totalAmount: e.totalAmount,
      status: e.status,
      createdAt: e.createdAt,
      profileName: e.profileName ?? null,
    })),
  };
  return JSON.stringify(backup, null, 2);
}

export async function saveAccountingBackupJson(): Promise<boolean> {
  const text = await accountingBackupJson();
  return saveTextFileDialog(`Lasuro-Ruvuva-Buchhaltung-Backup-${todayIso()}.json`, text, "json", "JSON-Datei");
}
