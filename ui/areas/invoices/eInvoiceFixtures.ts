import type { EInvoiceBuyer, EInvoiceInvoice, EInvoiceItem, EInvoiceSeller } from "./eInvoiceCii";

// A complete e-invoice for the tests: every value the official rules want.

export const fullSeller: EInvoiceSeller = {
  companyName: "Malerbetrieb Farbe & Form GmbH",
  street: "Hauptstraße",
  houseNumber: "12a",
  postalCode: "50667",
  city: "Köln",
  vatId: "DE123456789",
  taxNumber: "214/5678/9012",
  iban: "DE89 3704 0044 0532 0130 00",
  bic: "COBADEFFXXX",
  email: "info@farbe-form.de",
};

export const fullBuyer: EInvoiceBuyer = {
  company: "Hausverwaltung Nord",
  name: "Hausverwaltung Nord",
  street: "Ringweg",
  houseNumber: "3",
  postalCode: "20095",
  city: "Hamburg",
};

export const baseInvoice: EInvoiceInvoice = {
  invoiceNumber: 20250017,
  invoiceDate: "2025-01-31",
  dueDate: "2025-02-14",
  paymentTerms: "Zahlbar innerhalb von 14 Tagen ohne Abzug.",
  vatRate: 19,
};

export const baseItems: EInvoiceItem[] = [
  { description: "Wand streichen", quantity: 42.5, unitPrice: 8.4 },
  { description: "Decke spachteln", quantity: 3, unitPrice: 120 },
];
