import { useMemo, useRef } from "react";

// What a form's fields could not read, keyed by field: the form asks for the
// first message before it saves, so an entry the user still sees as typed is
// never stored as a guess.
export interface FieldProblems {
  report(fieldId: string, problem: string | null): void;
  // The first message in the order the fields reported, or null.
  first(): string | null;
}

export function createFieldProblems(): FieldProblems {
  const problems = new Map<string, string>();
  return {
    report(fieldId, problem) {
      problems.delete(fieldId);
      if (problem !== null) problems.set(fieldId, problem);
    },
    first() {
      for (const problem of problems.values()) return problem;
      return null;
    },
  };
}

export function useFieldProblems(): FieldProblems {
  const ref = useRef<FieldProblems | null>(null);
  return useMemo(() => (ref.current ??= createFieldProblems()), []);
}
