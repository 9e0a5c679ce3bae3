import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { chooseFileInput, completeSetup, navigate } from "./appFlows.mjs";
import { useApp } from "./webdriver.mjs";

// A bank's status notification for an exported supplier payment in the real
// window: the payment is accepted and its case paid; the same file read again
// books nothing more. Returned later, what was taken back is named, once.

const STAMP = "2026-03-02T08:15:00.000Z";

const STATUS_FILE = `<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.054.001.04">
  <BkToCstmrDbtCdtNtfctn>
    <GrpHdr><MsgId>STATUS-2026-03</MsgId><CreDtTm>2026-03-11T18:00:00</CreDtTm></GrpHdr>
    <Ntfctn>
      <Id>STATUS-1</Id><CreDtTm>2026-03-11T18:00:00</CreDtTm>
      <Acct><Id><IBAN>DE02120300000000202051</IBAN></Id></Acct>
      <Ntry>
        <Amt Ccy="EUR">297.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>
        <BookgDt><DtTm>2026-03-11T09:30:00</DtTm></BookgDt>
        <AcctSvcrRef>SAMMLER-1</AcctSvcrRef>
        <BkTxCd/>
        <NtryDtls><TxDtls><Refs><AcctSvcrRef>BANK-4711</AcctSvcrRef><EndToEndId>LR-E2E-0001</EndToEndId></Refs><Amt Ccy="EUR">297.50</Amt><CdtDbtInd>DBIT</CdtDbtInd><SplmtryData><Envlp><TxSts>ACSC</TxSts></Envlp></SplmtryData></TxDtls></NtryDtls>
      </Ntry>
    </Ntfctn>
  </BkToCstmrDbtCdtNtfctn>
</Document>
`;

// The same payment returned later, its amount reported in dollars.
const RETURN_FILE = STATUS_FILE.replace(/<Amt Ccy="EUR">297.50<\/Amt>/g, '<Amt Ccy="USD">297.50</Amt>')
  .replace("<TxSts>ACSC</TxSts>", "<TxSts>RTND</TxSts>")
  .replace("BANK-4711", "RET-4711");

const SEED = [
  {
    query:
      "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at) VALUES ('in-1', 'ER-2026-031', 'Farbenhandel Süd GmbH', '2026-03-01', 250, 19, 297.5, 'open', $1, $1)",
    values: [STAMP],
  },
  {
    query:
      "INSERT INTO sepa_export_batches (id, execution_date, file_name, payment_count, total_amount, created_at) VALUES ('batch-1', '2026-03-10', 'sepa-2026-03-10.xml', 1, 297.5, $1)",
    values: [STAMP],
  },
  {
    query:
      "INSERT INTO payment_proposals (id, invoice_id, supplier, invoice_number, due_date, amount, iban, bic, purpose, status, approved_at, created_at, execution_date, end_to_end_id, export_batch_id) VALUES ('p-1', 'in-1', 'Farbenhandel Süd GmbH', 'ER-2026-031', '2026-03-20', 297.5, 'DE89370400440532013000', 'COBADEFFXXX', 'ER-2026-031', 'exported', $1, $1, '2026-03-10', 'LR-E2E-0001', 'batch-1')",
    values: [STAMP],
  },
];

const NOTE = "document.querySelector('.bank-returns-result')?.textContent ?? ''";

async function tablesReady(session, names) {
  const deadline = Date.now() + 20000;
  for (;;) {
    const rows = await session.selectSql(`SELECT name FROM sqlite_master WHERE type = 'table' AND name IN (${names.map((_, i) => `$${i + 1}`).join(", ")})`, names);
    if (rows.length === names.length) return;
    if (Date.now() > deadline) throw new Error(`Tabellen fehlen: ${names.join(", ")}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function readStatusFile(session, file, expected) {
  await session.execute("const n = document.querySelector('.bank-returns-result'); if (n) n.textContent = ''; return true;");
  await chooseFileInput(session, 'input[type=file][aria-label="Statusdatei"]', file);
  await session.waitFor(`return ${NOTE} !== "";`, { timeoutMs: 30000 });
  assert.equal(await session.execute(`return ${NOTE};`), expected);
  // The page takes the next file once the history is read again.
  await session.waitFor("return !document.querySelector('.bank-returns-page .page-heading button').disabled;");
}

describe("bank status reports", () => {
  const app = useApp();

  it("accepts an exported payment, pays its case once and shows both pages", async () => {
    const { session, profile } = app;
    const file = path.join(profile.home, "camt054-status.xml");
    fs.writeFileSync(file, STATUS_FILE);

    await completeSetup(session);
    // Opening the pages brings their tables into being, as for a user.
    await navigate(session, "Rechnungseingang");
    await navigate(session, "Zahlungsfälle");
    await tablesReady(session, ["incoming_invoices", "payment_proposals", "sepa_export_batches", "payment_case_events"]);
    await session.runSql(SEED);

    await navigate(session, "Bank-Rückmeldungen");
    await session.waitForText("CAMT/XML: EndToEndId, Status und Kreditoren-OP-Abgleich.");
    await readStatusFile(session, file, "1 Rückmeldung(en) zugeordnet, 0 nicht gefunden.");
    await session.waitFor("return document.querySelectorAll('.bank-returns-history tbody tr').length === 1;");
    // The history shows the time stamp as stored.
    const [{ created_at: stamp }] = await session.selectSql("SELECT created_at FROM sepa_bank_returns");
    assert.equal(await session.execute("return document.querySelector('.bank-returns-history tbody td').textContent;"), stamp);
    assert.deepEqual(await session.selectSql("SELECT status FROM payment_proposals WHERE id = 'p-1'"), [{ status: "bank_accepted" }]);
    assert.deepEqual(await session.selectSql("SELECT transaction_id, allocated_amount, allocation_date FROM payment_allocations"), [
      { transaction_id: "BANKRETURN:BANK-4711", allocated_amount: 297.5, allocation_date: "2026-03-11" },
    ]);
    // The matched line in its table, drawn where the window shows it.
    assert.deepEqual(
      await session.execute("return [...document.querySelectorAll('.bank-returns-matched tbody tr')].map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent));"),
      [["ER-2026-031 · Farbenhandel Süd GmbH", "bank_accepted · ACSC", "LR-E2E-0001"]],
    );
    await session.screenshot("bank-returns-page");

    // Read again after another file: the line is matched again, nothing is booked twice.
    const broken = path.join(profile.home, "broken.xml");
    fs.writeFileSync(broken, "<Document><Ntry></Document>");
    await readStatusFile(session, broken, "XML konnte nicht gelesen werden.");
    await readStatusFile(session, file, "1 Rückmeldung(en) zugeordnet, 0 nicht gefunden.");
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM payment_allocations"), [{ n: 1 }]);
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM payment_case_events"), [{ n: 1 }]);

    await navigate(session, "Zahlungsfälle");
    await session.waitFor("return document.querySelectorAll('[data-case-id]').length === 1;");
    const caseText = await session.execute("return [...document.querySelector('[data-case-id]').children].map((e) => e.textContent);");
    assert.deepEqual(caseText, ["ER-2026-031 · Farbenhandel Süd GmbH", "paid · 297,50\u00a0€", "bezahlt 297,50\u00a0€ · zurück 0,00\u00a0€"]);
    await session.click("[data-case-id]");
    await session.waitFor("return document.querySelectorAll('.payment-cases-event').length === 1;");
    assert.deepEqual(
      await session.execute("return [...document.querySelectorAll('.payment-cases-actions button')].map((b) => [b.textContent, b.disabled]);"),
      [["Zahlung buchen", false], ["Reversal buchen", false]],
    );
    await session.screenshot("payment-cases-page");

    // The return takes back what was accepted, and the note says how much;
    // read again, it takes back nothing more and says so.
    // The same report read again comes as a second copy: the file selection
    // keeps the name it last read.
    const [returned, again] = ["camt054-return.xml", "camt054-return-copy.xml"].map((name) => path.join(profile.home, name));
    for (const file of [returned, again]) fs.writeFileSync(file, RETURN_FILE);
    await navigate(session, "Bank-Rückmeldungen");
    await session.waitForText("CAMT/XML: EndToEndId, Status und Kreditoren-OP-Abgleich.");
    const unread = "1 Rückmeldung(en) zugeordnet, 0 nicht gefunden. ER-2026-031 (LR-E2E-0001): Betrag der Meldung „297.50 USD“ nicht lesbar; ";
    await readStatusFile(session, returned, `${unread}der Betrag des Vorschlags (297,50\u00a0€) wurde zurückgebucht.`);
    await readStatusFile(session, again, `${unread}die Rückmeldung war schon gelesen, es wurde nichts erneut zurückgebucht.`);
    assert.deepEqual(await session.selectSql("SELECT status, paid_amount, reversed_amount FROM payment_cases"), [
      { status: "reversed", paid_amount: 297.5, reversed_amount: 297.5 },
    ]);
    assert.deepEqual(await session.selectSql("SELECT event_type, amount FROM payment_case_events ORDER BY created_at, rowid"), [
      { event_type: "bank_accepted", amount: 297.5 },
      { event_type: "reversal", amount: 297.5 },
    ]);
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM payment_allocations"), [{ n: 0 }]);
  });
});
