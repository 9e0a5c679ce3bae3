import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";
import { ErrorAlert, ModalHeader } from "../../components/pageParts";
import type { Customer } from "../customers/customers";
import type { Quote } from "../quotes/quotes";
import { listLaborRateProfiles, type LaborRateProfile } from "../services/laborRates";
import type { Employee, ProjectAssignment } from "./employees";
import { useProjectCompletion } from "./projectCompletionFlow";
import { editorFailureText, invoiceMaterials, loadEditorMaterials, loadProjectEditorData, type PlannedMaterial, type ProjectEditorData } from "./projectEditor";
import { ProjectEditorActions, SaveProjectButton, useProjectSave } from "./ProjectEditorActions";
import { ProjectHeadForm, useCustomerAddresses } from "./ProjectHeadForm";
import { projectKeyFigures } from "./ProjectKeyFigures";
import { ProjectMaterialUsageSection, useProjectMaterialUsage } from "./ProjectMaterialUsage";
import { buildPostCalculationFigures, buildWorkPlanData, timeEntryFigures } from "./projectReports";
import { PostCalculationActions } from "./projectReportActions";
import { ProjectTasksSection, TaskProgressBar } from "./ProjectTasks";
import { ProjectTimeEntriesSection, useProjectTimeEntries } from "./ProjectTimeEntries";
import { isProjectReadOnly, type Project, type ProjectTask } from "./projects";

// The large dialog of the projects page in which one project is created,
// edited and followed up. Changes stay in the editor until "Projekt
// speichern"; time entries, usages and the take-over are stored at once.
// Every failure stands in the dialog's message line as "prefix: cause".
// The editor loads the project's data and hands each section its part.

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

export function ProjectEditor(props: ProjectEditorProps) {
  const { projects, quotes, customers, employees, standardVatRate, onSaved, onClose, onCreateQuote, onCreateInvoice } = props;
  const [project, setProject] = useState<Project>(() => ({ ...props.project }));
  const [tasks, setTasks] = useState<ProjectTask[]>([]);
  const [assignments, setAssignments] = useState<ProjectAssignment[]>([]);
  const [invoiceItems, setInvoiceItems] = useState<ProjectEditorData["invoiceItems"]>([]);
  const [plannedHours, setPlannedHours] = useState(0);
  const [planned, setPlanned] = useState<PlannedMaterial[]>([]);
  const [profiles, setProfiles] = useState<LaborRateProfile[]>([]);
  const [message, setMessage] = useState("");
  // The project and its tasks as loaded or last stored: what closing compares.
  const [storedProject, setStoredProject] = useState<Project>(() => ({ ...props.project }));
  const [storedTasks, setStoredTasks] = useState<ProjectTask[]>([]);
  const [dataLoaded, setDataLoaded] = useState(false);

  const locked = isProjectReadOnly(project.status);
  const openedId = props.project.id;
  // Loads that answer after the editor moved to another project are dropped.
  const shownId = useRef(openedId);
  shownId.current = project.id;
  const stillShown = useCallback((projectId: string) => shownId.current === projectId, []);

  const invoiceMaterialList = useMemo(() => invoiceMaterials(invoiceItems), [invoiceItems]);
  const time = useProjectTimeEntries({ projectId: project.id, locked, employees, setMessage, stillShown });
  const usage = useProjectMaterialUsage({
    projectId: project.id,
    locked,
    invoiceItems,
    invoiceMaterials: invoiceMaterialList,
    planned,
    setMessage,
    stillShown,
  });

  useEffect(() => {
    setProject({ ...props.project });
    setStoredProject({ ...props.project });
    setStoredTasks([]);
    setDataLoaded(false);
    time.setForm(null);
    usage.setForm(null);
    setMessage("");
    let current = true;
    void (async () => {
      try {
        const data = await loadProjectEditorData(props.project);
        if (!current) return;
        setTasks(data.tasks);
        setStoredTasks(data.tasks);
        setAssignments(data.assignments);
        time.setEntries(data.timeEntries);
        usage.setUsages(data.usages);
        setInvoiceItems(data.invoiceItems);
        setPlannedHours(data.plannedHours);
        setPlanned(data.plannedMaterials);
        setDataLoaded(true);
        const [looked, loadedProfiles] = await Promise.all([loadEditorMaterials(data.plannedMaterials, data.usages), listLaborRateProfiles()]);
        if (!current) return;
        usage.setMaterials(looked);
        setProfiles(loadedProfiles);
      } catch (error) {
        if (current) setMessage(editorFailureText("Projektdaten konnten nicht geladen werden", error));
      }
    })();
    return () => {
      current = false;
    };
    // Opening is keyed by the project's id: a new copy of the same record
    // from the page's reload must not throw away the edits.
  }, [openedId]);

  const addresses = useCustomerAddresses(project.customerId, setMessage);
  const figures = useMemo(
    () =>
      projectKeyFigures({
        timeEntries: time.entries,
        usages: usage.usages,
        invoiceItems,
        invoiceMaterials: invoiceMaterialList,
        employees,
        profiles,
        plannedHours,
      }),
    [time.entries, usage.usages, invoiceMaterialList, employees, profiles, invoiceItems, plannedHours],
  );
  const customer = customers.find((candidate) => candidate.id === project.customerId) ?? null;

  const reloadProject = useCallback(
    async (record: Project) => {
      setProject(record);
      setStoredProject(record);
      try {
        await onSaved(record);
      } catch (error) {
        setMessage(editorFailureText("Projektliste konnte nicht neu geladen werden", error));
      }
    },
    [onSaved],
  );

  const completion = useProjectCompletion({
    project,
    assignments,
    employees,
    tasks,
    loaded: dataLoaded,
    setMessage,
    onDraft: time.setForm,
    onProjectSaved: reloadProject,
  });

  const saving = useProjectSave({
    project,
    tasks,
    loaded: dataLoaded,
    isNew: !projects.some((stored) => stored.id === project.id),
    vatRate: standardVatRate,
    onDraftQuote: (quoteId) => setProject((current) => ({ ...current, quoteId })),
    setMessage,
    onSaved: async (record) => {
      setStoredTasks(tasks);
      await reloadProject(record);
    },
  });

  const unsaved = useUnsavedChanges({
    dirty: () => saving.problems.first() !== null || !sameEntries(storedProject, project) || !sameEntries(storedTasks, tasks),
    save: saving.save,
    what: `Projekt Nr. ${project.projectNumber}`,
  });
  // The open time and quantity forms store on their own, so each asks for itself.
  const close = () => {
    void (async () => {
      for (const guard of [time.unsaved, usage.unsaved, unsaved]) if (!(await guard.confirmLeave())) return;
      onClose();
    })();
  };

  const buildFigures = () =>
    buildPostCalculationFigures({
      project: { projectNumber: project.projectNumber, title: project.title, quoteNumber: quotes.find((quote) => quote.id === project.quoteId)?.quoteNumber ?? null },
      customer,
      plannedHours,
      plannedMaterials: planned,
      materialUsages: usage.usages,
      materials: usage.materials,
      timeEntries: timeEntryFigures(time.entries, employees, profiles),
      invoiceItems,
    });
  const buildWorkPlan = () => buildWorkPlanData({ project, customer, customerAddresses: addresses, tasks });

  return (
    <div className="modal-backdrop">
      <div className="modal project-modal project-editor" role="dialog" aria-modal="true" aria-labelledby="project-editor-title">
        <ModalHeader titleId="project-editor-title" title={project.title || "Neues Projekt"} subtitle={`Projekt Nr. ${project.projectNumber}`} onClose={close} />
        <div className="modal-body">
          <ProjectEditorActions
            project={project}
            locked={locked}
            saving={saving}
            completion={completion}
            onCreateQuote={onCreateQuote}
            onCreateInvoice={onCreateInvoice}
          />
          <ErrorAlert message={message} problems={[saving.problems, time.problems, usage.problems]} />

          <ProjectHeadForm project={project} customers={customers} quotes={quotes} addresses={addresses} locked={locked} onChange={setProject} problems={saving.problems} />
          <TaskProgressBar tasks={tasks} />

          <ProjectTimeEntriesSection
            time={time}
            locked={locked}
            plannedHours={plannedHours}
            figures={figures}
            invoiceMaterials={invoiceMaterialList}
            reportActions={<PostCalculationActions buildFigures={buildFigures} onMessage={setMessage} />}
            setMessage={setMessage}
          />
          <ProjectMaterialUsageSection
            usage={usage}
            locked={locked}
            hasQuote={Boolean(project.quoteId)}
            planned={planned}
            invoiceMaterials={invoiceMaterialList}
            figures={figures}
          />
          <ProjectTasksSection tasks={tasks} setTasks={setTasks} locked={locked} buildWorkPlan={buildWorkPlan} setMessage={setMessage} problems={saving.problems} />

          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={close}>
              Schließen
            </button>
            {!locked && <SaveProjectButton saving={saving} />}
          </div>
        </div>
      </div>
      {completion.dialogs}
      {time.unsaved.prompt}
      {usage.unsaved.prompt}
      {unsaved.prompt}
    </div>
  );
}
