import { Plus, Printer } from "lucide-react";
import { Fragment, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { ListTable } from "../../components/ListTable";
import { ErrorAlert } from "../../components/pageParts";
import type { ProjectOpenRequest } from "../pageContext";
import { errorText, failureSentence } from "../../lib/errorText";
import { nowIso } from "../../lib/format";
import type { Customer } from "../customers/customers";
import type { Invoice } from "../invoices/invoices";
import { listPickerMaterials, type PickedMaterial } from "../materials/pickerMaterials";
import { listQuotes, type Quote } from "../quotes/quotes";
import { listLaborRateProfiles, type LaborRateProfile } from "../services/laborRates";
import { listEmployees, type Employee } from "./employees";
import { deleteProject, listProjects, saveProject, type Project } from "./projects";
import {
  NO_CUSTOMER_TEXT,
  archiveConfirmText,
  filterProjects,
  loadOverviewInvoices,
  newProjectRecord,
  projectListColumns,
  projectReportRows,
  projectRowAttributes,
  projectRowKey,
  type OverviewInvoice,
} from "./ProjectsPageList";
import { ProjectArchiveRestoreButton, ProjectArchiveRowButtons } from "./projectArchiveActions";
import { ProjectOverviewDialog } from "./ProjectsPageOverview";
import { ProjectsPrintDialog } from "./ProjectsPagePrint";
import { initialListPrintSettings, type ListPrintSettings } from "../../documents/listPrintDialog";
import { ListSearch } from "../../components/ListSearch";

// The projects list: search, the archived view, the list printout, the
// overview of a project's invoices and the row actions. The project editor
// belongs to this page and is mounted through `renderEditor`; it gets the
// page's lists, its message line and the reload.

// The catalogue as the page hands it to the editor: the editor reads the
// prices of its planned and used articles itself.
const PROJECT_CHOICE_FIELDS = ["name", "unit"] as const;
type ProjectChoiceMaterial = PickedMaterial<(typeof PROJECT_CHOICE_FIELDS)[number]>;

export interface ProjectEditorSession {
  project: Project;
  isNew: boolean;
  projects: Project[];
  quotes: Quote[];
  employees: Employee[];
  laborRateProfiles: LaborRateProfile[];
  materials: ProjectChoiceMaterial[];
  message: string;
  setMessage: (text: string) => void;
  // Reads the project list again and returns it.
  reload: () => Promise<Project[]>;
  close: () => void;
}

export interface ProjectsPageProps {
  customers: Customer[];
  projectToOpen: ProjectOpenRequest | null;
  onOpenQuote: (quote: Quote) => void;
  onOpenInvoice: (invoice: Invoice) => void;
  // Without an editor the page offers neither editing nor a new project.
  renderEditor?: (session: ProjectEditorSession) => ReactNode;
  confirm?: (text: string) => boolean;
}

// The root hands its last request to the page on every visit and the page is
// built afresh each time; a request already acted on is remembered here so a
// visit does not open the same project again.
const handledProjectRequests = new Set<string>();

interface EditorState {
  project: Project;
  isNew: boolean;
  // A fresh editor for every opening, even of the same project.
  session: number;
}

interface OverviewState {
  project: Project;
  invoices: OverviewInvoice[];
}

export function ProjectsPage({
  customers,
  projectToOpen,
  onOpenQuote,
  onOpenInvoice,
  renderEditor,
  confirm = (text) => window.confirm(text),
}: ProjectsPageProps) {
  const [projects, setProjects] = useState<Project[]>([]);
  const [projectsLoaded, setProjectsLoaded] = useState(false);
  const [quotes, setQuotes] = useState<Quote[]>([]);
  const [employees, setEmployees] = useState<Employee[]>([]);
  const [laborRateProfiles, setLaborRateProfiles] = useState<LaborRateProfile[]>([]);
  const [materials, setMaterials] = useState<ProjectChoiceMaterial[]>([]);
  const [search, setSearch] = useState("");
  const [archivedView, setArchivedView] = useState(false);
  const [message, setMessage] = useState("");
  const [editor, setEditor] = useState<EditorState | null>(null);
  const [overview, setOverview] = useState<OverviewState | null>(null);
  const [printOpen, setPrintOpen] = useState(false);
  const [printSettings, setPrintSettings] = useState<ListPrintSettings>(initialListPrintSettings);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // The projects first, the list the page shows; the other lists do not
  // depend on each other and are read together. A failed list stays empty,
  // the others still load, and the first failure in this order is reported.
  useEffect(() => {
    let failed = false;
    async function step<T>(read: Promise<T>, store: (value: T) => void, prefix: string) {
      try {
        const value = await read;
        if (mounted.current) store(value);
      } catch (error) {
        console.error(`${prefix}:`, error);
        if (mounted.current && !failed) setMessage(`${prefix}: ${errorText(error)}`);
        failed = true;
      }
    }
    // Started now, awaited in turn below: a failure meanwhile is not unhandled.
    const started = <T,>(read: () => Promise<T>): Promise<T> => {
      const running = read();
      running.catch(() => undefined);
      return running;
    };
    void (async () => {
      await step(listProjects(), setProjects, "Projekte konnten nicht geladen werden");
      if (mounted.current) setProjectsLoaded(true);
      const [quotesRead, employeesRead, profilesRead, materialsRead] = [
        started(listQuotes),
        started(listEmployees),
        started(listLaborRateProfiles),
        started(() => listPickerMaterials(PROJECT_CHOICE_FIELDS)),
      ];
      await step(quotesRead, setQuotes, "Angebote konnten nicht geladen werden");
      await step(employeesRead, setEmployees, "Mitarbeiter konnten nicht geladen werden");
      await step(profilesRead, setLaborRateProfiles, "Lohnkalkulationsansätze konnten nicht geladen werden");
      await step(materialsRead, setMaterials, "Material konnte nicht geladen werden");
    })();
  }, []);

  // After an editor save the quote list is read too: saving a new project
  // may have stored its automatic draft quote.
  const reload = useCallback(async (): Promise<Project[]> => {
    const fresh = await listProjects();
    if (mounted.current) setProjects(fresh);
    const freshQuotes = await listQuotes();
    if (mounted.current) setQuotes(freshQuotes);
    return fresh;
  }, []);

  const openEditor = useCallback((project: Project, isNew = false) => {
    setEditor((current) => ({ project: { ...project }, isNew, session: (current?.session ?? 0) + 1 }));
  }, []);

  // Acted on once the list has arrived, and only once per request.
  useEffect(() => {
    const request = projectToOpen;
    if (!request || !projectsLoaded || handledProjectRequests.has(request.openRequestId)) return;
    handledProjectRequests.add(request.openRequestId);
    const project = projects.find((candidate) => candidate.id === request.projectId);
    if (project && renderEditor) openEditor(project);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [projectToOpen?.openRequestId, projectsLoaded]);

  const filtered = useMemo(() => filterProjects(projects, search, archivedView), [projects, search, archivedView]);
  const printRows = useMemo(() => (printOpen ? projectReportRows(filtered) : []), [printOpen, filtered]);

  const confirmRef = useRef(confirm);
  confirmRef.current = confirm;

  const archive = useCallback(
    async (project: Project) => {
      if (!confirmRef.current(archiveConfirmText(project))) return;
      try {
        await saveProject({ ...project, status: "archived", updatedAt: nowIso() });
        await reload();
        setMessage("");
      } catch (error) {
        console.error("Projekt archivieren fehlgeschlagen:", error);
        setMessage(`Projekt konnte nicht archiviert werden: ${String(error)}`);
      }
    },
    [reload],
  );

  // Back from the archive a project is completed, whatever it was before.
  const reactivate = useCallback(
    async (project: Project) => {
      try {
        await saveProject({ ...project, status: "completed", updatedAt: nowIso() });
        await reload();
        setMessage("");
      } catch (error) {
        console.error("Projekt reaktivieren fehlgeschlagen:", error);
        setMessage(`Projekt konnte nicht reaktiviert werden: ${String(error)}`);
      }
    },
    [reload],
  );

  const remove = useCallback(
    async (project: Project) => {
      if (!confirmRef.current("Projekt wirklich löschen?")) return;
      try {
        await deleteProject(project.id);
        await reload();
        setMessage("");
      } catch (error) {
        console.error("Projekt löschen fehlgeschlagen:", error);
        setMessage(`Projekt konnte nicht gelöscht werden: ${errorText(error)}`);
      }
    },
    [reload],
  );

  const reloadList = useCallback(async () => {
    await reload();
  }, [reload]);

  const hasEditor = renderEditor !== undefined;
  const columns = useMemo(
    () =>
      projectListColumns({
        onEdit: hasEditor ? (project) => openEditor(project) : null,
        onArchive: archive,
        onReactivate: reactivate,
        onDelete: remove,
        archiveButtons: (project) => <ProjectArchiveRowButtons project={project} reload={reloadList} onMessage={setMessage} />,
      }),
    [hasEditor, openEditor, archive, reactivate, remove, reloadList],
  );

  async function openOverview(project: Project) {
    try {
      const invoices = await loadOverviewInvoices(project.id);
      if (!mounted.current) return;
      setOverview({ project, invoices });
      setMessage("");
    } catch (error) {
      console.error("Projektübersicht laden fehlgeschlagen:", error);
      if (mounted.current) setMessage(failureSentence(error, "Projektübersicht konnte nicht geladen werden."));
    }
  }

  function onTableContextMenu(event: MouseEvent<HTMLDivElement>) {
    const row = (event.target as Element).closest("tr[data-project-id]");
    if (!row) return;
    event.preventDefault();
    const project = projects.find((candidate) => candidate.id === row.getAttribute("data-project-id"));
    if (project) void openOverview(project);
  }

  function newProject() {
    const record = newProjectRecord(projects, customers);
    if (!record) {
      setMessage(NO_CUSTOMER_TEXT);
      return;
    }
    setMessage("");
    openEditor(record, true);
  }

  function openOverviewQuote() {
    if (!overview) return;
    const quote = quotes.find((candidate) => candidate.id === overview.project.quoteId);
    if (!quote) {
      setMessage("Das verknüpfte Angebot wurde nicht gefunden.");
      return;
    }
    setOverview(null);
    onOpenQuote(quote);
  }

  const closePrint = useCallback(() => setPrintOpen(false), []);

  return (
    <div className="projects-page list-page">
      <div className="page-heading">
        <div>
          <h1>Projekte &amp; Aufträge</h1>
          <p>Baustellen, Aufträge und Projektfortschritt verwalten.</p>
        </div>
        <div>
          <button type="button" className="secondary-button" disabled={filtered.length === 0} onClick={() => setPrintOpen(true)}>
            <Printer size={17} aria-hidden="true" />
            Liste drucken
          </button>
          {hasEditor && (
            <button type="button" className="primary-button" onClick={newProject}>
              <Plus size={17} aria-hidden="true" />
              Neues Projekt
            </button>
          )}
          <ProjectArchiveRestoreButton reload={reloadList} onMessage={setMessage} />
        </div>
      </div>

      <ErrorAlert message={message} />

      <div className="table-card">
        <div className="table-toolbar">
          <ListSearch
            placeholder={archivedView ? "Archivierte Projekte suchen..." : "Projekte suchen..."}
            label="Projekte suchen"
            value={search}
            onChange={setSearch}
          />
          <button
            type="button"
            className="secondary-button"
            onClick={() => {
              setArchivedView((current) => !current);
              setSearch("");
            }}
          >
            {archivedView ? "Aktive Projekte anzeigen" : "Archivierte Projekte anzeigen"}
          </button>
          <span className="muted">{filtered.length} Projekt(e)</span>
        </div>
        {filtered.length === 0 ? (
          <div className="empty-state">{archivedView ? "Keine archivierten Projekte vorhanden." : "Noch keine Projekte vorhanden."}</div>
        ) : (
          <div className="projects-table" onContextMenu={onTableContextMenu}>
            <ListTable rows={filtered} columns={columns} rowKey={projectRowKey} rowAttributes={projectRowAttributes} label="Projektliste" />
          </div>
        )}
      </div>

      {overview && (
        <ProjectOverviewDialog
          project={overview.project}
          invoices={overview.invoices}
          onOpenQuote={openOverviewQuote}
          onOpenInvoice={(invoice) => {
            setOverview(null);
            onOpenInvoice(invoice);
          }}
          onClose={() => setOverview(null)}
        />
      )}

      {printOpen && (
        <ProjectsPrintDialog projects={printRows} settings={printSettings} onSettingsChange={setPrintSettings} onClose={closePrint} />
      )}

      {/* The editor is a dialog over the list; each opening builds it afresh. */}
      {editor && renderEditor && (
        <Fragment key={editor.session}>
          {renderEditor({
            project: editor.project,
            isNew: editor.isNew,
            projects,
            quotes,
            employees,
            laborRateProfiles,
            materials,
            message,
            setMessage,
            reload,
            close: () => setEditor(null),
          })}
        </Fragment>
      )}
    </div>
  );
}
