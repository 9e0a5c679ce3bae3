import { quoteCsvFieldSingleLine } from "../../lib/format";
import type { Customer } from "./customers";

// The good-customers export, "gute-kunden.csv".

export const GOOD_CUSTOMERS_FILE_NAME = "gute-kunden.csv";

const GOOD_CUSTOMERS_HEADER = [
  "Kundennummer",
  "Kundenart",
  "Firma",
  "Vorname",
  "Nachname",
  "Straße",
  "Hausnummer",
  "PLZ",
  "Ort",
  "E-Mail",
];

// Every field quoted; a line break inside a value becomes one blank so that
// each customer stays on one line of the file.
export function csvField(value: unknown): string {
  return quoteCsvFieldSingleLine(value);
}

export function csvRow(values: readonly unknown[]): string {
  return values.map(csvField).join(";");
}

// The text of "gute-kunden.csv", or null when no customer is marked good: a
// file with only the header is never written.
export function buildGoodCustomersCsv(customers: readonly Customer[]): string | null {
  const good = customers.filter((customer) => customer.goodCustomer).sort((a, b) => a.customerNumber - b.customerNumber);
  if (good.length === 0) return null;
  const rows = [
    csvRow(GOOD_CUSTOMERS_HEADER),
    ...good.map((customer) =>
      csvRow([
        String(customer.customerNumber),
        customer.type === "company" ? "Firma" : "Privat",
        customer.company,
        customer.firstName,
        customer.lastName,
        customer.street,
        customer.houseNumber,
        customer.postalCode,
        customer.city,
        customer.email,
      ]),
    ),
  ];
  return "\uFEFF" + rows.join("\r\n");
}
