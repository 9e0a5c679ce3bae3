import { Pencil, Trash2 } from "lucide-react";
import { rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import { formatDisplayDate } from "../../lib/format";
import { plainQuantityText } from "../../lib/quantity";
import type { Project } from "../projects/projects";
import { filterByJoinedFields } from "./materialReceiptList";
import type { ListedMaterialUsage } from "./materialUsages";
import type { StockChoiceMaterial } from "./materials";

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
