import { useEffect, useMemo, useRef, useState } from "react";
import { useFieldProblemsRevision, type FieldProblems, type KeptEntry } from "./fieldProblems";

// The typed fields in the rows of a list that draws only the rows near its
// scroll box. Each field keeps its text and message with the form under a key
// of this list, its row and its column (`keptAs` of the number field), so
// scrolling takes nothing away: the form refuses to store what a row out of
// view could not read, and brings that row into view to show it.
//
// What rows that left the list kept is dropped with them; the list taken off
// the page drops all it kept, so a list opened afresh starts empty.

export interface RowEntries {
  // The key of a field of the row `rowId`; `column` names the field in it.
  keyOf(rowId: string, column: string): string;
  // Drops what the row's fields in columns starting with `columns` kept,
  // where `drop` says so (all of it without).
  forget(rowId: string, columns: string, drop?: (entry: KeptEntry) => boolean): void;
  // The columns of the fields that hold a text they could not read, by row.
  refused(): Map<string, string[]>;
  // The first message of the row's fields in columns starting with
  // `columns`, with its field brought into view (see FieldProblems).
  showFirst(rowId: string, columns: string): string | null;
}

const SEPARATOR = "\u001f";
let listsOpened = 0;

export function useRowEntries<R>(
  problems: FieldProblems,
  rows: readonly R[],
  rowId: (row: R) => string,
  // Brings the row at this index into the scroll box, and there the field of
  // this column (a panel of the row opened, say).
  scrollToRow: (index: number, column: string) => void,
  // How the form's messages name the row at this index ("Position 38").
  rowName?: (index: number) => string,
): RowEntries {
  const [prefix] = useState(() => `rows${++listsOpened}${SEPARATOR}`);
  const latest = useRef({ rows, rowId, scrollToRow, rowName });
  latest.current = { rows, rowId, scrollToRow, rowName };
  const rowOf = (fieldKey: string) => fieldKey.slice(prefix.length, fieldKey.lastIndexOf(SEPARATOR));
  const columnOf = (fieldKey: string) => fieldKey.slice(fieldKey.lastIndexOf(SEPARATOR) + 1);

  useEffect(() => {
    // The rows' places by id, made once for each list of rows: the form's
    // order asks for them while it sorts its messages.
    let indexed: { rows: readonly R[]; index: Map<string, number> } | null = null;
    const indexOf = (fieldKey: string) => {
      if (!fieldKey.startsWith(prefix)) return -1;
      const { rows: current, rowId: idOf } = latest.current;
      if (indexed?.rows !== current) {
        const index = new Map<string, number>();
        current.forEach((row, at) => {
          if (!index.has(idOf(row))) index.set(idOf(row), at);
        });
        indexed = { rows: current, index };
      }
      return indexed.index.get(rowOf(fieldKey)) ?? -1;
    };
    const undo = problems.addList(
      (fieldKey) => {
        const index = indexOf(fieldKey);
        if (index < 0) return false;
        latest.current.scrollToRow(index, columnOf(fieldKey));
        return true;
      },
      (fieldKey) => {
        const { rowName: name } = latest.current;
        const index = name ? indexOf(fieldKey) : -1;
        return index < 0 ? null : name!(index);
      },
      indexOf,
    );
    return () => {
      undo();
      problems.forget(prefix, () => true);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [problems, prefix]);

  useEffect(() => {
    // Only what was kept is checked; the set of rows is made when needed.
    let live: Set<string> | null = null;
    problems.forget(prefix, (fieldKey) => {
      live ??= new Set(rows.map(rowId));
      return !live.has(rowOf(fieldKey));
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [problems, prefix, rows]);

  return useMemo(
    () => ({
      keyOf: (id, column) => `${prefix}${id}${SEPARATOR}${column}`,
      forget: (id, columns, drop) =>
        problems.forget(`${prefix}${id}${SEPARATOR}${columns}`, (fieldKey) => {
          const entry = problems.kept(fieldKey);
          return !drop || (entry !== undefined && drop(entry));
        }),
      refused: () => {
        const byRow = new Map<string, string[]>();
        for (const [fieldKey] of problems.refusals(prefix)) {
          const id = rowOf(fieldKey);
          byRow.set(id, [...(byRow.get(id) ?? []), columnOf(fieldKey)]);
        }
        return byRow;
      },
      showFirst: (id, columns) => problems.showFirst(`${prefix}${id}${SEPARATOR}${columns}`),
    }),
    [problems, prefix],
  );
}

// The rows whose fields hold a text they could not read, with those fields'
// columns, following the form's messages: figures of such a row are not
// computed, and sums leave it out (see refusedFigures).
export function useRefusedRows(problems: FieldProblems, entries: RowEntries): Map<string, string[]> {
  const revision = useFieldProblemsRevision(problems);
  return useMemo(
    () => entries.refused(),
    // The revision counts the messages' changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [entries, revision],
  );
}
