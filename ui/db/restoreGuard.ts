// Restore guard: session-storage flags that block every writing statement
// while a restart is required after a restore, or while the native answer
// about it is outstanding or has failed. (Minimal form; completed with the
// restore-guard work.)

export type RestoreGuardReason = "restart-required" | "sync-failed" | "sync-pending";

export class RestoreRestartRequiredError extends Error {
  readonly reason: RestoreGuardReason;
  constructor(reason: RestoreGuardReason = "restart-required", message?: string) {
    super(message ?? "Nach der Wiederherstellung ist ein Neustart erforderlich.");
    this.name = "RestoreRestartRequiredError";
    this.reason = reason;
  }
}

export function assertRestoreUnblocked(): void {
  // Completed with the restore-guard work.
}
