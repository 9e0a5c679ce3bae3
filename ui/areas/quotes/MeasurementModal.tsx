import { Plus, Trash2, X } from "lucide-react";
import { Fragment, useEffect, useRef, useState } from "react";
import { errorText, failureSentence } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import { germanNumber } from "../services/materialLines";
import type { DocumentKind, EditedDocument } from "./documentKind";
import type { CalculationType, DocumentItem, MeasurementRow } from "./documentItems";
import { checkedItemTotals, prepareItemsForStore } from "./itemEditing";
import { MAX_AMOUNT, NumberField } from "../../components/NumberField";
import { useFieldProblems, type FieldProblems } from "../../components/fieldProblems";
import { ErrorAlert } from "../../components/pageParts";
import { IncompleteSumsNote, shownFigure, useFormFigures, type FigureInput } from "../../components/refusedFigures";
import { useRowEntries, type RowEntries } from "../../components/rowEntries";
import {
  MEASUREMENT_CALCULATION_TYPES,
  measuredQuantity,
  measurementDimensionsRead,
  measurementFormulaProblem,
  measurementRowResult,
  type MeasurementDimension,
} from "./measurements";

// The dialog "Aufmaß / Massenberechnung" of one position. Unlike the rest of
// the item editor its take-over stores at once: the rows belong to an item
// row of the database, so the document and its items are stored first.

const FORMULA_EXAMPLE = ["(3,45+4,55)*2*2,85", "- 0,885*2,01", "- 1,25*1,40", "+ 0,30*1,20"].join("\n");
const SUBTITLE_LINE_LENGTH = 80;
const resultFormat = new Intl.NumberFormat("de-DE", { minimumFractionDigits: 3, maximumFractionDigits: 3 });

export function measurementResultText(value: number): string {
  return resultFormat.format(Number.isFinite(value) ? value : 0);
}

export function measurementSubtitle(item: Pick<DocumentItem, "position" | "description">): string {
  const line = (item.description ?? "").split("\n")[0].slice(0, SUBTITLE_LINE_LENGTH);
  return `Position ${item.position} – ${line}`;
}

export function newMeasurementRow(itemId: string, rowCount: number): MeasurementRow {
  const stamp = nowIso();
  return {
    id: crypto.randomUUID(),
    quoteItemId: itemId,
    sortOrder: rowCount + 1,
    label: "",
    calculationType: "area",
    formula: "",
    length: 0,
    width: 0,
    height: 0,
    factor: 1,
    sign: 1,
    result: 0,
    createdAt: stamp,
    updatedAt: stamp,
  };
}

export interface MeasurementTakeOver<D, I> {
  document: D;
  items: I[];
  rows: MeasurementRow[];
  quantity: number;
}

// The document, its items and the rows in one write: a failure keeps the
// document as it was stored before.
export async function applyMeasurement<D extends EditedDocument, I extends DocumentItem>(
  kind: DocumentKind<D, I>,
  document: D,
  items: readonly DocumentItem[],
  itemId: string,
  rows: readonly MeasurementRow[],
): Promise<MeasurementTakeOver<D, I>> {
  const quantity = measuredQuantity(rows);
  // The sum becomes the quantity, which its own field never takes below 0;
  // deductions larger than the areas are a slip on the sheet, not a credit.
  if (quantity < 0) {
    const unit = items.find((item) => item.id === itemId)?.unit ?? "";
    throw new Error(`Die Aufmaßsumme darf nicht negativ sein (${`${measurementResultText(quantity)} ${unit}`.trimEnd()}).`);
  }
  const stamp = nowIso();
  const prepared = prepareItemsForStore(
    items.map((item) => kind.withOwner(item.id === itemId ? { ...item, quantity } : item, document.id)),
    stamp,
  );
  // Amounts beyond the limit are refused by every other store of the document.
  const beyondLimit = checkedItemTotals(prepared, document.vatRate).problem;
  if (beyondLimit) throw new Error(beyondLimit);
  const stored = { ...document, updatedAt: stamp };
  const storedRows = rows.map((row, index) => ({
    ...row,
    quoteItemId: itemId,
    sortOrder: index + 1,
    updatedAt: stamp,
    result: measurementRowResult(row),
  }));
  await kind.saveWithMeasurement(stored, prepared, itemId, storedRows);
  return { document: stored, items: prepared, rows: storedRows, quantity };
}

export interface MeasurementModalProps<D extends EditedDocument, I extends DocumentItem> {
  kind: DocumentKind<D, I>;
  document: D;
  items: readonly DocumentItem[];
  item: DocumentItem;
  onApplied: (takeOver: MeasurementTakeOver<D, I>, infoText: string) => void;
  onError: (text: string) => void;
  onClose: () => void;
  // An issued invoice's rows: shown, not changed.
  readOnly?: boolean;
  // The document form's own refusals: the take-over stores the whole
  // document, so an entry the form could not read refuses it too.
  formProblems?: FieldProblems;
}

type NumberKey = MeasurementDimension;

const NUMBER_FIELDS: readonly [NumberKey, string][] = [
  ["length", "Länge"],
  ["width", "Breite"],
  ["height", "Höhe"],
  ["factor", "Faktor"],
];

function rowInput(entries: RowEntries, row: MeasurementRow, index: number, key: NumberKey): FigureInput {
  const label = NUMBER_FIELDS.find(([field]) => field === key)![1];
  return { id: entries.keyOf(row.id, key), label, place: `Aufmaßzeile ${index + 1}` };
}

// The fields the row's result reads.
function rowInputs(entries: RowEntries, row: MeasurementRow, index: number): FigureInput[] {
  return measurementDimensionsRead(row.calculationType).map((key) => rowInput(entries, row, index, key));
}

export function MeasurementModal<D extends EditedDocument, I extends DocumentItem>(props: MeasurementModalProps<D, I>) {
  const { kind, document, items, item, onApplied, onError, onClose, readOnly = false, formProblems } = props;
  // The position as it was when the dialog opened: later edits of the row do
  // not change which item the rows belong to.
  const [opened] = useState(() => ({ ...item }));
  const [rows, setRows] = useState<MeasurementRow[]>([]);
  const [busy, setBusy] = useState(false);
  // Also shown here: the editor's error box lies behind the dialog.
  const [failure, setFailure] = useState("");
  // Set by the first edit: stored rows that arrive after it must not wipe it.
  const edited = useRef(false);
  // The take-over replaces the stored rows with the shown ones, so it waits
  // for them; rows that could not be read keep it closed.
  const [loaded, setLoaded] = useState(false);
  const problems = useFieldProblems();
  // The typed text of each measure and its refusal belong to the dialog, not
  // to the drawn field: a measure the row's type leaves out shows neither,
  // and has both again when the type reads it once more. All rows are drawn,
  // so none needs scrolling to.
  const entries = useRowEntries(problems, rows, (row) => row.id, () => {});

  useEffect(() => {
    let active = true;
    onError("");
    kind
      .listMeasurements(opened.id)
      .then((stored) => {
        if (!active) return;
        if (!edited.current) setRows(stored);
        setLoaded(true);
      })
      .catch((error: unknown) => {
        console.error("Aufmaßzeilen konnten nicht geladen werden:", error);
        if (active) setFailure(`Aufmaßzeilen konnten nicht geladen werden: ${errorText(error)}`);
      });
    return () => {
      active = false;
    };
    // Loaded once per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  function change(id: string, fields: Partial<MeasurementRow>) {
    edited.current = true;
    setRows((current) =>
      current.map((row) => {
        if (row.id !== id) return row;
        const next = { ...row, ...fields, updatedAt: nowIso() };
        return { ...next, result: measurementRowResult(next) };
      }),
    );
  }

  function addRow() {
    edited.current = true;
    setRows((current) => [...current, newMeasurementRow(opened.id, current.length)]);
  }

  function removeRow(id: string) {
    edited.current = true;
    setRows((current) => current.filter((row) => row.id !== id));
  }

  async function takeOver() {
    if (busy || !loaded) return;
    // A measure the row does not read holds no refusal against the dialog.
    const refusal = problems.showFirst() ?? formProblems?.first() ?? null;
    if (refusal) {
      setFailure(refusal);
      return;
    }
    setBusy(true);
    setFailure("");
    try {
      const result = await applyMeasurement(kind, document, items, opened.id, rows.map(withoutUnreadGuesses));
      onApplied(result, `Aufmaß übernommen: ${germanNumber(result.quantity)} ${opened.unit}`.trimEnd());
    } catch (error) {
      console.error("Aufmaß konnte nicht übernommen werden:", error);
      const text = failureSentence(error, "Aufmaß konnte nicht übernommen werden.");
      setFailure(text);
      onError(text);
      setBusy(false);
    }
  }

  // A field the row does not read may still hold a text that does not
  // read; the value it stands on is a guess, stored as an empty field. The
  // fields the row reads hold no such text once the take-over gets here.
  function withoutUnreadGuesses(row: MeasurementRow): MeasurementRow {
    const unread = NUMBER_FIELDS.filter(([key]) => (problems.kept(entries.keyOf(row.id, key))?.problem ?? null) !== null).map(([key]) => [key, 0]);
    return unread.length === 0 ? row : { ...row, ...Object.fromEntries(unread) };
  }

  // A row with a field that does not read has no result, and the sum
  // leaves it out and says so.
  const figures = useFormFigures(problems, rows.flatMap((row, index) => rowInputs(entries, row, index)));
  const results = rows.map((row, index) => figures.of(row.result, rowInputs(entries, row, index)));
  const sum = measuredQuantity(rows.filter((_, index) => results[index] !== null));

  const byType = kind.measurementFieldsByType === true;
  // Breite and Höhe open only where the row reads them; Länge and Faktor
  // also where it does not, unless the document follows the type for them.
  // Open or not, a field the row does not read refuses nothing: what it
  // holds counts nowhere until the type reads it.
  const reads = (row: MeasurementRow, key: NumberKey) => measurementDimensionsRead(row.calculationType).includes(key);
  const editable = (row: MeasurementRow, key: NumberKey) => reads(row, key) || (!byType && (key === "length" || key === "factor"));
  const numberField = (row: MeasurementRow, index: number, key: NumberKey, enabled: boolean) => {
    const { id: keptAs, label } = rowInput(entries, row, index, key);
    return (
      <label>
        {label}
        <NumberField
          id={`measurement-${row.id}-${key}`}
          keptAs={keptAs}
          unread={!reads(row, key)}
          label={label}
          min={0}
          max={MAX_AMOUNT}
          decimals={3}
          value={row[key]}
          disabled={!enabled}
          emptyAsZero
          zeroAsEmpty={!(byType && key !== "factor")}
          problems={problems}
          onChange={(value) => change(row.id, { [key]: value ?? 0 })}
        />
      </label>
    );
  };

  return (
    <div className="modal-backdrop">
      <div className="modal measurement-modal" role="dialog" aria-modal="true" aria-label="Aufmaß / Massenberechnung">
        <div className="modal-header">
          <div>
            <h2>Aufmaß / Massenberechnung</h2>
            <p className="muted">{measurementSubtitle(opened)}</p>
          </div>
          <button type="button" aria-label="Abbrechen" title="Abbrechen" disabled={busy} onClick={onClose}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <div className="modal-body">
          {readOnly && (
            <p className="muted">
              Das Aufmaß einer bereits ausgestellten Rechnung wird nur angezeigt. Änderungen sind nur im Rechnungsentwurf möglich.
            </p>
          )}
          <div className="measurement-section-head">
            <h3>Aufmaßzeilen</h3>
            {!readOnly && (
              <button type="button" className="secondary-button" disabled={!loaded} onClick={addRow}>
                <Plus size={16} aria-hidden="true" />
                Aufmaßzeile
              </button>
            )}
          </div>
          <fieldset className="measurement-rows" disabled={readOnly}>
          {loaded && rows.length === 0 && <p className="muted">Noch keine Aufmaßzeilen vorhanden.</p>}
          {rows.map((row, index) => {
            const formulaProblem = row.calculationType === "formula" ? measurementFormulaProblem(row.formula) : null;
            return (
              <div className="measurement-row" key={row.id} data-measurement-id={row.id}>
                <span className="measurement-number">{index + 1}</span>
                <label className="measurement-label">
                  Beschreibung / Zweck
                  <input
                    value={row.label}
                    placeholder="z. B. Wandfläche Wohnzimmer, Fensterabzug, Türabzug"
                    onChange={(event) => change(row.id, { label: event.target.value })}
                  />
                </label>
                <label>
                  Berechnung
                  <select
                    value={row.calculationType}
                    onChange={(event) => change(row.id, { calculationType: event.target.value as CalculationType })}
                  >
                    {MEASUREMENT_CALCULATION_TYPES.map((type) => (
                      <option key={type.value} value={type.value}>
                        {type.label}
                      </option>
                    ))}
                  </select>
                </label>
                {NUMBER_FIELDS.map(([key]) => (
                  <Fragment key={key}>{numberField(row, index, key, editable(row, key))}</Fragment>
                ))}
                <label>
                  + / -
                  <select value={row.sign === -1 ? "-1" : "1"} onChange={(event) => change(row.id, { sign: Number(event.target.value) })}>
                    <option value="1">+</option>
                    <option value="-1">Abzug</option>
                  </select>
                </label>
                <div className="measurement-result">
                  <span>Ergebnis</span>
                  <strong>{shownFigure(results[index], measurementResultText)}</strong>
                </div>
                {!readOnly && (
                  <button type="button" className="icon-only" aria-label="Aufmaßzeile löschen" title="Aufmaßzeile löschen" onClick={() => removeRow(row.id)}>
                    <Trash2 size={17} aria-hidden="true" />
                  </button>
                )}
                {row.calculationType === "formula" && (
                  <label className="measurement-formula">
                    Freie Formel
                    <textarea
                      rows={6}
                      value={row.formula}
                      placeholder={`z. B.\n${FORMULA_EXAMPLE}`}
                      aria-invalid={formulaProblem ? true : undefined}
                      onChange={(event) => change(row.id, { formula: event.target.value })}
                    />
                    {formulaProblem && (
                      <span className="field-problem" role="alert">
                        {`Formel nicht lesbar (${formulaProblem}); die Zeile zählt mit 0.`}
                      </span>
                    )}
                  </label>
                )}
              </div>
            );
          })}
          </fieldset>
          <IncompleteSumsNote note={figures.incomplete} />
          <div className={figures.incomplete ? "measurement-sum incomplete" : "measurement-sum"}>
            <span>Aufmaßsumme</span>
            <strong>{`${measurementResultText(sum)} ${opened.unit}`.trimEnd()}</strong>
          </div>
        </div>
        <ErrorAlert message={failure} problems={problems} />
        <div className="modal-footer">
          <button type="button" className="secondary-button" disabled={busy} onClick={onClose}>
            {readOnly ? "Schließen" : (kind.measurementCloseLabel ?? "Abbrechen")}
          </button>
          {!readOnly && (
            <button type="button" className="primary-button" disabled={busy || !loaded} onClick={() => void takeOver()}>
              Aufmaß übernehmen
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
