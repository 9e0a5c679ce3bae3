// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { getDb, SqlDatabase } from "../../db/database";
import { RestoreRestartRequiredError, restartRequiredKey, setRestoreFlag } from "../../db/restoreGuard";
import { callQuery, openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { importBankRows, listBankImportBatches } from "./bankImport";
import { parseCamtXml } from "./bankStatementCamt";
import { parseBankCsv } from "./bankStatementCsv";
import { parseStatementFile, statementFileType } from "./bankStatementParsers";
import { bankRowFingerprint, type BankStatementRow } from "./bankStatementRows";
import { createCashBankAccount, listFinanceTransactions } from "./cashBank";
import { CAMT_TWO_PURPOSE_LINES, DIRECT_BANK_CSV, SAVINGS_BANK_CSV } from "./statementFixtures";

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
  it("books every line of a file, identical ones too, skips lines known on the same account and records every batch", async () => {
    t = await openTestDatabase();
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });

    const first = await importBankRows(giro, "umsaetze.csv", "CSV", parseBankCsv(STATEMENT));
    expect(first).toMatchObject({ imported: 4, duplicates: 0 });
    expect(await importBankRows(giro, "umsaetze.csv", "CSV", parseBankCsv(STATEMENT))).toMatchObject({ imported: 0, duplicates: 4 });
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
      ["umsaetze.csv", "CSV", 0, 4, "Giro"],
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

// Rows as an import stored them before texts and references were read as
// they are now: plain fingerprints of the values then read, repeats numbered.
function storedBefore(values: [string, number, string, string][]): BankStatementRow[] {
  const seen = new Map<string, number>();
  return values.map(([bookingDate, amount, reference, text]) => {
    const plain = bankRowFingerprint(bookingDate, amount, reference, text);
    const occurrence = (seen.get(plain) ?? 0) + 1;
    seen.set(plain, occurrence);
    return { bookingDate, amount, text, reference, fingerprint: occurrence === 1 ? plain : `#${occurrence}|${plain}` };
  });
}

const movementsOf = async (accountId: string) =>
  (await listFinanceTransactions("1900-01-01", "2999-12-31"))
    .filter((m) => m.accountId === accountId)
    .map((m) => [m.bookingDate, m.amount, m.text, m.reference])
    .sort((a, b) => JSON.stringify(a).localeCompare(JSON.stringify(b)));

describe("fingerprints per account", () => {
  const FEE = "Datum;Text;Betrag\n05.12.2026;Kontoführung;-9,90\n";

  it("books the same fee on a second account and knows it on both afterwards", async () => {
    t = await openTestDatabase();
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    const savings = await createCashBankAccount({ name: "Tagesgeld", accountType: "bank" });
    const fee = () => parseBankCsv(FEE);
    expect(await importBankRows(giro, "giro.csv", "CSV", fee())).toMatchObject({ imported: 1, duplicates: 0 });
    expect(await importBankRows(savings, "tagesgeld.csv", "CSV", fee())).toMatchObject({ imported: 1, duplicates: 0 });
    expect(await importBankRows(savings, "tagesgeld.csv", "CSV", fee())).toMatchObject({ imported: 0, duplicates: 1 });
    expect(await importBankRows(giro, "giro.csv", "CSV", fee())).toMatchObject({ imported: 0, duplicates: 1 });
    expect([await movementsOf(giro), await movementsOf(savings)]).toEqual([
      [["2026-12-05", -9.9, "Kontoführung", ""]],
      [["2026-12-05", -9.9, "Kontoführung", ""]],
    ]);
  });

  // Fingerprints left by earlier versions: one whose import wrote no batch
  // row belongs to its movement's account; one without either to none in
  // particular, and so is known on every account, as all were.
  it.each([
    ["with its batch", [], { giro: 0, savings: 1 }],
    ["without a batch row", ["DELETE FROM bank_import_batches"], { giro: 0, savings: 1 }],
    ["without batch row and movement", ["DELETE FROM bank_import_batches", "DELETE FROM finance_transactions"], { giro: 0, savings: 0 }],
  ])("an earlier fingerprint %s", async (_name, loss, expected) => {
    t = await openTestDatabase();
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    const savings = await createCashBankAccount({ name: "Tagesgeld", accountType: "bank" });
    await importBankRows(giro, "giro.csv", "CSV", parseBankCsv(FEE));
    for (const statement of loss) await (await getDb()).execute(statement);
    const imported = {
      giro: (await importBankRows(giro, "giro.csv", "CSV", parseBankCsv(FEE))).imported,
      savings: (await importBankRows(savings, "tagesgeld.csv", "CSV", parseBankCsv(FEE))).imported,
    };
    expect(imported).toEqual(expected);
  });
});

describe("statements imported before and after the reading changed", () => {
  const encode = (text: string) => new TextEncoder().encode(text);
  const rowsOf = (name: string, content: string) => parseStatementFile(name, encode(content)).rows;

  it.each([
    {
      name: "umsaetze.csv",
      content: SAVINGS_BANK_CSV,
      // Booking text and mandate reference, the pending line included.
      before: [
        ["2026-12-02", 1190, "", "GUTSCHR. UEBERWEISUNG"],
        ["2026-12-02", 1190, "", "GUTSCHR. UEBERWEISUNG"],
        ["2026-12-03", -250.4, "MANDAT-7", "FOLGELASTSCHRIFT"],
        ["2026-12-04", -60, "", "KARTENZAHLUNG"],
      ] as [string, number, string, string][],
      now: [
        ["2026-12-02", 1190, "RE 1000 Treppenhaus", "RE-1000"],
        ["2026-12-02", 1190, "RE 1001 Fassade", "RE-1001"],
        ["2026-12-03", -250.4, "Farbe Dezember", "E2E-FARBE-12"],
      ],
    },
    {
      name: "camt053.xml",
      content: CAMT_TWO_PURPOSE_LINES,
      before: [
        ["2026-12-09", 1190, "RE-1003", "RE 1003 Treppenhaus"],
        ["2026-12-09", -9.9, "ENTGELT-12", "Kontoführung"],
      ] as [string, number, string, string][],
      now: [
        ["2026-12-09", -9.9, "Kontoführung", "ENTGELT-12"],
        ["2026-12-09", 1190, "RE 1003 Treppenhaus\nHausverwaltung Berger Abschlag 2", "RE-1003"],
      ],
    },
  ])("$name imported before is known when imported again, twice; a new account gets the full texts", async ({ name, content, before, now }) => {
    t = await openTestDatabase();
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    const fresh = await createCashBankAccount({ name: "Neues Konto", accountType: "bank" });
    const fileType = statementFileType(name);
    await importBankRows(giro, name, fileType, storedBefore(before));
    const booked = await movementsOf(giro);
    const rows = rowsOf(name, content);
    for (let round = 0; round < 2; round += 1) {
      expect(await importBankRows(giro, name, fileType, rows)).toEqual(expect.objectContaining({ imported: 0, duplicates: rows.length }));
    }
    expect(await movementsOf(giro)).toEqual(booked);

    expect(await importBankRows(fresh, name, fileType, rows)).toEqual(expect.objectContaining({ imported: rows.length, duplicates: 0 }));
    expect(await importBankRows(fresh, name, fileType, rowsOf(name, content))).toEqual(expect.objectContaining({ imported: 0, duplicates: rows.length }));
    expect(await movementsOf(fresh)).toEqual(now.sort((a, b) => JSON.stringify(a).localeCompare(JSON.stringify(b))));
  });

  it("books a direct-bank statement once, its pending line not at all", async () => {
    t = await openTestDatabase();
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    expect(await importBankRows(giro, "umsaetze.csv", "CSV", rowsOf("umsaetze.csv", DIRECT_BANK_CSV))).toMatchObject({ imported: 2, duplicates: 0 });
    expect(await importBankRows(giro, "umsaetze.csv", "CSV", rowsOf("umsaetze.csv", DIRECT_BANK_CSV))).toMatchObject({ imported: 0, duplicates: 2 });
    expect(await movementsOf(giro)).toEqual([
      ["2026-12-05", 595, "RE 1002 Treppenhaus", ""],
      ["2026-12-06", -48.9, "Abdeckfolie", ""],
    ]);
  });
});

// Long purposes: the rows of a part are written as JSON in one piece of work
// on the window's thread, so a part holds a bounded amount of text however
// long the purposes are; the fingerprints' statement gets the fingerprints.
describe("a statement of long purposes", () => {
  it("is stored in parts of a few megabytes, every movement with its figures", async () => {
    t = await openTestDatabase();
    const giro = await createCashBankAccount({ name: "Giro", accountType: "bank" });
    const purpose = (i: number) => `Rechnung ${i} ${"Malerarbeiten Fassade ".repeat(150)}`;
    const lines = Array.from({ length: 3000 }, (_, i) => `02.01.2025;"${purpose(i)}";R-${i};-${i},50`);
    const rows = parseBankCsv(["Buchungstag;Verwendungszweck;Referenz;Betrag", ...lines].join("\n"));
    const batch = vi.spyOn(SqlDatabase.prototype, "batch");
    try {
      expect(await importBankRows(giro, "umsaetze.csv", "CSV", rows)).toMatchObject({ imported: 3000, duplicates: 0 });
      const values = batch.mock.calls.flatMap(([statements]) => statements.flatMap((statement) => statement.values ?? []));
      const longest = Math.max(...values.map((value) => (typeof value === "string" ? value.length : 0)));
      expect(longest).toBeLessThan(6 * 1024 * 1024);
      const prints = batch.mock.calls.flatMap(([statements]) => statements.filter((statement) => statement.query.startsWith("INSERT INTO bank_import_fingerprints")));
      expect(prints.length).toBeGreaterThan(1);
      for (const statement of prints) expect(String(statement.values?.[0])).not.toContain("Rechnung 1 Malerarbeiten");
    } finally {
      batch.mockRestore();
    }
    const movements = await listFinanceTransactions("1900-01-01", "2999-12-31");
    expect(movements).toHaveLength(3000);
    expect(movements.find((m) => m.reference === "R-2999")).toMatchObject({ text: purpose(2999), amount: -2999.5, bookingDate: "2025-01-02" });
  });
});
