import { spawnSync } from "node:child_process";

// For tests only: statement bytes in Windows-1252, as German banks export
// their CSV files, converted by iconv.
export function windows1252(text: string): Uint8Array {
  const converted = spawnSync("iconv", ["-f", "UTF-8", "-t", "WINDOWS-1252"], { input: text });
  if (converted.status !== 0) throw new Error(`iconv: ${converted.stderr.toString()}`);
  return new Uint8Array(converted.stdout);
}

// A savings bank's CSV: the booking text stands left of the purpose, the
// mandate reference left of the end-to-end reference, the original amount
// of a debit left of the amount, and the info field marks pending lines.
export const SAVINGS_BANK_CSV = [
  '"Auftragskonto";"Buchungstag";"Valutadatum";"Buchungstext";"Verwendungszweck";"Glaeubiger ID";"Mandatsreferenz";"Kundenreferenz (End-to-End)";"Sammlerreferenz";"Lastschrift Ursprungsbetrag";"Auslagenersatz Ruecklastschrift";"Beguenstigter/Zahlungspflichtiger";"Kontonummer/IBAN";"BIC (SWIFT-Code)";"Betrag";"Waehrung";"Info"',
  '"DE02120300000000202051";"02.12.26";"02.12.26";"GUTSCHR. UEBERWEISUNG";"RE 1000 Treppenhaus";"";"";"RE-1000";"";"";"";"Hausverwaltung Berger";"DE89370400440532013000";"COBADEFFXXX";"1.190,00";"EUR";"Umsatz gebucht"',
  '"DE02120300000000202051";"02.12.26";"02.12.26";"GUTSCHR. UEBERWEISUNG";"RE 1001 Fassade";"";"";"RE-1001";"";"";"";"Hausverwaltung Berger";"DE89370400440532013000";"COBADEFFXXX";"1.190,00";"EUR";"Umsatz gebucht"',
  '"DE02120300000000202051";"03.12.26";"03.12.26";"FOLGELASTSCHRIFT";"Farbe Dezember";"DE98ZZZ09999999999";"MANDAT-7";"E2E-FARBE-12";"";"";"";"Farbenhandel Süd";"DE02500105170137075030";"INGDDEFFXXX";"-250,40";"EUR";"Umsatz gebucht"',
  '"DE02120300000000202051";"04.12.26";"04.12.26";"KARTENZAHLUNG";"Tankstelle Nord";"";"";"";"";"";"";"Tankstelle Nord";"";"";"-60,00";"EUR";"Umsatz vorgemerkt"',
  "",
].join("\r\n");

// A direct bank's CSV: the kind of movement ("Eingang") stands left of the
// amount, and the status field marks pending lines.
export const DIRECT_BANK_CSV = [
  '"Buchungsdatum";"Wertstellung";"Status";"Zahlungspflichtige*r";"Zahlungsempfänger*in";"Verwendungszweck";"Umsatztyp";"IBAN";"Betrag (€)";"Gläubiger-ID";"Mandatsreferenz";"Kundenreferenz"',
  '"05.12.26";"05.12.26";"Gebucht";"Hausverwaltung Berger";"Malerbetrieb Lasur";"RE 1002 Treppenhaus";"Eingang";"DE89370400440532013000";"595,00";"";"";"RE-1002"',
  '"06.12.26";"06.12.26";"Gebucht";"Malerbetrieb Lasur";"Baumarkt Süd";"Abdeckfolie";"Ausgang";"DE02500105170137075030";"-48,90";"";"";""',
  '"08.12.26";"";"Vorgemerkt";"Malerbetrieb Lasur";"Tankstelle Nord";"Tanken";"Ausgang";"DE02500105170137075030";"-60,00";"";"";""',
  "",
].join("\n");

// A camt.053 statement whose first entry writes its purpose over two lines.
export const CAMT_TWO_PURPOSE_LINES = `<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02">
  <BkToCstmrStmt><GrpHdr><MsgId>M-12</MsgId><CreDtTm>2026-12-10T08:00:00</CreDtTm></GrpHdr>
    <Stmt><Id>S-12</Id><CreDtTm>2026-12-10T08:00:00</CreDtTm><Acct><Id><IBAN>DE02120300000000202051</IBAN></Id></Acct>
      <Ntry><Amt Ccy="EUR">1190.00</Amt><CdtDbtInd>CRDT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-12-09</Dt></BookgDt><BkTxCd/>
        <NtryDtls><TxDtls><Refs><EndToEndId>RE-1003</EndToEndId></Refs>
          <RmtInf><Ustrd>RE 1003 Treppenhaus</Ustrd><Ustrd>Hausverwaltung Berger Abschlag 2</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>
      <Ntry><Amt Ccy="EUR">9.90</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2026-12-09</Dt></BookgDt><AcctSvcrRef>ENTGELT-12</AcctSvcrRef><BkTxCd/>
        <NtryDtls><TxDtls><RmtInf><Ustrd>Kontoführung</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>
    </Stmt>
  </BkToCstmrStmt>
</Document>
`;
