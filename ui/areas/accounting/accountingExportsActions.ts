import { createDatabaseBackup } from "../backup/backupCommands";
import { errorText } from "../../lib/errorText";
import { listPostedBatches, type AccountingPeriod, type PartyBalanceRow, type TrialBalanceRow } from "./accountingPeriods";
import {
  saveAccountingBackupJson,
  savePartyBalancesCsv,
  saveTaxAdvisorJournalCsv,
  saveTrialBalanceCsv,
  saveTrialBalancePdf,
} from "./accountingExports";
import { linesOfBatches } from "./bookingBatches";

// The export buttons of the period page, each answering what the page shows:
// an info line, an error box or the note box; a cancelled dialog shows nothing.

export interface ExportOutcome {
  info?: string;
  error?: string;
  note?: string;
}

export const CSV_FAILED_PREFIX = "CSV-Export fehlgeschlagen: ";

export async function exportPeriodBalancesCsv(
  periodKey: string,
  rows: { trialBalance: readonly TrialBalanceRow[]; debtors: readonly PartyBalanceRow[]; creditors: readonly PartyBalanceRow[] },
): Promise<ExportOutcome> {
  try {
    if (!(await saveTrialBalanceCsv(rows.trialBalance, periodKey))) return {};
    if (!(await savePartyBalancesCsv(rows.debtors, "Debitoren", periodKey))) return {};
    if (!(await savePartyBalancesCsv(rows.creditors, "Kreditoren", periodKey))) return {};
    return { info: "Summen-/Saldenliste, Debitoren und Kreditoren wurden als CSV gespeichert." };
  } catch (cause) {
    console.error("CSV-Export fehlgeschlagen:", cause);
    return { error: `${CSV_FAILED_PREFIX}${errorText(cause)}` };
  }
}

export async function exportPeriodPdf(periodKey: string, rows: readonly TrialBalanceRow[]): Promise<ExportOutcome> {
  try {
    if (!(await saveTrialBalancePdf(periodKey, rows))) return {};
    return { info: "Summen- und Saldenliste wurde als PDF gespeichert." };
  } catch (cause) {
    console.error("PDF konnte nicht erstellt werden:", cause);
    return { error: `PDF konnte nicht erstellt werden: ${errorText(cause)}` };
  }
}

// A failure while reading the batches is reported like one while saving: a
// journal missing its batches must not pass for an empty month.
export async function exportPeriodJournal(period: AccountingPeriod): Promise<ExportOutcome> {
  try {
    const batches = await listPostedBatches(period.startDate, period.endDate);
    const linesByBatchId = Object.fromEntries(await linesOfBatches(batches.map((batch) => batch.id)));
    if (!(await saveTaxAdvisorJournalCsv(batches, linesByBatchId, period.periodKey))) return {};
    return { info: "Steuerberater-Journal wurde als CSV gespeichert." };
  } catch (cause) {
    console.error("CSV-Export fehlgeschlagen:", cause);
    return { error: `${CSV_FAILED_PREFIX}${errorText(cause)}` };
  }
}

// A database backup made before a failing JSON save stays where it is.
export async function fullAccountingBackup(): Promise<ExportOutcome> {
  try {
    const backup = await createDatabaseBackup("manual");
    const saved = await saveAccountingBackupJson();
    return {
      note: `SQLite-Vollbackup erstellt: ${backup.path} · Buchhaltungs-JSON ${saved ? "gespeichert" : "nicht gespeichert"}.`,
    };
  } catch (cause) {
    console.error("Vollbackup fehlgeschlagen:", cause);
    return { note: errorText(cause) };
  }
}
