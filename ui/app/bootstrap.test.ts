// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

beforeEach(() => {
  window.sessionStorage.clear();
});

describe("start-up", () => {
  it("marks the guard pending, asks once, and mounts without waiting for the answer", async () => {
    window.sessionStorage.setItem("kovarin.restore.backend-sync-failed", "1");
    vi.resetModules();
    const bridge = await import("../db/bridge");
    const guard = await import("../db/restoreGuard");
    const { bootstrap, waitForRestoreSync } = await import("./bootstrap");

    let answer!: (value: boolean) => void;
    const calls: Array<[string, unknown]> = [];
    bridge.setInvokeImplementation((command, args) => {
      calls.push([command, args]);
      return new Promise((resolve) => {
        answer = resolve as (value: boolean) => void;
      });
    });

    const seenAtMount: unknown[] = [];
    bootstrap(() => seenAtMount.push(guard.restoreGuardSnapshot().reason));
    expect(seenAtMount).toEqual(["sync-pending"]);
    expect(calls).toEqual([["restore_restart_required_140", {}]]);
    expect(guard.isRestoreSyncFailed()).toBe(false);

    answer(false);
    await waitForRestoreSync();
    expect(guard.restoreGuardSnapshot().blocked).toBe(false);
    bridge.setInvokeImplementation(null);
  });

  it("ignores a failed question; the guard records it", async () => {
    vi.resetModules();
    const bridge = await import("../db/bridge");
    const guard = await import("../db/restoreGuard");
    const { bootstrap, waitForRestoreSync } = await import("./bootstrap");
    bridge.setInvokeImplementation(async () => {
      throw "Command restore_restart_required_140 not found";
    });
    const mount = vi.fn();
    bootstrap(mount);
    expect(mount).toHaveBeenCalledTimes(1);
    await waitForRestoreSync();
    expect(guard.restoreGuardSnapshot()).toMatchObject({ blocked: true, reason: "sync-failed" });
    bridge.setInvokeImplementation(null);
  });
});
