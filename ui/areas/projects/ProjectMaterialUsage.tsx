import { useMemo, useRef, useState } from "react";
import { centsToEuros } from "../../lib/money";
import { MAX_AMOUNT, NumberField } from "../../components/NumberField";
import { useFieldProblems, type FieldProblems } from "../../components/fieldProblems";
import { sameEntries, useUnsavedChanges, type UnsavedChangesGuard } from "../../components/unsavedChanges";
import { formatEuro, formatHoursText, nowIso, todayIso } from "../../lib/format";
import type { Material } from "../materials/materialRecord";
import { listProjectMaterialUsages, saveMaterialUsage, type ListedMaterialUsage, type MaterialUsage } from "../materials/materialUsages";
import { editorFailureText, loadEditorMaterials, type InvoiceMaterial, type PlannedMaterial, type ProjectEditorData } from "./projectEditor";
import { Figure, quantityText, type ProjectKeyFigures } from "./ProjectKeyFigures";
import { ALREADY_TAKEN_OVER_TEXT, hasTakenOver, NO_INVOICE_MATERIALS_TEXT, takeOverInvoiceMaterials } from "./projectMaterials";
import { usageCostCents } from "./projectReports";

// The material a project actually used, against what its quote planned and
// its invoices billed: entered per material or taken over from the invoices,
// and stored at once rather than with "Projekt speichern".

export const USAGE_LOCKED_TEXT = "Das Projekt ist abgeschlossen und der Materialverbrauch ist gesperrt.";
export const NEGATIVE_QUANTITY_TEXT = "Die verbrauchte Menge darf nicht negativ sein.";
export const TAKE_OVER_QUESTION = "Material aus Rechnung als Verbrauch übernehmen?";

interface UsedMaterial {
  materialId: string;
  name: string;
  unit: string;
  quantity: number;
  cost: number;
  usages: ListedMaterialUsage[];
}

function usedMaterials(usages: readonly ListedMaterialUsage[], materials: readonly Material[]): UsedMaterial[] {
  const byId = new Map<string, UsedMaterial>();
  for (const usage of usages) {
    let used = byId.get(usage.materialId);
    if (!used) {
      const material = materials.find((candidate) => candidate.id === usage.materialId);
      used = { materialId: usage.materialId, name: material?.name || "Unbekannt", unit: material?.unit ?? "", quantity: 0, cost: 0, usages: [] };
      byId.set(usage.materialId, used);
    }
    used.quantity += Number(usage.quantity) || 0;
    used.usages.push(usage);
  }
  for (const used of byId.values()) used.cost = centsToEuros(usageCostCents(used.usages));
  return [...byId.values()];
}

export interface ProjectMaterialUsageInputs {
  projectId: string;
  locked: boolean;
  invoiceItems: ProjectEditorData["invoiceItems"];
  invoiceMaterials: readonly InvoiceMaterial[];
  // The quote's plan: its materials are looked up with the used ones.
  planned: readonly PlannedMaterial[];
  setMessage: (text: string) => void;
  // False once the editor shows another project: its reload is dropped then.
  stillShown: (projectId: string) => boolean;
}

export interface ProjectMaterialUsage {
  usages: ListedMaterialUsage[];
  setUsages: (usages: ListedMaterialUsage[]) => void;
  // The catalogue's records of the planned and used materials, for their
  // names and units.
  materials: Material[];
  setMaterials: (materials: Material[]) => void;
  form: MaterialUsage | null;
  // Opens (or closes) the form: what it shows counts as nothing typed yet.
  setForm: (usage: MaterialUsage | null) => void;
  // Takes what the user typed into the open form.
  editForm: (usage: MaterialUsage) => void;
  // Asks before a typed quantity is dropped; its prompt is the editor's to show.
  unsaved: UnsavedChangesGuard;
  openForm: (materialId: string) => void;
  saveForm: () => Promise<boolean>;
  takeOver: () => Promise<void>;
  // What the quantity field could not read; the save asks it first.
  problems: FieldProblems;
}

export function useProjectMaterialUsage(inputs: ProjectMaterialUsageInputs): ProjectMaterialUsage {
  const { projectId, locked, invoiceItems, invoiceMaterials, planned, setMessage, stillShown } = inputs;
  const [usages, setUsages] = useState<ListedMaterialUsage[]>([]);
  const [materials, setMaterials] = useState<Material[]>([]);
  const [form, editForm] = useState<MaterialUsage | null>(null);
  // The form as opened, to tell a typed quantity from an untouched one.
  const [openedForm, setOpenedForm] = useState<MaterialUsage | null>(null);
  const problems = useFieldProblems();
  const takingOver = useRef(false);

  function setForm(usage: MaterialUsage | null) {
    editForm(usage);
    setOpenedForm(usage);
  }

  async function reload() {
    const fresh = await listProjectMaterialUsages(projectId);
    const looked = await loadEditorMaterials(planned, fresh);
    if (!stillShown(projectId)) return;
    setMaterials(looked);
    setUsages(fresh);
  }

  function openForm(materialId: string) {
    if (locked) return setMessage(USAGE_LOCKED_TEXT);
    const now = nowIso();
    const first = usages.find((usage) => usage.materialId === materialId);
    setForm(
      first
        ? { ...first, updatedAt: now }
        : { id: crypto.randomUUID(), materialId, projectId, usageDate: todayIso(), quantity: 0, note: "", createdAt: now, updatedAt: now },
    );
    setMessage("");
  }

  async function saveForm(): Promise<boolean> {
    if (!form) return true;
    if (locked) {
      setForm(null);
      setMessage(USAGE_LOCKED_TEXT);
      return false;
    }
    const refusal = problems.showFirst() ?? (Number(form.quantity) < 0 ? NEGATIVE_QUANTITY_TEXT : null);
    if (refusal) {
      setMessage(refusal);
      return false;
    }
    try {
      await saveMaterialUsage({ ...form, projectId, updatedAt: nowIso() });
      await reload();
    } catch (error) {
      setMessage(editorFailureText("Materialverbrauch konnte nicht gespeichert werden", error));
      return false;
    }
    setForm(null);
    setMessage("");
    return true;
  }

  const unsaved = useUnsavedChanges({
    dirty: () => form !== null && !locked && (problems.first() !== null || !sameEntries(openedForm, form)),
    save: saveForm,
    what: "der Ist-Menge",
  });

  async function takeOver() {
    // The "already taken over" check reads the usages shown, which the
    // running take-over has not reloaded yet: a second click meanwhile would
    // record every material (and lower the stock) twice.
    if (takingOver.current) return;
    if (locked) return setMessage(USAGE_LOCKED_TEXT);
    if (hasTakenOver(usages)) return setMessage(ALREADY_TAKEN_OVER_TEXT);
    if (invoiceMaterials.length === 0) return setMessage(NO_INVOICE_MATERIALS_TEXT);
    if (!window.confirm(TAKE_OVER_QUESTION)) return;
    const invoiceIds = [...new Set(invoiceItems.map((item) => item.invoiceId))];
    takingOver.current = true;
    try {
      await takeOverInvoiceMaterials(projectId, invoiceIds, invoiceMaterials, todayIso());
      await reload();
    } catch (error) {
      setMessage(editorFailureText("Material aus Rechnung konnte nicht übernommen werden", error));
      return;
    } finally {
      takingOver.current = false;
    }
    setMessage("");
  }

  return { usages, setUsages, materials, setMaterials, form, setForm, editForm, unsaved, openForm, saveForm, takeOver, problems };
}

export interface ProjectMaterialUsageSectionProps {
  usage: ProjectMaterialUsage;
  locked: boolean;
  // Whether the project is linked to a quote at all: without one there is no plan.
  hasQuote: boolean;
  planned: readonly PlannedMaterial[];
  invoiceMaterials: readonly InvoiceMaterial[];
  figures: ProjectKeyFigures;
}

export function ProjectMaterialUsageSection({ usage, locked, hasQuote, planned, invoiceMaterials, figures }: ProjectMaterialUsageSectionProps) {
  const { usages, materials, form, setForm, editForm } = usage;
  // Another material's quantity replaces the open form only once its typed
  // entry was saved or let go.
  const openForm = (materialId: string) => {
    void usage.unsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) usage.openForm(materialId);
    });
  };
  const used = useMemo(() => usedMaterials(usages, materials), [usages, materials]);
  return (
    <section className="project-editor-section" aria-label="Materialverbrauch">
      <div className="section-heading">
        <h3>Materialverbrauch</h3>
        {invoiceMaterials.length > 0 && !locked && (
          <button type="button" className="secondary-button" onClick={() => void usage.takeOver()}>
            Material aus Rechnung übernehmen
          </button>
        )}
      </div>
      {invoiceMaterials.length > 0 && (
        <div className="editor-figures">
          <Figure label="Material aus Rechnung" value={formatEuro(figures.invoiceMaterialCost)} />
          <Figure label="Tatsächlicher Verbrauch" value={formatEuro(figures.actualMaterialCost)} />
          <Figure label="Abweichung" value={formatEuro(figures.materialDeviation)} />
        </div>
      )}
      {used.length > 0 && (
        <div className="used-materials">
          <h4>Tatsächlicher Materialeinsatz</h4>
          {used.map((entry) => (
            <div key={entry.materialId} className="editor-line" data-used-material-id={entry.materialId}>
              <span>
                <span className="editor-label">Material</span>
                {` ${entry.name}`}
              </span>
              <span>
                <span className="editor-label">Tatsächlich eingesetzt</span>
                {` ${quantityText(entry.quantity, 3)} ${entry.unit}`}
              </span>
              <span>
                <span className="editor-label">Ist-Kosten</span>
                {` ${formatEuro(entry.cost)}`}
              </span>
              {entry.usages.length === 1 && !locked && (
                <button type="button" className="secondary-button" onClick={() => openForm(entry.materialId)}>
                  Ist-Menge ändern
                </button>
              )}
            </div>
          ))}
          <div className="editor-line">
            <span>Materialeinsatz gesamt</span>
            <strong>{formatEuro(figures.actualMaterialCost)}</strong>
          </div>
        </div>
      )}
      <div className="editor-figures">
        <Figure label="Tatsächliche Materialkosten" value={formatEuro(figures.actualMaterialCost)} />
        <Figure label="Material aus Angebot" value={String(planned.length)} />
        <Figure label="Tatsächliche Lohnkosten" value={formatEuro(figures.laborCost)} />
        <Figure label="Rechnung Umsatz" value={formatEuro(figures.revenue)} />
        <Figure label="Arbeitszeit Ist" value={formatHoursText(figures.actualHours)} />
      </div>
      {!hasQuote ? (
        <p className="muted">Dieses Projekt ist keinem Angebot zugeordnet.</p>
      ) : planned.length === 0 ? (
        <p className="muted">Im zugeordneten Angebot sind keine kalkulierten Materialien vorhanden.</p>
      ) : (
        planned.map((material) => {
          const first = usages.find((entry) => entry.materialId === material.materialId);
          return (
            <div key={material.materialId} className="editor-line" data-planned-material-id={material.materialId}>
              <strong>{material.name}</strong>
              <span>
                <span className="editor-label">Soll:</span>
                {` ${quantityText(material.plannedQuantity, 2)} ${material.unit}`}
              </span>
              <span>
                <span className="editor-label">Tatsächlich verbraucht</span>
                {` ${quantityText(Number(first?.quantity ?? 0), 2)} ${material.unit}`}
              </span>
              {!locked && (
                <button type="button" className="secondary-button" onClick={() => openForm(material.materialId)}>
                  Ist-Menge eingeben
                </button>
              )}
            </div>
          );
        })
      )}
      {form && !locked && (
        <div className="editor-form" aria-label="Ist-Menge">
          <label>
            Tatsächlich verbrauchte Menge
            <NumberField
              key={form.id}
              label="Tatsächlich verbrauchte Menge"
              // A negative entry is the save's to refuse, in its own words.
              min={-MAX_AMOUNT}
              max={MAX_AMOUNT}
              decimals={3}
              zeroAsEmpty
              autoFocus
              problems={usage.problems}
              value={form.quantity}
              onChange={(quantity) => editForm({ ...form, quantity: quantity ?? 0 })}
            />
          </label>
          <div className="filter-bar">
            <button type="button" className="secondary-button" onClick={() => setForm(null)}>
              Abbrechen
            </button>
            <button type="button" className="primary-button" onClick={() => void usage.saveForm()}>
              Ist-Menge speichern
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
