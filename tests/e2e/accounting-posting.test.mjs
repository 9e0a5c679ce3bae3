import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { navigate, pageFormActions, startSetUpApp, waitForText } from "./appFlows.mjs";
import { artifactDir } from "./webdriver.mjs";

// Posting in the real window: an incoming invoice of 119.00 prepared and
// posted, an issued invoice with sub-cent items booked balanced, an old
// journal row taken over; then February's files and backup saved through the
// dialog seam and the overview's two CSVs.

const STAMP = "2026-03-02T08:15:00.000Z";

const { run, press, fill } = pageFormActions(`const modal = () => document.querySelector(".modal");`);

async function postBatch(session, batchId, lineCount) {
  await navigate(session, "Buchungssätze");
  await session.waitFor(`return !!document.querySelector('[data-batch-id="${batchId}"]');`);
  await session.click(`[data-batch-id="${batchId}"]`);
  await session.waitFor(`return document.querySelectorAll('[aria-label="Buchungszeilen"] tbody tr').length === ${lineCount};`);
  await press(session, "document", "Festschreiben");
  await waitForText(session, ".einvoice-note", "Buchungssatz festgeschrieben.");
}

function pythonCsv(file) {
  const script = "import csv, json, sys\nwith open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n";
  return JSON.parse(execFileSync("python3", ["-c", script, file], { encoding: "utf8" }));
}

describe("accounting posting and exports", () => {
  let app;
  let profile;
  let session;
  let out;

  const answerDialogs = (...names) =>
    fs.writeFileSync(profile.dialogScript, names.map((name) => JSON.stringify(name === null ? null : path.join(out, name))).join("\n") + "\n");

  before(async () => {
    app = await startSetUpApp();
    ({ profile, session } = app);
    out = path.join(profile.home, "Export");
    fs.mkdirSync(out, { recursive: true });
  });

  after(() => app?.close());

  it("prepares and posts an incoming invoice of 119.00 in three balanced lines", async () => {
    await navigate(session, "Konten & SKR");
    await session.waitForText("Konten & Kontenrahmen");
    // Opening the pages makes their tables; the seeds go in beside the interface.
    await navigate(session, "Buchungsintegration");
    await session.waitForText("19 % USt: fehlt");
    await navigate(session, "Buchungsmigration");
    await session.waitForText("Altbestand");
    await navigate(session, "Buchungsperioden");
    await session.waitForText("Monatsabschluss, SuSa");
    // The pages add the output-tax columns in the background; the page text
    // can be there before they are.
    for (let tries = 0; ; tries++) {
      const [{ n }] = await session.selectSql("SELECT COUNT(*) AS n FROM pragma_table_info('accounting_settings') WHERE name = 'output_tax_19'");
      if (n === 1) break;
      assert.ok(tries < 200, "accounting_settings.output_tax_19 fehlt");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await session.runSql([
      {
        query:
          "UPDATE accounting_settings SET revenue_19 = '8400', input_tax_19 = '1576', expense_default = '4900', output_tax_19 = '1776' WHERE id = 1",
        values: [],
      },
    ]);
    await navigate(session, "Rechnungseingang");
    await session.waitForText("Noch keine Eingangsrechnungen erfasst.");
    await press(session, "document", "Eingangsrechnung");
    await session.waitFor(`return !!document.querySelector(".modal");`);
    await fill(session, "modal()", { Rechnungsnummer: "L-119", Lieferant: "Farbenwerk Süd", Rechnungsdatum: "2026-02-10", Nettobetrag: "100", "USt.": "19" });
    await press(session, "modal()", "Speichern");
    await waitForText(session, ".modal .accounting-message", "Eingangsrechnung gespeichert.");
    await press(session, "modal()", "Buchung vorbereiten");
    await waitForText(session, ".modal .accounting-message", "Buchungssatz vorbereitet.");
    const lines = await session.selectSql(
      "SELECT l.account, l.side, l.amount FROM booking_lines l JOIN booking_batches b ON b.id = l.batch_id WHERE b.document_type = 'incoming_invoice' ORDER BY l.line_no",
    );
    assert.deepEqual(lines, [
      { account: "4900", side: "debit", amount: 100 },
      { account: "1576", side: "debit", amount: 19 },
      { account: "70000", side: "credit", amount: 119 },
    ]);
    await session.screenshot("accounting-posting-incoming-dialog");
    // The prepared batch keeps the figures it was made from, so they stay on the invoice too.
    await fill(session, "modal()", { Nettobetrag: "150" });
    await press(session, "modal()", "Speichern");
    await waitForText(session, ".modal .accounting-message", 
      "FEHLER BEIM SPEICHERN: Eingangsrechnung ist bereits zur Buchung vorbereitet: Nummer, Lieferant, Datum, Betrag, USt. und Aufwandskonto stehen im Buchungssatz und bleiben unverändert.",
    );
    await session.screenshot("accounting-posting-incoming-booked-change");
    assert.deepEqual(await session.selectSql("SELECT net_amount, gross_amount FROM incoming_invoices"), [{ net_amount: 100, gross_amount: 119 }]);
    await fill(session, "modal()", { Nettobetrag: "100" });
    await press(session, "modal()", "Abbrechen");
    const [batch] = await session.selectSql("SELECT id FROM booking_batches WHERE document_type = 'incoming_invoice'");
    await postBatch(session, batch.id, 3);
  });

  it("books an issued invoice with sub-cent items balanced and takes an old journal row over", async () => {
    await session.runSql([
      {
        query: "INSERT INTO customers (id, customer_number, customer_type, company, created_at, updated_at) VALUES ('c-1', 10001, 'company', 'Wohnbau Nord GmbH', $1, $1)",
        values: [STAMP],
      },
      {
        query:
          "INSERT INTO invoices (id, invoice_number, customer_id, status, title, invoice_date, due_date, vat_rate, created_at, updated_at) VALUES ('i-1', 1001, 'c-1', 'sent', 'Treppenhaus', '2026-02-03', '2026-02-17', 19, $1, $1)",
        values: [STAMP],
      },
      {
        query: "INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit_price, created_at, updated_at) VALUES ('it-1', 'i-1', 1, 'Lasur', 3, 0.125, $1, $1)",
        values: [STAMP],
      },
      {
        query: "INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit_price, created_at, updated_at) VALUES ('it-2', 'i-1', 2, 'Anstrich', 1, 10.005, $1, $1)",
        values: [STAMP],
      },
      {
        query:
          "INSERT INTO booking_journal (id, booking_date, document_type, document_id, document_number, text, debit_account, credit_account, amount, vat_rate, status, created_at) VALUES ('j-1', '2026-02-12', 'payment', 'pay-1', 'RE-0999', 'Altzahlung', '1200', '10000', 50, 0, 'prepared', $1)",
        values: [STAMP],
      },
    ]);
    await navigate(session, "Buchungsintegration");
    await session.waitFor(`return !!document.querySelector('[data-invoice-id="i-1"] button');`);
    await session.click('[data-invoice-id="i-1"] button');
    await waitForText(session, ".einvoice-note", "Buchungssatz für 1001 vorbereitet.");
    const [batch] = await session.selectSql("SELECT id, total_debit, total_credit FROM booking_batches WHERE document_type = 'outgoing_invoice'");
    assert.deepEqual([batch.total_debit, batch.total_credit], [12.36, 12.36]);
    await session.screenshot("accounting-booking-integration-page");

    await navigate(session, "Buchungsmigration");
    await session.waitFor(`return !!document.querySelector('[aria-label="Offene Altbuchungen"] tbody button');`);
    await session.screenshot("accounting-booking-migration-page");
    await session.click('[aria-label="Offene Altbuchungen"] tbody button');
    await waitForText(session, ".einvoice-note", "Altbuchung übernommen.");
    const migrated = await session.selectSql("SELECT legacy_id FROM legacy_booking_migrations");
    assert.deepEqual(migrated, [{ legacy_id: "j-1" }]);

    await postBatch(session, batch.id, 3);
  });

  it("saves February's files and the full backup from the period page", async () => {
    await navigate(session, "Buchungsperioden");
    await session.waitFor(`return !!document.querySelector('[data-period-key="2026-02"]');`);
    await session.click('[data-period-key="2026-02"]');
    await session.waitFor(`return !!document.querySelector('[aria-label="Summen- und Saldenliste"] tbody tr');`);
    answerDialogs("susa.csv", "debitoren.csv", "kreditoren.csv");
    await press(session, "document", "CSV");
    await waitForText(session, ".info-message", "Summen-/Saldenliste, Debitoren und Kreditoren wurden als CSV gespeichert.");
    const susa = fs.readFileSync(path.join(out, "susa.csv"));
    assert.equal(susa.subarray(0, 3).toString("hex"), "efbbbf");
    assert.ok(!susa.includes("\r\n"));
    assert.deepEqual(pythonCsv(path.join(out, "susa.csv")), [
      ["Konto", "Soll", "Haben", "Saldo"],
      ["10000", "12.36", "0", "12.36"],
      ["1576", "19", "0", "19"],
      ["1776", "0", "1.97", "-1.97"],
      ["4900", "100", "0", "100"],
      ["70000", "0", "119", "-119"],
      ["8400", "0", "10.39", "-10.39"],
    ]);

    answerDialogs("susa.pdf");
    await press(session, "document", "PDF/Drucken");
    await waitForText(session, ".info-message", "Summen- und Saldenliste wurde als PDF gespeichert.");
    const pdf = path.join(out, "susa.pdf");
    assert.match(execFileSync("pdfinfo", [pdf], { encoding: "utf8" }), /Page size:\s+595\.\d+ x 841\.89 pts \(A4\)/);
    execFileSync("qpdf", ["--check", pdf]);
    assert.match(execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }), /Summen- und Saldenliste 2026-02/);
    fs.mkdirSync(artifactDir, { recursive: true });
    execFileSync("pdftoppm", ["-png", "-r", "60", "-singlefile", pdf, path.join(artifactDir, "accounting-trial-balance-pdf")]);

    answerDialogs("journal.csv");
    await press(session, "document", "Steuerberater-CSV");
    await waitForText(session, ".info-message", "Steuerberater-Journal wurde als CSV gespeichert.");
    assert.equal(pythonCsv(path.join(out, "journal.csv")).length, 1 + 3 + 3);

    answerDialogs("backup.json");
    await press(session, "document", "Vollbackup");
    await session.waitFor(`return (document.querySelector(".einvoice-note")?.textContent ?? "").endsWith("Buchhaltungs-JSON gespeichert.");`, { timeoutMs: 30000 });
    const backup = fs.readFileSync(path.join(out, "backup.json"), "utf8");
    assert.deepEqual(JSON.parse(execFileSync("jq", ["-c", "keys_unsorted", path.join(out, "backup.json")], { encoding: "utf8" })), [
      "format", "version", "createdAt", "periods", "bookingBatches", "sepaExports",
    ]);
    assert.ok(!backup.endsWith("\n"));
    await session.screenshot("accounting-periods-exports");
  });

  it("saves both CSVs of the overview for the evaluated range", async () => {
    await navigate(session, "Buchhaltung");
    await session.waitForText("Buchhaltung & Steuerberater");
    await fill(session, "document", { Von: "2026-02-01", Bis: "2026-02-28" });
    await press(session, "document", "Auswerten");
    await session.waitFor(`return document.querySelector('[data-figure="outgoing-gross"] strong')?.textContent.replace(/\\s/g, " ") === "12,36 €";`);
    answerDialogs("steuerberater.csv");
    await press(session, "document", "Steuerberater-CSV");
    await waitForText(session, ".info-message", "Steuerberater-CSV wurde gespeichert.");
    answerDialogs("datev.csv");
    await press(session, "document", "DATEV-Vorbereitung");
    await waitForText(session, ".info-message", "DATEV-Vorbereitung wurde gespeichert.");
    const datev = fs.readFileSync(path.join(out, "datev.csv"), "utf8");
    assert.equal(datev.split("\r\n")[1], '"12,36";"S";"EUR";"20260203";"1001";"Ausgangsrechnung Wohnbau Nord GmbH";"19,00";"";""');
    assert.deepEqual(pythonCsv(path.join(out, "steuerberater.csv")).map((row) => row[0]), ["Art", "Ausgang", "Eingang"]);
    const log = fs.readFileSync(profile.dialogLog, "utf8").trim().split("\n").map((line) => JSON.parse(line).options.defaultPath);
    assert.ok(log.includes("Lasuro-Ruvuva-DATEV-Vorbereitung-2026-02-01-2026-02-28.csv"), log.join());
    await session.screenshot("accounting-overview-page");
  });
});
