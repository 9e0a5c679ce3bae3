import { ArrowDown, ArrowUp, Calculator, ListPlus, PackageSearch, Ruler, Trash2 } from "lucide-react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";
import { errorText } from "../../lib/errorText";
import { formatEuro } from "../../lib/format";
import { listMaterialsWithIds, type Material } from "../materials/materials";
import { listLaborRateProfiles } from "../services/laborRates";
import { ServiceCalculationModal } from "../services/ServiceCalculationModal";
import { listServiceMaterials, listServices, prepareNewService, type CatalogService, type ServiceMaterialLine } from "../services/services";
import type { DocumentKind, EditedDocument } from "./documentKind";
import type { DocumentItem, MaterialSnapshot } from "./documentItems";
import {
  appendItem,
  appendMaterialItem,
  applyMaterialCalculation,
  consumptionUnit,
  checkedItemTotals,
  insertServiceItem,
  itemPlace,
  type CheckedTotals,
  materialCalculation,
  materialItem,
  moveItemPosition,
  newPositionItem,
  newTextItem,
  positionNumbers,
  serviceItem,
  setServiceLineConsumption,
} from "./itemEditing";
import { MaterialPickerModal, ServicePicker, useTextBlockPicker, type ItemPickerMaterial } from "./itemPickers";
import { MeasurementModal, type MeasurementTakeOver } from "./MeasurementModal";
import { EURO_AMOUNT, MAX_AMOUNT, NumberField } from "../../components/NumberField";
import { undrawnRoom } from "../../components/virtualWindow";
import { useFieldProblemsRevision, type FieldProblems } from "../../components/fieldProblems";
import { IncompleteSumsNote, UNSHOWN_FIGURE, shownFigure } from "../../components/refusedFigures";
import { useRefusedRows, useRowEntries, type RowEntries } from "../../components/rowEntries";
import type { TextBlock } from "./textBlocks";
import { VAT_RATE_FIELD, VAT_RATE_LABEL } from "./documentHeadFields";

// The item list of a quote or an invoice: hand-made rows, catalogue services
// and materials frozen into the items, text blocks, the per-item material
// calculation and consumption, the measurement dialog and the totals. It
// changes only the list the hosting page holds; the page stores it.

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

interface CalculationDialog {
  service: CatalogService;
  mode: "new" | "edit";
  storageMode: "master" | "document";
  lines?: ServiceMaterialLine[];
}

const copyLines = (lines: readonly ServiceMaterialLine[]) => lines.map((line) => ({ ...line }));

// First guesses of a row's height until it has been measured: a text row is
// one text box, a position also has its tool links below.
const TEXT_ROW_HEIGHT = 76;
const POSITION_ROW_HEIGHT = 98;
// Items kept beyond each edge of the scroll box, so tabbing from field to
// field always finds the next row already there.
const OVERSCAN = 6;
// The first part of the keys of the panels' fields (see useRowEntries).
const MATERIAL_PANEL = "material:";
const SERVICE_PANEL = "service:";
const itemId = (item: DocumentItem) => item.id;
// The fields of a row its line amount is computed from, by column, in the
// order of the row.
const QUANTITY_LABEL = "Menge";
const UNIT_PRICE_LABEL = "Einzelpreis";
const LINE_FIELDS: [column: string, label: string][] = [
  ["quantity", QUANTITY_LABEL],
  ["unitPrice", UNIT_PRICE_LABEL],
];

export function DocumentItemEditor<D extends EditedDocument, I extends DocumentItem>(props: DocumentItemEditorProps<D, I>) {
  const { kind, document, items, setItems, onError, problems, onMeasurementApplied, quickBarDisabled = false, measurementsReadOnly = false, followedBy } = props;
  const [servicePicker, setServicePicker] = useState<{ insertIndex: number | null } | null>(null);
  const [services, setServices] = useState<CatalogService[]>([]);
  const [serviceSearch, setServiceSearch] = useState("");
  // Per-document calculations made while the picker is open, by service id.
  const [keptLines, setKeptLines] = useState<Map<string, ServiceMaterialLine[]>>(new Map());
  const [calculation, setCalculation] = useState<CalculationDialog | null>(null);
  const [materialPickerOpen, setMaterialPickerOpen] = useState(false);
  const [materialSearch, setMaterialSearch] = useState("");
  const [materialPanelId, setMaterialPanelId] = useState<string | null>(null);
  const [servicePanelId, setServicePanelId] = useState<string | null>(null);
  const [measuredItem, setMeasuredItem] = useState<DocumentItem | null>(null);

  // Head and closing texts belong to the page's head fields, which open
  // their own picker; here a block becomes a text row.
  const textBlocks = useTextBlockPicker(
    kind.intoDocument,
    onError,
    (_target, block: TextBlock) => setItems((current) => appendItem(current, newTextItem(block.text))),
    { countMatches: kind.countTextBlocks, noMatchText: kind.noTextBlockText },
  );

  async function loadActiveServices() {
    setServices((await listServices()).filter((service) => service.active));
  }

  async function openServicePicker(insertIndex: number | null) {
    setServicePicker({ insertIndex });
    setKeptLines(new Map());
    setServiceSearch("");
    try {
      await loadActiveServices();
    } catch (error) {
      // An empty picker would say the catalogue holds no service.
      console.error("Leistungen konnten nicht geladen werden:", error);
      setServicePicker(null);
      onError(`Leistungen konnten nicht geladen werden: ${errorText(error)}`);
    }
  }

  function openMaterialPicker() {
    setMaterialSearch("");
    setMaterialPickerOpen(true);
  }

  // An empty picker would say no active material exists.
  function materialSearchFailed(error: unknown) {
    console.error("Material konnte nicht geladen werden:", error);
    setMaterialPickerOpen(false);
    onError(`Material konnte nicht geladen werden: ${errorText(error)}`);
  }

  async function addServiceItem(service: CatalogService) {
    const insertIndex = servicePicker?.insertIndex ?? null;
    try {
      const lines = keptLines.get(service.id) ?? (await listServiceMaterials(service.id));
      const item = serviceItem(service, lines);
      setItems((current) => insertServiceItem(current, item, insertIndex));
      setServicePicker(null);
    } catch (error) {
      console.error("Leistung konnte nicht übernommen werden:", error);
      onError(errorText(error));
    }
  }

  // The picker holds only what it shows and searches; the item freezes the
  // whole article, read when it is taken.
  async function addMaterialItem(picked: ItemPickerMaterial) {
    let material: Material | undefined;
    try {
      [material] = await listMaterialsWithIds([picked.id]);
    } catch (error) {
      console.error("Material konnte nicht geladen werden:", error);
      onError(`Material konnte nicht geladen werden: ${errorText(error)}`);
      return;
    }
    if (!material) {
      onError(`Material ${picked.articleNumber} wurde inzwischen gelöscht.`);
      return;
    }
    setItems((current) => appendMaterialItem(current, materialItem(material)));
    setMaterialPickerOpen(false);
    setMaterialSearch("");
  }

  async function newService() {
    try {
      const [all, profiles] = await Promise.all([listServices(), listLaborRateProfiles()]);
      setCalculation({ service: prepareNewService(all, profiles), mode: "new", storageMode: "master" });
    } catch (error) {
      console.error("Neue Leistung konnte nicht vorbereitet werden:", error);
      onError(`Neue Leistung konnte nicht vorbereitet werden: ${errorText(error)}`);
    }
  }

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

        {servicePicker && (
          <ServicePicker
            services={services}
            search={serviceSearch}
            onSearch={setServiceSearch}
            onNewService={() => void newService()}
            onCalculate={(service) =>
              setCalculation({ service: { ...service }, mode: "edit", storageMode: "document", lines: keptLines.get(service.id) })
            }
            onTake={(service) => void addServiceItem(service)}
            onClose={() => setServicePicker(null)}
          />
        )}
        {calculation && (
          <ServiceCalculationModal
            service={calculation.service}
            mode={calculation.mode}
            storageMode={calculation.storageMode}
            initialMaterials={calculation.lines && calculation.lines.length > 0 ? calculation.lines : undefined}
            onClose={() => setCalculation(null)}
            onSaved={() => {
              loadActiveServices().catch((error: unknown) => console.error("Leistungen konnten nicht geladen werden:", error));
            }}
            onDocumentSaved={(service, lines) => {
              setServices((current) => current.map((entry) => (entry.id === service.id ? service : entry)));
              setKeptLines((current) => new Map(current).set(service.id, copyLines(lines)));
              setCalculation(null);
            }}
          />
        )}
        {materialPickerOpen && (
          <MaterialPickerModal
            search={materialSearch}
            onFailure={materialSearchFailed}
            onSearch={setMaterialSearch}
            onTake={(material) => void addMaterialItem(material)}
            onClose={() => {
              setMaterialPickerOpen(false);
              setMaterialSearch("");
            }}
          />
        )}
        {textBlocks.picker}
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

type ItemActions = {
  change: (id: string, fields: Partial<DocumentItem>) => void;
  changeSnapshot: (id: string, fields: Partial<MaterialSnapshot>) => void;
  consumption: (id: string, lineIndex: number, value: number) => void;
  applyCalculation: (id: string) => void;
  move: (index: number, step: -1 | 1) => void;
  remove: (id: string) => void;
  toggleMaterialPanel: (id: string) => void;
  toggleServicePanel: (id: string) => void;
  measure: (item: DocumentItem) => void;
  insertBelow: (index: number) => void;
};

interface ItemRowProps {
  item: DocumentItem;
  index: number;
  // Measures the item's rows (its own tbody) for the scroll box.
  measureRef: (element: HTMLTableSectionElement | null) => void;
  number: number | null;
  // null where the line is beyond the limit.
  lineAmount: number | null;
  isLast: boolean;
  materialPanelOpen: boolean;
  // A field of the open material panel holds a text it could not read.
  materialPanelRefused: boolean;
  servicePanelOpen: boolean;
  actions: ItemActions;
  descriptionPlaceholder?: string;
  problems: FieldProblems;
  entries: RowEntries;
}

// Memoised: typing into one row of a long list re-renders that row only.
// Each item is a tbody of its own, so its row and open panel are measured as
// one.
const ItemRow = memo(function ItemRow({ measureRef, index, ...row }: ItemRowProps) {
  return (
    <tbody ref={measureRef} data-index={index}>
      <ItemRowContent index={index} {...row} />
    </tbody>
  );
});

function ItemRowContent({ item, index, number, lineAmount, isLast, materialPanelOpen, materialPanelRefused, servicePanelOpen, actions, descriptionPlaceholder, problems, entries }: Omit<ItemRowProps, "measureRef">) {
  if (item.itemType === "text") {
    return (
      <tr className="item-row text-row" data-item-id={item.id}>
        <td className="item-number" />
        <td colSpan={5}>
          <textarea
            aria-label="Textzeile"
            rows={2}
            placeholder="Text, z. B. Malerarbeiten im Wohnzimmer"
            value={item.description}
            onChange={(event) => actions.change(item.id, { description: event.target.value })}
          />
        </td>
        <td className="item-actions">
          <button type="button" title="Textzeile löschen" aria-label="Textzeile löschen" onClick={() => actions.remove(item.id)}>
            <Trash2 size={17} aria-hidden="true" />
          </button>
        </td>
      </tr>
    );
  }
  const snapshot = item.materialSnapshot;
  const serviceLines = item.serviceSnapshot?.materials ?? [];
  return (
    <>
      <tr className="item-row" data-item-id={item.id}>
        <td className="item-number">{number}</td>
        <td>
          <textarea
            aria-label="Beschreibung"
            rows={2}
            placeholder={descriptionPlaceholder}
            value={item.description}
            onChange={(event) => actions.change(item.id, { description: event.target.value })}
          />
          <div className="item-tools">
            <button type="button" className="link-button" onClick={() => actions.measure(item)}>
              <Ruler size={14} aria-hidden="true" />
              Aufmaß / Massenberechnung
            </button>
            {snapshot && (
              <button type="button" className="link-button" onClick={() => actions.toggleMaterialPanel(item.id)}>
                <Calculator size={14} aria-hidden="true" />
                Material kalkulieren
              </button>
            )}
            {serviceLines.length > 0 && (
              <button
                type="button"
                className="link-button"
                title="Materialverbrauch dieser Leistung bearbeiten"
                onClick={() => actions.toggleServicePanel(item.id)}
              >
                <PackageSearch size={14} aria-hidden="true" />
                Material bearbeiten
              </button>
            )}
          </div>
        </td>
        <td className="item-figure">
          <NumberField
            label={QUANTITY_LABEL}
            min={0}
            max={MAX_AMOUNT}
            decimals={3}
            zeroAsEmpty
            problems={problems}
            keptAs={entries.keyOf(item.id, "quantity")}
            value={item.quantity}
            onChange={(quantity) => actions.change(item.id, { quantity: quantity ?? 0 })}
          />
        </td>
        <td className="item-unit">
          <input aria-label="Einheit" value={item.unit} onChange={(event) => actions.change(item.id, { unit: event.target.value })} />
        </td>
        <td className="item-figure">
          <NumberField
            label={UNIT_PRICE_LABEL}
            {...EURO_AMOUNT}
            zeroAsEmpty
            problems={problems}
            keptAs={entries.keyOf(item.id, "unitPrice")}
            value={item.unitPrice}
            onChange={(unitPrice) => actions.change(item.id, { unitPrice: unitPrice ?? 0 })}
          />
        </td>
        <td className="item-figure item-total">{shownFigure(lineAmount, formatEuro)}</td>
        <td className="item-actions">
          <button type="button" title="Position nach oben verschieben" aria-label="Position nach oben verschieben" disabled={index === 0} onClick={() => actions.move(index, -1)}>
            <ArrowUp size={17} aria-hidden="true" />
          </button>
          <button type="button" title="Position nach unten verschieben" aria-label="Position nach unten verschieben" disabled={isLast} onClick={() => actions.move(index, 1)}>
            <ArrowDown size={17} aria-hidden="true" />
          </button>
          <button type="button" title="Kalkulierte Leistung darunter einfügen" aria-label="Kalkulierte Leistung darunter einfügen" onClick={() => actions.insertBelow(index)}>
            <ListPlus size={17} aria-hidden="true" />
          </button>
          <button type="button" title="Position löschen" aria-label="Position löschen" onClick={() => actions.remove(item.id)}>
            <Trash2 size={17} aria-hidden="true" />
          </button>
        </td>
      </tr>
      {snapshot && materialPanelOpen && (
        <MaterialCalculationPanel item={item} snapshot={snapshot} refused={materialPanelRefused} actions={actions} problems={problems} entries={entries} />
      )}
      {servicePanelOpen && serviceLines.length > 0 && (
        <tr className="item-panel-row">
          <td />
          <td colSpan={6}>
            <div className="item-panel" aria-label="Material der Leistung">
              <h4>Material der Leistung</h4>
              {serviceLines.map((line, lineIndex) => (
                <div className="item-panel-line" key={`${line.materialId}-${lineIndex}`}>
                  <span>{line.name}</span>
                  <label>
                    {`Verbrauch je ${consumptionUnit(item)}`}
                    <NumberField
                      label={`Verbrauch je ${consumptionUnit(item)}`}
                      min={0}
                      max={MAX_AMOUNT}
                      decimals={3}
                      zeroAsEmpty
                      problems={problems}
                      keptAs={entries.keyOf(item.id, `${SERVICE_PANEL}${lineIndex}`)}
                      value={line.quantityPerUnit}
                      onChange={(value) => actions.consumption(item.id, lineIndex, value ?? 0)}
                    />
                  </label>
                  <span>{line.unit}</span>
                </div>
              ))}
              <button type="button" className="secondary-button" onClick={() => actions.toggleServicePanel(item.id)}>
                Schließen
              </button>
            </div>
          </td>
        </tr>
      )}
    </>
  );
}

interface MaterialCalculationPanelProps {
  item: DocumentItem;
  snapshot: MaterialSnapshot;
  // A field holds a text it could not read: no figure is computed.
  refused: boolean;
  actions: ItemActions;
  problems: FieldProblems;
  entries: RowEntries;
}

function MaterialCalculationPanel({ item, snapshot, refused, actions, problems, entries }: MaterialCalculationPanelProps) {
  const { calculationPrice, salePrice } = materialCalculation(snapshot);
  const figure = (amount: number) => (refused ? UNSHOWN_FIGURE : `${amount.toFixed(2)} €`);
  const field = (label: string, key: "purchasePrice" | "freightPercent" | "materialMarkupPercent", min?: number) => (
    <label>
      {label}
      <NumberField
        label={label}
        min={min}
        max={MAX_AMOUNT}
        decimals={2}
        zeroAsEmpty
        problems={problems}
        keptAs={entries.keyOf(item.id, `${MATERIAL_PANEL}${key}`)}
        value={snapshot[key]}
        onChange={(value) => actions.changeSnapshot(item.id, { [key]: value ?? 0 })}
      />
    </label>
  );
  return (
    <tr className="item-panel-row">
      <td />
      <td colSpan={6}>
        <div className="item-panel" aria-label="Material kalkulieren">
          <h4>{snapshot.name}</h4>
          <div className="item-panel-fields">
            {field("Einkaufspreis", "purchasePrice", 0)}
            {field("Fracht %", "freightPercent")}
            {field("Materialaufschlag %", "materialMarkupPercent")}
          </div>
          {/* Working figures of the calculation beside the typed inputs,
              not amounts of the document: two decimals after a point. */}
          <p>{`Kalkulations-EK: ${figure(calculationPrice)}`}</p>
          <p>
            <strong>{`Verkaufspreis: ${figure(salePrice)}`}</strong>
          </p>
          <div className="item-panel-actions">
            <button type="button" className="secondary-button" onClick={() => actions.toggleMaterialPanel(item.id)}>
              Schließen
            </button>
            <button type="button" className="primary-button" onClick={() => actions.applyCalculation(item.id)}>
              Übernehmen
            </button>
          </div>
        </div>
      </td>
    </tr>
  );
}
