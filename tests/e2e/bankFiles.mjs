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
