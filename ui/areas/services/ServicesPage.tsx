import { Calculator, Plus, Printer, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { StatusNote } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatEuro, formatPriceEuro, nowIso } from "../../lib/format";
import { roundPrice } from "../../lib/money";
import { materialPrice } from "../materials/materialPrices";
import { listPickerMaterials } from "../materials/pickerMaterials";
import { FigureField, NumberField, serviceFigureInputs, shownServiceFigures } from "./calculationFields";
import { IncompleteSumsNote, useFormFigures } from "../../components/refusedFigures";
import { useFieldProblems, useFieldProblemsRevision } from "../../components/fieldProblems";
import { listLaborRateProfiles, type LaborRateProfile } from "./laborRates";
import {
  LineButtons,
  MaterialPicker,
  SERVICE_CHOICE_FIELDS,
  StoredMaterialsTable,
  articleLabel,
  germanNumber,
  materialCostOf,
  searchMaterials,
  unitOrDefault,
  type ServiceChoiceMaterial,
} from "./materialLines";
import {
  bulkUpdateServices,
  calculateService,
  deleteService,
  deleteServiceMaterial,
  listServiceMaterials,
  listServices,
  prepareNewService,
  saveService,
  saveServiceMaterial,
  serviceSaveErrorText,
  type CatalogService,
  type ServiceMaterialLine,
} from "./services";
import { minutesText, searchServices, serviceReportRows } from "./servicesList";
import {
  ServicesBulkWindow,
  ServicesPrintWindow,
  bulkChangeOf,
  initialBulkValues,
  type BulkField,
  type BulkValues,
} from "./servicesWindows";
import { ListSearch } from "../../components/ListSearch";

// The service catalogue: list and search, the editor card with its material
// lines, a quick calculation window, mass change, deletion and the printed
// service list.

function salePriceLabel(material: ServiceChoiceMaterial): string {
  return `${articleLabel(material)} · Kalk. VK: ${formatPriceEuro(materialPrice(material))}`;
}

interface ProfileChoiceProps {
  profiles: readonly LaborRateProfile[];
  service: CatalogService;
  onChange: (fields: Partial<CatalogService>) => void;
}

function ProfileChoice({ profiles, service, onChange }: ProfileChoiceProps) {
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
              {`${profile.name} · ${formatPriceEuro(profile.calculatedHourlyRate)}/Std.`}
            </option>
          ))}
      </select>
    </label>
  );
}

// The card and the calculation window share the page's form: their ids keep
// their fields apart.
const CARD_INPUTS = serviceFigureInputs("service-card");
const CALC_INPUTS = serviceFigureInputs("service-calculation-window", "Betriebsmittel (€)");

export function ServicesPage() {
  const [services, setServices] = useState<CatalogService[]>([]);
  const [materials, setMaterials] = useState<ServiceChoiceMaterial[]>([]);
  const [profiles, setProfiles] = useState<LaborRateProfile[]>([]);
  const [search, setSearch] = useState("");
  const [marked, setMarked] = useState<ReadonlySet<string>>(new Set());
  const [message, setMessage] = useState("");

  const [card, setCard] = useState<CatalogService | null>(null);
  const [cardLines, setCardLines] = useState<ServiceMaterialLine[]>([]);
  const [calc, setCalc] = useState<CatalogService | null>(null);
  const [calcLines, setCalcLines] = useState<ServiceMaterialLine[]>([]);
  // The stored material cost until the window changes a line.
  const [calcMaterialCost, setCalcMaterialCost] = useState(0);
  const [calcMessage, setCalcMessage] = useState("");

  // One set of material inputs, shared by the card and the window.
  const [materialSearch, setMaterialSearch] = useState("");
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [consumption, setConsumption] = useState<number | null>(null);
  const problems = useFieldProblems();
  const cardFormFigures = useFormFigures(problems, Object.values(CARD_INPUTS));
  const calcFormFigures = useFormFigures(problems, Object.values(CALC_INPUTS));
  const [changingLineId, setChangingLineId] = useState<string | null>(null);

  const [bulkOpen, setBulkOpen] = useState(false);
  const [ticked, setTicked] = useState<ReadonlySet<BulkField>>(new Set());
  const [bulkValues, setBulkValues] = useState<BulkValues>(initialBulkValues);
  // The mass change as its window opened it, or as the last apply left it:
  // what closing compares with and what discarding goes back to.
  const bulkKept = useRef<{ ticked: ReadonlySet<BulkField>; values: BulkValues }>({ ticked: new Set(), values: initialBulkValues });
  // The window's own: an unreadable entry left in the editor card neither
  // holds up a mass change nor counts as one.
  const bulkProblems = useFieldProblems();
  useFieldProblemsRevision(bulkProblems);
  // A field's refusal leaves the page's message once the field reads.
  const shownMessage = bulkProblems.stillShown(problems.stillShown(message));
  const shownCalcMessage = problems.stillShown(calcMessage);
  const [printOpen, setPrintOpen] = useState(false);
  const [printer, setPrinter] = useState("");

  const [loading, setLoading] = useState(true);

  const reload = useCallback(async (): Promise<CatalogService[] | null> => {
    setLoading(true);
    try {
      const loadedServices = await listServices();
      setServices(loadedServices);
      setMaterials(await listPickerMaterials(SERVICE_CHOICE_FIELDS));
      setProfiles(await listLaborRateProfiles());
      return loadedServices;
    } catch (error) {
      console.error("Leistungsstamm laden fehlgeschlagen:", error);
      setMessage(`Leistungsstamm konnte nicht geladen werden: ${errorText(error)}`);
      return null;
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const shown = useMemo(() => searchServices(services, search), [services, search]);
  const allMarked = services.length > 0 && services.every((service) => marked.has(service.id));
  const chosen = materials.find((material) => material.id === chosenId) ?? null;
  const amount = consumption ?? 0;

  function resetInputs() {
    setMaterialSearch("");
    setChosenId(null);
    setConsumption(null);
    setChangingLineId(null);
  }

  const toggleMark = useCallback((id: string) => {
    setMarked((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);

  function toggleAll() {
    setMarked(allMarked ? new Set() : new Set(services.map((service) => service.id)));
  }

  // The service each of the two editors was last opened for: lines that
  // arrive for an earlier one are dropped, so they never show (or get
  // counted) under another service.
  const cardFor = useRef<string | null>(null);
  const calcFor = useRef<string | null>(null);
  // Each editor's service as opened or last stored (the calculation window's
  // with the material cost it opened with): what closing compares with.
  const [cardOpened, setCardOpened] = useState<CatalogService | null>(null);
  const [calcOpened, setCalcOpened] = useState<{ service: CatalogService; materialCost: number } | null>(null);
  // The card's and the window's refusals return nothing; only a stored
  // service answers true.
  const cardUnsaved = useUnsavedChanges({
    dirty: () => card !== null && (problems.first() !== null || !sameEntries(cardOpened, card)),
    save: async () => (await saveCard()) === true,
    what: card ? `Leistung Nr. ${card.serviceNumber}` : "dieser Leistung",
  });
  const calcUnsaved = useUnsavedChanges({
    dirty: () =>
      calc !== null &&
      (problems.first() !== null || !sameEntries(calcOpened?.service, calc) || calcOpened?.materialCost !== calcMaterialCost),
    save: async () => (await saveCalc()) === true,
    what: calc ? `der Kalkulation von Leistung Nr. ${calc.serviceNumber}` : "der Kalkulation",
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
  }, [confirmLeavingCard]);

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
  }, []);

  const remove = useCallback(
    async (service: CatalogService) => {
      if (!window.confirm("Leistung wirklich löschen?")) return;
      try {
        await deleteService(service.id);
      } catch (error) {
        console.error("Leistung löschen fehlgeschlagen:", error);
        setMessage(`Leistung konnte nicht gelöscht werden: ${errorText(error)}`);
        return;
      }
      await reload();
      setCard((current) => {
        if (current?.id !== service.id) return current;
        setCardLines([]);
        return null;
      });
    },
    [reload],
  );

  const columns = useMemo<ListTableColumn<CatalogService>[]>(
    () => [
      {
        header: "",
        ariaLabel: "Auswahl",
        width: "48px",
        cell: (s) => (
          <input
            type="checkbox"
            aria-label={`Leistung ${s.serviceNumber} auswählen`}
            checked={marked.has(s.id)}
            onChange={() => toggleMark(s.id)}
          />
        ),
      },
      { header: "Nr.", width: "70px", cell: (s) => s.serviceNumber, title: (s) => s.serviceNumber },
      // The name keeps room for a few words; at the window's minimum width
      // the figures scroll sideways beneath the buttons instead of the three
      // worded buttons squeezing the name to nothing.
      { header: "Leistung", minWidth: 160, cell: (s) => <strong>{s.name}</strong>, title: (s) => s.name },
      { header: "Einheit", width: "78px", cell: (s) => s.unit, title: (s) => s.unit },
      { header: "Zeit", width: "100px", cell: (s) => minutesText(s.timePerUnit), title: (s) => minutesText(s.timePerUnit) },
      { header: "kalk. Preis", width: "104px", cell: (s) => formatPriceEuro(s.calculatedPrice), title: (s) => formatPriceEuro(s.calculatedPrice) },
      { header: "VK", width: "104px", cell: (s) => formatEuro(s.salePrice), title: (s) => formatEuro(s.salePrice) },
      {
        header: "",
        ariaLabel: "Aktionen",
        width: "290px",
        kind: "actions",
        cell: (s) => (
          <>
            <button type="button" className="secondary-button" onClick={() => void openCard(s)}>
              Bearbeiten
            </button>
            <button type="button" className="secondary-button" title="Kalkulation" onClick={() => void openCalc(s)}>
              <Calculator size={15} aria-hidden="true" /> Kalkulation
            </button>
            <button type="button" className="secondary-button" onClick={() => void remove(s)}>
              Löschen
            </button>
          </>
        ),
      },
    ],
    [marked, toggleMark, openCard, openCalc, remove],
  );

  // A line write recalculates the stored service. Both editors then show the
  // figures and the sale price the catalogue now holds (the list too), and
  // keep what the user typed but has not saved yet.
  // What was stored is no unsaved change: the editor's "as opened" copy takes
  // the same figures, so closing the card asks only about what the user
  // typed. The calculation window keeps the material cost it opened with:
  // its own save, which adopts the new calculated price, is still pending.
  async function takeOverStored(id: string, editor: "card" | "calc") {
    const stored = (await reload())?.find((service) => service.id === id);
    if (!stored) return;
    const figures = {
      laborCost: stored.laborCost,
      materialCost: stored.materialCost,
      baseCost: stored.baseCost,
      calculatedPrice: stored.calculatedPrice,
      salePrice: stored.salePrice,
      updatedAt: stored.updatedAt,
    };
    const update = (current: CatalogService | null) => (current?.id === id ? { ...current, ...figures } : current);
    if (editor === "card") {
      setCard(update);
      setCardOpened(update);
    } else {
      setCalc(update);
      setCalcOpened((current) => (current?.service.id === id ? { ...current, service: { ...current.service, ...figures } } : current));
    }
  }

  // --- editor card -------------------------------------------------------------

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
      await takeOverStored(card.id, "card");
      resetInputs();
      setMessage("Materialansatz gespeichert.");
    } catch (error) {
      console.error("Materialansatz speichern fehlgeschlagen:", error);
      setMessage(`Materialansatz konnte nicht gespeichert werden: ${errorText(error)}`);
    }
  }

  function editLine(line: ServiceMaterialLine, show: (text: string) => void) {
    setChangingLineId(line.id);
    setChosenId(line.materialId);
    setMaterialSearch(line.materialName);
    setConsumption(line.quantityPerUnit);
    show(`Materialansatz bearbeiten: ${line.materialName}`);
  }

  async function removeCardLine(line: ServiceMaterialLine) {
    if (!card) return;
    try {
      await deleteServiceMaterial(line.id, card.id);
      setCardLines(await listServiceMaterials(card.id));
      await takeOverStored(card.id, "card");
      setMessage("Materialansatz entfernt.");
    } catch (error) {
      console.error("Materialansatz entfernen fehlgeschlagen:", error);
      setMessage(`Materialansatz konnte nicht entfernt werden: ${errorText(error)}`);
    }
  }

  // --- calculation window --------------------------------------------------------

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
      await takeOverStored(calc.id, "calc");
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
      await takeOverStored(calc.id, "calc");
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

  const closeCard = () => {
    void cardUnsaved.confirmLeave().then((mayLeave) => {
      if (!mayLeave) return;
      setCard(null);
      setCardLines([]);
    });
  };
  const closeCalc = () => {
    void calcUnsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) setCalc(null);
    });
  };

  // --- mass change ----------------------------------------------------------------

  // True once the change is stored and the window closed.
  async function applyBulk(): Promise<boolean> {
    const refuse = (text: string) => {
      setMessage(text);
      return false;
    };
    if (marked.size === 0) return refuse("Keine Leistungen ausgewählt.");
    const refusal = bulkProblems.showFirst();
    if (refusal) return refuse(refusal);
    const change = bulkChangeOf(ticked, bulkValues);
    if (Object.keys(change).length === 0) return refuse("Bitte mindestens ein Feld für die Massenänderung aktivieren.");
    try {
      const count = await bulkUpdateServices([...marked], change);
      bulkKept.current = { ticked: new Set(), values: bulkValues };
      await reload();
      setBulkOpen(false);
      setMarked(new Set());
      setTicked(new Set());
      setMessage(`${count.toLocaleString("de-DE")} Leistungen geändert.`);
      return true;
    } catch (error) {
      console.error("Leistungs-Massenänderung fehlgeschlagen", error);
      return refuse(`Massenänderung fehlgeschlagen: ${error ? errorText(error) : "unbekannter Fehler"}`);
    }
  }

  // Ticks compare as a list: two sets hold no keys to compare.
  const bulkEntries = (entries: { ticked: ReadonlySet<BulkField>; values: BulkValues }) => ({
    ticked: [...entries.ticked].sort(),
    values: entries.values,
  });
  const bulkUnsaved = useUnsavedChanges({
    dirty: () =>
      bulkOpen && (bulkProblems.first() !== null || !sameEntries(bulkEntries(bulkKept.current), bulkEntries({ ticked, values: bulkValues }))),
    save: applyBulk,
    what: marked.size === 1 ? "der ausgewählten Leistung" : `den ${marked.size.toLocaleString("de-DE")} ausgewählten Leistungen`,
  });
  const openBulk = () => {
    setMessage("");
    bulkKept.current = { ticked, values: bulkValues };
    setBulkOpen(true);
  };
  const closeBulk = () => {
    void bulkUnsaved.confirmLeave().then((mayLeave) => {
      if (!mayLeave) return;
      setBulkOpen(false);
      setTicked(bulkKept.current.ticked);
      setBulkValues(bulkKept.current.values);
    });
  };

  const pickerFor = (owner: "card" | "calc", unit: string, onAdd: () => void, addDisabled: boolean, below?: ReactNode) => (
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
        if (owner === "calc") setCalcMessage(`Material ausgewählt: ${material.name}`);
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

  const changeCard = (fields: Partial<CatalogService>) => setCard((current) => (current ? { ...current, ...fields } : current));
  const changeCalc = (fields: Partial<CatalogService>) => setCalc((current) => (current ? { ...current, ...fields } : current));
  const reportRows = serviceReportRows(shown, marked);

  return (
    <div className="services-page" aria-busy={loading}>
      <div className="page-heading">
        <div>
          <h1>Leistungsstamm</h1>
          <p>Leistungen mit Lohn-, Material- und Zuschlagskalkulation verwalten.</p>
        </div>
        <div className="heading-actions">
          <button type="button" className="secondary-button" disabled={shown.length === 0} onClick={() => setPrintOpen(true)}>
            <Printer size={18} aria-hidden="true" /> Liste drucken
          </button>
          <button
            type="button"
            className="primary-button"
            onClick={() =>
              void confirmLeavingCard().then((mayLeave) => {
                if (!mayLeave) return;
                cardFor.current = null;
                const prepared = prepareNewService(services, profiles);
                setCard(prepared);
                setCardOpened(prepared);
                setCardLines([]);
                setMessage("");
              })
            }
          >
            <Plus size={18} aria-hidden="true" /> Leistung anlegen
          </button>
        </div>
      </div>
      {/* While the card is open its own messages stand in it, beside the
          button that caused them: the page's top is out of sight by then. */}
      {!card && <StatusNote message={shownMessage} />}
      {printOpen && (
        <ServicesPrintWindow
          rows={reportRows}
          markedCount={marked.size}
          printer={printer}
          onPrinterChange={setPrinter}
          onClose={() => setPrintOpen(false)}
        />
      )}
      {card && cardShown && (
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
            <IncompleteSumsNote note={cardFormFigures.incomplete} className="span-two" />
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
            {pickerFor("card", card.unit, () => void addCardLine(), !chosenId || !(amount > 0), <StatusNote message={shownMessage} />)}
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
                      <td className="numeric">{formatPriceEuro(line.materialPrice)}</td>
                      <td className="numeric">{formatPriceEuro(line.calculatedCost)}</td>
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
      )}
      <div className="table-card">
        <div className="table-toolbar services-toolbar">
          <ListSearch placeholder="Leistung suchen..." value={search} onChange={setSearch} />
          <h2>
            Leistungen <span className="muted">{`${marked.size} ausgewählt`}</span>
          </h2>
          <label className="check-label">
            <input type="checkbox" title="Alle Leistungen auswählen" aria-label="Alle Leistungen auswählen" checked={allMarked} disabled={services.length === 0} onChange={toggleAll} />
          </label>
          <button type="button" className="secondary-button" disabled={services.length === 0} onClick={toggleAll}>
            {allMarked ? "Alle abwählen" : "Alle auswählen"}
          </button>
          <button type="button" className="secondary-button" disabled={marked.size === 0} onClick={() => setMarked(new Set())}>
            Auswahl aufheben
          </button>
          <button
            type="button"
            className="secondary-button"
            title="Massenänderung"
            disabled={marked.size === 0}
            onClick={openBulk}
          >
            {`Massenänderung (${marked.size})`}
          </button>
        </div>
        <ListTable rows={shown} columns={columns} rowKey={(s) => s.id} rowAttributes={(s) => ({ "data-service-id": s.id })} label="Leistungen" />
      </div>
      {bulkOpen && (
        <ServicesBulkWindow
          count={marked.size}
          ticked={ticked}
          values={bulkValues}
          message={shownMessage}
          onTick={(field, on) =>
            setTicked((current) => {
              const next = new Set(current);
              if (on) next.add(field);
              else next.delete(field);
              return next;
            })
          }
          onValues={setBulkValues}
          onApply={() => void applyBulk()}
          problems={bulkProblems}
          onClose={closeBulk}
        />
      )}
      {calc && calcShown && (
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
              <IncompleteSumsNote note={calcFormFigures.incomplete} className="span-two" />
            </div>
            <section className="service-materials">
              <h3>{`Materialeinsatz je ${unitOrDefault(calc.unit)}`}</h3>
              {pickerFor("calc", calc.unit, () => void addCalcLine(), !chosenId || !(amount > 0))}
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
      )}
      {cardUnsaved.prompt}
      {calcUnsaved.prompt}
      {bulkUnsaved.prompt}
    </div>
  );
}
