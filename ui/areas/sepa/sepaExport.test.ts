import fs from "node:fs";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { createUserWithPassword, login, logout } from "../users/auth";
import { dbExecute, getDb } from "../../db/database";
import { ensurePaymentAllocationTables } from "../../db/ensureChain";
import { markRestoreCompleted } from "../../db/restoreGuard";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { saveEInvoiceSettings } from "../invoices/eInvoiceSettings";
import {
  buildSepaCreditTransferXml,
  exportSepaCollectivePayment,
  isProposalExported,
  listSepaExports,
  recordSepaExport,
  type SepaDebtorAccount,
  type SepaExportProposal,
  splitExportableProposals,
} from "./sepaExport";
import { DEBTOR, fileCommand, IBAN, isFileCommand, PAIN_XSD, parse, PASSWORD, proposalRows, seedProposal, xmllint } from "./sepaFixtures";
import { saveSepaProfile } from "./sepaValidation";
import { saveIncomingInvoice } from "../accounting/incomingInvoices";
import { listOpenPayables } from "../suppliers/openPayables";
import { approvePaymentProposal, listPaymentProposals, proposalForPayable, savePaymentProposal } from "../suppliers/paymentProposals";
import { listSuppliers, saveSupplier } from "../suppliers/suppliers";

function proposal(change: Partial<SepaExportProposal> = {}): SepaExportProposal {
  return {
    id: "p-1",
    invoiceId: "i-1",
    supplier: "Farbenhaus Nord",
    invoiceNumber: "ER-1",
    amount: 119,
    iban: IBAN,
    bic: "",
    purpose: "Rechnung ER-1",
    status: "approved",
    ...change,
  };
}

describe("buildSepaCreditTransferXml", () => {
  it("sums cents first: two of 10.004 € give 10.00 each and a control sum of 20.00", () => {
    const xml = buildSepaCreditTransferXml(
      [proposal({ amount: 10.004 }), proposal({ id: "p-2", amount: 10.004 }), proposal({ id: "p-3", status: "reviewed" })],
      DEBTOR,
      "2026-03-02",
    );
    const parsed = parse(xml);
    expect(parsed.amounts).toEqual(["10.00", "10.00"]);
    expect(parsed.grp).toEqual(["2", "20.00"]);
    expect(parsed.pmt).toEqual(parsed.grp);
    expect(parsed.recount).toBe("20.00");
  });

  it("writes the file line by line as the bank expects it", () => {
    const now = new Date("2026-03-01T10:00:00.123Z");
    const xml = buildSepaCreditTransferXml([proposal({ bic: "cobadeff" })], { ...DEBTOR, bic: "" }, "2026-03-02", now);
    const lines = xml.split("\n");
    expect(lines).toHaveLength(6);
    expect(lines[0]).toBe('<?xml version="1.0" encoding="UTF-8"?>');
    expect(lines[2]).toBe(
      "<GrpHdr><MsgId>TV-1772359200123</MsgId><CreDtTm>2026-03-01T10:00:00.123Z</CreDtTm><NbOfTxs>1</NbOfTxs><CtrlSum>119.00</CtrlSum><InitgPty><Nm>Malerbetrieb Müller</Nm></InitgPty></GrpHdr>",
    );
    expect(lines[3]).toContain("<PmtInfId>TV-1772359200123-1</PmtInfId><PmtMtd>TRF</PmtMtd>");
    expect(lines[3]).toContain("<DbtrAgt><FinInstnId><Othr><Id>NOTPROVIDED</Id></Othr></FinInstnId></DbtrAgt><ChrgBr>SLEV</ChrgBr>");
    expect(lines[4]).toBe(
      '<CdtTrfTxInf><PmtId><EndToEndId>TV-p-1</EndToEndId></PmtId><Amt><InstdAmt Ccy="EUR">119.00</InstdAmt></Amt><CdtrAgt><FinInstnId><BIC>COBADEFF</BIC></FinInstnId></CdtrAgt><Cdtr><Nm>Farbenhaus Nord</Nm></Cdtr><CdtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></CdtrAcct><RmtInf><Ustrd>Rechnung ER-1</Ustrd></RmtInf></CdtTrfTxInf>',
    );
    expect(lines[5]).toBe("</PmtInf></CstmrCdtTrfInitn></Document>");
  });

  it("gives a UUID proposal an end-to-end id of exactly 35 characters", () => {
    const id = "0b7c6f4e-9f7a-4c1e-8a55-2d7e0c3f9b11";
    const [e2e] = parse(buildSepaCreditTransferXml([proposal({ id })], DEBTOR, "2026-03-02")).e2e;
    expect(e2e).toBe(`TV-${id.slice(0, 32)}`);
    expect(e2e).toHaveLength(35);
  });

  it.each<[string, Partial<SepaExportProposal>, Partial<SepaDebtorAccount>, string, string]>([
    ["nothing approved", { status: "exported" }, {}, "2026-03-02", "Keine freigegebenen Zahlungen."],
    ["empty execution date", {}, {}, "", "Bitte ein gültiges Ausführungsdatum wählen."],
    ["impossible execution date", {}, {}, "2026-02-30", "Bitte ein gültiges Ausführungsdatum wählen."],
    ["debtor IBAN", {}, { iban: "DE02120300000000202052" }, "2026-03-02", "IBAN des Auftraggebers fehlt oder ist unplausibel."],
    ["debtor BIC", {}, { bic: "BYLA DEM" }, "2026-03-02", "Auftraggeber-BIC ist ungültig."],
    ["debtor name", {}, { name: "M".repeat(141) }, "2026-03-02", "Auftraggebername ist länger als 140 Zeichen."],
    ["supplier IBAN", { iban: "DE89370400440532013001" }, {}, "2026-03-02", "IBAN für Farbenhaus Nord fehlt oder ist unplausibel."],
    ["supplier BIC", { bic: "COBADE" }, {}, "2026-03-02", "Empfänger-BIC ist ungültig."],
    ["supplier name", { supplier: "F".repeat(141) }, {}, "2026-03-02", "Empfängername ist länger als 140 Zeichen."],
    ["amount rounding to 0.00", { amount: 0.004 }, {}, "2026-03-02", "Zahlbetrag muss größer als 0 sein."],
  ])("refuses: %s", (_label, change, debtorChange, date, message) => {
    expect(() => buildSepaCreditTransferXml([proposal(change)], { ...DEBTOR, ...debtorChange }, date)).toThrow(message);
  });

  // Each row is something a user can type; every file must pass the official
  // schema and keep its sums.
  const awkward: [string, Partial<SepaExportProposal>, Partial<SepaDebtorAccount>][] = [
    ["ampersand and apostrophe", { supplier: "Maler & Söhne's <GmbH>", purpose: 'Rechnung "7" & Co' }, {}],
    ["lower-case spaced IBANs", { iban: "de89 3704 0044 0532 0130 00" }, { iban: "de02 1203 0000 0000 2020 51" }],
    ["lower-case spaced BICs", { bic: " coba de ff xxx " }, { bic: "byla dem1 001" }],
    ["no BICs at all", { bic: "" }, { bic: "" }],
    ["names of exactly 140 characters", { supplier: "Ä".repeat(140) }, { name: "ß".repeat(140) }],
    ["names with spaces around", { supplier: "  Farbenhaus  " }, { name: " Müller " }],
    ["no purpose and no invoice number", { purpose: "", invoiceNumber: "" }, {}],
    ["blank purpose takes the invoice number", { purpose: "   " }, {}],
    ["control characters and a line break", { supplier: "Farben\u0007haus\nNord", purpose: "Re\u0001chnung\r\n1" }, {}],
    ["emoji and a lone surrogate", { supplier: "Farben 🎨 \uD800Nord", purpose: "x".repeat(139) + "🎨" }, {}],
    ["purpose of 140 characters", { purpose: "z".repeat(140) }, {}],
    ["amounts needing rounding", { amount: 0.005 }, {}],
    ["large amount", { amount: 999999999.99 }, {}],
    ["long UUID id", { id: "0b7c6f4e-9f7a-4c1e-8a55-2d7e0c3f9b11" }, {}],
  ];
  it.each(awkward)("passes the official schema: %s", (_label, change, debtorChange) => {
    const xml = buildSepaCreditTransferXml(
      [proposal(change), proposal({ id: "p-2", amount: 10.004 })],
      { ...DEBTOR, ...debtorChange },
      "2026-12-31",
    );
    const check = xmllint(xml);
    expect(check.stderr).toContain("validates");
    expect(check.status).toBe(0);
    const parsed = parse(xml);
    expect(parsed.grp).toEqual(parsed.pmt);
    expect(parsed.grp[1]).toBe(parsed.recount);
    expect(parsed.ibans.every((iban) => /^[A-Z]{2}[0-9]{2}[A-Z0-9]+$/.test(iban))).toBe(true);
    expect(parsed.names.every((name) => name.length > 0 && [...name].length <= 140 && name === name.trim())).toBe(true);
  });

  it("leaves the remittance out without text and writes names escaped", () => {
    const noText = buildSepaCreditTransferXml([proposal({ purpose: "", invoiceNumber: "" })], DEBTOR, "2026-03-02");
    expect(noText).not.toContain("RmtInf");
    const escaped = buildSepaCreditTransferXml([proposal({ supplier: "Maler & Söhne's" })], DEBTOR, "2026-03-02");
    expect(escaped).toContain("<Nm>Maler &amp; Söhne&apos;s</Nm>");
    expect(parse(escaped).names).toContain("Maler & Söhne's");
  });
});

// ---------------------------------------------------------------------------

describe("recording an export", () => {
  let t: TestDatabase;
  afterEach(() => t.dispose());

  it("writes the batch and every lock together, or nothing when the last statement fails", async () => {
    t = await openTestDatabase({ migrate: true });
    await seedProposal("a");
    await seedProposal("b");
    const db = await getDb();
    await dbExecute(
      db,
      "CREATE TRIGGER sperre_b BEFORE UPDATE OF export_batch_id ON payment_proposals WHEN NEW.id = 'b' BEGIN SELECT RAISE(ABORT, 'gesperrt'); END",
    );
    const record = {
      profileId: null,
      executionDate: "2026-03-02",
      fileName: "Lasuro-Ruvuva-SEPA-2026-03-02.xml",
      paymentCount: 2,
      totalAmount: 238,
      proposalIds: ["a", "b"],
    };
    await expect(recordSepaExport(record)).rejects.toThrow("gesperrt");
    expect(await listSepaExports()).toEqual([]);
    expect((await proposalRows()).map((row) => [row.status, row.export_batch_id])).toEqual([
      ["approved", null],
      ["approved", null],
    ]);

    await dbExecute(db, "DROP TRIGGER sperre_b");
    await dbExecute(db, "UPDATE payment_proposals SET end_to_end_id = 'TV-alt' WHERE id = 'b'");
    const batchId = await recordSepaExport(record);
    expect(await proposalRows()).toEqual([
      { id: "a", status: "exported", export_batch_id: batchId, end_to_end_id: "TV-a" },
      { id: "b", status: "exported", export_batch_id: batchId, end_to_end_id: "TV-alt" },
    ]);
    expect(await isProposalExported("a")).toBe(true);
    const split = await splitExportableProposals([{ id: "a" }, { id: "neu" }]);
    expect(split).toEqual({ exportable: [{ id: "neu" }], blocked: [{ id: "a" }] });
    expect(await listSepaExports()).toEqual([
      {
        id: batchId,
        executionDate: "2026-03-02",
        fileName: "Lasuro-Ruvuva-SEPA-2026-03-02.xml",
        paymentCount: 2,
        totalAmount: 238,
        status: "exported",
        createdAt: expect.any(String),
      },
    ]);
  });
});

describe("the collective export", () => {
  let t: TestDatabase;
  afterEach(async () => {
    await logout().catch(() => undefined);
    t.dispose();
  });

  async function setUp(): Promise<{ saved: string[]; out: string }> {
    t = await openTestDatabase({ migrate: true });
    await createUserWithPassword({ username: "chefin", displayName: "Chefin", role: "admin", password: PASSWORD });
    expect(await login("chefin", PASSWORD)).not.toBeNull();
    await saveEInvoiceSettings({ companyName: DEBTOR.name, iban: "de02 1203 0000 0000 2020 51", bic: "byladem1001" });
    const out = path.join(t.root, "sepa.xml");
    const saved: string[] = [];
    t.hook = async (command, args, next) => (isFileCommand(command) ? fileCommand(command, args, out, saved) : next());
    return { saved, out };
  }

  it("saves a schema-valid file, records it with its profile and refuses a second export", async () => {
    const { saved, out } = await setUp();
    await seedProposal("a", { amount: 10.004, gross: 10 });
    await seedProposal("b", { amount: 10.004, gross: 10 });
    await seedProposal("c", { status: "reviewed" });
    const profileId = await saveSepaProfile({ name: "Hausbank", schemaVersion: "pain.001.001.03", xsdPath: PAIN_XSD });

    const outcome = await exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: { id: profileId, xsdPath: PAIN_XSD } });
    expect(outcome.state).toBe("saved");
    expect(saved).toEqual(["Lasuro-Ruvuva-SEPA-2026-03-02.xml"]);
    const file = fs.readFileSync(out, "utf8");
    expect(xmllint(file).status).toBe(0);
    const parsed = parse(file);
    expect(parsed.grp).toEqual(["2", "20.00"]);
    expect(parsed.ibans[0]).toBe("DE02120300000000202051");
    expect(file).toContain("<BIC>BYLADEM1001</BIC>");

    const [batch] = await listSepaExports();
    expect(batch).toMatchObject({ paymentCount: 2, totalAmount: 20, profileName: "Hausbank", fileName: saved[0] });
    expect((await proposalRows()).map((row) => row.status)).toEqual(["exported", "exported", "reviewed"]);

    await expect(exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null })).rejects.toThrow(
      "Keine neue freigegebene Zahlung zum Export.",
    );
    const blocked: number[] = [];
    const locked = (await proposalRows()).slice(0, 1).map((row) => proposal({ id: row.id }));
    await expect(
      exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null, proposals: locked }, (n) => blocked.push(n)),
    ).rejects.toThrow("Keine neue freigegebene Zahlung zum Export.");
    expect(blocked).toEqual([1]);
  });

  it("pays a proposal approved with a wrong IBAN once the IBAN is corrected and the proposal approved anew", async () => {
    const { out } = await setUp();
    await saveIncomingInvoice({ invoiceNumber: "ER-503", supplier: "Farbenhaus Nord", invoiceDate: "2026-02-01", dueDate: "2026-03-01", netAmount: 80, vatRate: 0 });
    const proposeAndApprove = async (iban: string) => {
      await saveSupplier({ name: "Farbenhaus Nord", iban });
      const [payable] = await listOpenPayables();
      const id = await savePaymentProposal(proposalForPayable(payable, await listSuppliers()));
      const [proposal] = await listPaymentProposals();
      await approvePaymentProposal(proposal.id, 1, { id: "u-1", role: "admin" });
      await approvePaymentProposal(proposal.id, 2, { id: "u-2", role: "approver" });
      return id;
    };

    await proposeAndApprove("DE89370400440532013001");
    await expect(exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null })).rejects.toThrow(
      "Zahlung 1 (ER-503): Empfänger-IBAN fehlt oder ist unplausibel.",
    );
    await proposeAndApprove("DE89 3704 0044 0532 0130 00");
    expect((await exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null })).state).toBe("saved");
    expect(parse(fs.readFileSync(out, "utf8")).ibans).toContain(IBAN);
    expect((await proposalRows()).map((row) => row.status)).toEqual(["exported"]);
  });

  it("pays nothing from a list older than a proposal made anew, and leaves the new proposal unexported", async () => {
    const { saved } = await setUp();
    await saveSupplier({ name: "Farbenhaus Nord", iban: "DE89 3704 0044 0532 0130 00" });
    await saveIncomingInvoice({ invoiceNumber: "ER-504", supplier: "Farbenhaus Nord", invoiceDate: "2026-02-01", dueDate: "2026-03-01", netAmount: 80, vatRate: 0 });
    const [payable] = await listOpenPayables();
    await savePaymentProposal(proposalForPayable(payable, await listSuppliers()));
    const [first] = await listPaymentProposals();
    await approvePaymentProposal(first.id, 1, { id: "u-1", role: "admin" });
    await approvePaymentProposal(first.id, 2, { id: "u-2", role: "approver" });
    const shown = await listPaymentProposals();
    expect(shown.map((row) => row.status)).toEqual(["approved"]);

    // Elsewhere the supplier's account changes and the invoice is proposed anew.
    await saveSupplier({ name: "Farbenhaus Nord", iban: "DE02 1203 0000 0000 2020 51" });
    await savePaymentProposal(proposalForPayable(payable, await listSuppliers()));

    await expect(exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null, proposals: shown })).rejects.toThrow(
      "Zahlungsvorschläge wurden seit dem Laden der Liste geändert. Bitte die Liste neu laden und die Zahlungen erneut prüfen.",
    );
    expect(saved).toEqual([]);
    expect(await listSepaExports()).toEqual([]);
    expect((await proposalRows()).map((row) => row.status)).toEqual(["draft"]);
  });

  it("records nothing when a proposal is made anew while the file dialog is open, and says the file must not go to the bank", async () => {
    const { out } = await setUp();
    await saveSupplier({ name: "Farbenhaus Nord", iban: "DE89 3704 0044 0532 0130 00" });
    await saveIncomingInvoice({ invoiceNumber: "ER-505", supplier: "Farbenhaus Nord", invoiceDate: "2026-02-01", dueDate: "2026-03-01", netAmount: 80, vatRate: 0 });
    const [payable] = await listOpenPayables();
    await savePaymentProposal(proposalForPayable(payable, await listSuppliers()));
    const [proposal] = await listPaymentProposals();
    await approvePaymentProposal(proposal.id, 1, { id: "u-1", role: "admin" });
    await approvePaymentProposal(proposal.id, 2, { id: "u-2", role: "approver" });

    t.hook = async (command, args, next) => {
      if (!isFileCommand(command)) return next();
      if (command === "plugin:dialog|save") {
        await saveSupplier({ name: "Farbenhaus Nord", iban: "DE02 1203 0000 0000 2020 51" });
        await savePaymentProposal(proposalForPayable(payable, await listSuppliers()));
      }
      return fileCommand(command, args, out, []);
    };
    await expect(exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null })).rejects.toThrow(
      "SEPA-Datei gespeichert, Export aber nicht vermerkt: Zahlungsvorschläge wurden seit dem Laden der Liste geändert. Bitte die Liste neu laden und die Zahlungen erneut prüfen. Die Datei nicht an die Bank übergeben und den Export wiederholen.",
    );
    expect(await listSepaExports()).toEqual([]);
    expect((await proposalRows()).map((row) => [row.status, row.export_batch_id])).toEqual([["draft", null]]);
  });

  it("refuses a payment above what is still open on its invoice and records nothing", async () => {
    await setUp();
    const invoiceId = await seedProposal("a", { amount: 119, invoiceNumber: "ER-7" });
    await seedProposal("b", { amount: 50 });
    const db = await getDb();
    await ensurePaymentAllocationTables(db);
    await dbExecute(
      db,
      "INSERT INTO payment_allocations (id, transaction_id, invoice_id, invoice_type, allocated_amount, allocation_date, created_at) VALUES ('al-1', 'manual-1', $1, 'incoming', 100, '2026-02-25', '2026-02-25T10:00:00Z')",
      [invoiceId],
    );
    await expect(exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null })).rejects.toThrow(
      "Zahlung 1 (ER-7): Betrag übersteigt den offenen Betrag der Rechnung.",
    );
    expect(await listSepaExports()).toEqual([]);
    // Within half a cent of the open amount is still fine.
    await dbExecute(db, "UPDATE payment_proposals SET amount = 19.004 WHERE id = 'a'");
    expect((await exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null })).state).toBe("saved");
  });

  it("stops on a failed schema check, a cancelled dialog or a blocked restore, and says so when recording fails", async () => {
    const { out } = await setUp();
    await seedProposal("a");
    const request = { executionDate: "2026-03-02", profile: { id: "x", xsdPath: "/nicht/da.xsd" } };
    await expect(exportSepaCollectivePayment(request)).rejects.toThrow("XSD-Prüfung fehlgeschlagen.");
    await expect(exportSepaCollectivePayment({ ...request, executionDate: "" })).rejects.toThrow(
      "Bitte ein gültiges Ausführungsdatum wählen.",
    );

    t.hook = async (command, args, next) => (isFileCommand(command) ? fileCommand(command, args, null, []) : next());
    expect((await exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null })).state).toBe("cancelled");
    expect(await listSepaExports()).toEqual([]);

    let dialogs = 0;
    t.hook = async (command, args, next) => {
      if (isFileCommand(command)) {
        if (command === "plugin:dialog|save") dialogs += 1;
        return fileCommand(command, args, out, []);
      }
      const query = String((args as { statements?: { query: string }[]; query?: string }).query ?? "");
      const batch = JSON.stringify(args);
      if (command.startsWith("plugin:sql") && (query.includes("sepa_export_batches") || batch.includes("INSERT INTO sepa_export_batches")) && !query.startsWith("SELECT") && !query.startsWith("CREATE")) {
        throw "database is locked";
      }
      return next();
    };
    await expect(exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null })).rejects.toThrow(
      "SEPA-Datei gespeichert, Export aber nicht vermerkt: database is locked Die Datei nicht an die Bank übergeben und den Export wiederholen.",
    );
    expect(dialogs).toBe(1);
    expect(fs.existsSync(out)).toBe(true);
    expect((await proposalRows()).map((row) => row.status)).toEqual(["approved"]);

    markRestoreCompleted({ completed: true, restartRequired: true });
    dialogs = 0;
    await expect(exportSepaCollectivePayment({ executionDate: "2026-03-02", profile: null })).rejects.toThrow("Neustart");
    expect(dialogs).toBe(0);
  });
});
