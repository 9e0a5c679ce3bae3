import Database from "better-sqlite3";
import fs from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvokeImplementation, type InvokeArgs } from "../../db/bridge";
import { dbExecute, getDb } from "../../db/database";
import {
  applyRestoreStatusResult,
  isRestartRequired,
  markRestoreSyncPending,
  RestoreRestartRequiredError,
} from "../../db/restoreGuard";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  checkBackupBeforeConfirming,
  createDatabaseBackup,
  diagnoseDatabase,
  listDatabaseBackups,
  restoreBackupGuarded,
  restoreBackupResult,
  restoreDatabaseBackup,
} from "./backupCommands";

const RESTART_TEXT = "Nach der Datenwiederherstellung ist ein Neustart erforderlich.";

// The accounts kept as settings rows "konto-<id>" in these tests, read back
// past the interface.
const LEDGER_SQL =
  "SELECT CAST(substr(key, 7) AS INTEGER) AS id, CAST(value AS INTEGER) AS amount_cents FROM settings WHERE key LIKE 'konto-%' ORDER BY key";

describe("backup wrappers over a scripted bridge", () => {
  let calls: Array<{ command: string; args: InvokeArgs }>;
  let answer: (command: string, args: InvokeArgs) => unknown;

  beforeEach(() => {
    calls = [];
    answer = () => null;
    setInvokeImplementation(async (command, args) => {
      calls.push({ command, args });
      return answer(command, args);
    });
    applyRestoreStatusResult({ ok: true, restartRequired: false });
  });

  afterEach(() => {
    setInvokeImplementation(null);
    applyRestoreStatusResult({ ok: true, restartRequired: false });
  });

  it("sends the label, \"manual\" by default, and the list without arguments", async () => {
    answer = (command) =>
      command === "list_sqlite_backups" ? [{ path: "/b/kovarin-1-manual.db", bytes: 10 }] : { path: "/b/x.db", bytes: 4096 };
    expect(await createDatabaseBackup()).toEqual({ path: "/b/x.db", bytes: 4096 });
    await createDatabaseBackup("pre-close-2026-03");
    expect(await listDatabaseBackups()).toEqual([{ path: "/b/kovarin-1-manual.db", bytes: 10 }]);
    expect(calls).toEqual([
      { command: "create_sqlite_backup", args: { label: "manual" } },
      { command: "create_sqlite_backup", args: { label: "pre-close-2026-03" } },
      { command: "list_sqlite_backups", args: {} },
    ]);
  });

  it("passes a native failure on as the plain native text", async () => {
    answer = () => {
      throw "SQLite-Datenbank nicht gefunden.";
    };
    await expect(createDatabaseBackup()).rejects.toBe("SQLite-Datenbank nicht gefunden.");
    await expect(diagnoseDatabase()).rejects.toBe("SQLite-Datenbank nicht gefunden.");
    await expect(restoreBackupGuarded("/b/x.db", "WIEDERHERSTELLEN")).rejects.toBe("SQLite-Datenbank nicht gefunden.");
    expect(isRestartRequired()).toBe(false);
  });

  it.each([
    ["restart required", () => applyRestoreStatusResult({ ok: true, restartRequired: true }), "restart-required"],
    ["native answer pending", () => markRestoreSyncPending(), "sync-pending"],
    ["native question failed", () => applyRestoreStatusResult({ ok: false }), "sync-failed"],
  ])("refuses the guarded commands without a native call while %s", async (_, block, reason) => {
    block();
    const refusals = [
      createDatabaseBackup(),
      diagnoseDatabase(),
      restoreBackupGuarded("/b/x.db", "WIEDERHERSTELLEN"),
      checkBackupBeforeConfirming("/b/x.db"),
    ];
    for (const refusal of refusals) {
      const error = await refusal.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(RestoreRestartRequiredError);
      expect((error as RestoreRestartRequiredError).reason).toBe(reason);
    }
    expect(calls).toEqual([]);

    answer = () => [];
    expect(await listDatabaseBackups()).toEqual([]);
    expect(calls.map((c) => c.command)).toEqual(["list_sqlite_backups"]);
  });

  it.each([
    [{ restored: false, restart_required: true, safety_backup: null }, "Wiederherstellung wurde nicht bestätigt."],
    [{ restart_required: true, safety_backup: null }, "Wiederherstellung wurde nicht bestätigt."],
    [null, "Wiederherstellung wurde nicht bestätigt."],
    [{ restored: true, restart_required: false, safety_backup: null }, "Unsicherer Restore-Status: Neustart wurde nicht angefordert."],
    [{ restored: true, safety_backup: "/b/p.db" }, "Unsicherer Restore-Status: Neustart wurde nicht angefordert."],
  ])("does not take %j as a completed restore", async (nativeAnswer, message) => {
    answer = () => nativeAnswer;
    await expect(restoreDatabaseBackup("/b/x.db", "WIEDERHERSTELLEN")).rejects.toThrow(new Error(message));
    await expect(restoreBackupGuarded("/b/x.db", "WIEDERHERSTELLEN")).rejects.toThrow(message);
    expect(isRestartRequired()).toBe(false);
  });

  it("turns a completed restore into the web result and blocks writes only from the guarded wrapper", async () => {
    answer = () => ({ restored: true, restart_required: true, safety_backup: "/b/pre-restore-1.db" });
    const expected = {
      completed: true,
      restartRequired: true,
      safetyBackup: "/b/pre-restore-1.db",
      message: "Wiederherstellung abgeschlossen. Lasuro-Ruvuva muss jetzt neu gestartet werden.",
    };
    expect(await restoreBackupResult("/b/x.db", "WIEDERHERSTELLEN")).toEqual(expected);
    expect(isRestartRequired()).toBe(false);

    expect(await restoreBackupGuarded("/b/x.db", "WIEDERHERSTELLEN")).toEqual(expected);
    expect(isRestartRequired()).toBe(true);
    expect(calls.at(-1)).toEqual({
      command: "restore_sqlite_backup",
      args: { backupPath: "/b/x.db", confirmation: "WIEDERHERSTELLEN" },
    });
  });
});

describe("backup wrappers against the native commands", () => {
  let t: TestDatabase;

  beforeEach(async () => {
    // A restore takes only a database with the program's own schema; one
    // settings row per account stands for the firm's data (see LEDGER_SQL).
    t = await openTestDatabase({ migrate: true });
    await dbExecute(await getDb(), "INSERT INTO settings (key, value) VALUES ($1, $2)", ["konto-1", "12345"]);
  });

  afterEach(() => {
    t.dispose();
    applyRestoreStatusResult({ ok: true, restartRequired: false });
  });

  async function ledger(): Promise<Array<{ id: number; amount_cents: number }>> {
    const reader = new Database(t.databasePath, { readonly: true });
    try {
      return reader.prepare(LEDGER_SQL).all() as Array<{ id: number; amount_cents: number }>;
    } finally {
      reader.close();
    }
  }

  it("backs up under the cleaned label, lists the copy and restores it with a safety copy", async () => {
    expect(await listDatabaseBackups()).toEqual([]);

    const backup = await createDatabaseBackup("Monatsabschluss März/2026 #1");
    expect(path.basename(backup.path)).toMatch(/^kovarin-\d{8}-\d{6}-MonatsabschlussMrz20261\.db$/);
    expect(backup.bytes).toBe(fs.statSync(backup.path).size);
    expect(await listDatabaseBackups()).toEqual([backup]);

    const db = await getDb();
    await dbExecute(db, "UPDATE settings SET value = $1 WHERE key = $2", ["99", "konto-1"]);
    await dbExecute(db, "INSERT INTO settings (key, value) VALUES ($1, $2)", ["konto-2", "500"]);

    const outcome = await restoreBackupGuarded(backup.path, "WIEDERHERSTELLEN");
    expect(outcome.completed).toBe(true);
    expect(outcome.restartRequired).toBe(true);
    expect(path.basename(outcome.safetyBackup ?? "")).toMatch(/^pre-restore-\d{8}-\d{6}\.db$/);
    expect(await ledger()).toEqual([{ id: 1, amount_cents: 12345 }]);

    // The safety copy holds the state just before the restore.
    const safety = new Database(outcome.safetyBackup!, { readonly: true });
    expect(safety.prepare(LEDGER_SQL).all()).toEqual([
      { id: 1, amount_cents: 99 },
      { id: 2, amount_cents: 500 },
    ]);
    safety.close();

    // Safety copies come first in the list.
    expect((await listDatabaseBackups()).map((b) => path.basename(b.path))).toEqual([
      path.basename(outcome.safetyBackup!),
      path.basename(backup.path),
    ]);

    await expect(dbExecute(await getDb(), "DELETE FROM settings")).rejects.toThrow(RESTART_TEXT);
    await expect(createDatabaseBackup()).rejects.toThrow(RESTART_TEXT);
    expect(await ledger()).toEqual([{ id: 1, amount_cents: 12345 }]);
  });

  it.each(["wiederherstellen", "WIEDERHERSTELLEN ", ""])(
    "refuses the confirmation %j and leaves database and guard alone",
    async (word) => {
      const backup = await createDatabaseBackup();
      await dbExecute(await getDb(), "UPDATE settings SET value = $1 WHERE key = $2", ["1", "konto-1"]);
      await expect(restoreBackupGuarded(backup.path, word)).rejects.toBe("Bestätigung fehlt.");
      expect(await ledger()).toEqual([{ id: 1, amount_cents: 1 }]);
      expect(isRestartRequired()).toBe(false);
      expect((await listDatabaseBackups()).length).toBe(1);
    },
  );

  it("refuses a backup outside the backups folder", async () => {
    const outside = path.join(t.root, "fremd.db");
    fs.copyFileSync(t.databasePath, outside);
    await expect(restoreBackupGuarded(outside, "WIEDERHERSTELLEN")).rejects.toBe(
      "Nur interne Lasuro-Ruvuva-Backups sind zulässig.",
    );
    expect(isRestartRequired()).toBe(false);
  });

  it("diagnoses a sound database and one with an orphaned row", async () => {
    expect(await diagnoseDatabase()).toEqual({
      healthy: true,
      status: "healthy",
      recovery_recommended: false,
      quick_check: "ok",
      integrity_check: "ok",
      foreign_key_errors: [],
    });

    // The orphan is written past the interface, which enforces foreign keys.
    const writer = new Database(t.databasePath);
    writer.exec(`
      PRAGMA foreign_keys = OFF;
      CREATE TABLE parent (id INTEGER PRIMARY KEY);
      CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id));
      INSERT INTO child (id, parent_id) VALUES (17, 4);
    `);
    writer.close();

    expect(await diagnoseDatabase()).toEqual({
      healthy: false,
      status: "foreign_key_errors",
      recovery_recommended: false,
      quick_check: "ok",
      integrity_check: "ok",
      foreign_key_errors: ["child · rowid Some(17) · Referenz parent · FK 0"],
    });
  });
});
