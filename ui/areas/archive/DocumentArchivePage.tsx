import { Eye, Pencil, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { ListTable, rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import type { LetterheadMode } from "../../documents/documentSettingsStore";
import { exportInvoicePdf } from "../documentPrint/invoiceDocument";
import { errorText } from "../../lib/errorText";
import { formatDisplayDateTime, nowIso } from "../../lib/format";
import { customerDisplayName, type Customer } from "../customers/customers";
import { listInvoiceItems } from "../invoices/invoiceItems";
import { newestListedInvoice, type Invoice } from "../invoices/invoices";
import { listProjects, type Project } from "../projects/projects";
import { StatCard } from "../reports/StatCard";
import {
  deleteArchivedDocument,
  documentTypeLabels,
  filterArchivedDocuments,
  listArchivedDocuments,
  saveArchivedDocument,
  type ArchiveFilter,
  type ArchivedDocument,
  type ArchivedDocumentType,
} from "./archivedDocuments";

// The register of documents: what was archived for which customer and
// project, and where the user keeps the file. Stores no file contents.

export interface DocumentArchivePageProps {
  customers: Customer[];
  letterheadMode: LetterheadMode;
}

const NO_INVOICES = "Es sind noch keine Rechnungen vorhanden.";
const EMPTY = "—";
const PILL_COLOURS: Record<ArchivedDocumentType, string> = { offer: "#fef3c7", invoice: "#dbeafe", other: "#f3f4f6" };

const projectLabel = (project: Project) => `${project.projectNumber} – ${project.title}`;

const archiveRowKey = (entry: ArchivedDocument) => entry.id;

type Message = { kind: "error" | "info"; text: string } | null;

// A new entry with a fresh id, first archived now; the fields given replace
// the blanks.
function newArchiveEntry(fields: Partial<ArchivedDocument>): ArchivedDocument {
  const stamp = nowIso();
  return {
    id: crypto.randomUUID(),
    type: "other",
    number: "",
    title: "",
    customerId: null,
    projectId: null,
    sourceId: null,
    filePath: "",
    fileName: "",
    createdAt: stamp,
    updatedAt: stamp,
    ...fields,
  };
}

export function invoiceArchiveEntry(invoice: Invoice): ArchivedDocument {
  return newArchiveEntry({
    type: "invoice",
    number: String(invoice.invoiceNumber),
    title: invoice.title || `Rechnung ${invoice.invoiceNumber}`,
    customerId: invoice.customerId || null,
    projectId: invoice.projectId || null,
    sourceId: invoice.id,
    fileName: `Rechnung-${invoice.invoiceNumber}.pdf`,
  });
}

function ArchiveForm({
  entry,
  customers,
  projects,
  onClose,
  onSaved,
}: {
  entry: ArchivedDocument;
  customers: Customer[];
  projects: Project[];
  onClose: () => void;
  onSaved: () => Promise<void>;
}) {
  const [draft, setDraft] = useState<ArchivedDocument>(entry);
  const [error, setError] = useState("");
  const shownProjects = draft.customerId ? projects.filter((project) => project.customerId === draft.customerId) : projects;
  const change = (fields: Partial<ArchivedDocument>) => setDraft((current) => ({ ...current, ...fields }));

  async function save() {
    if (draft.title.trim() === "") {
      setError("Bitte einen Dokumenttitel eingeben.");
      return;
    }
    if (draft.fileName.trim() === "") {
      setError("Bitte einen Dateinamen eingeben.");
      return;
    }
    try {
      await saveArchivedDocument({ ...draft, updatedAt: nowIso() });
      setError("");
      await onSaved();
    } catch (failure) {
      console.error("Dokument konnte nicht gespeichert werden:", failure);
      setError(`Dokument konnte nicht gespeichert werden: ${errorText(failure)}`);
    }
  }

  return (
    <div className="modal-backdrop">
      <div className="modal archive-form" role="dialog" aria-modal="true" aria-labelledby="archive-form-title">
        <div className="modal-header">
          <div>
            <h2 id="archive-form-title">{draft.title || "Dokument archivieren"}</h2>
            <p className="muted">Archivverwaltung</p>
          </div>
          <button type="button" aria-label="Schließen" title="Schließen" onClick={onClose}>
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <div className="modal-body">
          {error ? (
            <div className="error-box" role="alert">
              {error}
            </div>
          ) : null}
          <label>
            Dokumenttyp
            <select value={draft.type} onChange={(event) => change({ type: event.target.value as ArchivedDocumentType })}>
              <option value="offer">Angebot</option>
              <option value="invoice">Rechnung</option>
              <option value="other">Sonstiges</option>
            </select>
          </label>
          <label>
            Dokumentnummer
            <input value={draft.number} placeholder="z. B. 2026-001" onChange={(event) => change({ number: event.target.value })} />
          </label>
          <label>
            Titel
            <input value={draft.title} placeholder="Bezeichnung des Dokuments" onChange={(event) => change({ title: event.target.value })} />
          </label>
          <label>
            Kunde
            <select value={draft.customerId ?? ""} onChange={(event) => change({ customerId: event.target.value || null, projectId: null })}>
              <option value="">Kein Kunde</option>
              {customers.map((customer) => (
                <option key={customer.id} value={customer.id}>
                  {customerDisplayName(customer)}
                </option>
              ))}
            </select>
          </label>
          <label>
            Projekt
            <select value={draft.projectId ?? ""} onChange={(event) => change({ projectId: event.target.value || null })}>
              <option value="">Kein Projekt</option>
              {shownProjects.map((project) => (
                <option key={project.id} value={project.id}>
                  {projectLabel(project)}
                </option>
              ))}
            </select>
          </label>
          <label>
            Dateiname
            <input value={draft.fileName} placeholder="Rechnung-1001.pdf" onChange={(event) => change({ fileName: event.target.value })} />
          </label>
          <label>
            Lokaler Speicherpfad (optional)
            <input
              value={draft.filePath}
              placeholder="/home/benutzer/Dokumente/Lasuro-Ruvuva/Rechnung-1001.pdf"
              onChange={(event) => change({ filePath: event.target.value })}
            />
          </label>
          <p className="muted">
            PDFs können jetzt über die Rechnungsverwaltung erzeugt und über den Systemdruckdialog als PDF gespeichert werden.
            Dieses Archiv speichert weiterhin die Zuordnung und den lokalen Dateipfad.
          </p>
        </div>
        <div className="modal-footer">
          <button type="button" className="secondary-button" onClick={onClose}>
            Abbrechen
          </button>
          <button type="button" className="primary-button" onClick={() => void save()}>
            Im Archiv speichern
          </button>
        </div>
      </div>
    </div>
  );
}

export function DocumentArchivePage({ customers, letterheadMode }: DocumentArchivePageProps) {
  const [entries, setEntries] = useState<ArchivedDocument[]>([]);
  const [projects, setProjects] = useState<Project[]>([]);
  // Both shortcuts take the invoice with the highest number, the only one of
  // the invoice list the page uses.
  const [newestInvoice, setNewestInvoice] = useState<Invoice | null>(null);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<ArchiveFilter>("all");
  const [message, setMessage] = useState<Message>(null);
  const [editing, setEditing] = useState<ArchivedDocument | null>(null);

  const reportLoadFailure = useCallback((error: unknown) => {
    console.error("Dokumente konnten nicht geladen werden:", error);
    setMessage({ kind: "error", text: errorText(error) });
  }, []);

  // The list read again after a save or delete that already happened: a
  // failed read is a load failure, never the save's or the delete's.
  const reload = useCallback(async () => {
    try {
      setEntries(await listArchivedDocuments());
    } catch (error) {
      reportLoadFailure(error);
    }
  }, [reportLoadFailure]);

  useEffect(() => {
    let alive = true;
    const report = (error: unknown) => {
      if (alive) reportLoadFailure(error);
    };
    listProjects().then((list) => alive && setProjects(list), report);
    newestListedInvoice().then((invoice) => alive && setNewestInvoice(invoice), report);
    listArchivedDocuments().then((list) => alive && setEntries(list), report);
    return () => {
      alive = false;
    };
  }, [reportLoadFailure]);

  async function exportNewestInvoice() {
    const invoice = newestInvoice;
    if (!invoice) {
      setMessage({ kind: "error", text: NO_INVOICES });
      return;
    }
    setMessage(null);
    try {
      const items = await listInvoiceItems(invoice.id);
      const customer = customers.find((candidate) => candidate.id === invoice.customerId) ?? null;
      if (await exportInvoicePdf(invoice, items, customer, letterheadMode)) setMessage({ kind: "info", text: "PDF wurde gespeichert." });
    } catch (error) {
      console.error("PDF konnte nicht erstellt werden:", error);
      setMessage({ kind: "error", text: `PDF konnte nicht erstellt werden: ${errorText(error)}` });
    }
  }

  function archiveNewestInvoice() {
    const invoice = newestInvoice;
    if (!invoice) {
      setMessage({ kind: "error", text: NO_INVOICES });
      return;
    }
    setEditing(invoiceArchiveEntry(invoice));
  }

  function newDocument() {
    setEditing(newArchiveEntry({ customerId: customers[0]?.id ?? null }));
  }

  const remove = useCallback(
    async (entry: ArchivedDocument) => {
      if (!window.confirm("Dokumenteintrag wirklich löschen?")) return;
      try {
        await deleteArchivedDocument(entry.id);
      } catch (error) {
        console.error("Dokument konnte nicht gelöscht werden:", error);
        setMessage({ kind: "error", text: `Dokument konnte nicht gelöscht werden: ${errorText(error)}` });
        return;
      }
      await reload();
    },
    [reload],
  );

  const columns = useMemo<ListTableColumn<ArchivedDocument>[]>(
    () => [
      {
        header: "Typ",
        width: "100px",
        cell: (entry) => (
          <span className="archive-type-pill" style={{ background: PILL_COLOURS[entry.type] }}>
            {documentTypeLabels[entry.type]}
          </span>
        ),
      },
      { header: "Nummer", width: "80px", cell: (entry) => entry.number || EMPTY },
      { header: "Titel", cell: (entry) => <strong>{entry.title}</strong>, title: (entry) => entry.title },
      { header: "Kunde", cell: (entry) => entry.customerName ?? EMPTY, title: (entry) => entry.customerName ?? EMPTY },
      { header: "Projekt", cell: (entry) => entry.projectName ?? EMPTY, title: (entry) => entry.projectName ?? EMPTY },
      { header: "Datei", cell: (entry) => entry.fileName, title: (entry) => entry.fileName },
      { header: "Archiviert", width: "140px", cell: (entry) => formatDisplayDateTime(entry.createdAt) },
      rowActionsColumn<ArchivedDocument>("110px", [
        {
          label: "Vorschau",
          icon: Eye,
          run: (entry) => window.alert(`Dokument: ${entry.fileName}\nPfad: ${entry.filePath || "Noch kein lokaler Pfad hinterlegt."}`),
        },
        { label: "Bearbeiten", icon: Pencil, run: (entry) => setEditing({ ...entry }) },
        { label: "Löschen", icon: Trash2, run: (entry) => void remove(entry) },
      ]),
    ],
    [remove],
  );

  const shown = filterArchivedDocuments(entries, search, filter);
  const count = (type: ArchivedDocumentType) => entries.filter((entry) => entry.type === type).length;

  return (
    <div className="archive-page">
      <div className="page-heading">
        <div>
          <h1>Dokumente &amp; PDF-Archiv</h1>
          <p>Dokumente zentral verwalten und Angebote, Rechnungen sowie weitere Dateien archivieren.</p>
        </div>
        <div>
          <button type="button" className="secondary-button" onClick={() => void exportNewestInvoice()}>
            PDF / Drucken
          </button>
          <button type="button" className="secondary-button" onClick={archiveNewestInvoice}>
            Rechnung archivieren
          </button>
          <button type="button" className="primary-button" onClick={newDocument}>
            Dokument anlegen
          </button>
        </div>
      </div>
      {!editing && message?.kind === "error" ? (
        <div className="error-box" role="alert">
          {message.text}
        </div>
      ) : null}
      {!editing && message?.kind === "info" ? <div className="info-message">{message.text}</div> : null}
      <div className="journal-cards archive-counters">
        <StatCard label="Dokumente" value={entries.length} />
        <StatCard label="Rechnungen" value={count("invoice")} />
        <StatCard label="Weitere Dateien" value={count("other")} />
      </div>
      <div className="archive-toolbar">
        <input
          aria-label="Dokumente suchen"
          placeholder="Dokumente suchen..."
          value={search}
          onChange={(event) => {
            setSearch(event.target.value);
            setMessage(null);
          }}
        />
        <select
          aria-label="Dokumenttyp"
          value={filter}
          onChange={(event) => {
            setFilter(event.target.value as ArchiveFilter);
            setMessage(null);
          }}
        >
          <option value="all">Alle Dokumente</option>
          <option value="offer">Angebote</option>
          <option value="invoice">Rechnungen</option>
          <option value="other">Sonstige</option>
        </select>
        <span className="muted archive-count">{shown.length} Dokument(e)</span>
      </div>
      {shown.length === 0 ? (
        <p className="muted">Noch keine Dokumente im Archiv.</p>
      ) : (
        <ListTable rows={shown} columns={columns} rowKey={archiveRowKey} label="Dokumentenarchiv" />
      )}
      {editing ? (
        <ArchiveForm
          entry={editing}
          customers={customers}
          projects={projects}
          onClose={() => setEditing(null)}
          onSaved={async () => {
            await reload();
            setEditing(null);
          }}
        />
      ) : null}
    </div>
  );
}
