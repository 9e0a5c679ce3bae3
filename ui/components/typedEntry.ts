import { useEffect, useId, useRef, useState } from "react";
import type { FieldProblems } from "./fieldProblems";

// What the kit's typed fields share: the text as typed, the reading of it and
// its message in the form's problems. A value set from outside replaces the
// typed text; the echo of the field's own entry keeps it ("0," on the way to
// "0,25"). A field leaving the form takes its message with it.

export type Reading<T> = { value: T; problem: null } | { value: null; problem: string };

export interface TypedEntryOptions<T> {
  value: T;
  display: (value: T) => string;
  read: (text: string) => Reading<T>;
  onChange: (value: T) => void;
  problems?: FieldProblems;
  id?: string;
}

export function useTypedEntry<T>({ value, display, read, onChange, problems, id: givenId }: TypedEntryOptions<T>) {
  const [text, setText] = useState(() => display(value));
  const [problem, setProblem] = useState<string | null>(null);
  const generatedId = useId();
  const id = givenId ?? generatedId;
  const handedOut = useRef<{ value: T } | null>(null);

  useEffect(() => {
    if (handedOut.current !== null && Object.is(handedOut.current.value, value)) return;
    handedOut.current = null;
    setText(display(value));
    setProblem(null);
    problems?.report(id, null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value]);

  useEffect(() => () => problems?.report(id, null), [problems, id]);

  function enter(next: string): Reading<T> {
    setText(next);
    const reading = read(next);
    setProblem(reading.problem);
    problems?.report(id, reading.problem);
    if (reading.problem === null) {
      handedOut.current = { value: reading.value };
      onChange(reading.value);
    }
    return reading;
  }

  return { id, text, setText, problem, enter };
}
