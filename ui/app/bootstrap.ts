import { resetRestoreSync, syncRestoreStatus, waitForRestoreSync } from "../db/restoreGuard";

export { waitForRestoreSync };

// The last steps of the start-up script. The interface mounts at once; the
// native answer about a restore arrives later and is applied by the guard,
// which also records a failed question (so its rejection is dropped here).
// Code that writes at start awaits `waitForRestoreSync` first.
export function bootstrap(mount: () => void): void {
  resetRestoreSync();
  syncRestoreStatus().catch(() => {});
  mount();
}
