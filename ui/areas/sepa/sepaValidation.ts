import { dbExecute, getDb } from "../../db/database";
import { ensureSepaValidationTables } from "../../db/ensureChain";
import { nowIso } from "../../lib/format";
import { errorText } from "../../lib/errorText";
import { isAcceptableBic, isValidIban } from "./iban";
import { type SepaXsdValidationResult, validateSepaXsd } from "./sepaCommands";

// Owns sepa_validation_profiles (one schema profile per bank) and
// sepa_validation_reports (one row per schema check), and the content rules
// every payment must pass before a credit transfer file is built.

export interface SepaValidationProfile {
  id: string;
  name: string;
  messageType: string;
  schemaVersion: string;
  xsdPath: string;
  active: boolean;
  note: string;
}

export interface SepaValidationReport {
  id: string;
  createdAt: string;
  valid: boolean;
  errorCount: number;
  warningCount: number;
  report: string;
  xmlName: string;
  profileName: string | null;
}

// The fields of a payment proposal the content rules read.
export interface SepaPayment {
  supplier: string;
  invoiceNumber: string;
  amount: number;
  iban: string;
  purpose: string;
  status: string;
  bic?: string;
}

export interface SepaCheck {
  ok: boolean;
  errors: string[];
  warnings: string[];
}

export interface SepaDebtor {
  name: string;
  iban: string;
  bic?: string;
}

export const MAX_SEPA_TEXT = 140;

interface ProfileRow {
  id: string;
  name: string;
  message_type: string;
  schema_version: string;
  xsd_path: string;
  active: number;
  note: string;
}

function profileOf(row: ProfileRow): SepaValidationProfile {
  return {
    id: row.id,
    name: row.name,
    messageType: row.message_type,
    schemaVersion: row.schema_version,
    xsdPath: row.xsd_path,
    active: Number(row.active) === 1,
    note: row.note,
  };
}

export async function listSepaProfiles(): Promise<SepaValidationProfile[]> {
  const db = await getDb();
  await ensureSepaValidationTables(db);
  const rows = await db.select<ProfileRow>(
    "SELECT id, name, message_type, schema_version, xsd_path, active, note FROM sepa_validation_profiles WHERE active = 1 ORDER BY name",
  );
  return rows.map(profileOf);
}

export interface SepaProfileInput {
  id?: string;
  name: string;
  messageType?: string;
  schemaVersion: string;
  xsdPath?: string;
  note?: string;
}

// The name is the key: saving under an existing name changes that profile.
export async function saveSepaProfile(input: SepaProfileInput): Promise<string> {
  const db = await getDb();
  await ensureSepaValidationTables(db);
  const id = input.id ?? crypto.randomUUID();
  const stamp = nowIso();
  await dbExecute(
    db,
    `INSERT INTO sepa_validation_profiles (id, name, message_type, schema_version, xsd_path, active, note, created_at, updated_at)
     VALUES ($1, $2, $3, $4, $5, 1, $6, $7, $7)
     ON CONFLICT(name) DO UPDATE SET message_type = excluded.message_type, schema_version = excluded.schema_version,
       xsd_path = excluded.xsd_path, note = excluded.note, updated_at = excluded.updated_at`,
    [id, input.name, input.messageType ?? "pain.001", input.schemaVersion, input.xsdPath ?? "", input.note ?? "", stamp],
  );
  return id;
}

export interface SepaReportInput {
  profileId?: string | null;
  valid: boolean;
  errorCount?: number;
  warningCount?: number;
  report?: string;
  xmlName?: string;
}

export async function saveSepaValidationReport(input: SepaReportInput): Promise<string> {
  const db = await getDb();
  await ensureSepaValidationTables(db);
  const id = crypto.randomUUID();
  await dbExecute(
    db,
    `INSERT INTO sepa_validation_reports (id, profile_id, created_at, valid, error_count, warning_count, report, xml_name)
     VALUES ($1, $2, $3, $4, $5, $6, $7, $8)`,
    [
      id,
      input.profileId ?? null,
      nowIso(),
      input.valid ? 1 : 0,
      input.errorCount ?? 0,
      input.warningCount ?? 0,
      input.report ?? "",
      input.xmlName ?? "",
    ],
  );
  return id;
}

interface ReportRow {
  id: string;
  created_at: string;
  valid: number;
  error_count: number;
  warning_count: number;
  report: string;
  xml_name: string;
  profile_name: string | null;
}

export async function listSepaValidationReports(): Promise<SepaValidationReport[]> {
  const db = await getDb();
  await ensureSepaValidationTables(db);
  const rows = await db.select<ReportRow>(
    `SELECT r.id, r.created_at, r.valid, r.error_count, r.warning_count, r.report, r.xml_name, p.name AS profile_name
     FROM sepa_validation_reports r LEFT JOIN sepa_validation_profiles p ON p.id = r.profile_id
     ORDER BY r.created_at DESC, r.rowid DESC LIMIT 200`,
  );
  return rows.map((row) => ({
    id: row.id,
    createdAt: row.created_at,
    valid: Number(row.valid) === 1,
    errorCount: Number(row.error_count),
    warningCount: Number(row.warning_count),
    report: row.report,
    xmlName: row.xml_name,
    profileName: row.profile_name ?? null,
  }));
}

function isBlank(value: string | null | undefined): boolean {
  return (value ?? "").trim() === "";
}

// Characters as a person counts them (and as the schema does), not UTF-16 units.
export function textLength(value: string): number {
  return [...value].length;
}

export function validateSepaPayment(payment: SepaPayment): SepaCheck {
  const errors: string[] = [];
  const warnings: string[] = [];
  if (isBlank(payment.supplier)) errors.push("Empfängername fehlt.");
  else if (textLength(payment.supplier.trim()) > MAX_SEPA_TEXT) errors.push("Empfängername ist länger als 140 Zeichen.");
  if (!isValidIban(payment.iban)) errors.push("Empfänger-IBAN fehlt oder ist unplausibel.");
  if (!isAcceptableBic(payment.bic)) errors.push("Empfänger-BIC ist ungültig.");
  const amount = Number(payment.amount);
  // The file carries whole cents: an amount that rounds to 0.00 pays nothing.
  if (!(Number.isFinite(amount) && Math.round(amount * 100) > 0)) errors.push("Zahlbetrag muss größer als 0 sein.");
  if (isBlank(payment.purpose)) warnings.push("Verwendungszweck fehlt.");
  if (textLength(payment.purpose ?? "") > MAX_SEPA_TEXT) errors.push("Verwendungszweck ist länger als 140 Zeichen.");
  if (payment.status !== "approved") errors.push("Vier-Augen-Freigabe ist nicht vollständig.");
  return { ok: errors.length === 0, errors, warnings };
}

export function validateSepaBatch(payments: readonly SepaPayment[], debtor: SepaDebtor): { ok: boolean; errors: string[] } {
  const errors: string[] = [];
  if (isBlank(debtor.name)) errors.push("Auftraggebername fehlt.");
  else if (textLength(debtor.name.trim()) > MAX_SEPA_TEXT) errors.push("Auftraggebername ist länger als 140 Zeichen.");
  if (!isValidIban(debtor.iban)) errors.push("Auftraggeber-IBAN fehlt oder ist unplausibel.");
  if (!isAcceptableBic(debtor.bic)) errors.push("Auftraggeber-BIC ist ungültig.");
  payments.forEach((payment, index) => {
    for (const error of validateSepaPayment(payment).errors) {
      errors.push(`Zahlung ${index + 1} (${payment.invoiceNumber}): ${error}`);
    }
  });
  return { ok: errors.length === 0, errors };
}

// Every schema check leaves a report, also one that could not run.
export async function validateSepaXmlAgainstProfile(
  xml: string,
  profile: Pick<SepaValidationProfile, "id" | "xsdPath">,
  xmlName = "SEPA.xml",
): Promise<SepaXsdValidationResult> {
  let answer: SepaXsdValidationResult;
  try {
    answer = await validateSepaXsd(xml, profile.xsdPath);
  } catch (error) {
    const message = errorText(error);
    await saveSepaValidationReport({ profileId: profile.id, valid: false, errorCount: 1, report: message, xmlName });
    return { valid: false, exit_code: -1, stdout: "", stderr: message };
  }
  const report = [answer.stdout, answer.stderr].filter((part) => part !== "").join("\n");
  await saveSepaValidationReport({
    profileId: profile.id,
    valid: answer.valid,
    errorCount: answer.valid ? 0 : 1,
    report,
    xmlName,
  });
  return answer;
}
