import type { ListReportColumn } from "../../documents/listReport";
import { formatEuro } from "../../lib/format";
import { germanNumber } from "./materialLines";
import type { CatalogService } from "./services";

// What the services list, its printout and its PDF share: the search, the
// rows a report holds and its columns.

const DASH = "—";

export const SERVICE_LIST_TITLE = "Leistungsliste";
export const SERVICE_LIST_PDF_NAME = "leistungsliste.pdf";

export function searchServices(services: readonly CatalogService[], search: string): CatalogService[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [...services];
  return services.filter((service) =>
    [service.serviceNumber, service.name, service.unit, service.description].join(" ").toLowerCase().includes(needle),
  );
}

export function minutesText(minutes: number): string {
  return `${germanNumber(minutes)} Min.`;
}

const naturalOrder = new Intl.Collator("de", { numeric: true, sensitivity: "base" });

// The marked rows of the shown list when anything is marked (a marked service
// hidden by the search is not printed), else the shown list; in the natural
// order of the numbers.
export function serviceReportRows(shown: readonly CatalogService[], marked: ReadonlySet<string>): CatalogService[] {
  const rows = marked.size > 0 ? shown.filter((service) => marked.has(service.id)) : [...shown];
  return rows.sort((a, b) => naturalOrder.compare(a.serviceNumber, b.serviceNumber));
}

export const serviceReportColumns: ListReportColumn<CatalogService>[] = [
  { label: "Nr.", value: (s) => s.serviceNumber },
  { label: "Leistung", value: (s) => s.name || DASH },
  { label: "Einheit", value: (s) => s.unit || DASH },
  { label: "Zeit", value: (s) => minutesText(s.timePerUnit), align: "right" },
  { label: "kalk. Preis", value: (s) => formatEuro(s.calculatedPrice), align: "right" },
  { label: "VK", value: (s) => formatEuro(s.salePrice), align: "right" },
];
