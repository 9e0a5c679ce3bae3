// @vitest-environment jsdom
import Papa from "papaparse";
import { describe, expect, it, vi } from "vitest";
import { CAMT_UNREADABLE_TEXT, camtRows, parseCamtXml } from "./bankStatementCamt";
import { CSV_COLUMNS_MISSING_TEXT, parseBankCsv } from "./bankStatementCsv";
import { NOT_A_STATEMENT_TEXT, parseStatementFile, readStatementFile } from "./bankStatementParsers";
import { bankRowFingerprint, normalizeBankDate, parseBankAmount, statementAmountCents } from "./bankStatementRows";
import { crowdedNamespacesText } from "../../lib/xmlShape";
import {
  crowdedEntryText,
  crowdedOutsideEntriesText,
  longNamespacesText,
  overlongRecordText,
  MAX_CSV_COLUMNS,
  MAX_CSV_RECORD_CHARS,
  MAX_ELEMENTS_OUTSIDE_ENTRIES,
  MAX_ELEMENTS_PER_ENTRY,
  MAX_STATEMENT_BYTES,
  MAX_STATEMENT_ELEMENTS,
  MAX_STATEMENT_ENTRIES,
  STATEMENT_TOO_LARGE_TEXT,
  tooManyColumnsText,
  tooManyElementsText,
  tooManyEntriesText,
} from "../../lib/statementLimits";
import { runSteps } from "../../lib/nextTask";
import { MAX_XML_DEPTH, xmlAtOnce } from "../../lib/xmlPieces";
import { readingOutcome } from "../../test/readingOutcome";
import { nestedNamespaces } from "../../test/hostileXml";
import { CAMT_TWO_PURPOSE_LINES, DIRECT_BANK_CSV, SAVINGS_BANK_CSV, windows1252 } from "./statementFixtures";

function camtEntry(entry: { amount: string; sign?: string; date?: string; dateTime?: string; ref?: string; text?: string }): string {
  const booking = entry.date ? `<BookgDt><Dt>${entry.date}</Dt></BookgDt>` : entry.dateTime ? `<BookgDt><DtTm>${entry.dateTime}</DtTm></BookgDt>` : "";
  return `<Ntry><Amt Ccy="EUR">${entry.amount}</Amt><CdtDbtInd>${entry.sign ?? "CRDT"}</CdtDbtInd><Sts>BOOK</Sts>${booking}<BkTxCd/><NtryDtls><TxDtls>${
    entry.ref ? `<Refs><EndToEndId>${entry.ref}</EndToEndId></Refs>` : ""
  }${entry.text ? `<RmtInf><Ustrd>${entry.text}</Ustrd></RmtInf>` : ""}</TxDtls></NtryDtls></Ntry>`;
}

function camt(message: string, entries: string): string {
  return `<?xml version="1.0" encoding="UTF-8"?><Document xmlns="urn:iso:std:iso:20022:tech:xsd:${message}"><X><Stmt>${entries}</Stmt></X></Document>`;
}

describe("dates and amounts of a statement", () => {
  it.each([
    [" 02.01.2025 ", "2025-01-02"],
    ["2025-01-02", "2025-01-02"],
    ["02/01/2025", "2025-01-02"],
    ["2.1.2025", "2025-01-02"],
    ["30.12.24", "2024-12-30"],
    ["gestern", "gestern"],
  ])("date %j is %j", (text, expected) => expect(normalizeBankDate(text)).toBe(expected));

  it.each([
    ["1.234,56", 1234.56, 123456],
    ["1,234.56", 1234.56, 123456],
    ["12,5", 12.5, 1250],
    ["-25,00", -25, -2500],
    ["1\u00a0000,00", 1000, 100000],
    ["1.234", 1.234, null],
    ["", 0, null],
    ["0x10", 16, null],
    ["1e3", 1000, null],
    ["Infinity", Infinity, null],
    ["abc", NaN, null],
    ["-0,00", -0, 0],
    ["0012,30", 12.3, 1230],
    ["+12,50", 12.5, 1250],
    [",50", 0.5, null],
    ["-,50", -0.5, null],
    ["1,2,34", NaN, null],
    ["9999999999999,99", 9999999999999.99, 999999999999999],
    ["99999999999999,99", 99999999999999.99, null],
  ])("amount %j: lenient %s, strict cents %s", (text, lenient, cents) => {
    expect(parseBankAmount(text)).toBe(lenient);
    expect(statementAmountCents(text)).toBe(cents);
  });

  it.each([
    [1.005, "2025-01-02|1.00||"], // exactly 1.00499999…
    [0.125, "2025-01-02|0.13||"], // an exact tie goes away from zero
    [-0.125, "2025-01-02|-0.13||"],
    [-0.001, "2025-01-02|0.00||"],
    [-0, "2025-01-02|0.00||"],
  ])("fingerprint amount of %s", (amount, expected) => {
    expect(bankRowFingerprint("02.01.2025", amount, "", "")).toBe(expected);
  });

  it("lower-cases the whole fingerprint, umlauts included, and trims reference and text", () => {
    expect(bankRowFingerprint("2025-01-02", 12.5, "  E2E-1 ", " ÜBERWEISUNG Müller ")).toBe("2025-01-02|12.50|e2e-1|überweisung müller");
  });
});

describe("CSV statements", () => {
  it.each([
    ["header only", "Buchungstag;Betrag\n", []],
    ["empty", "", []],
    [
      "quoted fields, doubled quotes, a quote inside an unquoted field, BOM, CRLF and empty lines",
      '\ufeffBuchungstag;Verwendungszweck;Betrag;Kundenreferenz\r\n\r\n"02.01.2025";"Miete ""Jan""; Büro";"-1.234,56";E"2E"\r\n',
      [{ bookingDate: "2025-01-02", amount: -1234.56, text: 'Miete "Jan"; Büro', reference: 'E"2E"' }],
    ],
    [
      "a quoted text over two lines, the continuation full of separators",
      'Buchungstag;Verwendungszweck;Betrag\r\n02.01.2025;"Zeile 1\r\nZeile 2;;;;;;";-5,00\r\n03.01.2025;Kaffee;-3,50\r\n',
      [
        { bookingDate: "2025-01-02", amount: -5, text: "Zeile 1\r\nZeile 2;;;;;;", reference: "" },
        { bookingDate: "2025-01-03", amount: -3.5, text: "Kaffee", reference: "" },
      ],
    ],
    [
      "comma separator when the header has no semicolon, reference and text optional",
      "Date,Amount\n2025-03-31,12.50\n",
      [{ bookingDate: "2025-03-31", amount: 12.5, text: "", reference: "" }],
    ],
    [
      "a field equal to a keyword wins over one containing it",
      "Buchungstag;Valuta;Umsatzart;Betrag\n02.01.2025;02.01.2025;Gutschrift;100,00\n",
      [{ bookingDate: "2025-01-02", amount: 100, text: "", reference: "" }],
    ],
    [
      "savings-bank layout with the original amount left of the amount",
      "Buchungstag;Lastschrift Ursprungsbetrag;Buchungstext;Betrag\n02.01.25;;Lastschrift;-19,99\n",
      [{ bookingDate: "2025-01-02", amount: -19.99, text: "Lastschrift", reference: "" }],
    ],
    [
      "the separator of a head below empty lines",
      "\r\n\r\nDatum;Text;Betrag\r\n02.01.2025;Kaffee, Milch;-3,50\r\n",
      [{ bookingDate: "2025-01-02", amount: -3.5, text: "Kaffee, Milch", reference: "" }],
    ],
    [
      "pre-booked lines without date and short lines are left out",
      "Datum;Text;Betrag\n;vorgemerkt;5,00\nSumme\n03.01.2025;Kaffee;-3,50\n",
      [{ bookingDate: "2025-01-03", amount: -3.5, text: "Kaffee", reference: "" }],
    ],
  ])("%s", (_name, content, expected) => {
    expect(parseBankCsv(content).map(({ fingerprint: _f, ...row }) => row)).toEqual(expected);
  });

  it("numbers identical lines of one file, leaving the first with the plain fingerprint", () => {
    const rows = parseBankCsv("Datum;Text;Betrag\n05.12.2026;Porto;-0,85\n05.12.2026;Porto;-0,85\n05.12.2026; PORTO ;-0,85\n06.12.2026;Porto;-0,85\n");
    const plain = bankRowFingerprint("2026-12-05", -0.85, "", "Porto");
    expect(rows.map((row) => row.fingerprint)).toEqual([plain, `#2|${plain}`, `#3|${plain}`, bankRowFingerprint("2026-12-06", -0.85, "", "Porto")]);
  });

  it.each([
    ["Konto 123;DE00\nBuchungstag;Betrag\n02.01.2025;1,00\n", CSV_COLUMNS_MISSING_TEXT],
    ["Buchungstag;Text\n02.01.2025;x\n", CSV_COLUMNS_MISSING_TEXT],
    ["Datum;Betrag\n02.01.2025;1,00\n\n31.02.2025;1,00\n", "Zeile 4: Buchungsdatum „31.02.2025“ ist ungültig."],
    ["Datum;Betrag\ngestern;1,00\n", "Zeile 2: Buchungsdatum „gestern“ ist ungültig."],
    ["Datum;Betrag\n02.01.2025;\n", "Zeile 2: Betrag „“ ist ungültig."],
    ["Datum;Betrag\n02.01.2025;1.234\n", "Zeile 2: Betrag „1.234“ ist ungültig."],
    ["Datum;Betrag\n02.01.2025;1e3\n", "Zeile 2: Betrag „1e3“ ist ungültig."],
    ['Datum;Text;Betrag\n02.01.2025;"zwei\nZeilen";1,00\n31.02.2025;x;1,00\n', "Zeile 4: Buchungsdatum „31.02.2025“ ist ungültig."],
    ['Datum;Text;Betrag\n02.01.2025;x;1,00\n02.01.2025;"offen;1,00\n03.01.2025;y;2,00\n', "Zeile 3: Ein Anführungszeichen wird nicht geschlossen."],
    ['Datum;Text;Betrag\n02.01.2025;"x"y;1,00\n', "Zeile 2: Ein Anführungszeichen steht an ungültiger Stelle."],
    ['"Datum";"Text"x;"Betrag"\n02.01.2025;x;1,00\n', "Zeile 1: Ein Anführungszeichen steht an ungültiger Stelle."],
    // A cooperative bank's export: account lines without a separator above
    // the quoted head, whose quotes a comma separator could not place.
    [
      'Umsatzanzeige\nBLZ: 12345678 Konto: 1234567\nZeitraum: 01.01.2025 - 31.01.2025\n\n"Buchungstag";"Valuta";"Vorgang/Verwendungszweck";"Umsatz";" "\n"02.01.2025";"02.01.2025";"Miete";"1.190,00";"H"\n',
      CSV_COLUMNS_MISSING_TEXT,
    ],
  ])("%j fails with %j", (content, message) => {
    expect(() => parseBankCsv(content)).toThrow(message);
  });
});

describe("CAMT statements", () => {
  it.each(["camt.052.001.08", "camt.053.001.02", "camt.054.001.04"])("%s reads entries by local name", (message) => {
    const rows = parseCamtXml(
      camt(
        message,
        camtEntry({ amount: "25.00", sign: "DBIT", date: "2025-01-02", ref: "E2E-1", text: " Müller " }) +
          `<Ntry><Amt>7.5</Amt><BookgDt><DtTm>2025-01-03T10:00:00</DtTm></BookgDt><AcctSvcrRef>BANK-9</AcctSvcrRef><AddtlNtryInf>Zins</AddtlNtryInf></Ntry>` +
          camtEntry({ amount: "1.00" }),
      ),
    );
    expect(rows.map(({ fingerprint: _f, ...row }) => row)).toEqual([
      { bookingDate: "2025-01-02", amount: -25, text: " Müller ", reference: "E2E-1" },
      { bookingDate: "2025-01-03", amount: 7.5, text: "Zins", reference: "BANK-9" },
    ]);
  });

  it("takes booked entries only, plain or coded, and counts the others", () => {
    const entry = (status: string, amount: string) =>
      camtEntry({ amount, date: "2025-01-02", text: "Porto" }).replace("<Sts>BOOK</Sts>", status);
    const { rows, notBooked } = parseStatementFile(
      "camt053.xml",
      new TextEncoder().encode(
        camt(
          "camt.053.001.08",
          entry("<Sts>BOOK</Sts>", "1.00") +
            entry("<Sts>\n  <Cd>BOOK</Cd>\n</Sts>", "2.00") +
            entry("", "3.00") +
            entry("<Sts>PDNG</Sts>", "4.00") +
            entry("<Sts><Cd>PDNG</Cd></Sts>", "5.00") +
            entry("<Sts><Cd>INFO</Cd></Sts>", "6.00"),
        ),
      ),
    );
    expect(rows.map((row) => row.amount)).toEqual([1, 2, 3]);
    expect(notBooked).toBe(3);
  });

  it.each([
    ["a document type", '<?xml version="1.0"?><!DOCTYPE Document SYSTEM "camt.dtd"><Document><Ntry/></Document>'],
    [
      "nested entities",
      '<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>' +
        camt("camt.053.001.02", camtEntry({ amount: "1.00", date: "2025-01-02", text: "&b;" })).replace(/^<\?xml[^>]*>/, ""),
    ],
    ["an entity alone", '<Document><!ENTITY x SYSTEM "file:///etc/passwd"><Ntry/></Document>'],
  ])("refuses %s before reading the file", (_name, content) => {
    expect(() => parseCamtXml(content)).toThrow("CAMT-Dateien mit DOCTYPE- oder ENTITY-Deklarationen werden nicht unterstützt.");
  });

  it("a CAMT debit and the CSV line of the same movement share the fingerprint", () => {
    const [fromCamt] = parseCamtXml(camt("camt.053.001.02", camtEntry({ amount: "25.00", sign: "DBIT", date: "2025-01-02", ref: "E2E-1", text: "Müller" })));
    const [fromCsv] = parseBankCsv("Buchungstag;Verwendungszweck;Referenz;Betrag\n02.01.2025;MÜLLER;E2E-1;-25,00\n");
    expect(fromCamt.fingerprint).toBe(fromCsv.fingerprint);
  });

  it.each([
    ["<Document><Ntry>", CAMT_UNREADABLE_TEXT],
    [camt("camt.053.001.02", camtEntry({ amount: "", date: "2025-01-02" })), "Eintrag 1: Betrag „“ ist ungültig."],
    [camt("camt.053.001.02", camtEntry({ amount: "1", date: "2025-01-02" }) + camtEntry({ amount: "1", date: "2025-13-01" })), "Eintrag 2: Buchungsdatum „2025-13-01“ ist ungültig."],
  ])("%j fails with %j", (content, message) => {
    expect(() => parseCamtXml(content)).toThrow(message);
  });
});

// The statement as the reading in pieces gives it and as one parse of the
// whole document does: the rows and the count of entries not booked, or
// the message refusing the file.
function bothReadings(content: string) {
  return { pieces: readingOutcome(() => runSteps(camtRows(content))), atOnce: readingOutcome(() => runSteps(camtRows(content, xmlAtOnce))) };
}

describe("CAMT statements read in pieces", () => {
  const many = (count: number, from = 0) =>
    Array.from({ length: count }, (_, n) =>
      camtEntry({ amount: `${n + from}.${String(n % 100).padStart(2, "0")}`, sign: n % 3 === 0 ? "DBIT" : "CRDT", date: "2025-02-03", ref: `E2E-${n + from}`, text: n % 7 === 0 ? "Porto" : `Rechnung ${n}` }),
    ).join("\n");
  const prefixed = (xml: string) => xml.replace(/<(\/?)([A-Za-z])/g, "<$1c:$2").replace('xmlns="', 'xmlns:c="');
  // One statement per account and day, each with its header, account,
  // opening and closing balance and summary (47 elements of its own), and
  // two entries: a year of three accounts holds more than 50,000 elements
  // outside the entries.
  const balance = (code: string, day: string) => `<Bal><Tp><CdOrPrtry><Cd>${code}</Cd></CdOrPrtry></Tp><Amt Ccy="EUR">100.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Dt><Dt>${day}</Dt></Dt></Bal>`;
  const dailyStatement = (account: number, day: number) => {
    const date = new Date(Date.UTC(2025, 0, 1 + day)).toISOString().slice(0, 10);
    return (
      `<Stmt><Id>S-${account}-${day}</Id><ElctrncSeqNb>${day + 1}</ElctrncSeqNb><LglSeqNb>${day + 1}</LglSeqNb><CreDtTm>${date}T20:00:00</CreDtTm>` +
      `<FrToDt><FrDtTm>${date}T00:00:00</FrDtTm><ToDtTm>${date}T23:59:59</ToDtTm></FrToDt>` +
      `<Acct><Id><IBAN>DE0212030000000020205${account}</IBAN></Id><Ccy>EUR</Ccy><Ownr><Nm>Malerbetrieb</Nm><PstlAdr><Ctry>DE</Ctry></PstlAdr></Ownr><Svcr><FinInstnId><BIC>BYLADEM1001</BIC></FinInstnId></Svcr></Acct>` +
      `${balance("PRCD", date)}${balance("CLBD", date)}` +
      `<TxsSummry><TtlNtries><NbOfNtries>2</NbOfNtries><Sum>3.00</Sum><TtlNetNtryAmt>1.00</TtlNetNtryAmt><CdtDbtInd>CRDT</CdtDbtInd></TtlNtries><TtlCdtNtries><NbOfNtries>1</NbOfNtries><Sum>2.00</Sum></TtlCdtNtries><TtlDbtNtries><NbOfNtries>1</NbOfNtries><Sum>1.00</Sum></TtlDbtNtries></TxsSummry>\n` +
      camtEntry({ amount: "2.00", date, ref: `E-${account}-${day}-1`, text: `Rechnung ${day}` }) +
      camtEntry({ amount: "1.00", sign: "DBIT", date, ref: `E-${account}-${day}-2`, text: "Porto" }) +
      "</Stmt>\n"
    );
  };
  const dailyStatements = (accounts: number) =>
    `<?xml version="1.0" encoding="UTF-8"?><Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt><GrpHdr><MsgId>M-1</MsgId><CreDtTm>2026-01-01T08:00:00</CreDtTm></GrpHdr>\n${Array.from(
      { length: accounts * 365 },
      (_, n) => dailyStatement(n % accounts, Math.floor(n / accounts)),
    ).join("")}</BkToCstmrStmt></Document>`;

  it("reads a year of daily statements of three accounts whole", () => {
    const { pieces, atOnce } = bothReadings(dailyStatements(3));
    expect(atOnce).toMatchObject({ read: { rows: expect.any(Array), notBooked: 0 } });
    expect((atOnce as { read: { rows: unknown[] } }).read.rows).toHaveLength(2 * 1095);
    expect(pieces).toEqual(atOnce);
  }, 300_000);

  it.each([
    ["the statement of two purpose lines", CAMT_TWO_PURPOSE_LINES],
    [
      "comments, instructions and sections between the texts of entries",
      camt("camt.053.001.02", many(3).replace(/Rechnung/g, "Rech<!-- x -->nu<?p?>ng<![CDATA[ <&> ]]>").replace(/2025-02-03/, "2025<!---->-02-03")),
    ],
    ["a statement of many pieces, repeats and pending entries among them", camt("camt.053.001.02", many(700) + many(300) + camtEntry({ amount: "4.00", date: "2025-02-03" }).replace("BOOK", "PDNG"))],
    ["prefixed names", prefixed(camt("camt.053.001.08", many(300)))],
    ["the default namespace declared on each statement", `<Document><BkToCstmrStmt><Stmt xmlns="urn:a">${many(2)}</Stmt><Stmt xmlns="urn:b">${many(2, 5)}</Stmt></BkToCstmrStmt></Document>`],
    [
      "comments, CDATA and instructions between entries",
      camt("camt.053.001.02", `<!-- <Ntry> -->${many(2)}<![CDATA[<Ntry><Amt>9.00</Amt></Ntry>]]><?note </Ntry>?>${many(2, 10)}`),
    ],
    [
      "entries of a notification, a report and a statement",
      `<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.054.001.04"><Ntfctn>${many(2)}</Ntfctn><Rpt>${many(2, 3)}</Rpt><Stmt>${many(2, 6)}</Stmt></Document>`,
    ],
    [
      "an entry of several transactions",
      camt(
        "camt.053.001.02",
        camtEntry({ amount: "30.00", date: "2025-02-03", ref: "E2E-A", text: "Sammler" }).replace("</TxDtls>", "</TxDtls><TxDtls><Refs><EndToEndId>E2E-B</EndToEndId></Refs><RmtInf><Ustrd>Zweite</Ustrd></RmtInf></TxDtls>"),
      ),
    ],
    ["a document that is one entry", camtEntry({ amount: "5.00", date: "2025-02-03", text: "Allein" })],
    ["the inline statement of the import's test", `<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><Ntry><Amt>25.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2025-01-02</Dt></BookgDt><EndToEndId>E2E-1</EndToEndId><Ustrd>Müller Rechnung 1</Ustrd></Ntry><Ntry><Amt>9.99</Amt></Ntry></Document>`],
  ])("reads %s as one parse of the whole document does", (_case, content) => {
    const { pieces, atOnce } = bothReadings(content);
    expect(atOnce).toHaveProperty("read");
    expect(pieces).toEqual(atOnce);
  });

  it.each([
    ["a malformed entry", camt("camt.053.001.02", many(2) + "<Ntry><Amt>1.00</Amt><Amt></Ntry>"), CAMT_UNREADABLE_TEXT],
    ["tags mismatched across an entry's end", camt("camt.053.001.02", many(2) + "<Ntry><Amt>1.00</Amt></Stmt></Ntry><Stmt>"), CAMT_UNREADABLE_TEXT],
    ["an unclosed entry", camt("camt.053.001.02", many(2) + "<Ntry><Amt>1.00</Amt>"), CAMT_UNREADABLE_TEXT],
    ["a prefix no element declares", camt("camt.053.001.02", many(2) + "<x:Ntry/>"), CAMT_UNREADABLE_TEXT],
    // A broken file is refused as such, whatever an entry before the break holds.
    ["an unreadable amount before a broken entry", camt("camt.053.001.02", many(300) + camtEntry({ amount: "x", date: "2025-02-03" }) + many(300) + "<Ntry></Amt></Ntry>"), CAMT_UNREADABLE_TEXT],
    ["an unreadable amount in a later piece", camt("camt.053.001.02", many(600) + camtEntry({ amount: "x", date: "2025-02-03" })), "Eintrag 601: Betrag „x“ ist ungültig."],
    ["a document type", `<!DOCTYPE Document><Document>${many(2)}<Ntry>`, "CAMT-Dateien mit DOCTYPE- oder ENTITY-Deklarationen werden nicht unterstützt."],
  ])("refuses %s with the message one parse gives", (_case, content, message) => {
    const { pieces, atOnce } = bothReadings(content);
    expect(atOnce).toEqual({ refused: message });
    expect(pieces).toEqual(atOnce);
  });
});

describe("statement files", () => {
  const encode = (text: string) => new TextEncoder().encode(text);

  it("reads Windows-1252 CSV so that Müller and Möller stay apart, and UTF-8 as UTF-8", () => {
    const content = "Datum;Text;Betrag\n02.01.2025;Müller;1,00\n02.01.2025;Möller;1,00\n";
    for (const bytes of [windows1252(content), encode(content)]) {
      const { fileType, rows } = parseStatementFile("umsaetze.csv", bytes);
      expect(fileType).toBe("CSV");
      expect(rows.map((row) => row.text)).toEqual(["Müller", "Möller"]);
      expect(rows[0].fingerprint).not.toBe(rows[1].fingerprint);
    }
  });

  // A long file is decoded a few megabytes at a time: a character cut by
  // the end of a piece stays whole, and a byte no UTF-8 allows far into the
  // file still makes the whole file Windows-1252.
  it("decodes a long CSV alike wherever its pieces end", async () => {
    // Lines up to some way before the first piece's end (four megabytes),
    // then a line of x's that puts the "ü" or the "€" of the last line
    // across it.
    const lines = 49_000;
    const ascii = encode(`Datum;Text;Betrag\n${`02.01.2025;${"P".repeat(68)};1,00\n`.repeat(lines)}`);
    const end = 4 << 20;
    // "ü" stands 14 bytes after the x's (";\n02.01.2025;M"), "€" 21.
    const pads = [end - 1 - 14, end - 2 - 21, end - 1 - 21].map((at) => at - ascii.length);
    const joined = (tail: Uint8Array) => {
      const bytes = new Uint8Array(ascii.length + tail.length);
      bytes.set(ascii);
      bytes.set(tail, ascii.length);
      return bytes;
    };
    for (const pad of pads) {
      const tail = `${"x".repeat(pad)};\n02.01.2025;Müller €;1,00\n`;
      const utf8 = joined(encode(tail));
      // The first piece ends inside a character.
      expect([utf8[end - 1] >= 0x80, utf8[end] >= 0x80]).toEqual([true, true]);
      for (const bytes of [utf8, joined(windows1252(tail))]) {
        const { rows } = await readStatementFile("umsaetze.csv", bytes);
        expect([rows.length, rows.at(-1)?.text]).toEqual([lines + 1, "Müller €"]);
        expect(parseStatementFile("umsaetze.csv", bytes).rows.at(-1)?.text).toBe("Müller €");
      }
    }
  });

  it("reads CAMT in the encoding its declaration names", () => {
    const xml = camt("camt.053.001.02", camtEntry({ amount: "1.00", date: "2025-01-02", text: "Müller" })).replace("UTF-8", "ISO-8859-1");
    expect(parseStatementFile("auszug.XML", windows1252(xml)).rows[0].text).toBe("Müller");
  });

  it.each([
    ["camt053_export.csv", "Datum;Betrag\n02.01.2025;1,00\n", CAMT_UNREADABLE_TEXT],
    ["auszug.pdf", "%PDF-1.7\n...", NOT_A_STATEMENT_TEXT],
  ])("%s fails with %j", (name, content, message) => {
    expect(() => parseStatementFile(name, encode(content))).toThrow(message);
  });
});

describe("the common German statement layouts", () => {
  const encode = (text: string) => new TextEncoder().encode(text);
  const read = (name: string, content: string) => {
    const { rows, notBooked } = parseStatementFile(name, encode(content));
    return { rows: rows.map(({ bookingDate, amount, text, reference }) => ({ bookingDate, amount, text, reference })), notBooked, rowsWithPrints: rows };
  };

  it("takes the purpose and the end-to-end reference of a savings-bank CSV, leaves out pending lines and knows the earlier prints", () => {
    const { rows, notBooked, rowsWithPrints } = read("umsaetze.csv", SAVINGS_BANK_CSV);
    expect(rows).toEqual([
      { bookingDate: "2026-12-02", amount: 1190, text: "RE 1000 Treppenhaus", reference: "RE-1000" },
      { bookingDate: "2026-12-02", amount: 1190, text: "RE 1001 Fassade", reference: "RE-1001" },
      { bookingDate: "2026-12-03", amount: -250.4, text: "Farbe Dezember", reference: "E2E-FARBE-12" },
    ]);
    expect(notBooked).toBe(1);
    // The booking text and the mandate reference made the prints before;
    // two lines equal in them were numbered apart.
    const credit = bankRowFingerprint("2026-12-02", 1190, "", "GUTSCHR. UEBERWEISUNG");
    expect(rowsWithPrints.map((row) => row.formerFingerprint)).toEqual([
      credit,
      `#2|${credit}`,
      bankRowFingerprint("2026-12-03", -250.4, "MANDAT-7", "FOLGELASTSCHRIFT"),
    ]);
    expect(rowsWithPrints.map((row) => row.fingerprint)).toEqual([
      bankRowFingerprint("2026-12-02", 1190, "RE-1000", "RE 1000 Treppenhaus"),
      bankRowFingerprint("2026-12-02", 1190, "RE-1001", "RE 1001 Fassade"),
      bankRowFingerprint("2026-12-03", -250.4, "E2E-FARBE-12", "Farbe Dezember"),
    ]);
  });

  it("takes the amount of a direct-bank CSV from its amount field, not from the kind of movement", () => {
    const { rows, notBooked, rowsWithPrints } = read("umsaetze.csv", DIRECT_BANK_CSV);
    expect(rows).toEqual([
      { bookingDate: "2026-12-05", amount: 595, text: "RE 1002 Treppenhaus", reference: "" },
      { bookingDate: "2026-12-06", amount: -48.9, text: "Abdeckfolie", reference: "" },
    ]);
    expect(notBooked).toBe(1);
    // Refused before, so no earlier print can be stored.
    expect(rowsWithPrints.map((row) => row.formerFingerprint)).toEqual([undefined, undefined]);
  });

  it("keeps every purpose line of a CAMT entry and the print its first line gave", () => {
    const { rows, rowsWithPrints } = read("camt053.xml", CAMT_TWO_PURPOSE_LINES);
    expect(rows).toEqual([
      { bookingDate: "2026-12-09", amount: 1190, text: "RE 1003 Treppenhaus\nHausverwaltung Berger Abschlag 2", reference: "RE-1003" },
      { bookingDate: "2026-12-09", amount: -9.9, text: "Kontoführung", reference: "ENTGELT-12" },
    ]);
    expect(rowsWithPrints.map((row) => row.formerFingerprint)).toEqual([bankRowFingerprint("2026-12-09", 1190, "RE-1003", "RE 1003 Treppenhaus"), undefined]);
  });

  it("numbers the earlier prints over all entries, as the earlier reading did", () => {
    const entry = (text: string) => camtEntry({ amount: "0.85", sign: "DBIT", date: "2026-12-05", text });
    const rows = parseCamtXml(camt("camt.053.001.02", entry("Porto") + entry("Porto</Ustrd><Ustrd>Brief an Berger")));
    const porto = bankRowFingerprint("2026-12-05", -0.85, "", "Porto");
    expect(rows.map((row) => [row.fingerprint, row.formerFingerprint])).toEqual([
      [porto, undefined],
      [bankRowFingerprint("2026-12-05", -0.85, "", "Porto\nBrief an Berger"), `#2|${porto}`],
    ]);
  });

  it.each([
    ["an amount named only as turnover", "Buchungstag;Umsatz in EUR;Buchungstext\n02.01.2025;-3,50;Kaffee\n", { amount: -3.5, text: "Kaffee", reference: "" }],
    ["the amount field right of the kind of movement", "Datum;Umsatzart;Amount;Text\n02.01.2025;Lastschrift;-3,50;Kaffee\n", { amount: -3.5, text: "Kaffee", reference: "" }],
    ["a booking text alone", "Datum;Buchungstext;Betrag\n02.01.2025;Kaffee;-3,50\n", { amount: -3.5, text: "Kaffee", reference: "" }],
    ["the purpose right of the booking text", "Datum;Buchungstext;Verwendungszweck;Betrag\n02.01.2025;LASTSCHRIFT;Kaffee;-3,50\n", { amount: -3.5, text: "Kaffee", reference: "" }],
    ["an EREF field right of the mandate reference", "Datum;Mandatsreferenz;EREF;Betrag\n02.01.2025;M-1;E-1;-3,50\n", { amount: -3.5, text: "", reference: "E-1" }],
    ["a reference alone", "Datum;Referenz;Betrag\n02.01.2025;R-1;-3,50\n", { amount: -3.5, text: "", reference: "R-1" }],
  ])("reads %s", (_name, content, expected) => {
    const [row] = parseBankCsv(content);
    expect({ amount: row.amount, text: row.text, reference: row.reference }).toEqual(expected);
  });

  it.each([
    ["a status field", "Datum;Status;Betrag\n02.01.2025;Vorgemerkt;-1,00\n02.01.2025;Gebucht;-2,00\n"],
    ["an info field", "Datum;Betrag;Info\n02.01.2025;-1,00;Umsatz vorgemerkt\n02.01.2025;-2,00;Umsatz gebucht\n"],
  ])("leaves out a line %s marks as pending, even without a readable amount", (_name, content) => {
    const { rows, notBooked } = read("umsaetze.csv", content.replace("-1,00", "offen"));
    expect([rows.map((row) => row.amount), notBooked]).toEqual([[-2], 1]);
  });

  it("takes a purpose that merely mentions a pending booking", () => {
    const { rows, notBooked } = read("umsaetze.csv", "Datum;Verwendungszweck;Betrag\n02.01.2025;Rest vorgemerkt;-2,00\n");
    expect([rows.map((row) => row.text), notBooked]).toEqual([["Rest vorgemerkt"], 0]);
  });
});

describe("oversized fields", () => {
  const long = "x".repeat(100_001);
  // Longer than any stretch the raw file check lets pass.
  const huge = "x".repeat(1_000_001);
  const refused = (place: string) => `${place}: Ein Feld ist länger als 100.000 Zeichen; die Datei wird nicht eingelesen.`;

  it.each([
    ["umsaetze.csv", `Datum;Text;Betrag\n02.01.2025;a;1,00\n02.01.2025;${long};1,00\n`, refused("Zeile 3")],
    ["umsaetze.csv", `Datum;Text;Betrag\n02.01.2025;a;1,00\n02.01.2025;${huge};1,00\n`, refused("Zeile 3")],
    ["umsaetze.csv", `Datum;Text;Betrag\n02.01.2025;"a\nb";1,00\n02.01.2025;"${"a;".repeat(50_001)}";1,00\n`, refused("Zeile 4")],
    ["umsaetze.csv", `Datum;${long};Betrag\n02.01.2025;a;1,00\n`, refused("Zeile 1")],
    ["auszug.xml", camt("camt.053.001.02", `\n\n${camtEntry({ amount: "1.00", date: "2025-01-02", text: huge })}`), refused("Zeile 3")],
    ["auszug.xml", camt("camt.053.001.02", camtEntry({ amount: "1.00", date: "2025-01-02" }) + camtEntry({ amount: "1.00", date: "2025-01-02", text: long })), refused("Eintrag 2")],
    ["auszug.xml", camt("camt.053.001.02", camtEntry({ amount: `1${"0".repeat(100_000)}`, date: "2025-01-02" })), refused("Eintrag 1")],
    ["auszug.xml", camt("camt.053.001.02", camtEntry({ amount: "1.00", date: "2025-01-02", ref: `<![CDATA[${"<x".repeat(50_001)}]]>` })), refused("Eintrag 1")],
    // Each purpose line within the bound, together beyond it.
    ["auszug.xml", camt("camt.053.001.02", camtEntry({ amount: "1.00", date: "2025-01-02", text: "y".repeat(50_000) + "</Ustrd><Ustrd>" + "y".repeat(50_000) })), refused("Eintrag 1")],
  ])("%s with a field beyond the bound is refused, naming its place", (name, content, message) => {
    expect(() => parseStatementFile(name, new TextEncoder().encode(content))).toThrow(message);
  });

  it("reads a field of exactly the bound, however it is quoted or escaped", () => {
    const text = "y".repeat(100_000);
    expect(parseBankCsv(`Datum;Text;Betrag\n02.01.2025;${text};1,00\n`)[0].text).toBe(text);
    expect(parseBankCsv(`Datum;Text;Betrag\n02.01.2025;"${'""'.repeat(100_000)}";1,00\n`)[0].text).toBe('"'.repeat(100_000));
    expect(parseCamtXml(camt("camt.053.001.02", camtEntry({ amount: "1.00", date: "2025-01-02", text: "&amp;".repeat(100_000) })))[0].text).toBe("&".repeat(100_000));
    expect(parseCamtXml(camt("camt.053.001.02", camtEntry({ amount: "1.00", date: "2025-01-02", text })))[0].text).toBe(text);
    const half = "y".repeat(49_999);
    const lines = parseCamtXml(camt("camt.053.001.02", camtEntry({ amount: "1.00", date: "2025-01-02", text: `${half}</Ustrd><Ustrd>${half}y` })));
    expect(lines[0].text).toBe(`${half}\n${half}y`);
  });

  // The parser compares each attribute of an element with every one before
  // it: a million attributes on one element held the window for minutes.
  const withAttributes = (count: number, written = (i: number) => ` a${i}="1"`) =>
    camt("camt.053.001.02", `\n${camtEntry({ amount: "1.00", date: "2025-01-02" }).replace("<Ntry>", `<Ntry${Array.from({ length: count }, (_, i) => written(i)).join("")}>`)}`);
  const crowded = "Zeile 2: Ein Element hat mehr als 1.000 Attribute; die Datei wird nicht eingelesen.";

  it.each([
    ["one attribute beyond the bound", withAttributes(1_001)],
    // Short enough to pass the bound on a stretch of the file.
    ["80,000 attributes", withAttributes(80_000)],
    ["attributes written with blanks around the sign", withAttributes(1_001, (i) => ` a${i} = '1'`)],
  ])("refuses an entry with %s", (_case, content) => {
    expect(() => parseStatementFile("auszug.xml", new TextEncoder().encode(content))).toThrow(crowded);
  });

  it("reads an entry of as many attributes as the bound, and a purpose full of equal signs", () => {
    const text = `${"=".repeat(5000)} IBAN = DE02 ${'a="1" '.repeat(100)}`;
    const rows = parseCamtXml(withAttributes(1_000).replace("</TxDtls>", `<RmtInf><Ustrd>${text}</Ustrd></RmtInf></TxDtls>`));
    expect(rows.map((row) => [row.amount, row.text])).toEqual([[1, text]]);
  });
});

// A camt.053 of a million entries grew the window to gigabytes and kept it
// from answering for minutes; a CSV of a million lines held it for seconds.
describe("statement sizes", () => {
  const encode = (text: string) => new TextEncoder().encode(text);
  const csvLines = (count: number) => `Datum;Text;Betrag\n${"02.01.2025;Porto;-0,85\n".repeat(count)}`;
  const tinyEntries = (count: number, entry = "<Ntry/>") => camt("camt.053.001.02", entry.repeat(count));

  it.each([
    ["a CSV of one line more than the bound", "umsaetze.csv", csvLines(MAX_STATEMENT_ENTRIES + 1)],
    ["a camt.053 of one entry more than the bound", "auszug.xml", tinyEntries(MAX_STATEMENT_ENTRIES + 1)],
    ["prefixed entries", "auszug.xml", tinyEntries(MAX_STATEMENT_ENTRIES + 1, "<c:Ntry xmlns:c='urn:c'></c:Ntry>")],
  ])("refuses %s before parsing it", async (_case, name, content) => {
    const bytes = encode(content);
    expect(() => parseStatementFile(name, bytes)).toThrow(tooManyEntriesText("Umsätze"));
    await expect(readStatementFile(name, bytes)).rejects.toThrow(tooManyEntriesText("Umsätze"));
  });

  it("refuses a file past the size bound before decoding it", () => {
    const bytes = new Uint8Array(MAX_STATEMENT_BYTES + 1).fill(0x41);
    expect(() => parseStatementFile("umsaetze.csv", bytes)).toThrow(STATEMENT_TOO_LARGE_TEXT);
    expect(STATEMENT_TOO_LARGE_TEXT).toBe("Die Datei ist größer als 32 MB; sie wird nicht eingelesen.");
  });

  it("reads a CSV of as many lines as the bound, blank lines not counted", async () => {
    const { rows } = await readStatementFile("umsaetze.csv", encode(`${csvLines(MAX_STATEMENT_ENTRIES)}\n\r\n`));
    expect(rows).toHaveLength(MAX_STATEMENT_ENTRIES);
  });

  // Banks write a long purpose over several lines inside its quotes: such a
  // statement has more lines than movements.
  it("counts movements, not lines: as many as the bound with a purpose over two lines read, one more is refused", async () => {
    const movements = (count: number) => encode(`Buchungstag;Verwendungszweck;Betrag\r\n${'02.01.2025;"Porto\r\nBrief";-0,85\r\n'.repeat(count)}`);
    const atBound = movements(MAX_STATEMENT_ENTRIES);
    expect((await readStatementFile("umsaetze.csv", atBound)).rows).toHaveLength(MAX_STATEMENT_ENTRIES);
    expect(parseStatementFile("umsaetze.csv", atBound).rows.at(-1)).toMatchObject({ text: "Porto\r\nBrief", amount: -0.85 });
    const beyond = movements(MAX_STATEMENT_ENTRIES + 1);
    expect(() => parseStatementFile("umsaetze.csv", beyond)).toThrow(tooManyEntriesText("Umsätze"));
    await expect(readStatementFile("umsaetze.csv", beyond)).rejects.toThrow(tooManyEntriesText("Umsätze"));
  });

  // Files within the bounds of size and entries built to keep the parser
  // busy: elements by the million outside the one entry or in it, long
  // namespace declarations at the root that every entry's piece would carry,
  // an entry nested deeper than the window's parser takes a document.
  const entryLines = (count: number, entry = camtEntry({ amount: "1.00", date: "2025-01-02" })) => `\n${entry}`.repeat(count);
  const longDeclarations = Array.from({ length: 98 }, (_, i) => ` xmlns:n${i}="urn:${"n".repeat(200)}"`).join("");
  it.each([
    ["millions of elements outside the one entry", camt("camt.053.001.02", `${entryLines(1)}\n${"<a/>".repeat(MAX_STATEMENT_ELEMENTS)}`), tooManyElementsText("Zeile 3")],
    ["elements outside the entries past their bound", camt("camt.053.001.02", `${entryLines(2)}\n${"<a/>".repeat(MAX_ELEMENTS_OUTSIDE_ENTRIES)}`), crowdedOutsideEntriesText("Zeile 4")],
    ["an entry of elements past its bound", camt("camt.053.001.02", `${entryLines(1)}${entryLines(1, `<Ntry>${"<a/>".repeat(MAX_ELEMENTS_PER_ENTRY)}</Ntry>`)}`), crowdedEntryText("Zeile 3")],
    ["long declarations at the root and one more on every entry", camt("camt.053.001.02", entryLines(20).replace(/<Ntry>/g, () => '<Ntry xmlns:e="urn:e">')).replace("<Document", `<Document${longDeclarations}`), longNamespacesText("Zeile 1")],
    ["an entry nested deeper than the window's parser allows", camt("camt.053.001.02", `${entryLines(1)}\n<Ntry>${"<a>".repeat(MAX_XML_DEPTH)}${"</a>".repeat(MAX_XML_DEPTH)}</Ntry>`), CAMT_UNREADABLE_TEXT],
  ])("refuses %s", (_case, xml, message) => {
    expect(() => parseCamtXml(xml)).toThrow(message);
  });

  // A bank books a batch of direct debits as one entry that details every
  // transaction: its parties, accounts, references and purpose.
  it("reads a batch booking of a thousand fully detailed transactions as one entry", () => {
    const party = (role: string, name: string) =>
      `<${role}><Nm>${name}</Nm><PstlAdr><StrtNm>Hauptstr.</StrtNm><TwnNm>Köln</TwnNm><Ctry>DE</Ctry></PstlAdr></${role}>`;
    const details = Array.from(
      { length: 1_000 },
      (_, i) =>
        `<TxDtls><Refs><MsgId>M${i}</MsgId><PmtInfId>P1</PmtInfId><EndToEndId>E${i}</EndToEndId><MndtId>MD${i}</MndtId></Refs>` +
        `<AmtDtls><TxAmt><Amt Ccy="EUR">1.00</Amt></TxAmt></AmtDtls><BkTxCd><Domn><Cd>PMNT</Cd><Fmly><Cd>RDDT</Cd><SubFmlyCd>ESDD</SubFmlyCd></Fmly></Domn></BkTxCd>` +
        `<RltdPties>${party("Dbtr", `Kunde ${i}`)}<DbtrAcct><Id><IBAN>DE02120300000000202051</IBAN></Id></DbtrAcct>${party("Cdtr", "Malerbetrieb")}</RltdPties>` +
        `<RmtInf><Ustrd>Rechnung ${i}</Ustrd></RmtInf></TxDtls>`,
    ).join("");
    const batch = `<Ntry><Amt Ccy="EUR">1000.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2025-01-02</Dt></BookgDt><BkTxCd/><NtryDtls><Btch><NbOfTxs>1000</NbOfTxs></Btch>${details}</NtryDtls></Ntry>`;
    expect(batch.match(/<[A-Za-z]/g)!.length).toBeGreaterThan(30_000);
    const rows = parseCamtXml(camt("camt.053.001.02", `${entryLines(1)}\n${batch}`));
    expect(rows.map((row) => row.amount)).toEqual([1, 1000]);
  });

  it("refuses a camt.053 whose namespace declarations pile up in nested elements", () => {
    const { open, close } = nestedNamespaces(100, 999);
    const xml = camt("camt.053.001.02", `${open}${camtEntry({ amount: "1.00", date: "2025-01-02" }).repeat(100)}${close}`);
    expect(() => parseStatementFile("auszug.xml", encode(xml))).toThrow(crowdedNamespacesText("Zeile 2"));
  });
});

// Bank exports write a few dozen columns; a line of a million of them held
// the window for seconds.
describe("columns of a CSV statement", () => {
  const encode = (text: string) => new TextEncoder().encode(text);
  const head = (count: number, name = (i: number) => `Feld ${i}`) => ["Buchungstag", "Betrag", ...Array.from({ length: count - 2 }, (_, i) => name(i))].join(";");
  const row = (count: number, purpose = "x") => `02.01.2025;1,00${`;${purpose}`.repeat(count - 2)}`;

  it.each([
    ["a head", (count: number) => `${head(count)}\r\n${row(2)}\r\n`, 1, "Zeile 1"],
    // Papa reads which of the separators stand inside quotes.
    ["a head behind blank lines, its quoted names holding separators", (count: number) => `\r\n\r\n${head(count, (i) => `"Feld;${i}"`)}\r\n${row(2)}\r\n`, 1, "Zeile 3"],
    ["a line below the head", (count: number) => `${head(2)}\r\n${row(2)}\r\n${row(count)}\r\n`, 2, "Zeile 3"],
    ["a record whose purpose over two lines holds separators", (count: number) => `${head(2)}\r\n${row(2)}\r\n${row(count - 1)};"Zweck\r\n${";".repeat(2 * MAX_CSV_COLUMNS)}"\r\n`, 2, "Zeile 3"],
  ])("reads %s of as many columns as the bound and refuses one more, naming its line", async (_case, file, rows, line) => {
    const atBound = encode(file(MAX_CSV_COLUMNS));
    expect(parseStatementFile("umsaetze.csv", atBound).rows.map((r) => [r.bookingDate, r.amount])).toEqual(Array(rows).fill(["2025-01-02", 1]));
    const beyond = encode(file(MAX_CSV_COLUMNS + 1));
    expect(() => parseStatementFile("umsaetze.csv", beyond)).toThrow(tooManyColumnsText(line));
    await expect(readStatementFile("umsaetze.csv", beyond)).rejects.toThrow(tooManyColumnsText(line));
  });

  it("refuses a head or a line of a million columns before Papa reads it all", async () => {
    const million = `${head(1_000_000)}\r\n${row(2)}\r\n`;
    const below = `${head(2)}\r\n${row(2)}\r\n${row(1_000_000)}\r\n`;
    const parse = vi.spyOn(Papa, "parse");
    try {
      expect(() => parseStatementFile("umsaetze.csv", encode(million))).toThrow(tooManyColumnsText("Zeile 1"));
      await expect(readStatementFile("umsaetze.csv", encode(below))).rejects.toThrow(tooManyColumnsText("Zeile 3"));
      const longest = Math.max(...(parse.mock.calls as unknown[][]).map(([input]) => (typeof input === "string" ? input.length : Infinity)));
      expect(longest).toBeLessThan(100_000);
    } finally {
      parse.mockRestore();
    }
  });
});

// The page reads a statement in chunks, the window answering between them;
// what it reads is what one reading of the whole file gives.
describe("statements read in stretches", () => {
  const encode = (text: string) => new TextEncoder().encode(text);
  // About 1.5 MB: two chunks, a purpose over two lines in every record, so
  // that the first chunk ends inside a quoted field.
  const lines = Array.from(
    { length: 20_000 },
    (_, i) => `"${String((i % 28) + 1).padStart(2, "0")}.01.2025";"Rechnung ${i};\r\nzweite Zeile ""${i}""";"E2E-${i}";"-${i % 1000},${String(i % 100).padStart(2, "0")}"`,
  );
  const csv = `"Buchungstag";"Verwendungszweck";"Kundenreferenz";"Betrag"\r\n${lines.join("\r\n")}\r\n`;

  it("gives the rows of the whole file", async () => {
    const inSteps = await readStatementFile("umsaetze.csv", encode(csv));
    expect(inSteps).toEqual(parseStatementFile("umsaetze.csv", encode(csv)));
    expect(inSteps.rows).toHaveLength(20_000);
    expect(inSteps.rows[19_999]).toMatchObject({ text: 'Rechnung 19999;\r\nzweite Zeile "19999"', reference: "E2E-19999", amount: -999.99 });
  });

  it("gives the entries of the whole CAMT file", async () => {
    const xml = camt("camt.053.001.02", Array.from({ length: 600 }, (_, i) => camtEntry({ amount: `${i}.00`, date: "2025-01-02", ref: `E-${i}` })).join(""));
    const inSteps = await readStatementFile("auszug.xml", encode(xml));
    expect(inSteps).toEqual(parseStatementFile("auszug.xml", encode(xml)));
    expect(inSteps.rows.map((row) => row.reference)).toEqual(Array.from({ length: 600 }, (_, i) => `E-${i}`));
  });

  it.each([
    ["a date", '"31.02.2025";"x";"";"1,00"', "Zeile 40002: Buchungsdatum „31.02.2025“ ist ungültig."],
    ["a quote", '"02.01.2025";"x"y;"";"1,00"', "Zeile 40002: Ein Anführungszeichen steht an ungültiger Stelle."],
    ["an unclosed quote", '"02.01.2025";"x;1,00', "Zeile 40002: Ein Anführungszeichen wird nicht geschlossen."],
  ])("names the line of %s that fails in the last chunk", async (_case, line, message) => {
    await expect(readStatementFile("umsaetze.csv", encode(`${csv}${line}\r\n`))).rejects.toThrow(message);
    expect(() => parseStatementFile("umsaetze.csv", encode(`${csv}${line}\r\n`))).toThrow(message);
  });
});

// A record is read whole, and one the reading's piece of about a megabyte
// cuts is read again with the next: a record over the whole file was read
// again and again as the pieces arrived. Records are bounded; a record at
// the bound is read wherever the pieces cut it, one longer is refused as
// soon as its unfinished part is.
describe("long records of a CSV statement", () => {
  const encode = (text: string) => new TextEncoder().encode(text);
  const head = "Buchungstag;Betrag;Verwendungszweck\r\n";
  // Ten quoted purposes over lines of a hundred characters, each within the
  // field bound: a record of exactly `chars` characters.
  function longRecord(chars: number, tag: string): { line: string; purpose: string } {
    const fixed = `02.01.2025;-1,00`.length + 10 * 3;
    const fields = Array.from({ length: 10 }, (_, i) => Math.floor((chars - fixed) / 10) + (i < (chars - fixed) % 10 ? 1 : 0));
    const texts = fields.map((length, i) => `${tag}${i} ${"Malerarbeiten Fassade \n".repeat(length)}`.slice(0, length));
    return { line: `02.01.2025;-1,00${texts.map((text) => `;"${text}"`).join("")}`, purpose: texts[0] };
  }
  // Short lines before the long record set where it starts: in the first
  // piece as a whole, or cut by the end of the first piece.
  const filler = (lines: number) => Array.from({ length: lines }, (_, i) => `03.01.2025;${i},00;Porto ${i}\r\n`).join("");
  const fillerLine = filler(1).length;
  const placed = (before: number, chars: number) => `${head}${filler(before)}${longRecord(chars, "R").line}\r\n04.01.2025;2,00;Ende\r\n`;
  const places: [string, number][] = [
    ["within the first piece", 1],
    ["cut by the first piece's end", Math.floor(600_000 / fillerLine)],
  ];

  it.each(places)("reads a record of as many characters as the bound %s, with its figures", async (_place, before) => {
    const text = placed(before, MAX_CSV_RECORD_CHARS);
    const { purpose } = longRecord(MAX_CSV_RECORD_CHARS, "R");
    expect(purpose.length).toBeLessThanOrEqual(100_000);
    for (const read of [() => parseStatementFile("umsaetze.csv", encode(text)), () => readStatementFile("umsaetze.csv", encode(text))]) {
      const { rows } = await read();
      expect(rows).toHaveLength(before + 2);
      expect(rows[before]).toMatchObject({ bookingDate: "2025-01-02", amount: -1, text: purpose });
      expect(rows[before + 1]).toMatchObject({ bookingDate: "2025-01-04", amount: 2, text: "Ende" });
    }
  });

  it.each(places)("refuses a record of one character more %s, naming its line", async (_place, before) => {
    const text = encode(placed(before, MAX_CSV_RECORD_CHARS + 1));
    const message = overlongRecordText(`Zeile ${before + 2}`);
    expect(() => parseStatementFile("umsaetze.csv", text)).toThrow(message);
    await expect(readStatementFile("umsaetze.csv", text)).rejects.toThrow(message);
  });

  // Fields of short lines, none beyond its bound nor a line of many
  // columns: one record of some 30 MB, refused after its first megabyte.
  it("refuses a record over the whole file within its first pieces", async () => {
    const field = `"${"ab\n".repeat(10_000)}"`;
    const text = encode(`Buchungstag;Verwendungszweck;Betrag\n02.01.2025;${Array(990).fill(field).join(";")}\n`);
    expect(text.length).toBeGreaterThan(29_000_000);
    const parse = vi.spyOn(Papa, "parse");
    try {
      await expect(readStatementFile("umsaetze.csv", text)).rejects.toThrow(overlongRecordText("Zeile 2"));
      const read = (parse.mock.calls as unknown[][]).reduce((sum, [input]) => sum + (typeof input === "string" ? input.length : Infinity), 0);
      expect(read).toBeLessThan(3 * MAX_CSV_RECORD_CHARS);
    } finally {
      parse.mockRestore();
    }
  });
});
