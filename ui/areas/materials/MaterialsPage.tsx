import { AlertTriangle, Boxes, Plus, Printer } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { ListTable } from "../../components/ListTable";
import { useFieldProblems } from "../../components/fieldProblems";
import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import {
  bulkUpdateMaterials,
  deleteMaterial,
  DEFAULT_MATERIAL_UNIT,
  listMaterials,
  nextArticleNumber,
  saveMaterial,
  type Material,
} from "./materials";
import {
  initialMassChange,
  massChangeOf,
  MaterialArticleDialog,
  MaterialMassChangeDialog,
  MaterialQuickChangeDialog,
  withCalculatedPrices,
  type MassChangeState,
} from "./materialDialogs";
import {
  filterMaterials,
  lowStockMaterials,
  materialListColumns,
  materialPageCount,
  materialPageRows,
  materialReportRows,
  materialRowAttributes,
  materialRowKey,
  MATERIAL_PAGE_SIZE,
  type MaterialListKind,
} from "./materialsList";
import { MaterialsPrintDialog } from "./materialsPrintDialog";
import { ListSearch } from "../../components/ListSearch";

// The material catalogue: search in natural order, pages of 200 articles,
// stock figures and warnings, a selection for printing, mass change and bulk
// deletion, and the article dialogs. Everything it stores goes through the
// material repository.

const de = (value: number) => value.toLocaleString("de-DE");

// Messages that report a failure stand in red.
const FAILURE_PREFIXES = [
  "Massenänderung fehlgeschlagen",
  "Materialien konnten nicht geladen werden",
  "Material konnte nicht gespeichert werden",
  "Material konnte nicht gelöscht werden",
  "Material kann nicht gelöscht werden",
];

export const MATERIAL_IN_USE_TEXT = "Material kann nicht gelöscht werden, weil es noch in Leistungen verwendet wird.";

function singleDeleteFailureText(error: unknown): string {
  const cause = errorText(error);
  if (/FOREIGN KEY constraint failed/i.test(cause)) return MATERIAL_IN_USE_TEXT;
  return `Material konnte nicht gelöscht werden: ${cause}`;
}

export function bulkDeleteText(deleted: number, failed: number): string {
  const done = `${de(deleted)} Materialien gelöscht.`;
  return failed === 0 ? done : `${done} ${de(failed)} Materialien konnten nicht gelöscht werden, weil sie noch verwendet werden.`;
}

function newMaterial(materials: readonly Material[]): Material {
  const stamp = nowIso();
  return {
    id: crypto.randomUUID(),
    articleNumber: nextArticleNumber(materials),
    name: "",
    description: "",
    unit: DEFAULT_MATERIAL_UNIT,
    purchasePrice: 0,
    freightPercent: 0,
    calculationPurchasePrice: 0,
    materialMarkupPercent: 0,
    calculatedSalePrice: 0,
    salePrice: 0,
    stockQuantity: 0,
    minimumStock: 0,
    isStockItem: false,
    supplier: "",
    active: true,
    createdAt: stamp,
    updatedAt: stamp,
  };
}

type OpenDialog = { kind: "article" | "quick"; material: Material } | { kind: "mass" } | { kind: "print" } | null;

export function MaterialsPage() {
  const [materials, setMaterials] = useState<Material[]>([]);
  const [loading, setLoading] = useState(true);
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [listKind, setListKind] = useState<MaterialListKind>("material");
  const [message, setMessage] = useState("");
  const [dialog, setDialog] = useState<OpenDialog>(null);
  // The article as the record dialog opened it: what closing compares with.
  const [openedMaterial, setOpenedMaterial] = useState<Material | null>(null);
  const [massChange, setMassChange] = useState<MassChangeState>(initialMassChange);
  const problems = useFieldProblems();
  const [printer, setPrinter] = useState("");

  const reload = useCallback(async () => {
    setLoading(true);
    try {
      setMaterials(await listMaterials());
    } catch (error) {
      console.error("Materialien konnten nicht geladen werden:", error);
      setMessage(`Materialien konnten nicht geladen werden: ${errorText(error)}`);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const filtered = useMemo(() => filterMaterials(materials, search), [materials, search]);
  const pageCount = materialPageCount(filtered.length);
  const pageRows = useMemo(() => materialPageRows(filtered, page), [filtered, page]);
  const lowStock = useMemo(() => lowStockMaterials(materials), [materials]);
  const activeCount = useMemo(() => materials.filter((entry) => entry.active).length, [materials]);

  // A list that shrank below the page shown (bulk delete, narrower search)
  // takes the stored page number down with it, so "Zurück" works at once.
  useEffect(() => {
    if (page > pageCount) setPage(pageCount);
  }, [page, pageCount]);

  const pageSelected = pageRows.length > 0 && pageRows.every((entry) => selection.has(entry.id));

  const choose = useCallback((next: ReadonlySet<string>) => {
    setSelection(next);
    setListKind("material");
  }, []);

  const toggle = useCallback((entry: Material) => {
    setSelection((current) => {
      const next = new Set(current);
      if (!next.delete(entry.id)) next.add(entry.id);
      return next;
    });
    setListKind("material");
  }, []);

  const toggleVisible = useCallback(() => {
    const next = new Set(selection);
    if (pageSelected) for (const entry of pageRows) next.delete(entry.id);
    else for (const entry of pageRows) next.add(entry.id);
    choose(next);
  }, [selection, pageSelected, pageRows, choose]);

  const edit = useCallback((entry: Material) => {
    setDialog({ kind: "article", material: { ...entry } });
    setOpenedMaterial({ ...entry });
    setMessage("");
  }, []);
  const quickChange = useCallback((entry: Material) => {
    setDialog({ kind: "quick", material: { ...entry } });
    setOpenedMaterial({ ...entry });
    setMessage("");
  }, []);
  const remove = useCallback(
    async (entry: Material) => {
      if (!window.confirm("Material wirklich löschen?")) return;
      try {
        await deleteMaterial(entry.id);
      } catch (error) {
        console.error("Material konnte nicht gelöscht werden:", entry.id, error);
        setMessage(singleDeleteFailureText(error));
        return;
      }
      await reload();
    },
    [reload],
  );

  const columns = useMemo(
    () =>
      materialListColumns(
        { isSelected: (id) => selection.has(id), onToggle: toggle, onEdit: edit, onQuickChange: quickChange, onDelete: remove },
        { allSelected: pageSelected, onToggleAll: toggleVisible, disabled: pageRows.length === 0 },
      ),
    [selection, toggle, edit, quickChange, remove, pageSelected, toggleVisible, pageRows.length],
  );

  // True once the article is stored and its dialog closed.
  async function saveRecord(material: Material, checkName: boolean): Promise<boolean> {
    const refusal = problems.first();
    if (refusal) {
      setMessage(refusal);
      return false;
    }
    if (checkName && material.name.trim() === "") {
      setMessage("Bitte eine Materialbezeichnung eingeben.");
      return false;
    }
    try {
      await saveMaterial({ ...withCalculatedPrices(material), updatedAt: nowIso() });
    } catch (error) {
      console.error("Material konnte nicht gespeichert werden:", error);
      setMessage(`Material konnte nicht gespeichert werden: ${errorText(error)}`);
      return false;
    }
    await reload();
    setDialog(null);
    setMessage("");
    return true;
  }

  async function applyMassChange() {
    if (selection.size === 0) {
      setMessage("Bitte mindestens ein Material auswählen.");
      return;
    }
    const change = massChangeOf(massChange);
    if (change === null) {
      setMessage("Bitte mindestens ein Änderungsfeld aktivieren.");
      return;
    }
    const refusal = problems.first();
    if (refusal) {
      setMessage(refusal);
      return;
    }
    if (!window.confirm(`${de(selection.size)} Materialdatensätze wirklich ändern?`)) return;
    setMessage("");
    try {
      const count = await bulkUpdateMaterials([...selection], change);
      await reload();
      setSelection(new Set());
      setDialog(null);
      setMessage(`${de(count)} Materialien geändert.`);
    } catch (error) {
      console.error("Material-Massenänderung fehlgeschlagen", error);
      setMessage(`Massenänderung fehlgeschlagen: ${errorText(error)}`);
    }
  }

  async function deleteSelected() {
    if (selection.size === 0) {
      setMessage("Bitte mindestens ein Material auswählen.");
      return;
    }
    const question = `${de(selection.size)} ausgewählte Materialien wirklich löschen?\n\nMaterialien, die noch in Leistungen verwendet werden, bleiben erhalten.`;
    if (!window.confirm(question)) return;
    setMessage("");
    let deleted = 0;
    let failed = 0;
    for (const id of selection) {
      try {
        await deleteMaterial(id);
        deleted += 1;
      } catch (error) {
        // Counted as still in use whatever the cause; the cause is for the developer.
        console.error("Material konnte nicht gelöscht werden:", id, error);
        failed += 1;
      }
    }
    await reload();
    setSelection(new Set());
    setMessage(bulkDeleteText(deleted, failed));
  }

  const printRows = useMemo(
    () => (dialog?.kind === "print" ? materialReportRows(filtered, selection) : []),
    [dialog, filtered, selection],
  );
  const recordDialog = dialog?.kind === "article" || dialog?.kind === "quick" ? dialog : null;
  const unsaved = useUnsavedChanges({
    dirty: recordDialog !== null && (problems.first() !== null || !sameEntries(openedMaterial, recordDialog.material)),
    save: () => (recordDialog ? saveRecord(recordDialog.material, recordDialog.kind === "article") : Promise.resolve(true)),
    what: recordDialog ? `Material Nr. ${recordDialog.material.articleNumber}` : "diesem Material",
  });
  const closeDialog = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) setDialog(null);
    });
  };
  const filteredStock = filtered.filter((entry) => entry.isStockItem);
  const isFailure = FAILURE_PREFIXES.some((prefix) => message.startsWith(prefix));
  const shownPage = Math.min(page, pageCount);

  return (
    <div className="materials-page list-page">
      <div className="page-heading customer-heading">
        <div>
          <h1>Material &amp; Lager</h1>
          <p>Artikel, Preise, Lieferanten und Lagerbestände verwalten.</p>
        </div>
        <div>
          <button
            type="button"
            className="secondary-button"
            disabled={filteredStock.length === 0}
            onClick={() => {
              setListKind("stock");
              setSelection(new Set(filteredStock.map((entry) => entry.id)));
            }}
          >
            <Boxes size={17} aria-hidden="true" />
            Lagerliste auswählen
          </button>
          <button
            type="button"
            className="secondary-button"
            disabled={lowStock.length === 0}
            onClick={() => {
              setListKind("warning");
              setSelection(new Set(lowStock.map((entry) => entry.id)));
            }}
          >
            <AlertTriangle size={17} aria-hidden="true" />
            Lagerwarnungen auswählen
          </button>
          <button type="button" className="secondary-button" disabled={filtered.length === 0} onClick={() => setDialog({ kind: "print" })}>
            <Printer size={17} aria-hidden="true" />
            Liste drucken
          </button>
          <button
            type="button"
            className="primary-button"
            onClick={() => {
              const created = newMaterial(materials);
              setDialog({ kind: "article", material: created });
              setOpenedMaterial(created);
              setMessage("");
            }}
          >
            <Plus size={17} aria-hidden="true" />
            Material anlegen
          </button>
        </div>
      </div>

      {message && !dialog && (
        <div className={isFailure ? "error-box" : "info-message"} role={isFailure ? "alert" : "status"}>
          {message}
        </div>
      )}

      <div className="material-stats">
        <div className="stat-card">
          <span>Artikel</span>
          <strong>{de(materials.length)}</strong>
        </div>
        <div className="stat-card">
          <span>Aktive Artikel</span>
          <strong>{de(activeCount)}</strong>
        </div>
        <div className="stat-card">
          <span>Mindestbestand erreicht</span>
          <strong>{de(lowStock.length)}</strong>
        </div>
      </div>

      {lowStock.length > 0 && (
        <div className="stock-warning" role="status">
          <AlertTriangle size={18} aria-hidden="true" />
          <span>
            <strong>Lagerhinweis:</strong>
            {` ${de(lowStock.length)} Artikel haben den Mindestbestand erreicht oder unterschritten.`}
          </span>
        </div>
      )}

      <div className="table-card">
        <div className="table-toolbar">
          <ListSearch
            placeholder="Material suchen..."
            label="Material suchen"
            value={search}
            onChange={(text) => {
              setSearch(text);
              setPage(1);
            }}
          />
          <span className="muted">{`${de(filtered.length)} Artikel · ${de(selection.size)} ausgewählt`}</span>
          <button type="button" className="secondary-button" disabled={pageRows.length === 0} onClick={toggleVisible}>
            {pageSelected ? "Sichtbare abwählen" : "Alle sichtbaren auswählen"}
          </button>
          <button
            type="button"
            className="secondary-button"
            disabled={filtered.length === 0}
            onClick={() => choose(new Set(filtered.map((entry) => entry.id)))}
          >
            Alle Treffer auswählen
          </button>
          <button type="button" className="secondary-button" disabled={selection.size === 0} onClick={() => choose(new Set())}>
            Auswahl aufheben
          </button>
          <button type="button" className="secondary-button" disabled={selection.size === 0} onClick={deleteSelected}>
            {`Markierte löschen (${de(selection.size)})`}
          </button>
          <button
            type="button"
            className="secondary-button"
            disabled={selection.size === 0}
            onClick={() => {
              setMessage("");
              setDialog({ kind: "mass" });
            }}
          >
            {`Massenänderung (${de(selection.size)})`}
          </button>
        </div>
        {loading ? (
          <div className="empty-state">Materialien werden geladen…</div>
        ) : filtered.length === 0 ? (
          <div className="empty-state">Keine Materialartikel gefunden.</div>
        ) : (
          <ListTable
            rows={pageRows}
            columns={columns}
            rowKey={materialRowKey}
            rowAttributes={materialRowAttributes}
            label="Materialliste"
            rowHeight={72}
          />
        )}
        {!loading && filtered.length > MATERIAL_PAGE_SIZE && (
          <div className="pager">
            <button type="button" className="secondary-button" disabled={shownPage <= 1} onClick={() => setPage(shownPage - 1)}>
              Zurück
            </button>
            <span>{`Seite ${de(shownPage)} / ${de(pageCount)} · ${de(filtered.length)} Artikel`}</span>
            <button type="button" className="secondary-button" disabled={shownPage >= pageCount} onClick={() => setPage(shownPage + 1)}>
              Weiter
            </button>
          </div>
        )}
      </div>

      {dialog?.kind === "article" && (
        <MaterialArticleDialog
          material={dialog.material}
          message={message}
          onChange={(material) => setDialog({ kind: "article", material })}
          onSave={() => saveRecord(dialog.material, true)}
          onClose={closeDialog}
          problems={problems}
        />
      )}
      {dialog?.kind === "quick" && (
        <MaterialQuickChangeDialog
          material={dialog.material}
          message={message}
          onChange={(material) => setDialog({ kind: "quick", material })}
          onSave={() => saveRecord(dialog.material, false)}
          onClose={closeDialog}
          problems={problems}
        />
      )}
      {dialog?.kind === "mass" && (
        <MaterialMassChangeDialog
          count={de(selection.size)}
          state={massChange}
          message={message}
          onChange={setMassChange}
          onApply={applyMassChange}
          onClose={closeDialog}
          problems={problems}
        />
      )}
      {dialog?.kind === "print" && (
        <MaterialsPrintDialog
          kind={listKind}
          rows={printRows}
          hasSelection={selection.size > 0}
          printer={printer}
          onPrinterChange={setPrinter}
          onClose={closeDialog}
        />
      )}
      {unsaved.prompt}
    </div>
  );
}
