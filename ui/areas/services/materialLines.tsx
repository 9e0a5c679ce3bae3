import type { ReactNode } from "react";
import { MAX_AMOUNT, NumberField } from "../../components/NumberField";
import type { FieldProblems } from "../../components/fieldProblems";
import { formatEuro } from "../../lib/format";
import { searchNeedle } from "../../lib/searchPattern";
import type { PickedMaterial } from "../materials/pickerMaterials";
import { pickerSearchText, type SearchableMaterial } from "../materials/materialSearchTexts";
import type { ServiceMaterialLine } from "./services";

// The material part that the calculation dialog, the services page's editor
// card and its calculation window share: searching an article, reading the
// typed consumption and showing the lines of a service.

// What the services' material search looks in and its hits show.
export const SERVICE_CHOICE_FIELDS = ["name", "description", "supplier", "salePrice", "calculatedSalePrice"] as const;
export type ServiceChoiceMaterial = PickedMaterial<(typeof SERVICE_CHOICE_FIELDS)[number]>;

export const MAX_MATERIAL_HITS = 100;
export const SHOWN_MATERIAL_HITS = 50;

export function searchMaterials<T extends SearchableMaterial & { active: boolean }>(materials: readonly T[], search: string): T[] {
  const needle = searchNeedle(search);
  if (needle === "") return [];
  const hits: T[] = [];
  for (const material of materials) {
    if (!material.active) continue;
    if (!pickerSearchText(material).includes(needle)) continue;
    hits.push(material);
    if (hits.length === MAX_MATERIAL_HITS) break;
  }
  return hits;
}

export function unitOrDefault(unit: string): string {
  return unit || "Einheit";
}

const quantityFormat = new Intl.NumberFormat("de-DE", { maximumFractionDigits: 6 });

export function germanNumber(value: number): string {
  return quantityFormat.format(Number.isFinite(value) ? value : 0);
}

export function materialCostOf(lines: readonly ServiceMaterialLine[]): number {
  return lines.reduce((sum, line) => sum + line.calculatedCost, 0);
}

export interface MaterialPickerProps<T extends ServiceChoiceMaterial> {
  unit: string;
  search: string;
  onSearch: (text: string) => void;
  consumption: number | null;
  onConsumption: (value: number | null) => void;
  problems: FieldProblems;
  // The search's hits, first MAX_MATERIAL_HITS at most; null until the
  // search has answered.
  hits: readonly T[] | null;
  chosen: T | null;
  onChoose: (material: T) => void;
  hitLabel: (material: T) => string;
  noHitsText: string;
  addLabel: string;
  addDisabled: boolean;
  onAdd: () => void;
  children?: ReactNode;
}

export function MaterialPicker<T extends ServiceChoiceMaterial>(props: MaterialPickerProps<T>) {
  const hits = props.hits;
  const unit = unitOrDefault(props.unit);
  return (
    <div className="service-material-picker">
      <div className="form-grid">
        <label>
          Material suchen
          <input
            type="text"
            value={props.search}
            placeholder="Artikelnummer, Name oder Lieferant..."
            onChange={(event) => props.onSearch(event.target.value)}
          />
        </label>
        <label>
          {`Verbrauch je ${unit}`}
          <NumberField
            label={`Verbrauch je ${unit}`}
            min={0}
            max={MAX_AMOUNT}
            decimals={4}
            placeholder="z. B. 0,200"
            problems={props.problems}
            value={props.consumption}
            onChange={props.onConsumption}
          />
        </label>
      </div>
      <div className="service-material-hits" role="group" aria-label="Material auswählen">
        <span className="field-caption">Material auswählen</span>
        {props.search.trim() === "" ? (
          <p className="muted">Zuerst Material suchen.</p>
        ) : hits === null ? null : hits.length === 0 ? (
          <p className="muted">{props.noHitsText}</p>
        ) : (
          <>
            <div className="service-hit-buttons">
              {hits.slice(0, SHOWN_MATERIAL_HITS).map((material) => (
                <button
                  key={material.id}
                  type="button"
                  className="secondary-button"
                  onClick={() => props.onChoose(material)}
                >
                  {props.chosen?.id === material.id ? <strong>{props.hitLabel(material)}</strong> : props.hitLabel(material)}
                </button>
              ))}
            </div>
            <p className="muted">
              {hits.length >= MAX_MATERIAL_HITS ? "Viele Treffer – Suche bitte weiter eingrenzen." : `${hits.length} Treffer`}
            </p>
          </>
        )}
        {props.chosen && <p className="service-chosen">{`Ausgewählt: ${props.hitLabel(props.chosen)}`}</p>}
      </div>
      <button type="button" className="primary-button" disabled={props.addDisabled} onClick={props.onAdd}>
        {props.addLabel}
      </button>
      {props.children}
    </div>
  );
}

export function articleLabel(material: Pick<ServiceChoiceMaterial, "articleNumber" | "name">): string {
  return `${material.articleNumber} · ${material.name}`;
}

export function LineButtons({ line, onEdit, onRemove }: Pick<LineTableProps, "onEdit" | "onRemove"> & { line: ServiceMaterialLine }) {
  return (
    <div className="row-actions">
      <button type="button" className="secondary-button" onClick={() => onEdit(line)}>
        Bearbeiten
      </button>
      <button type="button" className="secondary-button" onClick={() => onRemove(line)}>
        Entfernen
      </button>
    </div>
  );
}

interface LineTableProps {
  unit: string;
  lines: readonly ServiceMaterialLine[];
  materialCost: number;
  onEdit: (line: ServiceMaterialLine) => void;
  onRemove: (line: ServiceMaterialLine) => void;
}

// "Hinterlegte Materialien" of the dialog and the calculation window.
export function StoredMaterialsTable({ unit, lines, materialCost, onEdit, onRemove }: LineTableProps) {
  return (
    <div className="service-lines">
      <h3>Hinterlegte Materialien</h3>
      {lines.length === 0 ? (
        <p className="empty-state">Noch kein Material hinterlegt.</p>
      ) : (
        <table>
          <thead>
            <tr>
              <th>Material</th>
              <th className="numeric">Verbrauch</th>
              <th>Einheit</th>
              <th className="numeric">Preis</th>
              <th className="numeric">Kosten</th>
              <th aria-label="Aktionen" />
            </tr>
          </thead>
          <tbody>
            {lines.map((line) => (
              <tr key={line.id}>
                <td>{line.materialName}</td>
                <td className="numeric">{germanNumber(line.quantityPerUnit)}</td>
                <td>{line.materialUnit}</td>
                <td className="numeric">{formatEuro(line.materialPrice)}</td>
                <td className="numeric">{formatEuro(line.calculatedCost)}</td>
                <td>
                  <LineButtons line={line} onEdit={onEdit} onRemove={onRemove} />
                </td>
              </tr>
            ))}
          </tbody>
          <tfoot>
            <tr>
              <td colSpan={4}>{`Materialkosten je ${unitOrDefault(unit)}`}</td>
              <td className="numeric">{formatEuro(materialCost)}</td>
              <td />
            </tr>
          </tfoot>
        </table>
      )}
    </div>
  );
}
