import { useMemo, useRef } from "react";

// What a form's fields could not read, keyed by field: the form asks for the
// first message before it saves, so an entry the user still sees as typed is
// never stored as a guess.
//
// Fields in lists that draw only the rows near their scroll box come and go
// as the user scrolls. Their typed text and its message belong to the form,
// not to the drawn row: such a field keeps them here under a key of its row
// and column, and a row drawn again shows them as they were.
export interface FieldProblems {
  report(fieldId: string, problem: string | null): void;
  // The first message in the order the fields reported, or null.
  first(): string | null;
  // The first message, with its field brought into view: focused where it is
  // drawn, else scrolled to by its list and focused once drawn.
  showFirst(): string | null;
  // What a field of a list left behind when its row was last drawn.
  kept(fieldKey: string): KeptEntry | undefined;
  keep(fieldKey: string, entry: KeptEntry | null): void;
  // Drops what the fields whose keys start with `prefix` kept, where `drop`
  // says so, with their messages.
  forget(prefix: string, drop: (fieldKey: string) => boolean): void;
  // A drawn field of a list: how to focus it. Returns the undoing.
  drawn(fieldKey: string, focus: () => void): () => void;
  // A list brings the row of a field it holds into view and says true; a
  // field of another list is not its business. Returns the undoing.
  addList(show: (fieldKey: string) => boolean): () => void;
}

// A field's typed text, its message (null where it reads) and the value it
// showed or handed on: a row drawn again with another value shows that value.
export interface KeptEntry {
  text: string;
  problem: string | null;
  value: unknown;
}

export function createFieldProblems(): FieldProblems {
  const problems = new Map<string, string>();
  const kept = new Map<string, KeptEntry>();
  const focusers = new Map<string, () => void>();
  const lists = new Set<(fieldKey: string) => boolean>();
  // A field scrolled to but not drawn yet takes the focus when it is.
  let focusWhenDrawn: string | null = null;
  return {
    report(fieldId, problem) {
      problems.delete(fieldId);
      if (problem !== null) problems.set(fieldId, problem);
    },
    first() {
      for (const problem of problems.values()) return problem;
      return null;
    },
    showFirst() {
      for (const [fieldId, problem] of problems) {
        const focus = focusers.get(fieldId);
        if (focus) focus();
        else if (kept.has(fieldId)) {
          focusWhenDrawn = fieldId;
          for (const show of lists) if (show(fieldId)) break;
        }
        return problem;
      }
      return null;
    },
    kept: (fieldKey) => kept.get(fieldKey),
    keep(fieldKey, entry) {
      if (entry === null) kept.delete(fieldKey);
      else kept.set(fieldKey, entry);
    },
    forget(prefix, drop) {
      for (const fieldKey of [...kept.keys()]) {
        if (!fieldKey.startsWith(prefix) || !drop(fieldKey)) continue;
        kept.delete(fieldKey);
        problems.delete(fieldKey);
      }
    },
    drawn(fieldKey, focus) {
      focusers.set(fieldKey, focus);
      if (focusWhenDrawn === fieldKey) {
        focusWhenDrawn = null;
        focus();
      }
      return () => {
        if (focusers.get(fieldKey) === focus) focusers.delete(fieldKey);
      };
    },
    addList(show) {
      lists.add(show);
      return () => lists.delete(show);
    },
  };
}

export function useFieldProblems(): FieldProblems {
  const ref = useRef<FieldProblems | null>(null);
  return useMemo(() => (ref.current ??= createFieldProblems()), []);
}
