// @vitest-environment jsdom
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createNodeSqlPlugin, type NodeSqlPlugin } from "../test/nodeSqlPlugin";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The page as it starts: the guard, the bridge and the database module fresh,
// the native status question answered by a script of answers.
async function startPage(answers: Array<boolean | string | Promise<boolean>>) {
  vi.resetModules();
  const bridge = await import("../db/bridge");
  const guard = await import("../db/restoreGuard");
  const database = await import("../db/database");
  const { RestoreGuardBanner } = await import("./RestoreGuardBanner");
  const { bootstrap } = await import("./bootstrap");
  const { createRoot } = await import("react-dom/client");

  const statusCalls: number[] = [];
  bridge.setInvokeImplementation(async (command, args, options) => {
    if (command !== "restore_restart_required_140") return plugin.invoke(command, args, options);
    statusCalls.push(statusCalls.length);
    const next = answers.shift();
    if (typeof next === "string") throw next;
    if (next === undefined) throw "keine Antwort vorgesehen";
    return next;
  });

  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => {
    bootstrap(() => root.render(<RestoreGuardBanner />));
  });
  cleanup = () => {
    act(() => root.unmount());
    container.remove();
    bridge.setInvokeImplementation(null);
  };
  return { container, guard, database, statusCalls };
}

let dir: string;
let plugin: NodeSqlPlugin;
let cleanup: () => void = () => {};

beforeEach(() => {
  window.sessionStorage.clear();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-banner-"));
  plugin = createNodeSqlPlugin(dir);
});

afterEach(() => {
  cleanup();
  cleanup = () => {};
  plugin.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

const banner = (container: HTMLElement) => container.querySelector<HTMLElement>(".restore-guard-status");
const button = (container: HTMLElement) => container.querySelector<HTMLButtonElement>("button");

async function click(element: HTMLElement) {
  await act(async () => {
    element.click();
  });
}

describe("restore guard banner", () => {
  it("after a failed question refuses writes until a retry succeeds", async () => {
    const { container, database, statusCalls } = await startPage(["Zeitüberschreitung", "Host antwortet nicht", false]);
    const db = await database.getDb();

    const shown = banner(container);
    expect(shown).not.toBeNull();
    expect(shown?.getAttribute("role")).toBe("alert");
    expect(shown?.dataset.restoreGuard).toBe("canonical");
    expect(shown?.querySelector("strong")?.textContent).toBe("Wiederherstellungsstatus konnte nicht geprüft werden.");
    expect(shown?.textContent).toContain(" Arbeiten bleibt gesperrt.");
    expect(button(container)?.textContent).toBe("Erneut prüfen");
    await expect(database.dbExecute(db, "CREATE TABLE t (a)")).rejects.toMatchObject({
      name: "RestoreRestartRequiredError",
      reason: "sync-failed",
    });

    await click(button(container)!);
    expect(container.querySelector('[role="status"]')?.textContent).toBe(" Prüfung fehlgeschlagen: Host antwortet nicht");
    expect(button(container)?.disabled).toBe(false);
    await expect(database.dbExecute(db, "CREATE TABLE t (a)")).rejects.toMatchObject({ reason: "sync-failed" });

    await click(button(container)!);
    expect(banner(container)).toBeNull();
    await expect(database.dbExecute(db, "CREATE TABLE t (a)")).resolves.toMatchObject({ rowsAffected: 0 });
    expect(statusCalls.length).toBe(3);
  });

  it("shows the check in progress and disables the button meanwhile", async () => {
    let answer!: (value: boolean) => void;
    const pending = new Promise<boolean>((resolve) => {
      answer = resolve;
    });
    const { container } = await startPage(["Zeitüberschreitung", pending]);
    await click(button(container)!);
    expect(button(container)?.textContent).toBe("Prüfe …");
    expect(button(container)?.disabled).toBe(true);
    await act(async () => {
      answer(true);
      await pending;
    });
    expect(banner(container)?.querySelector("strong")?.textContent).toBe(
      "Nach der Datenwiederherstellung ist ein Neustart erforderlich.",
    );
    expect(button(container)).toBeNull();
  });

  it("says that the status is being checked, without a button, until the answer arrives", async () => {
    let answer!: (value: boolean) => void;
    const pending = new Promise<boolean>((resolve) => {
      answer = resolve;
    });
    const { container } = await startPage([pending]);
    expect(banner(container)?.textContent).toBe("Wiederherstellungsstatus wird geprüft.");
    expect(button(container)).toBeNull();
    await act(async () => {
      answer(false);
      await pending;
    });
    expect(banner(container)).toBeNull();
  });
});
