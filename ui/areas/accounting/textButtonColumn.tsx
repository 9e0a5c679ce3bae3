import { rowActionsColumn, type ListTableColumn } from "../../components/ListTable";

// The action column of a list whose rows each start one step: the list's own
// action column, holding one worded button instead of icon buttons.
export function textButtonColumn<T>(width: string, label: string, run: (row: T) => Promise<void>): ListTableColumn<T> {
  return {
    ...rowActionsColumn<T>(width, []),
    cell: (row) => (
      <button type="button" className="secondary-button" onClick={() => void run(row)}>
        {label}
      </button>
    ),
  };
}
