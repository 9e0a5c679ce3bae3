// Bank statement files as German banks export them, and the steps that take
// them in through the Bankimport page, shared by the end-to-end tests.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { chooseFileInput, navigate, PAGE_FORM_HELPERS, scriptPrompts } from "./appFlows.mjs";

// A savings bank's CSV header: booking text left of the purpose, mandate
// reference left of the end-to-end reference, the amount in German notation.
export const SAVINGS_HEADER =
  '"Auftragskonto";"Buchungstag";"Valutadatum";"Buchungstext";"Verwendungszweck";"Glaeubiger ID";"Mandatsreferenz";"Kundenreferenz (End-to-End)";"Sammlerreferenz";"Lastschrift Ursprungsbetrag";"Auslagenersatz Ruecklastschrift";"Beguenstigter/Zahlungspflichtiger";"Kontonummer/IBAN";"BIC (SWIFT-Code)";"Betrag";"Waehrung";"Info"';

export function windows1252File(file, text) {
  const converted = spawnSync("iconv", ["-f", "UTF-8", "-t", "WINDOWS-1252"], { input: text });
  assert.equal(converted.status, 0, String(converted.stderr));
  fs.writeFileSync(file, converted.stdout);
  return converted.stdout;
}

// A camt.053 statement created on `created` (YYYY-MM-DD) of the given booked
// entries [amount as printed, CRDT or DBIT, booking date, end-to-end id, purpose].
export function camtStatement(created, entries) {
  const entry = ([amount, direction, date, reference, purpose]) =>
    `      <Ntry><Amt Ccy="EUR">${amount}</Amt><CdtDbtInd>${direction}</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>${date}</Dt></BookgDt><ValDt><Dt>${date}</Dt></ValDt>
        <BkTxCd/><NtryDtls><TxDtls><Refs><EndToEndId>${reference}</EndToEndId></Refs><RmtInf><Ustrd>${purpose}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>`;
  return `<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02">
  <BkToCstmrStmt><GrpHdr><MsgId>M-1</MsgId><CreDtTm>${created}T08:00:00</CreDtTm></GrpHdr>
    <Stmt><Id>S-1</Id><CreDtTm>${created}T08:00:00</CreDtTm>
      <Acct><Id><IBAN>DE02120300000000202051</IBAN></Id></Acct>
${entries.map(entry).join("\n")}
    </Stmt>
  </BkToCstmrStmt>
</Document>
`;
}

export const BANK_HELPERS = `
${PAGE_FORM_HELPERS}
  const control = (label) => document.querySelector('[aria-label="' + label + '"]');
  const result = () => document.querySelector(".bank-import-result").textContent;
`;
const run = (session, body, args = []) => session.execute(`${BANK_HELPERS} ${body}`, args);
export const pressButton = (session, text) => run(session, "button(document, arguments[0]).click(); return true;", [text]);

// Every import that goes through records a batch: its new row in the list
// says the import has finished; a refused one shows its reason instead.
export const BATCH_ROWS = "document.querySelectorAll('.bank-import-batches tbody tr').length";

export async function importStatement(session, file, expected, timeoutMs = 30000) {
  const before = await session.execute(`return ${BATCH_ROWS};`);
  // A refusal after another one shows anew (the two must differ).
  await run(session, 'document.querySelector(".bank-import-result").textContent = ""; return true;');
  await chooseFileInput(session, 'input[type=file][aria-label="Kontoauszug"]', file);
  await session.waitFor(`${BANK_HELPERS} return ${BATCH_ROWS} === ${before + 1} || (result() !== "" && !/neue Umsätze/.test(result()));`, {
    timeoutMs,
  });
  assert.equal(await run(session, "return result();"), expected);
}

// Creates the bank account "Hausbank" (ledger 1200) on Bank & Kasse and opens
// the Bankimport page with it chosen.
export async function openBankImport(session) {
  await navigate(session, "Bank & Kasse");
  await scriptPrompts(session, ["Hausbank", "1200"]);
  await pressButton(session, "Bank");
  await session.waitFor(`${BANK_HELPERS} return control("Konto").value !== "";`);
  await navigate(session, "Bankimport");
  await session.waitForText("CSV- und CAMT-Dateien einlesen und bereits importierte Umsätze erkennen.");
  await session.waitFor(`${BANK_HELPERS} return control("Bankkonto").selectedOptions[0].textContent === "Hausbank";`);
}

// The roots of a camt.053 statement and a camt.054 notification.
export const CAMT053_ROOT = ['<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt><Stmt>', "</Stmt></BkToCstmrStmt></Document>"];
export const CAMT054_ROOT = ['<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.054.001.04"><BkToCstmrDbtCdtNtfctn><Ntfctn>', "</Ntfctn></BkToCstmrDbtCdtNtfctn></Document>"];

// A CSV statement of `count` lines below its head, all of them new on the
// day `year` names; `tag` keeps the references of two files apart.
export function csvStatement(count, tag, year = 2025) {
  const lines = ["Buchungstag;Verwendungszweck;Kundenreferenz;Betrag"];
  for (let i = 0; i < count; i += 1) lines.push(`${String((i % 28) + 1).padStart(2, "0")}.01.${year};Rechnung RE-${i} Müller;${tag}-${i};-${i % 1000},${String(i % 100).padStart(2, "0")}`);
  return `${lines.join("\r\n")}\r\n`;
}

// A CSV statement of `count` movements whose purposes are quoted and run
// over `purposeLines` lines each (a transfer's remittance lines as some
// banks export them), or, with `purposeLines` 1, are one line of
// `purposeChars` characters. Each movement is new on the day `year` names;
// `tag` keeps two files apart.
export function csvPurposeStatement(count, tag, { year = 2025, purposeLines = 30, purposeChars = 16 } = {}) {
  const words = "Malerarbeiten Treppenhaus Fassade Anstrich ";
  const line = (i, l) => `${tag}-${i}/${l} ${words.repeat(Math.ceil(purposeChars / words.length))}`.slice(0, purposeChars);
  const lines = ["Buchungstag;Verwendungszweck;Kundenreferenz;Betrag"];
  for (let i = 0; i < count; i += 1) {
    const purpose = Array.from({ length: purposeLines }, (_, l) => line(i, l)).join("\r\n");
    lines.push(`${String((i % 28) + 1).padStart(2, "0")}.${String((i % 12) + 1).padStart(2, "0")}.${year};"${purpose}";${tag}-${i};-${i % 1000},${String(i % 100).padStart(2, "0")}`);
  }
  return `${lines.join("\r\n")}\r\n`;
}

// Writes a file of the given lines, piece by piece: a statement of hundreds
// of megabytes is never one string.
export function writeLines(file, count, line, head = "", tail = "") {
  const handle = fs.openSync(file, "w");
  try {
    fs.writeSync(handle, head);
    const block = 10_000;
    for (let start = 0; start < count; start += block) {
      const lines = [];
      for (let i = start; i < Math.min(count, start + block); i += 1) lines.push(line(i));
      fs.writeSync(handle, lines.join(""));
    }
    fs.writeSync(handle, tail);
  } finally {
    fs.closeSync(handle);
  }
}

// A camt.053 of one statement per account and day for a year, each with its
// header, account, opening and closing balance and summary, and two entries
// of its own: of ten accounts some 3,650 statements, 10 MB.
export function dailyStatements(accounts) {
  const balance = (code, day) => `<Bal><Tp><CdOrPrtry><Cd>${code}</Cd></CdOrPrtry></Tp><Amt Ccy="EUR">100.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>${day}</Dt></Dt></Bal>`;
  const entry = (amount, direction, date, reference, purpose) =>
    `<Ntry><Amt Ccy="EUR">${amount}</Amt><CdtDbtInd>${direction}</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>${date}</Dt></BookgDt><NtryDtls><TxDtls><Refs><EndToEndId>${reference}</EndToEndId></Refs><RmtInf><Ustrd>${purpose}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>\n`;
  const statements = [];
  for (let day = 0; day < 365; day += 1) {
    const date = new Date(Date.UTC(2025, 0, 1 + day)).toISOString().slice(0, 10);
    for (let account = 0; account < accounts; account += 1) {
      statements.push(
        `<Stmt><Id>S-${account}-${day}</Id><ElctrncSeqNb>${day + 1}</ElctrncSeqNb><LglSeqNb>${day + 1}</LglSeqNb><CreDtTm>${date}T20:00:00</CreDtTm>` +
          `<FrToDt><FrDtTm>${date}T00:00:00</FrDtTm><ToDtTm>${date}T23:59:59</ToDtTm></FrToDt>` +
          `<Acct><Id><IBAN>DE021203000000002020${String(account).padStart(2, "0")}</IBAN></Id><Ccy>EUR</Ccy><Ownr><Nm>Malerbetrieb</Nm><PstlAdr><Ctry>DE</Ctry></PstlAdr></Ownr><Svcr><FinInstnId><BIC>BYLADEM1001</BIC></FinInstnId></Svcr></Acct>` +
          `${balance("PRCD", date)}${balance("CLBD", date)}` +
          `<TxsSummry><TtlNtries><NbOfNtries>2</NbOfNtries><Sum>3.00</Sum><TtlNetNtryAmt>1.00</TtlNetNtryAmt><CdtDbtInd>CRDT</CdtDbtInd></TtlNtries><TtlCdtNtries><NbOfNtries>1</NbOfNtries><Sum>2.00</Sum></TtlCdtNtries><TtlDbtNtries><NbOfNtries>1</NbOfNtries><Sum>1.00</Sum></TtlDbtNtries></TxsSummry>\n` +
          entry("2.00", "CRDT", date, `J-${account}-${day}-1`, `Rechnung ${day}`) +
          entry("1.00", "DBIT", date, `J-${account}-${day}-2`, "Porto") +
          "</Stmt>\n",
      );
    }
  }
  return `<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt><GrpHdr><MsgId>M-1</MsgId><CreDtTm>2026-01-01T08:00:00</CreDtTm></GrpHdr>
${statements.join("")}</BkToCstmrStmt></Document>
`;
}

// A camt.054 of `count` notifications of one transaction each, every one
// with its header, account and summary, the end-to-end ids `${tag}-n`.
export function notifications(count, tag = "N") {
  const parts = [];
  for (let n = 0; n < count; n += 1) {
    parts.push(
      `<Ntfctn><Id>N-${n}</Id><ElctrncSeqNb>${n}</ElctrncSeqNb><CreDtTm>2026-03-11T08:00:00</CreDtTm><FrToDt><FrDtTm>2026-03-11T00:00:00</FrDtTm><ToDtTm>2026-03-11T23:59:59</ToDtTm></FrToDt>` +
        `<Acct><Id><IBAN>DE02120300000000202051</IBAN></Id><Ccy>EUR</Ccy><Ownr><Nm>Malerbetrieb</Nm><PstlAdr><Ctry>DE</Ctry></PstlAdr></Ownr><Svcr><FinInstnId><BIC>BYLADEM1001</BIC></FinInstnId></Svcr></Acct>` +
        `<TxsSummry><TtlNtries><NbOfNtries>1</NbOfNtries><Sum>${n % 1000}.00</Sum><TtlNetNtryAmt>${n % 1000}.00</TtlNetNtryAmt><CdtDbtInd>DBIT</CdtDbtInd></TtlNtries></TxsSummry>` +
        `<Ntry><Amt Ccy="EUR">${n % 1000}.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-03-11</Dt></BookgDt><NtryDtls><TxDtls><Refs><AcctSvcrRef>B-${n}</AcctSvcrRef><EndToEndId>${tag}-${n}</EndToEndId></Refs><Sts>ACSC</Sts></TxDtls></NtryDtls></Ntry></Ntfctn>\n`,
    );
  }
  return `<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.054.001.04"><BkToCstmrDbtCdtNtfctn><GrpHdr><MsgId>M-1</MsgId><CreDtTm>2026-03-11T08:00:00</CreDtTm></GrpHdr>
${parts.join("")}</BkToCstmrDbtCdtNtfctn></Document>
`;
}
