import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { navigate, scriptPrompts, startSetUpApp } from "./appFlows.mjs";
import { repoRoot } from "./webdriver.mjs";

// SEPA validation in the real window: a bank's profile created through the
// page's prompts with the official pain.001.001.03 schema, the native schema
// check run through the window's bridge with the real xmllint, and its
// reports listed on the page.

const PAIN_XSD = path.join(repoRoot, ".cache", "camt-xsd", "pain.001.001.03.xsd");

const TRANSFER = `<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pain.001.001.03"><CstmrCdtTrfInitn>
<GrpHdr><MsgId>TV-1</MsgId><CreDtTm>2026-03-01T10:00:00.000Z</CreDtTm><NbOfTxs>1</NbOfTxs><CtrlSum>119.00</CtrlSum><InitgPty><Nm>Malerbetrieb Müller</Nm></InitgPty></GrpHdr>
<PmtInf><PmtInfId>TV-1-1</PmtInfId><PmtMtd>TRF</PmtMtd><NbOfTxs>1</NbOfTxs><CtrlSum>119.00</CtrlSum><ReqdExctnDt>2026-03-02</ReqdExctnDt><Dbtr><Nm>Malerbetrieb Müller</Nm></Dbtr><DbtrAcct><Id><IBAN>DE02120300000000202051</IBAN></Id></DbtrAcct><DbtrAgt><FinInstnId><Othr><Id>NOTPROVIDED</Id></Othr></FinInstnId></DbtrAgt><ChrgBr>SLEV</ChrgBr>
<CdtTrfTxInf><PmtId><EndToEndId>TV-p-1</EndToEndId></PmtId><Amt><InstdAmt Ccy="EUR">119.00</InstdAmt></Amt><CdtrAgt><FinInstnId><BIC>COBADEFFXXX</BIC></FinInstnId></CdtrAgt><Cdtr><Nm>Farbenhaus Nord</Nm></Cdtr><CdtrAcct><Id><IBAN>DE89370400440532013000</IBAN></Id></CdtrAcct><RmtInf><Ustrd>Rechnung ER-1</Ustrd></RmtInf></CdtTrfTxInf>
</PmtInf></CstmrCdtTrfInitn></Document>`;

async function select(session, query, values = []) {
  const loaded = await session.bridge("plugin:sql|load", { db: "sqlite:kovarin.db" });
  const answer = await session.bridge("plugin:sql|select", { db: loaded.ok, query, values });
  assert.ok("ok" in answer, `${query}: ${JSON.stringify(answer)}`);
  return answer.ok;
}

describe("SEPA validation", () => {
  let app;
  let session;

  before(async () => {
    assert.ok(fs.existsSync(PAIN_XSD), `${PAIN_XSD} fehlt: scripts/setup.sh holt das Schema`);
    app = await startSetUpApp();
    ({ session } = app);
  });

  after(() => app?.close());

  it("creates a bank profile with the schema path and lists the checks made against it", async () => {
    await navigate(session, "SEPA-Validierung");
    await session.waitForText("Bankabhängige XSD-Profile und technische Validierungsberichte.");
    await session.waitForText("Noch kein Profil hinterlegt.");
    await scriptPrompts(session, ["Hausbank pain.001", "pain.001.001.03", PAIN_XSD]);
    await session.clickText("button", "Profil");
    await session.waitForText("SEPA-Profil gespeichert.");
    await session.waitForText(PAIN_XSD);
    const [profile] = await select(session, "SELECT id, name, message_type, schema_version, xsd_path, note FROM sepa_validation_profiles");
    assert.deepEqual(
      { ...profile, id: undefined },
      { id: undefined, name: "Hausbank pain.001", message_type: "pain.001", schema_version: "pain.001.001.03", xsd_path: PAIN_XSD, note: "Bank-/Zahlungsdienstleisterprofil" },
    );

    const valid = await session.bridge("validate_sepa_xsd", { xml: TRANSFER, xsdPath: PAIN_XSD });
    assert.equal(valid.ok?.valid, true, JSON.stringify(valid));
    assert.equal(valid.ok.exit_code, 0);
    const broken = await session.bridge("validate_sepa_xsd", { xml: TRANSFER.replace("<CtrlSum>119.00</CtrlSum>", "<CtrlSum>119,00</CtrlSum>"), xsdPath: PAIN_XSD });
    assert.equal(broken.ok?.valid, false, JSON.stringify(broken));
    assert.equal(broken.ok.exit_code, 3);
    assert.match(broken.ok.stderr, /CtrlSum/);
    const noPath = await session.bridge("validate_sepa_xsd", { xml: TRANSFER, xsdPath: "   " });
    assert.deepEqual(noPath, { error: "Kein XSD-Pfad im SEPA-Profil hinterlegt." });

    // The reports as the export's schema check stores them.
    await session.runSql([
      {
        query: "INSERT INTO sepa_validation_reports (id, profile_id, created_at, valid, error_count, warning_count, report, xml_name) VALUES ('r1', $1, '2026-03-01T10:00:00.000Z', 1, 0, 0, $2, 'SEPA.xml'), ('r2', $1, '2026-03-01T10:05:00.000Z', 0, 1, 0, $3, 'SEPA.xml')",
        values: [profile.id, valid.ok.stderr.trim(), broken.ok.stderr.trim()],
      },
    ]);
    await navigate(session, "Dashboard");
    await navigate(session, "SEPA-Validierung");
    await session.waitForText("Fehler · SEPA.xml");
    await session.waitForText("Gültig · SEPA.xml");
    await session.screenshot("sepa-validation-page");
  });
});
