// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { render, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { tableRows } from "../../test/repositoryFixtures";
import { BankImportIntegrityPage } from "./BankImportIntegrityPage";
import { BankImportPage } from "./BankImportPage";
import { createCashBankAccount } from "./cashBank";
import { DIRECT_BANK_CSV, windows1252 } from "./statementFixtures";

const page = setUpPageTests({ listHeight: 2000 });

const STATEMENT = "Buchungstag;Verwendungszweck;Betrag\n02.01.2025;Müller;-25,00\n02.01.2025;Möller;-25,00\n03.01.2025;Übertrag;100,00\n";

const result = (container: HTMLElement) => container.querySelector(".bank-import-result")?.textContent ?? "";
const batchRows = (container: HTMLElement) =>
  [...container.querySelectorAll(".bank-import-batches tbody tr")].map((row) => [...row.querySelectorAll("td")].slice(0, 5).map((cell) => cell.textContent));

// The file selection as WebKit hands it over: a name and the bytes.
async function choose(container: HTMLElement, name: string, bytes: Uint8Array) {
  const input = container.querySelector('input[type="file"]') as HTMLInputElement;
  const file = { name, arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) };
  Object.defineProperty(input, "files", { configurable: true, value: [file] });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  return input;
}

async function counts() {
  const db = await getDb();
  return db.select(
    "SELECT (SELECT count(*) FROM finance_transactions) AS movements, (SELECT count(*) FROM bank_import_fingerprints) AS fingerprints, (SELECT count(*) FROM bank_import_batches) AS batches",
  );
}

describe("bank import page", () => {
  it("imports a Windows-1252 statement into the first bank account, then finds all of it again", async () => {
    await createCashBankAccount({ name: "Kasse", accountType: "cash" });
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    page.view = await render(<BankImportPage />);
    const { container } = page.view;
    const account = container.querySelector('[aria-label="Bankkonto"]') as HTMLSelectElement;
    await waitFor(() => account.value === giro);
    expect([...account.options].map((o) => o.text)).toEqual(["Bank wählen", "Giro"]);
    expect((container.querySelector('input[type="file"]') as HTMLInputElement).accept).toBe(".csv,.xml,text/csv,application/xml,text/xml");

    const input = await choose(container, "umsaetze.csv", windows1252(STATEMENT));
    await waitFor(() => result(container) === "3 neue Umsätze importiert, 0 Dubletten übersprungen.");
    expect(input.value).toBe("");
    expect((await tableRows("finance_transactions")).map((row) => row.text).sort()).toEqual(["Möller", "Müller", "Übertrag"]);
    await choose(container, "umsaetze.csv", windows1252(STATEMENT));
    await waitFor(() => result(container) === "0 neue Umsätze importiert, 3 Dubletten übersprungen.");
    await waitFor(() => batchRows(container).length === 2);
    expect(batchRows(container).map((row) => row.slice(1)).sort()).toEqual([["Giro", "CSV", "0", "3"], ["Giro", "CSV", "3", "0"]]);
  });

  it("books the booked CAMT entries and says how many pending ones it left out", async () => {
    await createCashBankAccount({ name: "Giro", accountType: "bank" });
    page.view = await render(<BankImportPage />);
    const { container } = page.view;
    await waitFor(() => (container.querySelector('[aria-label="Bankkonto"]') as HTMLSelectElement).value !== "");
    const entry = (status: string, text: string) =>
      `<Ntry><Amt Ccy="EUR">0.85</Amt><CdtDbtInd>DBIT</CdtDbtInd>${status}<BookgDt><Dt>2026-12-05</Dt></BookgDt><NtryDtls><TxDtls><RmtInf><Ustrd>${text}</Ustrd></RmtInf></TxDtls></NtryDtls></Ntry>`;
    const camt = `<?xml version="1.0" encoding="UTF-8"?><Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"><BkToCstmrStmt><Stmt>${
      entry("<Sts><Cd>BOOK</Cd></Sts>", "Porto") + entry("<Sts><Cd>BOOK</Cd></Sts>", "Porto") + entry("<Sts><Cd>PDNG</Cd></Sts>", "Lastschrift vorgemerkt")
    }</Stmt></BkToCstmrStmt></Document>`;
    await choose(container, "camt053.xml", new TextEncoder().encode(camt));
    await waitFor(() => result(container) === "2 neue Umsätze importiert, 0 Dubletten übersprungen. 1 noch nicht gebuchte Einträge (vorgemerkt) nicht übernommen.");
    expect((await tableRows("finance_transactions")).map((row) => [row.text, row.amount])).toEqual([
      ["Porto", -0.85],
      ["Porto", -0.85],
    ]);
  });

  it("books a direct-bank statement without its pending line and lists the import with its stored time stamp", async () => {
    await createCashBankAccount({ name: "Giro", accountType: "bank" });
    page.view = await render(<BankImportPage />);
    const { container } = page.view;
    await waitFor(() => (container.querySelector('[aria-label="Bankkonto"]') as HTMLSelectElement).value !== "");
    await choose(container, "umsaetze.csv", windows1252(DIRECT_BANK_CSV));
    await waitFor(() => result(container) === "2 neue Umsätze importiert, 0 Dubletten übersprungen. 1 noch nicht gebuchte Einträge (vorgemerkt) nicht übernommen.");
    expect((await tableRows("finance_transactions")).map((row) => [row.text, row.amount]).sort()).toEqual([
      ["Abdeckfolie", -48.9],
      ["RE 1002 Treppenhaus", 595],
    ]);
    await waitFor(() => batchRows(container).length === 1);
    const [stored] = await tableRows("bank_import_batches");
    const shown = container.querySelectorAll(".bank-import-batches tbody tr td")[5]?.textContent;
    expect(shown).toBe(stored.created_at);
  });

  const camtBroken = '<?xml version="1.0"?><Document><BkToCstmrStmt>';
  it.each([
    ["ohne-betrag.csv", "Buchungstag;Text\n02.01.2025;x\n", "CSV benötigt mindestens Datum/Buchungstag und Betrag."],
    ["auszug.pdf", "%PDF-1.7\n%âãÏÓ\n", "Die Datei ist kein Kontoauszug im CSV- oder CAMT-Format."],
    ["auszug.xml", camtBroken, "CAMT-XML konnte nicht gelesen werden."],
    ["camt053_export.csv", STATEMENT, "CAMT-XML konnte nicht gelesen werden."],
    ["umsaetze.csv", `${STATEMENT}04.01.2025;Kaffee;1.234\n`, "Zeile 5: Betrag „1.234“ ist ungültig."],
    ["riesig.csv", `${STATEMENT}04.01.2025;${"x".repeat(100_001)};1,00\n`, "Zeile 5: Ein Feld ist länger als 100.000 Zeichen; die Datei wird nicht eingelesen."],
    [
      "bomben.xml",
      '<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "xxxxxxxxxx"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><Document><Ntry><Amt>1</Amt><BookgDt><Dt>2025-01-02</Dt></BookgDt><Ustrd>&b;</Ustrd></Ntry></Document>',
      "CAMT-Dateien mit DOCTYPE- oder ENTITY-Deklarationen werden nicht unterstützt.",
    ],
  ])("%s is refused with its reason and nothing is written", async (name, content, message) => {
    await createCashBankAccount({ name: "Giro", accountType: "bank" });
    page.view = await render(<BankImportPage />);
    const { container } = page.view;
    await waitFor(() => (container.querySelector('[aria-label="Bankkonto"]') as HTMLSelectElement).value !== "");
    const before = await counts();
    await choose(container, name, windows1252(content));
    await waitFor(() => result(container) === message);
    expect(await counts()).toEqual(before);
  });

  it("shows the restore guard's refusal and writes nothing", async () => {
    await createCashBankAccount({ name: "Giro", accountType: "bank" });
    page.view = await render(<BankImportPage />);
    const { container } = page.view;
    await waitFor(() => (container.querySelector('[aria-label="Bankkonto"]') as HTMLSelectElement).value !== "");
    const before = await counts();
    setRestoreFlag(restartRequiredKey, true);
    try {
      await choose(container, "umsaetze.csv", windows1252(STATEMENT));
      await waitFor(() => /Neustart|neu gestartet/i.test(result(container)));
    } finally {
      setRestoreFlag(restartRequiredKey, false);
    }
    expect(await counts()).toEqual(before);
  });

  it("states the import's rules", async () => {
    page.view = await render(<BankImportIntegrityPage />);
    const text = page.view.container.textContent ?? "";
    expect(text).toContain("Regeln ab Version 5.9");
    expect(page.view.container.querySelector("code")?.textContent).toBe("payment_allocations");
    expect(text).toContain("Hinweis: Der Fingerprint dient der technischen Duplikaterkennung");
  });
});
