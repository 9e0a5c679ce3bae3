import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { expect } from "vitest";
import { dbExecute, getDb } from "../../db/database";
import { ensureSepaExportTables } from "../../db/ensureChain";
import { saveIncomingInvoice } from "../accounting/incomingInvoices";
import type { SepaDebtorAccount } from "./sepaExport";

// Shared by the SEPA tests: a seeded approved proposal on a real incoming
// invoice, the window's file plugin, and an independent reading of a
// credit transfer file (xmllint with the official schema, Python's parser).

// The official schema, fetched by scripts/setup.sh.
export const PAIN_XSD = path.resolve(__dirname, "../../../.cache/camt-xsd/pain.001.001.03.xsd");

export const DEBTOR: SepaDebtorAccount = { name: "Malerbetrieb Müller", iban: "DE02120300000000202051", bic: "BYLADEM1001" };
export const IBAN = "DE89370400440532013000";

export interface Parsed {
  grp: [string, string];
  pmt: [string, string];
  amounts: string[];
  recount: string;
  names: string[];
  ibans: string[];
  ustrd: string[];
  e2e: string[];
}

// Read back by an independent XML parser, with the control sum recounted
// from the amounts in cents.
export function parse(xml: string): Parsed {
  const script = `
import json, sys, xml.etree.ElementTree as ET
ns = {"p": "urn:iso:std:iso:20022:tech:xsd:pain.001.001.03"}
root = ET.fromstring(sys.stdin.buffer.read())
g = root.find("p:CstmrCdtTrfInitn/p:GrpHdr", ns)
m = root.find("p:CstmrCdtTrfInitn/p:PmtInf", ns)
amounts = [a.text for a in m.iterfind("p:CdtTrfTxInf/p:Amt/p:InstdAmt", ns)]
cents = sum(int(a.replace(".", "")) for a in amounts)
print(json.dumps({
  "grp": [g.find("p:NbOfTxs", ns).text, g.find("p:CtrlSum", ns).text],
  "pmt": [m.find("p:NbOfTxs", ns).text, m.find("p:CtrlSum", ns).text],
  "amounts": amounts,
  "recount": "%d.%02d" % (cents // 100, cents % 100),
  "names": [n.text for n in root.iter("{%s}Nm" % ns["p"])],
  "ibans": [n.text for n in root.iter("{%s}IBAN" % ns["p"])],
  "ustrd": [n.text for n in root.iter("{%s}Ustrd" % ns["p"])],
  "e2e": [n.text for n in root.iter("{%s}EndToEndId" % ns["p"])],
}))`;
  const run = spawnSync("python3", ["-c", script], { input: xml, encoding: "utf8" });
  expect(run.status, run.stderr).toBe(0);
  return JSON.parse(run.stdout) as Parsed;
}

export function xmllint(xml: string): { status: number | null; stderr: string } {
  expect(fs.existsSync(PAIN_XSD), `${PAIN_XSD} fehlt: scripts/setup.sh holt das Schema`).toBe(true);
  const run = spawnSync("xmllint", ["--noout", "--schema", PAIN_XSD, "-"], { input: xml, encoding: "utf8" });
  return { status: run.status, stderr: run.stderr };
}

export const PASSWORD = "Sicheres-Passwort-1";

// The window's file plugin: the dialog answers `out` (null: cancelled), the
// text write lands there. The harness hands the plugin no path header, so
// the write goes to the one path the dialog gave.
export function fileCommand(command: string, args: unknown, out: string | null, proposed: string[]): unknown {
  if (command === "plugin:dialog|save") {
    proposed.push(String((args as { options?: { defaultPath?: string } }).options?.defaultPath));
    return out;
  }
  if (out === null) throw new Error("nichts gewählt");
  fs.writeFileSync(out, args as Uint8Array);
  return null;
}
export const isFileCommand = (command: string) => command === "plugin:dialog|save" || command === "plugin:fs|write_text_file";

export async function seedProposal(
  id: string,
  change: { amount?: number; gross?: number; status?: string; iban?: string; invoiceNumber?: string } = {},
): Promise<string> {
  const invoiceNumber = change.invoiceNumber ?? `ER-${id}`;
  const gross = change.gross ?? change.amount ?? 119;
  const invoiceId = await saveIncomingInvoice({
    invoiceNumber,
    supplier: "Farbenhaus Nord",
    invoiceDate: "2026-02-01",
    dueDate: "2026-03-01",
    netAmount: gross,
    vatRate: 0,
  });
  const db = await getDb();
  await ensureSepaExportTables(db);
  await dbExecute(
    db,
    `INSERT INTO payment_proposals (id, invoice_id, supplier, invoice_number, due_date, amount, iban, bic, purpose, status, approved_at, created_at)
     VALUES ($1, $2, 'Farbenhaus Nord', $3, '2026-03-01', $4, $5, '', $6, $7, '2026-02-20T10:00:00.000Z', '2026-02-10T10:00:00.000Z')`,
    [id, invoiceId, invoiceNumber, change.amount ?? gross, change.iban ?? IBAN, `Rechnung ${invoiceNumber}`, change.status ?? "approved"],
  );
  return invoiceId;
}

export async function proposalRows() {
  const db = await getDb();
  return db.select<{ id: string; status: string; export_batch_id: string | null; end_to_end_id: string | null }>(
    "SELECT id, status, export_batch_id, end_to_end_id FROM payment_proposals ORDER BY id",
  );
}

