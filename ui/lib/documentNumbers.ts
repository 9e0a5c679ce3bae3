import { formatGermanNumber } from "./germanNumber";

// Projects, quotes and invoices are numbered from the highest stored number
// plus one, counted in doubles. A number near or past 2^53 makes that sum
// land on a stored number again and every new document fails from then on;
// a fraction or a number below 1 is no business number at all. The bound
// leaves room for more numbers than any firm will ever give, while every
// number the program itself hands out (from 1000 upwards) stays far below it.
export const MAX_DOCUMENT_NUMBER = 999_999_999_999;

function isDocumentNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 1 && value <= MAX_DOCUMENT_NUMBER;
}

// `label` names the kind of number: "Rechnungsnummer", "Angebotsnummer", …
export function invalidDocumentNumberText(label: string, value: unknown): string {
  const given = value === undefined || value === null || value === "" ? "(leer)" : String(value);
  return `${label} ${given} ist ungültig: erlaubt sind ganze Zahlen von 1 bis ${formatGermanNumber(MAX_DOCUMENT_NUMBER, 0)}.`;
}

export function checkDocumentNumber(label: string, value: unknown): void {
  if (!isDocumentNumber(value)) throw new Error(invalidDocumentNumberText(label, value));
}
