import { useCallback, useMemo, useRef, useState } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { ListTable, type ListTableColumn } from "../../components/ListTable";
import { StatusNote, useReloadingList } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import {
  EQUIPMENT_CATEGORIES,
  EQUIPMENT_STATUSES,
  deleteEquipment,
  listEquipment,
  newEquipmentRecord,
  saveEquipment,
  type EquipmentAsset,
} from "./equipment";

// The equipment register: one form for a new or the chosen asset above the
// list. Failures stand in the page's message line with their cause.

const EMPTY_CELL = "–";

export function manufacturerAndModel(asset: Pick<EquipmentAsset, "manufacturer" | "model">): string {
  return [asset.manufacturer, asset.model].filter((part) => part).join(" ") || EMPTY_CELL;
}

const equipmentRowKey = (asset: EquipmentAsset) => asset.id;
const equipmentRowAttributes = (asset: EquipmentAsset) => ({ "data-equipment-id": asset.id });

interface EquipmentRowActions {
  onEdit: (asset: EquipmentAsset) => void;
  onDelete: (asset: EquipmentAsset) => void;
}

function equipmentColumns({ onEdit, onDelete }: EquipmentRowActions): ListTableColumn<EquipmentAsset>[] {
  const text = (value: string) => value || EMPTY_CELL;
  // The short columns take shares of the table and the buttons no more than
  // they need, so the name and the maker keep room beside them down to the
  // window's minimum width; the narrow columns cut long entries short, the
  // full text shows on hover.
  return [
    { header: "Bezeichnung", cell: (asset) => asset.name, title: (asset) => asset.name },
    { header: "Kategorie", width: "11%", cell: (asset) => asset.category, title: (asset) => asset.category },
    { header: "Inventarnr.", width: "12%", cell: (asset) => text(asset.inventoryNumber), title: (asset) => asset.inventoryNumber },
    { header: "Hersteller / Modell", cell: manufacturerAndModel, title: manufacturerAndModel },
    { header: "Kennzeichen", width: "12%", cell: (asset) => text(asset.licensePlate), title: (asset) => asset.licensePlate },
    { header: "Status", width: "12%", cell: (asset) => asset.status, title: (asset) => asset.status },
    {
      header: "",
      ariaLabel: "Aktionen",
      width: "170px",
      kind: "actions",
      cell: (asset) => (
        <span className="user-actions">
          <button type="button" className="secondary-button" onClick={() => onEdit(asset)}>
            Bearbeiten
          </button>
          <button type="button" className="secondary-button" onClick={() => onDelete(asset)}>
            Löschen
          </button>
        </span>
      ),
    },
  ];
}

type TextField = "name" | "inventoryNumber" | "manufacturer" | "model" | "licensePlate";

const TEXT_FIELDS: { field: TextField; label: string }[] = [
  { field: "inventoryNumber", label: "Inventarnummer" },
  { field: "manufacturer", label: "Hersteller" },
  { field: "model", label: "Modell" },
  { field: "licensePlate", label: "Kennzeichen" },
];

export function EquipmentPage() {
  const [form, setForm] = useState<EquipmentAsset>(newEquipmentRecord);
  // The form as shown first or last stored: what leaving it compares with.
  const [shownForm, setShownForm] = useState<EquipmentAsset>(form);
  const [message, setMessage] = useState("");
  const reportLoadFailure = useCallback((cause: string) => setMessage(`Betriebsmittel konnten nicht geladen werden: ${cause}`), []);
  const [assets, reload] = useReloadingList(listEquipment, "Betriebsmittel konnten nicht geladen werden:", reportLoadFailure);
  const editing = form.id !== "";

  const change = (field: keyof EquipmentAsset, value: string) => setForm((current) => ({ ...current, [field]: value }));

  function show(asset: EquipmentAsset) {
    setForm(asset);
    setShownForm(asset);
  }

  // A new asset gets its id only when it is written: a second click while
  // the first save runs (until the emptied form is shown) would store the
  // form as a second asset.
  const saving = useRef(false);

  // True once the asset is stored and the form emptied.
  async function save(): Promise<boolean> {
    if (saving.current) return false;
    if (form.name.trim() === "") {
      setMessage("Bezeichnung fehlt.");
      return false;
    }
    saving.current = true;
    try {
      await saveEquipment(form);
    } catch (error) {
      console.error("Betriebsmittel konnte nicht gespeichert werden:", error);
      setMessage(`Betriebsmittel konnte nicht gespeichert werden: ${errorText(error)}`);
      saving.current = false;
      return false;
    }
    show(newEquipmentRecord);
    setMessage("Betriebsmittel gespeichert.");
    // The reload reports its own failure and never throws.
    await reload();
    saving.current = false;
    return true;
  }

  const unsaved = useUnsavedChanges({
    dirty: !sameEntries(shownForm, form),
    save,
    what: form.name.trim() !== "" ? `Betriebsmittel ${form.name}` : "dem Betriebsmittel",
  });
  const { confirmLeave } = unsaved;
  // Shows another asset (or an empty form) once the user let the shown entries go.
  const showAsking = useCallback(
    (asset: EquipmentAsset) => {
      void confirmLeave().then((mayLeave) => {
        if (!mayLeave) return;
        setForm(asset);
        setShownForm(asset);
        setMessage("");
      });
    },
    [confirmLeave],
  );

  // The rows keep one pair of callbacks; the latest reload is read through a ref.
  const reloadRef = useRef(reload);
  reloadRef.current = reload;
  const remove = useCallback(async (asset: EquipmentAsset) => {
    if (!window.confirm("Betriebsmittel wirklich löschen?")) return;
    try {
      await deleteEquipment(asset.id);
    } catch (error) {
      console.error("Betriebsmittel konnte nicht gelöscht werden:", error);
      setMessage(`Betriebsmittel konnte nicht gelöscht werden: ${errorText(error)}`);
      return;
    }
    // A form still holding the deleted asset would store it again on the
    // next save.
    const gone = (current: EquipmentAsset) => (current.id === asset.id ? newEquipmentRecord : current);
    setForm(gone);
    setShownForm(gone);
    setMessage("Betriebsmittel gelöscht.");
    await reloadRef.current();
  }, []);
  const edit = useCallback((asset: EquipmentAsset) => showAsking({ ...asset }), [showAsking]);
  const columns = useMemo(() => equipmentColumns({ onEdit: edit, onDelete: remove }), [edit, remove]);

  return (
    <div className="equipment-page">
      <div className="page-heading">
        <div>
          <h1>Betriebsmittel</h1>
          <p>Fahrzeuge, Maschinen und Geräte verwalten.</p>
        </div>
      </div>
      <StatusNote message={message} />

      <div className="table-card">
        <h2>{editing ? "Betriebsmittel bearbeiten" : "Betriebsmittel anlegen"}</h2>
        <div className="form-grid">
          <label>
            Bezeichnung
            <input value={form.name} onChange={(event) => change("name", event.target.value)} />
          </label>
          <label>
            Kategorie
            <select value={form.category} onChange={(event) => change("category", event.target.value)}>
              {EQUIPMENT_CATEGORIES.map((category) => (
                <option key={category} value={category}>
                  {category}
                </option>
              ))}
            </select>
          </label>
          {TEXT_FIELDS.map(({ field, label }) => (
            <label key={field}>
              {label}
              <input value={form[field]} onChange={(event) => change(field, event.target.value)} />
            </label>
          ))}
          <label>
            Status
            <select value={form.status} onChange={(event) => change("status", event.target.value)}>
              {EQUIPMENT_STATUSES.map((status) => (
                <option key={status.value} value={status.value}>
                  {status.label}
                </option>
              ))}
            </select>
          </label>
          <label className="span-2">
            Notizen
            <textarea rows={2} value={form.notes} onChange={(event) => change("notes", event.target.value)} />
          </label>
        </div>
        <div className="filter-bar">
          <button type="button" className="primary-button" onClick={() => void save()}>
            {editing ? "Änderungen speichern" : "Betriebsmittel speichern"}
          </button>
          {editing && (
            <button type="button" className="secondary-button" onClick={() => showAsking(newEquipmentRecord)}>
              Abbrechen
            </button>
          )}
        </div>
      </div>

      {unsaved.prompt}
      <div className="table-card booking-table">
        <h2>Bestand</h2>
        <ListTable rows={assets} columns={columns} rowKey={equipmentRowKey} rowAttributes={equipmentRowAttributes} label="Betriebsmittelliste" />
      </div>
    </div>
  );
}
