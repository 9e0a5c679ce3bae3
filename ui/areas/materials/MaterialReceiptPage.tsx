import { useEffect, useMemo, useState } from "react";
import { ErrorAlert } from "../../components/pageParts";
import { todayIso } from "../../lib/format";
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
import { MaterialModal } from "./materialDialogs";
import { prepareSearchTexts } from "./materialSearchTexts";
import { DateAndQuantityFields, MaterialChoice, StockRecordHeading, StockRecordList, useStockRecordEditor } from "./stockRecordParts";

// Goods received: the list of receipts and the dialog that books one. Every
// save and delete changes the material's stock with it (the repository).

const receiptRowKey = (receipt: ListedMaterialReceipt) => receipt.id;
const receiptRowAttributes = (receipt: ListedMaterialReceipt) => ({ "data-receipt-id": receipt.id });

function receiptOf(listed: ListedMaterialReceipt): MaterialReceipt {
  const { materialName: _name, unit: _unit, ...receipt } = listed;
  return receipt;
}

export function MaterialReceiptPage() {
  const [search, setSearch] = useState("");
  const [materialSearch, setMaterialSearch] = useState("");
  const {
    materials,
    active,
    records: receipts,
    loaded,
    editing,
    setEditing,
    error,
    edit,
    openNew: openNewRecord,
    remove,
    save,
    change,
    close,
    problems,
    prompt,
  } = useStockRecordEditor<MaterialReceipt, ListedMaterialReceipt>({
    subject: "Materialzugang",
    list: listMaterialReceipts,
    loadFailureText: "Materialien konnten nicht geladen werden",
    save: saveMaterialReceipt,
    remove: deleteMaterialReceipt,
  });

  useEffect(() => prepareSearchTexts(active), [active]);

  const filtered = useMemo(() => filterMaterialReceipts(receipts, search), [receipts, search]);
  // Built anew only when what it offers changes: a choice of every active
  // article is costly to draw, and must not be drawn again for each date or
  // quantity typed.
  const chosenId = editing?.materialId ?? null;
  const choices = useMemo(
    () => (chosenId === null ? [] : receiptMaterialChoices(active, materials, materialSearch, chosenId)),
    [chosenId, active, materials, materialSearch],
  );

  const columns = useMemo(
    () => materialReceiptColumns({ onEdit: (receipt) => edit(receiptOf(receipt)), onDelete: (receipt) => remove(receipt.id) }),
    [edit, remove],
  );

  function openNew() {
    setMaterialSearch("");
    openNewRecord((material, stamp) => ({
      id: crypto.randomUUID(),
      materialId: material.id,
      receiptDate: todayIso(),
      quantity: 1,
      reference: "",
      note: "",
      createdAt: stamp,
      updatedAt: stamp,
    }));
  }

  function searchMaterial(text: string) {
    setMaterialSearch(text);
    setEditing((current) =>
      current && { ...current, materialId: materialSelectedBySearch(matchingReceiptMaterials(active, text), text, current.materialId) },
    );
  }

  return (
    <div className="material-receipt-page list-page">
      <StockRecordHeading
        title="Materialzugang"
        line="Eingehendes Material erfassen und dem Lagerbestand hinzufügen."
        actionLabel="Zugang erfassen"
        onAction={openNew}
        actionDisabled={!loaded}
      />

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
        <MaterialModal
          className="customer-modal usage-modal"
          titleId="material-receipt-title"
          title="Materialzugang erfassen"
          subtitle="Lagerbestand wird automatisch erhöht"
          message={error}
          problems={problems}
          saveLabel="Zugang speichern"
          onClose={close}
          onSave={save}
        >
          <div className="form-grid">
            <label className="span-2">
              Material suchen
              <input
                value={materialSearch}
                placeholder="Artikelnr., Name, Beschreibung oder Lieferant..."
                onChange={(event) => searchMaterial(event.target.value)}
              />
            </label>
            <MaterialChoice
              value={editing.materialId}
              choices={choices}
              optionLabel={receiptMaterialLabel}
              onChange={(materialId) => change("materialId", materialId)}
            />
            <DateAndQuantityFields
              key={editing.id}
              problems={problems}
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
          </div>
        </MaterialModal>
      )}
      {prompt}
    </div>
  );
}
