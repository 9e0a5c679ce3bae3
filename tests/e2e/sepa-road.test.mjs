import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { chooseFileInput, completeSetup, createUser, navigate, PAGE_FORM_HELPERS, scriptPrompts, signIn, waitForDashboard } from "./appFlows.mjs";
import { repoRoot, useApp } from "./webdriver.mjs";

// The whole road of a supplier payment in the real window: an approver
// created by the administrator, two incoming invoices of one supplier
// proposed and approved by two different users, exported as one collective
// transfer checked against the official pain.001.001.03 schema and saved
// through the file dialog, then accepted by the bank's status notification
// and followed to their paid cases.

const PAIN_XSD = path.join(repoRoot, ".cache", "camt-xsd", "pain.001.001.03.xsd");
const STAMP = "2026-03-02T08:15:00.000Z";
const APPROVER = { username: "freigabe", displayName: "Frieda Freigabe", password: "Zwei-Stufen-2026!" };
const INVOICES = [
  { id: "in-a", number: "ER-2026-201", gross: 297.5 },
  { id: "in-b", number: "ER-2026-202", gross: 119.99 },
];

const run = (session, body, args = []) => session.execute(`${PAGE_FORM_HELPERS} ${body}`, args);
const until = (session, body, options) => session.waitFor(`${PAGE_FORM_HELPERS} ${body}`, options);

// The enabled button `text` in a table row that names `rowText` (the
// invoice stands in the open list and in the payment list).
const ROW_BUTTON = `
  function rowButton(rowText, text) {
    const buttons = [...document.querySelectorAll("tbody tr")]
      .filter((tr) => tr.textContent.includes(rowText))
      .flatMap((tr) => [...tr.querySelectorAll("button")]);
    return buttons.find((b) => b.textContent.trim() === text && !b.disabled) ?? null;
  }
`;

async function clickInRow(session, rowText, text) {
  await until(session, `${ROW_BUTTON} return rowButton(${JSON.stringify(rowText)}, ${JSON.stringify(text)}) !== null;`);
  await run(session, `${ROW_BUTTON} rowButton(${JSON.stringify(rowText)}, ${JSON.stringify(text)}).click(); return true;`);
}

async function clickButton(session, text) {
  await until(session, `return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === ${JSON.stringify(text)} && !b.disabled);`);
  await run(session, `button(document, ${JSON.stringify(text)}).click(); return true;`);
}

async function proposalStates(session) {
  return session.selectSql("SELECT invoice_number, status FROM payment_proposals ORDER BY invoice_number");
}

async function waitForStates(session, expected) {
  const deadline = Date.now() + 20000;
  for (;;) {
    const states = await proposalStates(session);
    try {
      assert.deepEqual(states, expected);
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const SECTION_TEXT = "document.querySelector('.sepa-export')?.textContent ?? ''";

// Clicks the export and answers what the section shows: its error, its
// success or its note, whichever comes first.
async function exportOnce(session) {
  // The click clears the section's messages and disables the button in the
  // same render; a message beside an enabled button is this export's answer.
  await clickButton(session, "Sammelzahlung exportieren");
  await session.waitFor(
    "return !!document.querySelector('.sepa-export .error-box, .sepa-export .info-message') && !document.querySelector('.sepa-export-bar button').disabled;",
    { timeoutMs: 30000 },
  );
  return session.execute("return document.querySelector('.sepa-export .error-box, .sepa-export .info-message').textContent;");
}

function statusFile(transactions) {
  const total = transactions.reduce((sum, t) => sum + Math.round(t.amount * 100), 0);
  const details = transactions
    .map(
      (t) =>
        `<TxDtls><Refs><AcctSvcrRef>${t.bankRef}</AcctSvcrRef><EndToEndId>${t.endToEndId}</EndToEndId></Refs>` +
        `<Amt Ccy="EUR">${t.amount.toFixed(2)}</Amt><CdtDbtInd>DBIT</CdtDbtInd><SplmtryData><Envlp><TxSts>ACSC</TxSts></Envlp></SplmtryData></TxDtls>`,
    )
    .join("");
  return `<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.054.001.04">
  <BkToCstmrDbtCdtNtfctn>
    <GrpHdr><MsgId>STATUS-ROAD</MsgId><CreDtTm>2026-03-11T18:00:00</CreDtTm></GrpHdr>
    <Ntfctn>
      <Id>STATUS-ROAD-1</Id><CreDtTm>2026-03-11T18:00:00</CreDtTm>
      <Acct><Id><IBAN>DE02120300000000202051</IBAN></Id></Acct>
      <Ntry>
        <Amt Ccy="EUR">${(total / 100).toFixed(2)}</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts>
        <BookgDt><DtTm>2026-03-11T09:30:00</DtTm></BookgDt>
        <AcctSvcrRef>SAMMLER-ROAD</AcctSvcrRef>
        <BkTxCd/>
        <NtryDtls>${details}</NtryDtls>
      </Ntry>
    </Ntfctn>
  </BkToCstmrDbtCdtNtfctn>
</Document>
`;
}

// Counts the saved file as the bank would, with an XML parser of its own:
// transactions and the sum of their amounts in cents, against both headers.
const RECOUNT = `
import json, sys
import xml.etree.ElementTree as ET
ns = {"p": "urn:iso:std:iso:20022:tech:xsd:pain.001.001.03"}
root = ET.parse(sys.argv[1]).getroot()
cents = lambda text: int(text.replace(".", ""))
amounts = sorted(cents(a.text) for a in root.iterfind(".//p:CdtTrfTxInf/p:Amt/p:InstdAmt", ns))
print(json.dumps({
  "amounts": amounts,
  "sum": sum(amounts),
  "groupCount": int(root.find("p:CstmrCdtTrfInitn/p:GrpHdr/p:NbOfTxs", ns).text),
  "groupSum": cents(root.find("p:CstmrCdtTrfInitn/p:GrpHdr/p:CtrlSum", ns).text),
  "blockCount": int(root.find("p:CstmrCdtTrfInitn/p:PmtInf/p:NbOfTxs", ns).text),
  "blockSum": cents(root.find("p:CstmrCdtTrfInitn/p:PmtInf/p:CtrlSum", ns).text),
  "endToEndIds": sorted(e.text for e in root.iterfind(".//p:CdtTrfTxInf/p:PmtId/p:EndToEndId", ns)),
  "creditorIbans": sorted({i.text for i in root.iterfind(".//p:CdtrAcct/p:Id/p:IBAN", ns)}),
}))
`;

describe("supplier payment from proposal to paid case", () => {
  const app = useApp();

  it("approves in two stages, exports a schema-valid transfer once and books the bank's acceptance once", async () => {
    const { session, profile } = app;
    assert.ok(fs.existsSync(PAIN_XSD), `${PAIN_XSD} fehlt: scripts/setup.sh holt das Schema`);
    await completeSetup(session);

    // The administrator creates the second approver.
    await createUser(session, APPROVER, "approver");

    // Two invoices of one supplier, entered as the incoming invoices page stores them.
    await navigate(session, "Zahlungsvorschläge");
    await session.waitForText("Vier-Augen-Freigabe, Sammelzahlung und Exporthistorie.");
    await session.runSql(
      INVOICES.map((invoice) => ({
        query:
          "INSERT INTO incoming_invoices (id, invoice_number, supplier, invoice_date, due_date, net_amount, vat_rate, gross_amount, status, created_at, updated_at) VALUES ($1, $2, 'Farbenhandel Süd', '2026-03-01', '2026-04-15', 0, 19, $3, 'open', $4, $4)",
        values: [invoice.id, invoice.number, invoice.gross, STAMP],
      })),
    );

    await navigate(session, "Lieferanten");
    await session.waitForText("Lieferantenstammdaten einschließlich Bankverbindung und Kreditorenkonto.");
    await clickButton(session, "Lieferant");
    await run(
      session,
      `for (const [placeholder, value] of Object.entries(arguments[0])) setValue(document.querySelector('input[placeholder="' + placeholder + '"]'), value);
       return true;`,
      [{ Name: "Farbenhandel Süd", Straße: "Hafenweg 3", PLZ: "89073", Ort: "Ulm", IBAN: "DE89 3704 0044 0532 0130 00", BIC: "COBADEFFXXX", "E-Mail": "info@farben.example", Kreditorenkonto: "70001" }],
    );
    await clickButton(session, "Speichern");
    await session.waitForText("89073 Ulm");
    await session.screenshot("sepa-road-suppliers");

    // The validation profile with the official schema.
    await navigate(session, "SEPA-Validierung");
    await session.waitForText("Noch kein Profil hinterlegt.");
    await scriptPrompts(session, ["Hausbank pain.001", "pain.001.001.03", PAIN_XSD]);
    await session.clickText("button", "Profil");
    await session.waitForText("SEPA-Profil gespeichert.");
    await session.waitForText(PAIN_XSD);

    // Proposals and the first stage by the administrator; the second stage is his no more.
    await navigate(session, "Zahlungsvorschläge");
    for (const invoice of INVOICES) {
      await clickInRow(session, invoice.number, "Vorschlag");
      await session.waitFor(`return document.querySelectorAll('[aria-label="Zahlungsliste"] tbody tr, .proposal-card:nth-child(2) tbody tr').length > 0;`);
    }
    await waitForStates(session, INVOICES.map((i) => ({ invoice_number: i.number, status: "draft" })));
    for (const invoice of INVOICES) await clickInRow(session, invoice.number, "1. Freigabe");
    await waitForStates(session, INVOICES.map((i) => ({ invoice_number: i.number, status: "reviewed" })));
    await clickInRow(session, INVOICES[0].number, "2. Freigabe");
    await session.waitForText("Zweite Freigabe muss von einem anderen Benutzer erfolgen.");
    await waitForStates(session, INVOICES.map((i) => ({ invoice_number: i.number, status: "reviewed" })));

    await session.clickText(".sidebar-user button", "Abmelden");
    await signIn(session, APPROVER.username, APPROVER.password);
    await waitForDashboard(session);
    await navigate(session, "Zahlungsvorschläge");
    for (const invoice of INVOICES) await clickInRow(session, invoice.number, "2. Freigabe");
    await waitForStates(session, INVOICES.map((i) => ({ invoice_number: i.number, status: "approved" })));
    const approvals = await session.selectSql(
      "SELECT p.invoice_number, a.stage, u.username FROM payment_approvals a JOIN app_users u ON u.id = a.approver JOIN payment_proposals p ON p.id = a.proposal_id ORDER BY p.invoice_number, a.stage",
    );
    assert.deepEqual(
      approvals,
      INVOICES.flatMap((i) => [
        { invoice_number: i.number, stage: 1, username: "admin" },
        { invoice_number: i.number, stage: 2, username: APPROVER.username },
      ]),
    );

    // Without the firm's own account no file is offered and nothing is locked.
    await session.waitFor("return [...document.querySelectorAll('.sepa-export option')].some((o) => o.selected && o.textContent.startsWith('Hausbank pain.001'));");
    assert.equal(await exportOnce(session), "Auftraggebername fehlt. Auftraggeber-IBAN fehlt oder ist unplausibel.");
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM payment_proposals WHERE export_batch_id IS NOT NULL AND export_batch_id <> ''"), [{ n: 0 }]);
    await session.runSql([
      { query: "UPDATE einvoice_settings SET company_name = 'Malerbetrieb Müller & Söhne', iban = 'DE02120300000000202051', bic = 'BYLADEM1001' WHERE id = 1", values: [] },
    ]);

    // The export through the file dialog, checked by the schema on the way.
    const xmlPath = path.join(profile.home, "Documents", "sammelzahlung.xml");
    fs.writeFileSync(profile.dialogScript, JSON.stringify(xmlPath) + "\n");
    assert.equal(await exportOnce(session), "Sammelzahlung exportiert und in der Historie gespeichert.");
    await session.waitFor("return document.querySelectorAll('.sepa-export tbody tr').length === 1;");
    await session.screenshot("sepa-road-proposals-exported");
    const asked = fs.readFileSync(profile.dialogLog, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    assert.equal(asked.length, 1);
    assert.equal(asked[0].kind, "save");
    assert.match(asked[0].options.defaultPath, /^Lasuro-Ruvuva-SEPA-\d{4}-\d{2}-\d{2}\.xml$/);

    const lint = spawnSync("xmllint", ["--noout", "--schema", PAIN_XSD, xmlPath], { encoding: "utf8" });
    assert.equal(lint.status, 0, lint.stderr);
    const recount = spawnSync("python3", ["-c", RECOUNT, xmlPath], { encoding: "utf8" });
    assert.equal(recount.status, 0, recount.stderr);
    const counted = JSON.parse(recount.stdout);
    const exported = await session.selectSql("SELECT id, end_to_end_id, amount, export_batch_id, status FROM payment_proposals ORDER BY invoice_number");
    assert.deepEqual(counted, {
      amounts: [11999, 29750],
      sum: 41749,
      groupCount: 2,
      groupSum: 41749,
      blockCount: 2,
      blockSum: 41749,
      endToEndIds: exported.map((p) => p.end_to_end_id).sort(),
      creditorIbans: ["DE89370400440532013000"],
    });
    const [batch] = await session.selectSql("SELECT id, payment_count, total_amount, profile_id IS NOT NULL AS checked FROM sepa_export_batches");
    assert.deepEqual({ ...batch, id: undefined }, { id: undefined, payment_count: 2, total_amount: 417.49, checked: 1 });
    assert.ok(exported.every((p) => p.export_batch_id === batch.id && p.end_to_end_id !== ""), JSON.stringify(exported));
    const [report] = await session.selectSql("SELECT valid, error_count FROM sepa_validation_reports");
    assert.deepEqual(report, { valid: 1, error_count: 0 });

    // The same proposals are not offered a second time.
    assert.equal(await exportOnce(session), "Keine neue freigegebene Zahlung zum Export.");
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM sepa_export_batches"), [{ n: 1 }]);
    assert.equal(fs.readFileSync(profile.dialogLog, "utf8").trim().split("\n").length, 1);

    await navigate(session, "SEPA-Validierung");
    await session.waitForText("Gültig · ");
    await session.screenshot("sepa-road-validation");

    // The bank accepts both payments; reading the file again matches both
    // again and books nothing.
    const statusPath = path.join(profile.home, "camt054-road.xml");
    fs.writeFileSync(
      statusPath,
      statusFile(exported.map((p, index) => ({ endToEndId: p.end_to_end_id, amount: p.amount, bankRef: `BANK-ROAD-${index + 1}` }))),
    );
    await navigate(session, "Bank-Rückmeldungen");
    await session.waitForText("CAMT/XML: EndToEndId, Status und Kreditoren-OP-Abgleich.");
    const readStatus = async (expected, file = statusPath) => {
      await session.execute("const n = document.querySelector('.bank-returns-result'); if (n) n.textContent = ''; return true;");
      await chooseFileInput(session, 'input[type=file][aria-label="Statusdatei"]', file);
      await session.waitFor("return (document.querySelector('.bank-returns-result')?.textContent ?? '') !== '';", { timeoutMs: 30000 });
      assert.equal(await session.execute("return document.querySelector('.bank-returns-result').textContent;"), expected);
      // The page takes the next file once the history is read again.
      await session.waitFor("return !document.querySelector('.bank-returns-page .page-heading button').disabled;");
    };
    await readStatus("2 Rückmeldung(en) zugeordnet, 0 nicht gefunden.");
    await waitForStates(session, INVOICES.map((i) => ({ invoice_number: i.number, status: "bank_accepted" })));
    await session.waitFor("return document.querySelectorAll('.bank-returns-history tbody tr').length === 2;");
    await session.screenshot("sepa-road-bank-returns");
    const allocations = await session.selectSql("SELECT invoice_id, transaction_id, allocated_amount, allocation_date FROM payment_allocations ORDER BY invoice_id");
    assert.deepEqual(allocations, [
      { invoice_id: "in-a", transaction_id: "BANKRETURN:BANK-ROAD-1", allocated_amount: 297.5, allocation_date: "2026-03-11" },
      { invoice_id: "in-b", transaction_id: "BANKRETURN:BANK-ROAD-2", allocated_amount: 119.99, allocation_date: "2026-03-11" },
    ]);

    const brokenPath = path.join(profile.home, "broken.xml");
    fs.writeFileSync(brokenPath, "<Document><Ntry></Document>");
    await readStatus("XML konnte nicht gelesen werden.", brokenPath);
    await readStatus("2 Rückmeldung(en) zugeordnet, 0 nicht gefunden.");
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM payment_allocations"), [{ n: 2 }]);
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM payment_case_events"), [{ n: 2 }]);
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM sepa_bank_returns"), [{ n: 2 }]);

    await navigate(session, "Zahlungsfälle");
    await session.waitFor("return document.querySelectorAll('[data-case-id]').length === 2;");
    const cases = await session.execute("return [...document.querySelectorAll('[data-case-id]')].map((c) => [...c.children].map((e) => e.textContent)).sort((a, b) => a[0].localeCompare(b[0]));");
    assert.deepEqual(cases, [
      ["ER-2026-201 · Farbenhandel Süd", "paid · 297,50\u00a0€", "bezahlt 297,50\u00a0€ · zurück 0,00\u00a0€"],
      ["ER-2026-202 · Farbenhandel Süd", "paid · 119,99\u00a0€", "bezahlt 119,99\u00a0€ · zurück 0,00\u00a0€"],
    ]);
    await session.click("[data-case-id]");
    await session.waitFor("return document.querySelectorAll('.payment-cases-event').length === 1;");
    await session.screenshot("sepa-road-payment-cases");
  });
});
