import { Clock, List, Pencil, Plus, Trash2 } from "lucide-react";
import { NumberField } from "../../components/NumberField";
import { useFieldProblems, type FieldProblems } from "../../components/fieldProblems";
import { IncompleteSumsNote, shownFigure, UNSHOWN_FIGURE, useFormFigures, type FigureInput } from "../../components/refusedFigures";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ListTable, rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import { ErrorAlert, ModalHeader } from "../../components/pageParts";
import { errorText } from "../../lib/errorText";
import { formatDisplayDate, formatMinutesText, nowIso, todayIso } from "../../lib/format";
import type { Employee } from "./employees";
import { timeEntryCheckText, workMinutes } from "./hourRules";
import { listProjects, type Project } from "./projects";
import { deleteTimeEntry, listTimeEntries, NO_PROJECT_NAME, saveTimeEntry, type TimeEntry } from "./timeEntries";
import { ListSearch } from "../../components/ListSearch";
import { DateField } from "../../components/DateField";

// Every recorded working time of all employees and projects: figures and a
// searchable list, and a form to record, edit and delete entries. Unlike the
// project editor this page records on completed and archived projects too.

export const NO_ACTIVE_EMPLOYEE_TEXT = "Bitte zuerst einen aktiven Mitarbeiter anlegen.";
const EMPTY_AVERAGE = "0:00 Std.";
const de = (value: number) => value.toLocaleString("de-DE");

export function activeEmployees(employees: readonly Employee[]): Employee[] {
  return employees.filter((employee) => employee.status === "active");
}

// The stored date form is searched, so "2025-03" finds March and "03.2025" nothing.
export function matchingTimeEntries(entries: readonly TimeEntry[], search: string): TimeEntry[] {
  const needle = search.toLowerCase();
  if (needle === "") return [...entries];
  return entries.filter((entry) =>
    [entry.employeeName ?? "", entry.projectName ?? "", entry.workDate, entry.note].join(" ").toLowerCase().includes(needle),
  );
}

export interface TimeFigures {
  totalMinutes: number;
  count: number;
  averageText: string;
}

export function timeFigures(entries: readonly TimeEntry[]): TimeFigures {
  let totalMinutes = 0;
  for (const entry of entries) totalMinutes += workMinutes(entry.startTime, entry.endTime, entry.breakMinutes);
  const count = entries.length;
  return {
    totalMinutes,
    count,
    averageText: count === 0 ? EMPTY_AVERAGE : formatMinutesText(Math.round(totalMinutes / count)),
  };
}

// A fresh entry: the first active employee, the given project, today 08:00–16:30 with 30 minutes' break.
export function newTimeEntry(employeeId: string, projectId: string | null): TimeEntry {
  const now = nowIso();
  return {
    id: crypto.randomUUID(),
    employeeId,
    projectId,
    projectAssignmentId: null,
    workDate: todayIso(),
    startTime: "08:00",
    endTime: "16:30",
    breakMinutes: 30,
    note: "",
    createdAt: now,
    updatedAt: now,
  };
}

const entryRowKey = (entry: TimeEntry) => entry.id;
const entryRowAttributes = (entry: TimeEntry) => ({ "data-time-entry-id": entry.id });

function entryColumns(onEdit: (entry: TimeEntry) => void, onDelete: (entry: TimeEntry) => void): ListTableColumn<TimeEntry>[] {
  return [
    { header: "Datum", width: "130px", cell: (entry) => formatDisplayDate(entry.workDate) },
    { header: "Mitarbeiter", cell: (entry) => <strong>{entry.employeeName}</strong>, title: (entry) => entry.employeeName ?? "" },
    {
      header: "Projekt",
      cell: (entry) => entry.projectName || NO_PROJECT_NAME,
      title: (entry) => entry.projectName || NO_PROJECT_NAME,
    },
    { header: "Beginn", width: "80px", cell: (entry) => entry.startTime },
    { header: "Ende", width: "80px", cell: (entry) => entry.endTime },
    { header: "Pause", width: "90px", cell: (entry) => `${entry.breakMinutes} Min.` },
    {
      header: "Arbeitszeit",
      width: "150px",
      cell: (entry) => <strong>{formatMinutesText(workMinutes(entry.startTime, entry.endTime, entry.breakMinutes))}</strong>,
    },
    rowActionsColumn<TimeEntry>("100px", [
      { label: "Bearbeiten", icon: Pencil, run: onEdit },
      { label: "Löschen", icon: Trash2, run: onDelete },
    ]),
  ];
}

// The form fields one time entry shares between this page and the project editor.
const BREAK: FigureInput = { id: "time-entry-break", label: "Pause (Minuten)" };

// An entry's working time as its form shows it: none while the break holds a
// text it could not read.
export function useShownWorkMinutes(problems: FieldProblems, entry: Pick<TimeEntry, "startTime" | "endTime" | "breakMinutes"> | null) {
  const figures = useFormFigures(problems, [BREAK]);
  return {
    minutes: entry && figures.of(workMinutes(entry.startTime, entry.endTime, entry.breakMinutes), [BREAK]),
    breakShown: figures.refused(BREAK) ? UNSHOWN_FIGURE : `${entry?.breakMinutes || 0}`,
    incomplete: <IncompleteSumsNote note={figures.incomplete} />,
  };
}

export function TimeEntryFields({
  entry,
  employees,
  onChange,
  projectField,
  problems,
}: {
  entry: TimeEntry;
  employees: readonly Employee[];
  onChange: (entry: TimeEntry) => void;
  // Asked by the form's save before it stores.
  problems: FieldProblems;
  // Shown right after the employee where the form lets the project be chosen.
  projectField?: ReactNode;
}) {
  const set = (fields: Partial<TimeEntry>) => onChange({ ...entry, ...fields });
  // A stored entry of an employee no longer offered keeps him as its choice:
  // without his option the field would show the first active employee while
  // the entry stays his.
  const ownEmployeeOffered = employees.some((employee) => employee.id === entry.employeeId);
  return (
    <>
      <label>
        Mitarbeiter
        <select value={entry.employeeId} onChange={(event) => set({ employeeId: event.target.value })}>
          {employees.map((employee) => (
            <option key={employee.id} value={employee.id}>
              {`${employee.firstName} ${employee.lastName}`}
            </option>
          ))}
          {!ownEmployeeOffered && entry.employeeId !== "" && <option value={entry.employeeId}>{entry.employeeName || entry.employeeId}</option>}
        </select>
      </label>
      {projectField}
      <label>
        Datum
        <DateField label="Datum" required value={entry.workDate} onChange={(workDate) => set({ workDate })} problems={problems} />
      </label>
      <label>
        Pause (Minuten)
        <NumberField
          key={entry.id}
          {...BREAK}
          min={0}
          max={24 * 60}
          decimals={0}
          zeroAsEmpty
          problems={problems}
          value={entry.breakMinutes}
          onChange={(minutes) => set({ breakMinutes: minutes ?? 0 })}
        />
      </label>
      <label>
        Beginn
        <input type="time" value={entry.startTime} onChange={(event) => set({ startTime: event.target.value })} />
      </label>
      <label>
        Ende
        <input type="time" value={entry.endTime} onChange={(event) => set({ endTime: event.target.value })} />
      </label>
    </>
  );
}

function TimeEntryDialog({
  entry,
  employees,
  projects,
  message,
  busy,
  onChange,
  onSave,
  onClose,
  problems,
}: {
  entry: TimeEntry;
  employees: readonly Employee[];
  projects: readonly Project[];
  problems: FieldProblems;
  message: string;
  busy: boolean;
  onChange: (entry: TimeEntry) => void;
  onSave: () => void;
  onClose: () => void;
}) {
  const { minutes, breakShown, incomplete } = useShownWorkMinutes(problems, entry);
  return (
    <div className="modal-backdrop">
      <div className="modal time-modal" role="dialog" aria-modal="true" aria-labelledby="time-entry-title">
        <ModalHeader titleId="time-entry-title" title="Arbeitszeit erfassen" subtitle="Arbeitszeit und Projektzuordnung" onClose={onClose} />
        <div className="modal-body">
          <ErrorAlert message={message} problems={problems} />
          <div className="form-grid">
            <TimeEntryFields
              problems={problems}
              entry={entry}
              employees={employees}
              onChange={onChange}
              projectField={
                <label>
                  Projekt
                  <select
                    value={entry.projectId ?? ""}
                    onChange={(event) => onChange({ ...entry, projectId: event.target.value || null })}
                  >
                    <option value="">{NO_PROJECT_NAME}</option>
                    {projects.map((project) => (
                      <option key={project.id} value={project.id}>
                        {`${project.projectNumber} – ${project.title}`}
                      </option>
                    ))}
                  </select>
                </label>
              }
            />
            <label className="span-2">
              Hinweis / Tätigkeit
              <textarea
                rows={3}
                placeholder="z. B. Streichen der Decken"
                value={entry.note}
                onChange={(event) => onChange({ ...entry, note: event.target.value })}
              />
            </label>
          </div>
          <div className="time-preview">
            <Clock size={20} aria-hidden="true" />
            <div>
              <span>Berechnete Arbeitszeit</span>
              <strong>{shownFigure(minutes, formatMinutesText)}</strong>
            </div>
            <small>{`${entry.startTime || "—"} bis ${entry.endTime || "—"} · ${breakShown} Min. Pause`}</small>
          </div>
          {incomplete}
          <div className="modal-footer">
            <button type="button" className="secondary-button" onClick={onClose}>
              Abbrechen
            </button>
            <button type="button" className="primary-button" disabled={busy} onClick={onSave}>
              Arbeitszeit speichern
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

export function TimeTrackingPage({ employees }: { employees: Employee[] }) {
  const [projects, setProjects] = useState<Project[]>([]);
  const [entries, setEntries] = useState<TimeEntry[]>([]);
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<TimeEntry | null>(null);
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const problems = useFieldProblems();
  const active = useMemo(() => activeEmployees(employees), [employees]);

  // The entries as read by `load` (a read already under way, or a new one).
  const showEntries = useCallback(async (load: Promise<TimeEntry[]> = listTimeEntries()) => {
    try {
      setEntries(await load);
      return true;
    } catch (error) {
      console.error("Arbeitszeiten konnten nicht geladen werden:", error);
      setMessage(`Arbeitszeiten konnten nicht geladen werden: ${errorText(error)}`);
      return false;
    }
  }, []);
  const reloadEntries = useCallback(() => showEntries(), [showEntries]);

  // Projects and entries are read at the same time; their results are taken
  // in that order, so a failure of both still leaves the entries' message.
  useEffect(() => {
    let current = true;
    const entriesRead = listTimeEntries();
    entriesRead.catch(() => undefined);
    void (async () => {
      try {
        const loaded = await listProjects();
        if (current) setProjects(loaded);
      } catch (error) {
        console.error("Projekte konnten nicht geladen werden:", error);
        if (current) setMessage(`Projekte konnten nicht geladen werden: ${errorText(error)}`);
      }
      if (current) await showEntries(entriesRead);
    })();
    return () => {
      current = false;
    };
  }, [showEntries]);

  const matching = useMemo(() => matchingTimeEntries(entries, search), [entries, search]);
  const figures = useMemo(() => timeFigures(matching), [matching]);

  function startNew() {
    if (active.length === 0) {
      setMessage(NO_ACTIVE_EMPLOYEE_TEXT);
      return;
    }
    setEditing(newTimeEntry(active[0].id, projects[0]?.id ?? null));
    setMessage("");
  }

  const edit = useCallback((entry: TimeEntry) => {
    setEditing({ ...entry });
    setMessage("");
  }, []);

  const reloadRef = useRef(reloadEntries);
  reloadRef.current = reloadEntries;
  const remove = useCallback(async (entry: TimeEntry) => {
    if (!window.confirm("Arbeitszeiteintrag wirklich löschen?")) return;
    try {
      await deleteTimeEntry(entry.id);
    } catch (error) {
      console.error("Arbeitszeit konnte nicht gelöscht werden:", error);
      setMessage(`Arbeitszeit konnte nicht gelöscht werden: ${errorText(error)}`);
      return;
    }
    await reloadRef.current();
  }, []);

  const columns = useMemo(() => entryColumns(edit, (entry) => void remove(entry)), [edit, remove]);

  async function save() {
    if (!editing || busy) return;
    const refusal = problems.showFirst() ?? timeEntryCheckText(editing);
    if (refusal) {
      setMessage(refusal);
      return;
    }
    setBusy(true);
    try {
      await saveTimeEntry({ ...editing, updatedAt: nowIso() });
    } catch (error) {
      console.error("Arbeitszeit konnte nicht gespeichert werden:", error);
      setMessage(`Arbeitszeit konnte nicht gespeichert werden: ${errorText(error)}`);
      setBusy(false);
      return;
    }
    setBusy(false);
    setEditing(null);
    setMessage("");
    await reloadEntries();
  }

  return (
    <div className="time-tracking-page list-page">
      <div className="page-heading">
        <div>
          <h1>Zeiterfassung</h1>
          <p>Tatsächliche Arbeitszeiten den Mitarbeitern und Projekten zuordnen.</p>
        </div>
        <button type="button" className="primary-button" onClick={startNew}>
          <Plus size={17} aria-hidden="true" />
          Arbeitszeit erfassen
        </button>
      </div>

      {!editing && <ErrorAlert message={message} />}

      <div className="time-stats">
        <div className="stat-card">
          <div>
            <span>Arbeitszeit</span>
            <strong>{formatMinutesText(figures.totalMinutes)}</strong>
          </div>
          <Clock size={28} aria-hidden="true" />
        </div>
        <div className="stat-card">
          <div>
            <span>Einträge</span>
            <strong>{de(figures.count)}</strong>
          </div>
          <List size={28} aria-hidden="true" />
        </div>
        <div className="stat-card">
          <div>
            <span>Ø pro Eintrag</span>
            <strong>{figures.averageText}</strong>
          </div>
          <b className="stat-icon" aria-hidden="true">
            Σ
          </b>
        </div>
      </div>

      <div className="table-card">
        <div className="table-toolbar">
          <ListSearch placeholder="Arbeitszeiten suchen..." label="Arbeitszeiten suchen" value={search} onChange={setSearch} />
          <span className="muted">{`${de(matching.length)} Einträge`}</span>
        </div>
        {matching.length === 0 ? (
          <p className="empty-state">Noch keine Arbeitszeiten erfasst.</p>
        ) : (
          <ListTable rows={matching} columns={columns} rowKey={entryRowKey} rowAttributes={entryRowAttributes} label="Arbeitszeiten" />
        )}
      </div>

      {editing && (
        <TimeEntryDialog
          problems={problems}
          entry={editing}
          employees={active}
          projects={projects}
          message={message}
          busy={busy}
          onChange={setEditing}
          onSave={() => void save()}
          onClose={() => {
            setEditing(null);
            setMessage("");
          }}
        />
      )}
    </div>
  );
}
