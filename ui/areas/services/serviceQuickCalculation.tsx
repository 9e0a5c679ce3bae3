import { X } from "lucide-react";
import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import type { FieldProblems } from "../../components/fieldProblems";
import { IncompleteSumsNote, useFormFigures } from "../../components/refusedFigures";
import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import { roundPrice } from "../../lib/money";
import { FigureField, NumberField, shownServiceFigures } from "./calculationFields";
import type { LaborRateProfile } from "./laborRates";
import { StoredMaterialsTable, materialCostOf, unitOrDefault } from "./materialLines";
import { CALC_INPUTS, ProfileChoice, reloadedFigures, type ServiceMaterialInputs } from "./serviceEditorInputs";
import {
  calculateService,
  deleteServiceMaterial,
  listServiceMaterials,
  saveService,
  saveServiceMaterial,
  serviceSaveErrorText,
  type CatalogService,
  type ServiceMaterialLine,
} from "./services";

// The services page's quick calculation window: a service's labour,
// material, equipment, other costs and markup worked through, its material
// lines stored as they change, the figures stored by its own save.

interface QuickCalculationOptions {
  problems: FieldProblems;
  inputs: ServiceMaterialInputs;
  reload: () => Promise<CatalogService[] | null>;
  setMessage: Dispatch<SetStateAction<string>>;
}

export type QuickCalculation = ReturnType<typeof useQuickCalculation>;

export function useQuickCalculation({ problems, inputs, reload, setMessage }: QuickCalculationOptions) {
  const [calc, setCalc] = useState<CatalogService | null>(null);
  const [calcLines, setCalcLines] = useState<ServiceMaterialLine[]>([]);
  // The stored material cost until the window changes a line.
  const [calcMaterialCost, setCalcMaterialCost] = useState(0);
  const [calcMessage, setCalcMessage] = useState("");
  const calcFormFigures = useFormFigures(problems, Object.values(CALC_INPUTS));
  const shownCalcMessage = problems.stillShown(calcMessage);
  const { chosenId, amount, changingLineId, resetInputs } = inputs;

  // The service the window was last opened for: lines that arrive for an
  // earlier one are dropped, so they never show (or get counted) under
  // another service.
  const calcFor = useRef<string | null>(null);
  // The window's service as opened or last stored, with the material cost it
  // opened with: what closing compares with.
  const [calcOpened, setCalcOpened] = useState<{ service: CatalogService; materialCost: number } | null>(null);
  // The window's refusals return nothing; only a stored service answers true.
  const calcUnsaved = useUnsavedChanges({
    dirty: () =>
      calc !== null &&
      (problems.first() !== null || !sameEntries(calcOpened?.service, calc) || calcOpened?.materialCost !== calcMaterialCost),
    save: async () => (await saveCalc()) === true,
    what: calc ? `der Kalkulation von Leistung Nr. ${calc.serviceNumber}` : "der Kalkulation",
  });

  const openCalc = useCallback(async (service: CatalogService) => {
    calcFor.current = service.id;
    setCalc({ ...service });
    setCalcMaterialCost(service.materialCost);
    setCalcOpened({ service: { ...service }, materialCost: service.materialCost });
    setCalcLines([]);
    setCalcMessage("");
    resetInputs();
    try {
      const lines = await listServiceMaterials(service.id);
      if (calcFor.current === service.id) setCalcLines(lines);
    } catch (error) {
      console.error("Leistungsstamm Material laden fehlgeschlagen:", error);
      if (calcFor.current === service.id) setCalcMessage("Materialansätze konnten nicht geladen werden.");
    }
    // The inputs' reset only calls state setters, which stay the same.
  }, []);

  async function takeOverStored(id: string) {
    const figures = await reloadedFigures(reload, id);
    if (!figures) return;
    setCalc((current) => (current?.id === id ? { ...current, ...figures } : current));
    setCalcOpened((current) => (current?.service.id === id ? { ...current, service: { ...current.service, ...figures } } : current));
  }

  const calcFigures = calc ? calculateService({ ...calc, materialCost: calcMaterialCost }) : null;
  const calcShown = calc && calcFigures && shownServiceFigures(calcFormFigures, CALC_INPUTS, calcFigures, calc.hourlyRate);

  async function addCalcLine() {
    if (!calc) return setCalcMessage("Keine Leistung geöffnet.");
    if (!chosenId) return setCalcMessage("Bitte ein Material auswählen.");
    const refusal = problems.showFirst();
    if (refusal) return setCalcMessage(refusal);
    if (!(amount > 0)) return setCalcMessage("Bitte einen Verbrauch größer 0 eingeben.");
    const changing = changingLineId !== null;
    try {
      await saveServiceMaterial({ serviceId: calc.id, materialId: chosenId, quantityPerUnit: amount });
      const lines = await listServiceMaterials(calc.id);
      setCalcLines(lines);
      setCalcMaterialCost(materialCostOf(lines));
      await takeOverStored(calc.id);
      resetInputs();
      setCalcMessage(changing ? "Materialansatz geändert." : "Materialansatz gespeichert.");
    } catch (error) {
      console.error("ADD MATERIAL ERROR", error);
      setCalcMessage(`Material konnte nicht gespeichert werden: ${errorText(error)}`);
    }
  }

  async function removeCalcLine(line: ServiceMaterialLine) {
    if (!calc) return;
    try {
      await deleteServiceMaterial(line.id, calc.id);
      const lines = await listServiceMaterials(calc.id);
      setCalcLines(lines);
      setCalcMaterialCost(materialCostOf(lines));
      await takeOverStored(calc.id);
      setCalcMessage("Materialansatz entfernt.");
    } catch (error) {
      console.error("Materialansatz entfernen fehlgeschlagen:", error);
      setCalcMessage(`Materialansatz konnte nicht entfernt werden: ${errorText(error)}`);
    }
  }

  async function saveCalc() {
    if (!calc || !calcFigures) return;
    const refusal = problems.showFirst();
    if (refusal) return setCalcMessage(refusal);
    const record: CatalogService = {
      ...calc,
      materialCost: calcMaterialCost,
      salePrice: roundPrice(calcFigures.calculatedPrice),
      updatedAt: nowIso(),
    };
    try {
      await saveService(record);
    } catch (error) {
      console.error("Kalkulation speichern fehlgeschlagen:", error);
      setCalcMessage(serviceSaveErrorText(error, record));
      return;
    }
    await reload();
    setCalc(null);
    setCalcLines([]);
    setMessage("Schnelländerung gespeichert.");
    return true;
  }

  const closeCalc = () => {
    void calcUnsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) setCalc(null);
    });
  };

  const changeCalc = (fields: Partial<CatalogService>) => setCalc((current) => (current ? { ...current, ...fields } : current));

  return {
    calc,
    calcLines,
    calcShown,
    calcMaterialCost,
    incomplete: calcFormFigures.incomplete,
    message: shownCalcMessage,
    setCalcMessage,
    unsaved: calcUnsaved,
    openCalc,
    addCalcLine,
    removeCalcLine,
    saveCalc,
    closeCalc,
    changeCalc,
  };
}

interface QuickCalculationWindowProps {
  calculation: QuickCalculation;
  calc: CatalogService;
  calcShown: NonNullable<QuickCalculation["calcShown"]>;
  profiles: readonly LaborRateProfile[];
  problems: FieldProblems;
  inputs: ServiceMaterialInputs;
}

export function QuickCalculationWindow({ calculation, calc, calcShown, profiles, problems, inputs }: QuickCalculationWindowProps) {
  const { calcLines, calcMaterialCost, setCalcMessage, changeCalc, closeCalc, saveCalc, addCalcLine, removeCalcLine } = calculation;
  const { chosenId, amount, editLine, pickerFor } = inputs;
  const shownCalcMessage = calculation.message;
  return (
    <div className="modal-backdrop">
      <div className="modal service-calculation-modal" role="dialog" aria-modal="true" aria-label="Kalkulation Leistung">
        <div className="modal-header">
          <div>
            <h2>Kalkulation Leistung</h2>
            <p className="muted">{`${calc.serviceNumber} · ${calc.name}`}</p>
          </div>
          <button type="button" aria-label="Schließen" title="Schließen" onClick={closeCalc}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <div className="form-grid">
          <label>
            Einheit
            <input type="text" value={calc.unit} onChange={(e) => changeCalc({ unit: e.target.value })} />
          </label>
          <ProfileChoice profiles={profiles} service={calc} onChange={changeCalc} />
          <NumberField problems={problems} {...CALC_INPUTS.timePerUnit} value={calc.timePerUnit} onChange={(v) => changeCalc({ timePerUnit: v })} />
          <NumberField
            problems={problems}
            {...CALC_INPUTS.hourlyRate}
            value={calc.hourlyRate}
            readOnly={Boolean(calc.laborRateProfileId)}
            onChange={(v) => changeCalc({ hourlyRate: v })}
          />
          <FigureField label="Kalkulierte Lohnminute (€ / Min.)" value={calcShown.laborMinute} decimals={5} alwaysShown />
          <FigureField label="Lohnkosten (€)" value={calcShown.laborCost} alwaysShown />
          <FigureField label="Materialkosten (€)" value={calcMaterialCost} alwaysShown />
          <NumberField problems={problems} {...CALC_INPUTS.equipmentCost} value={calc.equipmentCost} onChange={(v) => changeCalc({ equipmentCost: v })} />
          <NumberField problems={problems} {...CALC_INPUTS.otherCost} value={calc.otherCost} onChange={(v) => changeCalc({ otherCost: v })} />
          <NumberField problems={problems} {...CALC_INPUTS.markupPercent} value={calc.markupPercent} onChange={(v) => changeCalc({ markupPercent: v })} />
          <FigureField label="Grundkosten (€)" value={calcShown.baseCost} alwaysShown />
          <FigureField label="Kalkulierter Preis (€)" value={calcShown.calculatedPrice} alwaysShown />
          <FigureField label="Verkaufspreis (€)" value={calc.salePrice} alwaysShown />
          <IncompleteSumsNote note={calculation.incomplete} className="span-two" />
        </div>
        <section className="service-materials">
          <h3>{`Materialeinsatz je ${unitOrDefault(calc.unit)}`}</h3>
          {pickerFor("calc", calc.unit, () => void addCalcLine(), !chosenId || !(amount > 0), undefined, (material) =>
            setCalcMessage(`Material ausgewählt: ${material.name}`),
          )}
          <StoredMaterialsTable
            unit={calc.unit}
            lines={calcLines}
            materialCost={materialCostOf(calcLines)}
            onEdit={(line) => editLine(line, setCalcMessage)}
            onRemove={(line) => void removeCalcLine(line)}
          />
        </section>
        {shownCalcMessage && (
          <div className="info-box" role="status">
            {shownCalcMessage}
          </div>
        )}
        <div className="modal-footer">
          <button type="button" className="secondary-button" onClick={closeCalc}>
            Abbrechen
          </button>
          <button type="button" className="primary-button" onClick={() => void saveCalc()}>
            Kalkulation speichern
          </button>
        </div>
      </div>
    </div>
  );
}
