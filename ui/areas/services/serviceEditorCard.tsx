import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { StatusNote } from "../../components/pageParts";
import type { FieldProblems } from "../../components/fieldProblems";
import { IncompleteSumsNote, useFormFigures } from "../../components/refusedFigures";
import { errorText } from "../../lib/errorText";
import { formatEuro, nowIso } from "../../lib/format";
import { roundPrice } from "../../lib/money";
import { FigureField, NumberField, shownServiceFigures } from "./calculationFields";
import type { LaborRateProfile } from "./laborRates";
import { LineButtons, germanNumber, materialCostOf, unitOrDefault } from "./materialLines";
import { CARD_INPUTS, ProfileChoice, reloadedFigures, type ServiceMaterialInputs } from "./serviceEditorInputs";
import {
  calculateService,
  deleteServiceMaterial,
  listServiceMaterials,
  prepareNewService,
  saveService,
  saveServiceMaterial,
  serviceSaveErrorText,
  type CatalogService,
  type ServiceMaterialLine,
} from "./services";

// The services page's editor card: one service's fields and figures, its
// save, and its material lines, each stored as it is added or removed.

interface ServiceCardOptions {
  services: readonly CatalogService[];
  problems: FieldProblems;
  inputs: ServiceMaterialInputs;
  reload: () => Promise<CatalogService[] | null>;
  setMessage: Dispatch<SetStateAction<string>>;
}

export type ServiceCardEditor = ReturnType<typeof useServiceCard>;

export function useServiceCard({ services, problems, inputs, reload, setMessage }: ServiceCardOptions) {
  const [card, setCard] = useState<CatalogService | null>(null);
  const [cardLines, setCardLines] = useState<ServiceMaterialLine[]>([]);
  const cardFormFigures = useFormFigures(problems, Object.values(CARD_INPUTS));
  const { chosenId, amount, resetInputs } = inputs;

  // The service the card was last opened for: lines that arrive for an
  // earlier one are dropped, so they never show (or get counted) under
  // another service.
  const cardFor = useRef<string | null>(null);
  // The card's service as opened or last stored: what closing compares with.
  const [cardOpened, setCardOpened] = useState<CatalogService | null>(null);
  // The card's refusals return nothing; only a stored service answers true.
  const cardUnsaved = useUnsavedChanges({
    dirty: () => card !== null && (problems.first() !== null || !sameEntries(cardOpened, card)),
    save: async () => (await saveCard()) === true,
    what: card ? `Leistung Nr. ${card.serviceNumber}` : "dieser Leistung",
  });
  const { confirmLeave: confirmLeavingCard } = cardUnsaved;

  // Another service replaces the card only once its unsaved entries are let go.
  const openCard = useCallback(async (service: CatalogService) => {
    if (!(await confirmLeavingCard())) return;
    cardFor.current = service.id;
    setCard({ ...service });
    setCardOpened({ ...service });
    setCardLines([]);
    setMessage("");
    try {
      const lines = await listServiceMaterials(service.id);
      if (cardFor.current === service.id) setCardLines(lines);
    } catch (error) {
      console.error("Leistungsstamm Material laden fehlgeschlagen:", error);
      if (cardFor.current !== service.id) return;
      setCardLines([]);
      setMessage("Materialansätze konnten nicht geladen werden.");
    }
  }, [confirmLeavingCard, setMessage]);

  function openNewCard(profiles: readonly LaborRateProfile[]) {
    void confirmLeavingCard().then((mayLeave) => {
      if (!mayLeave) return;
      cardFor.current = null;
      const prepared = prepareNewService(services, profiles);
      setCard(prepared);
      setCardOpened(prepared);
      setCardLines([]);
      setMessage("");
    });
  }

  // A deleted service leaves the card if the card shows it.
  const dropDeleted = useCallback((id: string) => {
    setCard((current) => {
      if (current?.id !== id) return current;
      setCardLines([]);
      return null;
    });
  }, []);

  async function takeOverStored(id: string) {
    const figures = await reloadedFigures(reload, id);
    if (!figures) return;
    const update = (current: CatalogService | null) => (current?.id === id ? { ...current, ...figures } : current);
    setCard(update);
    setCardOpened(update);
  }

  const cardMaterialCost = materialCostOf(cardLines);
  const cardFigures = card ? calculateService({ ...card, materialCost: cardMaterialCost }) : null;
  const cardShown = card && cardFigures && shownServiceFigures(cardFormFigures, CARD_INPUTS, cardFigures, card.hourlyRate);
  const cardStored = card ? services.some((service) => service.id === card.id) : false;

  async function saveCard() {
    if (!card || !cardFigures) return;
    if (card.name.trim() === "") return setMessage("Bitte eine Leistungsbezeichnung eingeben.");
    const refusal = problems.showFirst();
    if (refusal) return setMessage(refusal);
    const record: CatalogService = {
      ...card,
      laborCost: cardFigures.laborCost,
      materialCost: cardMaterialCost,
      baseCost: cardFigures.baseCost,
      calculatedPrice: cardFigures.calculatedPrice,
      salePrice: roundPrice(cardFigures.calculatedPrice),
      updatedAt: nowIso(),
    };
    try {
      await saveService(record);
    } catch (error) {
      console.error("Leistung speichern fehlgeschlagen:", error);
      setMessage(serviceSaveErrorText(error, record));
      return;
    }
    const loaded = await reload();
    const shown = loaded?.find((service) => service.id === record.id) ?? record;
    setCard(shown);
    setCardOpened(shown);
    setMessage("Leistung gespeichert.");
    return true;
  }

  async function addCardLine() {
    if (!card) return;
    if (!cardStored) return setMessage("Bitte die neue Leistung zuerst speichern.");
    if (!chosenId) return setMessage("Bitte ein Material auswählen.");
    const refusal = problems.showFirst();
    if (refusal) return setMessage(refusal);
    if (!(amount > 0)) return setMessage("Bitte einen Verbrauch größer 0 eingeben.");
    try {
      await saveServiceMaterial({ serviceId: card.id, materialId: chosenId, quantityPerUnit: amount });
      setCardLines(await listServiceMaterials(card.id));
      await takeOverStored(card.id);
      resetInputs();
      setMessage("Materialansatz gespeichert.");
    } catch (error) {
      console.error("Materialansatz speichern fehlgeschlagen:", error);
      setMessage(`Materialansatz konnte nicht gespeichert werden: ${errorText(error)}`);
    }
  }

  async function removeCardLine(line: ServiceMaterialLine) {
    if (!card) return;
    try {
      await deleteServiceMaterial(line.id, card.id);
      setCardLines(await listServiceMaterials(card.id));
      await takeOverStored(card.id);
      setMessage("Materialansatz entfernt.");
    } catch (error) {
      console.error("Materialansatz entfernen fehlgeschlagen:", error);
      setMessage(`Materialansatz konnte nicht entfernt werden: ${errorText(error)}`);
    }
  }

  const closeCard = () => {
    void cardUnsaved.confirmLeave().then((mayLeave) => {
      if (!mayLeave) return;
      setCard(null);
      setCardLines([]);
    });
  };

  const changeCard = (fields: Partial<CatalogService>) => setCard((current) => (current ? { ...current, ...fields } : current));

  return {
    card,
    cardLines,
    cardShown,
    cardMaterialCost,
    incomplete: cardFormFigures.incomplete,
    unsaved: cardUnsaved,
    openCard,
    openNewCard,
    dropDeleted,
    saveCard,
    addCardLine,
    removeCardLine,
    closeCard,
    changeCard,
  };
}

interface ServiceEditorCardProps {
  editor: ServiceCardEditor;
  card: CatalogService;
  cardShown: NonNullable<ServiceCardEditor["cardShown"]>;
  profiles: readonly LaborRateProfile[];
  problems: FieldProblems;
  inputs: ServiceMaterialInputs;
  message: string;
  setMessage: Dispatch<SetStateAction<string>>;
}

export function ServiceEditorCard({ editor, card, cardShown, profiles, problems, inputs, message, setMessage }: ServiceEditorCardProps) {
  const { cardLines, cardMaterialCost, changeCard, closeCard, saveCard, addCardLine, removeCardLine } = editor;
  const { chosenId, amount, editLine, pickerFor } = inputs;
  return (
    <div className="card service-editor">
      <h2>{`${card.name.trim() || "Neue Leistung"} · Nr. ${card.serviceNumber}`}</h2>
      <div className="form-grid">
        <label>
          Bezeichnung
          <input type="text" value={card.name} onChange={(e) => changeCard({ name: e.target.value })} />
        </label>
        <label>
          Einheit
          <input type="text" value={card.unit} onChange={(e) => changeCard({ unit: e.target.value })} />
        </label>
        <NumberField problems={problems} {...CARD_INPUTS.timePerUnit} value={card.timePerUnit} onChange={(v) => changeCard({ timePerUnit: v })} />
        <ProfileChoice profiles={profiles} service={card} onChange={changeCard} />
        <NumberField
          problems={problems}
          {...CARD_INPUTS.hourlyRate}
          value={card.hourlyRate}
          readOnly={Boolean(card.laborRateProfileId)}
          onChange={(v) => changeCard({ hourlyRate: v })}
        />
        <FigureField label="Kalkulierte Lohnminute (€ / Min.)" value={cardShown.laborMinute} decimals={5} />
        <FigureField label="Lohnkosten (€)" value={cardShown.laborCost} />
        <NumberField problems={problems} {...CARD_INPUTS.equipmentCost} value={card.equipmentCost} onChange={(v) => changeCard({ equipmentCost: v })} />
        <NumberField problems={problems} {...CARD_INPUTS.otherCost} value={card.otherCost} onChange={(v) => changeCard({ otherCost: v })} />
        <FigureField label="Materialkosten (€)" value={cardMaterialCost} />
        <FigureField label="Kalkulationsbasis (€)" value={cardShown.baseCost} />
        <NumberField problems={problems} {...CARD_INPUTS.markupPercent} value={card.markupPercent} onChange={(v) => changeCard({ markupPercent: v })} />
        <FigureField label="Kalkulierter Preis (€)" value={cardShown.calculatedPrice} />
        {/* The stored price; saving replaces it by the rounded calculated price. */}
        <FigureField label="Verkaufspreis (€)" value={card.salePrice} />
        <IncompleteSumsNote note={editor.incomplete} className="span-two" />
        <label className="span-two">
          Beschreibung
          <textarea rows={3} value={card.description} onChange={(e) => changeCard({ description: e.target.value })} />
        </label>
      </div>
      <div className="modal-footer">
        <button
          type="button"
          className="secondary-button"
          onClick={closeCard}
        >
          Schließen
        </button>
        <button type="button" className="primary-button" onClick={() => void saveCard()}>
          Leistung speichern
        </button>
      </div>
      <section className="service-materials">
        <h3>{`Materialansätze je ${unitOrDefault(card.unit)}`}</h3>
        {pickerFor("card", card.unit, () => void addCardLine(), !chosenId || !(amount > 0), <StatusNote message={message} />)}
        <div className="service-lines">
          <table>
            <thead>
              <tr>
                <th>Material</th>
                <th className="numeric">Verbrauch</th>
                <th className="numeric">Kalk. EK</th>
                <th className="numeric">Materialanteil</th>
                <th aria-label="Aktionen" />
              </tr>
            </thead>
            <tbody>
              {cardLines.map((line) => (
                <tr key={line.id}>
                  <td>{line.materialName}</td>
                  <td className="numeric">{`${germanNumber(line.quantityPerUnit)} ${line.materialUnit}`}</td>
                  <td className="numeric">{formatEuro(line.materialPrice)}</td>
                  <td className="numeric">{formatEuro(line.calculatedCost)}</td>
                  <td>
                    <LineButtons line={line} onEdit={(entry) => editLine(entry, setMessage)} onRemove={(entry) => void removeCardLine(entry)} />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </section>
    </div>
  );
}
