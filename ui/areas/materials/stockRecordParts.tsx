import { Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import { MAX_AMOUNT, NumberField } from "../../components/NumberField";
import { useFieldProblems, type FieldProblems } from "../../components/fieldProblems";
import { listPickerMaterials, STOCK_CHOICE_FIELDS, type StockChoiceMaterial } from "./pickerMaterials";
import { QUANTITY_REQUIRED_TEXT } from "./materialStock";
import { ListSearch } from "../../components/ListSearch";
import { DateField } from "../../components/DateField";
import { VirtualChoice } from "../../components/VirtualChoice";

// The parts the receipt and usage pages share: both list bookings that move
// stock and book one in a dialog of the same frame.

interface StockRecord {
  id: string;
  quantity: number;
  updatedAt: string;
}

export const NO_ACTIVE_MATERIAL_TEXT = "Bitte zuerst einen aktiven Materialartikel anlegen.";

interface StockRecordEditorOptions<R, L> {
  // "Materialzugang" or "Materialverbrauch", the subject of the failure texts.
  subject: string;
  // The page's bookings, read with the materials on opening and after every
  // save or delete (both change stocks).
  list: () => Promise<L[]>;
  // Stands before the cause when the materials or bookings cannot be read.
  loadFailureText: string;
  save: (record: R) => Promise<void>;
  remove: (id: string) => Promise<void>;
  // Asked before a delete; without it a booking is deleted at once.
  deleteQuestion?: string;
}

// The materials and bookings of the page, the booking in the dialog and the
// page's error text. A failed save keeps the dialog open with what was
// entered; a failed delete stands in the page. The options are read when
// used, so the callbacks stay the same between renders and the list's
// columns are not rebuilt.
export function useStockRecordEditor<R extends StockRecord, L>(options: StockRecordEditorOptions<R, L>) {
  const [materials, setMaterials] = useState<StockChoiceMaterial[]>([]);
  const [records, setRecords] = useState<L[]>([]);
  const [editing, setEditing] = useState<R | null>(null);
  // The booking as the dialog opened it: what closing compares with.
  const [opened, setOpened] = useState<R | null>(null);
  const [error, setError] = useState("");
  const problems = useFieldProblems();
  // Until the first read is done no material is known yet: a new booking
  // started then would be refused as if there were no active material.
  const [loaded, setLoaded] = useState(false);
  const current = useRef(options);
  current.current = options;

  const reload = useCallback(async (): Promise<void> => {
    const { list, loadFailureText } = current.current;
    try {
      // The bookings are the page: they are shown before the whole
      // catalogue of the material choice has arrived.
      setRecords(await list());
      setMaterials(await listPickerMaterials(STOCK_CHOICE_FIELDS));
    } catch (failure) {
      console.error(`${loadFailureText}:`, failure);
      setError(`${loadFailureText}: ${errorText(failure)}`);
    }
    setLoaded(true);
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  // The materials a booking may name.
  const active = useMemo(() => materials.filter((entry) => entry.active), [materials]);

  const edit = useCallback((record: R) => {
    setEditing(record);
    setOpened(record);
    setError("");
  }, []);

  // A new booking starts on the first active material; without one there is
  // nothing to book and no dialog opens.
  const openNew = useCallback(
    (create: (material: StockChoiceMaterial, stamp: string) => R) => {
      if (active.length === 0) {
        setError(NO_ACTIVE_MATERIAL_TEXT);
        return;
      }
      edit(create(active[0], nowIso()));
    },
    [active, edit],
  );

  const remove = useCallback(async (id: string) => {
    const { subject, remove: removeRecord, deleteQuestion } = current.current;
    if (deleteQuestion && !window.confirm(deleteQuestion)) return;
    try {
      await removeRecord(id);
    } catch (failure) {
      console.error(`${subject} konnte nicht gelöscht werden:`, failure);
      setError(`${subject} konnte nicht gelöscht werden: ${errorText(failure)}`);
      return;
    }
    await reload();
  }, [reload]);

  // True once the booking is stored and the dialog closed.
  const save = useCallback(async (): Promise<boolean> => {
    const { subject, save: saveRecord } = current.current;
    if (!editing) return true;
    const refusal = problems.showFirst();
    if (refusal) {
      setError(refusal);
      return false;
    }
    if (!(editing.quantity > 0)) {
      setError(QUANTITY_REQUIRED_TEXT);
      return false;
    }
    try {
      await saveRecord({ ...editing, updatedAt: nowIso() });
    } catch (failure) {
      console.error(`${subject} konnte nicht gespeichert werden:`, failure);
      setError(`${subject} konnte nicht gespeichert werden: ${errorText(failure)}`);
      return false;
    }
    await reload();
    setEditing(null);
    setError("");
    return true;
  }, [editing, reload, problems]);

  const change = useCallback(<K extends keyof R>(field: K, value: R[K]) => {
    setEditing((record) => record && { ...record, [field]: value });
  }, []);

  const unsaved = useUnsavedChanges({
    dirty: () => editing !== null && (problems.first() !== null || !sameEntries(opened, editing)),
    save,
    what: "dieser Buchung",
  });
  const { confirmLeave, prompt } = unsaved;
  const close = useCallback(() => {
    void confirmLeave().then((mayLeave) => {
      if (mayLeave) setEditing(null);
    });
  }, [confirmLeave]);

  return { materials, active, records, loaded, editing, setEditing, error, setError, edit, openNew, remove, save, change, close, problems, prompt };
}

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
        <ListSearch placeholder={searchPlaceholder} label={searchPlaceholder.replace(/\.+$/, "")} value={search} onChange={onSearch} />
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

interface DateAndQuantityProps {
  date: string;
  quantity: number;
  onDate: (date: string) => void;
  onQuantity: (quantity: number) => void;
  problems: FieldProblems;
}

// An emptied quantity reads as 0, which the save refuses with its message.
export function DateAndQuantityFields({ date, quantity, onDate, onQuantity, problems }: DateAndQuantityProps) {
  return (
    <>
      <label>
        Datum
        <DateField label="Datum" value={date} onChange={onDate} problems={problems} />
      </label>
      <label>
        Menge
        <NumberField
          label="Menge"
          min={0}
          max={MAX_AMOUNT}
          decimals={3}
          zeroAsEmpty
          problems={problems}
          value={quantity}
          onChange={(value) => onQuantity(value ?? 0)}
        />
      </label>
    </>
  );
}

interface StockRecordHeadingProps {
  title: string;
  line: string;
  actionLabel: string;
  onAction: () => void;
  actionDisabled?: boolean;
}

export function StockRecordHeading({ title, line, actionLabel, onAction, actionDisabled = false }: StockRecordHeadingProps) {
  return (
    <div className="page-heading customer-heading">
      <div>
        <h1>{title}</h1>
        <p>{line}</p>
      </div>
      <div>
        <button type="button" className="primary-button" onClick={onAction} disabled={actionDisabled}>
          <Plus size={17} aria-hidden="true" />
          {actionLabel}
        </button>
      </div>
    </div>
  );
}

interface MaterialChoiceProps<T extends { id: string }> {
  value: string;
  choices: readonly T[];
  optionLabel: (material: T) => string;
  onChange: (materialId: string) => void;
}

const materialKey = (material: { id: string }) => material.id;

// The choice can hold every active article of the catalogue: only the chosen
// one is drawn until the list is opened, and then only those in its view.
export function MaterialChoice<T extends { id: string }>({ value, choices, optionLabel, onChange }: MaterialChoiceProps<T>) {
  const chosen = useMemo(() => choices.find((entry) => entry.id === value) ?? null, [choices, value]);
  return (
    <VirtualChoice
      className="span-2"
      label="Material"
      entries={choices}
      chosen={chosen}
      entryKey={materialKey}
      entryLabel={optionLabel}
      onChoose={(material) => onChange(material.id)}
    />
  );
}
