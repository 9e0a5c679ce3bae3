// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../test/deferred";

// Each test gets the guard fresh, as a newly loaded page would, with the
// session storage the previous page life left behind.
async function loadGuard() {
  vi.resetModules();
  const bridge = await import("./bridge");
  const guard = await import("./restoreGuard");
  return { bridge, guard };
}

function countEvents() {
  let count = 0;
  const listener = () => {
    count += 1;
  };
  window.addEventListener("kovarin:restore-guard-changed", listener);
  return {
    get count() {
      return count;
    },
    stop: () => window.removeEventListener("kovarin:restore-guard-changed", listener),
  };
}

beforeEach(() => {
  window.sessionStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("restore guard state", () => {
  it("blocks from start-up until the native answer, in the order of the reasons", async () => {
    const { bridge, guard } = await loadGuard();
    const answer = deferred<boolean>();
    const calls: string[] = [];
    bridge.setInvokeImplementation((command) => {
      calls.push(command);
      return answer.promise;
    });

    guard.resetRestoreSync();
    expect(window.sessionStorage.getItem("kovarin.restore.backend-sync-pending")).toBe("1");
    expect(guard.restoreGuardSnapshot()).toMatchObject({ blocked: true, reason: "sync-pending", pending: true });
    expect(() => guard.assertRestoreUnblocked()).toThrow("Wiederherstellungsstatus wird geprüft.");

    const sync = guard.syncRestoreStatus();
    expect(calls).toEqual(["restore_restart_required_140"]);
    answer.resolve(true);
    await expect(sync).resolves.toBe(true);
    expect(guard.restoreGuardSnapshot()).toMatchObject({ blocked: true, reason: "restart-required", pending: false });
    expect(window.sessionStorage.getItem("kovarin.restore.restart-required")).toBe("1");
    expect(window.sessionStorage.getItem("kovarin.restore.backend-sync-pending")).toBeNull();

    let thrown: unknown;
    try {
      guard.assertRestoreUnblocked();
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBeInstanceOf(guard.RestoreRestartRequiredError);
    expect(thrown).toMatchObject({
      name: "RestoreRestartRequiredError",
      reason: "restart-required",
      message: "Nach der Datenwiederherstellung ist ein Neustart erforderlich.",
    });
    expect(guard.restoreGuardErrorMessage(thrown)).toBe("Nach der Datenwiederherstellung ist ein Neustart erforderlich.");
    expect(guard.restoreGuardErrorMessage(new Error("x"))).toBe("");
  });

  it("a reload after a restore stays blocked; a stale stored flag is cleared by the answer false", async () => {
    window.sessionStorage.setItem("kovarin.restore.restart-required", "1");
    const { bridge, guard } = await loadGuard();
    guard.resetRestoreSync();
    expect(guard.restoreGuardSnapshot().reason).toBe("restart-required");
    bridge.setInvokeImplementation(async () => false);
    await guard.syncRestoreStatus();
    expect(guard.restoreGuardSnapshot()).toMatchObject({ blocked: false, reason: null, restartRequired: false });
    expect(window.sessionStorage.getItem("kovarin.restore.restart-required")).toBeNull();
    expect(() => guard.assertRestoreUnblocked()).not.toThrow();
  });

  it("a failed question blocks with sync-failed and keeps the restart flag", async () => {
    const { bridge, guard } = await loadGuard();
    bridge.setInvokeImplementation(async () => {
      throw "Verbindung unterbrochen";
    });
    guard.resetRestoreSync();
    await expect(guard.syncRestoreStatus()).rejects.toBe("Verbindung unterbrochen");
    expect(guard.restoreGuardSnapshot()).toMatchObject({ blocked: true, reason: "sync-failed", pending: false, syncFailed: true });
    expect(() => guard.assertRestoreUnblocked()).toThrow("Wiederherstellungsstatus konnte nicht geprüft werden.");

    guard.markRestoreCompleted({ completed: true, restartRequired: true });
    await expect(guard.syncRestoreStatus()).rejects.toBe("Verbindung unterbrochen");
    expect(guard.restoreGuardSnapshot()).toMatchObject({ reason: "restart-required", syncFailed: true, restartRequired: true });
  });

  it("asks the native side once for simultaneous callers", async () => {
    const { bridge, guard } = await loadGuard();
    const answer = deferred<boolean>();
    let calls = 0;
    bridge.setInvokeImplementation(() => {
      calls += 1;
      return answer.promise;
    });
    const first = guard.syncRestoreStatus();
    const second = guard.recheckRestoreStatus();
    expect(guard.syncRestoreStatus()).toBe(first);
    answer.resolve(false);
    await expect(Promise.all([first, second])).resolves.toEqual([false, false]);
    expect(calls).toBe(1);
    await guard.syncRestoreStatus();
    expect(calls).toBe(2);
  });

  it("notifies once per changing update and keeps the snapshot while nothing changes", async () => {
    const { guard } = await loadGuard();
    guard.applyRestoreStatusResult({ ok: true, restartRequired: false });
    const events = countEvents();
    const generation = guard.getRestoreGuardGeneration();
    const snapshot = guard.restoreGuardSnapshot();
    expect(guard.restoreGuardSnapshot()).toBe(snapshot);

    expect(
      guard.setRestoreFlags([
        ["kovarin.restore.restart-required", false],
        ["kovarin.restore.backend-sync-failed", true],
      ]),
    ).toBe(true);
    expect(events.count).toBe(1);
    expect(guard.getRestoreGuardGeneration()).toBe(generation + 1);

    expect(guard.setRestoreFlags([["kovarin.restore.backend-sync-failed", true]])).toBe(false);
    expect(events.count).toBe(1);
    expect(guard.getRestoreGuardGeneration()).toBe(generation + 1);

    guard.resetRestoreSync();
    expect(events.count).toBe(3);
    const after = guard.restoreGuardSnapshot();
    expect(after).not.toBe(snapshot);
    expect(guard.restoreGuardSnapshot()).toBe(after);
    events.stop();
  });

  it("storage that cannot be read blocks until the answer is held in memory", async () => {
    const { bridge, guard } = await loadGuard();
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    expect(guard.restoreGuardSnapshot()).toMatchObject({ blocked: true, reason: "restart-required" });
    bridge.setInvokeImplementation(async () => false);
    await guard.syncRestoreStatus();
    expect(guard.restoreGuardSnapshot()).toMatchObject({ blocked: false, reason: null });
  });

  it("reason texts", async () => {
    const { guard } = await loadGuard();
    expect(guard.restoreReasonText("sync-pending")).toBe("Wiederherstellungsstatus wird geprüft.");
    expect(guard.restoreReasonText("sync-failed")).toBe("Wiederherstellungsstatus konnte nicht geprüft werden.");
    expect(guard.restoreReasonText("restart-required")).toBe("Nach der Datenwiederherstellung ist ein Neustart erforderlich.");
    expect(guard.restoreReasonText(null)).toBe("");
    expect(guard.restoreReasonText("anders")).toBe("");
    expect(new guard.RestoreRestartRequiredError()).toMatchObject({
      reason: "restart-required",
      message: "Nach der Wiederherstellung ist ein Neustart erforderlich.",
    });
  });
});

describe("waiting for the native answer at start-up", () => {
  it("lets the first write of a normal start through instead of refusing it as pending", async () => {
    const { bridge, guard } = await loadGuard();
    const answer = deferred<boolean>();
    bridge.setInvokeImplementation(() => answer.promise);
    guard.resetRestoreSync();
    guard.syncRestoreStatus().catch(() => {});

    // What the sign-in check and the migration run did before: refused for good.
    expect(() => guard.assertRestoreUnblocked()).toThrow("Wiederherstellungsstatus wird geprüft.");

    let settled = false;
    const waiting = guard.waitForRestoreSync().then(() => {
      settled = true;
    });
    await Promise.resolve();
    expect(settled).toBe(false);
    answer.resolve(false);
    await waiting;
    expect(() => guard.assertRestoreUnblocked()).not.toThrow();
  });

  it("resolves at once when nothing is pending, and without throwing when the question fails", async () => {
    const { bridge, guard } = await loadGuard();
    guard.applyRestoreStatusResult({ ok: true, restartRequired: false });
    await expect(guard.waitForRestoreSync()).resolves.toBeUndefined();

    const answer = deferred<boolean>();
    bridge.setInvokeImplementation(() => answer.promise);
    guard.resetRestoreSync();
    guard.syncRestoreStatus().catch(() => {});
    const waiting = guard.waitForRestoreSync();
    answer.reject("Zeitüberschreitung");
    await expect(waiting).resolves.toBeUndefined();
    expect(() => guard.assertRestoreUnblocked()).toThrow("Wiederherstellungsstatus konnte nicht geprüft werden.");
  });

  it("asks by itself when a pending mark was left without a question in flight", async () => {
    window.sessionStorage.setItem("kovarin.restore.backend-sync-pending", "1");
    const { bridge, guard } = await loadGuard();
    let calls = 0;
    bridge.setInvokeImplementation(async () => {
      calls += 1;
      return false;
    });
    await guard.waitForRestoreSync();
    expect(calls).toBe(1);
    expect(guard.restoreGuardSnapshot().blocked).toBe(false);
  });
});
