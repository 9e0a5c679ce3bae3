import type { ListTableColumn } from "../../app/ListTable";

// A column with one worded button per row, for lists whose rows each start one step.
export function textButtonColumn<T>(width: string, label: string, run: (row: T) => Promise<void>): ListTableColumn<T> {
  return {
    header: "",
    ariaLabel: "Aktionen",
    width,
    kind: "actions",
    cell: (row) => (
      <button type="button" className="secondary-button" onClick={() => void run(row)}>
        {label}
      </button>
    ),
  };
}
