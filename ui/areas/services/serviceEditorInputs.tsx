import { useState, type ReactNode } from "react";
import type { FieldProblems } from "../../components/fieldProblems";
import { formatEuro } from "../../lib/format";
import { materialPrice } from "../materials/materialPrices";
import { serviceFigureInputs } from "./calculationFields";
import type { LaborRateProfile } from "./laborRates";
import { MaterialPicker, articleLabel, searchMaterials, type ServiceChoiceMaterial } from "./materialLines";
import type { CatalogService, ServiceMaterialLine } from "./services";

// What the services page's editor card and its calculation window share:
// one set of material inputs, the labour-rate choice, the ids that keep
// their fields apart and the stored figures a line write brings back.

function salePriceLabel(material: ServiceChoiceMaterial): string {
  return `${articleLabel(material)} · Kalk. VK: ${formatEuro(materialPrice(material))}`;
}

interface ProfileChoiceProps {
  profiles: readonly LaborRateProfile[];
  service: CatalogService;
  onChange: (fields: Partial<CatalogService>) => void;
}

export function ProfileChoice({ profiles, service, onChange }: ProfileChoiceProps) {
  return (
    <label>
      Lohnkalkulationsansatz
      <select
        value={service.laborRateProfileId ?? ""}
        onChange={(e) => {
          const profile = profiles.find((candidate) => candidate.id === e.target.value);
          onChange(profile ? { laborRateProfileId: profile.id, hourlyRate: profile.calculatedHourlyRate } : { laborRateProfileId: null });
        }}
      >
        <option value="">Manueller Verrechnungssatz</option>
        {profiles
          .filter((profile) => profile.active)
          .map((profile) => (
            <option key={profile.id} value={profile.id}>
              {`${profile.name} · ${formatEuro(profile.calculatedHourlyRate)}/Std.`}
            </option>
          ))}
      </select>
    </label>
  );
}

// The card and the calculation window share the page's form: their ids keep
// their fields apart.
export const CARD_INPUTS = serviceFigureInputs("service-card");
export const CALC_INPUTS = serviceFigureInputs("service-calculation-window", "Betriebsmittel (€)");

// A line write recalculates the stored service. Both editors then show the
// figures and the sale price the catalogue now holds (the list too), and
// keep what the user typed but has not saved yet.
// What was stored is no unsaved change: the editor's "as opened" copy takes
// the same figures, so closing the card asks only about what the user
// typed. The calculation window keeps the material cost it opened with:
// its own save, which adopts the new calculated price, is still pending.
export async function reloadedFigures(reload: () => Promise<CatalogService[] | null>, id: string) {
  const stored = (await reload())?.find((service) => service.id === id);
  if (!stored) return null;
  return {
    laborCost: stored.laborCost,
    materialCost: stored.materialCost,
    baseCost: stored.baseCost,
    calculatedPrice: stored.calculatedPrice,
    salePrice: stored.salePrice,
    updatedAt: stored.updatedAt,
  };
}

export type ServiceMaterialInputs = ReturnType<typeof useServiceMaterialInputs>;

// One set of material inputs, shared by the card and the window.
export function useServiceMaterialInputs(materials: readonly ServiceChoiceMaterial[], problems: FieldProblems) {
  const [materialSearch, setMaterialSearch] = useState("");
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [consumption, setConsumption] = useState<number | null>(null);
  const [changingLineId, setChangingLineId] = useState<string | null>(null);

  const chosen = materials.find((material) => material.id === chosenId) ?? null;
  const amount = consumption ?? 0;

  function resetInputs() {
    setMaterialSearch("");
    setChosenId(null);
    setConsumption(null);
    setChangingLineId(null);
  }

  function editLine(line: ServiceMaterialLine, show: (text: string) => void) {
    setChangingLineId(line.id);
    setChosenId(line.materialId);
    setMaterialSearch(line.materialName);
    setConsumption(line.quantityPerUnit);
    show(`Materialansatz bearbeiten: ${line.materialName}`);
  }

  const pickerFor = (
    owner: "card" | "calc",
    unit: string,
    onAdd: () => void,
    addDisabled: boolean,
    below?: ReactNode,
    onChosen?: (material: ServiceChoiceMaterial) => void,
  ) => (
    <MaterialPicker
      unit={unit}
      search={materialSearch}
      onSearch={(text) => {
        setMaterialSearch(text);
        setChosenId(null);
      }}
      consumption={consumption}
      onConsumption={setConsumption}
      problems={problems}
      hits={searchMaterials(materials, materialSearch)}
      chosen={chosen}
      onChoose={(material) => {
        setChosenId(material.id);
        onChosen?.(material);
      }}
      hitLabel={owner === "card" ? salePriceLabel : articleLabel}
      noHitsText={owner === "card" ? "Keine Treffer." : "Keine Materialien gefunden."}
      addLabel={changingLineId ? "Änderung übernehmen" : "Material hinzufügen"}
      addDisabled={addDisabled}
      onAdd={onAdd}
    >
      {below}
    </MaterialPicker>
  );

  return { chosenId, amount, changingLineId, resetInputs, editLine, pickerFor };
}
