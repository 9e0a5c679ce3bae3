import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";
import { formatEuro } from "../../lib/format";
import type { DocumentKind, EditedDocument } from "./documentKind";
import type { DocumentItem, MaterialSnapshot } from "./documentItems";
import {
  appendItem,
  applyMaterialCalculation,
  checkedItemTotals,
  itemPlace,
  type CheckedTotals,
  moveItemPosition,
  newPositionItem,
  newTextItem,
  positionNumbers,
  setServiceLineConsumption,
} from "./itemEditing";
import { useItemAdding } from "./documentItemAdding";
import { ItemRow, MATERIAL_PANEL, QUANTITY_LABEL, SERVICE_PANEL, UNIT_PRICE_LABEL } from "./documentItemRow";
import { MeasurementModal, type MeasurementTakeOver } from "./MeasurementModal";
import { undrawnRoom } from "../../components/virtualWindow";
import { useFieldProblemsRevision, type FieldProblems } from "../../components/fieldProblems";
import { IncompleteSumsNote, UNSHOWN_FIGURE } from "../../components/refusedFigures";
import { useRefusedRows, useRowEntries } from "../../components/rowEntries";
import { VAT_RATE_FIELD, VAT_RATE_LABEL } from "./documentHeadFields";

// The item list of a quote or an invoice: hand-made rows, the rows' actions
// and open panels, the measurement dialog and the totals. Catalogue services,
// materials and text blocks are added through documentItemAdding.tsx; each
// row and its panels are drawn by documentItemRow.tsx. It changes only the
// list the hosting page holds; the page stores it.

export interface DocumentItemEditorProps<D extends EditedDocument, I extends DocumentItem> {
  kind: DocumentKind<D, I>;
  document: D;
  items: readonly DocumentItem[];
  setItems: Dispatch<SetStateAction<DocumentItem[]>>;
  onError: (text: string) => void;
  // The host asks it before storing, as it does checkedItemTotals.
  problems: FieldProblems;
  // After a measurement take-over: the stored document and items, and its text.
  onMeasurementApplied: (takeOver: MeasurementTakeOver<D, I>, infoText: string) => void;
  // An issued invoice: the quick bar is off and measurements are only shown.
  quickBarDisabled?: boolean;
  measurementsReadOnly?: boolean;
  // What the host shows right below the items from the totals shown there
  // (the invoice's open amount).
  followedBy?: (totals: CheckedTotals) => ReactNode;
}

// First guesses of a row's height until it has been measured: a text row is
// one text box, a position also has its tool links below.
const TEXT_ROW_HEIGHT = 76;
const POSITION_ROW_HEIGHT = 98;
// Items kept beyond each edge of the scroll box, so tabbing from field to
// field always finds the next row already there.
const OVERSCAN = 6;
const itemId = (item: DocumentItem) => item.id;
// The fields of a row its line amount is computed from, by column, in the
// order of the row.
const LINE_FIELDS: [column: string, label: string][] = [
  ["quantity", QUANTITY_LABEL],
  ["unitPrice", UNIT_PRICE_LABEL],
];

export function DocumentItemEditor<D extends EditedDocument, I extends DocumentItem>(props: DocumentItemEditorProps<D, I>) {
  const { kind, document, items, setItems, onError, problems, onMeasurementApplied, quickBarDisabled = false, measurementsReadOnly = false, followedBy } = props;
  const { openServicePicker, openMaterialPicker, textBlocks, dialogs } = useItemAdding(kind, setItems, onError);
  const [materialPanelId, setMaterialPanelId] = useState<string | null>(null);
  const [servicePanelId, setServicePanelId] = useState<string | null>(null);
  const [measuredItem, setMeasuredItem] = useState<DocumentItem | null>(null);

  // Brings a field of a row into view (set once the list is laid out below).
  const scrollToField = useRef<(index: number, column: string) => void>(() => {});
  const entries = useRowEntries(
    problems,
    items,
    itemId,
    (index, column) => scrollToField.current(index, column),
    (index) => `Position ${itemPlace(positionNumbers(items), index)}`,
  );

  const latestOnError = useRef(onError);
  latestOnError.current = onError;

  const actions = useMemo(
    () => ({
      change: (id: string, fields: Partial<DocumentItem>) =>
        setItems((current) => current.map((item) => (item.id === id ? { ...item, ...fields } : item))),
      changeSnapshot: (id: string, fields: Partial<MaterialSnapshot>) =>
        setItems((current) =>
          current.map((item) => (item.id === id && item.materialSnapshot ? { ...item, materialSnapshot: { ...item.materialSnapshot, ...fields } } : item)),
        ),
      consumption: (id: string, lineIndex: number, value: number) =>
        setItems((current) => current.map((item) => (item.id === id ? setServiceLineConsumption(item, lineIndex, value) : item))),
      applyCalculation: (id: string) => {
        // The calculation would take the last entry that read in place of
        // the one the panel shows.
        const refusal = entries.showFirst(id, MATERIAL_PANEL);
        if (refusal !== null) return latestOnError.current(refusal);
        setItems((current) => current.map((item) => (item.id === id ? applyMaterialCalculation(item) : item)));
        setMaterialPanelId(null);
        // A refusal of an earlier try holds no longer.
        latestOnError.current("");
      },
      move: (index: number, step: -1 | 1) => setItems((current) => moveItemPosition(current, index, step)),
      remove: (id: string) => setItems((current) => current.filter((item) => item.id !== id)),
      toggleMaterialPanel: (id: string) => setMaterialPanelId((open) => (open === id ? null : id)),
      toggleServicePanel: (id: string) => setServicePanelId((open) => (open === id ? null : id)),
      measure: (item: DocumentItem) => setMeasuredItem(item),
      insertBelow: (index: number) => void openServicePicker(index),
    }),
    // The setters are stable; openServicePicker only uses setters too.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [setItems, entries],
  );

  const numbers = positionNumbers(items);

  // Only the items in and near the scroll box are in the document: a quote
  // of a thousand items opens and takes a keystroke as fast as one of ten.
  // Rows differ in height (text boxes, open panels) and are measured as drawn.
  const scrollRef = useRef<HTMLDivElement>(null);
  // The column heads sit above the first row inside the box.
  const headRef = useRef<HTMLTableSectionElement>(null);
  const [headHeight, setHeadHeight] = useState(0);
  useLayoutEffect(() => setHeadHeight(headRef.current?.offsetHeight ?? 0), [kind.withoutTableHead]);
  const virtualizer = useVirtualizer({
    count: items.length,
    scrollMargin: headHeight,
    getScrollElement: () => scrollRef.current,
    estimateSize: (index) => (items[index].itemType === "text" ? TEXT_ROW_HEIGHT : POSITION_ROW_HEIGHT),
    overscan: OVERSCAN,
    getItemKey: (index) => items[index].id,
  });
  scrollToField.current = (index, column) => {
    const id = items[index]?.id;
    if (id !== undefined && column.startsWith(MATERIAL_PANEL)) setMaterialPanelId(id);
    if (id !== undefined && column.startsWith(SERVICE_PANEL)) setServicePanelId(id);
    virtualizer.scrollToIndex(index, { align: "center" });
  };
  const shownItems = virtualizer.getVirtualItems();
  const { before, after } = undrawnRoom(shownItems, virtualizer.getTotalSize(), headHeight);

  // Figures shown follow the fields' messages: a row whose quantity or price
  // holds a text that does not read has no line amount, and the sums say
  // they leave it out; while the VAT rate does not read, VAT and gross are
  // not shown.
  const revision = useFieldProblemsRevision(problems);
  const refusedRows = useRefusedRows(problems, entries);
  const checked = useMemo(() => {
    const unreadItems = new Map<string, string>();
    for (const [id, columns] of refusedRows) {
      const field = LINE_FIELDS.find(([column]) => columns.includes(column));
      if (field) unreadItems.set(id, field[1]);
    }
    const vatRate = problems.refusals(VAT_RATE_FIELD).length > 0 ? VAT_RATE_LABEL : null;
    return checkedItemTotals(items, document.vatRate, { items: unreadItems, vatRate });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [items, document.vatRate, refusedRows, problems, revision]);
  const totals = checked.totals;
  const panelRefused = (id: string, panel: string) => refusedRows.get(id)?.some((column) => column.startsWith(panel)) ?? false;

  // A panel closed leaves the item with what its fields last read. What they
  // could not read stays with the form, as it does for a row scrolled away:
  // saving refuses it, and opens the panel again to show it.
  const openPanels = useRef({ material: materialPanelId, service: servicePanelId });
  useEffect(() => {
    const previous = openPanels.current;
    openPanels.current = { material: materialPanelId, service: servicePanelId };
    const read = (entry: { problem: string | null }) => entry.problem === null;
    if (previous.material !== null && previous.material !== materialPanelId) entries.forget(previous.material, MATERIAL_PANEL, read);
    if (previous.service !== null && previous.service !== servicePanelId) entries.forget(previous.service, SERVICE_PANEL, read);
  }, [materialPanelId, servicePanelId, entries]);

  // An item added at the end is brought into view, as it was when the whole
  // list stood on the page; opening another document or inserting below a
  // row leaves the box where it is.
  const lastItems = useRef(items);
  useEffect(() => {
    const previous = lastItems.current;
    lastItems.current = items;
    if (previous.length > 0 && items.length > previous.length && items[previous.length - 1]?.id === previous[previous.length - 1].id) {
      virtualizer.scrollToIndex(items.length - 1, { align: "end" });
    }
  }, [items, virtualizer]);

  return (
    <>
      <section className="document-items">
        <div className="document-items-head">
          <h3>{kind.itemsHeading ?? "Positionen"}</h3>
          <div className="document-items-toolbar">
            <button type="button" className="secondary-button" onClick={() => void openServicePicker(null)}>
              Leistung suchen
            </button>
            <button type="button" className="secondary-button" onClick={openMaterialPicker}>
              Material suchen
            </button>
            <button type="button" className="secondary-button" onClick={() => void textBlocks.open("item")}>
              Textbaustein
            </button>
            <button type="button" className="secondary-button" onClick={() => setItems((current) => appendItem(current, newTextItem()))}>
              Textzeile
            </button>
            <button type="button" className="secondary-button" onClick={() => setItems((current) => appendItem(current, newPositionItem()))}>
              Position
            </button>
          </div>
        </div>
        <div className="document-items-scroll" ref={scrollRef} data-item-count={items.length}>
          <div style={{ paddingTop: before, paddingBottom: after }}>
            <table className="document-items-table">
              <thead ref={headRef} hidden={kind.withoutTableHead}>
                <tr>
                  <th className="item-number">Pos.</th>
                  <th>Leistung / Material</th>
                  <th className="item-figure">Menge</th>
                  <th className="item-unit">Einheit</th>
                  <th className="item-figure">Einzelpreis</th>
                  <th className="item-figure">Gesamt</th>
                  <th className="item-actions" aria-label="Aktionen" />
                </tr>
              </thead>
              {items.length === 0 && (
                <tbody>
                  <tr>
                    <td colSpan={7} className="muted">
                      {kind.emptyItemsText ?? "Noch keine Positionen vorhanden."}
                    </td>
                  </tr>
                </tbody>
              )}
              {shownItems.map(({ index }) => {
                const item = items[index];
                return (
                  <ItemRow
                    key={item.id}
                    item={item}
                    index={index}
                    measureRef={virtualizer.measureElement}
                    number={numbers[index]}
                    lineAmount={checked.lineAmounts[index]}
                    isLast={index === items.length - 1}
                    materialPanelOpen={materialPanelId === item.id}
                    materialPanelRefused={materialPanelId === item.id && panelRefused(item.id, MATERIAL_PANEL)}
                    servicePanelOpen={servicePanelId === item.id}
                    actions={actions}
                    descriptionPlaceholder={kind.descriptionPlaceholder}
                    problems={problems}
                    entries={entries}
                  />
                );
              })}
            </table>
          </div>
        </div>
        {checked.problem && (
          <div className="error-box" role="alert">
            {checked.problem}
          </div>
        )}
        <IncompleteSumsNote note={checked.incomplete} />
        <div className={checked.incomplete ? "document-totals incomplete" : "document-totals"}>
          <div>
            <span>Netto</span>
            <strong>{totals ? formatEuro(totals.net) : UNSHOWN_FIGURE}</strong>
          </div>
          <div>
            <span>{kind.vatLabel ? kind.vatLabel(document.vatRate) : "Mehrwertsteuer"}</span>
            <strong>{totals && !checked.withoutVat ? formatEuro(totals.vat) : UNSHOWN_FIGURE}</strong>
          </div>
          <div className="document-gross">
            <span>Brutto</span>
            <strong>{totals && !checked.withoutVat ? formatEuro(totals.gross) : UNSHOWN_FIGURE}</strong>
          </div>
        </div>
        <div className="quick-bar">
          <span>Positionen hinzufügen</span>
          <button type="button" title="Leistung hinzufügen" aria-label="Leistung hinzufügen" disabled={quickBarDisabled} onClick={() => void openServicePicker(null)}>
            L+
          </button>
          <button type="button" title="Material hinzufügen" aria-label="Material hinzufügen" disabled={quickBarDisabled} onClick={openMaterialPicker}>
            M+
          </button>
          <button type="button" title="Textbaustein hinzufügen" aria-label="Textbaustein hinzufügen" disabled={quickBarDisabled} onClick={() => void textBlocks.open("item")}>
            T+
          </button>
        </div>

        {dialogs}
        {measuredItem && (
          <MeasurementModal
            kind={kind}
            document={document}
            items={items}
            item={measuredItem}
            readOnly={measurementsReadOnly}
            formProblems={problems}
            onError={onError}
            onClose={() => setMeasuredItem(null)}
            onApplied={(takeOver, infoText) => {
              setMeasuredItem(null);
              onMeasurementApplied(takeOver, infoText);
            }}
          />
        )}
      </section>
      {followedBy?.(checked)}
    </>
  );
}
