import { useSyncExternalStore } from "react";
import { invoke } from "./bridge";

// Restore guard: after a restore the running application must not change
// data until it has been restarted. Three flags in session storage (they
// survive a reload of the page, not a new process) block every writing
// statement while a restart is required, or while the native answer about it
// is outstanding or has failed.

export const restartRequiredKey = "kovarin.restore.restart-required";
export const syncPendingKey = "kovarin.restore.backend-sync-pending";
export const syncFailedKey = "kovarin.restore.backend-sync-failed";
export const restoreGuardChangedEvent = "kovarin:restore-guard-changed";

export type RestoreGuardReason = "restart-required" | "sync-failed" | "sync-pending";
type RestoreFlagKey = typeof restartRequiredKey | typeof syncPendingKey | typeof syncFailedKey;

export interface RestoreGuardSnapshot {
  restartRequired: boolean;
  pending: boolean;
  syncFailed: boolean;
  blocked: boolean;
  reason: RestoreGuardReason | null;
  generation: number;
}

export class RestoreRestartRequiredError extends Error {
  readonly reason: RestoreGuardReason;
  constructor(reason: RestoreGuardReason = "restart-required", message?: string) {
    super(message ?? "Nach der Wiederherstellung ist ein Neustart erforderlich.");
    this.name = "RestoreRestartRequiredError";
    this.reason = reason;
  }
}

// --- flags -------------------------------------------------------------------

// Once written, a flag's value lives here: a session storage that fails to
// write must not let an old stored value win.
const restoreFlagOverrides = new Map<string, boolean>();
let restoreGuardGeneration = 0;
let restoreGuardSnapshotCache: RestoreGuardSnapshot | null = null;
let restoreStatusQuery: Promise<boolean> | null = null;
const windowlessListeners = new Set<() => void>();

function hasWindowEvents(): boolean {
  return (
    typeof window !== "undefined" &&
    typeof window.dispatchEvent === "function" &&
    typeof window.addEventListener === "function"
  );
}

// Outside a page (plain Node: tools and tests) there is no window at all;
// the flags then live only in memory and start cleared.
function hasWindow(): boolean {
  return typeof window !== "undefined";
}

function sessionStore(): Storage | null {
  try {
    return hasWindow() && window.sessionStorage ? window.sessionStorage : null;
  } catch {
    return null;
  }
}

// In a page, session storage that is missing or cannot be read counts as
// "set": the guard blocks rather than lets writes through.
export function readRestoreFlag(key: string): boolean {
  const override = restoreFlagOverrides.get(key);
  if (override !== undefined) return override;
  if (!hasWindow()) return false;
  const storage = sessionStore();
  if (!storage) return true;
  try {
    return storage.getItem(key) === "1";
  } catch {
    return true;
  }
}

export function writeRestoreFlag(key: string, value: boolean): void {
  restoreFlagOverrides.set(key, value);
  const storage = sessionStore();
  if (!storage) return;
  try {
    if (value) storage.setItem(key, "1");
    else storage.removeItem(key);
  } catch {
    // The in-memory value stands.
  }
}

export function setRestoreFlag(key: string, value: boolean): boolean {
  const before = readRestoreFlag(key);
  writeRestoreFlag(key, value);
  return before !== value;
}

export function setRestoreFlags(pairs: ReadonlyArray<readonly [string, boolean]>): boolean {
  let changed = false;
  for (const [key, value] of pairs) {
    if (setRestoreFlag(key, value)) changed = true;
  }
  if (changed) notifyRestoreGuardChanged();
  return changed;
}

export function notifyRestoreGuardChanged(): void {
  restoreGuardGeneration += 1;
  if (hasWindowEvents()) {
    window.dispatchEvent(new Event(restoreGuardChangedEvent));
  } else {
    for (const listener of [...windowlessListeners]) listener();
  }
}

export function getRestoreGuardGeneration(): number {
  return restoreGuardGeneration;
}

export const isRestartRequired = (): boolean => readRestoreFlag(restartRequiredKey);
export const isRestoreSyncPending = (): boolean => readRestoreFlag(syncPendingKey);
export const isRestoreSyncFailed = (): boolean => readRestoreFlag(syncFailedKey);

function setOneFlag(key: RestoreFlagKey, value: boolean): void {
  if (setRestoreFlag(key, value)) notifyRestoreGuardChanged();
}

export function markRestoreSyncPending(): void {
  setOneFlag(syncPendingKey, true);
}

export function clearRestoreSyncFailed(): void {
  setOneFlag(syncFailedKey, false);
}

export function resetRestoreSync(): void {
  clearRestoreSyncFailed();
  markRestoreSyncPending();
}

export function markRestoreCompleted(result: { completed: boolean; restartRequired: boolean }): void {
  if (result.completed && result.restartRequired) setOneFlag(restartRequiredKey, true);
}

// --- snapshot, reasons, assertion ------------------------------------------

export function restoreGuardSnapshot(): RestoreGuardSnapshot {
  const restartRequired = isRestartRequired();
  const pending = isRestoreSyncPending();
  const syncFailed = isRestoreSyncFailed();
  const reason: RestoreGuardReason | null = restartRequired
    ? "restart-required"
    : syncFailed
      ? "sync-failed"
      : pending
        ? "sync-pending"
        : null;
  const blocked = restartRequired || pending || syncFailed;
  const generation = restoreGuardGeneration;
  const cached = restoreGuardSnapshotCache;
  if (
    cached &&
    cached.restartRequired === restartRequired &&
    cached.pending === pending &&
    cached.syncFailed === syncFailed &&
    cached.blocked === blocked &&
    cached.reason === reason &&
    cached.generation === generation
  ) {
    return cached;
  }
  restoreGuardSnapshotCache = { restartRequired, pending, syncFailed, blocked, reason, generation };
  return restoreGuardSnapshotCache;
}

export function restoreReasonText(reason: string | null | undefined): string {
  switch (reason) {
    case "sync-pending":
      return "Wiederherstellungsstatus wird geprüft.";
    case "sync-failed":
      return "Wiederherstellungsstatus konnte nicht geprüft werden.";
    case "restart-required":
      return "Nach der Datenwiederherstellung ist ein Neustart erforderlich.";
    default:
      return "";
  }
}

export function assertRestoreUnblocked(): void {
  const snapshot = restoreGuardSnapshot();
  if (snapshot.blocked && snapshot.reason) {
    throw new RestoreRestartRequiredError(snapshot.reason, restoreReasonText(snapshot.reason));
  }
}

export function restoreGuardErrorMessage(error: unknown): string {
  if (!(error instanceof RestoreRestartRequiredError)) return "";
  return restoreReasonText(restoreGuardSnapshot().reason);
}

// --- the native answer -------------------------------------------------------

export function applyRestoreStatusResult(result: { ok: boolean; restartRequired?: boolean }): void {
  if (result.ok) {
    setRestoreFlags([
      [restartRequiredKey, result.restartRequired === true],
      [syncFailedKey, false],
      [syncPendingKey, false],
    ]);
  } else {
    setRestoreFlags([
      [syncFailedKey, true],
      [syncPendingKey, false],
    ]);
  }
}

export async function queryRestoreStatus(): Promise<boolean> {
  markRestoreSyncPending();
  let restartRequired: boolean;
  try {
    restartRequired = (await invoke<boolean>("restore_restart_required_140")) === true;
  } catch (error) {
    applyRestoreStatusResult({ ok: false });
    throw error;
  }
  applyRestoreStatusResult({ ok: true, restartRequired });
  return restartRequired;
}

export function syncRestoreStatus(): Promise<boolean> {
  if (restoreStatusQuery) return restoreStatusQuery;
  const query = queryRestoreStatus();
  restoreStatusQuery = query;
  query
    .finally(() => {
      if (restoreStatusQuery === query) restoreStatusQuery = null;
    })
    .catch(() => {});
  return query;
}

export async function recheckRestoreStatus(): Promise<boolean> {
  return syncRestoreStatus();
}

// Start-up code that must write (the sign-in check's ensure steps, the
// migration run) waits here instead of running into the "pending" refusal:
// it resolves once the native answer has arrived or failed, and never
// rejects; a failed or restart-required guard then refuses as usual.
export function waitForRestoreSync(): Promise<void> {
  if (!isRestoreSyncPending()) return Promise.resolve();
  return new Promise<void>((resolve) => {
    let unsubscribe: () => void = () => {};
    const check = () => {
      if (isRestoreSyncPending()) return false;
      unsubscribe();
      resolve();
      return true;
    };
    unsubscribe = subscribeRestoreGuard(() => {
      check();
    });
    // A pending mark with no question in flight (left over in session storage)
    // would never clear on its own.
    if (!restoreStatusQuery) syncRestoreStatus().catch(() => {});
    check();
  });
}

// --- subscription for the view ----------------------------------------------

// The window event reaches listeners in the page; without a window (tests in
// Node) they are called directly from the notification.
export function subscribeRestoreGuard(listener: () => void): () => void {
  if (hasWindowEvents()) {
    window.addEventListener(restoreGuardChangedEvent, listener);
    return () => window.removeEventListener(restoreGuardChangedEvent, listener);
  }
  windowlessListeners.add(listener);
  return () => {
    windowlessListeners.delete(listener);
  };
}

export function useRestoreGuard(): RestoreGuardSnapshot {
  return useSyncExternalStore(subscribeRestoreGuard, restoreGuardSnapshot, restoreGuardSnapshot);
}
