import { Pencil, Trash2 } from "lucide-react";
import { rowActionsColumn, type ListTableColumn } from "../../components/ListTable";
import { errorText } from "../../lib/errorText";
import type { ListReportColumn } from "../../documents/listReport";
import type { Customer } from "./customers";

// What the customer list, its printout and its PDF share: the search, the way
// a customer is named and the columns.

const DASH = "—";

export interface SearchableCustomer {
  customer: Customer;
  haystack: string;
}

// Built once per loaded list, so that a keystroke only runs `includes` over
// prepared texts instead of joining and lowering 50,000 records again. Kept
// per list object: returning to the page finds the index of the same list.
const searchIndexes = new WeakMap<readonly Customer[], SearchableCustomer[]>();

export function buildCustomerSearchIndex(customers: readonly Customer[]): SearchableCustomer[] {
  let index = searchIndexes.get(customers);
  if (!index) {
    index = indexCustomers(customers);
    searchIndexes.set(customers, index);
  }
  return index;
}

function indexCustomers(customers: readonly Customer[]): SearchableCustomer[] {
  return [...customers]
    .sort((a, b) => a.customerNumber - b.customerNumber)
    .map((customer) => ({
      customer,
      haystack: [
        customer.customerNumber,
        customer.company,
        customer.firstName,
        customer.lastName,
        customer.city,
        customer.phone,
        customer.mobile,
        customer.email,
      ]
        .map((value) => (value === null || value === undefined ? "" : String(value)))
        .join(" ")
        .toLowerCase(),
    }));
}

export function filterCustomerIndex(index: readonly SearchableCustomer[], search: string): Customer[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return index.map((entry) => entry.customer);
  const matches: Customer[] = [];
  for (const entry of index) {
    if (entry.haystack.includes(needle)) matches.push(entry.customer);
  }
  return matches;
}

export function searchCustomers(customers: readonly Customer[], search: string): Customer[] {
  return filterCustomerIndex(buildCustomerSearchIndex(customers), search);
}

export function customerListName(customer: Customer): string {
  return customer.type === "company" ? customer.company : `${customer.firstName} ${customer.lastName}`.trim();
}

export function customerPhone(customer: Customer): string {
  return customer.phone || customer.mobile || DASH;
}

export const customerReportColumns: readonly ListReportColumn<Customer>[] = [
  { label: "Nr.", value: (customer) => customer.customerNumber },
  { label: "Name / Firma", value: customerListName },
  { label: "Ort", value: (customer) => customer.city || DASH },
  { label: "Telefon", value: customerPhone },
  { label: "E-Mail", value: (customer) => customer.email || DASH },
];

export const CUSTOMER_LIST_TITLE = "Kundenliste";
export const CUSTOMER_LIST_PDF_NAME = "kundenliste.pdf";

// The database refuses the delete while quotes, projects or invoices refer to
// the customer; its English constraint text tells the user nothing.
export function customerDeleteFailureText(error: unknown): string {
  const cause = errorText(error);
  if (/FOREIGN KEY constraint failed/i.test(cause)) {
    return "Kunde konnte nicht gelöscht werden: Auf diesen Kunden verweisen noch Angebote, Projekte oder Rechnungen. Der Kunde und seine Akte bleiben unverändert.";
  }
  return `Kunde konnte nicht gelöscht werden: ${cause}`;
}

interface CustomerRowActions {
  onOpen: (customer: Customer) => void;
  onDelete: (customer: Customer) => void;
}

// The list's columns; build them once per pair of callbacks, the table
// memoises its rows against them. The name takes what the others leave, so
// it keeps the most room in the narrowest window.
export function customerListColumns({ onOpen, onDelete }: CustomerRowActions): ListTableColumn<Customer>[] {
  const email = (customer: Customer) => customer.email || DASH;
  const city = (customer: Customer) => customer.city || DASH;
  return [
    // Numbers start at 10001: the column holds six digits uncut.
    { header: "Nr.", width: "88px", cell: (customer) => customer.customerNumber, title: (customer) => String(customer.customerNumber) },
    { header: "Name / Firma", cell: (customer) => <strong>{customerListName(customer)}</strong>, title: customerListName },
    { header: "Ort", width: "14%", cell: city, title: city },
    { header: "Telefon", width: "140px", cell: customerPhone, title: customerPhone },
    { header: "E-Mail", width: "21%", cell: email, title: email },
    rowActionsColumn<Customer>("88px", [
      { label: "Kundenakte öffnen", icon: Pencil, run: onOpen },
      { label: "Löschen", icon: Trash2, run: onDelete },
    ]),
  ];
}

export function customerRowAttributes(customer: Customer): Record<string, string> {
  return { "data-customer-id": customer.id };
}

export function customerRowKey(customer: Customer): string {
  return customer.id;
}
