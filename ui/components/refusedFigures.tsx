import { useMemo } from "react";
import { useFieldProblemsRevision, type FieldProblems } from "./fieldProblems";

// Figures a form computes from its typed fields count only what the fields
// read. A field that holds a text it could not read still has the value of
// an earlier entry ("12,5" on the way to "12,5x"); a figure computed from it
// would show a guess. Such a figure is not shown ("—"), a sum leaves the
// entry out, and the form says which entry its sums are missing.

export const UNSHOWN_FIGURE = "—";

// A figure as shown: "—" where it could not be computed.
export function shownFigure<T>(value: T | null, format: (value: T) => string): string {
  return value === null ? UNSHOWN_FIGURE : format(value);
}

// Names the entry the form's sums leave out; `place` says where a list
// repeats the field's label ("Position 2").
export function incompleteSumsNote(label: string, place?: string): string {
  return `Summen unvollständig: „${label}“${place ? ` in ${place}` : ""} ist nicht lesbar.`;
}

// A field figures are computed from: its id (the key of its message among
// the form's problems), its label and, where a list repeats the label, its
// place.
export interface FigureInput {
  id: string;
  label: string;
  place?: string;
}

export interface FormFigures {
  // Whether the field holds a text it could not read.
  refused(input: FigureInput): boolean;
  // The figure, or null while one of the fields it is computed from holds a
  // text it could not read.
  of<T>(value: T, inputs: readonly FigureInput[]): T | null;
  // The note naming the first such field among the form's inputs, or null.
  incomplete: string | null;
}

// The figures of a form follow its fields' messages: the form renders again
// whenever one comes or goes. `inputs` are all fields its figures are
// computed from. The note names the first of them in the form's order, the
// field a refused save shows first.
export function useFormFigures(problems: FieldProblems, inputs: readonly FigureInput[]): FormFigures {
  const revision = useFieldProblemsRevision(problems);
  const refusedIds = useMemo(
    () => problems.refusals("").map(([fieldKey]) => fieldKey),
    // The revision counts the messages' changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [problems, revision],
  );
  const refused = new Set(refusedIds);
  const firstId = refusedIds.find((id) => inputs.some((input) => input.id === id));
  const first = inputs.find((input) => input.id === firstId);
  return {
    refused: (input) => refused.has(input.id),
    of: (value, of) => (of.some((input) => refused.has(input.id)) ? null : value),
    incomplete: first ? incompleteSumsNote(first.label, first.place) : null,
  };
}

// The note beside a form's sums, while they leave an entry out.
export function IncompleteSumsNote({ note, className }: { note: string | null; className?: string }) {
  if (note === null) return null;
  return (
    <p className={className ? `totals-incomplete ${className}` : "totals-incomplete"} role="status">
      {note}
    </p>
  );
}
