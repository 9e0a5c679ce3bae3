import { Pencil, Trash2, Zap } from "lucide-react";
import { rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import type { ListReportColumn } from "../../documents/listReport";
import { formatEuro } from "../../lib/format";
import { nextTask, taskBudget } from "../../lib/nextTask";
import { plainQuantityText } from "../../lib/quantity";
import type { Material } from "./materialRecord";
import { isLowStock, type MaterialListEntry, type MaterialSearchEntry } from "./materialsPageQueries";

// What the materials page, its printouts and its PDFs share: the search, the
// natural order of article numbers, the pages of the list and the columns.

export const MATERIAL_PAGE_SIZE = 200;
const DASH = "—";

// 999 < 1000 < 1000a < 10000; case and accents do not count.
const articleCollator = new Intl.Collator("de", { numeric: true, sensitivity: "base" });

const PLAIN_NUMBER = /^[1-9][0-9]*$/;

// Two plain numbers without leading zeros compare by length, then digit by
// digit, which is what the collator answers for them too; most articles carry
// such numbers, and a search matching 100,000 of them would otherwise spend
// most of its time collating.
export function compareArticleNumbers(a: Pick<Material, "articleNumber">, b: Pick<Material, "articleNumber">): number {
  const [x, y] = [a.articleNumber, b.articleNumber];
  if (PLAIN_NUMBER.test(x) && PLAIN_NUMBER.test(y)) return x.length - y.length || (x < y ? -1 : x > y ? 1 : 0);
  return articleCollator.compare(x, y);
}

// The page's search over the articles as loaded, prepared once per load: the
// natural order is sorted once, so a keystroke only filters.
export interface MaterialSearch {
  // In the order of listMaterials: the list without a search.
  all: readonly MaterialSearchEntry[];
  natural: readonly MaterialSearchEntry[];
}

// Elements sorted, or merged, between two looks at the clock.
const SORT_STEP = 4096;
// How long one stretch of the sort may hold the window.
const SORT_STRETCH_MS = 30;

// Sorting 100,000 article numbers at once would hold the window still for
// about half a second. Plain numbers, most of a catalogue, need no
// comparisons: by length, and within a length by their digits, which is the
// order they arrive in from SQLite (a length found out of order is sorted).
// The other numbers are sorted as a merge sort in steps, with the window's
// turn once a stretch of them has taken SORT_STRETCH_MS (a turn after every
// step would spend more time waiting for timers than sorting), and the two
// lists merged. Ties keep their order, as in one Array.sort of them all.
export async function prepareMaterialSearch(entries: readonly MaterialSearchEntry[], pause: () => Promise<void> = nextTask): Promise<MaterialSearch> {
  const budget = taskBudget(SORT_STRETCH_MS, pause);
  const step = async () => {
    if (budget.due()) await budget.turn();
  };
  const position = new Map<MaterialSearchEntry, number>();
  const byLength: MaterialSearchEntry[][] = [];
  const others: MaterialSearchEntry[] = [];
  entries.forEach((entry, index) => {
    position.set(entry, index);
    if (PLAIN_NUMBER.test(entry.articleNumber)) (byLength[entry.articleNumber.length] ??= []).push(entry);
    else others.push(entry);
  });
  await step();
  const plain: MaterialSearchEntry[] = [];
  for (const group of byLength) {
    if (!group) continue;
    const digits = (entry: MaterialSearchEntry) => entry.articleNumber;
    if (group.some((entry, index) => index > 0 && digits(group[index - 1]) > digits(entry))) {
      group.sort((a, b) => (digits(a) < digits(b) ? -1 : digits(a) > digits(b) ? 1 : 0));
    }
    for (const entry of group) plain.push(entry);
    await step();
  }
  let runs: MaterialSearchEntry[][] = [];
  for (let start = 0; start < others.length; start += SORT_STEP) {
    runs.push(others.slice(start, start + SORT_STEP).sort(compareArticleNumbers));
    await step();
  }
  while (runs.length > 1) {
    const merged: MaterialSearchEntry[][] = [];
    for (let index = 0; index < runs.length; index += 2) {
      const [left, right] = [runs[index], runs[index + 1]];
      merged.push(right ? await mergeRuns(left, right, step) : left);
    }
    runs = merged;
  }
  // Between the two lists a tie goes to the entry that came first.
  const inOrder = (a: MaterialSearchEntry, b: MaterialSearchEntry) => compareArticleNumbers(a, b) || position.get(a)! - position.get(b)!;
  const natural = plain.length === 0 ? (runs[0] ?? []) : runs.length === 0 ? plain : await mergeRuns(plain, runs[0], step, inOrder);
  return { all: entries, natural };
}

// Two sorted runs into one, left first on ties, with a look at the clock
// after every few thousand elements.
async function mergeRuns(
  left: readonly MaterialSearchEntry[],
  right: readonly MaterialSearchEntry[],
  step: () => Promise<void>,
  compare: (a: MaterialSearchEntry, b: MaterialSearchEntry) => number = compareArticleNumbers,
): Promise<MaterialSearchEntry[]> {
  const out: MaterialSearchEntry[] = new Array(left.length + right.length);
  let [i, j, k] = [0, 0, 0];
  while (i < left.length && j < right.length) {
    out[k++] = compare(right[j], left[i]) < 0 ? right[j++] : left[i++];
    if (k % SORT_STEP === 0) await step();
  }
  while (i < left.length) out[k++] = left[i++];
  while (j < right.length) out[k++] = right[j++];
  return out;
}

// The filtered list: the articles whose text contains the trimmed, lowered
// search, the one whose number is the search text first, then the others in
// natural order; without a search every article in the order of
// listMaterials.
export function filterMaterialSearch(search: MaterialSearch, text: string): readonly MaterialSearchEntry[] {
  const needle = text.trim().toLowerCase();
  if (needle === "") return search.all;
  const exact: MaterialSearchEntry[] = [];
  const others: MaterialSearchEntry[] = [];
  for (const entry of search.natural) {
    if (entry.text.includes(needle)) (entry.articleNumber.toLowerCase() === needle ? exact : others).push(entry);
  }
  return exact.length === 0 ? others : [...exact, ...others];
}

export function materialPageCount(count: number): number {
  return Math.max(1, Math.ceil(count / MATERIAL_PAGE_SIZE));
}

// A page number beyond the last shows the last page.
export function shownMaterialPage(count: number, page: number): number {
  return Math.min(Math.max(1, page), materialPageCount(count));
}

export function materialPageRows<T>(filtered: readonly T[], page: number): readonly T[] {
  const shown = shownMaterialPage(filtered.length, page);
  return filtered.slice((shown - 1) * MATERIAL_PAGE_SIZE, shown * MATERIAL_PAGE_SIZE);
}

// --- printed lists -------------------------------------------------------------

export type MaterialListKind = "material" | "stock" | "warning";

export const MATERIAL_LISTS: Record<MaterialListKind, { title: string; fileName: string }> = {
  material: { title: "Materialliste", fileName: "materialliste.pdf" },
  stock: { title: "Lagerliste", fileName: "lagerliste.pdf" },
  warning: { title: "Lagerwarnungen", fileName: "lagerwarnungen.pdf" },
};

const germanNumber = new Intl.NumberFormat("de-DE", { maximumFractionDigits: 6 });

export function printedQuantity(quantity: number, unit: string): string {
  return `${germanNumber.format(Number(plainQuantityText(quantity)))} ${unit ?? ""}`.trim();
}

// The selected articles among the filtered ones, or every filtered article
// without a selection; always in natural order of article numbers.
export function materialReportRows<T extends MaterialListEntry>(filtered: readonly T[], selection: ReadonlySet<string>): T[] {
  const rows = selection.size > 0 ? filtered.filter((entry) => selection.has(entry.id)) : [...filtered];
  return rows.sort(compareArticleNumbers);
}

function reportColumns(purchase: string, sale: string): ListReportColumn<MaterialListEntry>[] {
  return [
    { label: "Art.-Nr.", value: (entry) => entry.articleNumber },
    { label: "Artikel", value: (entry) => entry.name || DASH },
    { label: "Einheit", value: (entry) => entry.unit || DASH },
    { label: "Lieferant", value: (entry) => entry.supplier || DASH },
    { label: "Bestand", value: (entry) => printedQuantity(entry.stockQuantity, entry.unit), align: "right" },
    { label: "Mindestbestand", value: (entry) => printedQuantity(entry.minimumStock, entry.unit), align: "right" },
    { label: purchase, value: (entry) => formatEuro(entry.purchasePrice), align: "right" },
    { label: sale, value: (entry) => formatEuro(entry.salePrice), align: "right" },
  ];
}

export const materialPrintColumns = reportColumns("Einkauf", "Verkauf");
export const materialPdfColumns = reportColumns("EK", "VK");

// --- the table -------------------------------------------------------------------

export interface MaterialRowActions {
  isSelected: (id: string) => boolean;
  onToggle: (material: MaterialListEntry) => void;
  onEdit: (material: MaterialListEntry) => void;
  onQuickChange: (material: MaterialListEntry) => void;
  onDelete: (material: MaterialListEntry) => void;
}

export function materialListColumns(
  actions: MaterialRowActions,
  header: { allSelected: boolean; onToggleAll: () => void; disabled: boolean },
): ListTableColumn<MaterialListEntry>[] {
  const supplier = (entry: MaterialListEntry) => entry.supplier || DASH;
  return [
    {
      header: (
        <input
          type="checkbox"
          title="Alle sichtbaren auswählen"
          aria-label="Alle sichtbaren auswählen"
          checked={header.allSelected}
          disabled={header.disabled}
          onChange={header.onToggleAll}
        />
      ),
      width: "52px",
      cell: (entry) => (
        <input
          type="checkbox"
          aria-label={`${entry.articleNumber} auswählen`}
          checked={actions.isSelected(entry.id)}
          onChange={() => actions.onToggle(entry)}
        />
      ),
    },
    { header: "Art.-Nr.", width: "100px", cell: (entry) => entry.articleNumber, title: (entry) => entry.articleNumber },
    {
      header: "Artikel",
      cell: (entry) => (
        <>
          <strong>{entry.name}</strong>
          <div className="cell-sub">{entry.unit}</div>
        </>
      ),
      title: (entry) => entry.name,
    },
    { header: "Lieferant", width: "15%", cell: supplier, title: supplier },
    {
      header: "Bestand",
      width: "110px",
      cell: (entry) => <strong>{`${plainQuantityText(entry.stockQuantity)} ${entry.unit}`}</strong>,
    },
    { header: "Mindestbestand", width: "120px", cell: (entry) => `${plainQuantityText(entry.minimumStock)} ${entry.unit}` },
    { header: "Einkauf", width: "100px", cell: (entry) => formatEuro(entry.purchasePrice) },
    { header: "Verkauf", width: "100px", cell: (entry) => formatEuro(entry.salePrice) },
    rowActionsColumn("124px", [
      { label: "Bearbeiten", icon: Pencil, run: actions.onEdit },
      { label: "Schnelländerung", icon: Zap, run: actions.onQuickChange },
      { label: "Löschen", icon: Trash2, run: actions.onDelete },
    ]),
  ];
}

export function materialRowAttributes(entry: MaterialListEntry): Record<string, string> {
  return isLowStock(entry)
    ? { "data-material-id": entry.id, className: "low-stock-row" }
    : { "data-material-id": entry.id };
}

export function materialRowKey(entry: MaterialListEntry): string {
  return entry.id;
}
