// @vitest-environment jsdom
import Database from "better-sqlite3";
import fs from "node:fs";
import path from "node:path";
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createUserWithPassword, login } from "../users/auth";
import { RestoreGuardBanner } from "../../app/RestoreGuardBanner";
import { setInvokeImplementation, type InvokeArgs } from "../../db/bridge";
import { dbExecute, getDb, SqlDatabase } from "../../db/database";
import {
  applyRestoreStatusResult,
  markRestoreSyncPending,
  RestoreRestartRequiredError,
} from "../../db/restoreGuard";
import { createDatabaseBackup } from "./backupCommands";
import { completeSecuritySetup } from "../users/securitySettings";
import { deferred } from "../../test/deferred";
import { sizeListScrollBoxes } from "../../test/listTableHarness";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import {
  actionErrorMessage,
  BackupPage,
  backupFileName,
  confirmRestore,
  runUnlessRestoreBlocked,
  tryRunUnlessRestoreBlocked,
} from "./BackupPage";
import { getCurrentBackupOperation, setBackupOperation } from "./backupOperationLock";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Every call that matters for the order of a restore: the forgetting of the
// database handle and each command sent over the bridge.
const order = vi.hoisted(() => [] as string[]);

vi.mock("../../db/database", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../db/database")>();
  return {
    ...actual,
    resetDbHandle: () => {
      order.push("resetDbHandle");
      actual.resetDbHandle();
    },
  };
});

const RESTART_TEXT = "Nach der Datenwiederherstellung ist ein Neustart erforderlich.";
const RESTORED_TEXT = "Wiederherstellung abgeschlossen. Lasuro-Ruvuva muss jetzt neu gestartet werden.";

type Answer = (args: InvokeArgs) => unknown;
let answers: Record<string, Answer[] | Answer>;
let calls: Array<{ command: string; args: InvokeArgs }>;

function scriptBridge(script: Record<string, Answer[] | Answer>) {
  answers = script;
  setInvokeImplementation(async (command, args) => {
    calls.push({ command, args });
    order.push(command);
    const entry = answers[command];
    const next = Array.isArray(entry) ? entry.shift() : entry;
    if (!next) throw `unerwarteter Aufruf ${command}`;
    return next(args);
  });
}

const reply = (value: unknown): Answer => () => value;
const refuse = (text: string): Answer => () => {
  throw text;
};
const later = (promise: Promise<unknown>): Answer => () => promise;
// What the restore answers the page's question without the word about a
// backup it would take.
const wordMissing = refuse("Bestätigung fehlt.");

let roots: Array<{ root: Root; container: HTMLElement }> = [];

async function mount(node: ReactNode = <BackupPage />) {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  roots.push({ root, container });
  await act(async () => root.render(node));
  return {
    container,
    unmount: () => {
      act(() => root.unmount());
      container.remove();
      roots = roots.filter((r) => r.root !== root);
    },
  };
}

const flush = () => act(async () => {});

function buttons(container: HTMLElement): HTMLButtonElement[] {
  return [...container.querySelectorAll("button")];
}

function button(container: HTMLElement, label: string): HTMLButtonElement {
  const found = buttons(container).filter((b) => b.textContent?.trim() === label);
  if (found.length !== 1) throw new Error(`${found.length} Knöpfe "${label}"`);
  return found[0];
}

async function click(element: HTMLElement) {
  await act(async () => element.click());
}

function message(container: HTMLElement): { kind: string; text: string } | null {
  const box = container.querySelector<HTMLElement>("[data-testid=backup-message]");
  return box ? { kind: box.className, text: box.textContent ?? "" } : null;
}

function rows(container: HTMLElement): string[][] {
  return [...container.querySelectorAll("tbody tr")].map((row) =>
    [...row.querySelectorAll("td")].map((cell) => cell.textContent ?? ""),
  );
}

const pageButtonsDisabled = (container: HTMLElement) =>
  buttons(container)
    .filter((b) => b.closest(".backup-page"))
    .map((b) => b.disabled);

beforeEach(() => {
  calls = [];
  order.length = 0;
  window.sessionStorage.clear();
  applyRestoreStatusResult({ ok: true, restartRequired: false });
  vi.spyOn(console, "error").mockImplementation(() => {});
  sizeListScrollBoxes(2000);
});

afterEach(() => {
  for (const { root, container } of roots) {
    act(() => root.unmount());
    container.remove();
  }
  roots = [];
  setBackupOperation(null);
  setInvokeImplementation(null);
  applyRestoreStatusResult({ ok: true, restartRequired: false });
  vi.restoreAllMocks();
});

const entry = { path: "/daten/backups/kovarin-20260301-120000-manual.db", bytes: 1536 };

// The accounts kept as settings rows "konto-<id>" in these tests, read back
// past the interface.
const LEDGER_AMOUNTS_SQL = "SELECT CAST(value AS INTEGER) AS amount_cents FROM settings WHERE key LIKE 'konto-%' ORDER BY key";

describe("helpers of the backup page", () => {
  it.each([
    ["/daten/backups/kovarin-1-manual.db", "kovarin-1-manual.db"],
    ["C:\\Sicherung\\kovarin-2-manual.db", "kovarin-2-manual.db"],
    ["D:\\gemischt/ordner\\alt.db", "alt.db"],
    ["/daten/backups/", "/daten/backups/"],
    ["C:\\Sicherung\\", "C:\\Sicherung\\"],
    ["nur-name.db", "nur-name.db"],
  ])("names %j as %j", (input, name) => {
    expect(backupFileName(input)).toBe(name);
  });

  it.each([
    ["declined confirm", false, null, false, false],
    ["cancelled prompt", true, null, true, false],
    ["lower case word", true, "wiederherstellen", true, false],
    ["word with a blank", true, "WIEDERHERSTELLEN ", true, false],
    ["the word", true, "WIEDERHERSTELLEN", true, true],
  ])("confirmRestore with a %s", (_, confirmed, typed, prompted, result) => {
    const dialogs = { confirm: vi.fn(() => confirmed), prompt: vi.fn(() => typed) };
    expect(confirmRestore("C:\\b\\kovarin-1-manual.db", dialogs)).toBe(result);
    expect(dialogs.confirm).toHaveBeenCalledWith('Backup "kovarin-1-manual.db" wirklich wiederherstellen?');
    if (prompted) {
      expect(dialogs.prompt).toHaveBeenCalledWith("Zur Sicherheit WIEDERHERSTELLEN eingeben: kovarin-1-manual.db");
    } else {
      expect(dialogs.prompt).not.toHaveBeenCalled();
    }
  });

  it("words failures: guard text, an Error's own text, native text behind the general sentence", () => {
    applyRestoreStatusResult({ ok: false });
    expect(actionErrorMessage(new RestoreRestartRequiredError("sync-failed", "x"))).toBe(
      "Wiederherstellungsstatus konnte nicht geprüft werden.",
    );
    applyRestoreStatusResult({ ok: true, restartRequired: false });
    // The guard has been lifted since: the error's own text remains.
    expect(actionErrorMessage(new RestoreRestartRequiredError("sync-failed", "Wiederherstellungsstatus konnte nicht geprüft werden."))).toBe(
      "Wiederherstellungsstatus konnte nicht geprüft werden.",
    );
    expect(actionErrorMessage(new Error("Wiederherstellung wurde nicht bestätigt."))).toBe(
      "Wiederherstellung wurde nicht bestätigt.",
    );
    expect(actionErrorMessage("Bestätigung fehlt.")).toBe("Die Aktion konnte nicht ausgeführt werden. Bestätigung fehlt.");
    for (const nothing of [new Error("  "), "  ", undefined, null, 42]) {
      expect(actionErrorMessage(nothing)).toBe("Die Aktion konnte nicht ausgeführt werden.");
    }
  });

  it("runs an action only while the guard lets it", async () => {
    const action = vi.fn(async () => 7);
    expect(await runUnlessRestoreBlocked(action)).toBe(7);
    expect(await tryRunUnlessRestoreBlocked(async () => Promise.reject("nein"))).toEqual({ ok: false, error: "nein" });

    markRestoreSyncPending();
    action.mockClear();
    await expect(runUnlessRestoreBlocked(action)).rejects.toThrow("Wiederherstellungsstatus wird geprüft.");
    const outcome = await tryRunUnlessRestoreBlocked(action);
    expect(outcome.ok).toBe(false);
    expect(action).not.toHaveBeenCalled();
  });
});

describe("backup page", () => {
  it("lists backups in the native order with file name and rounded size", async () => {
    scriptBridge({
      list_sqlite_backups: reply([
        { path: "/daten/backups/pre-restore-20260302-080000.db", bytes: 511 },
        { path: "C:\\Sicherung\\kovarin-20260301-120000-manual.db", bytes: 1536 },
        { path: "/daten/backups/", bytes: 1024 * 1024 },
      ]),
    });
    const { container } = await mount();
    expect(container.querySelector("h1")?.textContent).toBe("Datensicherung");
    expect(rows(container)).toEqual([
      ["pre-restore-20260302-080000.db", "0 KB", "Wiederherstellen"],
      ["kovarin-20260301-120000-manual.db", "2 KB", "Wiederherstellen"],
      ["/daten/backups/", "1024 KB", "Wiederherstellen"],
    ]);
    expect(message(container)).toBeNull();
  });

  it("shows an empty list as nothing and a failed list behind the general sentence", async () => {
    scriptBridge({ list_sqlite_backups: reply([]) });
    const first = await mount();
    expect(first.container.querySelector("table")).toBeNull();
    first.unmount();

    scriptBridge({ list_sqlite_backups: refuse("Keine Berechtigung (os error 13)") });
    const { container } = await mount();
    expect(message(container)).toEqual({
      kind: "error-box",
      text: "Die Aktion konnte nicht ausgeführt werden. Keine Berechtigung (os error 13)",
    });
  });

  it("makes a backup under the label \"manual\", reports its path and reloads the list", async () => {
    const creation = deferred<unknown>();
    scriptBridge({
      list_sqlite_backups: [reply([]), reply([entry])],
      create_sqlite_backup: later(creation.promise),
    });
    const { container } = await mount();
    await click(button(container, "Vollbackup erstellen"));

    expect(button(container, "Backup läuft…").disabled).toBe(true);
    expect(button(container, "Datenbank prüfen").disabled).toBe(true);
    expect(container.querySelector("[data-testid=backup-operation-status]")?.textContent).toBe(
      "Datensicherung wird erstellt…",
    );
    expect(container.querySelector(".backup-page")?.getAttribute("aria-busy")).toBe("true");

    await act(async () => creation.resolve(entry));
    expect(calls.filter((c) => c.command === "create_sqlite_backup").map((c) => c.args)).toEqual([{ label: "manual" }]);
    expect(message(container)).toEqual({ kind: "info-message", text: `Backup: ${entry.path}` });
    expect(rows(container)).toEqual([["kovarin-20260301-120000-manual.db", "2 KB", "Wiederherstellen"]]);
    expect(container.querySelector("[data-testid=backup-operation-status]")).toBeNull();
    expect(pageButtonsDisabled(container).every((d) => !d)).toBe(true);
    expect(getCurrentBackupOperation()).toBeNull();
  });

  it.each([
    ["the backup fails", refuse("SQLite integrity_check fehlgeschlagen: row 3 missing from index"), reply([]),
      "Die Aktion konnte nicht ausgeführt werden. SQLite integrity_check fehlgeschlagen: row 3 missing from index"],
    ["the reload after a good backup fails", reply(entry), refuse("Ordner nicht lesbar"),
      "Die Aktion konnte nicht ausgeführt werden. Ordner nicht lesbar"],
  ])("shows the failure and frees the lock when %s", async (_, create, reload, text) => {
    scriptBridge({ list_sqlite_backups: [reply([]), reload], create_sqlite_backup: create });
    const { container } = await mount();
    await click(button(container, "Vollbackup erstellen"));
    await flush();
    expect(message(container)).toEqual({ kind: "error-box", text });
    expect(getCurrentBackupOperation()).toBeNull();
    expect(button(container, "Vollbackup erstellen").disabled).toBe(false);
  });

  it("keeps a running backup visible across leaving and re-entering the page, and admits no second one", async () => {
    const creation = deferred<unknown>();
    scriptBridge({
      list_sqlite_backups: [reply([entry]), reply([entry]), reply([entry])],
      create_sqlite_backup: [later(creation.promise)],
    });
    const first = await mount();
    await click(button(first.container, "Vollbackup erstellen"));
    first.unmount();

    const { container } = await mount();
    expect(button(container, "Backup läuft…").disabled).toBe(true);
    expect(button(container, "Wiederherstellen").disabled).toBe(true);
    expect(container.querySelector("[data-testid=backup-operation-status]")?.textContent).toBe(
      "Datensicherung wird erstellt…",
    );
    // Even a click that reaches the handler starts nothing while one runs.
    await act(async () => button(container, "Backup läuft…").dispatchEvent(new MouseEvent("click", { bubbles: true })));

    await act(async () => creation.resolve(entry));
    expect(calls.filter((c) => c.command === "create_sqlite_backup")).toHaveLength(1);
    expect(button(container, "Vollbackup erstellen").disabled).toBe(false);
    expect(container.querySelector("[data-testid=backup-operation-status]")).toBeNull();
  });

  // The user started the copy, looked at another page meanwhile and came
  // back: what the copy ended with belongs on the page now shown.
  it.each([
    ["a finished backup shows its path and its row", reply(entry), reply([entry]),
      { kind: "info-message", text: `Backup: ${entry.path}` }, [["kovarin-20260301-120000-manual.db", "2 KB", "Wiederherstellen"]]],
    ["a failed backup shows its cause", refuse("Der Datenträger ist voll."), reply([]),
      { kind: "error-box", text: "Die Aktion konnte nicht ausgeführt werden. Der Datenträger ist voll." }, []],
  ])("reports to the page entered again while the backup ran: %s", async (_, create, reload, shown, listed) => {
    const creation = deferred<void>();
    scriptBridge({
      list_sqlite_backups: [reply([]), reply([]), reload],
      create_sqlite_backup: async (args) => {
        await creation.promise;
        return create(args);
      },
    });
    const first = await mount();
    await click(button(first.container, "Vollbackup erstellen"));
    first.unmount();
    const { container } = await mount();

    await act(async () => creation.resolve());
    await flush();
    expect(message(container)).toEqual(shown);
    expect(rows(container)).toEqual(listed);
    expect(getCurrentBackupOperation()).toBeNull();
  });

  describe("restore", () => {
    async function pageWithBackupMessage() {
      scriptBridge({
        list_sqlite_backups: [reply([entry]), reply([entry])],
        create_sqlite_backup: reply({ path: "/daten/backups/neu.db", bytes: 1 }),
        restore_sqlite_backup: wordMissing,
        // The security settings read before a restore: no row, so sign-in is not required.
        "plugin:sql|load": reply("kovarin.db"),
        "plugin:sql|execute": reply([0, 0]),
        "plugin:sql|select": reply([]),
      });
      const view = await mount(
        <>
          <RestoreGuardBanner />
          <BackupPage />
        </>,
      );
      await click(button(view.container, "Vollbackup erstellen"));
      expect(message(view.container)?.text).toBe("Backup: /daten/backups/neu.db");
      return view;
    }

    it.each([
      ["the confirm is declined", false, null],
      ["the prompt is cancelled", true, null],
      ["the word is typed in lower case", true, "wiederherstellen"],
    ])("starts nothing when %s", async (_, confirmed, typed) => {
      const { container } = await pageWithBackupMessage();
      const confirm = vi.spyOn(window, "confirm").mockReturnValue(confirmed);
      const prompt = vi.spyOn(window, "prompt").mockReturnValue(typed);
      order.length = 0;

      await click(button(container, "Wiederherstellen"));
      expect(confirm).toHaveBeenCalledWith('Backup "kovarin-20260301-120000-manual.db" wirklich wiederherstellen?');
      expect(prompt).toHaveBeenCalledTimes(confirmed ? 1 : 0);
      // Only the question without the word went out.
      expect(order).toEqual(["restore_sqlite_backup"]);
      expect(calls.at(-1)?.args).toEqual({ backupPath: entry.path, confirmation: "" });
      expect(message(container)?.text).toBe("Backup: /daten/backups/neu.db");
      expect(getCurrentBackupOperation()).toBeNull();
    });

    it("forgets the database handle right before the native restore, then blocks the page until a restart", async () => {
      const { container } = await pageWithBackupMessage();
      vi.spyOn(window, "confirm").mockReturnValue(true);
      vi.spyOn(window, "prompt").mockReturnValue("WIEDERHERSTELLEN");
      const restore = deferred<unknown>();
      answers.restore_sqlite_backup = [wordMissing, later(restore.promise)];
      order.length = 0;
      const listCalls = calls.filter((c) => c.command === "list_sqlite_backups").length;

      await click(button(container, "Wiederherstellen"));
      expect(order.filter((command) => !command.startsWith("plugin:sql|"))).toEqual([
        "restore_sqlite_backup",
        "resetDbHandle",
        "restore_sqlite_backup",
      ]);
      expect(calls.at(-1)?.args).toEqual({ backupPath: entry.path, confirmation: "WIEDERHERSTELLEN" });
      expect(button(container, "Wiederherstellung läuft…").disabled).toBe(true);
      expect(container.querySelector("[data-testid=backup-operation-status]")?.textContent).toBe(
        "Datenbank wird wiederhergestellt…",
      );
      expect(message(container)).toBeNull();

      await act(async () =>
        restore.resolve({ restored: true, restart_required: true, safety_backup: "/daten/backups/pre-restore-1.db" }),
      );
      expect(message(container)).toEqual({ kind: "info-message", text: RESTORED_TEXT });
      expect(container.querySelector(".restore-guard-status")?.textContent).toBe(RESTART_TEXT);
      expect(pageButtonsDisabled(container)).toEqual([true, true, true]);
      expect(button(container, "Wiederherstellen").disabled).toBe(true);
      expect(calls.filter((c) => c.command === "list_sqlite_backups")).toHaveLength(listCalls);
      expect(getCurrentBackupOperation()).toBeNull();

      const write = dbExecute(new SqlDatabase("kovarin.db"), "UPDATE settings SET value = $1", ["x"]);
      await expect(write).rejects.toBeInstanceOf(RestoreRestartRequiredError);
      await expect(write).rejects.toThrow(RESTART_TEXT);
    });

    it.each([
      ["a native refusal", refuse("Bestätigung fehlt."), "Die Aktion konnte nicht ausgeführt werden. Bestätigung fehlt."],
      ["an answer without restart", reply({ restored: true, restart_required: false, safety_backup: null }),
        "Unsicherer Restore-Status: Neustart wurde nicht angefordert."],
    ])("shows %s and leaves the guard open", async (_, answer, text) => {
      const { container } = await pageWithBackupMessage();
      vi.spyOn(window, "confirm").mockReturnValue(true);
      vi.spyOn(window, "prompt").mockReturnValue("WIEDERHERSTELLEN");
      answers.restore_sqlite_backup = [wordMissing, answer];

      await click(button(container, "Wiederherstellen"));
      await flush();
      expect(message(container)).toEqual({ kind: "error-box", text });
      expect(container.querySelector(".restore-guard-status")).toBeNull();
      expect(pageButtonsDisabled(container).every((d) => !d)).toBe(true);
      expect(getCurrentBackupOperation()).toBeNull();
    });

    it("reports a restore that failed while the user was on another page to the page entered again", async () => {
      const first = await pageWithBackupMessage();
      vi.spyOn(window, "confirm").mockReturnValue(true);
      vi.spyOn(window, "prompt").mockReturnValue("WIEDERHERSTELLEN");
      const restore = deferred<void>();
      answers.restore_sqlite_backup = [
        wordMissing,
        async () => {
          await restore.promise;
          throw "Der Datenträger ist voll.";
        },
      ];
      await click(button(first.container, "Wiederherstellen"));
      first.unmount();
      answers.list_sqlite_backups = reply([entry]);
      const { container } = await mount();

      await act(async () => restore.resolve());
      await flush();
      expect(message(container)).toEqual({
        kind: "error-box",
        text: "Die Aktion konnte nicht ausgeführt werden. Der Datenträger ist voll.",
      });
      expect(button(container, "Wiederherstellen").disabled).toBe(false);
    });

    it("refuses without touching the handle when the guard blocks after the confirmation", async () => {
      const { container } = await pageWithBackupMessage();
      vi.spyOn(window, "confirm").mockReturnValue(true);
      vi.spyOn(window, "prompt").mockImplementation(() => {
        markRestoreSyncPending();
        return "WIEDERHERSTELLEN";
      });
      order.length = 0;

      await click(button(container, "Wiederherstellen"));
      expect(order).toEqual(["restore_sqlite_backup"]);
      expect(calls.at(-1)?.args).toEqual({ backupPath: entry.path, confirmation: "" });
      expect(message(container)).toEqual({ kind: "error-box", text: "Wiederherstellungsstatus wird geprüft." });
      expect(getCurrentBackupOperation()).toBeNull();
    });
  });

  it("disables every action while the guard blocks and enables them when it lifts", async () => {
    scriptBridge({ list_sqlite_backups: reply([entry]) });
    markRestoreSyncPending();
    const { container } = await mount();
    expect(pageButtonsDisabled(container)).toEqual([true, true, true]);
    await act(async () => applyRestoreStatusResult({ ok: true, restartRequired: false }));
    expect(pageButtonsDisabled(container)).toEqual([false, false, false]);
  });

  describe("diagnosis", () => {
    const fkLines = [
      "invoices · rowid Some(17) · Referenz customers · FK 0",
      "quote_items · rowid None · Referenz quotes · FK 1",
    ];

    function cardText(container: HTMLElement): string[] {
      const card = container.querySelector("[data-testid=backup-diagnosis]");
      return card ? [...card.children].map((c) => c.textContent ?? "") : [];
    }

    it.each([
      [
        { healthy: true, status: "healthy", recovery_recommended: false, quick_check: "ok", integrity_check: "ok", foreign_key_errors: [] },
        ["Datenbankdiagnose", "Status: Datenbank in Ordnung", "Quick Check: ok", "Integrity Check: ok", "Fremdschlüssel: keine Fehler"],
      ],
      [
        { healthy: false, status: "foreign_key_errors", recovery_recommended: false, quick_check: "ok", integrity_check: "ok", foreign_key_errors: fkLines },
        [
          "Datenbankdiagnose",
          "Status: Logische Datenfehler erkannt",
          "Quick Check: ok",
          "Integrity Check: ok",
          "Fremdschlüssel: 2 Fehler",
          ...fkLines,
          "Die SQLite-Datei selbst ist lesbar. Es bestehen jedoch fehlerhafte Datenbeziehungen. Eine SQLite-Datenrettung ist dafür nicht vorgesehen.",
        ],
      ],
      [
        {
          healthy: false,
          status: "corrupt",
          recovery_recommended: true,
          quick_check: "*** in database main ***",
          integrity_check: "row 3 missing from index idx_a",
          foreign_key_errors: [fkLines[0]],
        },
        [
          "Datenbankdiagnose",
          "Status: SQLite-Beschädigung erkannt",
          "Quick Check: *** in database main ***",
          "Integrity Check: row 3 missing from index idx_a",
          "Fremdschlüssel: 1 Fehler",
          fkLines[0],
          "Die SQLite-Struktur ist beschädigt.",
          "Verwenden Sie nach Möglichkeit ein vorhandenes, fehlerfreies Vollbackup zur Wiederherstellung.",
          "Die aktuelle Datenbank wird durch die Diagnose nicht verändert.",
        ],
      ],
    ])("shows the record %#", async (result, lines) => {
      const check = deferred<unknown>();
      scriptBridge({ list_sqlite_backups: reply([entry]), diagnose_sqlite_database: later(check.promise) });
      const { container } = await mount();
      await click(button(container, "Datenbank prüfen"));

      expect(button(container, "Prüfung läuft…").disabled).toBe(true);
      expect(button(container, "Vollbackup erstellen").disabled).toBe(true);
      // A restore is held back only by a running backup or restore, not by a check.
      expect(button(container, "Wiederherstellen").disabled).toBe(false);

      await act(async () => check.resolve(result));
      expect(cardText(container)).toEqual(lines);
      expect(button(container, "Datenbank prüfen").disabled).toBe(false);
    });

    it("clears an earlier result and shows a failure behind the general sentence", async () => {
      scriptBridge({
        list_sqlite_backups: reply([]),
        diagnose_sqlite_database: [
          reply({ healthy: true, status: "healthy", recovery_recommended: false, quick_check: "ok", integrity_check: "ok", foreign_key_errors: [] }),
          refuse("SQLite-Datenbank nicht gefunden."),
        ],
      });
      const { container } = await mount();
      await click(button(container, "Datenbank prüfen"));
      expect(cardText(container)[1]).toBe("Status: Datenbank in Ordnung");
      await click(button(container, "Datenbank prüfen"));
      await flush();
      expect(cardText(container)).toEqual([]);
      expect(message(container)).toEqual({
        kind: "error-box",
        text: "Die Aktion konnte nicht ausgeführt werden. SQLite-Datenbank nicht gefunden.",
      });
    });
  });
});

describe("backup page against the native commands", () => {
  let t: TestDatabase;

  beforeEach(async () => {
    // A restore takes only a database with the program's own schema; one
    // settings row per account stands for the firm's data (see LEDGER_AMOUNTS_SQL).
    t = await openTestDatabase({ migrate: true });
    await dbExecute(await getDb(), "INSERT INTO settings (key, value) VALUES ($1, $2)", ["konto-1", "4200"]);
  });

  afterEach(() => t.dispose());

  async function waitFor(predicate: () => boolean) {
    for (let i = 0; i < 200 && !predicate(); i++) await act(() => new Promise((r) => setTimeout(r, 10)));
    expect(predicate()).toBe(true);
  }

  it("backs up, diagnoses and restores the real database, then refuses writes", async () => {
    const { container } = await mount(
      <>
        <RestoreGuardBanner />
        <BackupPage />
      </>,
    );
    await click(button(container, "Vollbackup erstellen"));
    await waitFor(() => rows(container).length === 1);
    const [name] = rows(container)[0];
    expect(name).toMatch(/^kovarin-\d{8}-\d{6}-manual\.db$/);
    expect(message(container)?.text).toMatch(new RegExp(`^Backup: .*${name.replace(/\./g, "\\.")}$`));

    await dbExecute(await getDb(), "UPDATE settings SET value = $1 WHERE key = $2", ["1", "konto-1"]);

    await click(button(container, "Datenbank prüfen"));
    await waitFor(() => container.querySelector("[data-testid=backup-diagnosis]") !== null);
    expect(container.querySelector("[data-testid=backup-diagnosis]")?.textContent).toContain("Status: Datenbank in Ordnung");

    vi.spyOn(window, "confirm").mockReturnValue(true);
    vi.spyOn(window, "prompt").mockReturnValue("WIEDERHERSTELLEN");
    await click(button(container, "Wiederherstellen"));
    await waitFor(() => message(container)?.text === RESTORED_TEXT);
    expect(container.querySelector(".restore-guard-status")?.textContent).toBe(RESTART_TEXT);

    const reader = new Database(t.databasePath, { readonly: true });
    expect(reader.prepare(LEDGER_AMOUNTS_SQL).all()).toEqual([{ amount_cents: 4200 }]);
    reader.close();
    await expect(dbExecute(await getDb(), "UPDATE settings SET value = $1 WHERE key = $2", ["2", "konto-1"])).rejects.toThrow(RESTART_TEXT);
  });

  // A link in the backups folder to a backup kept elsewhere (a stick, a
  // share) is listed like that backup, but the restore takes only what the
  // folder holds: the page says so at once, in the restore's own words,
  // instead of asking twice for nothing.
  it("refuses a backup linked from outside the folder before asking anything", async () => {
    const made = await createDatabaseBackup("manual");
    const outside = path.join(fs.realpathSync(t.root), "usb-stick", "alte Sicherung.db");
    fs.mkdirSync(path.dirname(outside));
    fs.renameSync(made.path, outside);
    const link = path.join(path.dirname(made.path), "vom-stick.db");
    fs.symlinkSync(outside, link);
    await dbExecute(await getDb(), "UPDATE settings SET value = $1 WHERE key = $2", ["1", "konto-1"]);

    const { container } = await mount(<BackupPage />);
    await waitFor(() => rows(container).length === 1);
    expect(rows(container)[0][0]).toBe("vom-stick.db");
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    const prompt = vi.spyOn(window, "prompt").mockReturnValue("WIEDERHERSTELLEN");
    order.length = 0;
    await click(button(container, "Wiederherstellen"));
    await waitFor(() => message(container) !== null);

    expect(confirm).not.toHaveBeenCalled();
    expect(prompt).not.toHaveBeenCalled();
    expect(message(container)).toEqual({
      kind: "error-box",
      text:
        `Die Aktion konnte nicht ausgeführt werden. Die Sicherung „vom-stick.db“ ist eine symbolische Verknüpfung auf „${outside}“; ` +
        "sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert. Nur interne Lasuro-Ruvuva-Backups " +
        "sind zulässig. Bitte die Datei, auf die sie verweist, in den Sicherungsordner kopieren und die Kopie wiederherstellen.",
    });
    expect(t.calls.filter((c) => c.command === "restore_sqlite_backup").map((c) => c.args)).toEqual([
      { backupPath: link, confirmation: "" },
    ]);
    expect(order).not.toContain("resetDbHandle");
    expect(getCurrentBackupOperation()).toBeNull();
    expect(pageButtonsDisabled(container).every((d) => !d)).toBe(true);
    const reader = new Database(t.databasePath, { readonly: true });
    expect(reader.prepare(LEDGER_AMOUNTS_SQL).all()).toEqual([{ amount_cents: 1 }]);
    reader.close();
    expect(fs.readdirSync(path.dirname(link))).toEqual(["vom-stick.db"]);
  });

  // An older backup holds an older user table; restoring it could hand back
  // rights an administrator has taken away since.
  it.each([
    ["nobody is signed in", null, "Nicht angemeldet oder Sitzung abgelaufen."],
    ["an employee is signed in", "geselle", "Sitzung abgelaufen oder Aktion nicht berechtigt."],
    ["an accountant is signed in", "buchhaltung", "Sitzung abgelaufen oder Aktion nicht berechtigt."],
    ["an administrator is signed in", "admin", RESTORED_TEXT],
  ])("with sign-in required, restores only for an administrator: %s", async (_label, signedIn, text) => {
    const PASSWORD = "Farbeimer-2026";
    for (const [username, role] of [["admin", "admin"], ["geselle", "employee"], ["buchhaltung", "accounting"]]) {
      await createUserWithPassword({ username, displayName: username, role, password: PASSWORD });
    }
    await completeSecuritySetup();
    await createDatabaseBackup("manual");
    await dbExecute(await getDb(), "UPDATE settings SET value = $1 WHERE key = $2", ["1", "konto-1"]);
    if (signedIn) expect(await login(signedIn, PASSWORD)).not.toBeNull();

    const { container } = await mount(<BackupPage />);
    await waitFor(() => rows(container).length === 1);
    vi.spyOn(window, "confirm").mockReturnValue(true);
    vi.spyOn(window, "prompt").mockReturnValue("WIEDERHERSTELLEN");
    await click(button(container, "Wiederherstellen"));
    await waitFor(() => message(container) !== null);

    const restored = text === RESTORED_TEXT;
    expect(message(container)).toEqual({ kind: restored ? "info-message" : "error-box", text });
    const restores = t.calls.filter(
      (c) => c.command === "restore_sqlite_backup" && (c.args as { confirmation: string }).confirmation === "WIEDERHERSTELLEN",
    );
    expect(restores).toHaveLength(restored ? 1 : 0);
    const reader = new Database(t.databasePath, { readonly: true });
    expect(reader.prepare(LEDGER_AMOUNTS_SQL).all()).toEqual([{ amount_cents: restored ? 4200 : 1 }]);
    reader.close();
  });
});
