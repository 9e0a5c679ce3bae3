import { dbExecute, getDb } from "../../db/database";
import {
  ensureDunningSettings,
  ensureDunningUniqueIndex,
  ensurePaymentAndDunningTables,
} from "../../db/ensureTables";
import { getCompanySettings } from "../../db/companySettings";
import { buildDocumentFooterHtml, wellFormedFragment } from "../documentPrint/documentHtmlHelpers";
import { getLetterheadHtml } from "../../documents/documentSettingsStore";
import { savePdfDialog } from "../../documents/pdfExportBridge";
import { escapeHtml, formatDisplayDateLenient, formatEuro, nowIso } from "../../lib/format";
import { roundCents } from "../../lib/money";
import { logInvoiceAudit } from "../invoices/invoiceAudit";
import type { OpenReceivable } from "./payments";
import { isCalendarDate } from "../../lib/calendarDate";

// Dunning: the settings row (dunning_settings), the protocol of the levels
// sent per invoice (dunning_entries) and the dunning letter. Entries are never
// changed or deleted; the unique index that keeps one entry per invoice, level
// and date is set up on first use, and only on a table without duplicates.

export interface DunningSettings {
  id: number;
  payment_days: number;
  reminder1_days: number;
  reminder2_days: number;
  reminder3_days: number;
  reminder1_fee: number;
  reminder2_fee: number;
  reminder3_fee: number;
}

export interface DunningEntry {
  id: string;
  invoiceId: string;
  level: number;
  dunningDate: string;
  fee: number;
  note: string;
  createdAt: string;
}

export const DUNNING_DUPLICATES_TEXT = "Bestehende doppelte Mahneinträge verhindern die sichere Protokollierung.";
export const DUNNING_ALREADY_RECORDED_TEXT = "Diese Mahnung wurde bereits protokolliert.";
export const DUNNING_FEE_TEXT = "Mahngebühr muss eine gültige nicht negative Zahl sein.";
export const DUNNING_DATE_TEXT = "Mahndatum muss ein gültiges Datum sein.";
export const DUNNING_LEVEL_TEXT = "Mahnstufe muss 1, 2 oder 3 sein.";

const DAY_MS = 86_400_000;

export async function getDunningSettings(): Promise<DunningSettings> {
  const db = await getDb();
  await ensureDunningSettings(db);
  const rows = await db.select<DunningSettings>("SELECT * FROM dunning_settings WHERE id = 1");
  return rows[0];
}

// Whole days since the end of the due day (23:59:59 local time); a day that
// is 23 or 25 hours long around a clock change is not corrected for.
export function daysOverdue(dueDate: string, now: Date = new Date()): number {
  const end = new Date(`${dueDate}T23:59:59`);
  if (Number.isNaN(end.getTime())) return Number.NaN;
  return Math.floor((now.getTime() - end.getTime()) / DAY_MS);
}

// The highest level whose day count is reached and that was not sent yet;
// levels may be skipped.
export function dunningLevelFor(settings: DunningSettings, dueDate: string | null | undefined, levelReached: number, now: Date = new Date()): number {
  if (!dueDate) return 0;
  const days = daysOverdue(dueDate, now);
  if (!Number.isFinite(days)) return 0;
  const reached = Number(levelReached) || 0;
  if (days >= Number(settings.reminder3_days) && reached < 3) return 3;
  if (days >= Number(settings.reminder2_days) && reached < 2) return 2;
  if (days >= Number(settings.reminder1_days) && reached < 1) return 1;
  return 0;
}

export async function suggestDunningLevel(dueDate: string | null | undefined, levelReached: number): Promise<number> {
  const settings = await getDunningSettings();
  return dunningLevelFor(settings, dueDate, levelReached);
}

export function dunningFeeFor(settings: DunningSettings, level: number): number {
  const fee = level === 1 ? settings.reminder1_fee : level === 2 ? settings.reminder2_fee : level === 3 ? settings.reminder3_fee : 0;
  return Number(fee ?? 0) || 0;
}

export async function recordDunning(invoiceId: string, level: number, dunningDate: string, fee: number, note: string): Promise<void> {
  const db = await getDb();
  await ensurePaymentAndDunningTables(db);
  const index = await ensureDunningUniqueIndex();
  if (!index.enabled) throw new Error(DUNNING_DUPLICATES_TEXT);
  try {
    await dbExecute(
      db,
      "INSERT INTO dunning_entries (id, invoice_id, level, dunning_date, fee, note, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
      [crypto.randomUUID(), invoiceId, level, dunningDate, fee, note ?? "", nowIso()],
    );
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    if (message.includes("UNIQUE constraint failed") || message.includes("SQLITE_CONSTRAINT")) {
      throw new Error(DUNNING_ALREADY_RECORDED_TEXT);
    }
    throw error;
  }
  try {
    await logInvoiceAudit(invoiceId, "dunning", "Mahnung erfasst", `Mahnstufe ${level} vom ${dunningDate}`);
  } catch (error) {
    // The entry is what counts; a missing audit line must not undo it.
    console.error("Mahnung: Protokolleintrag fehlgeschlagen:", error);
  }
}

interface DunningEntryRow {
  id: string;
  invoice_id: string;
  level: number;
  dunning_date: string;
  fee: number;
  note: string;
  created_at: string;
}

export async function listDunningEntries(invoiceId: string): Promise<DunningEntry[]> {
  const db = await getDb();
  await ensurePaymentAndDunningTables(db);
  const rows = await db.select<DunningEntryRow>(
    "SELECT id, invoice_id, level, dunning_date, fee, note, created_at FROM dunning_entries WHERE invoice_id = $1 ORDER BY dunning_date DESC, created_at DESC",
    [invoiceId],
  );
  return rows.map((row) => ({
    id: row.id,
    invoiceId: row.invoice_id,
    level: Number(row.level),
    dunningDate: row.dunning_date,
    fee: Number(row.fee ?? 0),
    note: row.note ?? "",
    createdAt: row.created_at,
  }));
}

// --- validators of the dunning form ----------------------------------------

export function isValidDunningFee(value: unknown): boolean {
  if (typeof value === "string" && value.trim() === "") return true;
  const number = Number(value);
  return Number.isFinite(number) && number >= 0;
}

export const isValidIsoDate = isCalendarDate;

export function isValidDunningLevel(value: unknown): boolean {
  if (typeof value === "string" && value.trim() === "") return false;
  const number = Number(value);
  return Number.isInteger(number) && number >= 1 && number <= 3;
}

// The form's checks in their order; null when all pass.
export function dunningFormError(form: { level: unknown; dunningDate: unknown; fee: unknown }): string | null {
  if (!isValidDunningFee(form.fee)) return DUNNING_FEE_TEXT;
  if (!isValidIsoDate(form.dunningDate)) return DUNNING_DATE_TEXT;
  if (!isValidDunningLevel(form.level)) return DUNNING_LEVEL_TEXT;
  return null;
}

// --- the dunning letter -----------------------------------------------------

export function dunningTitle(level: number): string {
  return level === 1 ? "Zahlungserinnerung" : `${level}. Mahnung`;
}

function cleanFileNamePart(value: string): string {
  return value
    .replace(/[^A-Za-z0-9ÄÖÜäöüß_-]+/g, "-")
    .replace(/-+/g, "-")
    .replace(/^-+|-+$/g, "");
}

export function dunningLetterFileName(level: number, invoiceNumber: string | number): string {
  const title = dunningTitle(level).replace(/[^A-Za-z0-9ÄÖÜäöüß_-]+/g, "-");
  const number = cleanFileNamePart(String(invoiceNumber ?? "")) || "Rechnung";
  return `${title}-Rechnung-${number}.pdf`;
}

export interface DunningLetter {
  receivable: Pick<OpenReceivable, "invoiceNumber" | "customerName" | "dueDate" | "openAmount">;
  level: number;
  fee: number;
  dunningDate: string;
  note: string;
  letterheadHtml: string;
  footerHtml: string;
  // The firm that writes the letter; the program's name only when none is set.
  senderName: string;
}

const PROGRAM_NAME = "Lasuro-Ruvuva";

// The letterhead and footer are the firm's own HTML and go in unchanged;
// everything read from records is escaped.
export function buildDunningLetterHtml(letter: DunningLetter): string {
  const title = dunningTitle(letter.level);
  const number = escapeHtml(String(letter.receivable.invoiceNumber));
  const sender = escapeHtml(letter.senderName.trim() || PROGRAM_NAME);
  const open = Number(letter.receivable.openAmount) || 0;
  const fee = Number(letter.fee) || 0;
  const amountLines = [`Offener Rechnungsbetrag: ${formatEuro(open)}`];
  if (fee > 0) {
    amountLines.push(`Mahngebühr: ${formatEuro(fee)}`, `Gesamtforderung: ${formatEuro(roundCents(open + fee))}`);
  }
  const note = (letter.note ?? "").trim() === "" ? "" : `<p><strong>Notiz:</strong> ${escapeHtml(letter.note)}</p>`;
  return `<!DOCTYPE html>
<html lang="de"><head><meta charset="utf-8"><title>${title} – Rechnung ${number}</title>
<style>
body { font-family: Arial, sans-serif; color: #222; margin: 55px; line-height: 1.5; }
.head { margin-bottom: 65px; }
.meta { margin: 30px 0; }
.amount { font-size: 18px; font-weight: bold; }
@media print { button { display: none; } }
</style></head>
<body>
${letter.letterheadHtml}
<div class="head"><h1>${sender}</h1></div>
<p>${escapeHtml(letter.receivable.customerName)}</p>
<div class="meta"><strong>${title}</strong><br>Datum: ${formatDisplayDateLenient(letter.dunningDate)}<br>Rechnung Nr.: ${number}<br>Fällig seit: ${formatDisplayDateLenient(letter.receivable.dueDate)}</div>
<p>Sehr geehrte Damen und Herren,</p>
<p>zu der oben genannten Rechnung ist noch ein Betrag offen. Wir bitten Sie, den ausstehenden Betrag zeitnah zu begleichen.</p>
<p class="amount">${amountLines.join("<br>")}</p>
${note}
<p>Sollten Sie die Zahlung inzwischen veranlasst haben, betrachten Sie dieses Schreiben bitte als gegenstandslos.</p>
<p>Mit freundlichen Grüßen<br><br>${sender}</p>
${letter.footerHtml}
</body></html>`;
}

// Saving the letter does not protocol it; that is recordDunning.
export async function saveDunningLetterPdf(
  receivable: DunningLetter["receivable"],
  level: number,
  fee: number,
  dunningDate: string,
  note: string,
): Promise<boolean> {
  const [letterheadHtml, footerHtml, company] = await Promise.all([
    getLetterheadHtml(),
    buildDocumentFooterHtml(),
    getCompanySettings(),
  ]);
  const html = buildDunningLetterHtml({
    receivable,
    level,
    fee,
    dunningDate,
    note,
    // An unclosed comment or block in the stored letterhead would swallow the
    // whole letter after it.
    letterheadHtml: wellFormedFragment(letterheadHtml),
    footerHtml,
    senderName: company.companyName ?? "",
  });
  return savePdfDialog(dunningLetterFileName(level, receivable.invoiceNumber), html);
}
