import { dbExecute, getDb } from "../../db/database";
import { ensureEInvoiceSettings } from "../../db/ensureTables";

// The e-invoice settings (einvoice_settings, one row with id 1): the firm's
// master data for electronic invoices and SEPA transfers. Values are stored as
// entered; nothing is checked or normalised here.

export interface EInvoiceSettings {
  companyName: string;
  street: string;
  postalCode: string;
  city: string;
  countryCode: string;
  taxNumber: string;
  vatId: string;
  iban: string;
  bic: string;
  bankName: string;
  email: string;
  paymentTerms: string;
  buyerReferenceDefault: string;
}

// Field and column, in the order of the table.
const FIELDS: ReadonlyArray<readonly [keyof EInvoiceSettings, string]> = [
  ["companyName", "company_name"],
  ["street", "street"],
  ["postalCode", "postal_code"],
  ["city", "city"],
  ["countryCode", "country_code"],
  ["taxNumber", "tax_number"],
  ["vatId", "vat_id"],
  ["iban", "iban"],
  ["bic", "bic"],
  ["bankName", "bank_name"],
  ["email", "email"],
  ["paymentTerms", "payment_terms"],
  ["buyerReferenceDefault", "buyer_reference_default"],
];

function textOf(value: unknown): string {
  return value === null || value === undefined ? "" : String(value);
}

function countryOf(value: unknown): string {
  return textOf(value) === "" ? "DE" : textOf(value);
}

export async function getEInvoiceSettings(): Promise<EInvoiceSettings> {
  const db = await getDb();
  await ensureEInvoiceSettings(db);
  const rows = await db.select<Record<string, unknown>>(
    `SELECT ${FIELDS.map(([, column]) => column).join(", ")} FROM einvoice_settings WHERE id = 1`,
  );
  const row = rows[0] ?? {};
  const settings = {} as EInvoiceSettings;
  for (const [field, column] of FIELDS) settings[field] = textOf(row[column]);
  settings.countryCode = countryOf(row.country_code);
  return settings;
}

export async function saveEInvoiceSettings(settings: Partial<EInvoiceSettings>): Promise<void> {
  const db = await getDb();
  await ensureEInvoiceSettings(db);
  const values = FIELDS.map(([field]) => (field === "countryCode" ? countryOf(settings[field]) : textOf(settings[field])));
  await dbExecute(
    db,
    `UPDATE einvoice_settings SET ${FIELDS.map(([, column], index) => `${column} = $${index + 1}`).join(", ")} WHERE id = 1`,
    values,
  );
}
