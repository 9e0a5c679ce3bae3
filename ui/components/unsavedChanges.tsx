import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from "react";

// Forms that do not store as the user types hold their entries until a save
// button is pressed. Everything that would drop such a form (the sidebar,
// another record, closing a dialog or the window, signing out) asks it first:
// the form says whether it holds anything unsaved and how it saves; the user
// chooses to save, to discard or to stay.

export const UNSAVED_CHANGES_TITLE = "Ungespeicherte Änderungen";

export interface UnsavedChangesOptions {
  // Whether the form's entries differ from what was loaded or last stored.
  // A function is read when asked: a field's unreadable text lives in the
  // field alone and re-renders no form, so a render's answer may be stale.
  dirty: boolean | (() => boolean);
  // The form's own save with its own checks; false when it refused or failed
  // (its message is then on the form, and the user stays to read it).
  save: () => Promise<boolean>;
  // Names what is unsaved, e.g. "Angebot Nr. 1001".
  what: string;
}

export interface UnsavedChangesGuard {
  // Resolves true when the caller may go on (nothing unsaved, saved or
  // discarded), false when the user stays.
  confirmLeave(): Promise<boolean>;
  // The question, to be rendered by the form while it is shown.
  prompt: ReactNode;
}

interface RegisteredGuard {
  dirty(): boolean;
  confirmLeave(): Promise<boolean>;
}

const activeGuards: RegisteredGuard[] = [];

// Asks every shown form with unsaved entries in turn, the one opened last
// first; stops at the first that keeps the user.
export async function confirmLeavingAll(): Promise<boolean> {
  for (const guard of [...activeGuards].reverse()) {
    if (!guard.dirty()) continue;
    if (!(await guard.confirmLeave())) return false;
  }
  return true;
}

export function hasUnsavedChanges(): boolean {
  return activeGuards.some((guard) => guard.dirty());
}

// Runs `leave` only once every form with unsaved entries has let the user go.
export function leaveThen(leave: () => void): void {
  confirmLeavingAll().then(
    (mayLeave) => {
      if (mayLeave) leave();
    },
    (failure: unknown) => console.error("Ungespeicherte Änderungen konnten nicht geprüft werden:", failure),
  );
}

// Compares entries as a form holds them: null and a missing field are the
// same empty entry; numbers compare by value, so "2,50" read back as 2.5
// equals a stored 2.5.
export function sameEntries(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a == null || b == null) return a == null && b == null;
  if (typeof a !== "object" || typeof b !== "object") return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a) && Array.isArray(b)) {
    return a.length === b.length && a.every((entry, index) => sameEntries(entry, b[index]));
  }
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) if (!sameEntries(left[key], right[key])) return false;
  return true;
}

interface Question {
  resolve: (mayLeave: boolean) => void;
  promise: Promise<boolean>;
}

export function useUnsavedChanges({ dirty, save, what }: UnsavedChangesOptions): UnsavedChangesGuard {
  const latest = useRef({ dirty, save, what });
  latest.current = { dirty, save, what };
  const isDirty = useCallback(() => {
    const current = latest.current.dirty;
    return typeof current === "function" ? current() : current;
  }, []);
  const [question, setQuestion] = useState<Question | null>(null);
  const questionRef = useRef<Question | null>(null);
  const [saving, setSaving] = useState(false);
  const titleId = useId();

  const answer = useCallback((mayLeave: boolean) => {
    const open = questionRef.current;
    questionRef.current = null;
    setQuestion(null);
    open?.resolve(mayLeave);
  }, []);

  const confirmLeave = useCallback((): Promise<boolean> => {
    if (!isDirty()) return Promise.resolve(true);
    // A second request while the question stands waits for the same answer.
    if (questionRef.current) return questionRef.current.promise;
    let resolve: (mayLeave: boolean) => void = () => {};
    const promise = new Promise<boolean>((done) => (resolve = done));
    const asked = { resolve, promise };
    questionRef.current = asked;
    setQuestion(asked);
    return promise;
  }, [isDirty]);

  useEffect(() => {
    const registered: RegisteredGuard = { dirty: isDirty, confirmLeave };
    activeGuards.push(registered);
    return () => {
      activeGuards.splice(activeGuards.indexOf(registered), 1);
      // A form taken away while it asks lets the waiting caller go on.
      questionRef.current?.resolve(true);
      questionRef.current = null;
    };
  }, [confirmLeave, isDirty]);

  const saveAndLeave = async () => {
    setSaving(true);
    let saved = false;
    try {
      saved = await latest.current.save();
    } catch (failure) {
      console.error("Speichern vor dem Verlassen fehlgeschlagen:", failure);
    } finally {
      setSaving(false);
    }
    answer(saved);
  };

  const prompt = question && (
    <div className="modal-backdrop unsaved-changes-backdrop">
      <div
        className="modal unsaved-changes-modal"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={(event) => {
          if (event.key === "Escape" && !saving) answer(false);
        }}
      >
        <div className="modal-header">
          <h2 id={titleId}>{UNSAVED_CHANGES_TITLE}</h2>
        </div>
        <div className="modal-body">
          <p>{`Die Änderungen an ${what} sind noch nicht gespeichert. Möchten Sie sie speichern, bevor es weitergeht?`}</p>
          <div className="modal-footer">
            <button type="button" className="secondary-button" disabled={saving} onClick={() => answer(false)}>
              Abbrechen
            </button>
            <button type="button" className="secondary-button" disabled={saving} onClick={() => answer(true)}>
              Verwerfen
            </button>
            <button type="button" className="primary-button" disabled={saving} autoFocus onClick={() => void saveAndLeave()}>
              Speichern
            </button>
          </div>
        </div>
      </div>
    </div>
  );

  return { confirmLeave, prompt };
}
