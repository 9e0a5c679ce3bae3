import { Pencil, Trash2 } from "lucide-react";
import { rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import { formatDisplayDate } from "../../lib/format";
import { plainQuantityText } from "../../lib/quantity";
import { searchNeedle } from "../../lib/searchPattern";
import type { ListedMaterialReceipt } from "./materialReceipts";
import type { StockChoiceMaterial } from "./pickerMaterials";
import { pickerSearchText, type SearchableMaterial } from "./materialSearchTexts";

// The searches, the material choice and the columns of the receipts page.

const DASH = "—";

// Lowered but not trimmed: a blank typed after a delivery note number keeps
// the search to whole words. Dates are searched as stored, so "2024-05"
// finds May 2024. Receipts and usages search alike.
export function filterByJoinedFields<T>(rows: readonly T[], search: string, fields: (row: T) => string[]): readonly T[] {
  const needle = search.toLowerCase();
  if (needle === "") return rows;
  return rows.filter((row) => fields(row).join(" ").toLowerCase().includes(needle));
}

export function filterMaterialReceipts(receipts: readonly ListedMaterialReceipt[], search: string): readonly ListedMaterialReceipt[] {
  return filterByJoinedFields(receipts, search, (receipt) => [receipt.materialName, receipt.receiptDate, receipt.reference, receipt.note]);
}

// The last search's answer: a keystroke asks for it twice (the selection,
// then the choice), and a text typed on from it only narrows its matches,
// which holds 100,000 articles to a few.
let lastMatches: { active: readonly unknown[]; needle: string; matches: readonly unknown[] } | null = null;

// Without a search the list itself, not a copy: the choice built from it is
// drawn again only when the list is another one.
export function matchingReceiptMaterials<T extends SearchableMaterial>(active: readonly T[], search: string): readonly T[] {
  const needle = searchNeedle(search);
  if (needle === "") return active;
  const last = lastMatches?.active === active ? lastMatches : null;
  if (last?.needle === needle) return last.matches as readonly T[];
  const from = last && needle.startsWith(last.needle) ? (last.matches as readonly T[]) : active;
  const matches = from.filter((entry) => pickerSearchText(entry).includes(needle));
  lastMatches = { active, needle, matches };
  return matches;
}

// The material a search selects: the one whose number is the search text,
// else the first match; without a match the selection stays.
export function materialSelectedBySearch(matches: readonly { id: string; articleNumber: string }[], search: string, current: string): string {
  if (matches.length === 0) return current;
  const needle = searchNeedle(search);
  return (matches.find((entry) => entry.articleNumber.toLowerCase() === needle) ?? matches[0]).id;
}

// The choice always lists the selected material, first when the search does
// not match it: a receipt must never book an article the user cannot see.
export function receiptMaterialChoices<T extends SearchableMaterial & { id: string }>(active: readonly T[], all: readonly T[], search: string, selectedId: string): readonly T[] {
  const matches = matchingReceiptMaterials(active, search);
  if (selectedId === "" || matches.some((entry) => entry.id === selectedId)) return matches;
  const selected = all.find((entry) => entry.id === selectedId);
  return selected ? [selected, ...matches] : matches;
}

export function receiptMaterialLabel(entry: StockChoiceMaterial): string {
  return `${entry.articleNumber} – ${entry.name} (${plainQuantityText(entry.stockQuantity)} ${entry.unit} Bestand)`;
}

interface ReceiptRowActions {
  onEdit: (receipt: ListedMaterialReceipt) => void;
  onDelete: (receipt: ListedMaterialReceipt) => void;
}

export function materialReceiptColumns({ onEdit, onDelete }: ReceiptRowActions): ListTableColumn<ListedMaterialReceipt>[] {
  const reference = (receipt: ListedMaterialReceipt) => receipt.reference || DASH;
  const note = (receipt: ListedMaterialReceipt) => receipt.note || DASH;
  return [
    { header: "Datum", width: "110px", cell: (receipt) => formatDisplayDate(receipt.receiptDate) },
    { header: "Material", cell: (receipt) => <strong>{receipt.materialName}</strong>, title: (receipt) => receipt.materialName },
    { header: "Menge", width: "130px", cell: (receipt) => <strong>{`${plainQuantityText(receipt.quantity)} ${receipt.unit}`}</strong> },
    { header: "Referenz", width: "18%", cell: reference, title: reference },
    { header: "Hinweis", width: "22%", cell: note, title: note },
    rowActionsColumn<ListedMaterialReceipt>("88px", [
      { label: "Bearbeiten", icon: Pencil, run: onEdit },
      { label: "Löschen", icon: Trash2, run: onDelete },
    ]),
  ];
}
