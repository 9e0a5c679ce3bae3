import { getSetting, getSettingsMatching, saveSetting } from "./settings";

// The firm's master data and the folder PDF save dialogs start in, kept as
// rows of the settings table. Loaded once by the application root.

export interface CompanySettings {
  companyName: string;
  owner: string;
  street: string;
  houseNumber: string;
  postalCode: string;
  city: string;
  phone: string;
  email: string;
  website: string;
  taxNumber: string;
  vatId: string;
  standardVatRate: number;
  bankName: string;
  iban: string;
  bic: string;
}

export const DEFAULT_STANDARD_VAT_RATE = 19;

type TextField = Exclude<keyof CompanySettings, "standardVatRate">;

// In the order in which they are saved.
const COMPANY_FIELDS: ReadonlyArray<readonly [keyof CompanySettings, string]> = [
  ["companyName", "company_name"],
  ["owner", "company_owner"],
  ["street", "company_street"],
  ["houseNumber", "company_house_number"],
  ["postalCode", "company_postal_code"],
  ["city", "company_city"],
  ["phone", "company_phone"],
  ["email", "company_email"],
  ["website", "company_website"],
  ["taxNumber", "company_tax_number"],
  ["vatId", "company_vat_id"],
  ["standardVatRate", "company_standard_vat_rate"],
  ["bankName", "company_bank_name"],
  ["iban", "company_iban"],
  ["bic", "company_bic"],
];

const PDF_OUTPUT_FOLDER_KEY = "pdf_output_folder";

// A stored "0" is 0 %, only the empty text means "not set". A text that is no
// number at all would put NaN into every document total, so it reads as the
// default; a decimal comma as typed in German reads as the point.
function readVatRate(stored: string | undefined): number {
  if (stored === undefined || stored.trim() === "") return DEFAULT_STANDARD_VAT_RATE;
  const rate = Number(stored.trim().replace(",", "."));
  return Number.isFinite(rate) ? rate : DEFAULT_STANDARD_VAT_RATE;
}

export async function getCompanySettings(): Promise<CompanySettings> {
  // The pattern also matches company_logo_path, which belongs to the letterhead.
  const stored = await getSettingsMatching("company_%");
  const settings = { standardVatRate: readVatRate(stored.get("company_standard_vat_rate")) } as CompanySettings;
  for (const [field, key] of COMPANY_FIELDS) {
    if (field !== "standardVatRate") settings[field as TextField] = stored.get(key) ?? "";
  }
  return settings;
}

// One upsert per key, in order; a failure stops there and keeps the keys
// written before it.
export async function saveCompanySettings(settings: CompanySettings): Promise<void> {
  for (const [field, key] of COMPANY_FIELDS) {
    const value =
      field === "standardVatRate"
        ? String(settings.standardVatRate ?? DEFAULT_STANDARD_VAT_RATE)
        : (settings[field as TextField] ?? "");
    await saveSetting(key, value);
  }
}

export function getPdfOutputFolder(): Promise<string> {
  return getSetting(PDF_OUTPUT_FOLDER_KEY, "");
}

export function setPdfOutputFolder(path: string): Promise<void> {
  return saveSetting(PDF_OUTPUT_FOLDER_KEY, path ?? "");
}
