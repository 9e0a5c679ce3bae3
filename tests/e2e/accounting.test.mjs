import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { navigate, pageFormActions, scriptPrompts, startSetUpApp, waitForText } from "./appFlows.mjs";

// Accounting in the real window: the accounts, an incoming invoice whose
// gross is stored to the cent, a February batch posted and reversed with a
// checked date, the month closed behind its backup and checklist, and the
// carry-forward into March.

const STAMP = "2026-03-02T08:15:00.000Z";

const { run, press, fill } = pageFormActions(`const modal = () => document.querySelector(".modal");`);
const noteText = (session) => session.execute(`return document.querySelector(".einvoice-note")?.textContent ?? "";`);
const waitForNote = (session, text) => waitForText(session, ".einvoice-note", text);

describe("accounting", () => {
  let app;
  let profile;
  let session;

  before(async () => {
    app = await startSetUpApp();
    ({ profile, session } = app);
  });

  after(() => app?.close());

  it("keeps the accounts the tax adviser agreed on", async () => {
    await navigate(session, "Konten & SKR");
    await session.waitForText("Konten & Kontenrahmen");
    await fill(session, "document", { "Kontonummer": "4930", "Bezeichnung": "Bürobedarf" });
    await press(session, "document", "Hinzufügen");
    await session.waitForText("Aufwandskonto gespeichert.");
    await fill(session, "document", { "Kontenrahmen": "SKR04", "Erlöse 19 %": "4400", "Vorsteuer 7 %": "1401", "Standard-Aufwandskonto": "4930" });
    await press(session, "document", "Speichern");
    await session.waitForText("Buchhaltungseinstellungen gespeichert.");
    const [settings] = await session.selectSql("SELECT chart, revenue_19, input_tax_7, expense_default FROM accounting_settings");
    assert.deepEqual(settings, { chart: "SKR04", revenue_19: "4400", input_tax_7: "1401", expense_default: "4930" });
    await session.screenshot("accounting-settings-page");
  });

  it("stores the net 10,10 at 7 % with a gross of 10.81", async () => {
    await navigate(session, "Rechnungseingang");
    await session.waitForText("Noch keine Eingangsrechnungen erfasst.");
    await press(session, "document", "Eingangsrechnung");
    await session.waitFor(`return !!document.querySelector(".modal");`);
    assert.equal(await run(session, `return field(modal(), "Aufwandskonto").value;`), "4930");
    await fill(session, "modal()", {
      Rechnungsnummer: "L-2026-77",
      Lieferant: "Farbenwerk Süd",
      Rechnungsdatum: "2026-02-10",
      Nettobetrag: "10,10",
      "USt.": "7",
    });
    await press(session, "modal()", "Speichern");
    await session.waitFor(`return !!document.querySelector('[aria-label="Eingangsrechnungen"] tbody tr');`);
    const stored = await session.selectSql("SELECT net_amount, vat_rate, gross_amount, expense_account FROM incoming_invoices");
    assert.deepEqual(stored, [{ net_amount: 10.1, vat_rate: 7, gross_amount: 10.81, expense_account: "4930" }]);
    await session.screenshot("accounting-incoming-invoice-dialog");
    await press(session, "modal()", "Abbrechen");
    await session.screenshot("accounting-incoming-invoices-page");
  });

  it("posts a February draft and reverses it only with a real date", async () => {
    // The period page makes every accounting table; the batches come in beside the interface.
    await navigate(session, "Buchungsperioden");
    await session.waitForText("Monatsabschluss, SuSa");
    await session.runSql([
      {
        query: `INSERT INTO booking_batches (id, booking_date, document_type, document_id, reference, text, status, total_debit, total_credit, created_at)
                VALUES ('feb-1', '2026-02-10', 'incoming_invoice', 'inv-1', 'RE-4711', 'Malerbedarf', 'draft', 119, 119, $1)`,
        values: [STAMP],
      },
      ...[
        ["l1", 1, "<b>1200</b>", "debit", 119, "Forderung"],
        ["l2", 2, "8400", "credit", 100, "Erlös"],
        ["l3", 3, "1776", "credit", 19, "Umsatzsteuer"],
      ].map(([id, no, account, side, amount, text]) => ({
        query: `INSERT INTO booking_lines (id, batch_id, line_no, account, side, amount, description, created_at) VALUES ($1, 'feb-1', $2, $3, $4, $5, $6, $7)`,
        values: [id, no, account, side, amount, text, STAMP],
      })),
    ]);
    await navigate(session, "Buchungssätze");
    await session.waitFor(`return !!document.querySelector('[data-batch-id="feb-1"]');`);
    await session.click('[data-batch-id="feb-1"]');
    await session.waitFor(`return document.querySelectorAll('[aria-label="Buchungszeilen"] tbody tr').length === 3;`);
    assert.equal(await session.execute(`return document.querySelector('[aria-label="Buchungszeilen"] tbody td:nth-child(2)').textContent;`), "<b>1200</b>");
    await press(session, "document", "Festschreiben");
    await waitForNote(session, "Buchungssatz festgeschrieben.");
    await session.screenshot("accounting-double-entry-page");

    await scriptPrompts(session, ["2026-03-5", "Korrektur"]);
    await press(session, "document", "Storno/Gegenbuchung");
    await waitForNote(session, "Ungültiges Datum „2026-03-5“: bitte im Format JJJJ-MM-TT angeben.");
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM booking_batches"), [{ n: 1 }]);
    await scriptPrompts(session, ["2026-03-05", "Korrektur"]);
    await press(session, "document", "Storno/Gegenbuchung");
    await waitForNote(session, "Gegenbuchung erstellt.");
    const reversal = await session.selectSql("SELECT booking_date, reference, status, reversal_of FROM booking_batches WHERE document_type = 'reversal'");
    assert.deepEqual(reversal, [{ booking_date: "2026-03-05", reference: "STORNO RE-4711", status: "posted", reversal_of: "feb-1" }]);
  });

  it("closes February only after its backup and all eight checklist items, then carries it into March", async () => {
    await navigate(session, "Buchungsperioden");
    await session.waitFor(`return !!document.querySelector('[data-period-key="2026-02"]');`);
    await session.click('[data-period-key="2026-02"]');
    await session.waitFor(`return document.querySelectorAll(".period-checklist input").length === 8;`);
    const keys = ["bank", "cash", "receivables", "payables", "tax", "documents", "balance", "backup"];
    const tick = async (key) => {
      await session.click(`.period-checklist input[data-item-key="${key}"]`);
      await session.waitFor(`const box = document.querySelector('.period-checklist input[data-item-key="${key}"]'); return box.checked && !box.disabled;`);
    };
    for (const key of keys.slice(0, 7)) await tick(key);
    await scriptPrompts(session, ["Monatsabschluss"]);
    await press(session, "document", "Periode abschließen");
    await waitForNote(session, "Abschluss gesperrt: Checkliste ist noch nicht vollständig.");
    const backups = await session.bridge("list_sqlite_backups", {});
    assert.ok(backups.ok.some((b) => b.path.includes("pre-close-2026-02")), JSON.stringify(backups));
    await tick("backup");
    await scriptPrompts(session, ["Monatsabschluss"]);
    await press(session, "document", "Periode abschließen");
    await waitForNote(session, "Periode 2026-02 abgeschlossen.");
    // The close reloads its period before its buttons take clicks again.
    await session.waitFor(
      `return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Vortrag erstellen" && !b.disabled);`,
    );
    await session.screenshot("accounting-periods-page");

    await scriptPrompts(session, ["2026-03-01"]);
    await press(session, "document", "Vortrag erstellen");
    await waitForNote(session, "Vortragsbuchung vorbereitet. Bitte den technischen Ausgleich prüfen und anschließend festschreiben.");
    const carried = await session.selectSql(
      "SELECT b.booking_date, b.status, l.account, l.side, l.amount FROM booking_batches b JOIN booking_lines l ON l.batch_id = b.id WHERE b.document_type = 'carry_forward' ORDER BY l.line_no",
    );
    assert.deepEqual(carried, [
      { booking_date: "2026-03-01", status: "draft", account: "1776", side: "credit", amount: 19 },
      { booking_date: "2026-03-01", status: "draft", account: "8400", side: "credit", amount: 100 },
      { booking_date: "2026-03-01", status: "draft", account: "<b>1200</b>", side: "debit", amount: 119 },
    ]);
    assert.equal(await noteText(session), "Vortragsbuchung vorbereitet. Bitte den technischen Ausgleich prüfen und anschließend festschreiben.");
  });

  it("shows the prepared single-line journal and the personal accounts", async () => {
    await navigate(session, "Buchungsjournal");
    await session.waitForText("Noch keine vorbereiteten Buchungssätze.");
    await session.screenshot("accounting-booking-journal-page");
  });
});
