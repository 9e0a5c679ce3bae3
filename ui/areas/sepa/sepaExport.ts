import { requireSession } from "../users/auth";
import { dbTransaction, getDb, type SqlStatement } from "../../db/database";
import { ensureSepaBankReturnTable, ensureSepaExportTables } from "../../db/ensureChain";
import { assertRestoreUnblocked } from "../../db/restoreGuard";
import { saveTextFileDialog } from "../../documents/saveTextFileDialog";
import { isCalendarDate } from "../../lib/calendarDate";
import { errorText } from "../../lib/errorText";
import { escapeXml, nowIso, withoutXmlForbidden } from "../../lib/format";
import { centsToEuros, eurosToCents } from "../../lib/money";
import { getEInvoiceSettings } from "../invoices/eInvoiceSettings";
import { openCentsOfIncomingInvoices } from "../suppliers/openPayables";
import { isAcceptableBic, isValidIban, normalizeBic, normalizeIban } from "./iban";
import {
  MAX_SEPA_TEXT,
  type SepaValidationProfile,
  textLength,
  validateSepaBatch,
  validateSepaXmlAgainstProfile,
} from "./sepaValidation";

// Owns sepa_export_batches and the export columns of payment_proposals
// (export_batch_id, end_to_end_id and the state `exported`): the collective
// credit transfer file (pain.001.001.03), its export lock and its history.

// The fields of a payment proposal the file is built from.
export interface SepaExportProposal {
  id: string;
  invoiceId: string;
  supplier: string;
  invoiceNumber: string;
  amount: number;
  iban: string;
  bic: string;
  purpose: string;
  status: string;
  endToEndId?: string | null;
}

export interface SepaDebtorAccount {
  name: string;
  iban: string;
  bic: string;
}

export interface SepaExportBatch {
  id: string;
  executionDate: string;
  fileName: string;
  paymentCount: number;
  totalAmount: number;
  status: string;
  createdAt: string;
  profileName?: string;
}

export const NOTHING_TO_EXPORT = "Keine neue freigegebene Zahlung zum Export.";
export const EXPORT_SUCCESS = "Sammelzahlung exportiert und in der Historie gespeichert.";
export const INVALID_EXECUTION_DATE = "Bitte ein gültiges Ausführungsdatum wählen.";

// The bank quotes this id back in its status reports; the schema allows 35.
export function endToEndIdOf(proposalId: string): string {
  return `TV-${proposalId}`.slice(0, 35);
}

export function sepaFileName(executionDate: string): string {
  return `Lasuro-Ruvuva-SEPA-${executionDate}.xml`;
}

// "1234.50" from whole cents: no binary rounding between the amount and its text.
function centsText(cents: number): string {
  const whole = Math.trunc(cents / 100);
  const rest = cents % 100;
  return `${whole}.${String(rest).padStart(2, "0")}`;
}

// Without the characters XML cannot carry, before the length checks, so the
// checked text is the written one. Line breaks become spaces: the texts are
// one-line fields.
function sepaText(value: string | null | undefined): string {
  return withoutXmlForbidden(value ?? "")
    .replace(/[\t\r\n]+/g, " ")
    .trim();
}

function agentXml(bic: string): string {
  return bic === ""
    ? "<FinInstnId><Othr><Id>NOTPROVIDED</Id></Othr></FinInstnId>"
    : `<FinInstnId><BIC>${escapeXml(bic)}</BIC></FinInstnId>`;
}

function checkedName(value: string, blank: string, tooLong: string): string {
  const name = sepaText(value);
  if (name === "") throw new Error(blank);
  if (textLength(name) > MAX_SEPA_TEXT) throw new Error(tooLong);
  return name;
}

function checkedBic(value: string, message: string): string {
  if (!isAcceptableBic(value)) throw new Error(message);
  return normalizeBic(value);
}

// Builds the file or fails with the first thing the bank's schema or the
// bank itself would refuse; every written value is the checked one.
export function buildSepaCreditTransferXml(
  proposals: readonly SepaExportProposal[],
  debtor: SepaDebtorAccount,
  executionDate: string,
  now: Date = new Date(),
): string {
  const kept = proposals.filter((proposal) => proposal.status === "approved");
  if (kept.length === 0) throw new Error("Keine freigegebenen Zahlungen.");
  if (!isCalendarDate(executionDate)) throw new Error(INVALID_EXECUTION_DATE);
  if (!isValidIban(debtor.iban)) throw new Error("IBAN des Auftraggebers fehlt oder ist unplausibel.");
  const debtorIban = normalizeIban(debtor.iban);
  const debtorBic = checkedBic(debtor.bic, "Auftraggeber-BIC ist ungültig.");
  const debtorName = checkedName(debtor.name, "Auftraggebername fehlt.", "Auftraggebername ist länger als 140 Zeichen.");

  let controlCents = 0;
  const transactions = kept.map((proposal) => {
    if (!isValidIban(proposal.iban)) throw new Error(`IBAN für ${proposal.supplier} fehlt oder ist unplausibel.`);
    const cents = eurosToCents(Number(proposal.amount));
    if (!(cents > 0)) throw new Error("Zahlbetrag muss größer als 0 sein.");
    controlCents += cents;
    const bic = checkedBic(proposal.bic, "Empfänger-BIC ist ungültig.");
    const name = checkedName(proposal.supplier, "Empfängername fehlt.", "Empfängername ist länger als 140 Zeichen.");
    const remittance = sepaText(sepaText(proposal.purpose) === "" ? proposal.invoiceNumber : proposal.purpose);
    if (textLength(remittance) > MAX_SEPA_TEXT) throw new Error("Verwendungszweck ist länger als 140 Zeichen.");
    const endToEndId = sepaText(proposal.endToEndId) || endToEndIdOf(proposal.id);
    return (
      `<CdtTrfTxInf><PmtId><EndToEndId>${escapeXml(endToEndId)}</EndToEndId></PmtId>` +
      `<Amt><InstdAmt Ccy="EUR">${centsText(cents)}</InstdAmt></Amt>` +
      `<CdtrAgt>${agentXml(bic)}</CdtrAgt>` +
      `<Cdtr><Nm>${escapeXml(name)}</Nm></Cdtr>` +
      `<CdtrAcct><Id><IBAN>${escapeXml(normalizeIban(proposal.iban))}</IBAN></Id></CdtrAcct>` +
      (remittance === "" ? "" : `<RmtInf><Ustrd>${escapeXml(remittance)}</Ustrd></RmtInf>`) +
      `</CdtTrfTxInf>`
    );
  });

  const messageId = `TV-${now.getTime()}`;
  const count = kept.length;
  const controlSum = centsText(controlCents);
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pain.001.001.03"><CstmrCdtTrfInitn>',
    `<GrpHdr><MsgId>${messageId}</MsgId><CreDtTm>${now.toISOString()}</CreDtTm><NbOfTxs>${count}</NbOfTxs>` +
      `<CtrlSum>${controlSum}</CtrlSum><InitgPty><Nm>${escapeXml(debtorName)}</Nm></InitgPty></GrpHdr>`,
    `<PmtInf><PmtInfId>${messageId}-1</PmtInfId><PmtMtd>TRF</PmtMtd><NbOfTxs>${count}</NbOfTxs>` +
      `<CtrlSum>${controlSum}</CtrlSum><ReqdExctnDt>${executionDate}</ReqdExctnDt>` +
      `<Dbtr><Nm>${escapeXml(debtorName)}</Nm></Dbtr><DbtrAcct><Id><IBAN>${escapeXml(debtorIban)}</IBAN></Id></DbtrAcct>` +
      `<DbtrAgt>${agentXml(debtorBic)}</DbtrAgt><ChrgBr>SLEV</ChrgBr>`,
    transactions.join(""),
    "</PmtInf></CstmrCdtTrfInitn></Document>",
  ].join("\n");
}

export async function saveSepaXml(xml: string, fileName = "Lasuro-Ruvuva-SEPA.xml"): Promise<boolean> {
  return saveTextFileDialog(fileName, xml, "xml", "XML-Datei");
}

const LOCKED = "COALESCE(export_batch_id, '') <> ''";
const UNLOCKED = "COALESCE(export_batch_id, '') = ''";
const NO_LONGER_APPROVED = "NOT NULL constraint failed: payment_proposals.status";

export async function isProposalExported(proposalId: string): Promise<boolean> {
  return (await lockedProposalIds([proposalId])).has(proposalId);
}

// One read for the whole list: a collective payment has thousands of them.
async function lockedProposalIds(proposalIds: readonly string[]): Promise<Set<string>> {
  const db = await getDb();
  await ensureSepaBankReturnTable(db);
  const rows = await db.select<{ id: string }>(
    `SELECT id FROM payment_proposals WHERE ${LOCKED} AND id IN (SELECT value FROM json_each($1))`,
    [JSON.stringify(proposalIds)],
  );
  return new Set(rows.map((row) => row.id));
}

export async function splitExportableProposals<T extends { id: string }>(
  proposals: readonly T[],
): Promise<{ exportable: T[]; blocked: T[] }> {
  const locked = await lockedProposalIds(proposals.map((proposal) => proposal.id));
  return {
    exportable: proposals.filter((proposal) => !locked.has(proposal.id)),
    blocked: proposals.filter((proposal) => locked.has(proposal.id)),
  };
}

export interface SepaExportRecord {
  profileId: string | null;
  executionDate: string;
  fileName: string;
  paymentCount: number;
  totalAmount: number;
  proposalIds: readonly string[];
}

// The batch and every proposal's lock go in together: a batch without its
// locks would let the same payments be exported again. A proposal made anew
// or exported elsewhere while the file dialog was open is no longer approved
// and unlocked: its status would become NULL, which the table refuses, and
// nothing of the batch is written.
export function sepaExportStatements(record: SepaExportRecord, batchId: string, createdAt: string): SqlStatement[] {
  return [
    {
      query: `INSERT INTO sepa_export_batches (id, profile_id, execution_date, file_name, payment_count, total_amount, status, created_at)
              VALUES ($1, $2, $3, $4, $5, $6, 'exported', $7)`,
      values: [
        batchId,
        record.profileId,
        record.executionDate,
        record.fileName,
        record.paymentCount,
        record.totalAmount,
        createdAt,
      ],
    },
    ...record.proposalIds.map((proposalId) => ({
      query: `UPDATE payment_proposals SET status = CASE WHEN status = 'approved' AND ${UNLOCKED} THEN 'exported' END, export_batch_id = $1,
              end_to_end_id = CASE WHEN COALESCE(end_to_end_id, '') = '' THEN $2 ELSE end_to_end_id END WHERE id = $3`,
      values: [batchId, endToEndIdOf(proposalId), proposalId],
    })),
  ];
}

export async function recordSepaExport(record: SepaExportRecord): Promise<string> {
  const db = await getDb();
  await ensureSepaExportTables(db);
  const batchId = crypto.randomUUID();
  try {
    await dbTransaction(db, sepaExportStatements(record, batchId, nowIso()));
  } catch (error) {
    if (errorText(error).includes(NO_LONGER_APPROVED)) throw new Error(PROPOSALS_CHANGED_TEXT);
    throw error;
  }
  return batchId;
}

interface BatchRow {
  id: string;
  execution_date: string;
  file_name: string;
  payment_count: number;
  total_amount: number;
  status: string;
  created_at: string;
  profile_name: string | null;
}

export async function listSepaExports(): Promise<SepaExportBatch[]> {
  const db = await getDb();
  await ensureSepaExportTables(db);
  const rows = await db.select<BatchRow>(
    `SELECT b.id, b.execution_date, b.file_name, b.payment_count, b.total_amount, b.status, b.created_at, p.name AS profile_name
     FROM sepa_export_batches b LEFT JOIN sepa_validation_profiles p ON p.id = b.profile_id
     ORDER BY b.created_at DESC, b.rowid DESC LIMIT 200`,
  );
  return rows.map((row) => ({
    id: row.id,
    executionDate: row.execution_date,
    fileName: row.file_name,
    paymentCount: Number(row.payment_count),
    totalAmount: Number(row.total_amount),
    status: row.status,
    createdAt: row.created_at,
    ...(row.profile_name === null || row.profile_name === undefined ? {} : { profileName: row.profile_name }),
  }));
}

interface ProposalRow {
  id: string;
  invoice_id: string;
  supplier: string;
  invoice_number: string;
  amount: number;
  iban: string;
  bic: string;
  purpose: string;
  status: string;
  end_to_end_id: string | null;
}

// The approved proposals in the order of the payment list (due date, supplier).
export async function listApprovedProposalsForExport(): Promise<SepaExportProposal[]> {
  const db = await getDb();
  await ensureSepaExportTables(db);
  const rows = await db.select<ProposalRow>(
    `SELECT id, invoice_id, supplier, invoice_number, amount, iban, bic, purpose, status, end_to_end_id
     FROM payment_proposals WHERE status = 'approved' ORDER BY due_date, supplier`,
  );
  return rows.map((row) => ({
    id: row.id,
    invoiceId: row.invoice_id,
    supplier: row.supplier,
    invoiceNumber: row.invoice_number,
    amount: Number(row.amount),
    iban: row.iban,
    bic: row.bic,
    purpose: row.purpose,
    status: row.status,
    endToEndId: row.end_to_end_id,
  }));
}

export async function checkProposalsAgainstOpenAmounts(proposals: readonly SepaExportProposal[]): Promise<string[]> {
  const db = await getDb();
  await ensureSepaExportTables(db);
  // What is open on each invoice now: one paid some other way since the
  // approval must not be paid in full again.
  const open = await openCentsOfIncomingInvoices(proposals.map((proposal) => proposal.invoiceId));
  const errors: string[] = [];
  proposals.forEach((proposal, index) => {
    const openCents = open.get(proposal.invoiceId) ?? 0;
    // Half a cent of tolerance, as everywhere open amounts are compared.
    if (Number(proposal.amount) > centsToEuros(openCents) + 0.005) {
      errors.push(`Zahlung ${index + 1} (${proposal.invoiceNumber}): Betrag übersteigt den offenen Betrag der Rechnung.`);
    }
  });
  return errors;
}

export const PROPOSALS_CHANGED_TEXT =
  "Zahlungsvorschläge wurden seit dem Laden der Liste geändert. Bitte die Liste neu laden und die Zahlungen erneut prüfen.";

function sameTransfer(shown: SepaExportProposal, stored: SepaExportProposal): boolean {
  return (
    shown.invoiceId === stored.invoiceId &&
    eurosToCents(Number(shown.amount)) === eurosToCents(Number(stored.amount)) &&
    normalizeIban(shown.iban ?? "") === normalizeIban(stored.iban ?? "") &&
    normalizeBic(shown.bic ?? "") === normalizeBic(stored.bic ?? "") &&
    shown.supplier === stored.supplier &&
    (shown.purpose ?? "") === (stored.purpose ?? "")
  );
}

function currentApprovedProposals(
  shown: readonly SepaExportProposal[],
  stored: readonly SepaExportProposal[],
): SepaExportProposal[] {
  const byId = new Map(stored.map((proposal) => [proposal.id, proposal]));
  return shown.map((proposal) => {
    const current = byId.get(proposal.id);
    if (!current || !sameTransfer(proposal, current)) throw new Error(PROPOSALS_CHANGED_TEXT);
    return { ...current, endToEndId: current.endToEndId || endToEndIdOf(current.id) };
  });
}

export interface SepaExportRequest {
  executionDate: string;
  profile: Pick<SepaValidationProfile, "id" | "xsdPath"> | null;
  // The page's list; without one the approved proposals are read afresh.
  proposals?: readonly SepaExportProposal[];
}

export interface SepaExportOutcome {
  // "saved": file written and recorded; "cancelled": nothing written or recorded.
  state: "saved" | "cancelled";
  blockedCount: number;
  batchId: string | null;
  xml: string | null;
}

export function blockedNote(count: number): string {
  return `${count} bereits exportierte Zahlung(en) wurden gesperrt.`;
}

export function unrecordedExportText(cause: unknown): string {
  return `SEPA-Datei gespeichert, Export aber nicht vermerkt: ${errorText(cause)} Die Datei nicht an die Bank übergeben und den Export wiederholen.`;
}

// The whole export as the page runs it. Every refusal is thrown with its
// text; a file that was saved but could not be recorded is reported with a
// text that tells the user not to hand it to the bank.
export async function exportSepaCollectivePayment(
  request: SepaExportRequest,
  onBlocked: (count: number) => void = () => undefined,
): Promise<SepaExportOutcome> {
  await requireSession("payment_export");
  if (!isCalendarDate(request.executionDate)) throw new Error(INVALID_EXECUTION_DATE);
  const settings = await getEInvoiceSettings();
  const debtor: SepaDebtorAccount = { name: settings.companyName, iban: settings.iban, bic: settings.bic };
  const stored = await listApprovedProposalsForExport();
  const approved = (request.proposals ?? stored)
    .filter((proposal) => proposal.status === "approved")
    .map((proposal) => ({ ...proposal, endToEndId: proposal.endToEndId || endToEndIdOf(proposal.id) }));
  const { exportable: shown, blocked } = await splitExportableProposals(approved);
  if (blocked.length > 0) onBlocked(blocked.length);
  if (shown.length === 0) throw new Error(NOTHING_TO_EXPORT);
  // The page's list may be older than a proposal made anew since (new IBAN
  // or amount, approvals reset): only what is stored as approved now is paid,
  // and only as it was approved.
  const exportable = currentApprovedProposals(shown, stored);

  const batch = validateSepaBatch(exportable, debtor);
  const errors = [...batch.errors, ...(await checkProposalsAgainstOpenAmounts(exportable))];
  if (errors.length > 0) throw new Error(errors.join(" "));

  const xml = buildSepaCreditTransferXml(exportable, debtor, request.executionDate);
  if (request.profile && request.profile.xsdPath.trim() !== "") {
    const answer = await validateSepaXmlAgainstProfile(xml, request.profile);
    if (!answer.valid) throw new Error("XSD-Prüfung fehlgeschlagen.");
  }
  // A file offered now and not recordable afterwards would be handed to the
  // bank and then exported again: ask before the dialog.
  assertRestoreUnblocked();
  const fileName = sepaFileName(request.executionDate);
  if (!(await saveSepaXml(xml, fileName))) return { state: "cancelled", blockedCount: blocked.length, batchId: null, xml: null };

  const cents = exportable.reduce((sum, proposal) => sum + eurosToCents(Number(proposal.amount)), 0);
  try {
    const batchId = await recordSepaExport({
      profileId: request.profile?.id ?? null,
      executionDate: request.executionDate,
      fileName,
      paymentCount: exportable.length,
      totalAmount: centsToEuros(cents),
      proposalIds: exportable.map((proposal) => proposal.id),
    });
    return { state: "saved", blockedCount: blocked.length, batchId, xml };
  } catch (error) {
    throw new Error(unrecordedExportText(error));
  }
}
