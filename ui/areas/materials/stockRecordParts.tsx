import { Search, X } from "lucide-react";
import type { ReactNode } from "react";
import { ListTable, type ListTableColumn } from "../../app/ListTable";
import { ErrorAlert } from "../../app/pageParts";
import { numberBoxValue, numberFromBox } from "./materialDialogs";

// The parts the receipt and usage pages share: both list bookings that move
// stock and book one in a dialog of the same frame.

interface StockRecordListProps<T> {
  searchPlaceholder: string;
  search: string;
  onSearch: (text: string) => void;
  rows: readonly T[];
  emptyText: string;
  columns: ListTableColumn<T>[];
  rowKey: (row: T) => string;
  rowAttributes: (row: T) => Record<string, string>;
  label: string;
}

export function StockRecordList<T>({ searchPlaceholder, search, onSearch, rows, emptyText, columns, rowKey, rowAttributes, label }: StockRecordListProps<T>) {
  return (
    <div className="table-card">
      <div className="table-toolbar">
        <label className="customer-search">
          <Search size={17} aria-hidden="true" />
          <input
            type="search"
            placeholder={searchPlaceholder}
            aria-label={searchPlaceholder.replace(/\.+$/, "")}
            value={search}
            onChange={(event) => onSearch(event.target.value)}
          />
        </label>
        <span className="muted">{`${rows.length} Buchungen`}</span>
      </div>
      {rows.length === 0 ? (
        <div className="empty-state">{emptyText}</div>
      ) : (
        <ListTable rows={rows} columns={columns} rowKey={rowKey} rowAttributes={rowAttributes} label={label} />
      )}
    </div>
  );
}

interface StockRecordDialogProps {
  className: string;
  titleId: string;
  title: string;
  subtitle: string;
  error: string;
  saveLabel: string;
  onClose: () => void;
  onSave: () => void;
  children: ReactNode;
}

export function StockRecordDialog({ className, titleId, title, subtitle, error, saveLabel, onClose, onSave, children }: StockRecordDialogProps) {
  return (
    <div className="modal-backdrop">
      <div className={`modal ${className}`} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="modal-header">
          <div>
            <h2 id={titleId}>{title}</h2>
            <span className="customer-number">{subtitle}</span>
          </div>
          <button type="button" aria-label="Schließen" title="Schließen" onClick={onClose}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <div className="modal-body form-body">
          <ErrorAlert message={error} />
          <div className="form-grid">{children}</div>
          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={onClose}>
              Abbrechen
            </button>
            <button type="button" className="primary-button" onClick={onSave}>
              {saveLabel}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

interface DateAndQuantityProps {
  date: string;
  quantity: number;
  onDate: (date: string) => void;
  onQuantity: (quantity: number) => void;
}

// An emptied quantity reads as 0, which the save refuses with its message.
export function DateAndQuantityFields({ date, quantity, onDate, onQuantity }: DateAndQuantityProps) {
  return (
    <>
      <label>
        Datum
        <input type="date" value={date} onChange={(event) => onDate(event.target.value)} />
      </label>
      <label>
        Menge
        <input
          type="number"
          min={0.01}
          step="0.01"
          value={numberBoxValue(quantity)}
          onChange={(event) => onQuantity(numberFromBox(event.target.value))}
        />
      </label>
    </>
  );
}
