import type { ListReportColumn } from "../../documents/listReport";
import { formatDisplayDate } from "../../lib/format";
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

// The date as the user stored it, on the screen and on paper alike.
export function quoteValidUntilText(quote: Pick<Quote, "validUntil">): string {
  return quote.validUntil || DASH;
}

export const quoteReportColumns: ListReportColumn<Quote>[] = [
  { label: "Nr.", value: (quote) => String(quote.quoteNumber) },
  { label: "Bezeichnung", value: (quote) => quote.title || DASH },
  { label: "Kunde", value: (quote) => quote.customerName || DASH },
  { label: "Status", value: (quote) => (quote.status ? quoteStatusLabel(quote.status) : DASH) },
  { label: "Gültig bis", value: quoteValidUntilText },
];

function localDate(stamp: string): string {
  const date = new Date(stamp);
  if (Number.isNaN(date.getTime())) return stamp.slice(0, 10);
  const pad = (value: number) => String(value).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// A quote cannot lapse before the day it was written; an empty date is no limit.
export function validUntilProblem(quote: Pick<Quote, "validUntil" | "createdAt">): string | null {
  if (quote.validUntil === "" || quote.createdAt === "") return null;
  const quoteDate = localDate(quote.createdAt);
  if (quote.validUntil >= quoteDate) return null;
  return `„Gültig bis“ darf nicht vor dem Angebotsdatum (${formatDisplayDate(quoteDate)}) liegen.`;
}
