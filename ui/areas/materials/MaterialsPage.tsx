import { AlertTriangle, Boxes, Plus, Printer } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { ListTable } from "../../components/ListTable";
import { useFieldProblems } from "../../components/fieldProblems";
import { errorText } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import { bulkUpdateMaterials, deleteMaterial, getMaterial, saveMaterial } from "./materials";
import type { Material } from "./materialRecord";
import { listAllMaterialEntries, listLowStockMaterialIds, listMaterialsByIds, type MaterialListEntry } from "./materialsPageQueries";
import { listArticleNumbers, newMaterial } from "./newMaterialRecords";
import { bulkDeleteText, de, FAILURE_PREFIXES, singleDeleteFailureText } from "./materialsPageMessages";
import { useMaterialsPageList } from "./useMaterialsPageList";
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
  materialListColumns,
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
// material repository. Its list (useMaterialsPageList.ts) holds the figures,
// the articles as its search looks at them (number and lowered text, read once
// per load), a search's matches and the 200 rows it shows; whole records are
// read only for the dialogs and the printed lists.

type OpenDialog = { kind: "article" | "quick"; material: Material } | { kind: "mass" } | { kind: "print"; rows: MaterialListEntry[] } | null;

export function MaterialsPage() {
  const [search, setSearch] = useState("");
  const [page, setPage] = useState(1);
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [listKind, setListKind] = useState<MaterialListKind>("material");
  const [message, setMessage] = useState("");
  const [dialog, setDialog] = useState<OpenDialog>(null);
  // The article as the record dialog opened it: what closing compares with.
  const [openedMaterial, setOpenedMaterial] = useState<Material | null>(null);
  const [massChange, setMassChange] = useState<MassChangeState>(initialMassChange);
  // The mass change as it stood when its dialog opened or was last applied:
  // discarding goes back to it, so the kept ticks and values survive.
  const massKept = useRef<MassChangeState>(initialMassChange);
  const problems = useFieldProblems();
  const [printer, setPrinter] = useState("");
  const { figures, matches, pageRows, loading, listFailed, reload, filteredCount, pageCount, shownPage, allFiltered } = useMaterialsPageList(
    search,
    page,
    setPage,
    setMessage,
  );

  const pageSelected = pageRows.length > 0 && pageRows.every((entry) => selection.has(entry.id));

  const choose = useCallback((next: ReadonlySet<string>) => {
    setSelection(next);
    setListKind("material");
  }, []);

  const toggle = useCallback((entry: MaterialListEntry) => {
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

  // The dialogs edit the whole record, read when one opens.
  const openRecord = useCallback(
    async (kind: "article" | "quick", entry: MaterialListEntry) => {
      let stored: Material | null;
      try {
        stored = await getMaterial(entry.id);
      } catch (error) {
        console.error("Material konnte nicht geladen werden:", entry.id, error);
        setMessage(`Material konnte nicht geladen werden: ${errorText(error)}`);
        return;
      }
      if (!stored) {
        await reload();
        return;
      }
      setDialog({ kind, material: stored });
      setOpenedMaterial({ ...stored });
      setMessage("");
    },
    [reload],
  );
  const edit = useCallback((entry: MaterialListEntry) => void openRecord("article", entry), [openRecord]);
  const quickChange = useCallback((entry: MaterialListEntry) => void openRecord("quick", entry), [openRecord]);
  const remove = useCallback(
    async (entry: MaterialListEntry) => {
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
    const refusal = problems.showFirst();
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

  // True once the change is stored and its dialog closed.
  async function applyMassChange(): Promise<boolean> {
    if (selection.size === 0) {
      setMessage("Bitte mindestens ein Material auswählen.");
      return false;
    }
    const change = massChangeOf(massChange);
    if (change === null) {
      setMessage("Bitte mindestens ein Änderungsfeld aktivieren.");
      return false;
    }
    const refusal = problems.showFirst();
    if (refusal) {
      setMessage(refusal);
      return false;
    }
    if (!window.confirm(`${de(selection.size)} Materialdatensätze wirklich ändern?`)) return false;
    setMessage("");
    try {
      const count = await bulkUpdateMaterials([...selection], change);
      massKept.current = massChange;
      await reload();
      setSelection(new Set());
      setDialog(null);
      setMessage(`${de(count)} Materialien geändert.`);
      return true;
    } catch (error) {
      console.error("Material-Massenänderung fehlgeschlagen", error);
      setMessage(`Massenänderung fehlgeschlagen: ${errorText(error)}`);
      return false;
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

  const recordDialog = dialog?.kind === "article" || dialog?.kind === "quick" ? dialog : null;
  const massOpen = dialog?.kind === "mass";
  const unsaved = useUnsavedChanges({
    dirty: () =>
      massOpen
        ? problems.first() !== null || !sameEntries(massKept.current, massChange)
        : recordDialog !== null && (problems.first() !== null || !sameEntries(openedMaterial, recordDialog.material)),
    save: () =>
      massOpen ? applyMassChange() : recordDialog ? saveRecord(recordDialog.material, recordDialog.kind === "article") : Promise.resolve(true),
    what: massOpen
      ? selection.size === 1
        ? "dem ausgewählten Material"
        : `den ${de(selection.size)} ausgewählten Materialien`
      : recordDialog
        ? `Material Nr. ${recordDialog.material.articleNumber}`
        : "diesem Material",
  });
  const closeDialog = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (!mayLeave) return;
      setDialog(null);
      if (massOpen) setMassChange(massKept.current);
    });
  };
  const hasFilteredStock = matches ? matches.some((entry) => entry.isStockItem) : figures.stockItems > 0;

  async function openPrintDialog() {
    try {
      const filtered = await allFiltered();
      const ids = selection.size > 0 ? filtered.filter((entry) => selection.has(entry.id)).map((entry) => entry.id) : null;
      const rows = ids ? await listMaterialsByIds(ids) : matches ? await listMaterialsByIds(filtered.map((entry) => entry.id)) : await listAllMaterialEntries();
      setDialog({ kind: "print", rows: materialReportRows(rows, new Set()) });
    } catch (error) {
      listFailed(error);
    }
  }

  async function selectFiltered(stockOnly: boolean) {
    try {
      const filtered = await allFiltered();
      const ids = (stockOnly ? filtered.filter((entry) => entry.isStockItem) : filtered).map((entry) => entry.id);
      if (stockOnly) {
        setListKind("stock");
        setSelection(new Set(ids));
      } else choose(new Set(ids));
    } catch (error) {
      listFailed(error);
    }
  }

  async function selectWarnings() {
    try {
      const ids = await listLowStockMaterialIds();
      setListKind("warning");
      setSelection(new Set(ids));
    } catch (error) {
      listFailed(error);
    }
  }

  async function createArticle() {
    try {
      const numbers = await listArticleNumbers();
      const created = newMaterial(numbers);
      setDialog({ kind: "article", material: created });
      setOpenedMaterial(created);
      setMessage("");
    } catch (error) {
      listFailed(error);
    }
  }

  const isFailure = FAILURE_PREFIXES.some((prefix) => message.startsWith(prefix));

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
            disabled={!hasFilteredStock}
            onClick={() => void selectFiltered(true)}
          >
            <Boxes size={17} aria-hidden="true" />
            Lagerliste auswählen
          </button>
          <button
            type="button"
            className="secondary-button"
            disabled={figures.lowStock === 0}
            onClick={() => void selectWarnings()}
          >
            <AlertTriangle size={17} aria-hidden="true" />
            Lagerwarnungen auswählen
          </button>
          <button type="button" className="secondary-button" disabled={filteredCount === 0} onClick={() => void openPrintDialog()}>
            <Printer size={17} aria-hidden="true" />
            Liste drucken
          </button>
          <button
            type="button"
            className="primary-button"
            onClick={() => void createArticle()}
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
          <strong>{de(figures.articles)}</strong>
        </div>
        <div className="stat-card">
          <span>Aktive Artikel</span>
          <strong>{de(figures.active)}</strong>
        </div>
        <div className="stat-card">
          <span>Mindestbestand erreicht</span>
          <strong>{de(figures.lowStock)}</strong>
        </div>
      </div>

      {figures.lowStock > 0 && (
        <div className="stock-warning" role="status">
          <AlertTriangle size={18} aria-hidden="true" />
          <span>
            <strong>Lagerhinweis:</strong>
            {` ${de(figures.lowStock)} Artikel haben den Mindestbestand erreicht oder unterschritten.`}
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
          <span className="muted">{`${de(filteredCount)} Artikel · ${de(selection.size)} ausgewählt`}</span>
          <button type="button" className="secondary-button" disabled={pageRows.length === 0} onClick={toggleVisible}>
            {pageSelected ? "Sichtbare abwählen" : "Alle sichtbaren auswählen"}
          </button>
          <button
            type="button"
            className="secondary-button"
            disabled={filteredCount === 0}
            onClick={() => void selectFiltered(false)}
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
              massKept.current = massChange;
              setDialog({ kind: "mass" });
            }}
          >
            {`Massenänderung (${de(selection.size)})`}
          </button>
        </div>
        {loading ? (
          <div className="empty-state">Materialien werden geladen…</div>
        ) : filteredCount === 0 ? (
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
        {!loading && filteredCount > MATERIAL_PAGE_SIZE && (
          <div className="pager">
            <button type="button" className="secondary-button" disabled={shownPage <= 1} onClick={() => setPage(shownPage - 1)}>
              Zurück
            </button>
            <span>{`Seite ${de(shownPage)} / ${de(pageCount)} · ${de(filteredCount)} Artikel`}</span>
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
          rows={dialog.rows}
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
