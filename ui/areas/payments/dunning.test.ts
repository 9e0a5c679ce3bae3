// @vitest-environment jsdom
import fs from "node:fs";
import path from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { ensurePaymentAndDunningTables } from "../../db/ensureTables";
import { setLetterheadHtml } from "../../documents/documentSettingsStore";
import { seedCompany } from "../../test/documentFixtures";
import { invokeNativeAsync } from "../../test/nativeCliAsync";
import { checkPdfBytes } from "../../test/pdfTestSupport";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { listInvoiceAudit } from "../invoices/invoiceAudit";
import {
  DUNNING_ALREADY_RECORDED_TEXT,
  DUNNING_DATE_TEXT,
  DUNNING_DUPLICATES_TEXT,
  DUNNING_FEE_TEXT,
  DUNNING_LEVEL_TEXT,
  buildDunningLetterHtml,
  dunningFormError,
  dunningLetterFileName,
  getDunningSettings,
  isValidDunningFee,
  isValidDunningLevel,
  isValidIsoDate,
  listDunningEntries,
  recordDunning,
  saveDunningLetterPdf,
  suggestDunningLevel,
} from "./dunning";

// Real SQLite, the Berlin clock with its two changes a year, and the letter
// through the real converter, read back with poppler.

const previousTz = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "Europe/Berlin";
});
afterAll(() => {
  process.env.TZ = previousTz;
});

let t: TestDatabase | null = null;
afterEach(() => {
  vi.useRealTimers();
  t?.dispose();
  t = null;
});

async function open(): Promise<TestDatabase> {
  t = await openTestDatabase({ migrate: true });
  return t;
}

describe("dunning settings and the level rule", () => {
  it("reads the defaults of a fresh database", async () => {
    await open();
    expect(await getDunningSettings()).toEqual({
      id: 1,
      payment_days: 14,
      reminder1_days: 7,
      reminder2_days: 14,
      reminder3_days: 21,
      reminder1_fee: 0,
      reminder2_fee: 5,
      reminder3_fee: 10,
    });
  });

  // Local Berlin wall-clock times; the due day ends at 23:59:59 local.
  const cases: { name: string; due: string | null; reached: number; now: string; level: number }[] = [
    { name: "6 days 23 hours", due: "2026-03-01", reached: 0, now: "2026-03-08T22:59:59", level: 0 },
    { name: "7 full days", due: "2026-03-01", reached: 0, now: "2026-03-08T23:59:59", level: 1 },
    { name: "seven calendar days back, read at noon", due: "2026-06-03", reached: 0, now: "2026-06-10T12:00:00", level: 0 },
    { name: "spring change, one second short", due: "2026-03-24", reached: 0, now: "2026-04-01T00:59:58", level: 0 },
    { name: "spring change, the millisecond rule", due: "2026-03-24", reached: 0, now: "2026-04-01T00:59:59", level: 1 },
    { name: "autumn change, one second short", due: "2026-10-20", reached: 0, now: "2026-10-27T22:59:58", level: 0 },
    { name: "autumn change, the millisecond rule", due: "2026-10-20", reached: 0, now: "2026-10-27T22:59:59", level: 1 },
    { name: "level 2 reached, 25 days", due: "2026-03-01", reached: 2, now: "2026-03-26T23:59:59", level: 3 },
    { name: "level 3 reached", due: "2026-03-01", reached: 3, now: "2026-04-30T12:00:00", level: 0 },
    { name: "30 days without entry skips to 3", due: "2026-03-01", reached: 0, now: "2026-03-31T23:59:59", level: 3 },
    { name: "level 1 reached, 14 days", due: "2026-03-01", reached: 1, now: "2026-03-15T23:59:59", level: 2 },
    { name: "no due date", due: null, reached: 0, now: "2026-12-31T12:00:00", level: 0 },
  ];

  it.each(cases)("$name → $level", async ({ due, reached, now, level }) => {
    await open();
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(now));
    expect(await suggestDunningLevel(due, reached)).toBe(level);
  });

  it("follows edited settings", async () => {
    await open();
    const db = await getDb();
    await getDunningSettings();
    await db.execute("UPDATE dunning_settings SET reminder1_days = 3 WHERE id = 1");
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-04T23:59:59"));
    expect(await suggestDunningLevel("2026-03-01", 0)).toBe(1);
  });
});

describe("protocol of dunning levels", () => {
  it("records, lists newest first, writes the audit line and refuses the same level and date", async () => {
    await open();
    await recordDunning("inv-1", 1, "2026-03-10", 0, "");
    await recordDunning("inv-1", 2, "2026-03-20", 5, "per Post");
    await expect(recordDunning("inv-1", 1, "2026-03-10", 0, "")).rejects.toThrow(DUNNING_ALREADY_RECORDED_TEXT);
    await recordDunning("inv-1", 1, "2026-03-11", 0, "");

    const entries = await listDunningEntries("inv-1");
    expect(entries.map((e) => [e.level, e.dunningDate, e.fee, e.note])).toEqual([
      [2, "2026-03-20", 5, "per Post"],
      [1, "2026-03-11", 0, ""],
      [1, "2026-03-10", 0, ""],
    ]);
    expect(entries[0].createdAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    const audit = await listInvoiceAudit("inv-1");
    expect(audit.map((a) => [a.action, a.title, a.details]).sort()).toEqual([
      ["dunning", "Mahnung erfasst", "Mahnstufe 1 vom 2026-03-10"],
      ["dunning", "Mahnung erfasst", "Mahnstufe 1 vom 2026-03-11"],
      ["dunning", "Mahnung erfasst", "Mahnstufe 2 vom 2026-03-20"],
    ]);
  });

  it("refuses every recording while duplicates exist, and creates no index", async () => {
    await open();
    const db = await getDb();
    await ensurePaymentAndDunningTables(db);
    for (const id of ["d-1", "d-2"]) {
      await db.execute(
        "INSERT INTO dunning_entries (id, invoice_id, level, dunning_date, fee, note, created_at) VALUES ($1, 'inv-9', 1, '2026-03-10', 0, '', '2026-03-10T08:00:00.000Z')",
        [id],
      );
    }
    await expect(recordDunning("inv-other", 3, "2026-04-01", 10, "")).rejects.toThrow(DUNNING_DUPLICATES_TEXT);
    const index = await db.select<{ n: number }>(
      "SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'idx_dunning_entries_invoice_level_date'",
    );
    expect(index[0].n).toBe(0);
    expect(await listDunningEntries("inv-other")).toEqual([]);
  });

  it("keeps the entry when the audit line cannot be written", async () => {
    await open();
    const db = await getDb();
    await recordDunning("inv-1", 1, "2026-03-01", 0, "");
    await db.execute(
      "CREATE TRIGGER no_audit BEFORE INSERT ON invoice_audit_log BEGIN SELECT RAISE(ABORT, 'kein Protokoll'); END",
    );
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await recordDunning("inv-1", 2, "2026-03-15", 5, "");
    quiet.mockRestore();
    expect((await listDunningEntries("inv-1")).map((e) => e.level)).toEqual([2, 1]);
  });
});

describe("validators of the dunning form", () => {
  it.each([
    [{ level: "1", dunningDate: "2026-03-01", fee: "" }, null],
    [{ level: "3", dunningDate: "2026-03-01", fee: "10" }, null],
    [{ level: "1", dunningDate: "2026-03-01", fee: "-1" }, DUNNING_FEE_TEXT],
    [{ level: "1", dunningDate: "2026-03-01", fee: "abc" }, DUNNING_FEE_TEXT],
    [{ level: "1", dunningDate: "2026-02-30", fee: "0" }, DUNNING_DATE_TEXT],
    [{ level: "1", dunningDate: "01.03.2026", fee: "0" }, DUNNING_DATE_TEXT],
    [{ level: "4", dunningDate: "2026-03-01", fee: "0" }, DUNNING_LEVEL_TEXT],
    [{ level: "1.5", dunningDate: "2026-03-01", fee: "0" }, DUNNING_LEVEL_TEXT],
    // the fee is checked first, the level last
    [{ level: "4", dunningDate: "2026-02-30", fee: "-1" }, DUNNING_FEE_TEXT],
    [{ level: "4", dunningDate: "2026-02-30", fee: "0" }, DUNNING_DATE_TEXT],
  ])("%o → %s", (form, message) => {
    expect(dunningFormError(form)).toBe(message);
  });

  it("answers single values", () => {
    expect([isValidDunningFee(""), isValidDunningFee(0), isValidDunningFee(Number.NaN)]).toEqual([true, true, false]);
    expect([isValidIsoDate("2024-02-29"), isValidIsoDate("2025-02-29"), isValidIsoDate("")]).toEqual([true, false, false]);
    expect([isValidDunningLevel(2), isValidDunningLevel(0), isValidDunningLevel("")]).toEqual([true, false, false]);
  });
});

const RECEIVABLE = { invoiceNumber: 1005, customerName: "Müller <GmbH> & Co", dueDate: "2026-03-15", openAmount: 100 };

function letter(fields: Partial<Parameters<typeof buildDunningLetterHtml>[0]> = {}) {
  return buildDunningLetterHtml({
    receivable: RECEIVABLE,
    level: 2,
    fee: 0,
    dunningDate: "2026-04-01",
    note: "",
    letterheadHtml: "<div class=\"lh\">Briefkopf <b>fett</b></div>",
    footerHtml: "<footer>Fuß</footer>",
    senderName: "Malerbetrieb Grün",
    ...fields,
  });
}

describe("the dunning letter", () => {
  it("names its file by title and invoice number", () => {
    expect(dunningLetterFileName(1, 1005)).toBe("Zahlungserinnerung-Rechnung-1005.pdf");
    expect(dunningLetterFileName(2, 1005)).toBe("2-Mahnung-Rechnung-1005.pdf");
    expect(dunningLetterFileName(3, " RE/2026 -- 7 ")).toBe("3-Mahnung-Rechnung-RE-2026-7.pdf");
    expect(dunningLetterFileName(3, "///")).toBe("3-Mahnung-Rechnung-Rechnung.pdf");
  });

  it("inserts the letterhead unchanged and escapes the record's text", () => {
    const html = letter({ note: "<script>x</script>" });
    expect(html).toContain("<div class=\"lh\">Briefkopf <b>fett</b></div>");
    expect(html).toContain("<footer>Fuß</footer>");
    expect(html).toContain("Müller &lt;GmbH&gt; &amp; Co");
    expect(html).toContain("<strong>Notiz:</strong> &lt;script&gt;x&lt;/script&gt;");
    expect(html).not.toContain("<script>");
    expect(html).toContain("<title>2. Mahnung – Rechnung 1005</title>");
  });

  it("shows fee and total only with a fee, and no note of blanks", () => {
    const without = letter({ fee: 0, note: "   " });
    expect(without).not.toContain("Mahngebühr");
    expect(without).not.toContain("Gesamtforderung");
    expect(without).not.toContain("Notiz:");
    const withFee = letter({ fee: 5 });
    expect(withFee).toContain("Mahngebühr: 5,00\u00a0€");
    expect(withFee).toContain("Gesamtforderung: 105,00\u00a0€");
  });

  it("is signed by the firm, by the program only without a firm name", () => {
    expect(letter().match(/Malerbetrieb Grün/g)).toHaveLength(2);
    const unnamed = letter({ senderName: "  " });
    expect(unnamed.match(/Lasuro-Ruvuva/g)).toHaveLength(2);
  });

  it("is saved through the dialog as a PDF that reads right", async () => {
    const db = await open();
    await seedCompany();
    await setLetterheadHtml("<p>Briefkopf Farbweg 7</p>");
    const target = path.join(db.root, "mahnung.pdf");
    const proposed: string[] = [];
    db.hook = async (command, args, next) => {
      if (command === "plugin:dialog|save") {
        proposed.push(String((args as { options?: { defaultPath?: string } }).options?.defaultPath ?? ""));
        return target;
      }
      if (command === "export_html_pdf") return invokeNativeAsync(command, args, db.env, [target]);
      return next();
    };
    expect(await saveDunningLetterPdf({ ...RECEIVABLE, openAmount: 250 }, 3, 10, "2026-04-20", "")).toBe(true);
    expect(proposed[0]).toMatch(/3-Mahnung-Rechnung-1005\.pdf$/);
    const { text } = checkPdfBytes(fs.readFileSync(target));
    const flat = text.replace(/\s+/g, " ");
    for (const expected of ["3. Mahnung", "Mahngebühr: 10,00 €", "Gesamtforderung: 260,00 €", "Briefkopf Farbweg 7", "Malerbetrieb Grün & Söhne"]) {
      expect(flat).toContain(expected);
    }
    expect(flat).not.toContain("Lasuro-Ruvuva");
  }, 60000);

  it("keeps the letter whole under a broken letterhead", async () => {
    const db = await open();
    await setLetterheadHtml("<p>Briefkopf Farbweg 7</p><!-- nicht geschlossen");
    let sent = "";
    db.hook = async (command, args, next) => {
      if (command === "plugin:dialog|save") return "/home/maler/mahnung.pdf";
      if (command === "export_html_pdf") return (sent = (args as { html: string }).html), "/home/maler/mahnung.pdf";
      return next();
    };
    expect(await saveDunningLetterPdf(RECEIVABLE, 2, 5, "2026-04-20", "")).toBe(true);
    const shown = new DOMParser().parseFromString(sent, "text/html").body.textContent ?? "";
    for (const expected of ["Briefkopf Farbweg 7", "2. Mahnung", "Rechnung Nr.: 1005", "Gesamtforderung: 105,00"]) {
      expect(shown).toContain(expected);
    }
  });

  it("answers false when the dialog is cancelled", async () => {
    const db = await open();
    db.hook = async (command, _args, next) => (command === "plugin:dialog|save" ? null : next());
    expect(await saveDunningLetterPdf(RECEIVABLE, 1, 0, "2026-04-20", "")).toBe(false);
  });
});
