import { Pencil, Trash2 } from "lucide-react";
import { useMemo } from "react";
import { rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import { VirtualChoice } from "../../components/VirtualChoice";
import { formatDisplayDate } from "../../lib/format";
import { plainQuantityText } from "../../lib/quantity";
import type { Project } from "../projects/projects";
import { filterByJoinedFields } from "./materialReceiptList";
import { NO_PROJECT_TEXT, type ListedMaterialUsage } from "./materialUsages";
import type { StockChoiceMaterial } from "./pickerMaterials";

// The search, the choices and the columns of the usage page.

const DASH = "—";

export function filterMaterialUsages(usages: readonly ListedMaterialUsage[], search: string): readonly ListedMaterialUsage[] {
  return filterByJoinedFields(usages, search, (usage) => [usage.materialName, usage.projectName, usage.usageDate, usage.note]);
}

export function usageMaterialLabel(entry: StockChoiceMaterial): string {
  return `${entry.articleNumber} – ${entry.name} (${plainQuantityText(entry.stockQuantity)} ${entry.unit} verfügbar)`;
}

export function usageProjectLabel(project: Pick<Project, "projectNumber" | "title">): string {
  return `${project.projectNumber} – ${project.title}`;
}

type ProjectEntry = Pick<Project, "id" | "projectNumber" | "title">;

// The entry "Ohne Projekt" above the projects; choosing it stores no project.
const NO_PROJECT: ProjectEntry = { id: "", projectNumber: 0, title: "" };

const projectKey = (project: ProjectEntry) => project.id;
const projectEntryLabel = (project: ProjectEntry) => (project === NO_PROJECT ? NO_PROJECT_TEXT : usageProjectLabel(project));

interface ProjectChoiceProps {
  projectId: string | null;
  projects: readonly ProjectEntry[];
  onChange: (projectId: string | null) => void;
}

// A firm's projects of ten years are thousands: a select of all of them held
// the window while WebKit measured every option each time the dialog was
// drawn. The shared choice draws only the chosen project until it is opened.
// A project not among those read shows as no project, as the select did.
export function ProjectChoice({ projectId, projects, onChange }: ProjectChoiceProps) {
  const entries = useMemo(() => [NO_PROJECT, ...projects], [projects]);
  const chosen = useMemo(() => (projectId === null ? NO_PROJECT : (projects.find((project) => project.id === projectId) ?? NO_PROJECT)), [projects, projectId]);
  return (
    <VirtualChoice
      className="span-2"
      label="Projekt"
      entries={entries}
      chosen={chosen}
      entryKey={projectKey}
      entryLabel={projectEntryLabel}
      onChoose={(project) => onChange(project === NO_PROJECT ? null : project.id)}
    />
  );
}

// Planned and used quantities in the budget panel: German, at most two decimals.
const budgetQuantityFormat = new Intl.NumberFormat("de-DE", { maximumFractionDigits: 2 });

export function budgetQuantityText(value: number, unit: string): string {
  return `${budgetQuantityFormat.format(value)} ${unit}`;
}

interface UsageRowActions {
  onEdit: (usage: ListedMaterialUsage) => void;
  onDelete: (usage: ListedMaterialUsage) => void;
}

export function materialUsageColumns({ onEdit, onDelete }: UsageRowActions): ListTableColumn<ListedMaterialUsage>[] {
  const note = (usage: ListedMaterialUsage) => usage.note || DASH;
  return [
    { header: "Datum", width: "120px", cell: (usage) => formatDisplayDate(usage.usageDate) },
    { header: "Material", cell: (usage) => <strong>{usage.materialName}</strong>, title: (usage) => usage.materialName },
    { header: "Projekt", width: "26%", cell: (usage) => usage.projectName, title: (usage) => usage.projectName },
    { header: "Menge", width: "100px", cell: (usage) => <strong>{`${plainQuantityText(usage.quantity)} ${usage.unit}`}</strong> },
    { header: "Hinweis", width: "14%", cell: note, title: note },
    rowActionsColumn<ListedMaterialUsage>("88px", [
      { label: "Bearbeiten", icon: Pencil, run: onEdit },
      { label: "Löschen", icon: Trash2, run: onDelete },
    ]),
  ];
}
