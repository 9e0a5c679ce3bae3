// camt.054 debit notifications as a bank reports exported SEPA transfers:
// one booked entry per batch, its amount the batch total, and per payment a
// transaction with its end-to-end id. The transaction status travels in the
// supplementary data, the place the schema leaves for a bank's own fields.

export interface StatusTransaction {
  endToEndId: string;
  status?: string;
  // "0.00" unless given; null leaves the amount out, as the details of
  // camt.054.001.02 and many a bank's own files do.
  amount?: string | null;
  // "EUR" unless given.
  currency?: string;
  // The amount details in their order, as [kind, amount, currency]: the
  // instructed amount ("InstdAmt") and the one booked ("TxAmt").
  amountDetails?: [kind: "InstdAmt" | "TxAmt", amount: string, currency: string][];
  reference?: string;
  instructionId?: string;
}

export interface StatusEntry {
  amount: string;
  // "EUR" unless given.
  currency?: string;
  // The entry's status, "BOOK" unless given; "" leaves it out.
  status?: string;
  bookingDate?: string;
  bookingDateTime?: string;
  reference?: string;
  transactions: StatusTransaction[];
}

function transactionXml(tx: StatusTransaction): string {
  const refs = [
    tx.reference ? `<AcctSvcrRef>${tx.reference}</AcctSvcrRef>` : "",
    tx.instructionId ? `<InstrId>${tx.instructionId}</InstrId>` : "",
    `<EndToEndId>${tx.endToEndId}</EndToEndId>`,
  ].join("");
  const status = tx.status ? `<SplmtryData><Envlp><TxSts>${tx.status}</TxSts></Envlp></SplmtryData>` : "";
  const amount = tx.amount === null ? "" : `<Amt Ccy="${tx.currency ?? "EUR"}">${tx.amount ?? "0.00"}</Amt><CdtDbtInd>DBIT</CdtDbtInd>`;
  const details = tx.amountDetails
    ? `<AmtDtls>${tx.amountDetails.map(([kind, value, currency]) => `<${kind}><Amt Ccy="${currency}">${value}</Amt></${kind}>`).join("")}</AmtDtls>`
    : "";
  return `<TxDtls><Refs>${refs}</Refs>${amount}${details}${status}</TxDtls>`;
}

function entryXml(entry: StatusEntry): string {
  const date = entry.bookingDateTime ? `<DtTm>${entry.bookingDateTime}</DtTm>` : `<Dt>${entry.bookingDate ?? "2026-03-11"}</Dt>`;
  return `<Ntry>
        <Amt Ccy="${entry.currency ?? "EUR"}">${entry.amount}</Amt><CdtDbtInd>DBIT</CdtDbtInd>${entry.status === "" ? "" : `<Sts>${entry.status ?? "BOOK"}</Sts>`}
        <BookgDt>${date}</BookgDt>
        <AcctSvcrRef>${entry.reference ?? "SAMMLER-1"}</AcctSvcrRef>
        <BkTxCd/>
        <NtryDtls>${entry.transactions.map(transactionXml).join("")}</NtryDtls>
      </Ntry>`;
}

export function statusNotification(entries: StatusEntry[]): string {
  return `<?xml version="1.0" encoding="UTF-8"?>
<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.054.001.04">
  <BkToCstmrDbtCdtNtfctn>
    <GrpHdr><MsgId>STATUS-2026-03</MsgId><CreDtTm>2026-03-11T18:00:00</CreDtTm></GrpHdr>
    <Ntfctn>
      <Id>STATUS-1</Id><CreDtTm>2026-03-11T18:00:00</CreDtTm>
      <Acct><Id><IBAN>DE02120300000000202051</IBAN></Id></Acct>
      ${entries.map(entryXml).join("\n      ")}
    </Ntfctn>
  </BkToCstmrDbtCdtNtfctn>
</Document>
`;
}
