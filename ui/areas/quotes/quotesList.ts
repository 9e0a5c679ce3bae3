import type { ListReportColumn } from "../../documents/listReport";
import { quoteStatusLabels, type Quote } from "./quotes";

// What the quote list, its printout and its PDF share: the search, the order
// of a report and its columns.

const DASH = "—";

export const QUOTE_LIST_TITLE = "Angebotsliste";
export const QUOTE_LIST_PDF_NAME = "angebotsliste.pdf";

export function quoteStatusLabel(status: string): string {
  return (quoteStatusLabels as Record<string, string>)[status] ?? status;
}

// The status is searched by its stored key, so "accepted" finds the accepted
// quotes while the label "Angenommen" does not.
export function searchQuotes(quotes: readonly Quote[], search: string): Quote[] {
  const needle = search.toLowerCase();
  if (needle === "") return [...quotes];
  return quotes.filter((quote) =>
    [quote.quoteNumber, quote.title, quote.customerName ?? "", quote.status].join(" ").toLowerCase().includes(needle),
  );
}

export function quoteReportRows(shown: readonly Quote[]): Quote[] {
  return [...shown].sort((a, b) => a.quoteNumber - b.quoteNumber);
}

export const quoteReportColumns: ListReportColumn<Quote>[] = [
  { label: "Nr.", value: (quote) => String(quote.quoteNumber) },
  { label: "Bezeichnung", value: (quote) => quote.title || DASH },
  { label: "Kunde", value: (quote) => quote.customerName || DASH },
  { label: "Status", value: (quote) => (quote.status ? quoteStatusLabel(quote.status) : DASH) },
  { label: "Gültig bis", value: (quote) => quote.validUntil || DASH },
];
