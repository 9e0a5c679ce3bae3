// @vitest-environment jsdom
import { spawnSync } from "node:child_process";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvokeImplementation, type InvokeArgs } from "../db/bridge";
import { openTestDatabase } from "../test/testDatabase";
import { buildListReportHtml, printListReport, saveListReportPdf, type ListReportColumn } from "./listReport";
import { checkPdf } from "../test/pdfTestSupport";

interface Customer {
  number: number;
  name: string;
  city: string | null;
  revenue: number;
}

const CUSTOMERS: Customer[] = [
  { number: 10001, name: "Müller <b>& Söhne</b>", city: "Kassel", revenue: 1234.5 },
  { number: 10002, name: 'Maler "Grün"', city: null, revenue: 0 },
];

const COLUMNS: ListReportColumn<Customer>[] = [
  { label: "Nr.", value: (row) => row.number, align: "right" },
  { label: "Name <Firma>", value: (row) => row.name },
  { label: "Ort", value: (row) => row.city, align: "left" },
  { label: "Umsatz", value: (row) => (row.revenue === 0 ? undefined : row.revenue.toFixed(2)), align: "right" },
];

function parse(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}

function cells(doc: Document, selector: string): Array<[string, string]> {
  return [...doc.querySelectorAll<HTMLElement>(selector)].map((cell) => [cell.textContent ?? "", cell.style.textAlign]);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 11, 10, 14, 5, 59));
});

afterEach(() => {
  vi.useRealTimers();
  setInvokeImplementation(null);
});

describe("buildListReportHtml", () => {
  it("lays out header, table and footer with every value escaped and aligned", () => {
    const html = buildListReportHtml("Kunden <Liste>", CUSTOMERS, COLUMNS);
    expect(html.startsWith("<!doctype html>")).toBe(true);
    expect(html).toContain('<meta charset="utf-8">');
    expect(html).not.toContain("<b>");
    expect(html).toContain("Müller &lt;b&gt;&amp; Söhne&lt;/b&gt;");

    const doc = parse(html);
    expect(doc.title).toBe("Kunden <Liste>");
    expect(doc.querySelector(".list-header h1")?.textContent).toBe("Kunden <Liste>");
    expect(doc.querySelector(".list-info")?.innerHTML).toBe("2 Einträge<br>Erstellt: 10.12.2026, 14:05");
    expect(cells(doc, "thead tr th")).toEqual([
      ["Nr.", "right"],
      ["Name <Firma>", "left"],
      ["Ort", "left"],
      ["Umsatz", "right"],
    ]);
    expect(doc.querySelectorAll("tbody tr")).toHaveLength(2);
    expect(cells(doc, "tbody tr:nth-child(1) td")).toEqual([
      ["10001", "right"],
      ["Müller <b>& Söhne</b>", "left"],
      ["Kassel", "left"],
      ["1234.50", "right"],
    ]);
    // null and undefined print as empty cells.
    expect(cells(doc, "tbody tr:nth-child(2) td")).toEqual([
      ["10002", "right"],
      ['Maler "Grün"', "left"],
      ["", "left"],
      ["", "right"],
    ]);
    expect([...doc.querySelectorAll(".list-footer > *")].map((part) => part.textContent)).toEqual([
      "Lasuro-Ruvuva",
      "Kunden <Liste>",
    ]);
    // The footer follows the table once, after it.
    expect(doc.body.lastElementChild?.className).toBe("list-footer");
  });

  it("sets the landscape page and repeats the heading row on every page", () => {
    const style = parse(buildListReportHtml("Liste", [], COLUMNS)).querySelector("style")?.textContent ?? "";
    expect(style).toMatch(/@page\s*{\s*size:\s*A4 landscape;\s*margin:\s*12mm;\s*}/);
    expect(style).toMatch(/thead\s*{\s*display:\s*table-header-group;\s*}/);
    expect(style).toMatch(/tbody tr:nth-child\(even\)\s*{\s*background:\s*#f9fafb;\s*}/);
  });

  it.each([
    [0, "0 Einträge"],
    [1234, "1.234 Einträge"],
  ])("counts %i rows in German number form", (count, text) => {
    const rows = Array.from({ length: count }, (_, index) => ({ index }));
    const doc = parse(buildListReportHtml("Liste", rows, [{ label: "Nr.", value: (row) => row.index }]));
    expect(doc.querySelector(".list-info")?.textContent).toBe(`${text}Erstellt: 10.12.2026, 14:05`);
    expect(doc.querySelectorAll("tbody tr")).toHaveLength(count);
  });
});

describe("printListReport", () => {
  function fakeHost(answer: () => unknown) {
    const sent: Array<{ command: string; args: InvokeArgs }> = [];
    setInvokeImplementation(async (command, args) => {
      sent.push({ command, args });
      return answer();
    });
    return sent;
  }

  it("prints the report on the printer in landscape with one copy by default", async () => {
    const sent = fakeHost(() => "request id is Buero-17 (1 file(s))");
    await expect(printListReport("Büro", "Kundenliste", CUSTOMERS, COLUMNS)).resolves.toBe("request id is Buero-17 (1 file(s))");
    expect(sent).toEqual([
      {
        command: "print_html",
        args: {
          printer: "Büro",
          html: buildListReportHtml("Kundenliste", CUSTOMERS, COLUMNS),
          copies: 1,
          orientation: "landscape",
          options: {},
        },
      },
    ]);
  });

  it("passes copies, orientation and options through", async () => {
    const sent = fakeHost(() => "ok");
    await printListReport("Büro", "Projektliste", CUSTOMERS, COLUMNS, 2, "portrait", { Duplex: "None" });
    expect(sent[0].args).toMatchObject({ copies: 2, orientation: "portrait", options: { Duplex: "None" } });
  });

  it.each([
    ["an empty printer name", "", CUSTOMERS, "Bitte einen Drucker auswählen."],
    ["a printer name of blanks", "  \t", CUSTOMERS, "Bitte einen Drucker auswählen."],
    ["an empty list", "Büro", [], "Die Liste enthält keine Einträge."],
  ])("refuses %s before anything is converted", async (_name, printer, rows, message) => {
    const sent = fakeHost(() => "ok");
    await expect(printListReport(printer, "Liste", rows, COLUMNS)).rejects.toBe(message);
    expect(sent).toEqual([]);
  });

  it("passes the print command's failure on unchanged", async () => {
    fakeHost(() => {
      throw "CUPS-Druckauftrag fehlgeschlagen: lp: Error - no default destination available.";
    });
    await expect(printListReport("Büro", "Liste", CUSTOMERS, COLUMNS)).rejects.toBe(
      "CUPS-Druckauftrag fehlgeschlagen: lp: Error - no default destination available.",
    );
  });
});

describe("saveListReportPdf", () => {
  it("saves even an empty list, through the PDF dialog and the converter", async () => {
    const db = await openTestDatabase({ migrate: true });
    try {
      db.calls.length = 0;
      db.hook = async (command, _args, next) => {
        if (command === "plugin:dialog|save") return "/home/maler/PDF/projektliste.pdf";
        if (command === "export_html_pdf") return "/home/maler/PDF/projektliste.pdf";
        return next();
      };
      await expect(saveListReportPdf("projektliste.pdf", "Projektliste", [], COLUMNS)).resolves.toBe(true);
      const own = db.calls.filter((call) => !call.command.startsWith("plugin:sql|"));
      expect(own.map((call) => call.command)).toEqual(["plugin:dialog|save", "export_html_pdf"]);
      expect(own[0].args).toEqual({ options: { defaultPath: "projektliste.pdf", filters: [{ name: "PDF-Datei", extensions: ["pdf"] }] } });
      const exported = own[1].args as { html: string; outputPdf: string };
      expect(exported.outputPdf).toBe("/home/maler/PDF/projektliste.pdf");
      expect(exported.html).toBe(buildListReportHtml("Projektliste", [], COLUMNS));
      expect(parse(exported.html).querySelector(".list-info")?.textContent).toBe("0 EinträgeErstellt: 10.12.2026, 14:05");
    } finally {
      db.dispose();
    }
  });

  it("comes out of the real converter as landscape A4 with the markup printed literally", async () => {
    const db = await openTestDatabase({ migrate: true });
    try {
      const out = path.join(db.root, "kundenliste.pdf");
      db.hook = async (command, _args, next) => (command === "plugin:dialog|save" ? out : next());
      await expect(saveListReportPdf("kundenliste.pdf", "Kundenliste", CUSTOMERS, COLUMNS)).resolves.toBe(true);
      const info = checkPdf(out);
      expect(info).toMatch(/^Page size:\s+841\.89 x 595\.276 pts \(A4\)/m);
      const text = spawnSync("pdftotext", ["-layout", out, "-"], { encoding: "utf8" }).stdout;
      expect(text).toContain("Müller <b>& Söhne</b>");
      expect(text).toMatch(/2 Einträge/);
      expect(text).toMatch(/Lasuro-Ruvuva\s+Kundenliste/);
    } finally {
      db.dispose();
    }
  });

  it("wraps a word longer than its column instead of pushing the last columns off the page", async () => {
    const db = await openTestDatabase({ migrate: true });
    try {
      const out = path.join(db.root, "lang.pdf");
      const longName = `Malerbetrieb${"x".repeat(300)}Ende`;
      db.hook = async (command, _args, next) => (command === "plugin:dialog|save" ? out : next());
      await expect(saveListReportPdf("lang.pdf", "Kundenliste", [{ ...CUSTOMERS[0], name: longName }], COLUMNS)).resolves.toBe(true);
      const text = spawnSync("pdftotext", ["-layout", out, "-"], { encoding: "utf8" }).stdout;
      expect(text).toMatch(/Kassel\s+1234\.50/);
      const reading = spawnSync("pdftotext", [out, "-"], { encoding: "utf8" }).stdout;
      expect(reading.replace(/\s+/g, "")).toContain(longName);
    } finally {
      db.dispose();
    }
  });
});
