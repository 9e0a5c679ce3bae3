import { X } from "lucide-react";
import { useState, type ReactNode } from "react";
import { errorText } from "../../lib/errorText";
import { formatEuro } from "../../lib/format";
import type { CatalogService } from "../services/services";
import { materialPrice } from "../materials/materialPrices";
import type { PickedMaterial } from "../materials/pickerMaterials";
import { useArticleSearch } from "../materials/useArticleSearch";
import { matchesSearch } from "./itemEditing";
import { listTextBlocks, type TextBlock } from "./textBlocks";

// The three pickers of the item editor: services, materials and text blocks.
// Each is a plain dialog over a list its opener has loaded.

const MATERIAL_LIST_LIMIT = 100;
const countFormat = new Intl.NumberFormat("de-DE");

interface PickerFrameProps {
  title: string;
  subtitle: string;
  className: string;
  onClose: () => void;
  children: ReactNode;
}

function PickerFrame({ title, subtitle, className, onClose, children }: PickerFrameProps) {
  return (
    <div className="modal-backdrop">
      <div className={`modal item-picker ${className}`} role="dialog" aria-modal="true" aria-label={title}>
        <div className="modal-header">
          <div>
            <h2>{title}</h2>
            <p className="muted">{subtitle}</p>
          </div>
          <button type="button" aria-label="Schließen" title="Schließen" onClick={onClose}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        {children}
        <div className="modal-footer">
          <button type="button" className="secondary-button" onClick={onClose}>
            Schließen
          </button>
        </div>
      </div>
    </div>
  );
}

function SearchField({ label, placeholder, value, onChange }: { label: string; placeholder: string; value: string; onChange: (text: string) => void }) {
  return (
    <label className="picker-search">
      {label}
      <input type="search" autoFocus placeholder={placeholder} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

export interface ServicePickerProps {
  services: readonly CatalogService[];
  search: string;
  onSearch: (text: string) => void;
  onNewService: () => void;
  onCalculate: (service: CatalogService) => void;
  onTake: (service: CatalogService) => void;
  onClose: () => void;
}

export function ServicePicker({ services, search, onSearch, onNewService, onCalculate, onTake, onClose }: ServicePickerProps) {
  const shown = services.filter((service) => matchesSearch(search, [service.serviceNumber, service.name, service.description, service.unit]));
  return (
    <PickerFrame title="Leistung suchen" subtitle="Leistungsstamm" className="service-picker" onClose={onClose}>
      <div className="picker-toolbar">
        <SearchField label="Suchen" placeholder="Leistungsnummer, Bezeichnung oder Text suchen..." value={search} onChange={onSearch} />
        <button type="button" className="secondary-button" onClick={onNewService}>
          Neue Leistung
        </button>
      </div>
      <p className="muted">{`${countFormat.format(shown.length)} Leistung(en) gefunden`}</p>
      <div className="picker-list">
        {shown.length === 0 && <p className="muted">Keine passende Leistung gefunden.</p>}
        {shown.map((service) => (
          <div className="picker-entry" key={service.id} data-service-id={service.id}>
            <div>
              <strong>{`${service.serviceNumber} · ${service.name}`}</strong>
              {service.description && <p className="picker-text">{service.description}</p>}
              <span className="muted">{service.unit}</span>
            </div>
            <div className="picker-entry-actions">
              <button type="button" className="secondary-button" onClick={() => onCalculate(service)}>
                Bearbeiten/Kalkulieren
              </button>
              <button type="button" className="primary-button" onClick={() => onTake(service)}>
                Übernehmen
              </button>
            </div>
          </div>
        ))}
      </div>
    </PickerFrame>
  );
}

// What the material picker shows and searches of each active article. The
// search asks SQLite for the count and the first hits: reading a catalogue
// of 100,000 articles into the picker took over a second.
const ITEM_PICKER_FIELDS = ["name", "description", "unit", "supplier", "salePrice", "calculatedSalePrice"] as const;
export type ItemPickerMaterial = PickedMaterial<(typeof ITEM_PICKER_FIELDS)[number]>;
const ITEM_PICKER_SEARCH = {
  looksIn: ["articleNumber", "name", "description", "unit", "supplier"],
  fields: ITEM_PICKER_FIELDS,
  limit: MATERIAL_LIST_LIMIT,
  count: true,
} as const;

export interface MaterialPickerProps {
  search: string;
  onSearch: (text: string) => void;
  onTake: (material: ItemPickerMaterial) => void;
  onClose: () => void;
  // The search could not be answered: the picker is closed by its opener.
  onFailure: (error: unknown) => void;
}

export function MaterialPickerModal({ search, onSearch, onTake, onClose, onFailure }: MaterialPickerProps) {
  const answer = useArticleSearch(ITEM_PICKER_SEARCH, search, true, onFailure);
  const matches = answer?.hits ?? [];
  return (
    <PickerFrame title="Material suchen" subtitle="Materialstamm" className="material-picker" onClose={onClose}>
      <SearchField label="Suchen" placeholder="Artikelnummer, Bezeichnung, Text oder Lieferant suchen..." value={search} onChange={onSearch} />
      {answer && <p className="muted">{`${countFormat.format(answer.total ?? 0)} Material(ien) gefunden`}</p>}
      <div className="picker-list">
        {answer && matches.length === 0 && <p className="muted">Kein aktives Material gefunden.</p>}
        {matches.map((material) => (
          <div className="picker-entry" key={material.id} data-material-id={material.id}>
            <div>
              <strong>{`${material.articleNumber} · ${material.name}`}</strong>
              {material.description && <p className="picker-text">{material.description}</p>}
              <span className="muted">{`${material.unit} · ${formatEuro(materialPrice(material))}`}</span>
            </div>
            <div className="picker-entry-actions">
              <button type="button" className="primary-button" onClick={() => onTake(material)}>
                Übernehmen
              </button>
            </div>
          </div>
        ))}
        {(answer?.total ?? 0) > MATERIAL_LIST_LIMIT && (
          <p className="muted">Es werden die ersten 100 Treffer angezeigt. Bitte Suche weiter eingrenzen.</p>
        )}
      </div>
    </PickerFrame>
  );
}

export type TextBlockTarget = "item" | "header" | "closing";

function textBlockSubtitle(target: TextBlockTarget, intoDocument: string): string {
  if (target === "header") return "Gespeicherten Text als Kopftext übernehmen";
  if (target === "closing") return "Gespeicherten Text als Abschlusstext übernehmen";
  return `Gespeicherten Text als Position ${intoDocument} übernehmen`;
}

// The text-block picker as its openers use it: open(target) loads the blocks
// and opens only when they could be read; the picked block goes to onApply.
export function useTextBlockPicker(
  intoDocument: string,
  onError: (text: string) => void,
  onApply: (target: TextBlockTarget, block: TextBlock) => void,
  wording: { countMatches?: boolean; noMatchText?: string } = {},
): { open: (target: TextBlockTarget) => Promise<void>; picker: ReactNode } {
  const [target, setTarget] = useState<TextBlockTarget | null>(null);
  const [blocks, setBlocks] = useState<TextBlock[]>([]);
  const [search, setSearch] = useState("");

  async function open(next: TextBlockTarget) {
    onError("");
    try {
      setBlocks(await listTextBlocks());
      setSearch("");
      setTarget(next);
    } catch (error) {
      console.error("Textbausteine konnten nicht geladen werden:", error);
      onError(`Textbausteine konnten nicht geladen werden: ${errorText(error)}`);
    }
  }

  const close = () => {
    setTarget(null);
    setSearch("");
  };
  const shown = blocks.filter((block) => matchesSearch(search, [block.title, block.text]));
  const picker =
    target === null ? null : (
      <PickerFrame title="Textbaustein auswählen" subtitle={textBlockSubtitle(target, intoDocument)} className="text-block-picker" onClose={close}>
        <SearchField label="Suchen" placeholder="Bezeichnung oder Text suchen..." value={search} onChange={setSearch} />
        {wording.countMatches && <p className="muted">{`${countFormat.format(shown.length)} Textbaustein(e) gefunden`}</p>}
        <div className="picker-list">
          {shown.length === 0 && <p className="muted">{wording.noMatchText ?? "Keine Textbausteine gefunden."}</p>}
          {shown.map((block) => (
            <div className="picker-entry" key={block.id}>
              <div>
                <strong>{block.title}</strong>
                <p className="picker-text">{block.text}</p>
              </div>
              <div className="picker-entry-actions">
                <button
                  type="button"
                  className="primary-button"
                  onClick={() => {
                    onApply(target, block);
                    close();
                  }}
                >
                  Übernehmen
                </button>
              </div>
            </div>
          ))}
        </div>
      </PickerFrame>
    );
  return { open, picker };
}
