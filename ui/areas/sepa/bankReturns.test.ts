// @vitest-environment jsdom
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensureLookupIndexes } from "../../db/ensureIndexes";
import { crowdedNamespacesText } from "../../lib/xmlShape";
import {
  crowdedEntryText,
  longNamespacesText,
  MAX_ELEMENTS_PER_ENTRY,
  MAX_STATEMENT_ELEMENTS,
  MAX_STATEMENT_ENTRIES,
  tooManyElementsText,
  tooManyEntriesText,
} from "../../lib/statementLimits";
import { nestedNamespaces } from "../../test/hostileXml";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { importSummary } from "./BankReturnsPage";
import { runSteps } from "../../lib/nextTask";
import { MAX_XML_DEPTH, xmlAtOnce } from "../../lib/xmlPieces";
import { readingOutcome } from "../../test/readingOutcome";
import { listBankReturns } from "./bankReturns";
import { importBankStatusXml } from "./bankStatusImport";
import { bankStatusLines, type ReportLine, xmlChildText } from "./bankStatusLines";
import { statusNotification, type StatusEntry } from "./bankReturnsFixtures";
import { allocationsOf, seedExportedProposal } from "./paymentCasesFixtures";

// Status reports of the bank on real SQLite: which line moves which proposal,
// what reaches the supplier invoice, and that no report is applied twice.

const SCHEMA = path.resolve(__dirname, "../../../.cache/camt-xsd/camt.054.001.04.xsd");

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

async function open(): Promise<void> {
  t = await openTestDatabase({ migrate: true });
  await seedExportedProposal({ proposalId: "p-1", invoiceId: "in-1", endToEndId: "E2E-1", gross: 250, invoiceNumber: "ER-1" });
  await seedExportedProposal({ proposalId: "p-2", invoiceId: "in-2", endToEndId: "E2E-2", gross: 119, invoiceNumber: "ER-2", supplier: "Lackwerk" });
}

async function state(): Promise<Record<string, unknown>> {
  const db = await getDb();
  const one = async (sql: string) => (await db.select<Record<string, unknown>>(sql)).map((row) => Object.values(row).join(" "));
  return {
    proposals: await one("SELECT id, status FROM payment_proposals ORDER BY id"),
    cases: await one("SELECT proposal_id, status, paid_amount, reversed_amount FROM payment_cases ORDER BY proposal_id"),
    events: await one("SELECT event_type, amount, reference FROM payment_case_events ORDER BY created_at, rowid"),
    returns: await one("SELECT end_to_end_id, status_code, bank_reference FROM sepa_bank_returns ORDER BY created_at, rowid"),
    allocations: await one("SELECT invoice_id, transaction_id, allocated_amount, allocation_date FROM payment_allocations ORDER BY created_at, rowid"),
  };
}

// A payment of 297,50 € the bank reports in the payer's dollars first and as
// booked in euros after, beside one of 100,00 € in euros.
const INSTRUCTED_IN_DOLLARS: StatusEntry = {
  amount: "397.50",
  transactions: [
    {
      endToEndId: "E2E-1",
      status: "ACSC",
      amount: null,
      amountDetails: [
        ["InstdAmt", "350.00", "USD"],
        ["TxAmt", "297.50", "EUR"],
      ],
      reference: "BANK-1",
    },
    { endToEndId: "E2E-2", status: "ACSC", amount: "100.00", reference: "BANK-2" },
  ],
};

const BOOKED_IN_FRANCS: StatusEntry = {
  amount: "150.00",
  currency: "CHF",
  transactions: [{ endToEndId: "E2E-2", status: "ACSC", amount: null, reference: "BANK-2" }],
};

const BATCH: StatusEntry = {
  amount: "369.00",
  transactions: [
    { endToEndId: "E2E-1", status: "ACSC", amount: "250.00", reference: "BANK-1" },
    { endToEndId: "E2E-2", status: "ACSC", amount: "119.00", reference: "BANK-2" },
  ],
};

describe("status notification files", () => {
  // Every camt file the tests read is one a bank could send.
  it.each([
    ["a booked batch", [BATCH]],
    ["a booking time", [{ amount: "250.00", bookingDateTime: "2026-03-12T10:15:00", transactions: [{ endToEndId: "E2E-1", status: "ACSC", amount: "250.00" }] }]],
    ["a return without amount", [{ amount: "0.00", transactions: [{ endToEndId: "E2E-1", status: "RTND", instructionId: "INSTR-9" }] }]],
  ] as [string, StatusEntry[]][])("%s passes the camt.054 schema", (_name, entries) => {
    expect(fs.existsSync(SCHEMA), `${SCHEMA} fehlt: scripts/setup.sh holt die Schemas`).toBe(true);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-status-"));
    try {
      const file = path.join(dir, "status.xml");
      fs.writeFileSync(file, statusNotification(entries));
      const check = spawnSync("xmllint", ["--noout", "--schema", SCHEMA, file], { encoding: "utf8" });
      expect(check.status, check.stderr).toBe(0);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it("reads a descendant's text whatever its namespace, trimmed", () => {
    const doc = new DOMParser().parseFromString('<a xmlns:x="urn:x"><b><x:EndToEndId> E-1 </x:EndToEndId></b></a>', "application/xml");
    expect(xmlChildText(doc.documentElement, "EndToEndId")).toBe("E-1");
    expect(xmlChildText(doc.documentElement, "TxSts")).toBe("");
  });
});

// The report lines as the reading in pieces gives them and as one parse of
// the whole document does, or the message refusing the file.
function bothReadings(xml: string) {
  return { pieces: readingOutcome(() => runSteps(bankStatusLines(xml))), atOnce: readingOutcome(() => runSteps(bankStatusLines(xml, xmlAtOnce))) };
}

describe("status reports read in pieces", () => {
  const many = (count: number): StatusEntry[] =>
    Array.from({ length: count }, (_, n) => ({
      amount: `${n}.00`,
      status: n % 5 === 0 ? "PDNG" : "BOOK",
      reference: `SAMMLER-${n}`,
      transactions: n % 4 === 0 ? [{ endToEndId: "NOTPROVIDED" }] : [{ endToEndId: `E2E-${n}`, status: n % 3 === 0 ? "RJCT" : "ACSC", amount: n % 2 === 0 ? null : `${n}.00` }],
    }));
  const details: StatusEntry = {
    amount: "250.00",
    transactions: [{ endToEndId: "E2E-1", amount: null, amountDetails: [["InstdAmt", "300.00", "USD"], ["TxAmt", "250.00", "EUR"]] }],
  };
  const prefixed = (xml: string) => xml.replace(/<(\/?)([A-Za-z])/g, "<$1c:$2").replace('xmlns="', 'xmlns:c="');
  // A notification for each transaction, each with its header, account and
  // summary (23 elements of its own): some thousands of them hold more than
  // 50,000 elements outside the entries.
  const notification = (n: number) =>
    `<Ntfctn><Id>N-${n}</Id><ElctrncSeqNb>${n}</ElctrncSeqNb><CreDtTm>2026-03-11T08:00:00</CreDtTm><FrToDt><FrDtTm>2026-03-11T00:00:00</FrDtTm><ToDtTm>2026-03-11T23:59:59</ToDtTm></FrToDt>` +
    `<Acct><Id><IBAN>DE02120300000000202051</IBAN></Id><Ccy>EUR</Ccy><Ownr><Nm>Malerbetrieb</Nm><PstlAdr><Ctry>DE</Ctry></PstlAdr></Ownr><Svcr><FinInstnId><BIC>BYLADEM1001</BIC></FinInstnId></Svcr></Acct>` +
    `<TxsSummry><TtlNtries><NbOfNtries>1</NbOfNtries><Sum>${n}.00</Sum><TtlNetNtryAmt>${n}.00</TtlNetNtryAmt><CdtDbtInd>DBIT</CdtDbtInd></TtlNtries></TxsSummry>` +
    `<Ntry><Amt Ccy="EUR">${n}.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-03-11</Dt></BookgDt><NtryDtls><TxDtls><Refs><AcctSvcrRef>B-${n}</AcctSvcrRef><EndToEndId>E2E-${n}</EndToEndId></Refs><Sts>ACSC</Sts></TxDtls></NtryDtls></Ntry></Ntfctn>\n`;
  const notifications = (count: number) =>
    `<?xml version="1.0" encoding="UTF-8"?><Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.054.001.04"><BkToCstmrDbtCdtNtfctn><GrpHdr><MsgId>M-1</MsgId><CreDtTm>2026-03-11T08:00:00</CreDtTm></GrpHdr>\n${Array.from(
      { length: count },
      (_, n) => notification(n),
    ).join("")}</BkToCstmrDbtCdtNtfctn></Document>`;

  it("reads a report of thousands of notifications whole", () => {
    const { pieces, atOnce } = bothReadings(notifications(2_500));
    expect((atOnce as { read: ReportLine[] }).read.map((line) => line.endToEndId)).toEqual(Array.from({ length: 2_500 }, (_, n) => `E2E-${n}`));
    expect(pieces).toEqual(atOnce);
  }, 300_000);

  // Transactions below a tower of nested elements in one entry: each one's
  // entry is found without climbing the tower.
  it("reads transactions below a tower of elements in one entry", () => {
    const tower = 500;
    const details = Array.from({ length: 1_000 }, (_, n) => `<TxDtls><Refs><EndToEndId>E2E-${n}</EndToEndId></Refs></TxDtls>`).join("");
    const xml = statusNotification([BATCH]).replace("<NtryDtls>", `<NtryDtls>${"<T>".repeat(tower)}${details}${"</T>".repeat(tower)}`);
    const { pieces, atOnce } = bothReadings(xml);
    const lines = (atOnce as { read: ReportLine[] }).read;
    expect(lines).toHaveLength(1_002);
    // The entry's own status and date reach every transaction below the tower.
    expect(lines[0]).toMatchObject({ endToEndId: "E2E-0", statusCode: "BOOK", bookingDate: "2026-03-11" });
    expect(pieces).toEqual(atOnce);
  }, 300_000);

  it.each([
    ["a booked batch", statusNotification([BATCH])],
    ["comments, instructions and sections between the texts of a line", statusNotification([BATCH]).replace(/E2E-1/g, "E2E<!-- x -->-<?p?>1").replace(/ACSC/, "AC<![CDATA[SC]]>")],
    ["a booking time and a return without amount", statusNotification([{ amount: "250.00", bookingDateTime: "2026-03-12T10:15:00", transactions: [{ endToEndId: "E2E-1", status: "RTND", instructionId: "INSTR-9" }] }])],
    ["amount details and another currency", statusNotification([details, { amount: "9.00", currency: "USD", transactions: [{ endToEndId: "E2E-2", amount: null }] }])],
    ["an entry's status for its only transaction", statusNotification([{ amount: "100.00", status: "RJCT", transactions: [{ endToEndId: "E2E-3", amount: null }] }])],
    ["a report of two pieces", statusNotification(many(300))],
    ["prefixed names", prefixed(statusNotification(many(40)))],
    ["transaction details outside an entry and entries without details", '<Document><Rpt><TxDtls><Refs><EndToEndId>E2E-7</EndToEndId></Refs><Sts>ACSC</Sts></TxDtls><Ntry><EndToEndId>E2E-8</EndToEndId><Sts>RJCT</Sts></Ntry></Rpt></Document>'],
    ["comments and CDATA between entries", statusNotification([BATCH, BATCH]).replace("</Ntry>", "</Ntry><!-- <Ntry> --><![CDATA[<TxDtls>]]>")],
    ["a pain.002 status report", '<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pain.002.001.03"><CstmrPmtStsRpt><OrgnlPmtInfAndSts><TxInfAndSts><OrgnlEndToEndId>E2E-1</OrgnlEndToEndId><TxSts>ACSC</TxSts></TxInfAndSts></OrgnlPmtInfAndSts></CstmrPmtStsRpt></Document>'],
    ["a file without entries", "<Document/>"],
  ])("reads %s as one parse of the whole document does", (_case, xml) => {
    const { pieces, atOnce } = bothReadings(xml);
    expect(atOnce).toHaveProperty("read");
    expect(pieces).toEqual(atOnce);
  });

  it.each([
    ["a malformed entry", statusNotification([BATCH]).replace("<BkTxCd/>", "<BkTxCd>")],
    ["tags mismatched across an entry's end", statusNotification([BATCH]).replace("</Ntry>", "</Ntfctn></Ntry><Ntfctn>")],
    ["an unclosed entry", "<Document><Ntfctn><Ntry></Ntfctn></Document>"],
    ["a field too long before a broken entry", statusNotification([{ amount: "1.00", transactions: [{ endToEndId: `<![CDATA[${"x".repeat(100_001)}]]>` }] }, ...many(600)]).replace(/<\/Ntry>\s*<\/Ntfctn>/, "</Ntfctn>")],
    ["a document type", `<!DOCTYPE Document>${statusNotification([BATCH]).replace(/^<\?xml[^>]*>/, "")}`],
  ])("refuses %s with the message one parse gives", (_case, xml) => {
    const { pieces, atOnce } = bothReadings(xml);
    expect(atOnce).toHaveProperty("refused");
    expect(pieces).toEqual(atOnce);
  });
});

describe("importing a status report", () => {
  it("accepts each payment of a booked batch once, by its own amount, and a second read matches again but books nothing", async () => {
    await open();
    const xml = statusNotification([BATCH]);
    const result = await importBankStatusXml(xml);
    expect(result.matched.map((m) => [m.endToEndId, m.status, m.normalized, m.invoiceNumber, m.supplier, m.exportBatchId])).toEqual([
      ["E2E-1", "ACSC", "bank_accepted", "ER-1", "Farbenhandel Süd", "batch-1"],
      ["E2E-2", "ACSC", "bank_accepted", "ER-2", "Lackwerk", "batch-1"],
    ]);
    expect(result.totalIds).toBe(2);
    const applied = await state();
    expect(applied).toEqual({
      proposals: ["p-1 bank_accepted", "p-2 bank_accepted"],
      cases: ["p-1 paid 250 0", "p-2 paid 119 0"],
      events: ["bank_accepted 250 BANK-1", "bank_accepted 119 BANK-2"],
      returns: ["E2E-1 ACSC BANK-1", "E2E-2 ACSC BANK-2"],
      allocations: ["in-1 BANKRETURN:BANK-1 250 2026-03-11", "in-2 BANKRETURN:BANK-2 119 2026-03-11"],
    });

    const again = await importBankStatusXml(xml);
    expect(again).toEqual(result);
    expect(await state()).toEqual(applied);
  });

  it("moves each proposal by its status class and touches allocations only for accepted and returned payments", async () => {
    await open();
    await seedExportedProposal({ proposalId: "p-3", invoiceId: "in-3", endToEndId: "E2E-3", gross: 10 });
    await seedExportedProposal({ proposalId: "p-4", invoiceId: "in-4", endToEndId: "E2E-4", gross: 10 });
    const result = await importBankStatusXml(
      statusNotification([
        {
          amount: "0.00",
          status: "",
          transactions: [
            { endToEndId: "E2E-1", status: "RJCT", amount: "250.00" },
            { endToEndId: "E2E-2", status: "PDNG", amount: "119.00" },
            { endToEndId: "E2E-3", status: "XYZ1" },
            { endToEndId: "E2E-4" },
            { endToEndId: "E2E-FREMD", status: "ACSC", amount: "5.00" },
            { endToEndId: "NOTPROVIDED", status: "ACSC", amount: "5.00" },
          ],
        },
      ]),
    );
    expect(result.matched.map((m) => [m.endToEndId, m.status, m.normalized])).toEqual([
      ["E2E-1", "RJCT", "bank_rejected"],
      ["E2E-2", "PDNG", "bank_pending"],
      ["E2E-3", "XYZ1", "bank_reported"],
      ["E2E-4", "", "bank_reported"],
    ]);
    expect(result.unmatched).toEqual([{ endToEndId: "E2E-FREMD", status: "ACSC" }]);
    expect(result.totalIds).toBe(5);
    expect(await state()).toMatchObject({ cases: [], allocations: [], events: [] });
    // Lines without proposal are only listed.
    expect((await listBankReturns()).map((r) => r.endToEndId).sort()).toEqual(["E2E-1", "E2E-2", "E2E-3", "E2E-4"]);
  });

  it("takes back the accepted allocation on a return without amount, using the proposal's amount", async () => {
    await open();
    await importBankStatusXml(statusNotification([BATCH]));
    const result = await importBankStatusXml(
      statusNotification([{ amount: "0.00", transactions: [{ endToEndId: "E2E-1", status: "RTND", instructionId: "INSTR-9" }] }]),
    );
    expect(result.matched.map((m) => m.normalized)).toEqual(["bank_reversed"]);
    expect(await state()).toMatchObject({
      proposals: ["p-1 bank_reversed", "p-2 bank_accepted"],
      cases: ["p-1 reversed 250 250", "p-2 paid 119 0"],
      allocations: ["in-2 BANKRETURN:BANK-2 119 2026-03-11"],
    });
    const db = await getDb();
    expect(await db.select("SELECT amount, reference, detail FROM payment_case_events WHERE event_type = 'reversal'")).toEqual([
      { amount: 250, reference: "INSTR-9", detail: "Bankstatus RTND" },
    ]);
  });

  it("gives the only transaction of an entry, having no amount of its own, the entry's amount for its acceptance and its return", async () => {
    await open();
    await seedExportedProposal({ proposalId: "p-3", invoiceId: "in-3", endToEndId: "E2E-3", gross: 100 });
    const entry = (status: string) => statusNotification([{ amount: "100.00", status, transactions: [{ endToEndId: "E2E-3", amount: null }] }]);
    const cases = async () => (await state()).cases;

    for (const read of [1, 2]) {
      const result = await importBankStatusXml(entry("ACSC"));
      expect(result.matched.map((m) => [m.endToEndId, m.status, m.normalized]), `Lesung ${read}`).toEqual([["E2E-3", "ACSC", "bank_accepted"]]);
      expect(await allocationsOf("in-3")).toEqual([{ transaction_id: "BANKRETURN:E2E-3", allocated_amount: 100, allocation_date: "2026-03-11" }]);
      expect(await cases()).toEqual(["p-3 paid 100 0"]);
    }
    expect((await listBankReturns()).map((r) => [r.statusCode, r.amount])).toEqual([["ACSC", 100]]);

    for (const read of [1, 2]) {
      expect((await importBankStatusXml(entry("RTND"))).matched.map((m) => m.normalized), `Lesung ${read}`).toEqual(["bank_reversed"]);
      expect(await allocationsOf("in-3")).toEqual([]);
      expect(await cases()).toEqual(["p-3 reversed 100 100"]);
    }
    expect((await state()).events).toEqual(["bank_accepted 100 E2E-3", "reversal 100 E2E-3"]);
  });

  it("keeps an entry's total away from each of its several transactions that have no amount of their own", async () => {
    await open();
    const result = await importBankStatusXml(
      statusNotification([{ amount: "369.00", status: "ACSC", transactions: [{ endToEndId: "E2E-1", amount: null }, { endToEndId: "E2E-2", amount: null }] }]),
    );
    expect(result.matched.map((m) => m.normalized)).toEqual(["bank_accepted", "bank_accepted"]);
    expect(await state()).toMatchObject({ cases: [], allocations: [], events: [] });
    expect((await listBankReturns()).map((r) => r.amount)).toEqual([null, null]);
  });

  it("dates the allocation by the day of a booking time and keeps the reported text", async () => {
    await open();
    await importBankStatusXml(
      statusNotification([{ amount: "250.00", bookingDateTime: "2026-03-12T10:15:00", transactions: [{ endToEndId: "E2E-1", status: "ACSC", amount: "250,00" }] }]),
    );
    expect(await allocationsOf("in-1")).toEqual([{ transaction_id: "BANKRETURN:E2E-1", allocated_amount: 250, allocation_date: "2026-03-12" }]);
    expect((await listBankReturns())[0]).toMatchObject({ bookingDate: "2026-03-12T10:15:00", amount: 250, bankReference: "E2E-1", supplier: "Farbenhandel Süd", invoiceNumber: "ER-1" });
  });

  it("gives a transaction without a status its entry's, so that each later status of the entry is applied once", async () => {
    await open();
    const report = (status: string, amount: string) =>
      statusNotification([{ amount, status, transactions: [{ endToEndId: "E2E-1", amount: "250.00", reference: "BANK-1" }, { endToEndId: "E2E-2", status: "RJCT", amount: "119.00" }] }]);
    const statuses = async (file: string) => (await importBankStatusXml(file)).matched.map((m) => [m.endToEndId, m.status, m.normalized]);

    expect(await statuses(report("PDNG", "369.00"))).toEqual([["E2E-1", "PDNG", "bank_pending"], ["E2E-2", "RJCT", "bank_rejected"]]);
    const accepted = [["E2E-1", "ACSC", "bank_accepted"], ["E2E-2", "RJCT", "bank_rejected"]];
    expect(await statuses(report("ACSC", "369.00"))).toEqual(accepted);
    expect(await statuses(report("ACSC", "369.00"))).toEqual(accepted);
    expect(await state()).toMatchObject({ proposals: ["p-1 bank_accepted", "p-2 bank_rejected"], cases: ["p-1 paid 250 0"] });
    const reversed = [["E2E-1", "RTND", "bank_reversed"], ["E2E-2", "RJCT", "bank_rejected"]];
    expect(await statuses(report("RTND", "369.00"))).toEqual(reversed);
    expect(await statuses(report("RTND", "369.00"))).toEqual(reversed);
    const afterReturn = {
      proposals: ["p-1 bank_reversed", "p-2 bank_rejected"],
      cases: ["p-1 reversed 250 250"],
      events: ["bank_accepted 250 BANK-1", "reversal 250 BANK-1"],
      returns: ["E2E-1 PDNG BANK-1", "E2E-2 RJCT E2E-2", "E2E-1 ACSC BANK-1", "E2E-1 RTND BANK-1"],
      allocations: [],
    };
    expect(await state()).toEqual(afterReturn);
    // An older report read again sets the state it names and books nothing.
    expect(await statuses(report("ACSC", "369.00"))).toEqual(accepted);
    expect(await state()).toEqual({ ...afterReturn, proposals: ["p-1 bank_accepted", "p-2 bank_rejected"] });
  });

  it("refuses a file with a field beyond the bound, naming its place, and applies nothing of it", async () => {
    await open();
    const withReference = (reference: string) =>
      statusNotification([{ amount: "250.00", transactions: [{ endToEndId: "E2E-1", status: "ACSC", amount: "250.00", reference }] }]);
    const refused = (place: string) => `${place}: Ein Feld ist länger als 100.000 Zeichen; die Datei wird nicht eingelesen.`;
    await expect(importBankStatusXml(withReference("x".repeat(100_001)))).rejects.toThrow(refused("Rückmeldung 1"));
    await expect(importBankStatusXml(withReference(`<![CDATA[${"<x".repeat(50_001)}]]>`))).rejects.toThrow(refused("Rückmeldung 1"));
    await expect(importBankStatusXml(withReference("x".repeat(1_000_001)))).rejects.toThrow(refused("Zeile 13"));
    expect(await state()).toMatchObject({ proposals: ["p-1 exported", "p-2 exported"], returns: [], cases: [] });
    expect((await importBankStatusXml(withReference("y".repeat(100_000)))).matched).toHaveLength(1);
  });

  // The XML parser compares each attribute of an element with every one
  // before it; 80,000 stay below the bound on a stretch of the file.
  it.each([1_001, 80_000])("refuses an entry of %i attributes before the parser sees it, and applies nothing", async (count) => {
    await open();
    const attributes = Array.from({ length: count }, (_, i) => ` a${i}="1"`).join("");
    const xml = statusNotification([BATCH]).replace("<Ntry>", `<Ntry${attributes}>`);
    const line = xml.slice(0, xml.indexOf("<Ntry")).split("\n").length;
    await expect(importBankStatusXml(xml)).rejects.toThrow(`Zeile ${line}: Ein Element hat mehr als 1.000 Attribute; die Datei wird nicht eingelesen.`);
    expect(await state()).toMatchObject({ proposals: ["p-1 exported", "p-2 exported"], returns: [], cases: [] });
  });

  // Nested elements of 999 namespace declarations each held the window for
  // seconds; a report of a million entries for minutes.
  it("refuses a report of piled-up namespaces or too many entries before the parser sees it, and applies nothing", async () => {
    await open();
    const { open: nested, close } = nestedNamespaces(100, 999);
    const crowded = statusNotification([BATCH]).replace("<Ntry>", `${nested}<Ntry>`).replace("</Ntry>", `</Ntry>${close}`);
    const line = crowded.slice(0, crowded.indexOf("<Ebene0")).split("\n").length;
    await expect(importBankStatusXml(crowded)).rejects.toThrow(crowdedNamespacesText(`Zeile ${line}`));
    const many = statusNotification([BATCH]).replace("<Ntry>", `${"<TxDtls/>".repeat(MAX_STATEMENT_ENTRIES)}<Ntry>`);
    await expect(importBankStatusXml(many)).rejects.toThrow(tooManyEntriesText("Einträge (Ntry und TxDtls)"));
    expect(await state()).toMatchObject({ proposals: ["p-1 exported", "p-2 exported"], returns: [], cases: [] });
  });

  // Within the bounds of size and entries, yet built to keep the parser
  // busy: elements by the million, an entry of thousands, long namespace
  // declarations every entry's piece would carry, nesting deeper than the
  // window's parser takes a document.
  const lineOf = (xml: string, marker: string) => xml.slice(0, xml.indexOf(marker)).split("\n").length;
  const report = statusNotification([BATCH]);
  const declarations = Array.from({ length: 98 }, (_, i) => ` xmlns:n${i}="urn:${"n".repeat(200)}"`).join("");
  it.each([
    ["millions of elements before the entry", report.replace("<Ntry>", `${"<a/>".repeat(MAX_STATEMENT_ELEMENTS)}<Ntry>`), tooManyElementsText(`Zeile ${lineOf(report, "<Ntry>")}`)],
    ["transaction details of elements past an entry's bound", report.replace("<TxDtls>", `<TxDtls>${"<a/>".repeat(MAX_ELEMENTS_PER_ENTRY)}`), crowdedEntryText(`Zeile ${lineOf(report, "<Ntry>")}`)],
    ["long declarations at the root and one more on the entry", report.replace("<Document", `<Document${declarations}`).replace("<Ntry>", '<Ntry xmlns:e="urn:e">'), longNamespacesText("Zeile 2")],
    ["transaction details nested deeper than the window's parser allows", report.replace("<TxDtls>", `<TxDtls>${"<a>".repeat(MAX_XML_DEPTH)}${"</a>".repeat(MAX_XML_DEPTH)}`), "XML konnte nicht gelesen werden."],
  ])("refuses a report of %s before reading a line, and applies nothing", async (_case, xml, message) => {
    await open();
    await expect(importBankStatusXml(xml)).rejects.toThrow(message);
    expect(await state()).toMatchObject({ proposals: ["p-1 exported", "p-2 exported"], returns: [], cases: [] });
  });

  it("applies a line met twice in one file once", async () => {
    await open();
    const tx = { endToEndId: "E2E-1", status: "ACSC", amount: "100.00", reference: "BANK-1" };
    const result = await importBankStatusXml(statusNotification([{ amount: "200.00", transactions: [tx, tx] }]));
    expect(result.matched.map((m) => m.normalized)).toEqual(["bank_accepted", "bank_accepted"]);
    expect(await state()).toMatchObject({ cases: ["p-1 paid 100 0"], allocations: ["in-1 BANKRETURN:BANK-1 100 2026-03-11"] });
  });

  it("reads an entry that names its end-to-end id itself", async () => {
    await open();
    const result = await importBankStatusXml(
      "<Rpt><Ntry><Amt>80,5</Amt><Sts>ACCC</Sts><BookgDt><Dt>2026-03-13</Dt></BookgDt><Refs><EndToEndId>E2E-1</EndToEndId></Refs></Ntry></Rpt>",
    );
    expect(result.matched.map((m) => m.normalized)).toEqual(["bank_accepted"]);
    expect(await allocationsOf("in-1")).toEqual([{ transaction_id: "BANKRETURN:E2E-1", allocated_amount: 80.5, allocation_date: "2026-03-13" }]);
  });

  it.each([
    ["a pain.002 status report", '<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pain.002.001.03"><CstmrPmtStsRpt><OrgnlPmtInfAndSts><TxInfAndSts><OrgnlEndToEndId>E2E-1</OrgnlEndToEndId><TxSts>ACSC</TxSts></TxInfAndSts></OrgnlPmtInfAndSts></CstmrPmtStsRpt></Document>'],
    ["a file without entries", "<Document/>"],
  ])("matches nothing in %s", async (_name, xml) => {
    await open();
    expect(await importBankStatusXml(xml)).toEqual({ matched: [], unmatched: [], totalIds: 0 });
    expect(await state()).toMatchObject({ proposals: ["p-1 exported", "p-2 exported"], returns: [] });
  });

  // Ten levels of ten references: a gigabyte of text if a parser expanded it.
  const laughs =
    '<?xml version="1.0"?><!DOCTYPE d [<!ENTITY l0 "ha">' +
    Array.from({ length: 9 }, (_, level) => `<!ENTITY l${level + 1} "${`&l${level};`.repeat(10)}">`).join("") +
    "]>";
  it.each([
    ["nested entities", laughs + statusNotification([BATCH]).replace(/^<\?xml[^>]*>/, "").replace("BANK-1", "&l9;")],
    ["an external entity", '<!DOCTYPE d [<!ENTITY x SYSTEM "file:///etc/passwd">]><Document><Ntry><EndToEndId>&x;</EndToEndId></Ntry></Document>'],
    ["an entity declared without a document type", '<Document><!ENTITY x "E2E-1"><Ntry><EndToEndId>E2E-1</EndToEndId></Ntry></Document>'],
  ])("refuses %s before reading the file", async (_name, xml) => {
    await open();
    await expect(importBankStatusXml(xml)).rejects.toThrow("CAMT-Dateien mit DOCTYPE- oder ENTITY-Deklarationen werden nicht unterstützt.");
    expect(await state()).toMatchObject({ proposals: ["p-1 exported", "p-2 exported"], returns: [], cases: [] });
  });

  it("refuses a file that is not well-formed", async () => {
    await open();
    await expect(importBankStatusXml("<Document><Ntry></Document>")).rejects.toThrow("XML konnte nicht gelesen werden.");
  });

  it("stops at a line whose write fails, leaving nothing of it, and a second read applies the rest once", async () => {
    await open();
    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER refuse_second BEFORE INSERT ON payment_case_events WHEN NEW.reference = 'BANK-2' BEGIN SELECT RAISE(ABORT, 'Ereignis gesperrt'); END",
    );
    const xml = statusNotification([BATCH]);
    await expect(importBankStatusXml(xml)).rejects.toThrow(/Ereignis gesperrt/);
    expect(await state()).toEqual({
      proposals: ["p-1 bank_accepted", "p-2 exported"],
      cases: ["p-1 paid 250 0"],
      events: ["bank_accepted 250 BANK-1"],
      returns: ["E2E-1 ACSC BANK-1"],
      allocations: ["in-1 BANKRETURN:BANK-1 250 2026-03-11"],
    });

    await db.execute("DROP TRIGGER refuse_second");
    const rest = await importBankStatusXml(xml);
    expect(rest.matched.map((m) => m.endToEndId)).toEqual(["E2E-1", "E2E-2"]);
    expect(await state()).toMatchObject({
      proposals: ["p-1 bank_accepted", "p-2 bank_accepted"],
      cases: ["p-1 paid 250 0", "p-2 paid 119 0"],
      allocations: ["in-1 BANKRETURN:BANK-1 250 2026-03-11", "in-2 BANKRETURN:BANK-2 119 2026-03-11"],
    });
  });

  it("records a rejected line not at all when its state cannot be set", async () => {
    await open();
    const db = await getDb();
    await db.execute("CREATE TRIGGER refuse_state BEFORE UPDATE ON payment_proposals BEGIN SELECT RAISE(ABORT, 'Status gesperrt'); END");
    await expect(importBankStatusXml(statusNotification([{ amount: "0", transactions: [{ endToEndId: "E2E-1", status: "RJCT" }] }]))).rejects.toThrow(
      /Status gesperrt/,
    );
    expect(await state()).toMatchObject({ returns: [], proposals: ["p-1 exported", "p-2 exported"] });
  });
});

describe("finding the proposal of each reported reference", () => {
  // Stored in this order: of the two proposals sharing "DUP" the one stored
  // first answers, although its id sorts last.
  const STORED: [proposalId: string, endToEndId: string][] = [
    ["p-9", "DUP"],
    ["p-3", "DUP"],
    ["p-4", "Ab-1"],
    ["p-5", "TR-1 "],
    ["p-6", "SP 2"],
    ["p-7", "Ü-1"],
    ["p-8", '0"1\\x'],
  ];
  // [reported reference, the proposal it finds or null]
  const REPORTED: [string, string | null][] = [
    ["E2E-1", "p-1"],
    ["UNBEKANNT", null],
    ["DUP", "p-9"],
    ["AB-1", null],
    ["ab-1", null],
    ["Ab-1", "p-4"],
    ["TR-1", null],
    ["SP 2", "p-6"],
    ["SP  2", null],
    ["Ü-1", "p-7"],
    ["ü-1", null],
    ["U\u0308-1", null],
    ['0"1\\x', "p-8"],
    ["E2E-2", "p-2"],
    ["DUP", "p-9"],
  ];

  async function seedStored(): Promise<void> {
    await open();
    for (const [n, [proposalId, endToEndId]] of STORED.entries()) {
      await seedExportedProposal({ proposalId, invoiceId: `in-${proposalId}`, endToEndId, gross: 10 + n });
    }
  }

  // How a reference was looked up by itself, one statement a line.
  async function foundOneByOne(endToEndId: string): Promise<string | null> {
    const rows = await (await getDb()).select<{ id: string }>("SELECT id FROM payment_proposals WHERE end_to_end_id = $1 LIMIT 1", [endToEndId]);
    return rows[0]?.id ?? null;
  }

  it.each([
    ["without", false],
    ["with", true],
  ])("matches references exactly as written, the first stored of equal ones, %s the lookup index", async (_case, indexed) => {
    await seedStored();
    if (indexed) await ensureLookupIndexes(await getDb());
    const transactions = REPORTED.map(([endToEndId], n) => ({ endToEndId, status: "PDNG", reference: `BANK-${n}` }));
    const result = await importBankStatusXml(statusNotification([{ amount: "0", transactions }]));

    const byLine = [...result.matched.map((m) => [m.endToEndId, m.id]), ...result.unmatched.map((u) => [u.endToEndId, null])];
    const expected = REPORTED.filter(([, id]) => id !== null);
    expect(result.matched.map((m) => [m.endToEndId, m.id])).toEqual(expected);
    expect(result.unmatched).toEqual(REPORTED.filter(([, id]) => id === null).map(([endToEndId]) => ({ endToEndId, status: "PDNG" })));
    for (const [endToEndId, id] of byLine) expect([endToEndId, await foundOneByOne(endToEndId as string)]).toEqual([endToEndId, id]);
    expect(result.matched.find((m) => m.id === "p-9")).toMatchObject({ invoiceId: "in-p-9", amount: 10, exportBatchId: "batch-1", normalized: "bank_pending" });
  });

  it("looks up a report of thousands of lines in a few statements, matching and applying across its parts as line by line", async () => {
    await seedStored();
    // [line, reference, bank reference]: the proposal stored first of "DUP"
    // at the end of one part and the start of the next; a line repeated
    // within a part and one repeated in a later part.
    const known = new Map<number, [string, string]>([
      [0, ["E2E-1", "BANK-0"]],
      [499, ["DUP", "BANK-499"]],
      [500, ["DUP", "BANK-500"]],
      [1_000, ["Ab-1", "BANK-1000"]],
      [1_001, ["Ab-1", "BANK-1000"]],
      [1_500, ["E2E-1", "BANK-0"]],
      [1_999, ["E2E-2", "BANK-1999"]],
    ]);
    const transactions = Array.from({ length: 2_000 }, (_, n) => {
      const [endToEndId, reference] = known.get(n) ?? [n % 7 === 0 ? "unbekannt-0" : `unbekannt-${n}`, `BANK-${n}`];
      return { endToEndId, status: "ACSC", amount: "1.00", reference };
    });
    const xml = statusNotification([{ amount: "2000.00", transactions }]);
    const current = t as TestDatabase;
    current.calls.length = 0;
    const result = await importBankStatusXml(xml);
    const sent = current.calls.length;

    expect(result.matched.map((m) => [m.endToEndId, m.id, m.normalized])).toEqual([
      ["E2E-1", "p-1", "bank_accepted"],
      ["DUP", "p-9", "bank_accepted"],
      ["DUP", "p-9", "bank_accepted"],
      ["Ab-1", "p-4", "bank_accepted"],
      ["Ab-1", "p-4", "bank_accepted"],
      ["E2E-1", "p-1", "bank_accepted"],
      ["E2E-2", "p-2", "bank_accepted"],
    ]);
    expect(result.unmatched).toHaveLength(1_993);
    expect(result.totalIds).toBe(2_000);
    // Each key is applied once, wherever it is repeated.
    const applied = await state();
    expect(applied).toMatchObject({
      cases: ["p-1 paid 1 0", "p-2 paid 1 0", "p-4 paid 1 0", "p-9 paid 2 0"],
      returns: ["E2E-1 ACSC BANK-0", "DUP ACSC BANK-499", "DUP ACSC BANK-500", "Ab-1 ACSC BANK-1000", "E2E-2 ACSC BANK-1999"],
    });
    // Five lines are written, a few statements each; the other lines are
    // no call of their own.
    expect(sent).toBeLessThan(200);

    current.calls.length = 0;
    expect(await importBankStatusXml(xml)).toEqual(result);
    expect(current.calls.length).toBeLessThan(50);
    expect(await state()).toEqual(applied);
  }, 120_000);
});

describe("writing the lines of a large report", () => {
  const PROPOSALS = 500;
  const gross = (n: number) => 100 + (n % 7);

  // Proposals K-0 … K-499 of invoices of 100 to 106 €, written in one
  // statement each: seeding them one by one would outlast the test.
  async function seedMany(): Promise<void> {
    await open();
    const db = await getDb();
    const numbers = `WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < ${PROPOSALS})`;
    await db.execute(
      `${numbers} INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at)
       SELECT 'in-K-' || k, 'ER-K-' || k, 'Farbenhandel Süd', '2026-03-01', 0, 19, 100 + k % 7, 'open', '2026-03-01T00:00:00Z', '2026-03-01T00:00:00Z' FROM n`,
    );
    await db.execute(
      `${numbers} INSERT INTO payment_proposals (id, invoice_id, supplier, invoice_number, due_date, amount, status, created_at, execution_date, end_to_end_id, export_batch_id)
       SELECT 'K-' || k, 'in-K-' || k, 'Farbenhandel Süd', 'ER-K-' || k, '2026-03-20', 100 + k % 7, 'exported', '2026-03-01T00:00:00Z', '2026-03-10', 'E2E-K-' || k, 'batch-1' FROM n`,
    );
  }

  const setUp = (query: string) => /^\s*(CREATE|ALTER)\b/i.test(query) || query.includes("sqlite_master");

  it("sends the set-up of the tables once for a report of a thousand known lines, not once a line, and applies every line", async () => {
    await seedMany();
    // Each proposal accepted in the first part; in the second, the first
    // half of them returned, the other half reported pending.
    const transactions = Array.from({ length: 2 * PROPOSALS }, (_, n) => {
      const k = n % PROPOSALS;
      if (n < PROPOSALS) return { endToEndId: `E2E-K-${k}`, status: "ACSC", amount: `${gross(k)}.00`, reference: `BANK-A-${k}` };
      return k < PROPOSALS / 2
        ? { endToEndId: `E2E-K-${k}`, status: "RTND", amount: null, reference: `BANK-R-${k}` }
        : { endToEndId: `E2E-K-${k}`, status: "PDNG", reference: `BANK-P-${k}` };
    });
    const current = t as TestDatabase;
    current.calls.length = 0;
    const result = await importBankStatusXml(statusNotification([{ amount: "0.00", transactions }]));
    const queries = current.calls.map(callQuery);

    expect(result.matched).toHaveLength(2 * PROPOSALS);
    expect(result.unmatched).toEqual([]);
    expect(result.matched.slice(PROPOSALS - 1, PROPOSALS + 1).map((m) => [m.id, m.normalized])).toEqual([
      [`K-${PROPOSALS - 1}`, "bank_accepted"],
      ["K-0", "bank_reversed"],
    ]);
    expect(result.matched.at(-1)).toMatchObject({ id: `K-${PROPOSALS - 1}`, normalized: "bank_pending", amount: gross(PROPOSALS - 1) });

    const db = await getDb();
    const count = async (sql: string) => (await db.select<{ c: number }>(`SELECT COUNT(*) AS c FROM ${sql}`))[0].c;
    expect(await count("sepa_bank_returns")).toBe(2 * PROPOSALS);
    expect(await count("payment_cases WHERE status = 'reversed' AND paid_amount = reversed_amount AND paid_amount >= 100")).toBe(PROPOSALS / 2);
    expect(await count("payment_cases WHERE status = 'paid' AND reversed_amount = 0 AND paid_amount >= 100")).toBe(PROPOSALS / 2);
    expect(await count("payment_proposals WHERE status = 'bank_pending'")).toBe(PROPOSALS / 2);
    expect(await count("payment_proposals WHERE status = 'bank_reversed'")).toBe(PROPOSALS / 2);
    // The returned half's allocations are taken back whole, the rest stay.
    expect(await count("payment_allocations")).toBe(PROPOSALS / 2);
    expect(
      await count(
        "payment_allocations a JOIN incoming_invoices i ON i.id = a.invoice_id WHERE a.allocated_amount = i.gross_amount AND a.transaction_id = 'BANKRETURN:BANK-A-' || substr(i.id, 6)",
      ),
    ).toBe(PROPOSALS / 2);

    // Ensuring the tables is a few dozen statements for the whole report;
    // a line's own calls are its reads, five at most. The acceptances of
    // the first part are written a hundred at a time, each return alone,
    // the pending lines after them a hundred at a time.
    expect(queries.filter(setUp).length).toBeLessThan(60);
    expect(current.calls.filter((call) => call.command === "plugin:sql|batch")).toHaveLength(PROPOSALS / 100 + PROPOSALS / 2 + Math.ceil(PROPOSALS / 2 / 100));
    expect(queries.length).toBeLessThan(6 * PROPOSALS + 3 * (PROPOSALS / 2) + PROPOSALS / 2 + 100);
  }, 120_000);
});

describe("writing the lines of a part together", () => {
  // Acceptances of one proposal twice, of two proposals under one bank
  // reference, a return of a part of the second acceptance, a pending line
  // and one read before, among acceptances of their own.
  const LINES = [
    { endToEndId: "E2E-3", status: "ACSC", amount: "80.00", reference: "BANK-3" },
    { endToEndId: "E2E-1", status: "ACSC", amount: "100.00", reference: "BANK-X" },
    { endToEndId: "E2E-2", status: "ACSC", amount: "119.00", reference: "BANK-X" },
    { endToEndId: "E2E-4", status: "ACSC", amount: "60.00", reference: "BANK-4" },
    { endToEndId: "E2E-1", status: "ACSC", amount: "200.00", reference: "BANK-Y" },
    { endToEndId: "E2E-1", status: "RTND", amount: "30.00", reference: "BANK-R" },
    { endToEndId: "E2E-2", status: "PDNG", reference: "BANK-P" },
    { endToEndId: "E2E-2", status: "ACSC", amount: "119.00", reference: "BANK-X" },
  ];

  async function openFour(): Promise<void> {
    t?.dispose();
    await open();
    await seedExportedProposal({ proposalId: "p-3", invoiceId: "in-3", endToEndId: "E2E-3", gross: 80 });
    await seedExportedProposal({ proposalId: "p-4", invoiceId: "in-4", endToEndId: "E2E-4", gross: 60 });
  }

  it("applies what each line would one by one, writing at once the lines whose reads the lines before cannot change", async () => {
    await openFour();
    const current = t as TestDatabase;
    current.calls.length = 0;
    const whole = await importBankStatusXml(statusNotification([{ amount: "0.00", transactions: LINES }]));
    const writes = current.calls.filter((call) => call.command === "plugin:sql|batch" || callQuery(call).startsWith("UPDATE")).length;
    const together = await state();

    await openFour();
    const oneByOne = [];
    for (const line of LINES) oneByOne.push(...(await importBankStatusXml(statusNotification([{ amount: "0.00", transactions: [line] }]))).matched);
    expect(whole.matched).toEqual(oneByOne);
    expect(together).toEqual(await state());
    expect(together).toMatchObject({
      cases: ["p-1 reversed 250 30", "p-2 paid 119 0", "p-3 paid 80 0", "p-4 paid 60 0"],
      allocations: [
        "in-3 BANKRETURN:BANK-3 80 2026-03-11",
        "in-1 BANKRETURN:BANK-X 100 2026-03-11",
        "in-2 BANKRETURN:BANK-X 119 2026-03-11",
        "in-4 BANKRETURN:BANK-4 60 2026-03-11",
        "in-1 BANKRETURN:BANK-Y 120 2026-03-11",
      ],
    });
    // Up to the second line under BANK-X; up to the return; the return;
    // the last two lines.
    expect(writes).toBe(4);
  });
});

describe("writing the lines that read nothing together", () => {
  it("writes them as one, and of a write that fails applies the lines before the failing one, which fails with its own message", async () => {
    await open();
    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER refuse_line BEFORE INSERT ON sepa_bank_returns WHEN NEW.bank_reference = 'BANK-P-3' BEGIN SELECT RAISE(ABORT, 'Zeile gesperrt'); END",
    );
    const xml = statusNotification([
      {
        amount: "0.00",
        transactions: [
          { endToEndId: "E2E-1", status: "PDNG", reference: "BANK-P-1" },
          { endToEndId: "E2E-2", status: "RJCT", reference: "BANK-P-2" },
          { endToEndId: "E2E-1", status: "ACSC", amount: "0.00", reference: "BANK-P-3" },
          { endToEndId: "E2E-2", status: "PDNG", reference: "BANK-P-4" },
        ],
      },
    ]);
    await expect(importBankStatusXml(xml)).rejects.toThrow(/Zeile gesperrt/);
    expect(await state()).toMatchObject({
      proposals: ["p-1 bank_pending", "p-2 bank_rejected"],
      returns: ["E2E-1 PDNG BANK-P-1", "E2E-2 RJCT BANK-P-2"],
      cases: [],
    });

    await db.execute("DROP TRIGGER refuse_line");
    const current = t as TestDatabase;
    current.calls.length = 0;
    const result = await importBankStatusXml(xml);
    expect(result.matched.map((m) => [m.endToEndId, m.normalized])).toEqual([
      ["E2E-1", "bank_pending"],
      ["E2E-2", "bank_rejected"],
      ["E2E-1", "bank_accepted"],
      ["E2E-2", "bank_pending"],
    ]);
    expect(await state()).toMatchObject({
      proposals: ["p-1 bank_accepted", "p-2 bank_pending"],
      returns: ["E2E-1 PDNG BANK-P-1", "E2E-2 RJCT BANK-P-2", "E2E-1 ACSC BANK-P-3", "E2E-2 PDNG BANK-P-4"],
      cases: [],
      allocations: [],
    });
    // The two lines recorded before and the two new ones: one write.
    expect(current.calls.filter((call) => call.command === "plugin:sql|batch" || callQuery(call).startsWith("UPDATE"))).toHaveLength(1);
  });
});

describe("amounts of a status report", () => {
  const accepted = (amount: string, reference: string, endToEndId = "E2E-1"): StatusEntry => ({
    amount,
    transactions: [{ endToEndId, status: "ACSC", amount, reference }],
  });
  const plain = "1 Rückmeldung(en) zugeordnet, 0 nicht gefunden.";
  const unread = (what: string) => `${plain} Betrag nicht übernommen, nur Euro-Beträge als Dezimalzahl mit höchstens zwei Nachkommastellen werden gelesen: ${what}.`;

  // Proposals of 297,50 € (E2E-1) and 100,00 € (E2E-2) on invoices of the
  // same amounts, and one of 297,50 € on an invoice of 500 € (E2E-3). Each
  // file is read in turn; the note is the last one's.
  it.each([
    {
      name: "an entry booked in francs pays and allocates nothing, and the note names it",
      files: [[BOOKED_IN_FRANCS]],
      cases: [],
      allocations: [],
      history: [["E2E-2", null]],
      note: unread("ER-2 (E2E-2): „150.00 CHF“"),
    },
    {
      name: "an instructed amount in dollars gives way to the booked euros",
      files: [[INSTRUCTED_IN_DOLLARS]],
      cases: ["p-1 paid 297.5 0", "p-2 paid 100 0"],
      allocations: ["in-1 BANKRETURN:BANK-1 297.5", "in-2 BANKRETURN:BANK-2 100"],
      history: [["E2E-1", 297.5], ["E2E-2", 100]],
      note: "2 Rückmeldung(en) zugeordnet, 0 nicht gefunden.",
    },
    ...["0x10", "1e2", "1.234,56"].map((written) => ({
      name: `an amount written "${written}" is no amount`,
      files: [[accepted(written, "BANK-2", "E2E-2")]],
      cases: [],
      allocations: [],
      history: [["E2E-2", null]],
      note: unread(`ER-2 (E2E-2): „${written} EUR“`),
    })),
    {
      name: "the same report again under a new bank reference pays nothing more",
      files: [[accepted("297.50", "BANK-1")], [accepted("297.50", "BANK-7")]],
      cases: ["p-1 paid 297.5 0"],
      allocations: ["in-1 BANKRETURN:BANK-1 297.5"],
      history: [["E2E-1", 297.5], ["E2E-1", 297.5]],
      note: plain,
    },
    {
      name: "the same report again under a new bank reference allocates nothing more on an invoice still open",
      files: [[accepted("297.50", "BANK-1", "E2E-3")], [accepted("297.50", "BANK-7", "E2E-3")]],
      cases: ["p-3 paid 297.5 0"],
      allocations: ["in-3 BANKRETURN:BANK-1 297.5"],
      history: [["E2E-3", 297.5], ["E2E-3", 297.5]],
      note: plain,
    },
    {
      name: "a smaller report first leaves the rest of the proposal to a later one",
      files: [[accepted("200,00", "BANK-1")], [accepted("297.50", "BANK-7")]],
      cases: ["p-1 paid 297.5 0"],
      allocations: ["in-1 BANKRETURN:BANK-1 200", "in-1 BANKRETURN:BANK-7 97.5"],
      history: [["E2E-1", 200], ["E2E-1", 297.5]],
      note: plain,
    },
  ])("$name", async ({ files, cases, allocations, history, note }) => {
    t = await openTestDatabase({ migrate: true });
    await seedExportedProposal({ proposalId: "p-1", invoiceId: "in-1", endToEndId: "E2E-1", gross: 297.5, invoiceNumber: "ER-1" });
    await seedExportedProposal({ proposalId: "p-2", invoiceId: "in-2", endToEndId: "E2E-2", gross: 100, invoiceNumber: "ER-2" });
    await seedExportedProposal({ proposalId: "p-3", invoiceId: "in-3", endToEndId: "E2E-3", gross: 500, amount: 297.5, invoiceNumber: "ER-3" });
    let summary = "";
    for (const entries of files) summary = importSummary(await importBankStatusXml(statusNotification(entries)));
    expect(summary).toBe(note);
    const db = await getDb();
    const rows = async (sql: string) => (await db.select<Record<string, unknown>>(sql)).map((row) => Object.values(row).join(" "));
    expect(await rows("SELECT proposal_id, status, paid_amount, reversed_amount FROM payment_cases ORDER BY proposal_id")).toEqual(cases);
    expect(await rows("SELECT invoice_id, transaction_id, allocated_amount FROM payment_allocations ORDER BY created_at, rowid")).toEqual(allocations);
    expect((await listBankReturns()).map((line) => [line.endToEndId, line.amount]).reverse()).toEqual(history);
  });

  // What a bank writes as a decimal number is applied as written; a part of
  // a cent, another notation or a second separator is not applied, and the
  // note names it. Amounts of 0 or below accept nothing.
  const AMOUNTS: [written: string, read: number | null | "unread"][] = [
    ["+119.00", 119],
    ["119.", 119],
    [".5", 0.5],
    ["119,5", 119.5],
    ["0100.000", 100],
    ["-119.00", -119],
    ["-0.00", null],
    ["0", null],
    ["99.999", "unread"],
    ["100.005", "unread"],
    ["100.0000001", "unread"],
    ["100.00000000000000001", "unread"],
    ["0x10", "unread"],
    ["1e2", "unread"],
    ["Infinity", "unread"],
    ["1.234,56", "unread"],
    [".", "unread"],
    ["+-5", "unread"],
    ["1 000.00", "unread"],
  ];

  // One proposal of 297,50 € per amount, all in one file.
  it("applies each accepted amount written as a decimal number, and names those it leaves out", async () => {
    t = await openTestDatabase({ migrate: true });
    for (const index of AMOUNTS.keys()) {
      await seedExportedProposal({ proposalId: `p-${index}`, invoiceId: `in-${index}`, endToEndId: `E2E-${index}`, gross: 297.5, invoiceNumber: `ER-${index}` });
    }
    const result = await importBankStatusXml(statusNotification(AMOUNTS.map(([written], index) => accepted(written, `BANK-${index}`, `E2E-${index}`))));
    const history = new Map((await listBankReturns()).map((line) => [line.endToEndId, line.amount]));
    const read = [];
    for (const [index, [written]] of AMOUNTS.entries()) {
      read.push([written, history.get(`E2E-${index}`), (await allocationsOf(`in-${index}`)).map((row) => row.allocated_amount)]);
    }
    expect(read).toEqual(AMOUNTS.map(([written, amount]) => [written, typeof amount === "number" ? amount : null, typeof amount === "number" && amount > 0 ? [amount] : []]));
    const left = AMOUNTS.flatMap(([written, amount], index) => (amount === "unread" ? [`ER-${index} (E2E-${index}): „${written} EUR“`] : []));
    expect(importSummary(result)).toBe(
      `${AMOUNTS.length} Rückmeldung(en) zugeordnet, 0 nicht gefunden. Betrag nicht übernommen, nur Euro-Beträge als Dezimalzahl mit höchstens zwei Nachkommastellen werden gelesen: ${left.join(", ")}.`,
    );
  });

  // Payments of 250 € each, accepted, then returned with these amounts.
  it("takes back what a negative return names, and the proposal's amount on a return of 0 or one not applied", async () => {
    t = await openTestDatabase({ migrate: true });
    const returns = ["-50.00", "+50.", "0", "50.001"];
    for (const index of returns.keys()) {
      await seedExportedProposal({ proposalId: `p-${index}`, invoiceId: `in-${index}`, endToEndId: `E2E-${index}`, gross: 250, invoiceNumber: `ER-${index}` });
    }
    await importBankStatusXml(statusNotification(returns.map((_, index) => accepted("250.00", `BANK-${index}`, `E2E-${index}`))));
    const result = await importBankStatusXml(
      statusNotification([{ amount: "0.00", transactions: returns.map((written, index) => ({ endToEndId: `E2E-${index}`, status: "RTND", amount: written, reference: `RET-${index}` })) }]),
    );
    expect((await state()).cases).toEqual(["p-0 reversed 250 50", "p-1 reversed 250 50", "p-2 reversed 250 250", "p-3 reversed 250 250"]);
    // The return not read took back the proposal's 250 €; the note says so.
    expect(importSummary(result)).toBe(
      "4 Rückmeldung(en) zugeordnet, 0 nicht gefunden. ER-3 (E2E-3): Betrag der Meldung „50.001 EUR“ nicht lesbar; der Betrag des Vorschlags (250,00\u00a0€) wurde zurückgebucht.",
    );
  });

  it("returns the proposal's amount when the reported one is not read, and says so", async () => {
    await open();
    await importBankStatusXml(statusNotification([BATCH]));
    const result = await importBankStatusXml(
      statusNotification([{ amount: "0.00", transactions: [{ endToEndId: "E2E-1", status: "RTND", amount: "250.00", currency: "USD", reference: "RET-1" }] }]),
    );
    expect(importSummary(result)).toBe(`${plain} ER-1 (E2E-1): Betrag der Meldung „250.00 USD“ nicht lesbar; der Betrag des Vorschlags (250,00\u00a0€) wurde zurückgebucht.`);
    expect(await state()).toMatchObject({ cases: ["p-1 reversed 250 250", "p-2 paid 119 0"], allocations: ["in-2 BANKRETURN:BANK-2 119 2026-03-11"] });
  });

  // A proposal of 250 € (ER-1) returned in dollars, after what the bank
  // accepted of it before: the note names what the case stored as taken back
  // by this reading, never the proposal's amount by itself.
  const RETURNED_IN_DOLLARS = statusNotification([
    { amount: "0.00", transactions: [{ endToEndId: "E2E-1", status: "RTND", amount: "250.00", currency: "USD", reference: "RET-1" }] },
  ]);
  const returnNote = (what: string) => `${plain} ER-1 (E2E-1): Betrag der Meldung „250.00 USD“ nicht lesbar; ${what}`;
  it.each([
    {
      name: "never accepted, nothing is taken back",
      before: [],
      reads: [returnNote("es wurde nichts zurückgebucht.")],
      cases: ["p-1 reversed 0 0"],
      events: ["reversal 0 RET-1"],
      allocations: [],
    },
    {
      name: "100 € accepted before, those are taken back",
      before: [accepted("100.00", "BANK-1")],
      reads: [returnNote("100,00\u00a0€ wurden zurückgebucht, so viel war aus dieser Zahlung zugeordnet.")],
      cases: ["p-1 reversed 100 100"],
      events: ["bank_accepted 100 BANK-1", "reversal 100 RET-1"],
      allocations: [],
    },
    {
      name: "read again, nothing more is taken back",
      before: [accepted("100.00", "BANK-1")],
      reads: [
        returnNote("100,00\u00a0€ wurden zurückgebucht, so viel war aus dieser Zahlung zugeordnet."),
        returnNote("die Rückmeldung war schon gelesen, es wurde nichts erneut zurückgebucht."),
      ],
      cases: ["p-1 reversed 100 100"],
      events: ["bank_accepted 100 BANK-1", "reversal 100 RET-1"],
      allocations: [],
    },
    {
      name: "read again with nothing taken back the first time",
      before: [],
      reads: [returnNote("es wurde nichts zurückgebucht."), returnNote("die Rückmeldung war schon gelesen, es wurde nichts erneut zurückgebucht.")],
      cases: ["p-1 reversed 0 0"],
      events: ["reversal 0 RET-1"],
      allocations: [],
    },
  ])("a return not read in euros: $name", async ({ before, reads, cases, events, allocations }) => {
    await open();
    if (before.length > 0) await importBankStatusXml(statusNotification(before));
    const notes = [];
    for (const _ of reads) notes.push(importSummary(await importBankStatusXml(RETURNED_IN_DOLLARS)));
    expect(notes).toEqual(reads);
    expect(await state()).toMatchObject({ cases, events, allocations: allocations });
  });
});
