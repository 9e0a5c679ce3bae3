import { invoke } from "../../db/bridge";
import { assertRestoreUnblocked, markRestoreCompleted } from "../../db/restoreGuard";

// Wrappers of the native backup, restore and diagnosis commands. The guarded
// ones refuse before the native call while the restore guard blocks, so a
// page never starts a copy of a database that must not change any more.

export interface BackupResult {
  path: string;
  bytes: number;
}

export interface RestoreResult {
  restored: boolean;
  restart_required: boolean;
  safety_backup: string | null;
}

export interface RestoreOutcome {
  completed: boolean;
  restartRequired: boolean;
  safetyBackup: string | null;
  message: string;
}

export type DiagnosisStatus = "healthy" | "foreign_key_errors" | "corrupt";

export interface DatabaseDiagnosticResult {
  healthy: boolean;
  status: DiagnosisStatus;
  recovery_recommended: boolean;
  quick_check: string;
  integrity_check: string;
  foreign_key_errors: string[];
}

export const restoreCompletedMessage = "Wiederherstellung abgeschlossen. Lasuro-Ruvuva muss jetzt neu gestartet werden.";

export async function createDatabaseBackup(label = "manual"): Promise<BackupResult> {
  assertRestoreUnblocked();
  return invoke<BackupResult>("create_sqlite_backup", { label });
}

export function listDatabaseBackups(): Promise<BackupResult[]> {
  return invoke<BackupResult[]>("list_sqlite_backups");
}

// A restore is only taken as done when the native side says both that it
// restored and that it wants a restart; anything else must not pass as
// success, or the page would go on writing into a swapped database.
export async function restoreDatabaseBackup(backupPath: string, confirmation: string): Promise<RestoreResult> {
  const result = await invoke<RestoreResult | null>("restore_sqlite_backup", { backupPath, confirmation });
  if (result?.restored !== true) throw new Error("Wiederherstellung wurde nicht bestätigt.");
  if (result.restart_required !== true) {
    throw new Error("Unsicherer Restore-Status: Neustart wurde nicht angefordert.");
  }
  return result;
}

const confirmationMissingText = "Bestätigung fehlt.";

// The restore looks at the chosen backup before it looks at the word, so a
// call without the word asks it whether it would refuse this backup anyway:
// it answers that refusal in its own words, or that the word is missing. The
// page asks this before it asks the user twice. Without the word nothing is
// ever restored.
export async function checkBackupBeforeConfirming(backupPath: string): Promise<void> {
  assertRestoreUnblocked();
  try {
    await invoke<RestoreResult | null>("restore_sqlite_backup", { backupPath, confirmation: "" });
  } catch (error) {
    if (error === confirmationMissingText) return;
    throw error;
  }
}

export async function restoreBackupResult(backupPath: string, confirmation: string): Promise<RestoreOutcome> {
  const result = await restoreDatabaseBackup(backupPath, confirmation);
  return {
    completed: result.restored,
    restartRequired: result.restart_required,
    safetyBackup: result.safety_backup ?? null,
    message: restoreCompletedMessage,
  };
}

export async function restoreBackupGuarded(backupPath: string, confirmation: string): Promise<RestoreOutcome> {
  assertRestoreUnblocked();
  const outcome = await restoreBackupResult(backupPath, confirmation);
  if (outcome.completed && outcome.restartRequired) markRestoreCompleted(outcome);
  return outcome;
}

export async function diagnoseDatabase(): Promise<DatabaseDiagnosticResult> {
  assertRestoreUnblocked();
  return invoke<DatabaseDiagnosticResult>("diagnose_sqlite_database");
}
