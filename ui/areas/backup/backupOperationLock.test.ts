import { afterEach, describe, expect, it, vi } from "vitest";
import {
  beginBackupOperation,
  endBackupOperation,
  getBackupOperationGeneration,
  getCurrentBackupOperation,
  setBackupOperation,
  subscribeBackupOperation,
} from "./backupOperationLock";

afterEach(() => setBackupOperation(null));

describe("backup operation lock", () => {
  it("counts only real changes: same type, or a restore of the same path, is no change", () => {
    const listener = vi.fn();
    const unsubscribe = subscribeBackupOperation(listener);
    const start = getBackupOperationGeneration();

    setBackupOperation(null);
    setBackupOperation({ type: "backup" });
    setBackupOperation({ type: "backup" });
    expect(getBackupOperationGeneration()).toBe(start + 1);

    setBackupOperation({ type: "restore", path: "/b/a.db" });
    setBackupOperation({ type: "restore", path: "/b/a.db" });
    setBackupOperation({ type: "restore", path: "/b/b.db" });
    expect(getCurrentBackupOperation()).toEqual({ type: "restore", path: "/b/b.db" });
    expect(getBackupOperationGeneration()).toBe(start + 3);
    expect(listener).toHaveBeenCalledTimes(3);

    unsubscribe();
    setBackupOperation(null);
    expect(listener).toHaveBeenCalledTimes(3);
  });

  it("lets only the newest operation's token end it", () => {
    const older = beginBackupOperation({ type: "backup" });
    const newer = beginBackupOperation({ type: "restore", path: "/b/a.db" });
    expect(endBackupOperation(older)).toBe(false);
    expect(getCurrentBackupOperation()).toEqual({ type: "restore", path: "/b/a.db" });
    expect(endBackupOperation(newer)).toBe(true);
    expect(getCurrentBackupOperation()).toBeNull();
    // Ending twice, or with nothing running, changes nothing.
    const generation = getBackupOperationGeneration();
    expect(endBackupOperation(newer)).toBe(false);
    expect(endBackupOperation(generation)).toBe(false);
    expect(getBackupOperationGeneration()).toBe(generation);
  });

  it("tells every listener even when one throws", () => {
    const seen: string[] = [];
    const offA = subscribeBackupOperation(() => {
      throw new Error("kaputt");
    });
    const offB = subscribeBackupOperation(() => seen.push(getCurrentBackupOperation()?.type ?? "idle"));
    const token = beginBackupOperation({ type: "backup" });
    endBackupOperation(token);
    expect(seen).toEqual(["backup", "idle"]);
    offA();
    offB();
  });
});
