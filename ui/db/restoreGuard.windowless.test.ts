import { describe, expect, it, vi } from "vitest";

// Without a window (plain Node) the guard keeps its flags in memory only.
describe("restore guard without a window", () => {
  it("starts unblocked, follows the native answer and tells its subscribers", async () => {
    vi.resetModules();
    const bridge = await import("./bridge");
    const guard = await import("./restoreGuard");
    expect(typeof window).toBe("undefined");
    expect(guard.restoreGuardSnapshot()).toMatchObject({ blocked: false, reason: null });

    const seen: Array<string | null> = [];
    const unsubscribe = guard.subscribeRestoreGuard(() => seen.push(guard.restoreGuardSnapshot().reason));
    guard.resetRestoreSync();
    expect(() => guard.assertRestoreUnblocked()).toThrow("Wiederherstellungsstatus wird geprüft.");
    bridge.setInvokeImplementation(async () => true);
    await guard.syncRestoreStatus();
    expect(seen).toEqual(["sync-pending", "restart-required"]);
    unsubscribe();
    bridge.setInvokeImplementation(async () => false);
    await guard.syncRestoreStatus();
    expect(seen).toEqual(["sync-pending", "restart-required"]);
    expect(guard.restoreGuardSnapshot().blocked).toBe(false);
    bridge.setInvokeImplementation(null);
  });
});
