import { DatabaseBackup, RotateCcw, Stethoscope } from "lucide-react";
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { requireSession } from "../users/auth";
import { resetDbHandle } from "../../db/database";
import {
  assertRestoreUnblocked,
  RestoreRestartRequiredError,
  restoreGuardErrorMessage,
  restoreGuardSnapshot,
  useRestoreGuard,
} from "../../db/restoreGuard";
import {
  checkBackupBeforeConfirming,
  createDatabaseBackup,
  diagnoseDatabase,
  listDatabaseBackups,
  restoreBackupGuarded,
  type BackupResult,
  type DatabaseDiagnosticResult,
} from "./backupCommands";
import { getSecuritySetup } from "../users/securitySettings";
import {
  beginBackupOperation,
  endBackupOperation,
  getCurrentBackupOperation,
  subscribeBackupOperation,
} from "./backupOperationLock";

export const restoreConfirmationWord = "WIEDERHERSTELLEN";

const genericActionFailure = "Die Aktion konnte nicht ausgeführt werden.";

// Backups listed by the native side may come with Windows separators when a
// folder was copied over from elsewhere; the user only needs the file name.
export function backupFileName(path: string): string {
  const normalized = path.replace(/\\/g, "/");
  const last = normalized.slice(normalized.lastIndexOf("/") + 1);
  return last === "" ? path : last;
}

export interface RestoreDialogs {
  confirm(text: string): boolean;
  prompt(text: string): string | null;
}

// Two steps on purpose: a click alone must never replace the books, so the
// user also types the word, exactly and in upper case.
export function confirmRestore(path: string, dialogs: RestoreDialogs): boolean {
  const name = backupFileName(path);
  if (!dialogs.confirm(`Backup "${name}" wirklich wiederherstellen?`)) return false;
  const typed = dialogs.prompt(`Zur Sicherheit ${restoreConfirmationWord} eingeben: ${name}`);
  return typed === restoreConfirmationWord;
}

export function confirmRestoreInteractive(path: string): boolean {
  return confirmRestore(path, {
    confirm: (text) => window.confirm(text),
    prompt: (text) => window.prompt(text),
  });
}

// A restore brings back the backup's user table too: an employee could regain
// rights taken from them since. Where sign-in is required, only a session of
// an administrator may restore.
export async function assertMayRestore(): Promise<void> {
  const { loginRequired } = await getSecuritySetup();
  if (loginRequired) await requireSession("security_manage");
}

export function isRestoreBlocked(): boolean {
  return useRestoreGuard().blocked;
}

export async function runUnlessRestoreBlocked<T>(action: () => Promise<T>): Promise<T> {
  assertRestoreUnblocked();
  return await action();
}

export type ActionOutcome<T> = { ok: true; value: T } | { ok: false; error: unknown };

export async function tryRunUnlessRestoreBlocked<T>(action: () => Promise<T>): Promise<ActionOutcome<T>> {
  try {
    return { ok: true, value: await runUnlessRestoreBlocked(action) };
  } catch (error) {
    return { ok: false, error };
  }
}

// Native commands reject with their own German text as a plain string; it is
// shown behind the general sentence so that the user learns the cause (a
// damaged backup, a missing database) instead of a bare "did not work".
export function actionErrorMessage(error: unknown): string {
  if (error instanceof RestoreRestartRequiredError) {
    const guardText = restoreGuardErrorMessage(error);
    if (guardText !== "") return guardText;
  }
  if (error instanceof Error && error.message.trim() !== "") return error.message;
  if (typeof error === "string" && error.trim() !== "") return `${genericActionFailure} ${error.trim()}`;
  return genericActionFailure;
}

function currentlyBusy(): boolean {
  return restoreGuardSnapshot().blocked || getCurrentBackupOperation() !== null;
}

function useBackupOperation() {
  return useSyncExternalStore(subscribeBackupOperation, getCurrentBackupOperation, getCurrentBackupOperation);
}

type Notice = { kind: "success" | "error"; text: string };

const diagnosisStatusText: Record<string, string> = {
  healthy: "Datenbank in Ordnung",
  foreign_key_errors: "Logische Datenfehler erkannt",
};

function formatKilobytes(bytes: number): string {
  return `${Math.round(bytes / 1024)} KB`;
}

function DiagnosisCard({ diagnosis }: { diagnosis: DatabaseDiagnosticResult }) {
  const errors = diagnosis.foreign_key_errors ?? [];
  return (
    <div className="table-card backup-diagnosis" data-testid="backup-diagnosis">
      <h2>Datenbankdiagnose</h2>
      <p>Status: {diagnosisStatusText[diagnosis.status] ?? "SQLite-Beschädigung erkannt"}</p>
      <p>
        Quick Check: <strong>{diagnosis.quick_check}</strong>
      </p>
      <p>
        Integrity Check: <strong>{diagnosis.integrity_check}</strong>
      </p>
      <p>
        Fremdschlüssel: <strong>{errors.length === 0 ? "keine Fehler" : `${errors.length} Fehler`}</strong>
      </p>
      {errors.map((line, index) => (
        <p key={index} className="backup-fk-line">
          <small>{line}</small>
        </p>
      ))}
      {diagnosis.status === "foreign_key_errors" && (
        <p>
          Die SQLite-Datei selbst ist lesbar. Es bestehen jedoch fehlerhafte Datenbeziehungen. Eine
          SQLite-Datenrettung ist dafür nicht vorgesehen.
        </p>
      )}
      {diagnosis.recovery_recommended && (
        <>
          <p>Die SQLite-Struktur ist beschädigt.</p>
          <p>Verwenden Sie nach Möglichkeit ein vorhandenes, fehlerfreies Vollbackup zur Wiederherstellung.</p>
          <p>Die aktuelle Datenbank wird durch die Diagnose nicht verändert.</p>
        </>
      )}
    </div>
  );
}

// The backup page on screen now. A backup or restore outlives the page that
// started it when the user looks elsewhere meanwhile; its outcome and the new
// list go to the page shown when it ends, else a finished copy would be
// missing from the list and a failure would pass without a word.
interface ShownBackupPage {
  setNotice(notice: Notice | null): void;
  setBackups(list: BackupResult[]): void;
}
let shownBackupPage: ShownBackupPage | null = null;

const backupPath = (entry: BackupResult) => entry.path;
const backupRowAttributes = (entry: BackupResult) => ({ "data-backup-path": entry.path });

export function BackupPage() {
  const [backups, setBackups] = useState<BackupResult[]>([]);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [diagnosis, setDiagnosis] = useState<DatabaseDiagnosticResult | null>(null);
  const [checking, setChecking] = useState(false);
  // Read at click time as well: two quick clicks come before the re-render.
  const checkingRef = useRef(false);
  const mounted = useRef(false);

  const operation = useBackupOperation();
  const blocked = isRestoreBlocked();
  const busy = blocked || operation !== null;
  const restoringPath = operation?.type === "restore" ? operation.path : null;

  const failed = (description: string, error: unknown) => {
    console.error(description, error);
    if (mounted.current) setNotice({ kind: "error", text: actionErrorMessage(error) });
  };

  // Reported to whichever backup page is shown when the operation ends.
  const operationFailed = (description: string, error: unknown) => {
    console.error(description, error);
    shownBackupPage?.setNotice({ kind: "error", text: actionErrorMessage(error) });
  };

  useEffect(() => {
    mounted.current = true;
    const shown: ShownBackupPage = { setNotice, setBackups };
    shownBackupPage = shown;
    listDatabaseBackups().then(
      (list) => {
        if (mounted.current) setBackups(list);
      },
      (error) => failed("Backup-Liste konnte nicht geladen werden:", error),
    );
    return () => {
      mounted.current = false;
      if (shownBackupPage === shown) shownBackupPage = null;
    };
  }, []);

  const diagnose = async () => {
    if (currentlyBusy() || checkingRef.current) return;
    checkingRef.current = true;
    setNotice(null);
    setDiagnosis(null);
    setChecking(true);
    try {
      const result = await diagnoseDatabase();
      if (mounted.current) setDiagnosis(result);
    } catch (error) {
      failed("Datenbankdiagnose fehlgeschlagen:", error);
    } finally {
      checkingRef.current = false;
      if (mounted.current) setChecking(false);
    }
  };

  const backup = async () => {
    if (currentlyBusy() || checkingRef.current) return;
    setNotice(null);
    const token = beginBackupOperation({ type: "backup" });
    try {
      const outcome = await tryRunUnlessRestoreBlocked(async () => {
        const created = await createDatabaseBackup("manual");
        shownBackupPage?.setNotice({ kind: "success", text: `Backup: ${created.path}` });
        const list = await listDatabaseBackups();
        shownBackupPage?.setBackups(list);
      });
      if (!outcome.ok) operationFailed("Datensicherung fehlgeschlagen:", outcome.error);
    } finally {
      endBackupOperation(token);
    }
  };

  const restore = async (path: string) => {
    if (currentlyBusy()) return;
    // A backup the restore would refuse whatever the answers (a link out of
    // the folder) is refused before the user is asked twice for nothing.
    try {
      await checkBackupBeforeConfirming(path);
    } catch (error) {
      failed("Wiederherstellung abgelehnt:", error);
      return;
    }
    // Another operation may have begun while the restore was asked.
    if (currentlyBusy()) return;
    if (!confirmRestoreInteractive(path)) return;
    setNotice(null);
    const token = beginBackupOperation({ type: "restore", path });
    try {
      const outcome = await tryRunUnlessRestoreBlocked(async () => {
        await assertMayRestore();
        // The pool of the old file must not serve the next query after the
        // file has been replaced.
        resetDbHandle();
        return restoreBackupGuarded(path, restoreConfirmationWord);
      });
      if (outcome.ok) {
        shownBackupPage?.setNotice({ kind: "success", text: outcome.value.message });
      } else {
        operationFailed("Wiederherstellung fehlgeschlagen:", outcome.error);
      }
    } finally {
      endBackupOperation(token);
    }
  };

  // The list's columns keep their identity while nothing they show changes;
  // the button calls the latest restore.
  const restoreRef = useRef(restore);
  restoreRef.current = restore;
  const columns = useMemo<ListTableColumn<BackupResult>[]>(
    () => [
      {
        header: "Sicherung",
        cell: (entry) => <strong>{backupFileName(entry.path)}</strong>,
        title: (entry) => backupFileName(entry.path),
      },
      { header: "Größe", width: "120px", cell: (entry) => formatKilobytes(entry.bytes) },
      {
        header: "",
        ariaLabel: "Aktionen",
        width: "240px",
        kind: "actions",
        cell: (entry) => (
          <button
            type="button"
            className="secondary-button"
            data-action="restore"
            onClick={() => restoreRef.current(entry.path)}
            disabled={busy}
          >
            <RotateCcw size={16} aria-hidden="true" />
            {restoringPath === entry.path ? "Wiederherstellung läuft…" : "Wiederherstellen"}
          </button>
        ),
      },
    ],
    [busy, restoringPath],
  );

  return (
    <section className="backup-page" aria-busy={operation !== null}>
      <div className="page-heading">
        <div>
          <h1>Datensicherung</h1>
          <p>Vollständige SQLite-Sicherung und Wiederherstellung.</p>
        </div>
        <div>
          <button
            type="button"
            className="secondary-button"
            data-action="diagnose"
            onClick={diagnose}
            disabled={busy || checking}
          >
            <Stethoscope size={18} aria-hidden="true" />
            {checking ? "Prüfung läuft…" : "Datenbank prüfen"}
          </button>
          <button
            type="button"
            className="primary-button"
            data-action="backup"
            onClick={backup}
            disabled={busy || checking}
          >
            <DatabaseBackup size={18} aria-hidden="true" />
            {operation?.type === "backup" ? "Backup läuft…" : "Vollbackup erstellen"}
          </button>
        </div>
      </div>

      {operation !== null && (
        <p className="muted" role="status" aria-live="polite" data-testid="backup-operation-status">
          {operation.type === "backup" ? "Datensicherung wird erstellt…" : "Datenbank wird wiederhergestellt…"}
        </p>
      )}

      {notice !== null && notice.text !== "" && (
        <div
          className={notice.kind === "error" ? "error-box" : "info-message"}
          role={notice.kind === "error" ? "alert" : "status"}
          data-testid="backup-message"
        >
          {notice.text}
        </div>
      )}

      {diagnosis !== null && <DiagnosisCard diagnosis={diagnosis} />}

      {backups.length > 0 && (
        <div className="table-card backup-list" style={{ marginTop: 20 }}>
          <ListTable rows={backups} columns={columns} rowKey={backupPath} rowAttributes={backupRowAttributes} label="Sicherungen" />
        </div>
      )}
    </section>
  );
}

export const backupPage = BackupPage;
