import { useState, type Dispatch, type ReactNode, type SetStateAction } from "react";
import { errorText } from "../../lib/errorText";
import { listMaterialsWithIds } from "../materials/materials";
import type { Material } from "../materials/materialRecord";
import { listLaborRateProfiles } from "../services/laborRates";
import { ServiceCalculationModal } from "../services/ServiceCalculationModal";
import { listServiceMaterials, listServices, prepareNewService, type CatalogService, type ServiceMaterialLine } from "../services/services";
import type { DocumentKind, EditedDocument } from "./documentKind";
import type { DocumentItem } from "./documentItems";
import { appendItem, appendMaterialItem, insertServiceItem, materialItem, newTextItem, serviceItem } from "./itemEditing";
import { MaterialPickerModal, ServicePicker, useTextBlockPicker, type ItemPickerMaterial } from "./itemPickers";
import type { TextBlock } from "./textBlocks";

// Adding items from the catalogue and the text blocks: the service picker
// with its per-document calculations, the material picker and the text
// block picker, and the dialogs they open.

interface CalculationDialog {
  service: CatalogService;
  mode: "new" | "edit";
  storageMode: "master" | "document";
  lines?: ServiceMaterialLine[];
}

const copyLines = (lines: readonly ServiceMaterialLine[]) => lines.map((line) => ({ ...line }));

export function useItemAdding<D extends EditedDocument, I extends DocumentItem>(
  kind: DocumentKind<D, I>,
  setItems: Dispatch<SetStateAction<DocumentItem[]>>,
  onError: (text: string) => void,
) {
  const [servicePicker, setServicePicker] = useState<{ insertIndex: number | null } | null>(null);
  const [services, setServices] = useState<CatalogService[]>([]);
  const [serviceSearch, setServiceSearch] = useState("");
  // Per-document calculations made while the picker is open, by service id.
  const [keptLines, setKeptLines] = useState<Map<string, ServiceMaterialLine[]>>(new Map());
  const [calculation, setCalculation] = useState<CalculationDialog | null>(null);
  const [materialPickerOpen, setMaterialPickerOpen] = useState(false);
  const [materialSearch, setMaterialSearch] = useState("");

  // Head and closing texts belong to the page's head fields, which open
  // their own picker; here a block becomes a text row.
  const textBlocks = useTextBlockPicker(
    kind.intoDocument,
    onError,
    (_target, block: TextBlock) => setItems((current) => appendItem(current, newTextItem(block.text))),
    { countMatches: kind.countTextBlocks, noMatchText: kind.noTextBlockText },
  );

  async function loadActiveServices() {
    setServices((await listServices()).filter((service) => service.active));
  }

  async function openServicePicker(insertIndex: number | null) {
    setServicePicker({ insertIndex });
    setKeptLines(new Map());
    setServiceSearch("");
    try {
      await loadActiveServices();
    } catch (error) {
      // An empty picker would say the catalogue holds no service.
      console.error("Leistungen konnten nicht geladen werden:", error);
      setServicePicker(null);
      onError(`Leistungen konnten nicht geladen werden: ${errorText(error)}`);
    }
  }

  function openMaterialPicker() {
    setMaterialSearch("");
    setMaterialPickerOpen(true);
  }

  // An empty picker would say no active material exists.
  function materialSearchFailed(error: unknown) {
    console.error("Material konnte nicht geladen werden:", error);
    setMaterialPickerOpen(false);
    onError(`Material konnte nicht geladen werden: ${errorText(error)}`);
  }

  async function addServiceItem(service: CatalogService) {
    const insertIndex = servicePicker?.insertIndex ?? null;
    try {
      const lines = keptLines.get(service.id) ?? (await listServiceMaterials(service.id));
      const item = serviceItem(service, lines);
      setItems((current) => insertServiceItem(current, item, insertIndex));
      setServicePicker(null);
    } catch (error) {
      console.error("Leistung konnte nicht übernommen werden:", error);
      onError(errorText(error));
    }
  }

  // The picker holds only what it shows and searches; the item freezes the
  // whole article, read when it is taken.
  async function addMaterialItem(picked: ItemPickerMaterial) {
    let material: Material | undefined;
    try {
      [material] = await listMaterialsWithIds([picked.id]);
    } catch (error) {
      console.error("Material konnte nicht geladen werden:", error);
      onError(`Material konnte nicht geladen werden: ${errorText(error)}`);
      return;
    }
    if (!material) {
      onError(`Material ${picked.articleNumber} wurde inzwischen gelöscht.`);
      return;
    }
    setItems((current) => appendMaterialItem(current, materialItem(material)));
    setMaterialPickerOpen(false);
    setMaterialSearch("");
  }

  async function newService() {
    try {
      const [all, profiles] = await Promise.all([listServices(), listLaborRateProfiles()]);
      setCalculation({ service: prepareNewService(all, profiles), mode: "new", storageMode: "master" });
    } catch (error) {
      console.error("Neue Leistung konnte nicht vorbereitet werden:", error);
      onError(`Neue Leistung konnte nicht vorbereitet werden: ${errorText(error)}`);
    }
  }

  const dialogs: ReactNode = (
    <>
      {servicePicker && (
        <ServicePicker
          services={services}
          search={serviceSearch}
          onSearch={setServiceSearch}
          onNewService={() => void newService()}
          onCalculate={(service) =>
            setCalculation({ service: { ...service }, mode: "edit", storageMode: "document", lines: keptLines.get(service.id) })
          }
          onTake={(service) => void addServiceItem(service)}
          onClose={() => setServicePicker(null)}
        />
      )}
      {calculation && (
        <ServiceCalculationModal
          service={calculation.service}
          mode={calculation.mode}
          storageMode={calculation.storageMode}
          initialMaterials={calculation.lines && calculation.lines.length > 0 ? calculation.lines : undefined}
          onClose={() => setCalculation(null)}
          onSaved={() => {
            loadActiveServices().catch((error: unknown) => console.error("Leistungen konnten nicht geladen werden:", error));
          }}
          onDocumentSaved={(service, lines) => {
            setServices((current) => current.map((entry) => (entry.id === service.id ? service : entry)));
            setKeptLines((current) => new Map(current).set(service.id, copyLines(lines)));
            setCalculation(null);
          }}
        />
      )}
      {materialPickerOpen && (
        <MaterialPickerModal
          search={materialSearch}
          onFailure={materialSearchFailed}
          onSearch={setMaterialSearch}
          onTake={(material) => void addMaterialItem(material)}
          onClose={() => {
            setMaterialPickerOpen(false);
            setMaterialSearch("");
          }}
        />
      )}
      {textBlocks.picker}
    </>
  );

  return { openServicePicker, openMaterialPicker, textBlocks, dialogs };
}
