import { Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ErrorAlert } from "../../app/pageParts";
import { errorText } from "../../lib/errorText";
import { nowIso, todayIso } from "../../lib/format";
import {
  filterMaterialReceipts,
  matchingReceiptMaterials,
  materialReceiptColumns,
  materialSelectedBySearch,
  receiptMaterialChoices,
  receiptMaterialLabel,
} from "./materialReceiptList";
import {
  deleteMaterialReceipt,
  listMaterialReceipts,
  saveMaterialReceipt,
  type ListedMaterialReceipt,
  type MaterialReceipt,
} from "./materialReceipts";
import { QUANTITY_REQUIRED_TEXT } from "./materialStock";
import { listMaterials, type Material } from "./materials";
import { DateAndQuantityFields, StockRecordDialog, StockRecordList } from "./stockRecordParts";

// Goods received: the list of receipts and the dialog that books one. Every
// save and delete changes the material's stock with it (the repository).

const receiptRowKey = (receipt: ListedMaterialReceipt) => receipt.id;
const receiptRowAttributes = (receipt: ListedMaterialReceipt) => ({ "data-receipt-id": receipt.id });

function receiptOf(listed: ListedMaterialReceipt): MaterialReceipt {
  const { materialName: _name, unit: _unit, ...receipt } = listed;
  return { ...receipt };
}

export function MaterialReceiptPage() {
  const [materials, setMaterials] = useState<Material[]>([]);
  const [receipts, setReceipts] = useState<ListedMaterialReceipt[]>([]);
  const [search, setSearch] = useState("");
  const [materialSearch, setMaterialSearch] = useState("");
  const [editing, setEditing] = useState<MaterialReceipt | null>(null);
  const [error, setError] = useState("");

  const reload = useCallback(async () => {
    try {
      const [loadedMaterials, loadedReceipts] = await Promise.all([listMaterials(), listMaterialReceipts()]);
      setMaterials(loadedMaterials);
      setReceipts(loadedReceipts);
    } catch (failure) {
      console.error("Materialzugänge konnten nicht geladen werden:", failure);
      setError(`Materialien konnten nicht geladen werden: ${errorText(failure)}`);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const active = useMemo(() => materials.filter((entry) => entry.active), [materials]);
  const filtered = useMemo(() => filterMaterialReceipts(receipts, search), [receipts, search]);
  const choices = useMemo(
    () => (editing ? receiptMaterialChoices(active, materials, materialSearch, editing.materialId) : []),
    [editing, active, materials, materialSearch],
  );

  const reloadRef = useRef(reload);
  reloadRef.current = reload;
  const edit = useCallback((receipt: ListedMaterialReceipt) => {
    setEditing(receiptOf(receipt));
    setError("");
  }, []);
  const remove = useCallback(async (receipt: ListedMaterialReceipt) => {
    try {
      await deleteMaterialReceipt(receipt.id);
    } catch (failure) {
      console.error("Materialzugang konnte nicht gelöscht werden:", failure);
      setError(`Materialzugang konnte nicht gelöscht werden: ${errorText(failure)}`);
      return;
    }
    await reloadRef.current();
  }, []);
  const columns = useMemo(() => materialReceiptColumns({ onEdit: edit, onDelete: remove }), [edit, remove]);

  function openNew() {
    setMaterialSearch("");
    if (active.length === 0) {
      setError("Bitte zuerst einen aktiven Materialartikel anlegen.");
      return;
    }
    const stamp = nowIso();
    setEditing({
      id: crypto.randomUUID(),
      materialId: active[0].id,
      receiptDate: todayIso(),
      quantity: 1,
      reference: "",
      note: "",
      createdAt: stamp,
      updatedAt: stamp,
    });
    setError("");
  }

  function searchMaterial(text: string) {
    setMaterialSearch(text);
    setEditing((current) =>
      current && { ...current, materialId: materialSelectedBySearch(matchingReceiptMaterials(active, text), text, current.materialId) },
    );
  }

  async function save() {
    if (!editing) return;
    if (!(editing.quantity > 0)) {
      setError(QUANTITY_REQUIRED_TEXT);
      return;
    }
    try {
      await saveMaterialReceipt({ ...editing, updatedAt: nowIso() });
    } catch (failure) {
      // The dialog stays open with what was entered.
      console.error("Materialzugang konnte nicht gespeichert werden:", failure);
      setError(`Materialzugang konnte nicht gespeichert werden: ${errorText(failure)}`);
      return;
    }
    await reload();
    setEditing(null);
    setError("");
  }

  const change = <K extends keyof MaterialReceipt>(field: K, value: MaterialReceipt[K]) =>
    setEditing((current) => current && { ...current, [field]: value });

  return (
    <div className="material-receipt-page list-page">
      <div className="page-heading customer-heading">
        <div>
          <h1>Materialzugang</h1>
          <p>Eingehendes Material erfassen und dem Lagerbestand hinzufügen.</p>
        </div>
        <div>
          <button type="button" className="primary-button" onClick={openNew}>
            <Plus size={17} aria-hidden="true" />
            Zugang erfassen
          </button>
        </div>
      </div>

      {!editing && <ErrorAlert message={error} />}

      <StockRecordList
        searchPlaceholder="Materialzugänge suchen..."
        search={search}
        onSearch={setSearch}
        rows={filtered}
        emptyText="Noch kein Materialzugang erfasst."
        columns={columns}
        rowKey={receiptRowKey}
        rowAttributes={receiptRowAttributes}
        label="Materialzugänge"
      />

      {editing && (
        <StockRecordDialog
          className="customer-modal usage-modal"
          titleId="material-receipt-title"
          title="Materialzugang erfassen"
          subtitle="Lagerbestand wird automatisch erhöht"
          error={error}
          saveLabel="Zugang speichern"
          onClose={() => setEditing(null)}
          onSave={save}
        >
          <label className="span-2">
            Material suchen
            <input
              value={materialSearch}
              placeholder="Artikelnr., Name, Beschreibung oder Lieferant..."
              onChange={(event) => searchMaterial(event.target.value)}
            />
          </label>
          <label className="span-2">
            Material
            <select value={editing.materialId} onChange={(event) => change("materialId", event.target.value)}>
              {choices.map((entry) => (
                <option key={entry.id} value={entry.id}>
                  {receiptMaterialLabel(entry)}
                </option>
              ))}
            </select>
          </label>
          <DateAndQuantityFields
            date={editing.receiptDate}
            quantity={editing.quantity}
            onDate={(date) => change("receiptDate", date)}
            onQuantity={(quantity) => change("quantity", quantity)}
          />
          <label className="span-2">
            Referenz / Lieferschein
            <input value={editing.reference} placeholder="z. B. Lieferschein 4711" onChange={(event) => change("reference", event.target.value)} />
          </label>
          <label className="span-2">
            Hinweis
            <textarea
              rows={3}
              value={editing.note}
              placeholder="Optionaler Hinweis zum Materialzugang"
              onChange={(event) => change("note", event.target.value)}
            />
          </label>
        </StockRecordDialog>
      )}
    </div>
  );
}
