import { ListTable, type ListTableColumn } from "../../components/ListTable";

// A titled card with one list of the SEPA pages, or a line saying it is empty.
export function SepaListCard<T>({
  title,
  rows,
  columns,
  rowKey,
  empty,
}: {
  title: string;
  rows: readonly T[];
  columns: readonly ListTableColumn<T>[];
  rowKey: (row: T) => string;
  empty: string;
}) {
  return (
    <div className="table-card">
      <h2>{title}</h2>
      {rows.length === 0 ? (
        <p className="muted">{empty}</p>
      ) : (
        <div className="sepa-table">
          <ListTable rows={rows} columns={columns} rowKey={rowKey} label={title} />
        </div>
      )}
    </div>
  );
}
