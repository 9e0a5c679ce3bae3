// One backup or restore at a time. The marker lives in the module, not in the
// page, so a user who leaves the backup page during a copy and comes back
// still sees the copy running and cannot start a second one.

export type BackupOperation = { type: "backup" } | { type: "restore"; path: string };

let currentBackupOperation: BackupOperation | null = null;
// Token of the operation begun last: only its own handler may end it.
let backupOperationGeneration = 0;
const backupOperationListeners = new Set<() => void>();

function sameOperation(a: BackupOperation | null, b: BackupOperation | null): boolean {
  if (a === null || b === null) return a === b;
  if (a.type !== b.type) return false;
  if (a.type === "restore" && b.type === "restore") return a.path === b.path;
  return true;
}

export function getCurrentBackupOperation(): BackupOperation | null {
  return currentBackupOperation;
}

export function getBackupOperationGeneration(): number {
  return backupOperationGeneration;
}

export function setBackupOperation(operation: BackupOperation | null): void {
  if (sameOperation(currentBackupOperation, operation)) return;
  currentBackupOperation = operation;
  backupOperationGeneration += 1;
  for (const listener of [...backupOperationListeners]) {
    try {
      listener();
    } catch {
      // One broken view must not keep the others from learning the change.
    }
  }
}

export function beginBackupOperation(operation: BackupOperation): number {
  setBackupOperation(operation);
  return backupOperationGeneration;
}

export function endBackupOperation(token: number): boolean {
  if (token !== backupOperationGeneration || currentBackupOperation === null) return false;
  setBackupOperation(null);
  return true;
}

export function subscribeBackupOperation(listener: () => void): () => void {
  backupOperationListeners.add(listener);
  return () => {
    backupOperationListeners.delete(listener);
  };
}
