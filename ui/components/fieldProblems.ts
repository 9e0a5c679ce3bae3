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
  // The first message in the form's order, or null.
  first(): string | null;
  // The first message, with its field brought into view: focused where it is
  // drawn, else scrolled to by its list and focused once drawn. With a
  // prefix, or a rule that picks the fields that count, only among those. A
  // field of a list that names its rows is named with its row ("Position 38:
  // …"): the message may be read far from the field.
  showFirst(among?: string | ((fieldKey: string) => boolean)): string | null;
  // What a refusal box that shows `text` shows now. The last message
  // showFirst gave follows its field: the field's message as it stands, and
  // nothing from the moment the field reads. Any other text stays as it is.
  stillShown(text: string): string;
  // The messages of the fields whose keys start with `prefix`, by key, in
  // the form's order.
  refusals(prefix: string): [fieldKey: string, problem: string][];
  // Figures shown beside the fields follow their messages: a change of any
  // message, and each message showFirst gives, counts the revision up and
  // tells the listeners.
  revision(): number;
  subscribe(listener: () => void): () => void;
  // What a field of a list left behind when its row was last drawn.
  kept(fieldKey: string): KeptEntry | undefined;
  keep(fieldKey: string, entry: KeptEntry | null): void;
  // Drops what the fields whose keys start with `prefix` kept, where `drop`
  // says so, with their messages.
  forget(prefix: string, drop: (fieldKey: string) => boolean): void;
  // A drawn field: how to focus it, and its element, which places it in the
  // form's order. Returns the undoing.
  drawn(fieldKey: string, focus: () => void, element?: () => Element | null): () => void;
  // A list brings the row of a field it holds into view and says true; a
  // field of another list is not its business. `place` names the row of a
  // field it holds, or gives null; `row` gives its row's index, or -1 for a
  // field of another list. Returns the undoing.
  addList(
    show: (fieldKey: string) => boolean,
    place?: (fieldKey: string) => string | null,
    row?: (fieldKey: string) => number,
  ): () => void;
}

// A field's typed text, its message (null where it reads) and the value it
// showed or handed on: a row drawn again with another value shows that value.
export interface KeptEntry {
  text: string;
  problem: string | null;
  value: unknown;
}

interface ListEntry {
  show: (fieldKey: string) => boolean;
  place?: (fieldKey: string) => string | null;
  row?: (fieldKey: string) => number;
}

export function createFieldProblems(): FieldProblems {
  const problems = new Map<string, string>();
  const kept = new Map<string, KeptEntry>();
  const focusers = new Map<string, { focus: () => void; element?: () => Element | null }>();
  const lists = new Set<ListEntry>();
  const listeners = new Set<() => void>();
  let revision = 0;
  const changed = () => {
    revision++;
    for (const listener of [...listeners]) listener();
  };
  // A field scrolled to but not drawn yet takes the focus when it is.
  let focusWhenDrawn: string | null = null;
  // The field whose message showFirst gave last, and that message as given.
  let shown: { fieldKey: string; text: string; mended: boolean } | null = null;

  // The form's order is the order on screen. A field of a list stands at its
  // row, which need not be drawn: among its list's fields the rows decide,
  // and towards other fields any drawn field of its list stands for it.
  const rowIn = (fieldKey: string): { list: ListEntry; index: number } | null => {
    for (const list of lists) {
      const index = list.row?.(fieldKey) ?? -1;
      if (index >= 0) return { list, index };
    }
    return null;
  };
  const elementOf = (fieldKey: string): Element | null => focusers.get(fieldKey)?.element?.() ?? null;
  const placeOnScreen = (fieldKey: string, list: ListEntry | undefined): Element | null => {
    const own = elementOf(fieldKey);
    if (own || !list) return own;
    for (const key of focusers.keys()) {
      if ((list.row?.(key) ?? -1) < 0) continue;
      const element = elementOf(key);
      if (element) return element;
    }
    return null;
  };
  const before = (a: Element | null, b: Element | null): number => {
    if (!a || !b || a === b) return 0;
    const position = a.compareDocumentPosition(b);
    if (position & Node.DOCUMENT_POSITION_FOLLOWING) return -1;
    if (position & Node.DOCUMENT_POSITION_PRECEDING) return 1;
    return 0;
  };
  // The messages in the form's order; fields the screen cannot place keep
  // the order they reported in (the sort is stable).
  const inFormOrder = (among: (fieldKey: string) => boolean): [string, string][] => {
    const entries = [...problems].filter(([fieldKey]) => among(fieldKey));
    if (entries.length < 2) return entries;
    const placed = entries.map(([fieldKey, problem]) => {
      const row = rowIn(fieldKey);
      return { entry: [fieldKey, problem] as [string, string], row, element: placeOnScreen(fieldKey, row?.list) };
    });
    placed.sort((a, b) => {
      if (a.row && b.row && a.row.list === b.row.list && a.row.index !== b.row.index) return a.row.index - b.row.index;
      return before(a.element, b.element);
    });
    return placed.map(({ entry }) => entry);
  };
  const amongOf = (among: string | ((fieldKey: string) => boolean)) =>
    typeof among === "string" ? (fieldKey: string) => fieldKey.startsWith(among) : among;
  const named = (fieldKey: string, problem: string) => {
    for (const list of lists) {
      const place = list.place?.(fieldKey);
      if (place) return `${place}: ${problem}`;
    }
    return problem;
  };

  return {
    report(fieldId, problem) {
      const previous = problems.get(fieldId);
      if (previous === (problem ?? undefined)) return;
      problems.delete(fieldId);
      if (problem !== null) problems.set(fieldId, problem);
      else if (shown?.fieldKey === fieldId) shown.mended = true;
      changed();
    },
    first() {
      return inFormOrder(() => true)[0]?.[1] ?? null;
    },
    showFirst(among = "") {
      const first = inFormOrder(amongOf(among))[0];
      if (!first) return null;
      const [fieldId, problem] = first;
      const focus = focusers.get(fieldId)?.focus;
      if (focus) focus();
      else if (kept.has(fieldId)) {
        focusWhenDrawn = fieldId;
        for (const list of lists) if (list.show(fieldId)) break;
      }
      const text = named(fieldId, problem);
      shown = { fieldKey: fieldId, text, mended: false };
      // A box that hid this very text once its field read shows it again:
      // the form may set the same text as before, which renders nothing anew.
      changed();
      return text;
    },
    stillShown(text) {
      if (shown === null || text !== shown.text) return text;
      const problem = shown.mended ? undefined : problems.get(shown.fieldKey);
      return problem === undefined ? "" : named(shown.fieldKey, problem);
    },
    refusals: (prefix) => inFormOrder(amongOf(prefix)),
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
        if (problems.delete(fieldKey)) {
          dropped = true;
          if (shown?.fieldKey === fieldKey) shown.mended = true;
        }
      }
      if (dropped) changed();
    },
    drawn(fieldKey, focus, element) {
      const entry = { focus, element };
      focusers.set(fieldKey, entry);
      if (focusWhenDrawn === fieldKey) {
        focusWhenDrawn = null;
        focus();
      }
      return () => {
        if (focusers.get(fieldKey) === entry) focusers.delete(fieldKey);
      };
    },
    addList(show, place, row) {
      const list = { show, place, row };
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
