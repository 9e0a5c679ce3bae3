import type { ReactNode } from "react";
import { ErrorAlert, ModalHeader } from "../../components/pageParts";
import { MAX_AMOUNT, NumberField as NumberEntry } from "../../components/NumberField";
import type { FieldProblems } from "../../components/fieldProblems";
import { IncompleteSumsNote, shownFigure, useFormFigures, type FigureInput } from "../../components/refusedFigures";
import { formatEuroFigure } from "../../lib/format";
import type { Material, MaterialBulkChange } from "./materialRecord";
import { calculateMaterialPrices } from "./materialPrices";

// The three article dialogs of the materials page: the whole article, the
// quick change of prices and stock, and the mass change of ticked fields.
// They hold no state of their own; the page keeps the records, so the mass
// change keeps its ticks and values between openings.

export function withCalculatedPrices(material: Material): Material {
  return { ...material, ...calculateMaterialPrices(material.purchasePrice, material.freightPercent, material.materialMarkupPercent) };
}

type PriceField = "purchasePrice" | "freightPercent" | "materialMarkupPercent";

// The calculated prices as a dialog shows them: not while a price field
// they build on holds a text it could not read.
function useCalculatedPrices(problems: FieldProblems, material: Material, dialog: string, labels: Record<PriceField, string>) {
  const idOf = (field: string) => `${dialog}-${field}`;
  const input = (field: PriceField): FigureInput => ({ id: idOf(field), label: labels[field] });
  const purchase = [input("purchasePrice"), input("freightPercent")];
  const sale = [...purchase, input("materialMarkupPercent")];
  const figures = useFormFigures(problems, sale);
  const prices = withCalculatedPrices(material);
  return {
    idOf,
    calculationPurchasePrice: figures.of(prices.calculationPurchasePrice, purchase),
    calculatedSalePrice: figures.of(prices.calculatedSalePrice, sale),
    incomplete: <IncompleteSumsNote note={figures.incomplete} className="span-2" />,
  };
}

const PRICE_LABELS: Record<PriceField, string> = {
  purchasePrice: "Einkaufspreis (€)",
  freightPercent: "Bezugskosten (%)",
  materialMarkupPercent: "Materialaufschlag (%)",
};

interface ModalProps {
  // The dialog's own classes beside "modal"; the article dialogs by default.
  className?: string;
  titleId: string;
  title: string;
  subtitle: string;
  message: string;
  saveLabel: string;
  onSave: () => void;
  onClose: () => void;
  children: ReactNode;
  // The form's refusals: a refusal of a field leaves the box once it reads.
  problems?: FieldProblems;
}

// Every article and stock booking dialog: the page's message in its error
// box, then its fields, then "Abbrechen" and its own save button.
export function MaterialModal({ className = "customer-modal material-modal", titleId, title, subtitle, message, saveLabel, onSave, onClose, children, problems }: ModalProps) {
  return (
    <div className="modal-backdrop">
      <div className={`modal ${className}`} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <ModalHeader titleId={titleId} title={title} subtitle={subtitle} onClose={onClose} />
        <div className="modal-body form-body">
          <ErrorAlert message={message} problems={problems} />
          {children}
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

type NumberField = "purchasePrice" | "freightPercent" | "materialMarkupPercent" | "salePrice" | "stockQuantity" | "minimumStock";

// Prices may carry the decimals of a supplier's list, stock counts those of
// litres and kilograms; the stock on hand may be below 0 after usages.
const NUMBER_RULES: Record<NumberField, { min: number; decimals: number; displayDecimals?: number }> = {
  purchasePrice: { min: 0, decimals: 4, displayDecimals: 2 },
  freightPercent: { min: 0, decimals: 2 },
  materialMarkupPercent: { min: 0, decimals: 2 },
  salePrice: { min: 0, decimals: 4, displayDecimals: 2 },
  stockQuantity: { min: -MAX_AMOUNT, decimals: 3 },
  minimumStock: { min: 0, decimals: 3 },
};

interface RecordDialogProps {
  material: Material;
  message: string;
  onChange: (material: Material) => void;
  onSave: () => void;
  onClose: () => void;
  problems: FieldProblems;
}

// 0 shows as an empty box and an emptied box reads as 0.
function NumberBox({ id, label, field, value, onChange, problems }: { id?: string; label: string; field: NumberField; value: number; onChange: (value: number) => void; problems?: FieldProblems }) {
  return (
    <label>
      {label}
      <NumberEntry
        id={id}
        label={label}
        {...NUMBER_RULES[field]}
        max={MAX_AMOUNT}
        zeroAsEmpty
        problems={problems}
        value={value}
        onChange={(entered) => onChange(entered ?? 0)}
      />
    </label>
  );
}

function emptyAtZero(value: number): string {
  return value === 0 ? "" : formatEuroFigure(value);
}

function ReadOnlyBox({ label, value }: { label: string; value: string }) {
  return (
    <label>
      {label}
      <input readOnly value={value} />
    </label>
  );
}

export function MaterialArticleDialog({ material, message, onChange, onSave, onClose, problems }: RecordDialogProps) {
  const prices = useCalculatedPrices(problems, material, "material-article", PRICE_LABELS);
  const set = <K extends keyof Material>(field: K, value: Material[K]) => onChange({ ...material, [field]: value });
  const number = (label: string, field: NumberField) => (
    <NumberBox id={prices.idOf(field)} label={label} field={field} value={material[field]} problems={problems} onChange={(value) => set(field, value)} />
  );
  return (
    <MaterialModal
      titleId="material-article-title"
      title={material.name || "Neuer Materialartikel"}
      subtitle={`Artikel Nr. ${material.articleNumber}`}
      message={message}
      problems={problems}
      saveLabel="Material speichern"
      onSave={onSave}
      onClose={onClose}
    >
      <div className="form-grid">
        <label className="span-2">
          Materialbezeichnung
          <input value={material.name} onChange={(event) => set("name", event.target.value)} />
        </label>
        <label>
          Einheit
          <input value={material.unit} placeholder="Stk., l, kg, m² ..." onChange={(event) => set("unit", event.target.value)} />
        </label>
        <label>
          Lieferant
          <input value={material.supplier} onChange={(event) => set("supplier", event.target.value)} />
        </label>
        {number(PRICE_LABELS.purchasePrice, "purchasePrice")}
        {number(PRICE_LABELS.freightPercent, "freightPercent")}
        <ReadOnlyBox label="Kalkulatorischer Einstandspreis (€)" value={shownFigure(prices.calculationPurchasePrice, emptyAtZero)} />
        {number(PRICE_LABELS.materialMarkupPercent, "materialMarkupPercent")}
        <ReadOnlyBox label="Kalkulierter Verkaufspreis (€)" value={shownFigure(prices.calculatedSalePrice, emptyAtZero)} />
        {prices.incomplete}
        {number("Verkaufspreis (€)", "salePrice")}
        {number("Aktueller Bestand", "stockQuantity")}
        {number("Mindestbestand", "minimumStock")}
        <label className="checkbox-label">
          <input type="checkbox" checked={material.isStockItem} onChange={(event) => set("isStockItem", event.target.checked)} /> Lagerartikel
        </label>
        <label className="span-2">
          Beschreibung
          <textarea rows={3} value={material.description} onChange={(event) => set("description", event.target.value)} />
        </label>
        <label className="checkbox-label">
          <input type="checkbox" checked={material.active} onChange={(event) => set("active", event.target.checked)} /> Artikel ist aktiv
        </label>
      </div>
    </MaterialModal>
  );
}

export function MaterialQuickChangeDialog({ material, message, onChange, onSave, onClose, problems }: RecordDialogProps) {
  const prices = useCalculatedPrices(problems, material, "material-quick", PRICE_LABELS);
  const number = (label: string, field: NumberField) => (
    <NumberBox id={prices.idOf(field)} label={label} field={field} value={material[field]} problems={problems} onChange={(value) => onChange({ ...material, [field]: value })} />
  );
  return (
    <MaterialModal
      titleId="material-quick-title"
      title="Schnelländerung Material"
      subtitle={`${material.articleNumber} · ${material.name}`}
      message={message}
      problems={problems}
      saveLabel="Schnelländerung speichern"
      onSave={onSave}
      onClose={onClose}
    >
      <div className="form-grid">
        {number(PRICE_LABELS.purchasePrice, "purchasePrice")}
        {number(PRICE_LABELS.freightPercent, "freightPercent")}
        {number(PRICE_LABELS.materialMarkupPercent, "materialMarkupPercent")}
        {number("Verkaufspreis (€)", "salePrice")}
        {number("Bestand", "stockQuantity")}
        {number("Mindestbestand", "minimumStock")}
        <ReadOnlyBox label="Kalk. Einstandspreis (€)" value={shownFigure(prices.calculationPurchasePrice, formatEuroFigure)} />
        <ReadOnlyBox label="Kalk. Verkaufspreis (€)" value={shownFigure(prices.calculatedSalePrice, formatEuroFigure)} />
        {prices.incomplete}
      </div>
    </MaterialModal>
  );
}

// --- mass change -------------------------------------------------------------

export type MassChangeField = keyof MaterialBulkChange;

export interface MassChangeState {
  enabled: Record<MassChangeField, boolean>;
  values: Required<MaterialBulkChange>;
}

export const initialMassChange: MassChangeState = {
  enabled: {
    unit: false,
    purchasePrice: false,
    freightPercent: false,
    materialMarkupPercent: false,
    salePrice: false,
    stockQuantity: false,
    minimumStock: false,
    supplier: false,
    active: false,
  },
  values: {
    unit: "",
    purchasePrice: 0,
    freightPercent: 0,
    materialMarkupPercent: 0,
    salePrice: 0,
    stockQuantity: 0,
    minimumStock: 0,
    supplier: "",
    active: true,
  },
};

// Only the ticked fields; null when none is ticked.
export function massChangeOf(state: MassChangeState): MaterialBulkChange | null {
  const change: Record<string, unknown> = {};
  for (const field of Object.keys(state.enabled) as MassChangeField[]) {
    if (state.enabled[field]) change[field] = state.values[field];
  }
  return Object.keys(change).length === 0 ? null : (change as MaterialBulkChange);
}

const MASS_ROWS: { field: MassChangeField; label: string; kind: "text" | "number" | "active" }[] = [
  { field: "unit", label: " Einheit ändern", kind: "text" },
  { field: "purchasePrice", label: " Einkaufspreis ändern", kind: "number" },
  { field: "freightPercent", label: " Bezugskosten (%) ändern", kind: "number" },
  { field: "materialMarkupPercent", label: " Materialaufschlag (%) ändern", kind: "number" },
  { field: "salePrice", label: " Verkaufspreis ändern", kind: "number" },
  { field: "stockQuantity", label: " Bestand ändern", kind: "number" },
  { field: "minimumStock", label: " Mindestbestand ändern", kind: "number" },
  { field: "supplier", label: " Lieferant ändern", kind: "text" },
  { field: "active", label: " Aktiv-Status ändern", kind: "active" },
];

interface MassChangeDialogProps {
  count: string;
  state: MassChangeState;
  message: string;
  onChange: (state: MassChangeState) => void;
  onApply: () => void;
  onClose: () => void;
  problems: FieldProblems;
}

export function MaterialMassChangeDialog({ count, state, message, onChange, onApply, onClose, problems }: MassChangeDialogProps) {
  const tick = (field: MassChangeField, on: boolean) => onChange({ ...state, enabled: { ...state.enabled, [field]: on } });
  const value = (field: MassChangeField, next: string | number | boolean) =>
    onChange({ ...state, values: { ...state.values, [field]: next } });
  return (
    <MaterialModal
      titleId="material-mass-title"
      title="Massenänderung Material"
      subtitle={`${count} Datensätze ausgewählt`}
      message={message}
      problems={problems}
      saveLabel={`${count} Datensätze ändern`}
      onSave={onApply}
      onClose={onClose}
    >
      <p className="muted">Nur aktivierte Felder werden geändert. Alle anderen Werte bleiben unverändert.</p>
      <div className="form-grid">
        {MASS_ROWS.map(({ field, label, kind }) => {
          const enabled = state.enabled[field];
          const current = state.values[field];
          return (
            <div key={field} className="span-2 mass-change-row">
              <label className="checkbox-label">
                <input type="checkbox" checked={enabled} onChange={(event) => tick(field, event.target.checked)} />
                {label}
              </label>
              {kind === "text" && (
                <input aria-label={label.trim()} disabled={!enabled} value={String(current)} onChange={(event) => value(field, event.target.value)} />
              )}
              {kind === "number" && (
                // An unticked field is not applied, so its entry holds nothing
                // up until it is ticked again.
                <NumberEntry
                  label={label.trim()}
                  {...NUMBER_RULES[field as NumberField]}
                  max={MAX_AMOUNT}
                  zeroAsEmpty
                  disabled={!enabled}
                  unread={!enabled}
                  problems={problems}
                  value={Number(current)}
                  onChange={(entered) => value(field, entered ?? 0)}
                />
              )}
              {kind === "active" && (
                <select
                  aria-label={label.trim()}
                  disabled={!enabled}
                  value={current ? "active" : "inactive"}
                  onChange={(event) => value(field, event.target.value === "active")}
                >
                  <option value="active">Aktiv</option>
                  <option value="inactive">Inaktiv</option>
                </select>
              )}
            </div>
          );
        })}
      </div>
    </MaterialModal>
  );
}
