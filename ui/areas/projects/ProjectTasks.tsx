import { ListChecks, Plus, Trash2 } from "lucide-react";
import { nowIso } from "../../lib/format";
import { taskProgress } from "./projectEditor";
import { WorkPlanPdfButton, type WorkPlanPdfButtonProps } from "./projectReportActions";
import type { ProjectTask } from "./projects";

// The project's tasks and work steps: edited in the editor and stored with
// "Projekt speichern", printed as the work plan.

function newTask(): ProjectTask {
  const now = nowIso();
  return { id: crypto.randomUUID(), projectId: "", title: "", description: "", plannedHours: 0, done: false, createdAt: now, updatedAt: now };
}

export function TaskProgressBar({ tasks }: { tasks: readonly Pick<ProjectTask, "done">[] }) {
  const progress = taskProgress(tasks);
  return (
    <div className="project-progress nachkalk-progress">
      <div>
        <span>Aufgabenfortschritt</span>
        <strong>{`${progress.done}/${progress.all} erledigt · ${progress.percent}%`}</strong>
      </div>
      <div className="progress-track">
        <div style={{ width: `${progress.percent}%` }} />
      </div>
    </div>
  );
}

export interface ProjectTasksSectionProps {
  tasks: readonly ProjectTask[];
  setTasks: (update: (tasks: ProjectTask[]) => ProjectTask[]) => void;
  locked: boolean;
  buildWorkPlan: WorkPlanPdfButtonProps["buildData"];
  setMessage: (text: string) => void;
}

export function ProjectTasksSection({ tasks, setTasks, locked, buildWorkPlan, setMessage }: ProjectTasksSectionProps) {
  function changeTask(id: string, fields: Partial<ProjectTask>) {
    setTasks((current) => current.map((task) => (task.id === id ? { ...task, ...fields } : task)));
  }

  return (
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
  );
}
