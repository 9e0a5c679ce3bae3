import { Plus, Printer, Trash2, UserRound } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ErrorAlert, ModalHeader } from "../../components/pageParts";
import { listPrinters, printHtml } from "../../documents/printerCommands";
import { errorText } from "../../lib/errorText";
import { formatHoursText, nowIso, todayIso, addDays } from "../../lib/format";
import { deleteProjectAssignment, listProjectAssignments, saveProjectAssignment, type Employee, type ProjectAssignment } from "./employees";
import { budgetState } from "./hourRules";
import {
  buildWeekPlanHtml,
  choosePlanningPrinter,
  clampPlannedHours,
  formatWeekStart,
  formatWeekdayDate,
  loadProjectBudgets,
  projectLabel,
  storePlanningPrinter,
  storedPlanningPrinter,
  weekDays,
  weekStart,
  type ProjectBudgets,
} from "./planning";
import { listProjects, type Project } from "./projects";
import { DateField } from "../../components/DateField";
import { NumberField } from "../../components/NumberField";
import { useFieldProblems, type FieldProblems } from "../../components/fieldProblems";
import { IncompleteSumsNote, shownFigure, useFormFigures, type FigureInput } from "../../components/refusedFigures";
import { sameEntries, useUnsavedChanges } from "../../components/unsavedChanges";

// The weekly deployment plan: one row per active employee, one column per
// day. While an assignment is edited the dialog weighs the project's planned
// hours against the hours its quote calculates. The printer chosen here is
// remembered in the web view's local storage.

export interface PlanningPageProps {
  // The root's staff list, read afresh when the page is opened.
  employees: Employee[];
  confirm?: (text: string) => boolean;
  alert?: (text: string) => void;
}

interface EditedAssignment {
  assignment: ProjectAssignment;
}

export function PlanningPage({
  employees,
  confirm = (text) => window.confirm(text),
  alert = (text) => window.alert(text),
}: PlanningPageProps) {
  const [projects, setProjects] = useState<Project[]>([]);
  const [assignments, setAssignments] = useState<ProjectAssignment[]>([]);
  const [budgets, setBudgets] = useState<ProjectBudgets>(new Map());
  const [monday, setMonday] = useState(() => weekStart(todayIso()));
  const [edited, setEdited] = useState<EditedAssignment | null>(null);
  // The assignment as the dialog opened it, to tell typed entries from none.
  const [openedAssignment, setOpenedAssignment] = useState<ProjectAssignment | null>(null);
  const formProblems = useFieldProblems();
  const [printers, setPrinters] = useState<string[]>([]);
  const [printer, setPrinter] = useState("");
  const [message, setMessage] = useState("");
  const [dialogMessage, setDialogMessage] = useState("");
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const activeEmployees = useMemo(() => employees.filter((employee) => employee.status === "active"), [employees]);
  const days = useMemo(() => weekDays(monday), [monday]);

  // Projects, then assignments, then budgets, then printers; the printer
  // found here is not written back, only a choice or a refresh stores one.
  useEffect(() => {
    void (async () => {
      let projectList: Project[] = [];
      try {
        projectList = await listProjects();
        if (!mounted.current) return;
        setProjects(projectList);
        const assignmentList = await listProjectAssignments();
        if (!mounted.current) return;
        setAssignments(assignmentList);
        const loaded = await loadProjectBudgets(projectList);
        if (!mounted.current) return;
        setBudgets(loaded);
      } catch (error) {
        console.error("Einsatzplanung laden fehlgeschlagen:", error);
        if (mounted.current) setMessage(`Einsatzplanung konnte nicht geladen werden: ${errorText(error)}`);
      }
      try {
        const names = await listPrinters();
        if (!mounted.current) return;
        setPrinters(names);
        setPrinter(choosePlanningPrinter(names, storedPlanningPrinter()));
      } catch (error) {
        console.error("Druckerliste konnte nicht geladen werden:", error);
        if (mounted.current) setMessage((current) => current || `Drucker konnten nicht geladen werden: ${errorText(error)}`);
      }
    })();
  }, []);

  const reloadAssignments = useCallback(async () => {
    const fresh = await listProjectAssignments();
    if (mounted.current) setAssignments(fresh);
  }, []);

  async function refreshPrinters() {
    try {
      const names = await listPrinters();
      const chosen = choosePlanningPrinter(names, printer);
      setPrinters(names);
      setPrinter(chosen);
      storePlanningPrinter(chosen);
      setMessage("");
    } catch (error) {
      console.error("Druckerliste konnte nicht geladen werden:", error);
      setMessage(`Drucker konnten nicht geladen werden: ${errorText(error)}`);
    }
  }

  function choosePrinter(name: string) {
    setPrinter(name);
    storePlanningPrinter(name);
  }

  const canPlan = activeEmployees.length > 0 && projects.length > 0;

  function planNew(employeeId?: string, workDate?: string) {
    if (!canPlan) return;
    const now = nowIso();
    const project = projects.find((candidate) => candidate.status === "active") ?? projects[0];
    const assignment: ProjectAssignment = {
      id: crypto.randomUUID(),
      projectId: project.id,
      employeeId: employeeId ?? activeEmployees[0].id,
      workDate: workDate ?? monday,
      plannedHours: 8,
      note: "",
      createdAt: now,
      updatedAt: now,
    };
    setEdited({ assignment });
    setOpenedAssignment(assignment);
    setDialogMessage("");
  }

  function openAssignment(assignment: ProjectAssignment) {
    setEdited({ assignment: { ...assignment } });
    setOpenedAssignment(assignment);
    setDialogMessage("");
  }

  function change(fields: Partial<ProjectAssignment>) {
    setEdited((current) => (current ? { ...current, assignment: { ...current.assignment, ...fields } } : current));
  }

  async function save(): Promise<boolean> {
    if (!edited) return true;
    const refusal = formProblems.showFirst();
    if (refusal) {
      setDialogMessage(refusal);
      return false;
    }
    try {
      await saveProjectAssignment({
        ...edited.assignment,
        // Rows written before the field kept to the day may lie outside it.
        plannedHours: clampPlannedHours(edited.assignment.plannedHours),
        updatedAt: nowIso(),
      });
      await reloadAssignments();
      if (!mounted.current) return true;
      setEdited(null);
      setMessage("");
      return true;
    } catch (error) {
      console.error("Einsatz speichern fehlgeschlagen:", error);
      if (mounted.current) setDialogMessage(`Einsatz konnte nicht gespeichert werden: ${errorText(error)}`);
      return false;
    }
  }

  const unsaved = useUnsavedChanges({
    dirty: () => edited !== null && (formProblems.first() !== null || !sameEntries(openedAssignment, edited.assignment)),
    save,
    what: "diesem Einsatz",
  });
  const closeDialog = () => {
    void unsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) setEdited(null);
    });
  };

  async function remove() {
    if (!edited || !confirm("Einsatz wirklich löschen?")) return;
    try {
      await deleteProjectAssignment(edited.assignment.id);
      await reloadAssignments();
      if (!mounted.current) return;
      setEdited(null);
      setMessage("");
    } catch (error) {
      console.error("Einsatz löschen fehlgeschlagen:", error);
      if (mounted.current) setDialogMessage(`Einsatz konnte nicht gelöscht werden: ${errorText(error)}`);
    }
  }

  async function printWeek() {
    alert("Druckfunktion gestartet");
    const html = buildWeekPlanHtml(monday, assignments, employees, projects);
    if (!printer) {
      alert("Kein Drucker gefunden");
      return;
    }
    try {
      await printHtml(printer, html, 1, "portrait", {});
    } catch (error) {
      console.error("Einsatzplanung drucken fehlgeschlagen:", error);
      if (mounted.current) alert(errorText(error));
    }
  }

  return (
    <div className="planning-page">
      <div className="page-heading">
        <div>
          <h1>Einsatzplanung</h1>
          <p>Mitarbeiter den Projekten und Baustellen zuordnen.</p>
        </div>
        <div className="planning-actions">
          <select aria-label="Drucker" value={printer} onChange={(event) => choosePrinter(event.target.value)}>
            {printers.length === 0 ? (
              <option value="">Keine Drucker</option>
            ) : (
              printers.map((name, index) => (
                <option key={`${index}:${name}`} value={name}>
                  {name}
                </option>
              ))
            )}
          </select>
          <button type="button" className="secondary-button" title="Druckerliste aktualisieren" aria-label="Druckerliste aktualisieren" onClick={() => void refreshPrinters()}>
            🔄
          </button>
          <button type="button" className="secondary-button" onClick={() => void printWeek()}>
            <Printer size={17} aria-hidden="true" />
            Einsatzplanung drucken
          </button>
          <button type="button" className="primary-button" disabled={!canPlan} onClick={() => planNew()}>
            <Plus size={17} aria-hidden="true" />
            Einsatz planen
          </button>
        </div>
      </div>

      <ErrorAlert message={message} />
      {activeEmployees.length === 0 ? (
        <div className="info-box">Bitte zuerst mindestens einen aktiven Mitarbeiter anlegen.</div>
      ) : projects.length === 0 ? (
        <div className="info-box">Bitte zuerst mindestens ein Projekt anlegen.</div>
      ) : null}

      <div className="planning-week-bar">
        <button type="button" className="secondary-button" onClick={() => setMonday((current) => addDays(current, -7))}>
          ← Vorige Woche
        </button>
        <strong>Woche ab {formatWeekStart(monday)}</strong>
        <button type="button" className="secondary-button" onClick={() => setMonday((current) => addDays(current, 7))}>
          Nächste Woche →
        </button>
      </div>

      <div className="table-card planning-grid-card">
        <table className="planning-grid">
          <thead>
            <tr>
              <th>Mitarbeiter</th>
              {days.map((day) => (
                <th key={day}>{formatWeekdayDate(day)}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {activeEmployees.map((employee) => (
              <tr key={employee.id} data-employee-id={employee.id}>
                <td>
                  <div className="planning-employee">
                    <UserRound size={17} aria-hidden="true" />
                    <div>
                      <strong>
                        {employee.firstName} {employee.lastName}
                      </strong>
                      <small>{employee.role || "Mitarbeiter"}</small>
                    </div>
                  </div>
                </td>
                {days.map((day) => (
                  <td key={day} className="planning-cell" data-day={day}>
                    {assignments
                      .filter((assignment) => assignment.employeeId === employee.id && assignment.workDate === day)
                      .map((assignment) => (
                        <button key={assignment.id} type="button" className="planning-chip" onClick={() => openAssignment(assignment)}>
                          <span>{assignment.projectName ?? projectLabel(projects.find((p) => p.id === assignment.projectId))}</span>
                          <small>{formatHoursText(assignment.plannedHours)}</small>
                        </button>
                      ))}
                    <button
                      type="button"
                      className="planning-add"
                      title="Einsatz planen"
                      aria-label={`Einsatz am ${day} planen`}
                      disabled={!canPlan}
                      onClick={() => planNew(employee.id, day)}
                    >
                      +
                    </button>
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>

      {edited && (
        <AssignmentDialog
          edited={edited}
          activeEmployees={activeEmployees}
          projects={projects}
          assignments={assignments}
          budget={budgets.get(edited.assignment.projectId) ?? null}
          message={dialogMessage}
          onChange={change}
          problems={formProblems}
          onSave={() => void save()}
          onDelete={() => void remove()}
          onClose={closeDialog}
        />
      )}
      {unsaved.prompt}
    </div>
  );
}

interface AssignmentDialogProps {
  edited: EditedAssignment;
  activeEmployees: readonly Employee[];
  projects: readonly Project[];
  assignments: readonly ProjectAssignment[];
  budget: number | null;
  message: string;
  onChange: (fields: Partial<ProjectAssignment>) => void;
  problems: FieldProblems;
  onSave: () => void;
  onDelete: () => void;
  onClose: () => void;
}

const PLANNED_HOURS: FigureInput = { id: "assignment-planned-hours", label: "Geplante Stunden" };

function AssignmentDialog({
  edited,
  activeEmployees,
  projects,
  assignments,
  budget,
  message,
  onChange,
  problems,
  onSave,
  onDelete,
  onClose,
}: AssignmentDialogProps) {
  const { assignment } = edited;
  const state = budgetState(budget, assignments, { id: assignment.id, projectId: assignment.projectId, plannedHours: assignment.plannedHours });
  // The hours planned in all are not counted from a refused entry.
  const figures = useFormFigures(problems, [PLANNED_HOURS]);
  const totalHours = figures.of(state.totalHours, [PLANNED_HOURS]);
  const remaining = totalHours === null ? null : state.remainingHours;
  return (
    <div className="modal-backdrop">
      <div className="modal planning-modal" role="dialog" aria-modal="true" aria-labelledby="planning-dialog-title">
        <ModalHeader titleId="planning-dialog-title" title="Einsatz planen" subtitle="Mitarbeiter und Projekt zuordnen" onClose={onClose} />
        <div className="modal-body form-body">
          <ErrorAlert message={message} problems={problems} />
          <div className="form-grid">
            <label>
              Mitarbeiter
              <select value={assignment.employeeId} onChange={(event) => onChange({ employeeId: event.target.value })}>
                {activeEmployees.map((employee) => (
                  <option key={employee.id} value={employee.id}>
                    {employee.firstName} {employee.lastName}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Projekt
              <select value={assignment.projectId} onChange={(event) => onChange({ projectId: event.target.value })}>
                {projects.map((project) => (
                  <option key={project.id} value={project.id}>
                    {projectLabel(project)}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Datum
              <DateField label="Datum" required value={assignment.workDate} onChange={(workDate) => onChange({ workDate })} problems={problems} />
            </label>
            <label>
              Geplante Stunden
              <NumberField
                {...PLANNED_HOURS}
                min={0}
                max={24}
                decimals={2}
                zeroAsEmpty
                problems={problems}
                value={assignment.plannedHours}
                onChange={(plannedHours) => onChange({ plannedHours: plannedHours ?? 0 })}
              />
            </label>
          </div>
          <div className="planning-hours-panel">
            <div className="planning-hours-row">
              <span>Kalkulierte Projektstunden</span>
              <strong>{budget === null ? "Nicht verfügbar" : formatHoursText(budget)}</strong>
            </div>
            <div className="planning-hours-row">
              <span>Verplante Stunden (alle Mitarbeiter)</span>
              <strong>{shownFigure(totalHours, formatHoursText)}</strong>
            </div>
            {totalHours === null && budget !== null && (
              <div className="planning-hours-row">
                <span>Verbleibende Stunden</span>
                <strong>{shownFigure(null, formatHoursText)}</strong>
              </div>
            )}
            {remaining !== null && (
              <div className="planning-hours-row">
                <span>Verbleibende Stunden</span>
                <strong>
                  {formatHoursText(Math.abs(remaining))}
                  {remaining < 0 ? " überschritten" : ""}
                </strong>
              </div>
            )}
            {state.exceeded && remaining !== null && (
              <div className="planning-hours-warning" role="alert">
                ⚠ Stundenbudget überschritten! +{formatHoursText(Math.abs(remaining))}
              </div>
            )}
            {budget === null && <small>Für dieses Projekt ist kein Angebot mit kalkulierten Stunden hinterlegt.</small>}
            <IncompleteSumsNote note={figures.incomplete} />
          </div>
          <div className="form-grid">
            <label className="span-2">
              Hinweis
              <textarea rows={3} value={assignment.note} onChange={(event) => onChange({ note: event.target.value })} />
            </label>
          </div>
          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={onDelete}>
              <Trash2 size={17} aria-hidden="true" />
              Löschen
            </button>
            <button type="button" className="secondary-button" onClick={onClose}>
              Abbrechen
            </button>
            <button type="button" className="primary-button" onClick={onSave}>
              Einsatz speichern
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
