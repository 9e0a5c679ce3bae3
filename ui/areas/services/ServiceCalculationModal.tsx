import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { errorText } from "../../lib/errorText";
import { formatEuro, nowIso } from "../../lib/format";
import { roundPrice } from "../../lib/money";
import { useArticleSearch } from "../materials/useArticleSearch";
import { materialPrice } from "../materials/materialPrices";
import { listPickedMaterialsWithIds, type PickedMaterial } from "../materials/pickerMaterials";
import { FigureField, NumberField, serviceFigureInputs, shownServiceFigures } from "./calculationFields";
import { useFieldProblems } from "../../components/fieldProblems";
import { IncompleteSumsNote, useFormFigures } from "../../components/refusedFigures";
import { listLaborRateProfiles, type LaborRateProfile } from "./laborRates";
import {
  MAX_MATERIAL_HITS,
  MaterialPicker,
  SERVICE_CHOICE_FIELDS,
  StoredMaterialsTable,
  articleLabel,
  materialCostOf,
  unitOrDefault,
} from "./materialLines";
import {
  calculateService,
  deleteServiceMaterial,
  listServiceMaterials,
  saveService,
  saveServiceMaterial,
  type CatalogService,
  type ServiceMaterialLine,
} from "./services";

// The dialog in which the quote and invoice editors create a catalogue
// service ("master": every change is stored at once) or recalculate the
// service behind one document item ("document": nothing is stored, the
// result goes back to the caller for the item's snapshot).

// What the dialog's material search shows, and what a line taken into a
// document keeps of its article. The search asks SQLite for its first hits:
// reading a catalogue of 100,000 articles into the dialog took over a second.
const CALCULATION_CHOICE_FIELDS = [...SERVICE_CHOICE_FIELDS, "unit"] as const;
type CalculationChoiceMaterial = PickedMaterial<(typeof CALCULATION_CHOICE_FIELDS)[number]>;
const CALCULATION_SEARCH = {
  looksIn: ["articleNumber", "name", "description", "supplier"],
  fields: CALCULATION_CHOICE_FIELDS,
  limit: MAX_MATERIAL_HITS,
  count: false,
} as const;

export interface ServiceCalculationModalProps {
  service: CatalogService | null;
  mode: "new" | "edit";
  storageMode?: "master" | "document";
  initialMaterials?: readonly ServiceMaterialLine[];
  onClose: () => void;
  onSaved?: (service: CatalogService) => void;
  onDocumentSaved?: (service: CatalogService, lines: ServiceMaterialLine[]) => void;
}

const INPUTS = serviceFigureInputs("service-calculation");

export function ServiceCalculationModal(props: ServiceCalculationModalProps) {
  const { service, mode, storageMode = "master", initialMaterials, onClose, onSaved, onDocumentSaved } = props;
  const [draft, setDraft] = useState<CatalogService | null>(null);
  const [profiles, setProfiles] = useState<LaborRateProfile[]>([]);
  const [lines, setLines] = useState<ServiceMaterialLine[]>([]);
  const [search, setSearch] = useState("");
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [chosenMaterial, setChosenMaterial] = useState<CalculationChoiceMaterial | null>(null);
  const [consumption, setConsumption] = useState<number | null>(null);
  const problems = useFieldProblems();
  const formFigures = useFormFigures(problems, Object.values(INPUTS));
  const [changingLineId, setChangingLineId] = useState<string | null>(null);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(mode === "edit");
  // The service and its material lines as loaded or last stored: what
  // closing compares with.
  const [storedDraft, setStoredDraft] = useState<CatalogService | null>(null);
  const [storedLines, setStoredLines] = useState<ServiceMaterialLine[]>([]);
  // The service the dialog currently shows. Answers of loads started for an
  // earlier one are dropped: otherwise its lines would appear under the new
  // service and be frozen into that one's snapshot.
  const current = useRef<CatalogService | null>(null);
  // The materials are part of the service's data, searched and looked up
  // as needed rather than loaded with it: their failures read alike.
  const loadFailed = (what: string, error: unknown) => {
    console.error(`${what} fehlgeschlagen:`, error);
    setMessage(`Leistungsdaten konnten nicht vollständig geladen werden: ${errorText(error)}`);
  };
  const hits = useArticleSearch(CALCULATION_SEARCH, search, search.trim() !== "", (error) => loadFailed("Materialsuche", error));

  useEffect(() => {
    current.current = service;
    if (!service) return;
    setDraft({ ...service });
    setStoredDraft({ ...service });
    setStoredLines([]);
    setMessage("");
    setSaved(mode === "edit");
    setLines([]);
    setSearch("");
    setChosenId(null);
    setConsumption(null);
    setChangingLineId(null);
    const stillCurrent = () => current.current === service;
    const loadLines =
      storageMode === "document" && initialMaterials
        ? Promise.resolve(initialMaterials.map((line) => ({ ...line })))
        : listServiceMaterials(service.id);
    void Promise.all([listLaborRateProfiles(), loadLines]).then(
      ([loadedProfiles, loadedLines]) => {
        if (!stillCurrent()) return;
        setProfiles(loadedProfiles);
        setLines(loadedLines);
        setStoredLines(loadedLines);
      },
      (error: unknown) => {
        if (stillCurrent()) loadFailed("Leistungsdaten laden", error);
      },
    );
    // Only a new service resets the dialog; the other properties are read
    // as they were when it was handed in.
  }, [service]);

  const saveRef = useRef<() => Promise<boolean>>(async () => true);
  const unsaved = useUnsavedChanges({
    dirty: () => draft !== null && (problems.first() !== null || !sameEntries(storedDraft, draft) || !sameEntries(storedLines, lines)),
    save: () => saveRef.current(),
    what: draft ? `Leistung Nr. ${draft.serviceNumber}` : "dieser Leistung",
  });
  const close = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) onClose();
    });
  };

  if (!service || !draft) return null;
  const forService = service;

  const materialCost = materialCostOf(lines);
  const figures = calculateService({ ...draft, materialCost });
  const shown = shownServiceFigures(formFigures, INPUTS, figures, draft.hourlyRate);
  const chosen = chosenMaterial !== null && chosenMaterial.id === chosenId ? chosenMaterial : null;
  const amount = consumption ?? 0;
  const unit = unitOrDefault(draft.unit);
  const change = (fields: Partial<CatalogService>) => setDraft((previous) => (previous ? { ...previous, ...fields } : previous));

  function resetInputs() {
    setSearch("");
    setChosenId(null);
    setConsumption(null);
    setChangingLineId(null);
  }

  async function reloadLines() {
    const loaded = await listServiceMaterials(forService.id);
    if (current.current !== forService) return;
    setLines(loaded);
    setStoredLines(loaded);
  }

  async function addOrChange() {
    if (!saved) return setMessage("Bitte die neue Leistung zuerst speichern.");
    if (!chosenId) return setMessage("Bitte ein Material auswählen.");
    const refusal = problems.showFirst();
    if (refusal) return setMessage(refusal);
    if (!(amount > 0)) return setMessage("Bitte einen Verbrauch größer 0 eingeben.");
    if (storageMode === "document") {
      const material = chosen;
      if (!material) return setMessage("Material wurde nicht gefunden.");
      const price = materialPrice(material);
      const stamp = nowIso();
      const line: ServiceMaterialLine = {
        id: changingLineId ?? crypto.randomUUID(),
        serviceId: draft!.id,
        materialId: material.id,
        quantityPerUnit: amount,
        materialName: material.name,
        materialUnit: material.unit,
        materialPrice: price,
        calculatedCost: amount * price,
        createdAt: stamp,
        updatedAt: stamp,
      };
      setLines((previous) =>
        previous.some((entry) => entry.id === line.id)
          ? previous.map((entry) => (entry.id === line.id ? line : entry))
          : [...previous, line],
      );
      resetInputs();
      return setMessage("Materialansatz im Beleg übernommen.");
    }
    try {
      // Keyed by service and material: a changed line given another
      // material becomes a line of its own, the changed one stays.
      await saveServiceMaterial({ serviceId: forService.id, materialId: chosenId, quantityPerUnit: amount });
      await reloadLines();
      resetInputs();
      setMessage("Materialansatz gespeichert.");
    } catch (error) {
      console.error("Materialansatz speichern fehlgeschlagen:", error);
      setMessage(`Materialansatz konnte nicht gespeichert werden: ${errorText(error)}`);
    }
  }

  function edit(line: ServiceMaterialLine) {
    setChangingLineId(line.id);
    setChosenId(line.materialId);
    setChosenMaterial(null);
    // The line's article as stored now; one chosen meanwhile stays chosen.
    void listPickedMaterialsWithIds([line.materialId], CALCULATION_CHOICE_FIELDS).then(
      ([material]) => {
        if (material) setChosenMaterial((previous) => previous ?? material);
      },
      (error: unknown) => loadFailed("Material laden", error),
    );
    setSearch(line.materialName);
    setConsumption(line.quantityPerUnit);
    setMessage(`Materialansatz bearbeiten: ${line.materialName}`);
  }

  async function remove(line: ServiceMaterialLine) {
    if (storageMode === "document") {
      setLines((previous) => previous.filter((entry) => entry.id !== line.id));
      if (changingLineId === line.id) resetInputs();
      return setMessage("Materialansatz im Beleg entfernt.");
    }
    try {
      await deleteServiceMaterial(line.id, forService.id);
      await reloadLines();
      setMessage("Materialansatz entfernt.");
    } catch (error) {
      console.error("Materialansatz entfernen fehlgeschlagen:", error);
      setMessage(`Materialansatz konnte nicht entfernt werden: ${errorText(error)}`);
    }
  }

  // True once the service is stored (or handed to the document).
  async function save(): Promise<boolean> {
    if (busy || !draft) return false;
    const refused = (text: string) => {
      setMessage(text);
      return false;
    };
    if (draft.name.trim() === "") return refused("Bitte eine Leistungsbezeichnung eingeben.");
    const refusal = problems.showFirst();
    if (refusal) return refused(refusal);
    setBusy(true);
    setMessage("");
    const result: CatalogService = {
      ...draft,
      laborCost: figures.laborCost,
      materialCost,
      baseCost: figures.baseCost,
      calculatedPrice: figures.calculatedPrice,
      salePrice: roundPrice(draft.salePrice),
      updatedAt: nowIso(),
    };
    try {
      if (storageMode === "document") {
        setDraft(result);
        setStoredDraft(result);
        setStoredLines(lines);
        setMessage("Kalkulation für den Beleg übernommen.");
        onDocumentSaved?.(result, lines);
      } else {
        await saveService(result);
        setDraft(result);
        setStoredDraft(result);
        setSaved(true);
        setMessage(mode === "new" ? "Leistung gespeichert. Materialansätze können jetzt bearbeitet werden." : "Leistung gespeichert.");
        onSaved?.(result);
      }
      return true;
    } catch (error) {
      console.error("Leistung speichern fehlgeschlagen:", error);
      setMessage(`Leistung konnte nicht gespeichert werden: ${errorText(error)}`);
      return false;
    } finally {
      setBusy(false);
    }
  }

  saveRef.current = save;

  const activeProfiles = profiles.filter((profile) => profile.active);
  return (
    <div className="modal-backdrop">
      <div className="modal service-calculation-modal" role="dialog" aria-modal="true" aria-label={mode === "new" ? "Neue Leistung" : "Leistung bearbeiten / kalkulieren"}>
        <div className="modal-header">
          <div>
            <h2>{mode === "new" ? "Neue Leistung" : "Leistung bearbeiten / kalkulieren"}</h2>
            <p className="muted">{`Nr. ${draft.serviceNumber}${draft.name ? ` · ${draft.name}` : ""}`}</p>
          </div>
          <button type="button" aria-label="Schließen" title="Schließen" onClick={close}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <div className="form-grid">
          <label>
            Bezeichnung
            <input type="text" value={draft.name} onChange={(e) => change({ name: e.target.value })} />
          </label>
          <label>
            Einheit
            <input type="text" value={draft.unit} onChange={(e) => change({ unit: e.target.value })} />
          </label>
          <NumberField problems={problems} {...INPUTS.timePerUnit} value={draft.timePerUnit} onChange={(v) => change({ timePerUnit: v })} />
          <label>
            Lohnkalkulationsansatz
            <select
              value={draft.laborRateProfileId ?? ""}
              onChange={(e) => {
                const profile = profiles.find((candidate) => candidate.id === e.target.value);
                change(profile ? { laborRateProfileId: profile.id, hourlyRate: profile.calculatedHourlyRate } : { laborRateProfileId: null });
              }}
            >
              <option value="">Manueller Verrechnungssatz</option>
              {activeProfiles.map((profile) => (
                <option key={profile.id} value={profile.id}>
                  {`${profile.name} · ${formatEuro(profile.calculatedHourlyRate)}/Std.`}
                </option>
              ))}
            </select>
          </label>
          <NumberField
            problems={problems}
            {...INPUTS.hourlyRate}
            value={draft.hourlyRate}
            readOnly={Boolean(draft.laborRateProfileId)}
            onChange={(v) => change({ hourlyRate: v })}
          />
          <FigureField label="Kalkulierte Lohnminute (€ / Min.)" value={shown.laborMinute} decimals={5} />
          <FigureField label="Lohnkosten (€)" value={shown.laborCost} />
          <FigureField label="Materialkosten (€)" value={materialCost} />
          <NumberField problems={problems} {...INPUTS.equipmentCost} value={draft.equipmentCost} onChange={(v) => change({ equipmentCost: v })} />
          <NumberField problems={problems} {...INPUTS.otherCost} value={draft.otherCost} onChange={(v) => change({ otherCost: v })} />
          <FigureField label="Kalkulationsbasis (€)" value={shown.baseCost} />
          <NumberField problems={problems} {...INPUTS.markupPercent} value={draft.markupPercent} onChange={(v) => change({ markupPercent: v })} />
          <FigureField label="Kalkulierter Preis (€)" value={shown.calculatedPrice} />
          <NumberField problems={problems} label="Verkaufspreis (€)" value={draft.salePrice} onChange={(v) => change({ salePrice: v })} />
          <IncompleteSumsNote note={formFigures.incomplete} className="span-two" />
          <label className="span-two">
            Beschreibung
            <textarea rows={4} value={draft.description} onChange={(e) => change({ description: e.target.value })} />
          </label>
        </div>
        <section className="service-materials">
          <h3>{`Materialansätze je ${unit}`}</h3>
          <MaterialPicker
            unit={draft.unit}
            search={search}
            onSearch={(text) => {
              setSearch(text);
              setChosenId(null);
            }}
            consumption={consumption}
            onConsumption={setConsumption}
            problems={problems}
            hits={hits?.hits ?? null}
            chosen={chosen}
            onChoose={(material) => {
              setChosenId(material.id);
              setChosenMaterial(material);
            }}
            hitLabel={articleLabel}
            noHitsText="Keine Materialien gefunden."
            addLabel={changingLineId ? "Änderung übernehmen" : "Material hinzufügen"}
            addDisabled={!saved || !chosenId || !(amount > 0)}
            onAdd={() => void addOrChange()}
          >
            {!saved && <p className="muted">Neue Leistung zuerst speichern, danach können Materialien hinzugefügt werden.</p>}
          </MaterialPicker>
          <StoredMaterialsTable unit={draft.unit} lines={lines} materialCost={materialCost} onEdit={edit} onRemove={(line) => void remove(line)} />
        </section>
        {/* A field's refusal leaves once the field reads (the figures follow the fields' messages). */}
        {problems.stillShown(message) && <div className="info-box" role="status">{problems.stillShown(message)}</div>}
        {unsaved.prompt}
        <div className="modal-footer">
          <button type="button" className="secondary-button" disabled={busy} onClick={close}>
            Abbrechen
          </button>
          <button type="button" className="primary-button" disabled={busy} onClick={() => void save()}>
            {busy ? "Wird gespeichert…" : "Leistung speichern"}
          </button>
        </div>
      </div>
    </div>
  );
}
