import { useVirtualizer } from "@tanstack/react-virtual";
import type { LucideIcon } from "lucide-react";
import { memo, useCallback, useRef, type ReactNode } from "react";
import { undrawnRoom } from "./virtualWindow";

// The table every list page shows its records in. Only the rows in and near
// the visible part of its own scroll box are in the document, so a list of
// 50,000 customers or 100,000 articles costs no more to paint or to filter
// than one of fifty. The toolbar above it stays in view: the table scrolls
// inside the card, not the card inside the page.
//
// Cells never widen the table: text is cut with an ellipsis and its full
// value is on the cell's tooltip. Where columns need more room than the card
// has, the table scrolls sideways inside its box and the action column stays
// pinned at the right, so every row button stays inside the card.

export interface ListTableColumn<T> {
  // The visible heading (text, or a control such as a select-all box); empty
  // for the action column, which then needs an `ariaLabel`.
  header: ReactNode;
  ariaLabel?: string;
  // A CSS width ("90px", "22%"); columns without one share the rest.
  width?: string;
  // For a column without a width: the pixels it keeps however narrow the
  // window. Below that the list scrolls sideways while its action column
  // stays in view, so a name is never squeezed to nothing by the buttons.
  minWidth?: number;
  cell: (row: T) => ReactNode;
  // The full text behind a cell that may be cut, shown on hover.
  title?: (row: T) => string;
  // "actions" cells hold buttons: never cut, always at the right.
  kind?: "text" | "actions";
}

// One icon button of a row; its label is also its tooltip and accessible name.
export interface RowAction<T> {
  label: string;
  icon: LucideIcon;
  run: (row: T) => void;
}

// The action column of a list of icon buttons, at the right and never cut.
export function rowActionsColumn<T>(width: string, actions: readonly RowAction<T>[]): ListTableColumn<T> {
  return {
    header: "",
    ariaLabel: "Aktionen",
    width,
    kind: "actions",
    cell: (row) => (
      <>
        {actions.map(({ label, icon: Icon, run }) => (
          <button key={label} type="button" title={label} aria-label={label} onClick={() => run(row)}>
            <Icon size={17} aria-hidden="true" />
          </button>
        ))}
      </>
    ),
  };
}

// The narrowest the table may become so that every shared column keeps its
// minimum beside the fixed ones: pixel widths add up, percentages take their
// share of the whole. Without minimums the table simply fills its box.
export function listTableMinWidth(columns: readonly Pick<ListTableColumn<unknown>, "width" | "minWidth">[]): number | undefined {
  let pixels = 0;
  let share = 0;
  let kept = false;
  for (const { width, minWidth } of columns) {
    if (width?.endsWith("%")) share += parseFloat(width) / 100;
    else if (width?.endsWith("px")) pixels += parseFloat(width);
    else if (!width && minWidth) {
      pixels += minWidth;
      kept = true;
    }
  }
  return kept && share < 1 ? Math.ceil(pixels / (1 - share)) : undefined;
}

export interface ListTableProps<T> {
  rows: readonly T[];
  // Must keep its identity between renders (a module constant or useMemo):
  // rows are memoised against it.
  columns: readonly ListTableColumn<T>[];
  // A function of the row alone: asked again only when the rows change.
  rowKey: (row: T) => string;
  // Extra attributes of a row (data-* hooks), also expected to be stable.
  rowAttributes?: (row: T) => Record<string, string>;
  label: string;
  // Every row has this height: a row's cells are one line each.
  rowHeight?: number;
}

// A cell's padding (14 px above and below), its tallest content (an icon
// button of 29 px) and the 1 px line below.
export const LIST_ROW_HEIGHT = 58;
// Rows kept beyond each edge: tabbing through row buttons always finds the
// next row already there, and fast wheel scrolling shows no blank band.
const OVERSCAN = 10;

export function ListTable<T>({ rows, columns, rowKey, rowAttributes, label, rowHeight = LIST_ROW_HEIGHT }: ListTableProps<T>) {
  const scrollRef = useRef<HTMLDivElement>(null);
  // Callers may hand a new `rowKey` on each drawing; the key function the
  // virtualiser sees changes only with the rows, since a new one has the
  // places of all rows worked out afresh.
  const keyOf = useRef(rowKey);
  keyOf.current = rowKey;
  const getItemKey = useCallback((index: number) => keyOf.current(rows[index]), [rows]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    overscan: OVERSCAN,
    getItemKey,
  });
  const items = virtualizer.getVirtualItems();
  // The rows outside the window are stood in for by padding, so the
  // scrollbar covers the whole list and every `tbody tr` is a real row.
  const { before, after } = undrawnRoom(items, virtualizer.getTotalSize());

  return (
    <div className="list-table-scroll" ref={scrollRef} tabIndex={0} role="region" aria-label={label}>
      <div style={{ paddingTop: before, paddingBottom: after }}>
        <table className="list-table" aria-rowcount={rows.length + 1} style={{ minWidth: listTableMinWidth(columns) }}>
          <colgroup>
            {columns.map((column, index) => (
              <col key={index} style={column.width ? { width: column.width } : undefined} />
            ))}
          </colgroup>
          <thead>
            <tr aria-rowindex={1}>
              {columns.map((column, index) => (
                <th key={index} aria-label={column.ariaLabel} className={column.kind === "actions" ? "row-actions" : undefined}>
                  {column.header}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {items.map((item) => {
              const row = rows[item.index];
              return (
                <tr key={item.key} {...rowAttributes?.(row)} aria-rowindex={item.index + 2} style={{ height: rowHeight }}>
                  <ListTableCells row={row} columns={columns} />
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </div>
  );
}

interface ListTableCellsProps<T> {
  row: T;
  columns: readonly ListTableColumn<T>[];
}

// Memoised on the record, not its place: when a search narrows the list or
// the window scrolls, rows already shown keep their cells and only rows that
// come into the window are rendered.
const ListTableCells = memo(function ListTableCells<T>({ row, columns }: ListTableCellsProps<T>) {
  return (
    <>
      {columns.map((column, columnIndex) => (
        <td key={columnIndex} className={column.kind === "actions" ? "row-actions" : undefined} title={column.title?.(row)}>
          {column.cell(row)}
        </td>
      ))}
    </>
  );
}) as <T>(props: ListTableCellsProps<T>) => ReactNode;
