import { useEffect, useId, useRef, useState } from "react";
import type { FieldProblems, KeptEntry } from "./fieldProblems";

// What the kit's typed fields share: the text as typed, the reading of it and
// its message in the form's problems. A value set from outside replaces the
// typed text; the echo of the field's own entry keeps it ("0," on the way to
// "0,25"). A field leaving the form takes its message with it, except a field
// of a list's row (`keptAs`): a row scrolled out of the drawn ones leaves its
// text and message with the form and finds them there when drawn again.
// A field the form does not read for now (`unread`) keeps its text and its
// reading, but shows no message and gives the form none until it is read
// again: a refusal there would ask to mend what nothing uses.

export type Reading<T> = { value: T; problem: null } | { value: null; problem: string };

// Focuses a field the form refused and brings it wholly into view with its
// message beside or below it: the element that holds both is scrolled to,
// only as far as needed. Focusing alone may leave the field cut at the edge
// of its scroll box and its message hidden. The form's refusal box and the
// note beside its sums name the same field, so they are brought into view
// with it where the window holds all three. The scrolling waits for the next
// frame: the refusal the form shows at the same time moves the field.
function showField(input: HTMLInputElement | null) {
  if (!input) return;
  input.focus({ preventScroll: true });
  const holder = input.parentElement ?? input;
  const scroll = () => showTogether(holder, answersBeside(input));
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(scroll);
  else scroll();
}

// The refusal box and the sums note of the form that holds the field: its
// dialog, else its card. A form without a refusal box answers in its notes
// (a card's note beside the button that caused it): they show the refusal.
function answersBeside(input: HTMLElement): Element[] {
  const form = input.closest('[role="dialog"]') ?? input.closest(".card");
  if (!form) return [];
  const answers = [...form.querySelectorAll(".form-answer, .totals-incomplete")];
  if (answers.some((answer) => answer.matches(".form-answer"))) return answers;
  return [...form.querySelectorAll('.totals-incomplete, [role="status"]')];
}

function scrollBoxOf(element: Element): HTMLElement | null {
  for (let box = element.parentElement; box; box = box.parentElement) {
    const { overflowY } = getComputedStyle(box);
    if ((overflowY === "auto" || overflowY === "scroll") && box.scrollHeight > box.clientHeight) return box;
  }
  return null;
}

function showTogether(holder: Element, answers: readonly Element[]) {
  holder.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  if (answers.length === 0) return;
  for (const answer of answers) answer.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  // Bringing the answers into view may have moved the field out of it. Where
  // the field scrolls in a box of its own (a long list) that the answers lie
  // outside of, that box alone brings it back, into the part of the box the
  // window shows below a stuck refusal box.
  const box = scrollBoxOf(holder);
  if (!box || answers.some((answer) => box.contains(answer))) {
    holder.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    return;
  }
  const area = box.getBoundingClientRect();
  let top = Math.max(area.top + (parseFloat(getComputedStyle(box).scrollPaddingTop) || 0), 0);
  const bottom = Math.min(area.bottom, window.innerHeight);
  for (const answer of answers) {
    const rect = answer.getBoundingClientRect();
    if (rect.bottom > top && rect.top <= top + 1) top = rect.bottom;
  }
  const field = holder.getBoundingClientRect();
  if (field.top < top) box.scrollTop -= top - field.top;
  else if (field.bottom > bottom) box.scrollTop += field.bottom - bottom;
}

export interface TypedEntryOptions<T> {
  value: T;
  display: (value: T) => string;
  read: (text: string) => Reading<T>;
  onChange: (value: T) => void;
  problems?: FieldProblems;
  id?: string;
  // The field's key among the form's fields in list rows (see rowEntries).
  keptAs?: string;
  // Called when the form brings the field into view for its refusal.
  onShownByForm?: () => void;
  // The form leaves the field out of what it reads (a measure the row's
  // type does not multiply).
  unread?: boolean;
}

export function useTypedEntry<T>({ value, display, read, onChange, problems, id: givenId, keptAs, onShownByForm, unread = false }: TypedEntryOptions<T>) {
  const keeps = keptAs !== undefined && problems !== undefined;
  const [start] = useState((): KeptEntry & { restored: boolean } => {
    const kept = keeps ? problems.kept(keptAs) : undefined;
    if (kept && Object.is(kept.value, value)) return { ...kept, restored: true };
    return { text: display(value), problem: null, value, restored: false };
  });
  const [text, setShownText] = useState(start.text);
  const [problem, setProblem] = useState<string | null>(start.problem);
  const generatedId = useId();
  const id = givenId ?? generatedId;
  const problemKey = keeps ? keptAs : id;
  // The value the text stands for: the one shown, or the last one handed on.
  const shown = useRef(start.value as T);
  const inputRef = useRef<HTMLInputElement>(null);

  const latestShown = useRef(onShownByForm);
  latestShown.current = onShownByForm;
  function showByForm() {
    latestShown.current?.();
    showField(inputRef.current);
  }

  function keepEntry(entry: KeptEntry | null) {
    if (keeps) problems.keep(keptAs, entry);
  }

  useEffect(() => {
    if (Object.is(shown.current, value)) return;
    shown.current = value;
    setShownText(display(value));
    setProblem(null);
    problems?.report(problemKey, null);
    keepEntry(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value]);

  useEffect(() => {
    if (!keeps) {
      const undrawn = problems?.drawn(
        problemKey,
        () => showByForm(),
        () => inputRef.current,
      );
      return () => {
        undrawn?.();
        problems?.report(problemKey, null);
      };
    }
    // What was kept for another value than the row now has is history.
    if (!start.restored) {
      problems.report(problemKey, null);
      problems.keep(keptAs, null);
    }
    return problems.drawn(
      keptAs,
      () => showByForm(),
      () => inputRef.current,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [problems, problemKey]);

  // The reading stays as it was; only whether the form hears of it changes.
  useEffect(() => {
    problems?.report(problemKey, unread ? null : problem);
    // Entries report their own reading as they are typed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [unread]);

  function setText(next: string) {
    setShownText(next);
    if (keeps && problems.kept(keptAs)) keepEntry({ text: next, problem, value: shown.current });
  }

  function enter(next: string): Reading<T> {
    setShownText(next);
    const reading = read(next);
    setProblem(reading.problem);
    problems?.report(problemKey, unread ? null : reading.problem);
    if (reading.problem === null) shown.current = reading.value;
    keepEntry({ text: next, problem: reading.problem, value: shown.current });
    if (reading.problem === null) onChange(reading.value);
    return reading;
  }

  // `problem` is the message the field shows: none while the form does not read it.
  return { id, text, setText, problem: unread ? null : problem, enter, inputRef };
}
