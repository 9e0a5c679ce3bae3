import { errorText } from "../../lib/errorText";
import { createDatabaseBackup } from "../backup/backupCommands";
import { closeAccountingPeriod, listPeriodChecklist, type AccountingPeriod } from "./accountingPeriods";

// The period page's close in the order the firm's books demand: a full backup
// first (kept even when the close is then refused, one per attempt), the
// checklist, the note, and only then the close itself.

export type AskText = (question: string, preset: string) => string | null;

export interface CloseAttempt {
  closed: boolean;
  message: string;
}

export async function closePeriodWithBackup(period: AccountingPeriod, userName: string, ask: AskText): Promise<CloseAttempt> {
  try {
    await createDatabaseBackup(`pre-close-${period.periodKey}`);
  } catch (error) {
    console.error(error);
    return { closed: false, message: `Abschluss abgebrochen: Vollbackup fehlgeschlagen: ${errorText(error)}` };
  }
  let checklist;
  try {
    checklist = await listPeriodChecklist(period.id);
  } catch (error) {
    console.error(error);
    return { closed: false, message: `Abschluss abgebrochen: Checkliste konnte nicht gelesen werden: ${errorText(error)}` };
  }
  if (checklist.some((item) => !item.checked)) {
    return { closed: false, message: "Abschluss gesperrt: Checkliste ist noch nicht vollständig." };
  }
  const note = ask("Abschlussnotiz", "Monatsabschluss") ?? "";
  try {
    await closeAccountingPeriod(period.id, userName, note);
  } catch (error) {
    console.error(error);
    return { closed: false, message: errorText(error) };
  }
  return { closed: true, message: `Periode ${period.periodKey} abgeschlossen.` };
}
