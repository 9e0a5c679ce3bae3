// @vitest-environment jsdom
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { parseStatementFile } from "./bankStatementParsers";

// Debit notifications as banks send them, first checked against the
// published camt.054 schemas (fetched by scripts/setup.sh), then read.

const SCHEMA_DIR = path.resolve(__dirname, "../../../.cache/camt-xsd");

function notification(version: "02" | "04"): string {
  // From version 04 on, transaction details carry their own amount.
  const detailAmount = version === "04" ? '<Amt Ccy="EUR">25.00</Amt><CdtDbtInd>DBIT</CdtDbtInd>' : "";
  return `<?xml version="1.0" encoding="ISO-8859-1"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.054.001.${version}">
  <BkToCstmrDbtCdtNtfctn>
    <GrpHdr><MsgId>N-2025-01</MsgId><CreDtTm>2025-01-05T08:00:00</CreDtTm></GrpHdr>
    <Ntfctn>
      <Id>N-1</Id><CreDtTm>2025-01-05T08:00:00</CreDtTm>
      <Acct><Id><IBAN>DE02120300000000202051</IBAN></Id></Acct>
      <Ntry>
        <Amt Ccy="EUR">25.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>
        <BookgDt><Dt>2025-01-02</Dt></BookgDt><ValDt><Dt>2025-01-02</Dt></ValDt>
        <AcctSvcrRef>BANK-1</AcctSvcrRef>
        <BkTxCd/>
        <NtryDtls><TxDtls><Refs><EndToEndId>E2E-1</EndToEndId></Refs>${detailAmount}<RmtInf><Ustrd>Müller Farben</Ustrd></RmtInf></TxDtls></NtryDtls>
      </Ntry>
      <Ntry>
        <Amt Ccy="EUR">1190.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts>
        <BookgDt><DtTm>2025-01-03T09:30:00</DtTm></BookgDt>
        <AcctSvcrRef>BANK-2</AcctSvcrRef>
        <BkTxCd/>
        <AddtlNtryInf>Gutschrift Schäfer</AddtlNtryInf>
      </Ntry>
    </Ntfctn>
  </BkToCstmrDbtCdtNtfctn>
</Document>
`;
}

describe("camt.054 notifications", () => {
  it.each(["02", "04"] as const)("version %s passes the schema and reads as two movements", (version) => {
    const schema = path.join(SCHEMA_DIR, `camt.054.001.${version}.xsd`);
    expect(fs.existsSync(schema), `${schema} fehlt: scripts/setup.sh holt die Schemas`).toBe(true);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-camt-"));
    try {
      const file = path.join(dir, "camt054.xml");
      // Written as its declaration says: one byte per umlaut.
      const latin1 = Buffer.from(notification(version), "latin1");
      expect(latin1.length).toBeLessThan(new TextEncoder().encode(notification(version)).length);
      fs.writeFileSync(file, latin1);
      const check = spawnSync("xmllint", ["--noout", "--schema", schema, file], { encoding: "utf8" });
      expect(check.status, check.stderr).toBe(0);

      const { fileType, rows } = parseStatementFile("Benachrichtigung.xml", new Uint8Array(latin1));
      expect(fileType).toBe("CAMT");
      expect(rows.map(({ fingerprint: _f, ...row }) => row)).toEqual([
        { bookingDate: "2025-01-02", amount: -25, text: "Müller Farben", reference: "E2E-1" },
        { bookingDate: "2025-01-03", amount: 1190, text: "Gutschrift Schäfer", reference: "BANK-2" },
      ]);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
