// @vitest-environment jsdom
import fs from "node:fs";
import path from "node:path";
import { describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { listPeriodChecklist, listAccountingPeriods, setChecklistItem } from "./accountingPeriods";
import { AccountingPeriodsPage } from "./AccountingPeriodsPage";
import { listExpenseAccounts, saveAccountingSettings } from "./accountingSettings";
import { AccountingSettingsPage } from "./AccountingSettingsPage";
import { createBookingBatch, postBookingBatch } from "./bookingBatches";
import { DoubleEntryJournalPage } from "./DoubleEntryJournalPage";
import { IncomingInvoicesPage } from "./IncomingInvoicesPage";
import { listIncomingInvoices } from "./incomingInvoices";

const page = setUpPageTests({ listHeight: 2000 });

const note = (container: HTMLElement) => container.querySelector(".einvoice-note")?.textContent ?? "";
const cells = (container: HTMLElement, label: string) =>
  [...container.querySelectorAll(`[aria-label="${label}"] tbody tr`)].map((row) => [...row.querySelectorAll("td")].map((td) => (td.textContent ?? "").replace(/\s/g, " ")));

describe("accounting pages", () => {
  it("adds an expense account, shows its number literally and deactivates it after asking", async () => {
    page.view = await render(<AccountingSettingsPage />);
    await settle();
    const { container } = page.view;
    // The expense accounts card reports in the first card's status line; it
    // has none of its own.
    const status = () => [...container.querySelectorAll(".settings-card")].map((card) => card.querySelector('[role="status"]')?.textContent ?? null);
    await click(buttonByText(container, "Hinzufügen"));
    expect(status()).toEqual(["Kontonummer und Bezeichnung sind erforderlich.", null, ""]);
    await typeInto(fieldByLabel(container, "Kontonummer")!, " <b>1200</b> ");
    await typeInto(fieldByLabel(container, "Bezeichnung")!, "Bürobedarf");
    await click(buttonByText(container, "Hinzufügen"));
    await waitFor(() => container.querySelector('[aria-label="Aufwandskonten"] tbody tr'));
    expect(cells(container, "Aufwandskonten")[0].slice(0, 2)).toEqual(["<b>1200</b>", "Bürobedarf"]);
    expect(container.querySelector("b")).toBeNull();
    expect([...(fieldByLabel(container, "Standard-Aufwandskonto") as HTMLSelectElement).options].map((o) => o.text)).toEqual([
      "Konto auswählen",
      "<b>1200</b> · Bürobedarf",
    ]);
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await click(container.querySelector('button[title="Aufwandskonto deaktivieren"]'));
    await waitFor(() => container.textContent?.includes("Noch keine Aufwandskonten hinterlegt."));
    expect(status()).toEqual(["Aufwandskonto deaktiviert.", null, ""]);
    expect(await listExpenseAccounts()).toEqual([]);
  });

  it.each<[string, string, string, { debtorStart: number; creditorStart: number } | null]>([
    ["a start of its own", "12000", "Buchhaltungseinstellungen gespeichert.", { debtorStart: 12000, creditorStart: 70000 }],
    ["an emptied start as the usual range", "", "Buchhaltungseinstellungen gespeichert.", { debtorStart: 10000, creditorStart: 70000 }],
    ["no negative start", "-5", "„Debitoren-Start“ muss mindestens 1 sein.", null],
    ["no fraction", "10000,5", "„Debitoren-Start“ muss eine ganze Zahl sein.", null],
    ["no text", "zehntausend", "„Debitoren-Start“ ist keine gültige Zahl: „zehntausend“.", null],
  ])("the debtor start field takes %s", async (_, entry, expected, stored) => {
    page.view = await render(<AccountingSettingsPage />);
    await settle();
    const { container } = page.view;
    // Account numbers are read without grouping dots.
    await waitFor(() => (fieldByLabel(container, "Kreditoren-Start") as HTMLInputElement).value === "70000");
    await typeInto(fieldByLabel(container, "Debitoren-Start")!, entry);
    await click(buttonByText(container, "Speichern"));
    await waitFor(() => container.querySelector(".accounting-message")?.textContent === expected);
    const rows = await (await getDb()).select<{ debtorStart: number; creditorStart: number }>(
      "SELECT debtor_start AS debtorStart, creditor_start AS creditorStart FROM accounting_settings",
    );
    expect(rows[0]).toEqual(stored ?? { debtorStart: 10000, creditorStart: 70000 });
  });

  it("stores the net 10,10 at 7 % with a gross of 10.81 and keeps the dialog on the saved row", async () => {
    page.view = await render(<IncomingInvoicesPage />);
    await settle();
    const { container } = page.view;
    expect(container.textContent).toContain("Noch keine Eingangsrechnungen erfasst.");
    await click(buttonByText(container, "Eingangsrechnung"));
    await waitFor(() => container.querySelector('[role="dialog"]'));
    expect(buttonByText(container, "Buchung vorbereiten")?.disabled).toBe(true);
    await typeInto(fieldByLabel(container, "Rechnungsnummer")!, "L-77");
    await typeInto(fieldByLabel(container, "Lieferant")!, "Farbenwerk");
    await typeInto(fieldByLabel(container, "Nettobetrag")!, "10,10");
    await typeInto(fieldByLabel(container, "USt.")!, "7");
    await typeInto(fieldByLabel(container, "Rechnungsdatum")!, "");
    await click(buttonByText(container, "Speichern"));
    await waitFor(() => container.textContent?.includes("FEHLER BEIM SPEICHERN: Bitte ein gültiges Rechnungsdatum eingeben."));
    expect(await listIncomingInvoices()).toEqual([]);
    await typeInto(fieldByLabel(container, "Rechnungsdatum")!, "2026-02-10");
    await click(buttonByText(container, "Speichern"));
    await waitFor(() => container.querySelector('[aria-label="Eingangsrechnungen"] tbody tr'));
    await click(buttonByText(container, "Speichern"));
    await settle();
    const stored = await listIncomingInvoices();
    expect(stored.map((i) => [i.netAmount, i.vatRate, i.grossAmount])).toEqual([[10.1, 7, 10.81]]);
    expect(cells(container, "Eingangsrechnungen")[0].slice(0, 8)).toEqual(["L-77", "Farbenwerk", "2026-02-10", "—", "10,10 €", "10,81 €", "7%", "Offen"]);
    // Saved, the booking can be prepared; without input-tax account it says why.
    expect(buttonByText(container, "Buchung vorbereiten")?.disabled).toBe(false);
    await saveAccountingSettings({ chart: "SKR03", expenseDefault: "4900" });
    await click(buttonByText(container, "Buchung vorbereiten"));
    await waitFor(() => container.textContent?.includes("FEHLER: Vorsteuerkonto für 7% fehlt."));
    await saveAccountingSettings({ chart: "SKR03", expenseDefault: "4900", inputTax7: "1571" });
    await click(buttonByText(container, "Buchung vorbereiten"));
    await waitFor(() => container.textContent?.includes("Buchungssatz vorbereitet."));
    const batches = await (await getDb()).select<{ total_debit: number; total_credit: number }>("SELECT total_debit, total_credit FROM booking_batches");
    expect(batches).toEqual([{ total_debit: 10.81, total_credit: 10.81 }]);
  });

  it("posts a draft, refuses a malformed counter-booking date and books the counter-booking", async () => {
    const draft = await createBookingBatch({
      bookingDate: "2026-02-10",
      documentType: "incoming_invoice",
      reference: "L-77",
      lines: [
        { account: "<b>1200</b>", side: "debit", amount: 119 },
        { account: "70000", side: "credit", amount: 119 },
      ],
    });
    page.view = await render(<DoubleEntryJournalPage />);
    await settle();
    const { container } = page.view;
    expect(container.textContent).toContain("Buchungssatz auswählen.");
    await click(container.querySelector(`[data-batch-id="${draft}"]`));
    await waitFor(() => buttonByText(container, "Festschreiben"));
    expect(cells(container, "Buchungszeilen")[0]).toEqual(["1", "<b>1200</b>", "119,00 €", "", "–", ""]);
    await click(buttonByText(container, "Festschreiben"));
    await waitFor(() => note(container) === "Buchungssatz festgeschrieben.");
    expect(container.querySelector(`[data-batch-id="${draft}"]`)?.textContent).toContain("posted");
    const answers = ["2026-03-5", "Korrektur", "2026-03-05", ""];
    vi.spyOn(window, "prompt").mockImplementation(() => answers.shift() ?? null);
    await click(buttonByText(container, "Storno/Gegenbuchung"));
    await waitFor(() => note(container) === "Ungültiges Datum „2026-03-5“: bitte im Format JJJJ-MM-TT angeben.");
    await click(buttonByText(container, "Storno/Gegenbuchung"));
    await waitFor(() => note(container) === "Gegenbuchung erstellt.");
    expect(container.querySelectorAll(".batch-entry")).toHaveLength(2);
    expect(container.textContent).toContain("2026-03-05 · STORNO L-77");
  });

  it("never lists one batch's lines under another whose lines fail to load", async () => {
    const ids: string[] = [];
    for (const [reference, amount] of [["A-1", 10], ["B-2", 20]] as const) {
      ids.push(
        await createBookingBatch({
          bookingDate: "2026-02-10",
          documentType: "incoming_invoice",
          reference,
          lines: [
            { account: "4900", side: "debit", amount },
            { account: "1200", side: "credit", amount },
          ],
        }),
      );
    }
    page.db!.hook = async (command, args, next) => {
      const { query, values } = args as { query?: string; values?: unknown[] };
      if (String(query ?? "").includes("FROM booking_lines WHERE batch_id = $1") && values?.[0] === ids[1]) throw "database is locked";
      return next();
    };
    page.view = await render(<DoubleEntryJournalPage />);
    await settle();
    const { container } = page.view;
    await click(container.querySelector(`[data-batch-id="${ids[0]}"]`));
    await waitFor(() => cells(container, "Buchungszeilen").length === 2);
    expect(cells(container, "Buchungszeilen")[0]).toEqual(["1", "4900", "10,00 €", "", "–", ""]);
    await click(container.querySelector(`[data-batch-id="${ids[1]}"]`));
    await waitFor(() => note(container).startsWith("Buchungszeilen konnten nicht geladen werden: "));
    expect(note(container)).toContain("database is locked");
    expect(cells(container, "Buchungszeilen")).toEqual([]);
  });

  it.each([
    ["the journal", () => <DoubleEntryJournalPage />, "FROM booking_batches ORDER BY", "Buchungssätze konnten nicht geladen werden: database is locked"],
    ["the periods", () => <AccountingPeriodsPage />, "FROM accounting_periods ORDER BY", "Buchungsperioden konnten nicht geladen werden: database is locked"],
  ])("names a failed load of %s instead of showing an empty list", async (_, element, fromClause, message) => {
    await postBookingBatch(
      await createBookingBatch({
        bookingDate: "2026-02-10",
        documentType: "incoming_invoice",
        reference: "L-77",
        lines: [
          { account: "4900", side: "debit", amount: 10 },
          { account: "1200", side: "credit", amount: 10 },
        ],
      }),
    );
    page.db!.hook = async (command, args, next) => {
      if (String((args as { query?: string }).query ?? "").includes(fromClause)) throw "database is locked";
      return next();
    };
    page.view = await render(element());
    const { container } = page.view;
    await waitFor(() => container.querySelector('[role="alert"]')?.textContent === message);
    expect(container.querySelectorAll(".batch-entry")).toHaveLength(0);
  });

  it("keeps a draft beyond the newest 500 batches findable", async () => {
    const old = await createBookingBatch({ bookingDate: "2019-12-31", documentType: "incoming_invoice", reference: "ALT", lines: [] });
    await (await getDb()).execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
       INSERT INTO booking_batches (id, booking_date, document_type, status, created_at, posted_at)
       SELECT 'b' || i, '2026-01-15', 'reversal', 'posted', '2026-01-15T10:00:00Z', '2026-01-15T10:00:00Z' FROM n`,
    );
    page.view = await render(<DoubleEntryJournalPage />);
    await waitFor(() => page.view!.container.querySelector(`[data-batch-id="${old}"]`));
  });

  it("backs up before closing, refuses with an open checklist item and closes once all eight are ticked", async () => {
    const id = await createBookingBatch({
      bookingDate: "2026-02-10",
      documentType: "incoming_invoice",
      lines: [
        { account: "<b>1200</b>", side: "debit", amount: 10 },
        { account: "8400", side: "credit", amount: 10 },
      ],
    });
    await postBookingBatch(id);
    const [february] = await listAccountingPeriods();
    const items = await listPeriodChecklist(february.id);
    for (const item of items.slice(0, 7)) await setChecklistItem(item.id, true, "anna");
    const backups: string[] = [];
    page.db!.hook = async (command, args, next) => {
      if (command !== "create_sqlite_backup") return next();
      backups.push(String((args as { label: string }).label));
      return { path: "/tmp/x.db", bytes: 1 };
    };
    vi.spyOn(window, "prompt").mockReturnValue(null);
    page.view = await render(<AccountingPeriodsPage />);
    await settle();
    const { container } = page.view;
    await click(container.querySelector('[data-period-key="2026-02"]'));
    await waitFor(() => container.querySelector('[aria-label="Summen- und Saldenliste"] tbody tr'));
    expect(cells(container, "Summen- und Saldenliste")).toEqual([
      ["8400", "0,00 €", "10,00 €", "-10,00 €"],
      ["<b>1200</b>", "10,00 €", "0,00 €", "10,00 €"],
    ]);
    await click(buttonByText(container, "Periode abschließen"));
    await waitFor(() => note(container) === "Abschluss gesperrt: Checkliste ist noch nicht vollständig.");
    await click(container.querySelector('input[data-item-key="backup"]'));
    await waitFor(() => (container.querySelector('input[data-item-key="backup"]') as HTMLInputElement).checked);
    await click(buttonByText(container, "Periode abschließen"));
    await waitFor(() => note(container) === "Periode 2026-02 abgeschlossen.");
    expect(backups).toEqual(["pre-close-2026-02", "pre-close-2026-02"]);
    await waitFor(() => buttonByText(container, "Vortrag erstellen"));
    expect((container.querySelector('input[data-item-key="bank"]') as HTMLInputElement).disabled).toBe(true);
  });

  it("shows and exports no figures of another month while the chosen month's figures fail to load", async () => {
    for (const [date, amount] of [["2026-01-12", 10], ["2026-02-10", 20]] as const) {
      await postBookingBatch(
        await createBookingBatch({
          bookingDate: date,
          documentType: "incoming_invoice",
          lines: [
            { account: "4900", side: "debit", amount },
            { account: "1200", side: "credit", amount },
          ],
        }),
      );
    }
    const t = page.db!;
    const dialogs: string[] = [];
    t.hook = async (command, args, next) => {
      if (command === "plugin:dialog|save") {
        dialogs.push(path.basename((args as { options: { defaultPath: string } }).options.defaultPath));
        return null;
      }
      const { query, values } = args as { query?: string; values?: unknown[] };
      if (String(query ?? "").includes("GROUP BY l.account ORDER BY") && values?.[0] === "2026-02-01") throw "database is locked";
      return next();
    };
    page.view = await render(<AccountingPeriodsPage />);
    await settle();
    const { container } = page.view;
    await click(container.querySelector('[data-period-key="2026-01"]'));
    await waitFor(() => container.querySelector('[aria-label="Summen- und Saldenliste"] tbody tr'));
    expect(cells(container, "Summen- und Saldenliste")).toEqual([
      ["1200", "0,00 €", "10,00 €", "-10,00 €"],
      ["4900", "10,00 €", "0,00 €", "10,00 €"],
    ]);

    await click(container.querySelector('[data-period-key="2026-02"]'));
    await waitFor(() => container.querySelector('[role="alert"]')?.textContent?.startsWith("Periode konnte nicht geladen werden: "));
    expect(cells(container, "Summen- und Saldenliste")).toEqual([]);
    for (const label of ["CSV", "PDF/Drucken"]) {
      const button = buttonByText(container, label) as HTMLButtonElement;
      expect(button.disabled).toBe(true);
      await click(button);
    }
    await settle();
    expect(dialogs).toEqual([]);
  });

  it("saves the period's CSVs, PDF, journal and full backup and reports each outcome", async () => {
    const id = await createBookingBatch({
      bookingDate: "2026-02-10",
      documentType: "incoming_invoice",
      reference: "L-77",
      text: "Farbenwerk",
      lines: [
        { account: "4900", side: "debit", amount: 100 },
        { account: "70000", side: "credit", amount: 100, partyType: "creditor", partyId: "Farbenwerk" },
      ],
    });
    await postBookingBatch(id);
    const t = page.db!;
    const dialogs: string[] = [];
    let answers: (string | null)[] = [];
    let target = "";
    let failBatchRead = false;
    t.hook = async (command, args, next) => {
      if (command === "plugin:dialog|save") {
        dialogs.push(path.basename((args as { options: { defaultPath: string } }).options.defaultPath));
        const answer = answers.shift() ?? null;
        target = answer === null ? "" : path.join(t.root, answer);
        return answer === null ? null : target;
      }
      if (command === "plugin:fs|write_text_file") {
        fs.writeFileSync(target, args as unknown as Uint8Array);
        return null;
      }
      if (failBatchRead && String((args as { query?: string }).query ?? "").includes("WHERE status = 'posted' AND booking_date BETWEEN")) {
        throw "database is locked";
      }
      return next();
    };
    page.view = await render(<AccountingPeriodsPage />);
    await settle();
    const { container } = page.view;
    const info = () => container.querySelector(".info-message")?.textContent ?? "";
    const alert = () => container.querySelector('[role="alert"]')?.textContent ?? "";
    await click(container.querySelector('[data-period-key="2026-02"]'));
    await waitFor(() => container.querySelector('[aria-label="Summen- und Saldenliste"] tbody tr'));

    answers = ["a.csv", null];
    await click(buttonByText(container, "CSV"));
    await settle();
    expect(dialogs).toEqual(["SuSa-2026-02.csv", "Debitoren-2026-02.csv"]);
    expect(info()).toBe("");
    answers = ["a.csv", "b.csv", "c.csv"];
    await click(buttonByText(container, "CSV"));
    await waitFor(() => info() === "Summen-/Saldenliste, Debitoren und Kreditoren wurden als CSV gespeichert.");
    expect(fs.readFileSync(path.join(t.root, "c.csv"), "utf8")).toBe('\uFEFFKonto;Partner;Soll;Haben;Saldo\n"70000";"Farbenwerk";"0";"100";"-100"');

    answers = ["susa.pdf"];
    await click(buttonByText(container, "PDF/Drucken"));
    await waitFor(() => info() === "Summen- und Saldenliste wurde als PDF gespeichert.");
    expect(fs.readFileSync(path.join(t.root, "susa.pdf")).subarray(0, 5).toString("latin1")).toBe("%PDF-");

    answers = ["journal.csv"];
    await click(buttonByText(container, "Steuerberater-CSV"));
    await waitFor(() => info() === "Steuerberater-Journal wurde als CSV gespeichert.");
    expect(fs.readFileSync(path.join(t.root, "journal.csv"), "utf8").split("\n")).toHaveLength(3);
    failBatchRead = true;
    await click(buttonByText(container, "Steuerberater-CSV"));
    await waitFor(() => alert().startsWith("CSV-Export fehlgeschlagen: "));
    expect(alert()).toContain("database is locked");
    failBatchRead = false;

    answers = ["backup.json"];
    await click(buttonByText(container, "Vollbackup"));
    await waitFor(() => note(container).startsWith("SQLite-Vollbackup erstellt: "));
    expect(note(container)).toMatch(/^SQLite-Vollbackup erstellt: \/.+ · Buchhaltungs-JSON gespeichert\.$/);
    expect(JSON.parse(fs.readFileSync(path.join(t.root, "backup.json"), "utf8")).bookingBatches).toHaveLength(1);
    await click(buttonByText(container, "Vollbackup"));
    await waitFor(() => note(container).endsWith("Buchhaltungs-JSON nicht gespeichert."));
  });
});
