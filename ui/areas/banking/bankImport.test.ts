// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { importBankRows, listBankImportBatches } from "./bankImport";
import { parseBankCsv, parseCamtXml } from "./bankStatementParsers";
import { createCashBankAccount, listFinanceTransactions } from "./cashBank";

let t: TestDatabase | null = null;
afterEach(() => {
  setRestoreFlag(restartRequiredKey, false);
  t?.dispose();
  t = null;
});

const STATEMENT = [
  "Buchungstag;Verwendungszweck;Referenz;Betrag",
  "02.01.2025;Müller Rechnung 1;E2E-1;-25,00",
  "03.01.2025;Möller Rechnung 2;E2E-2;100,00",
  "04.01.2025;Kaffee;;-3,50",
  "04.01.2025;KAFFEE ;;-3,50",
].join("\n");

async function counts() {
  const db = await getDb();
  const [row] = await db.select<{ movements: number; fingerprints: number; batches: number }>(
    "SELECT (SELECT count(*) FROM finance_transactions) AS movements, (SELECT count(*) FROM bank_import_fingerprints) AS fingerprints, (SELECT count(*) FROM bank_import_batches) AS batches",
  );
  return row;
}

describe("bank statement import", () => {
  it("books every line of a file, identical ones too, skips known ones on any account and records every batch", async () => {
    t = await openTestDatabase();
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    const savings = await createCashBankAccount({ name: "Tagesgeld", accountType: "bank" });

    const first = await importBankRows(giro, "umsaetze.csv", "CSV", parseBankCsv(STATEMENT));
    expect(first).toMatchObject({ imported: 4, duplicates: 0 });
    expect(await importBankRows(savings, "umsaetze.csv", "CSV", parseBankCsv(STATEMENT))).toMatchObject({ imported: 0, duplicates: 4 });
    const camt = parseCamtXml(
      `<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><Ntry><Amt>25.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><BookgDt><Dt>2025-01-02</Dt></BookgDt><EndToEndId>E2E-1</EndToEndId><Ustrd>Müller Rechnung 1</Ustrd></Ntry>` +
        `<Ntry><Amt>9.99</Amt><CdtDbtInd>CRDT</CdtDbtInd><BookgDt><Dt>2025-01-05</Dt></BookgDt></Ntry></Document>`,
    );
    expect(await importBankRows(giro, "auszug.xml", "CAMT", camt)).toMatchObject({ imported: 1, duplicates: 1 });
    expect(await importBankRows(giro, "leer.csv", "CSV", [])).toMatchObject({ imported: 0, duplicates: 0 });

    const movements = await listFinanceTransactions("1900-01-01", "2999-12-31");
    // The two coffee lines share date and time; their order is the random ids'.
    const byText = (rows: unknown[][]) => [...rows].sort((a, b) => String(a[2]).localeCompare(String(b[2])));
    expect(byText(movements.map((m) => [m.bookingDate, m.amount, m.text, m.reference, m.accountId, m.invoiceId, m.reconciled]))).toEqual(byText([
      ["2025-01-05", 9.99, "", "", giro, null, false],
      ["2025-01-04", -3.5, "Kaffee", "", giro, null, false],
      ["2025-01-04", -3.5, "KAFFEE ", "", giro, null, false],
      ["2025-01-03", 100, "Möller Rechnung 2", "E2E-2", giro, null, false],
      ["2025-01-02", -25, "Müller Rechnung 1", "E2E-1", giro, null, false],
    ]));
    const batches = await listBankImportBatches();
    expect(batches.map((b) => [b.fileName, b.fileType, b.importedCount, b.duplicateCount, b.accountName])).toEqual([
      ["leer.csv", "CSV", 0, 0, "Giro"],
      ["auszug.xml", "CAMT", 1, 1, "Giro"],
      ["umsaetze.csv", "CSV", 0, 4, "Tagesgeld"],
      ["umsaetze.csv", "CSV", 4, 0, "Giro"],
    ]);
    expect(batches[3].id).toBe(first.batchId);
  });

  it("keeps one movement per fingerprint even among rows handed in directly, and always books rows without one", async () => {
    t = await openTestDatabase();
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    const row = (text: string, fingerprint: string) => ({ bookingDate: "2025-02-03", amount: -1.5, text, reference: "", fingerprint });
    const rows = [row("Gebühr", "fp-gebuehr"), row("Gebühr doppelt", "fp-gebuehr"), row("ohne Abdruck", ""), row("Porto", "fp-porto")];

    expect(await importBankRows(giro, "a.csv", "CSV", rows)).toMatchObject({ imported: 3, duplicates: 1 });
    expect(await importBankRows(giro, "b.csv", "CSV", [...rows, row("Zins", "fp-zins")])).toMatchObject({ imported: 2, duplicates: 3 });

    const texts = (await listFinanceTransactions("1900-01-01", "2999-12-31")).map((m) => m.text).sort();
    expect(texts).toEqual(["Gebühr", "Porto", "Zins", "ohne Abdruck", "ohne Abdruck"]);
    const db = await getDb();
    const stored = await db.select<{ fingerprint: string; text: string }>(
      "SELECT f.fingerprint, t.text FROM bank_import_fingerprints f JOIN finance_transactions t ON t.id = f.transaction_id ORDER BY f.fingerprint",
    );
    expect(stored.map((s) => [s.fingerprint, s.text])).toEqual([["fp-gebuehr", "Gebühr"], ["fp-porto", "Porto"], ["fp-zins", "Zins"]]);
    // The ids SQLite makes for the movements have the form the rest of the
    // program gives its ids, and no two are alike.
    const ids = (await db.select<{ id: string }>("SELECT id FROM finance_transactions")).map((row) => row.id);
    expect(new Set(ids).size).toBe(5);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect((await listBankImportBatches()).map((b) => [b.fileName, b.importedCount, b.duplicateCount])).toEqual([
      ["b.csv", 2, 3],
      ["a.csv", 3, 1],
    ]);
  });

  it("writes movements, fingerprints and batch in one transaction: a failure leaves nothing and the next import takes all", async () => {
    t = await openTestDatabase();
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    await importBankRows(giro, "vorher.csv", "CSV", []);
    const db = await getDb();
    await db.execute(
      "CREATE TRIGGER third_fingerprint BEFORE INSERT ON bank_import_fingerprints WHEN (SELECT count(*) FROM bank_import_fingerprints) >= 2 BEGIN SELECT RAISE(ABORT, 'Datenträger voll'); END",
    );
    const before = await counts();
    t.calls.length = 0;
    await expect(importBankRows(giro, "umsaetze.csv", "CSV", parseBankCsv(STATEMENT))).rejects.toThrow(/Datenträger voll/);
    expect(await counts()).toEqual(before);
    expect(t.calls.filter((call) => call.command === "plugin:sql|execute" && /^INSERT/i.test(callQuery(call)))).toEqual([]);

    await db.execute("DROP TRIGGER third_fingerprint");
    expect(await importBankRows(giro, "umsaetze.csv", "CSV", parseBankCsv(STATEMENT))).toMatchObject({ imported: 4, duplicates: 0 });
    expect(await counts()).toEqual({ movements: 4, fingerprints: 4, batches: 2 });
  });

  it("is refused while a restored database waits for the restart, leaving the tables as they are", async () => {
    t = await openTestDatabase();
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    await importBankRows(giro, "vorher.csv", "CSV", parseBankCsv(STATEMENT).slice(0, 1));
    const before = await counts();
    setRestoreFlag(restartRequiredKey, true);
    await expect(importBankRows(giro, "umsaetze.csv", "CSV", parseBankCsv(STATEMENT))).rejects.toBeInstanceOf(RestoreRestartRequiredError);
    setRestoreFlag(restartRequiredKey, false);
    expect(await counts()).toEqual(before);
  });
});
