import { Plus } from "lucide-react";
import { useFieldProblems, type FieldProblems } from "../../components/fieldProblems";
import { shownFigure } from "../../components/refusedFigures";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useMemo, useRef, useState, type ReactNode } from "react";
import { sameEntries, useUnsavedChanges, type UnsavedChangesGuard } from "../../components/unsavedChanges";
import { formatDisplayDate, formatEuro, formatHoursText, formatMinutesText, nowIso } from "../../lib/format";
import type { Employee } from "./employees";
import { timeEntryCheckText, workMinutes } from "./hourRules";
import { TIME_TRACKING_LOCKED_TEXT } from "./projectCompletion";
import { editorFailureText, type InvoiceMaterial } from "./projectEditor";
import { Figure, quantityText, type ProjectKeyFigures } from "./ProjectKeyFigures";
import { activeEmployees, NO_ACTIVE_EMPLOYEE_TEXT, newTimeEntry, TimeEntryFields, useShownWorkMinutes } from "./TimeTrackingPage";
import { deleteTimeEntry, listProjectTimeEntries, saveTimeEntry, type TimeEntry } from "./timeEntries";

// The project's time entries in the editor: listed under the post-calculation
// with the hours planned against worked, and recorded, changed or deleted at
// once rather than with "Projekt speichern".

export interface ProjectTimeEntriesInputs {
  projectId: string;
  locked: boolean;
  employees: readonly Employee[];
  setMessage: (text: string) => void;
  // False once the editor shows another project: its reload is dropped then.
  stillShown: (projectId: string) => boolean;
}

export interface ProjectTimeEntries {
  entries: TimeEntry[];
  setEntries: (entries: TimeEntry[]) => void;
  // The entry being edited; the completion check also puts its draft here.
  form: TimeEntry | null;
  // Opens (or closes) the form: what it shows counts as nothing typed yet.
  setForm: (entry: TimeEntry | null) => void;
  // Takes what the user typed into the open form.
  editForm: (entry: TimeEntry) => void;
  // Asks before typed entries are dropped; its prompt is the editor's to show.
  unsaved: UnsavedChangesGuard;
  activeEmployees: Employee[];
  start: () => void;
  saveForm: () => Promise<boolean>;
  remove: (entry: TimeEntry) => Promise<void>;
  problems: FieldProblems;
}

export function useProjectTimeEntries({ projectId, locked, employees, setMessage, stillShown }: ProjectTimeEntriesInputs): ProjectTimeEntries {
  const [entries, setEntries] = useState<TimeEntry[]>([]);
  const [form, editForm] = useState<TimeEntry | null>(null);
  // The form as opened, to tell typed entries from an untouched one.
  const [openedForm, setOpenedForm] = useState<TimeEntry | null>(null);
  const problems = useFieldProblems();
  const active = useMemo(() => activeEmployees(employees), [employees]);

  function setForm(entry: TimeEntry | null) {
    editForm(entry);
    setOpenedForm(entry);
  }

  async function reload() {
    const fresh = await listProjectTimeEntries(projectId);
    if (stillShown(projectId)) setEntries(fresh);
  }

  function start() {
    if (locked) return setMessage(TIME_TRACKING_LOCKED_TEXT);
    if (active.length === 0) return setMessage(NO_ACTIVE_EMPLOYEE_TEXT);
    setForm(newTimeEntry(active[0].id, projectId));
    setMessage("");
  }

  async function saveForm(): Promise<boolean> {
    if (!form) return true;
    if (locked) {
      setForm(null);
      setMessage(TIME_TRACKING_LOCKED_TEXT);
      return false;
    }
    const refusal = problems.showFirst() ?? timeEntryCheckText(form);
    if (refusal) {
      setMessage(refusal);
      return false;
    }
    try {
      await saveTimeEntry({ ...form, projectId, updatedAt: nowIso() });
      await reload();
    } catch (error) {
      setMessage(editorFailureText("Arbeitszeit konnte nicht gespeichert werden", error));
      return false;
    }
    setForm(null);
    setMessage("");
    return true;
  }

  const unsaved = useUnsavedChanges({
    dirty: () => form !== null && !locked && (problems.first() !== null || !sameEntries(openedForm, form)),
    save: saveForm,
    what: "der Arbeitszeit",
  });

  async function remove(entry: TimeEntry) {
    if (locked) return setMessage(TIME_TRACKING_LOCKED_TEXT);
    if (!window.confirm(`Arbeitszeiteintrag von ${entry.employeeName || "Mitarbeiter"} am ${formatDisplayDate(entry.workDate)} wirklich löschen?`)) return;
    try {
      await deleteTimeEntry(entry.id);
      await reload();
    } catch (error) {
      setMessage(editorFailureText("Arbeitszeit konnte nicht gelöscht werden", error));
      return;
    }
    if (form?.id === entry.id) setForm(null);
    setMessage("");
  }

  return { entries, setEntries, form, setForm, editForm, unsaved, activeEmployees: active, start, saveForm, remove, problems };
}

export interface ProjectTimeEntriesSectionProps {
  time: ProjectTimeEntries;
  locked: boolean;
  plannedHours: number;
  figures: Pick<ProjectKeyFigures, "actualHours" | "deviation" | "invoiceMaterialCost">;
  invoiceMaterials: readonly InvoiceMaterial[];
  // The post-calculation's report buttons, beside "Arbeitszeit erfassen".
  reportActions: ReactNode;
  setMessage: (text: string) => void;
}

// Headed "Nachkalkulation": the invoiced material and the hours are what the
// post-calculation report is made of.
export function ProjectTimeEntriesSection({ time, locked, plannedHours, figures, invoiceMaterials, reportActions, setMessage }: ProjectTimeEntriesSectionProps) {
  const { entries, form, setForm, editForm } = time;
  const worked = useShownWorkMinutes(time.problems, form);
  // Another entry or a new one replaces the open form only once its typed
  // entries were saved or let go.
  const openAsking = (open: () => void) => {
    void time.unsaved.confirmLeave().then((mayLeave) => {
      if (mayLeave) open();
    });
  };
  return (
    <section className="project-editor-section" aria-label="Nachkalkulation">
      <div className="section-heading">
        <h3>Nachkalkulation</h3>
        <div className="project-editor-actions">
          {reportActions}
          {!locked && (
            <button type="button" className="secondary-button" onClick={() => openAsking(time.start)}>
              <Plus size={16} aria-hidden="true" />
              Arbeitszeit erfassen
            </button>
          )}
        </div>
      </div>
      {invoiceMaterials.length > 0 && (
        <div className="invoice-materials">
          <h4>Material aus Rechnung</h4>
          {invoiceMaterials.map((material) => (
            <div key={material.materialId} className="editor-line">
              <span>{`${material.name} (${quantityText(material.quantity, 2)} ${material.unit})`}</span>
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
        <Figure label="Zeiteinträge" value={String(entries.length)} />
      </div>
      <TimeEntryLines
        entries={entries}
        line={(entry) => (
          <>
            <span>
              <strong>{entry.employeeName}</strong> {formatDisplayDate(entry.workDate)}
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
                  onClick={() =>
                    openAsking(() => {
                      setForm({ ...entry });
                      setMessage("");
                    })
                  }
                >
                  Bearbeiten
                </button>
                <button type="button" className="secondary-button" onClick={() => void time.remove(entry)}>
                  Löschen
                </button>
              </span>
            )}
          </>
        )}
      />
      {form && !locked && (
        <div className="editor-form" aria-label="Arbeitszeit">
          <div className="form-grid">
            <TimeEntryFields entry={form} employees={time.activeEmployees} onChange={editForm} problems={time.problems} />
            <label>
              Berechnete Arbeitszeit
              <input readOnly value={shownFigure(worked.minutes, formatMinutesText)} />
            </label>
            {worked.incomplete}
            <label className="span-2">
              Hinweis / Tätigkeit
              <input placeholder="z. B. Streichen der Decken" value={form.note} onChange={(event) => editForm({ ...form, note: event.target.value })} />
            </label>
          </div>
          <div className="filter-bar">
            <button type="button" className="secondary-button" onClick={() => setForm(null)}>
              Abbrechen
            </button>
            <button type="button" className="primary-button" onClick={() => void time.saveForm()}>
              Arbeitszeit speichern
            </button>
          </div>
        </div>
      )}
    </section>
  );
}

// A line's height before it is measured, and the space between two lines.
const TIME_ENTRY_LINE_HEIGHT = 50;
const TIME_ENTRY_LINE_GAP = 10;
// Lines kept beyond each edge of the box.
const OVERSCAN = 8;

// A project can gather thousands of entries over the years: only the lines in
// and near the box are in the document, so the editor opens as fast for them
// as for a few. Lines wrap in a narrow window and are measured as drawn.
function TimeEntryLines({ entries, line }: { entries: readonly TimeEntry[]; line: (entry: TimeEntry) => ReactNode }) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => TIME_ENTRY_LINE_HEIGHT,
    gap: TIME_ENTRY_LINE_GAP,
    overscan: OVERSCAN,
    getItemKey: (index) => entries[index].id,
  });
  if (entries.length === 0) return null;
  const shown = virtualizer.getVirtualItems();
  // Before the box knows its height nothing is shown: the padding then
  // stands for every line, so the box takes its height and lines come in.
  const total = virtualizer.getTotalSize();
  const before = shown.length > 0 ? shown[0].start : 0;
  const after = shown.length > 0 ? total - shown[shown.length - 1].end : total;
  return (
    <div className="time-entry-scroll" ref={scrollRef}>
      <div className="time-entry-lines" style={{ paddingTop: before, paddingBottom: after }}>
        {shown.map((item) => {
          const entry = entries[item.index];
          return (
            <div key={item.key} ref={virtualizer.measureElement} data-index={item.index} className="editor-line time-entry-line" data-time-entry-id={entry.id}>
              {line(entry)}
            </div>
          );
        })}
      </div>
    </div>
  );
}
