import { ListChecks, Plus, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ErrorAlert } from "../../components/pageParts";
import type { ProjectOpenRequest } from "../pageContext";
import { errorText } from "../../lib/errorText";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { formatEuro, formatHoursText, formatMinutesText, nowIso, todayIso } from "../../lib/format";
import { customerDisplayName, listCustomerAddresses, type Customer, type CustomerAddress } from "../customers/customers";
import { listMaterials, type Material } from "../materials/materials";
import { listMaterialUsages, saveMaterialUsage, type ListedMaterialUsage, type MaterialUsage } from "../materials/materialUsages";
import type { Quote } from "../quotes/quotes";
import { listLaborRateProfiles, type LaborRateProfile } from "../services/laborRates";
import type { Employee, ProjectAssignment } from "./employees";
import { timeEntryCheckText, workMinutes } from "./hourRules";
import { TIME_TRACKING_LOCKED_TEXT } from "./projectCompletion";
import { ProjectCompletionButton, useProjectCompletion } from "./projectCompletionFlow";
import {
  invoiceMaterials,
  loadProjectEditorData,
  lockedProjectText,
  PROJECT_SAVE_FAILED_TEXT,
  saveEditedProject,
  taskProgress,
  TITLE_REQUIRED_TEXT,
  type PlannedMaterial,
} from "./projectEditor";
import { ALREADY_TAKEN_OVER_TEXT, hasTakenOver, NO_INVOICE_MATERIALS_TEXT, takeOverInvoiceMaterials } from "./projectMaterials";
import { buildPostCalculationFigures, buildWorkPlanData, projectCostCents, timeEntryFigures, usageCostCents } from "./projectReports";
import { PostCalculationActions, WorkPlanPdfButton } from "./projectReportActions";
import { isProjectReadOnly, projectStatusLabel, type Project, type ProjectTask } from "./projects";
import { activeEmployees, NO_ACTIVE_EMPLOYEE_TEXT, newTimeEntry, TimeEntryFields } from "./TimeTrackingPage";
import { deleteTimeEntry, listTimeEntries, saveTimeEntry, type TimeEntry } from "./timeEntries";

// The large dialog of the projects page in which one project is created,
// edited and followed up. Changes stay in the editor until "Projekt
// speichern"; time entries, usages and the take-over are stored at once.
// Every failure stands in the dialog's message line as "prefix: cause".

export const USAGE_LOCKED_TEXT = "Das Projekt ist abgeschlossen und der Materialverbrauch ist gesperrt.";
export const NEGATIVE_QUANTITY_TEXT = "Die verbrauchte Menge darf nicht negativ sein.";
export const TAKE_OVER_QUESTION = "Material aus Rechnung als Verbrauch übernehmen?";

export interface ProjectEditorProps {
  // The record to edit: a stored project, or a new one the page prepared.
  project: Project;
  // The page's loaded list; a project whose id is not in it is new.
  projects: readonly Project[];
  quotes: readonly Quote[];
  customers: readonly Customer[];
  employees: readonly Employee[];
  standardVatRate: number;
  // After a save, completion or reopening: the page reloads its project and
  // quote lists (a rejection is shown in the editor's message line).
  onSaved: (project: Project) => void | Promise<void>;
  onClose: () => void;
  onCreateQuote: (project: Project) => void;
  onCreateInvoice: (project: Project) => void;
}

const de2 = (value: number) => value.toLocaleString("de-DE", { maximumFractionDigits: 2 });
const de3 = (value: number) => value.toLocaleString("de-DE", { maximumFractionDigits: 3 });

function failure(prefix: string, error: unknown): string {
  console.error(`${prefix}:`, error);
  return `${prefix}: ${errorText(error)}`;
}

export function addressOptionText(address: Pick<CustomerAddress, "kind" | "label" | "street" | "houseNumber" | "city">): string {
  const text = address.label || `${address.street} ${address.houseNumber}, ${address.city}`;
  return address.kind === "site" ? `Baustelle: ${text}` : text;
}

// The quotes "Aus Angebot" offers: accepted ones of any customer and every
// quote of the selected customer.
export function offeredQuotes(quotes: readonly Quote[], customerId: string): Quote[] {
  return quotes.filter((quote) => quote.status === "accepted" || quote.customerId === customerId);
}

export function chooseQuote(project: Project, quote: Quote | null): Project {
  if (!quote) return { ...project, quoteId: null };
  return {
    ...project,
    quoteId: quote.id,
    customerId: quote.customerId,
    siteAddressId: quote.siteAddressId ?? null,
    title: project.title.trim() === "" ? quote.title : project.title,
    description: project.description.trim() === "" ? quote.description : project.description,
  };
}

// The ids of the open requests already acted on. The root hands its last
// request to the projects page on every visit, so the record must be kept
// beyond one mounting of the page.
const handledOpenRequests = new Set<string>();

// Opens the project an open request names once per request id, as soon as
// the page's list holds it.
export function useProjectOpenRequest(
  request: ProjectOpenRequest | null,
  projects: readonly Project[],
  open: (project: Project) => void,
): void {
  const openRef = useRef(open);
  openRef.current = open;
  useEffect(() => {
    if (!request || handledOpenRequests.has(request.openRequestId)) return;
    const project = projects.find((candidate) => candidate.id === request.projectId);
    if (!project) return;
    handledOpenRequests.add(request.openRequestId);
    openRef.current(project);
  }, [request, projects]);
}

function newTask(): ProjectTask {
  const now = nowIso();
  return { id: crypto.randomUUID(), projectId: "", title: "", description: "", plannedHours: 0, done: false, createdAt: now, updatedAt: now };
}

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

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="editor-figure">
      <span>{label}</span>
      <strong>{value}</strong>
    </div>
  );
}

export function ProjectEditor(props: ProjectEditorProps) {
  const { projects, quotes, customers, employees, standardVatRate, onSaved, onClose, onCreateQuote, onCreateInvoice } = props;
  const [project, setProject] = useState<Project>(() => ({ ...props.project }));
  const [tasks, setTasks] = useState<ProjectTask[]>([]);
  const [assignments, setAssignments] = useState<ProjectAssignment[]>([]);
  const [timeEntries, setTimeEntries] = useState<TimeEntry[]>([]);
  const [usages, setUsages] = useState<ListedMaterialUsage[]>([]);
  const [invoiceItems, setInvoiceItems] = useState<Awaited<ReturnType<typeof loadProjectEditorData>>["invoiceItems"]>([]);
  const [plannedHours, setPlannedHours] = useState(0);
  const [planned, setPlanned] = useState<PlannedMaterial[]>([]);
  const [materials, setMaterials] = useState<Material[]>([]);
  const [profiles, setProfiles] = useState<LaborRateProfile[]>([]);
  const [addresses, setAddresses] = useState<CustomerAddress[]>([]);
  const [timeForm, setTimeForm] = useState<TimeEntry | null>(null);
  const [usageForm, setUsageForm] = useState<MaterialUsage | null>(null);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const takingOver = useRef(false);

  const locked = isProjectReadOnly(project.status);
  const active = useMemo(() => activeEmployees(employees), [employees]);
  const openedId = props.project.id;
  // Loads that answer after the editor moved to another project are dropped.
  const shownId = useRef(openedId);
  shownId.current = project.id;

  useEffect(() => {
    setProject({ ...props.project });
    setTimeForm(null);
    setUsageForm(null);
    setMessage("");
    let current = true;
    void (async () => {
      try {
        const data = await loadProjectEditorData(props.project);
        if (!current) return;
        setTasks(data.tasks);
        setAssignments(data.assignments);
        setTimeEntries(data.timeEntries);
        setUsages(data.usages);
        setInvoiceItems(data.invoiceItems);
        setPlannedHours(data.plannedHours);
        setPlanned(data.plannedMaterials);
        setMaterials(await listMaterials());
        setProfiles(await listLaborRateProfiles());
      } catch (error) {
        if (current) setMessage(failure("Projektdaten konnten nicht geladen werden", error));
      }
    })();
    return () => {
      current = false;
    };
    // Opening is keyed by the project's id: a new copy of the same record
    // from the page's reload must not throw away the edits.
  }, [openedId]);

  useEffect(() => {
    let current = true;
    if (!project.customerId) {
      setAddresses([]);
      return;
    }
    listCustomerAddresses(project.customerId).then(
      (loaded) => current && setAddresses(loaded),
      (error) => current && setMessage(failure("Adressen konnten nicht geladen werden", error)),
    );
    return () => {
      current = false;
    };
  }, [project.customerId]);

  const invoiceMaterialList = useMemo(() => invoiceMaterials(invoiceItems), [invoiceItems]);
  const used = useMemo(() => usedMaterials(usages, materials), [usages, materials]);
  const figures = useMemo(() => {
    const entryFigures = timeEntryFigures(timeEntries, employees, profiles);
    const actualMinutes = entryFigures.reduce((sum, entry) => sum + entry.workMinutes, 0);
    const { usageCents, laborCents, revenueCents } = projectCostCents({ materialUsages: usages, timeEntries: entryFigures, invoiceItems });
    const invoiceMaterialCents = invoiceMaterialList.reduce((sum, material) => sum + eurosToCents(material.cost), 0);
    const actualMaterialCost = centsToEuros(usageCents);
    const invoiceMaterialCost = centsToEuros(invoiceMaterialCents);
    const laborCost = centsToEuros(laborCents);
    const revenue = centsToEuros(revenueCents);
    const actualHours = actualMinutes / 60;
    return {
      actualHours,
      deviation: plannedHours - actualHours,
      actualMaterialCost,
      invoiceMaterialCost,
      materialDeviation: centsToEuros(invoiceMaterialCents - usageCents),
      laborCost,
      revenue,
    };
  }, [timeEntries, usages, invoiceMaterialList, employees, profiles, invoiceItems, plannedHours]);
  const progress = taskProgress(tasks);
  const customer = customers.find((candidate) => candidate.id === project.customerId) ?? null;

  const reloadProject = useCallback(
    async (record: Project) => {
      setProject(record);
      try {
        await onSaved(record);
      } catch (error) {
        setMessage(failure("Projektliste konnte nicht neu geladen werden", error));
      }
    },
    [onSaved],
  );

  const completion = useProjectCompletion({
    project,
    assignments,
    employees,
    tasks,
    setMessage,
    onDraft: (draft) => setTimeForm(draft),
    onProjectSaved: reloadProject,
  });

  function change(fields: Partial<Project>) {
    setProject((current) => ({ ...current, ...fields }));
  }

  async function save() {
    if (busy) return;
    const lockedText = lockedProjectText(project.status);
    if (lockedText) {
      setMessage(lockedText);
      return;
    }
    if (project.title.trim() === "") {
      setMessage(TITLE_REQUIRED_TEXT);
      return;
    }
    setBusy(true);
    let record: Project;
    try {
      record = await saveEditedProject(project, tasks, {
        isNew: !projects.some((stored) => stored.id === project.id),
        vatRate: standardVatRate,
        // Kept at once: a retry after a failing project save links this
        // quote instead of storing a second one.
        onDraftQuote: (quoteId) => setProject((current) => ({ ...current, quoteId })),
      });
    } catch (error) {
      console.error("Projekt konnte nicht gespeichert werden:", error);
      setMessage(errorText(error) || PROJECT_SAVE_FAILED_TEXT);
      setBusy(false);
      return;
    }
    setBusy(false);
    setMessage("");
    await reloadProject(record);
  }

  // --- time entries ---------------------------------------------------------

  async function reloadTimeEntries() {
    const all = await listTimeEntries();
    if (shownId.current === project.id) setTimeEntries(all.filter((entry) => entry.projectId === project.id));
  }

  function startTimeEntry() {
    if (locked) return setMessage(TIME_TRACKING_LOCKED_TEXT);
    if (active.length === 0) return setMessage(NO_ACTIVE_EMPLOYEE_TEXT);
    setTimeForm(newTimeEntry(active[0].id, project.id));
    setMessage("");
  }

  async function saveTimeForm() {
    if (!timeForm) return;
    if (locked) {
      setTimeForm(null);
      setMessage(TIME_TRACKING_LOCKED_TEXT);
      return;
    }
    const refusal = timeEntryCheckText(timeForm);
    if (refusal) return setMessage(refusal);
    try {
      await saveTimeEntry({ ...timeForm, projectId: project.id, updatedAt: nowIso() });
      await reloadTimeEntries();
    } catch (error) {
      setMessage(failure("Arbeitszeit konnte nicht gespeichert werden", error));
      return;
    }
    setTimeForm(null);
    setMessage("");
  }

  async function removeTimeEntry(entry: TimeEntry) {
    if (locked) return setMessage(TIME_TRACKING_LOCKED_TEXT);
    if (!window.confirm(`Arbeitszeiteintrag von ${entry.employeeName || "Mitarbeiter"} am ${entry.workDate || "—"} wirklich löschen?`)) return;
    try {
      await deleteTimeEntry(entry.id);
      await reloadTimeEntries();
    } catch (error) {
      setMessage(failure("Arbeitszeit konnte nicht gelöscht werden", error));
      return;
    }
    if (timeForm?.id === entry.id) setTimeForm(null);
    setMessage("");
  }

  // --- material usage -------------------------------------------------------

  async function reloadUsages() {
    const [all, allMaterials] = [await listMaterialUsages(), await listMaterials()];
    setMaterials(allMaterials);
    if (shownId.current === project.id) setUsages(all.filter((usage) => usage.projectId === project.id));
  }

  function openUsageForm(materialId: string) {
    if (locked) return setMessage(USAGE_LOCKED_TEXT);
    const now = nowIso();
    const first = usages.find((usage) => usage.materialId === materialId);
    setUsageForm(
      first
        ? { ...first, updatedAt: now }
        : { id: crypto.randomUUID(), materialId, projectId: project.id, usageDate: todayIso(), quantity: 0, note: "", createdAt: now, updatedAt: now },
    );
    setMessage("");
  }

  async function saveUsageForm() {
    if (!usageForm) return;
    if (locked) {
      setUsageForm(null);
      setMessage(USAGE_LOCKED_TEXT);
      return;
    }
    if (Number(usageForm.quantity) < 0) return setMessage(NEGATIVE_QUANTITY_TEXT);
    try {
      await saveMaterialUsage({ ...usageForm, projectId: project.id, updatedAt: nowIso() });
      await reloadUsages();
    } catch (error) {
      setMessage(failure("Materialverbrauch konnte nicht gespeichert werden", error));
      return;
    }
    setUsageForm(null);
    setMessage("");
  }

  async function takeOver() {
    // The "already taken over" check reads the usages shown, which the
    // running take-over has not reloaded yet: a second click meanwhile would
    // record every material (and lower the stock) twice.
    if (takingOver.current) return;
    if (locked) return setMessage(USAGE_LOCKED_TEXT);
    if (hasTakenOver(usages)) return setMessage(ALREADY_TAKEN_OVER_TEXT);
    if (invoiceMaterialList.length === 0) return setMessage(NO_INVOICE_MATERIALS_TEXT);
    if (!window.confirm(TAKE_OVER_QUESTION)) return;
    const invoiceIds = [...new Set(invoiceItems.map((item) => item.invoiceId))];
    takingOver.current = true;
    try {
      await takeOverInvoiceMaterials(project.id, invoiceIds, invoiceMaterialList, todayIso());
      await reloadUsages();
    } catch (error) {
      setMessage(failure("Material aus Rechnung konnte nicht übernommen werden", error));
      return;
    } finally {
      takingOver.current = false;
    }
    setMessage("");
  }

  // --- tasks ----------------------------------------------------------------

  function changeTask(id: string, fields: Partial<ProjectTask>) {
    setTasks((current) => current.map((task) => (task.id === id ? { ...task, ...fields } : task)));
  }

  // --- reports --------------------------------------------------------------

  const buildFigures = () =>
    buildPostCalculationFigures({
      project: { projectNumber: project.projectNumber, title: project.title, quoteNumber: quotes.find((quote) => quote.id === project.quoteId)?.quoteNumber ?? null },
      customer,
      plannedHours,
      plannedMaterials: planned,
      materialUsages: usages,
      materials,
      timeEntries: timeEntryFigures(timeEntries, employees, profiles),
      invoiceItems,
    });
  const buildWorkPlan = () => buildWorkPlanData({ project, customer, customerAddresses: addresses, tasks });

  const quoteOptions = offeredQuotes(quotes, project.customerId);
  const saveButton = !locked && (
    <button type="button" className="primary-button" disabled={busy} onClick={() => void save()}>
      Projekt speichern
    </button>
  );

  return (
    <div className="modal-backdrop">
      <div className="modal project-modal project-editor" role="dialog" aria-modal="true" aria-labelledby="project-editor-title">
        <div className="modal-header">
          <div>
            <h2 id="project-editor-title">{project.title || "Neues Projekt"}</h2>
            <span className="customer-number">{`Projekt Nr. ${project.projectNumber}`}</span>
          </div>
          <button type="button" aria-label="Schließen" title="Schließen" onClick={onClose}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <div className="modal-body">
          <div className="project-editor-actions">
            {saveButton}
            <button type="button" className="secondary-button" onClick={() => onCreateQuote(project)}>
              {project.quoteId ? "Angebot bearbeiten" : "Angebot erstellen"}
            </button>
            <button type="button" className="secondary-button" onClick={() => onCreateInvoice(project)}>
              Rechnung erstellen
            </button>
            <ProjectCompletionButton status={project.status} flow={completion} />
          </div>
          <ErrorAlert message={message} />

          <div className="form-grid">
            <label>
              Kunde
              <select
                value={project.customerId}
                disabled={locked}
                onChange={(event) => change({ customerId: event.target.value, quoteId: null, siteAddressId: null })}
              >
                <option value="">Kunde wählen</option>
                {customers.map((entry) => (
                  <option key={entry.id} value={entry.id}>
                    {customerDisplayName(entry)}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Aus Angebot
              <select
                value={project.quoteId ?? ""}
                disabled={locked}
                onChange={(event) => setProject((current) => chooseQuote(current, quotes.find((quote) => quote.id === event.target.value) ?? null))}
              >
                <option value="">Kein Angebot</option>
                {quoteOptions.map((quote) => (
                  <option key={quote.id} value={quote.id}>
                    {`${quote.quoteNumber} – ${quote.title}`}
                  </option>
                ))}
              </select>
            </label>
            <label className="span-2">
              Projektbezeichnung
              <input value={project.title} disabled={locked} onChange={(event) => change({ title: event.target.value })} />
            </label>
            <label>
              Baustelle
              <select
                value={project.siteAddressId ?? ""}
                disabled={locked}
                onChange={(event) => change({ siteAddressId: event.target.value || null })}
              >
                <option value="">Keine / Kundenadresse</option>
                {addresses.map((address) => (
                  <option key={address.id} value={address.id}>
                    {addressOptionText(address)}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Status
              {locked ? (
                <input value={projectStatusLabel(project.status)} readOnly disabled />
              ) : (
                <select value={project.status} onChange={(event) => change({ status: event.target.value as Project["status"] })}>
                  <option value="planned">Geplant</option>
                  <option value="active">Aktiv</option>
                  <option value="paused">Pausiert</option>
                </select>
              )}
            </label>
            <label>
              Beginn
              <input type="date" value={project.startDate} disabled={locked} onChange={(event) => change({ startDate: event.target.value })} />
            </label>
            <label>
              Geplantes Ende
              <input type="date" value={project.endDate} disabled={locked} onChange={(event) => change({ endDate: event.target.value })} />
            </label>
            <label className="span-2">
              Projektbeschreibung
              <textarea rows={3} value={project.description} disabled={locked} onChange={(event) => change({ description: event.target.value })} />
            </label>
          </div>

          <div className="project-progress nachkalk-progress">
            <div>
              <span>Aufgabenfortschritt</span>
              <strong>{`${progress.done}/${progress.all} erledigt · ${progress.percent}%`}</strong>
            </div>
            <div className="progress-track">
              <div style={{ width: `${progress.percent}%` }} />
            </div>
          </div>

          <section className="project-editor-section" aria-label="Nachkalkulation">
            <div className="section-heading">
              <h3>Nachkalkulation</h3>
              <div className="project-editor-actions">
                <PostCalculationActions buildFigures={buildFigures} onMessage={setMessage} />
                {!locked && (
                  <button type="button" className="secondary-button" onClick={startTimeEntry}>
                    <Plus size={16} aria-hidden="true" />
                    Arbeitszeit erfassen
                  </button>
                )}
              </div>
            </div>
            {invoiceMaterialList.length > 0 && (
              <div className="invoice-materials">
                <h4>Material aus Rechnung</h4>
                {invoiceMaterialList.map((material) => (
                  <div key={material.materialId} className="editor-line">
                    <span>{`${material.name} (${de2(material.quantity)} ${material.unit})`}</span>
                    <strong>{formatEuro(material.cost)}</strong>
                  </div>
                ))}
                <div className="editor-line">
                  <span>Summe Rechnungsmaterial</span>
                  <strong>{formatEuro(figures.invoiceMaterialCost)}</strong>
                </div>
              </div>
            )}
            <div className="editor-figures">
              <Figure label="Arbeitszeit Soll" value={formatHoursText(plannedHours)} />
              <Figure label="Arbeitszeit Ist" value={formatHoursText(figures.actualHours)} />
              <Figure label="Abweichung" value={formatHoursText(figures.deviation)} />
              <Figure label="Zeiteinträge" value={String(timeEntries.length)} />
            </div>
            {timeEntries.map((entry) => (
              <div key={entry.id} className="editor-line time-entry-line" data-time-entry-id={entry.id}>
                <span>
                  <strong>{entry.employeeName}</strong> {entry.workDate}
                </span>
                <span>
                  <span className="editor-label">Arbeitszeit</span>
                  {` ${formatMinutesText(workMinutes(entry.startTime, entry.endTime, entry.breakMinutes))}`}
                </span>
                <span>{`${entry.startTime} – ${entry.endTime}`}</span>
                <span>
                  <span className="editor-label">Pause:</span>
                  {` ${entry.breakMinutes} Min.`}
                </span>
                {!locked && (
                  <span className="user-actions">
                    <button
                      type="button"
                      className="secondary-button"
                      onClick={() => {
                        setTimeForm({ ...entry });
                        setMessage("");
                      }}
                    >
                      Bearbeiten
                    </button>
                    <button type="button" className="secondary-button" onClick={() => void removeTimeEntry(entry)}>
                      Löschen
                    </button>
                  </span>
                )}
              </div>
            ))}
            {timeForm && !locked && (
              <div className="editor-form" aria-label="Arbeitszeit">
                <div className="form-grid">
                  <TimeEntryFields entry={timeForm} employees={active} onChange={setTimeForm} />
                  <label>
                    Berechnete Arbeitszeit
                    <input readOnly value={formatMinutesText(workMinutes(timeForm.startTime, timeForm.endTime, timeForm.breakMinutes))} />
                  </label>
                  <label className="span-2">
                    Hinweis / Tätigkeit
                    <input
                      placeholder="z. B. Streichen der Decken"
                      value={timeForm.note}
                      onChange={(event) => setTimeForm({ ...timeForm, note: event.target.value })}
                    />
                  </label>
                </div>
                <div className="filter-bar">
                  <button type="button" className="secondary-button" onClick={() => setTimeForm(null)}>
                    Abbrechen
                  </button>
                  <button type="button" className="primary-button" onClick={() => void saveTimeForm()}>
                    Arbeitszeit speichern
                  </button>
                </div>
              </div>
            )}
          </section>

          <section className="project-editor-section" aria-label="Materialverbrauch">
            <div className="section-heading">
              <h3>Materialverbrauch</h3>
              {invoiceMaterialList.length > 0 && !locked && (
                <button type="button" className="secondary-button" onClick={() => void takeOver()}>
                  Material aus Rechnung übernehmen
                </button>
              )}
            </div>
            {invoiceMaterialList.length > 0 && (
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
                      {` ${de3(entry.quantity)} ${entry.unit}`}
                    </span>
                    <span>
                      <span className="editor-label">Ist-Kosten</span>
                      {` ${formatEuro(entry.cost)}`}
                    </span>
                    {entry.usages.length === 1 && !locked && (
                      <button type="button" className="secondary-button" onClick={() => openUsageForm(entry.materialId)}>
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
            {!project.quoteId ? (
              <p className="muted">Dieses Projekt ist keinem Angebot zugeordnet.</p>
            ) : planned.length === 0 ? (
              <p className="muted">Im zugeordneten Angebot sind keine kalkulierten Materialien vorhanden.</p>
            ) : (
              planned.map((material) => {
                const first = usages.find((usage) => usage.materialId === material.materialId);
                return (
                  <div key={material.materialId} className="editor-line" data-planned-material-id={material.materialId}>
                    <strong>{material.name}</strong>
                    <span>
                      <span className="editor-label">Soll:</span>
                      {` ${de2(material.plannedQuantity)} ${material.unit}`}
                    </span>
                    <span>
                      <span className="editor-label">Tatsächlich verbraucht</span>
                      {` ${de2(Number(first?.quantity ?? 0))} ${material.unit}`}
                    </span>
                    {!locked && (
                      <button type="button" className="secondary-button" onClick={() => openUsageForm(material.materialId)}>
                        Ist-Menge eingeben
                      </button>
                    )}
                  </div>
                );
              })
            )}
            {usageForm && !locked && (
              <div className="editor-form" aria-label="Ist-Menge">
                <label>
                  Tatsächlich verbrauchte Menge
                  <input
                    type="number"
                    step={0.01}
                    min={0}
                    autoFocus
                    value={usageForm.quantity === 0 ? "" : usageForm.quantity}
                    onChange={(event) => setUsageForm({ ...usageForm, quantity: event.target.value === "" ? 0 : Number(event.target.value) })}
                  />
                </label>
                <div className="filter-bar">
                  <button type="button" className="secondary-button" onClick={() => setUsageForm(null)}>
                    Abbrechen
                  </button>
                  <button type="button" className="primary-button" onClick={() => void saveUsageForm()}>
                    Ist-Menge speichern
                  </button>
                </div>
              </div>
            )}
          </section>

          <section className="project-editor-section" aria-label="Aufgaben & Arbeitsschritte">
            <div className="section-heading">
              <h3>
                <ListChecks size={18} aria-hidden="true" /> Aufgaben & Arbeitsschritte
              </h3>
              <div className="project-editor-actions">
                <WorkPlanPdfButton buildData={buildWorkPlan} hasTasks={tasks.length > 0} onMessage={setMessage} />
                {!locked && (
                  <button type="button" className="secondary-button" onClick={() => setTasks((current) => [...current, newTask()])}>
                    <Plus size={16} aria-hidden="true" />
                    Aufgabe
                  </button>
                )}
              </div>
            </div>
            {tasks.length === 0 ? (
              <p className="muted">Noch keine Aufgaben vorhanden.</p>
            ) : (
              tasks.map((task, index) => (
                <div key={task.id} className="task-card" data-task-id={task.id}>
                  <input
                    type="checkbox"
                    className="task-check"
                    aria-label="Erledigt"
                    checked={task.done}
                    disabled={locked}
                    onChange={(event) => changeTask(task.id, { done: event.target.checked })}
                  />
                  <div className="task-main">
                    <input
                      className="task-title"
                      placeholder={`Aufgabe ${index + 1}`}
                      value={task.title}
                      disabled={locked}
                      onChange={(event) => changeTask(task.id, { title: event.target.value })}
                    />
                    <textarea
                      rows={2}
                      placeholder="Beschreibung / Hinweise"
                      value={task.description}
                      disabled={locked}
                      onChange={(event) => changeTask(task.id, { description: event.target.value })}
                    />
                  </div>
                  <label className="hours-field">
                    Std.
                    <input
                      type="number"
                      step={0.5}
                      min={0}
                      value={task.plannedHours === 0 ? "" : task.plannedHours}
                      disabled={locked}
                      onChange={(event) => changeTask(task.id, { plannedHours: Math.max(0, Number(event.target.value) || 0) })}
                    />
                  </label>
                  {!locked && (
                    <button
                      type="button"
                      aria-label="Aufgabe entfernen"
                      title="Aufgabe entfernen"
                      onClick={() => setTasks((current) => current.filter((candidate) => candidate.id !== task.id))}
                    >
                      <Trash2 size={17} aria-hidden="true" />
                    </button>
                  )}
                </div>
              ))
            )}
          </section>

          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={onClose}>
              Schließen
            </button>
            {saveButton}
          </div>
        </div>
      </div>
      {completion.dialogs}
    </div>
  );
}
