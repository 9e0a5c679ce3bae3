import { useEffect, useMemo, useRef, useState } from "react";
import { ErrorAlert } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { todayIso } from "../../lib/format";
import { listProjects, type Project } from "../projects/projects";
import { checkMaterialBudget, quoteMaterialBudgetReader, type MaterialBudgetCheck, type ProjectMaterialBudgets } from "./materialBudget";
import { receiptMaterialChoices } from "./materialReceiptList";
import { ProjectChoice, budgetQuantityText, filterMaterialUsages, materialUsageColumns, usageMaterialLabel } from "./materialUsageList";
import {
  deleteMaterialUsage,
  listMaterialUsages,
  saveMaterialUsage,
  type ListedMaterialUsage,
  type MaterialUsage,
} from "./materialUsages";
import { MaterialModal } from "./materialDialogs";
import { DateAndQuantityFields, MaterialChoice, StockRecordHeading, StockRecordList, useStockRecordEditor } from "./stockRecordParts";

// Material taken from stock for projects: the list of usages and the dialog
// that books one, with the project's planned quantity beside what it has
// used. Every save and delete changes the material's stock with it (the
// repository).

const usageRowKey = (usage: ListedMaterialUsage) => usage.id;
const usageRowAttributes = (usage: ListedMaterialUsage) => ({ "data-usage-id": usage.id });

function usageOf(listed: ListedMaterialUsage): MaterialUsage {
  const { materialName: _name, unit: _unit, projectName: _project, ...usage } = listed;
  return usage;
}

// Planned against used; the alert does not stop the save.
function BudgetPanel({ check, unit }: { check: MaterialBudgetCheck; unit: string }) {
  return (
    <div className="span-2 planning-hours-panel" aria-label="Materialkalkulation">
      <div className="planning-hours-row">
        <span>Kalkulierte Materialmenge</span>
        <strong>{budgetQuantityText(check.planned, unit)}</strong>
      </div>
      <div className="planning-hours-row">
        <span>Verbrauchte Menge einschließlich dieser Buchung</span>
        <strong>{budgetQuantityText(check.used, unit)}</strong>
      </div>
      {check.exceeded && (
        <div className="material-budget-warning" role="alert">
          {`⚠ Materialkalkulation überschritten! +${budgetQuantityText(check.used - check.planned, unit)}`}
        </div>
      )}
    </div>
  );
}

export function MaterialUsagePage() {
  const [projects, setProjects] = useState<Project[]>([]);
  // The budgets computed so far: a project's panel is shown once its budget
  // is in, never after a failure.
  const [budgets, setBudgets] = useState<ProjectMaterialBudgets>(() => new Map());
  const budgetOf = useRef(quoteMaterialBudgetReader());
  const [budgetError, setBudgetError] = useState("");
  const [search, setSearch] = useState("");
  const {
    materials,
    active,
    records: usages,
    loaded,
    editing,
    error,
    setError,
    edit,
    openNew: openNewRecord,
    remove,
    save,
    change,
    close,
    problems,
    prompt,
  } = useStockRecordEditor<MaterialUsage, ListedMaterialUsage>({
    subject: "Materialverbrauch",
    list: listMaterialUsages,
    loadFailureText: "Materialverbrauch konnte nicht geladen werden",
    save: saveMaterialUsage,
    remove: deleteMaterialUsage,
    deleteQuestion: "Materialverbrauch wirklich löschen?",
  });

  useEffect(() => {
    let cancelled = false;
    listProjects().then(
      (loadedProjects) => {
        if (!cancelled) setProjects(loadedProjects);
      },
      (failure: unknown) => {
        console.error("Projekte konnten nicht geladen werden:", failure);
        if (!cancelled) setError(`Projekte konnten nicht geladen werden: ${errorText(failure)}`);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [setError]);

  // A project's budget comes from its quote as it is when the dialog first
  // names the project; a usage saved here changes what was used, never what
  // was planned.
  const budgetProject = projects.find((project) => project.id === editing?.projectId && project.quoteId);
  useEffect(() => {
    if (!budgetProject?.quoteId || budgets.has(budgetProject.id)) return;
    let cancelled = false;
    const { id, quoteId } = budgetProject;
    budgetOf.current(quoteId).then(
      (budget) => {
        if (!cancelled) setBudgets((known) => new Map(known).set(id, budget));
      },
      (failure: unknown) => {
        console.error("Materialkalkulation konnte nicht berechnet werden:", failure);
        if (!cancelled) setBudgetError(`Materialkalkulation konnte nicht berechnet werden: ${errorText(failure)}`);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [budgetProject, budgets]);

  const filtered = useMemo(() => filterMaterialUsages(usages, search), [usages, search]);
  // Built anew only when what it offers changes: a choice of every active
  // article is costly to draw, and must not be drawn again for each project,
  // date or quantity chosen.
  const chosenId = editing?.materialId ?? null;
  const choices = useMemo(
    () => (chosenId === null ? [] : receiptMaterialChoices(active, materials, "", chosenId)),
    [chosenId, active, materials],
  );
  const check = useMemo(() => (editing ? checkMaterialBudget(editing, usages, projects, budgets) : null), [editing, usages, projects, budgets]);
  const unit = materials.find((entry) => entry.id === editing?.materialId)?.unit ?? "";

  const columns = useMemo(
    () => materialUsageColumns({ onEdit: (usage) => edit(usageOf(usage)), onDelete: (usage) => remove(usage.id) }),
    [edit, remove],
  );

  function openNew() {
    openNewRecord((material, stamp) => ({
      id: crypto.randomUUID(),
      materialId: material.id,
      projectId: projects[0]?.id ?? null,
      usageDate: todayIso(),
      quantity: 1,
      note: "",
      createdAt: stamp,
      updatedAt: stamp,
    }));
  }

  return (
    <div className="material-usage-page list-page">
      <StockRecordHeading
        title="Materialverbrauch"
        line="Materialverbrauch direkt den Projekten und Baustellen zuordnen."
        actionLabel="Verbrauch erfassen"
        onAction={openNew}
        actionDisabled={!loaded}
      />

      {!editing && <ErrorAlert message={error} />}
      {!editing && <ErrorAlert message={budgetError} />}

      <StockRecordList
        searchPlaceholder="Materialverbrauch suchen..."
        search={search}
        onSearch={setSearch}
        rows={filtered}
        emptyText="Noch kein Materialverbrauch erfasst."
        columns={columns}
        rowKey={usageRowKey}
        rowAttributes={usageRowAttributes}
        label="Materialverbrauch"
      />

      {editing && (
        <MaterialModal
          className="customer-modal usage-modal material-budget-modal"
          titleId="material-usage-title"
          title="Materialverbrauch erfassen"
          subtitle="Lagerbestand wird automatisch reduziert"
          message={error}
          problems={problems}
          saveLabel="Verbrauch speichern"
          onClose={close}
          onSave={save}
        >
          <div className="form-grid">
            <MaterialChoice
              value={editing.materialId}
              choices={choices}
              optionLabel={usageMaterialLabel}
              onChange={(materialId) => change("materialId", materialId)}
            />
            <ProjectChoice projectId={editing.projectId} projects={projects} onChange={(projectId) => change("projectId", projectId)} />
            <DateAndQuantityFields
              key={editing.id}
              problems={problems}
              date={editing.usageDate}
              quantity={editing.quantity}
              onDate={(date) => change("usageDate", date)}
              onQuantity={(quantity) => change("quantity", quantity)}
            />
            {check && <BudgetPanel check={check} unit={unit} />}
            <label className="span-2">
              Hinweis
              <textarea
                rows={3}
                value={editing.note}
                placeholder="z. B. Deckenanstrich, 2. Obergeschoss"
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
