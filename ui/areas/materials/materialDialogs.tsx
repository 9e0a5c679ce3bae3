import { X } from "lucide-react";
import type { ReactNode } from "react";
import { ErrorAlert } from "../../components/pageParts";
import { calculateMaterialPrices, type Material, type MaterialBulkChange } from "./materials";

// The three article dialogs of the materials page: the whole article, the
// quick change of prices and stock, and the mass change of ticked fields.
// They hold no state of their own; the page keeps the records, so the mass
// change keeps its ticks and values between openings.

// 0 shows as an empty box and an emptied box reads as 0.
export function numberBoxValue(value: number): string | number {
  return value === 0 ? "" : value;
}

export function numberFromBox(text: string): number {
  if (text.trim() === "") return 0;
  const value = Number(text);
  return Number.isFinite(value) ? value : 0;
}

export function withCalculatedPrices(material: Material): Material {
  return { ...material, ...calculateMaterialPrices(material.purchasePrice, material.freightPercent, material.materialMarkupPercent) };
}

function twoDecimals(value: number): string {
  return value.toFixed(2);
}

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
}

// Every article and stock booking dialog: the page's message in its error
// box, then its fields, then "Abbrechen" and its own save button.
export function MaterialModal({ className = "customer-modal material-modal", titleId, title, subtitle, message, saveLabel, onSave, onClose, children }: ModalProps) {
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
          <ErrorAlert message={message} />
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

interface RecordDialogProps {
  material: Material;
  message: string;
  onChange: (material: Material) => void;
  onSave: () => void;
  onClose: () => void;
}

function NumberBox({ label, value, onChange, min, step = "0.01" }: { label: string; value: number; onChange: (value: number) => void; min?: number; step?: string }) {
  return (
    <label>
      {label}
      <input type="number" min={min} step={step} value={numberBoxValue(value)} onChange={(event) => onChange(numberFromBox(event.target.value))} />
    </label>
  );
}

function ReadOnlyBox({ label, value }: { label: string; value: string }) {
  return (
    <label>
      {label}
      <input readOnly value={value} />
    </label>
  );
}

export function MaterialArticleDialog({ material, message, onChange, onSave, onClose }: RecordDialogProps) {
  const prices = withCalculatedPrices(material);
  const set = <K extends keyof Material>(field: K, value: Material[K]) => onChange({ ...material, [field]: value });
  const number = (label: string, field: NumberField, min?: number) => (
    <NumberBox label={label} value={material[field]} min={min} onChange={(value) => set(field, value)} />
  );
  return (
    <MaterialModal
      titleId="material-article-title"
      title={material.name || "Neuer Materialartikel"}
      subtitle={`Artikel Nr. ${material.articleNumber}`}
      message={message}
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
        {number("Einkaufspreis (€)", "purchasePrice", 0)}
        {number("Bezugskosten (%)", "freightPercent", 0)}
        <ReadOnlyBox
          label="Kalkulatorischer Einstandspreis (€)"
          value={prices.calculationPurchasePrice === 0 ? "" : twoDecimals(prices.calculationPurchasePrice)}
        />
        {number("Materialaufschlag (%)", "materialMarkupPercent", 0)}
        <ReadOnlyBox
          label="Kalkulierter Verkaufspreis (€)"
          value={prices.calculatedSalePrice === 0 ? "" : twoDecimals(prices.calculatedSalePrice)}
        />
        {number("Verkaufspreis (€)", "salePrice", 0)}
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

export function MaterialQuickChangeDialog({ material, message, onChange, onSave, onClose }: RecordDialogProps) {
  const prices = withCalculatedPrices(material);
  const number = (label: string, field: NumberField, min?: number) => (
    <NumberBox label={label} value={material[field]} min={min} onChange={(value) => onChange({ ...material, [field]: value })} />
  );
  return (
    <MaterialModal
      titleId="material-quick-title"
      title="Schnelländerung Material"
      subtitle={`${material.articleNumber} · ${material.name}`}
      message={message}
      saveLabel="Schnelländerung speichern"
      onSave={onSave}
      onClose={onClose}
    >
      <div className="form-grid">
        {number("Einkaufspreis (€)", "purchasePrice", 0)}
        {number("Bezugskosten (%)", "freightPercent", 0)}
        {number("Materialaufschlag (%)", "materialMarkupPercent", 0)}
        {number("Verkaufspreis (€)", "salePrice", 0)}
        {number("Bestand", "stockQuantity")}
        {number("Mindestbestand", "minimumStock")}
        <ReadOnlyBox label="Kalk. Einstandspreis (€)" value={twoDecimals(prices.calculationPurchasePrice)} />
        <ReadOnlyBox label="Kalk. Verkaufspreis (€)" value={twoDecimals(prices.calculatedSalePrice)} />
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

const MASS_ROWS: { field: MassChangeField; label: string; kind: "text" | "number" | "active"; min?: number }[] = [
  { field: "unit", label: " Einheit ändern", kind: "text" },
  { field: "purchasePrice", label: " Einkaufspreis ändern", kind: "number", min: 0 },
  { field: "freightPercent", label: " Bezugskosten (%) ändern", kind: "number", min: 0 },
  { field: "materialMarkupPercent", label: " Materialaufschlag (%) ändern", kind: "number", min: 0 },
  { field: "salePrice", label: " Verkaufspreis ändern", kind: "number", min: 0 },
  { field: "stockQuantity", label: " Bestand ändern", kind: "number" },
  { field: "minimumStock", label: " Mindestbestand ändern", kind: "number", min: 0 },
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
}

export function MaterialMassChangeDialog({ count, state, message, onChange, onApply, onClose }: MassChangeDialogProps) {
  const tick = (field: MassChangeField, on: boolean) => onChange({ ...state, enabled: { ...state.enabled, [field]: on } });
  const value = (field: MassChangeField, next: string | number | boolean) =>
    onChange({ ...state, values: { ...state.values, [field]: next } });
  return (
    <MaterialModal
      titleId="material-mass-title"
      title="Massenänderung Material"
      subtitle={`${count} Datensätze ausgewählt`}
      message={message}
      saveLabel={`${count} Datensätze ändern`}
      onSave={onApply}
      onClose={onClose}
    >
      <p className="muted">Nur aktivierte Felder werden geändert. Alle anderen Werte bleiben unverändert.</p>
      <div className="form-grid">
        {MASS_ROWS.map(({ field, label, kind, min }) => {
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
                <input
                  aria-label={label.trim()}
                  type="number"
                  min={min}
                  step="0.01"
                  disabled={!enabled}
                  value={numberBoxValue(Number(current))}
                  onChange={(event) => value(field, numberFromBox(event.target.value))}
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
