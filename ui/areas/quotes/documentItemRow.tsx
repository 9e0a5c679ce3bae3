import { ArrowDown, ArrowUp, Calculator, ListPlus, PackageSearch, Ruler, Trash2 } from "lucide-react";
import { memo } from "react";
import { formatEuro } from "../../lib/format";
import { roundPrice } from "../../lib/money";
import type { DocumentItem, MaterialSnapshot } from "./documentItems";
import { consumptionUnit, materialCalculation } from "./itemEditing";
import { EURO_AMOUNT, MAX_AMOUNT, NumberField } from "../../components/NumberField";
import type { FieldProblems } from "../../components/fieldProblems";
import { UNSHOWN_FIGURE, shownFigure } from "../../components/refusedFigures";
import type { RowEntries } from "../../components/rowEntries";

// One item of the item list: its row, and the panels it opens for the
// material calculation and the service's material consumption.

// The first part of the keys of the panels' fields (see useRowEntries).
export const MATERIAL_PANEL = "material:";
export const SERVICE_PANEL = "service:";
export const QUANTITY_LABEL = "Menge";
export const UNIT_PRICE_LABEL = "Einzelpreis";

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
export const ItemRow = memo(function ItemRow({ measureRef, index, ...row }: ItemRowProps) {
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
  const figure = (amount: number) => (refused ? UNSHOWN_FIGURE : `${roundPrice(amount).toFixed(2)} €`);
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
              not amounts of the document: two decimals after a point, in
              the cents the row shows once the price is taken over. */}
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
