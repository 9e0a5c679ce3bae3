import fs from "node:fs";
import path from "node:path";
import { resolveObjectURL } from "node:buffer";
import { afterEach, describe, expect, it } from "vitest";
import { setPdfOutputFolder } from "../db/companySettings";
import { openTestDatabase, type TestDatabase } from "../test/testDatabase";
import { choosePdfPath, exportHtmlPdf, exportJournalPdf, pdfDefaultPath, previewPdfUrl, savePdfDialog } from "./pdfExportBridge";
import { checkPdf, checkPdfBytes } from "../test/pdfTestSupport";

// The settings come from a real database and the conversions from the real
// native commands; the test answers only the save dialog itself.

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

const DOCUMENT = `<!doctype html><html><head><meta charset="utf-8"><title>Rechnung</title></head>
<body><h1>Rechnung Nr. 1001</h1><p>Malerbetrieb Grüner &amp; Söhne</p></body></html>`;

// Opens a database whose save dialogs answer from `answers` and whose
// native commands may be replaced by `native` (else they really run).
async function withDialogs(
  answers: Array<string | null | Error>,
  native?: (command: string) => Promise<unknown>,
): Promise<TestDatabase> {
  const db = await openTestDatabase({ migrate: true });
  db.calls.length = 0;
  db.hook = async (command, _args, next) => {
    if (command === "plugin:dialog|save") {
      const answer = answers.shift();
      if (answer instanceof Error) throw answer.message;
      return answer ?? null;
    }
    if (native && !command.startsWith("plugin:")) return native(command);
    return next();
  };
  return db;
}

function sentOwnCommands(db: TestDatabase) {
  return db.calls.filter((call) => !call.command.startsWith("plugin:sql|"));
}

describe("default path of the PDF save dialog", () => {
  it.each([
    ["", "Rechnung-1001.pdf", "Rechnung-1001.pdf"],
    ["/home/user/PDF", "Rechnung-1001.pdf", "/home/user/PDF/Rechnung-1001.pdf"],
    ["/home/user/PDF/", "Rechnung-1001.pdf", "/home/user/PDF/Rechnung-1001.pdf"],
    ["/home/user/PDF//", "a.pdf", "/home/user/PDF//a.pdf"],
    ["C:\\Belege\\", "a.pdf", "C:\\Belege/a.pdf"],
  ])("folder %j and name %j give %j", (folder, name, expected) => {
    expect(pdfDefaultPath(folder, name)).toBe(expected);
  });
});

describe("savePdfDialog", () => {
  it("starts the dialog in the PDF folder and writes the chosen file through the native converter", async () => {
    const answers: string[] = [];
    t = await withDialogs(answers);
    // A folder that does not exist yet and an upper-case extension.
    const out = path.join(t.root, "Ausgabe", "neu", "Rechnung-1001.PDF");
    answers.push(out);
    await setPdfOutputFolder("/home/user/PDF/");

    await expect(savePdfDialog("Rechnung-1001.pdf", DOCUMENT)).resolves.toBe(true);

    expect(sentOwnCommands(t)).toEqual([
      {
        command: "plugin:dialog|save",
        args: { options: { defaultPath: "/home/user/PDF/Rechnung-1001.pdf", filters: [{ name: "PDF-Datei", extensions: ["pdf"] }] } },
      },
      { command: "export_html_pdf", args: { html: DOCUMENT, outputPdf: out } },
    ]);
    expect(fs.readFileSync(out).subarray(0, 5).toString("latin1")).toBe("%PDF-");
    expect(checkPdf(out)).toMatch(/^Pages:\s+1$/m);
  });

  it("proposes the bare file name when no PDF folder is set", async () => {
    t = await withDialogs([null]);
    await choosePdfPath("angebotsliste.pdf");
    expect(sentOwnCommands(t)[0].args).toEqual({
      options: { defaultPath: "angebotsliste.pdf", filters: [{ name: "PDF-Datei", extensions: ["pdf"] }] },
    });
  });

  it("does nothing more when the dialog is cancelled", async () => {
    t = await withDialogs([null]);
    await expect(savePdfDialog("Rechnung-1001.pdf", DOCUMENT)).resolves.toBe(false);
    expect(sentOwnCommands(t).map((call) => call.command)).toEqual(["plugin:dialog|save"]);
  });

  it("rejects with the converter's text when the target is no PDF file", async () => {
    const answers: string[] = [];
    t = await withDialogs(answers);
    const out = path.join(t.root, "Rechnung-1001.txt");
    answers.push(out);
    await expect(savePdfDialog("Rechnung-1001.pdf", DOCUMENT)).rejects.toBe("Das Ausgabeziel muss eine PDF-Datei sein.");
    expect(fs.existsSync(out)).toBe(false);
  });

  it("rejects with the dialog's failure and converts nothing", async () => {
    t = await withDialogs([new Error("Dialog konnte nicht geöffnet werden.")]);
    await expect(savePdfDialog("a.pdf", DOCUMENT)).rejects.toBe("Dialog konnte nicht geöffnet werden.");
    expect(sentOwnCommands(t).map((call) => call.command)).toEqual(["plugin:dialog|save"]);
  });
});

describe("targets of the native PDF exports", () => {
  const notChosen = (target: string) =>
    `Der Speicherort '${target}' wurde nicht im Speichern-Dialog gewählt und liegt nicht im PDF-Ordner. ` +
    "Bitte den Speicherort im Speichern-Dialog wählen.";

  it.each([
    ["export_html_pdf", exportHtmlPdf],
    ["export_journal_pdf", exportJournalPdf],
  ])("%s writes into the PDF folder of the settings and refuses other paths the dialog did not answer", async (_name, exportPdf) => {
    t = await withDialogs([]);
    const folder = path.join(t.root, "PDF");
    await setPdfOutputFolder(`${folder}/`);
    const inside = path.join(folder, "Berichte", "auswertungen.pdf");
    await expect(exportPdf(DOCUMENT, inside)).resolves.toBe(inside);
    expect(checkPdf(inside)).toMatch(/^Pages:\s+1$/m);

    const outside = path.join(t.root, "Fremd", "auswertungen.pdf");
    await expect(exportPdf(DOCUMENT, outside)).rejects.toBe(notChosen(outside));
    expect(fs.existsSync(path.dirname(outside))).toBe(false);
    await expect(exportPdf(DOCUMENT, "auswertungen.pdf")).rejects.toBe(
      "Der Speicherort 'auswertungen.pdf' ist kein vollständiger Pfad. Bitte den Speicherort im Speichern-Dialog wählen.",
    );
  });
});

describe("previewPdfUrl", () => {
  it("turns the native preview's bytes into a blob URL of type application/pdf", async () => {
    t = await withDialogs([]);
    const url = await previewPdfUrl(DOCUMENT);
    try {
      expect(url).toMatch(/^blob:/);
      const blob = resolveObjectURL(url);
      expect(blob?.type).toBe("application/pdf");
      const bytes = Buffer.from(await blob!.arrayBuffer());
      expect(bytes.subarray(0, 5).toString("latin1")).toBe("%PDF-");
      expect(checkPdfBytes(bytes).text).toContain("Malerbetrieb Grüner & Söhne");
      expect(sentOwnCommands(t)).toEqual([{ command: "preview_html_pdf", args: { html: DOCUMENT } }]);
    } finally {
      URL.revokeObjectURL(url);
    }
  });

  it("keeps every byte value as it came from the host", async () => {
    const answer = [0x25, 0x50, 0x44, 0x46, 0x00, 0x7f, 0x80, 0xff];
    t = await withDialogs([], async () => answer);
    const url = await previewPdfUrl(DOCUMENT);
    try {
      expect([...new Uint8Array(await resolveObjectURL(url)!.arrayBuffer())]).toEqual(answer);
    } finally {
      URL.revokeObjectURL(url);
    }
  });

  it("rejects with the host's text, for example while a restart is required", async () => {
    const refusal = "Nach der Datenwiederherstellung ist ein Neustart von Lasuro-Ruvuva erforderlich.";
    t = await withDialogs([], async () => {
      throw refusal;
    });
    await expect(previewPdfUrl(DOCUMENT)).rejects.toBe(refusal);
  });
});
