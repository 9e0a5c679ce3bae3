import { useMemo, useRef, useSyncExternalStore } from "react";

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
  // drawn, else scrolled to by its list and focused once drawn. With a
  // prefix, only among the fields whose keys start with it. A field of a list
  // that names its rows is named with its row ("Position 38: …"): the message
  // may be read far from the field.
  showFirst(prefix?: string): string | null;
  // The messages of the fields whose keys start with `prefix`, by key, in
  // the order the fields reported.
  refusals(prefix: string): [fieldKey: string, problem: string][];
  // Figures shown beside the fields follow their messages: a change of any
  // message counts the revision up and tells the listeners.
  revision(): number;
  subscribe(listener: () => void): () => void;
  // What a field of a list left behind when its row was last drawn.
  kept(fieldKey: string): KeptEntry | undefined;
  keep(fieldKey: string, entry: KeptEntry | null): void;
  // Drops what the fields whose keys start with `prefix` kept, where `drop`
  // says so, with their messages.
  forget(prefix: string, drop: (fieldKey: string) => boolean): void;
  // A drawn field of a list: how to focus it. Returns the undoing.
  drawn(fieldKey: string, focus: () => void): () => void;
  // A list brings the row of a field it holds into view and says true; a
  // field of another list is not its business. `place` names the row of a
  // field it holds, or gives null. Returns the undoing.
  addList(show: (fieldKey: string) => boolean, place?: (fieldKey: string) => string | null): () => void;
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
  const lists = new Set<{ show: (fieldKey: string) => boolean; place?: (fieldKey: string) => string | null }>();
  const listeners = new Set<() => void>();
  let revision = 0;
  const changed = () => {
    revision++;
    for (const listener of [...listeners]) listener();
  };
  // A field scrolled to but not drawn yet takes the focus when it is.
  let focusWhenDrawn: string | null = null;
  return {
    report(fieldId, problem) {
      const before = problems.get(fieldId);
      if (before === (problem ?? undefined)) return;
      problems.delete(fieldId);
      if (problem !== null) problems.set(fieldId, problem);
      changed();
    },
    first() {
      for (const problem of problems.values()) return problem;
      return null;
    },
    showFirst(prefix = "") {
      for (const [fieldId, problem] of problems) {
        if (!fieldId.startsWith(prefix)) continue;
        const focus = focusers.get(fieldId);
        if (focus) focus();
        else if (kept.has(fieldId)) {
          focusWhenDrawn = fieldId;
          for (const list of lists) if (list.show(fieldId)) break;
        }
        for (const list of lists) {
          const place = list.place?.(fieldId);
          if (place) return `${place}: ${problem}`;
        }
        return problem;
      }
      return null;
    },
    refusals: (prefix) => [...problems].filter(([fieldKey]) => fieldKey.startsWith(prefix)),
    revision: () => revision,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    kept: (fieldKey) => kept.get(fieldKey),
    keep(fieldKey, entry) {
      if (entry === null) kept.delete(fieldKey);
      else kept.set(fieldKey, entry);
    },
    forget(prefix, drop) {
      let dropped = false;
      for (const fieldKey of [...kept.keys()]) {
        if (!fieldKey.startsWith(prefix) || !drop(fieldKey)) continue;
        kept.delete(fieldKey);
        dropped = problems.delete(fieldKey) || dropped;
      }
      if (dropped) changed();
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
    addList(show, place) {
      const list = { show, place };
      lists.add(list);
      return () => lists.delete(list);
    },
  };
}

// Renders again whenever a message of the form comes or goes; returns the
// revision, for memos of what is shown from the messages.
export function useFieldProblemsRevision(problems: FieldProblems): number {
  return useSyncExternalStore(problems.subscribe, problems.revision);
}

export function useFieldProblems(): FieldProblems {
  const ref = useRef<FieldProblems | null>(null);
  return useMemo(() => (ref.current ??= createFieldProblems()), []);
}
