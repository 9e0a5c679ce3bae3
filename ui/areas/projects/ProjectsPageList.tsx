import { ArchiveRestore, FolderArchive, Pencil, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import type { ListTableColumn } from "../../components/ListTable";
import type { ListReportColumn } from "../../documents/listReport";
import { documentTotals, sumEuros } from "../../lib/money";
import { formatEuroFigure, nowIso } from "../../lib/format";
import { getDb } from "../../db/database";
import { moneyItemsByInvoice } from "../invoices/invoiceItems";
import { listProjectInvoices, type Invoice } from "../invoices/invoices";
import type { Customer } from "../customers/customers";
import { nextProjectNumber, projectStatusLabel, type Project } from "./projects";

// What the projects list, its printout and its overview share: the filter,
// the columns, a new record and the invoice lines of the overview.

const DASH = "—";

export const PROJECT_LIST_TITLE = "Projektliste";
export const PROJECT_LIST_PDF_NAME = "projektliste.pdf";

// The stored status word is searched, not its label: "active" finds the
// active projects, "Aktiv" does not.
export function filterProjects(projects: readonly Project[], search: string, archivedView: boolean): Project[] {
  const needle = search.toLowerCase();
  return projects.filter((project) => {
    if ((project.status === "archived") !== archivedView) return false;
    if (needle === "") return true;
    const haystack = [project.projectNumber, project.title, project.customerName, project.status, project.quoteNumber]
      .map((value) => (value === null || value === undefined ? "" : String(value)))
      .join(" ")
      .toLowerCase();
    return haystack.includes(needle);
  });
}

export function quoteNumberText(project: Project): string {
  return project.quoteNumber !== null && project.quoteNumber !== undefined ? `Angebot ${project.quoteNumber}` : DASH;
}

export function projectReportRows(filtered: readonly Project[]): Project[] {
  return [...filtered].sort((a, b) => a.projectNumber - b.projectNumber);
}

export const projectReportColumns: readonly ListReportColumn<Project>[] = [
  { label: "Nr.", value: (project) => project.projectNumber },
  { label: "Projekt", value: (project) => project.title || DASH },
  { label: "Kunde", value: (project) => project.customerName || DASH },
  { label: "Angebot", value: quoteNumberText },
  { label: "Status", value: (project) => (project.status ? projectStatusLabel(project.status) : DASH) || DASH },
];

// A record the editor starts from; nothing is stored before the editor saves.
// Null when there is no customer to give it.
export function newProjectRecord(projects: readonly Project[], customers: readonly Customer[]): Project | null {
  if (customers.length === 0) return null;
  const now = nowIso();
  return {
    id: crypto.randomUUID(),
    projectNumber: nextProjectNumber(projects),
    customerId: customers[0].id,
    quoteId: null,
    siteAddressId: null,
    status: "planned",
    title: "",
    description: "",
    startDate: "",
    endDate: "",
    completedAt: null,
    createdAt: now,
    updatedAt: now,
  };
}

export const NO_CUSTOMER_TEXT = "Bitte legen Sie zuerst mindestens einen Kunden an.";

export function archiveConfirmText(project: Project): string {
  return `Projekt ${project.projectNumber} – ${project.title} archivieren?\n\nDas Projekt bleibt vollständig gespeichert und wird nur aus der normalen Projektansicht ausgeblendet.`;
}

// --- overview ----------------------------------------------------------------------

export interface OverviewInvoice {
  invoice: Invoice;
  net: number;
}

export function overviewInvoiceKind(invoice: Invoice): string {
  if (invoice.invoiceType === "partial") return "Teil-/Abschlagsrechnung";
  if (invoice.status === "cancelled") return "Stornorechnung";
  return "Schlussrechnung";
}

const OVERVIEW_STATUS: Record<string, string> = { draft: "Entwurf", sent: "Versendet", paid: "Bezahlt", cancelled: "Storniert" };

// Any other status ("overdue" too) shows as stored.
export function overviewInvoiceStatus(invoice: Invoice): string {
  return OVERVIEW_STATUS[invoice.status] ?? invoice.status;
}

// The project's invoices by number, each with the net of its lines; the lines
// of all of them come in one query.
export async function loadOverviewInvoices(projectId: string): Promise<OverviewInvoice[]> {
  const db = await getDb();
  const [invoices, itemsOf] = await Promise.all([listProjectInvoices(projectId), moneyItemsByInvoice(db, " WHERE i.project_id = $1", [projectId])]);
  return invoices
    .sort((a, b) => a.invoiceNumber - b.invoiceNumber)
    .map((invoice) => ({ invoice, net: documentTotals(itemsOf.get(invoice.id) ?? [], 0).net }));
}

export function overviewNetSum(invoices: readonly OverviewInvoice[]): number {
  return sumEuros(invoices.map((entry) => entry.net));
}

// German number with exactly two decimals and " €".
export function formatNet(value: number): string {
  return `${formatEuroFigure(value)} €`;
}

// --- the table -----------------------------------------------------------------------

export interface ProjectRowActions {
  onEdit: ((project: Project) => void) | null;
  onArchive: (project: Project) => void;
  onReactivate: (project: Project) => void;
  onDelete: (project: Project) => void;
  // "Projekt sichern" and "Projekt auslagern" of the row.
  archiveButtons: (project: Project) => ReactNode;
}

export function projectListColumns({ onEdit, onArchive, onReactivate, onDelete, archiveButtons }: ProjectRowActions): ListTableColumn<Project>[] {
  const title = (project: Project) => project.title;
  const customer = (project: Project) => project.customerName || DASH;
  return [
    { header: "Nr.", width: "72px", cell: (project) => project.projectNumber },
    { header: "Projekt", cell: (project) => <strong>{project.title}</strong>, title },
    { header: "Kunde", width: "22%", cell: customer, title: customer },
    { header: "Angebot", width: "140px", cell: quoteNumberText },
    {
      header: "Status",
      width: "130px",
      cell: (project) => <span className={`status status-${project.status}`}>{projectStatusLabel(project.status)}</span>,
    },
    {
      header: "",
      ariaLabel: "Aktionen",
      width: onEdit ? "190px" : "160px",
      kind: "actions",
      cell: (project) => (
        <>
          {onEdit && (
            <button type="button" title="Projekt bearbeiten" aria-label="Projekt bearbeiten" onClick={() => onEdit(project)}>
              <Pencil size={17} aria-hidden="true" />
            </button>
          )}
          {archiveButtons(project)}
          {project.status === "archived" ? (
            <button type="button" title="Projekt wieder aktivieren" aria-label="Reaktivieren" onClick={() => onReactivate(project)}>
              <ArchiveRestore size={17} aria-hidden="true" />
            </button>
          ) : (
            <button type="button" title="Projekt archivieren" aria-label="Archivieren" onClick={() => onArchive(project)}>
              <FolderArchive size={17} aria-hidden="true" />
            </button>
          )}
          <button type="button" title="Projekt löschen" aria-label="Projekt löschen" onClick={() => onDelete(project)}>
            <Trash2 size={17} aria-hidden="true" />
          </button>
        </>
      ),
    },
  ];
}

export function projectRowAttributes(project: Project): Record<string, string> {
  return { "data-project-id": project.id, title: "Rechtsklick: Projektübersicht" };
}

export function projectRowKey(project: Project): string {
  return project.id;
}
