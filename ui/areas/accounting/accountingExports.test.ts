import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { checkPdf } from "../../test/pdfTestSupport";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import type { PartyBalanceRow, TrialBalanceRow } from "./accountingPeriods";
import {
  accountingBackupJson,
  buildDatevPreparationCsv,
  buildTaxAdvisorCsv,
  formatDecimalComma,
  saveAccountingBackupJson,
  saveCsvWithBom,
  savePartyBalancesCsv,
  saveTaxAdvisorJournalCsv,
  saveTrialBalanceCsv,
  saveTrialBalancePdf,
} from "./accountingExports";
import { createBookingBatch, postBookingBatch } from "./bookingBatches";
import type { PeriodIncomingInvoice, PeriodOutgoingInvoice } from "./incomingInvoices";
import { assertLedgerInvariants } from "./ledgerInvariants";

const OUTGOING: PeriodOutgoingInvoice[] = [
  { id: "i-1", invoiceNumber: 1001, date: "2026-02-03", customer: 'Maler "Nord" GmbH', net: 100, vatRate: 19, tax: 19, gross: 119, status: "sent" },
  { id: "i-2", invoiceNumber: 1002, date: "2026-02-04", customer: "Storno; Kunde", net: -1234.5, vatRate: 7, tax: -86.42, gross: -1320.92, status: "cancelled" },
];
const INCOMING: PeriodIncomingInvoice[] = [
  { id: "e-1", invoiceNumber: "L-77", supplier: "Farbenwerk", date: "2026-02-10", net: 10.1, vatRate: 7, gross: 10.81, status: "open" },
];

// Python's csv module reads the bytes back.
function pythonCsv(file: string): string[][] {
  const script = "import csv, json, sys\nwith open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n";
  return JSON.parse(execFileSync("python3", ["-c", script, file], { encoding: "utf8" }));
}

describe("accounting file texts", () => {
  it.each([
    [1234.5, "1234,50"],
    [-119, "-119,00"],
    [0.1 + 0.2, "0,30"],
    [1.005, "1,01"],
    [null, "0,00"],
  ])("formats %j as %j", (value, text) => {
    expect(formatDecimalComma(value)).toBe(text);
  });

  it("writes the tax adviser's list and the DATEV preparation field by field", () => {
    expect(buildTaxAdvisorCsv(OUTGOING, INCOMING)).toBe(
      [
        "Art;Belegnummer;Belegdatum;Geschäftspartner;Netto;USt-Satz;USt;Brutto;Status",
        '"Ausgang";"1001";"2026-02-03";"Maler ""Nord"" GmbH";"100,00";"19,00";"19,00";"119,00";"sent"',
        '"Ausgang";"1002";"2026-02-04";"Storno; Kunde";"-1234,50";"7,00";"-86,42";"-1320,92";"cancelled"',
        '"Eingang";"L-77";"2026-02-10";"Farbenwerk";"10,10";"7,00";"0,71";"10,81";"open"',
      ].join("\r\n"),
    );
    expect(buildDatevPreparationCsv(OUTGOING)).toBe(
      [
        "Umsatz;Soll/Haben-Kennzeichen;WKZ Umsatz;Belegdatum;Belegfeld 1;Buchungstext;Steuersatz;Konto;Gegenkonto",
        '"119,00";"S";"EUR";"20260203";"1001";"Ausgangsrechnung Maler ""Nord"" GmbH";"19,00";"";""',
        '"-1320,92";"S";"EUR";"20260204";"1002";"Ausgangsrechnung Storno; Kunde";"7,00";"";""',
      ].join("\r\n"),
    );
    expect(buildTaxAdvisorCsv([], [])).toBe("Art;Belegnummer;Belegdatum;Geschäftspartner;Netto;USt-Satz;USt;Brutto;Status");
  });
});

describe("saved accounting files", () => {
  let t: TestDatabase;
  let asked: string[];

  beforeEach(async () => {
    t = await openTestDatabase({ migrate: true });
    asked = [];
    let target = "";
    t.hook = async (command, args, next) => {
      // The window's file plugin: the bytes go to the path the dialog answered.
      if (command === "plugin:fs|write_text_file") {
        fs.writeFileSync(target, args as unknown as Uint8Array);
        return null;
      }
      if (command !== "plugin:dialog|save") return next();
      const options = (args as { options: { defaultPath: string; filters: { name: string; extensions: string[] }[] } }).options;
      const name = path.basename(options.defaultPath);
      asked.push(`${name} ${options.filters[0].name} ${options.filters[0].extensions.join()}`);
      target = path.join(t.root, name);
      return name.startsWith("cancel") ? null : target;
    };
  });

  afterEach(async () => {
    await assertLedgerInvariants(await getDb());
    t.dispose();
  });

  it("saves CSV files with byte order mark, the right line ends and no final line end", async () => {
    expect(await saveCsvWithBom(buildTaxAdvisorCsv(OUTGOING, INCOMING), "Lasuro-Ruvuva-Steuerberater-2026-02-01-2026-02-28.csv")).toBe(true);
    const file = path.join(t.root, "Lasuro-Ruvuva-Steuerberater-2026-02-01-2026-02-28.csv");
    const bytes = fs.readFileSync(file);
    expect(bytes.subarray(0, 3).toString("hex")).toBe("efbbbf");
    expect(bytes.toString("utf8").split("\r\n")).toHaveLength(4);
    expect(bytes.toString("utf8").endsWith('"open"')).toBe(true);
    expect(pythonCsv(file)[1]).toEqual(["Ausgang", "1001", "2026-02-03", 'Maler "Nord" GmbH', "100,00", "19,00", "19,00", "119,00", "sent"]);

    const trial: TrialBalanceRow[] = [
      { account: "1200", debit: 119, credit: 0, balance: 119, debitCents: 11900, creditCents: 0, balanceCents: 11900 },
      { account: "8400", debit: 0, credit: 84.03, balance: -84.03, debitCents: 0, creditCents: 8403, balanceCents: -8403 },
    ];
    const parties: PartyBalanceRow[] = [{ ...trial[0], account: "70000", partyId: "Farbenwerk; Nord" }];
    expect(await saveTrialBalanceCsv(trial, "2026-02")).toBe(true);
    expect(await savePartyBalancesCsv(parties, "Kreditoren", "2026-02")).toBe(true);
    const susa = fs.readFileSync(path.join(t.root, "SuSa-2026-02.csv"), "utf8");
    expect(susa).toBe('\uFEFFKonto;Soll;Haben;Saldo\n"1200";"119";"0";"119"\n"8400";"0";"84.03";"-84.03"');
    expect(pythonCsv(path.join(t.root, "Kreditoren-2026-02.csv"))).toEqual([
      ["Konto", "Partner", "Soll", "Haben", "Saldo"],
      ["70000", "Farbenwerk; Nord", "119", "0", "119"],
    ]);
    expect(asked).toEqual([
      "Lasuro-Ruvuva-Steuerberater-2026-02-01-2026-02-28.csv CSV-Datei csv",
      "SuSa-2026-02.csv CSV-Datei csv",
      "Kreditoren-2026-02.csv CSV-Datei csv",
    ]);
    expect(await saveCsvWithBom("x", "cancel.csv")).toBe(false);
  });

  it("writes the journal of posted batches line by line", async () => {
    const batches = [{ id: "b-1", bookingDate: "2026-02-10", documentType: "incoming_invoice", reference: "L-77", text: "Farbenwerk" }];
    const lines = {
      "b-1": [
        { id: "l1", lineNo: 1, account: "4900", side: "debit" as const, amount: 100, taxRate: 0, taxKind: "", description: "" },
        { id: "l2", lineNo: 2, account: "1576", side: "debit" as const, amount: 19, taxRate: 19, taxKind: "input", description: "" },
        { id: "l3", lineNo: 3, account: "70000", side: "credit" as const, amount: 119, taxRate: 0, taxKind: "", description: "" },
      ],
    };
    expect(await saveTaxAdvisorJournalCsv(batches, lines, "2026-02")).toBe(true);
    expect(pythonCsv(path.join(t.root, "Steuerberater-Journal-2026-02.csv"))).toEqual([
      ["Datum", "Belegart", "Referenz", "Text", "Konto", "Soll", "Haben", "Steuersatz", "Steuerart"],
      ["2026-02-10", "incoming_invoice", "L-77", "Farbenwerk", "4900", "100", "", "0", ""],
      ["2026-02-10", "incoming_invoice", "L-77", "Farbenwerk", "1576", "19", "", "19", "input"],
      ["2026-02-10", "incoming_invoice", "L-77", "Farbenwerk", "70000", "", "119", "0", ""],
    ]);
  });

  it("renders the trial balance PDF on A4 with every account text escaped", async () => {
    const rows: TrialBalanceRow[] = [
      { account: '<img src="file:///etc/passwd">&', debit: 119, credit: 0, balance: 119, debitCents: 11900, creditCents: 0, balanceCents: 11900 },
    ];
    expect(await saveTrialBalancePdf("2026-02<b>", rows)).toBe(true);
    const file = path.join(t.root, "Summen-und-Saldenliste-2026-02<b>.pdf");
    expect(checkPdf(file)).toMatch(/Page size:\s+595(\.\d+)? x 841\.89 pts \(A4\)/);
    const text = spawnSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" }).stdout;
    expect(text).toContain("Summen- und Saldenliste 2026-02<b>");
    expect(text).toContain('<img src="file:///etc/passwd">&');
  });

  it("backs the accounting up as JSON in its fixed key order", async () => {
    const id = await createBookingBatch({
      bookingDate: "2026-02-10",
      documentType: "incoming_invoice",
      reference: "L-77",
      text: "Farbenwerk",
      lines: [
        { account: "4900", side: "debit", amount: 100 },
        { account: "70000", side: "credit", amount: 100, partyType: "creditor", partyId: "Farbenwerk" },
      ],
    });
    await postBookingBatch(id);
    await (await getDb()).execute(
      "INSERT INTO sepa_export_batches (id, execution_date, file_name, payment_count, total_amount, created_at) VALUES ('s-1', '2026-02-12', 'pain.xml', 1, 100, '2026-02-12T08:00:00.000Z')",
    );
    expect(await saveAccountingBackupJson()).toBe(true);
    const name = asked[0].split(" ")[0];
    expect(name).toMatch(/^Lasuro-Ruvuva-Buchhaltung-Backup-\d{4}-\d{2}-\d{2}\.json$/);
    expect(asked[0].endsWith("JSON-Datei json")).toBe(true);
    const text = fs.readFileSync(path.join(t.root, name), "utf8");
    expect(text.startsWith("{\n  \"format\"")).toBe(true);
    expect(text.endsWith("}")).toBe(true);
    const keys = (filter: string) => JSON.parse(execFileSync("jq", ["-c", filter, path.join(t.root, name)], { encoding: "utf8" }));
    expect(keys("keys_unsorted")).toEqual(["format", "version", "createdAt", "periods", "bookingBatches", "sepaExports"]);
    expect(keys(".bookingBatches[0] | keys_unsorted")).toEqual([
      "id", "bookingDate", "documentType", "reference", "text", "status", "totalDebit", "totalCredit", "createdAt", "lines",
    ]);
    expect(keys(".bookingBatches[0].lines[1]")).toMatchObject({ lineNo: 2, account: "70000", side: "credit", amount: 100, taxRate: 0, taxKind: "" });
    expect(keys(".bookingBatches[0].lines[1] | keys_unsorted")).toEqual(["id", "lineNo", "account", "side", "amount", "taxRate", "taxKind", "description"]);
    expect(keys(".sepaExports")).toEqual([
      { id: "s-1", executionDate: "2026-02-12", fileName: "pain.xml", paymentCount: 1, totalAmount: 100, status: "exported", createdAt: "2026-02-12T08:00:00.000Z", profileName: null },
    ]);
    expect(keys(".format + \" \" + .version")).toBe("Kovarin-Accounting-Backup 4.9");
    expect(JSON.parse(await accountingBackupJson()).periods.length).toBeGreaterThan(0);
  });
});
