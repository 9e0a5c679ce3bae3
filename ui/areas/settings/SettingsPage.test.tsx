// @vitest-environment jsdom
import type { Editor } from "@tiptap/core";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { emptyCompanySettings } from "../../app/AppRoot";
import type { CompanySettings } from "../../db/companySettings";
import { getPrintAlignment, savePrintAlignment, setLetterheadHtml } from "../../documents/documentSettingsStore";
import { getSetting } from "../../db/settings";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { leaveAnswering } from "../../test/leavingHarness";
import { callQuery } from "../../test/testDatabase";
import { setUpPageTests } from "../../test/pageTestSetup";
import { SettingsPage } from "./SettingsPage";

const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==";

const COMPANY: CompanySettings = emptyCompanySettings;

const page = setUpPageTests();

type Flagged = Window & { hostileRan?: number };

// Answers the dialog, file and printer commands; everything else reaches the
// real database and the real native commands.
function answerSeams(fileBytes: Uint8Array | null, printed: string[] = []) {
  page.db!.hook = async (command, args, next) => {
    if (command === "plugin:dialog|open") return fileBytes ? "/tmp/briefkopf.html" : null;
    if (command === "plugin:fs|read_file") return fileBytes;
    if (command === "list_printers") return ["Testdrucker"];
    if (command === "print_html") {
      printed.push(String((args as { html: string }).html));
      return "request id is Testdrucker-1";
    }
    return next();
  };
}

async function renderPage(onCompanySettingsChange = vi.fn(), settingsLoaded = true) {
  page.view = await render(
    <SettingsPage
      settingsLoaded={settingsLoaded}
      letterheadMode="digital"
      onLetterheadModeChange={vi.fn()}
      companyLogoPath=""
      onCompanyLogoChange={vi.fn()}
      footerText=""
      onFooterTextChange={vi.fn()}
      companySettings={COMPANY}
      onCompanySettingsChange={onCompanySettingsChange}
    />,
  );
  await settle(10);
  return page.view.container;
}

const letterheadLine = (root: HTMLElement) => root.querySelector(".letterhead-message")?.textContent ?? "";
const alignmentLine = (root: HTMLElement) => root.querySelector(".alignment-message")?.textContent ?? "";

describe("settings page", () => {
  it("locks the firm's data, logo, footer and letterhead mode when the start-up could not read them", async () => {
    answerSeams(null);
    const root = await renderPage(vi.fn(), false);
    expect(root.querySelector(".error-box")?.textContent).toBe(
      "Firmendaten, Briefkopf-Grafik, Fußzeile und Briefpapier-Auswahl konnten beim Start nicht geladen werden. Sie sind gesperrt, damit die gespeicherten Werte nicht mit leeren Feldern überschrieben werden. Bitte Lasuro-Ruvuva neu starten.",
    );
    const locked = [
      fieldByLabel(root, "Firmenname"),
      fieldByLabel(root, "IBAN"),
      fieldByLabel(root, "Standard-Mehrwertsteuer (%)"),
      fieldByLabel(root, "Bankverbindung / Fußzeile"),
      fieldByLabel(root, "Briefkopf Grafik"),
      ...root.querySelectorAll<HTMLInputElement>('input[name="letterhead-mode"]'),
    ] as HTMLInputElement[];
    expect(locked.map((control) => control.disabled)).toEqual(Array(7).fill(true));
    // The letterhead HTML and the print alignment are read by the page itself.
    expect((buttonByText(root, "HTML-Datei auswählen") as HTMLButtonElement).disabled).toBe(false);

    page.view!.unmount();
    const open = await renderPage(vi.fn(), true);
    expect(open.querySelector(".settings-card > .error-box")).toBeNull();
    expect((fieldByLabel(open, "Firmenname") as HTMLInputElement).disabled).toBe(false);
  });

  it("previews a hostile letterhead file in a sandboxed frame: no script runs, no bridge call, pictures kept", async () => {
    const hostile = `<p>Malerbetrieb Kern</p><img src="${PIXEL}" width="80" onerror="window.hostileRan=1"><img src=x onerror="window.hostileRan=2"><svg onload="window.hostileRan=3"></svg><script>window.hostileRan=4</script>`;
    answerSeams(new TextEncoder().encode(hostile));
    const root = await renderPage();
    await click(buttonByText(root, "HTML-Datei auswählen"));
    await waitFor(() => letterheadLine(root) === "HTML-Briefkopf gespeichert.");
    await settle(10);
    const callsAfterLoad = page.db!.calls.length;
    await settle(10);
    // Nothing reached the bridge once the file was stored and shown.
    expect(page.db!.calls.length).toBe(callsAfterLoad);

    // Stored exactly as read: the printed letterhead is the file.
    expect(await getSetting("letterhead_html", "")).toBe(hostile);
    const frame = root.querySelector<HTMLIFrameElement>("iframe.letterhead-preview-frame")!;
    expect(frame.getAttribute("sandbox")).toBe("");
    const srcdoc = frame.getAttribute("srcdoc") ?? "";
    expect(srcdoc).toContain("Malerbetrieb Kern");
    expect(srcdoc).toContain(`src="${PIXEL}"`);
    expect(srcdoc).not.toMatch(/onerror|onload|<script|<svg/i);
    // The live page holds no element of the file that could run script.
    expect(document.querySelector("[onerror], [onload], script, svg")).toBeNull();
    expect((window as Flagged).hostileRan).toBeUndefined();
    // The editor shows the file through its own parser, picture included.
    await waitFor(() => root.querySelector(".letterhead-resizable-image img"));
    expect(root.querySelector(".letterhead-resizable-image img")?.getAttribute("src")).toBe(PIXEL);
  });

  it("refuses a letterhead file that is not UTF-8 and keeps the stored one", async () => {
    answerSeams(new Uint8Array([0x3c, 0x70, 0x3e, 0xe4, 0x3c, 0x2f, 0x70, 0x3e]));
    const root = await renderPage();
    await click(buttonByText(root, "HTML-Datei auswählen"));
    await waitFor(() => letterheadLine(root).startsWith("HTML-Briefkopf konnte nicht geladen werden: "));
    expect(letterheadLine(root)).toBe("HTML-Briefkopf konnte nicht geladen werden: Die Datei ist nicht UTF-8-kodiert.");
    expect(await getSetting("letterhead_html", "")).toBe("");
  });

  it("saves the editor's letterhead and reports characters and pictures of the stored HTML", async () => {
    const two = `<p>Kopf <img src="${PIXEL}" width="40"> <img src="${PIXEL}" data-offset-x="-15"></p>`;
    answerSeams(new TextEncoder().encode(two));
    const root = await renderPage();
    await click(buttonByText(root, "HTML-Datei auswählen"));
    await waitFor(() => letterheadLine(root) === "HTML-Briefkopf gespeichert.");
    await waitFor(() => root.querySelectorAll(".letterhead-editor .letterhead-resizable-image img").length === 2);
    await click(buttonByText(root, "Briefkopf speichern"));
    await waitFor(() => letterheadLine(root).startsWith("Briefkopf gespeichert"));
    const stored = await getSetting("letterhead_html", "");
    expect(letterheadLine(root)).toBe(`Briefkopf gespeichert · HTML: ${stored.length} Zeichen · Bilder: 2`);
    expect(stored).toContain('data-offset-x="-15"');
    expect(stored).toContain('width="40"');
  });

  it("overwrites neither letterhead nor print alignment that could not be read", async () => {
    await setLetterheadHtml("<p>Alter Kopf</p>");
    await savePrintAlignment("quote", { senderX: 4, senderY: 0, recipientX: 0, recipientY: 0 });
    page.db!.hook = async (command, args, next) => {
      const values = (args as { values?: unknown[] }).values ?? [];
      if (command === "plugin:sql|select" && (values.includes("letterhead_html") || values.includes("print_alignment_quote"))) {
        throw new Error("database is locked");
      }
      if (command === "list_printers") return [];
      return next();
    };
    const root = await renderPage();
    await waitFor(() => alignmentLine(root).startsWith("Druckjustierung konnte nicht geladen werden"));
    expect(letterheadLine(root)).toBe("HTML-Briefkopf konnte nicht geladen werden: database is locked");
    expect((buttonByText(root, "Druckjustierung speichern") as HTMLButtonElement).disabled).toBe(true);

    await click(buttonByText(root, "Briefkopf speichern"));
    expect(letterheadLine(root)).toBe("Briefkopf nicht gespeichert: Der gespeicherte Briefkopf ist nicht geladen und würde sonst überschrieben.");
    page.db!.hook = null;
    expect(await getSetting("letterhead_html", "")).toBe("<p>Alter Kopf</p>");
    expect((await getPrintAlignment("quote")).senderX).toBe(4);
  });

  it("prints the current letterhead as the test page", async () => {
    const printed: string[] = [];
    answerSeams(new TextEncoder().encode("<p>Testkopf Kern</p>"), printed);
    const root = await renderPage();
    await click(buttonByText(root, "HTML-Datei auswählen"));
    await waitFor(() => letterheadLine(root) === "HTML-Briefkopf gespeichert.");
    await click(buttonByText(root, "Briefkopf-Test drucken"));
    await waitFor(() => root.querySelector(".printer-message")?.textContent?.startsWith("Testdruck gesendet"));
    expect(root.querySelector(".printer-message")?.textContent).toBe("Testdruck gesendet: request id is Testdrucker-1");
    expect(printed[0]).toContain('<div class="letterhead-print"><p>Testkopf Kern</p></div>');
    expect(printed[0]).toContain("<title>Briefkopf-Test</title>");
  });

  it("refuses an alignment out of range and stores nothing; an emptied field counts 0", async () => {
    answerSeams(null);
    const root = await renderPage();
    await waitFor(() => !(fieldByLabel(root, "Absender – links/rechts (mm)") as HTMLInputElement).disabled);
    await typeInto(fieldByLabel(root, "Absender – links/rechts (mm)")!, "60");
    await click(buttonByText(root, "Druckjustierung speichern"));
    await waitFor(() => alignmentLine(root));
    expect(alignmentLine(root)).toBe("Speichern fehlgeschlagen: Ungültige Druckjustierung: senderX");
    expect(await getSetting("print_alignment_quote", "")).toBe("");

    // The refused entry is still unsaved: the other kind replaces it only once dropped.
    await typeInto(fieldByLabel(root, "Dokumentart")!, "invoice");
    await click(buttonByText(await waitFor(() => root.querySelector<HTMLElement>('[role="alertdialog"]')), "Verwerfen"));
    await waitFor(() => (fieldByLabel(root, "Dokumentart") as HTMLSelectElement).value === "invoice");
    await waitFor(() => !(fieldByLabel(root, "Absender – links/rechts (mm)") as HTMLInputElement).disabled);
    await typeInto(fieldByLabel(root, "Absender – links/rechts (mm)")!, "5");
    await typeInto(fieldByLabel(root, "Absender – oben/unten (mm)")!, "-3");
    await typeInto(fieldByLabel(root, "Empfänger – links/rechts (mm)")!, "");
    await click(buttonByText(root, "Druckjustierung speichern"));
    await waitFor(() => alignmentLine(root) === "Druckjustierung gespeichert.");
    expect(await getPrintAlignment("invoice")).toEqual({ senderX: 5, senderY: -3, recipientX: 0, recipientY: 0 });
    expect(await getSetting("print_alignment_quote", "")).toBe("");
  });

  it("hands the whole company record to the root on every change; an emptied VAT rate is 0", async () => {
    answerSeams(null);
    const onChange = vi.fn();
    const root = await renderPage(onChange);
    await typeInto(fieldByLabel(root, "Firmenname")!, "Maler Kern");
    expect(onChange).toHaveBeenLastCalledWith({ ...COMPANY, companyName: "Maler Kern" });
    await typeInto(fieldByLabel(root, "Standard-Mehrwertsteuer (%)")!, "");
    expect(onChange).toHaveBeenLastCalledWith({ ...COMPANY, standardVatRate: 0 });
  });
});

// Parsed by the editor, this letterhead comes out otherwise: <b> turns into
// <strong>, the trailing rule gains a paragraph after it.
const STORED_LETTERHEAD = "<p><b>Malerbetrieb Kern</b><br>Hauptstraße 1</p><hr>";
const SENDER_X = "Absender – links/rechts (mm)";

describe("settings page: leaving with an unsaved letterhead or print alignment", () => {
  const letterheadEditor = (root: HTMLElement) => (root.querySelector(".ProseMirror") as HTMLElement & { editor: Editor }).editor;

  async function openWithStoredLetterhead(fileBytes: Uint8Array | null = null) {
    await setLetterheadHtml(STORED_LETTERHEAD);
    await savePrintAlignment("invoice", { senderX: 2, senderY: 0, recipientX: 0, recipientY: 0 });
    answerSeams(fileBytes);
    const root = await renderPage();
    await waitFor(() => root.querySelector(".ProseMirror")?.textContent?.includes("Hauptstraße 1"));
    await waitFor(() => !(fieldByLabel(root, SENDER_X) as HTMLInputElement).disabled);
    return root;
  }

  async function typeIntoLetterhead(root: HTMLElement, text: string) {
    await act(async () => {
      letterheadEditor(root).chain().setTextSelection(1).insertContent(text).run();
    });
    await settle();
  }

  async function chooseKind(root: HTMLElement, kind: "quote" | "invoice") {
    await typeInto(fieldByLabel(root, "Dokumentart")!, kind);
    await settle();
  }

  const nothingAsked = { mayLeave: true, questions: [] };

  it("asks nothing while untouched: loaded, its fields visited, the document kind switched, saved, or a file loaded", async () => {
    const root = await openWithStoredLetterhead(new TextEncoder().encode("<p><i>Datei</i></p><hr>"));
    expect(letterheadEditor(root).getHTML()).not.toBe(STORED_LETTERHEAD);
    expect(await leaveAnswering(root, null)).toEqual(nothingAsked);

    await act(async () => {
      letterheadEditor(root).commands.focus("end");
    });
    await typeInto(fieldByLabel(root, SENDER_X)!, "0,00");
    await act(async () => {
      (fieldByLabel(root, SENDER_X) as HTMLInputElement).blur();
    });
    await chooseKind(root, "invoice");
    await waitFor(() => (fieldByLabel(root, SENDER_X) as HTMLInputElement).value === "2");
    await chooseKind(root, "quote");
    await waitFor(() => (fieldByLabel(root, SENDER_X) as HTMLInputElement).value === "0");
    expect(await leaveAnswering(root, null)).toEqual(nothingAsked);

    await click(buttonByText(root, "Briefkopf speichern"));
    await waitFor(() => letterheadLine(root).startsWith("Briefkopf gespeichert"));
    expect(await leaveAnswering(root, null)).toEqual(nothingAsked);
    expect(await getSetting("letterhead_html", "")).toBe(letterheadEditor(root).getHTML());

    await typeIntoLetterhead(root, "Neu ");
    await typeInto(fieldByLabel(root, SENDER_X)!, "5");
    await click(buttonByText(root, "Briefkopf speichern"));
    await click(buttonByText(root, "Druckjustierung speichern"));
    await waitFor(() => alignmentLine(root) === "Druckjustierung gespeichert.");
    expect(await leaveAnswering(root, null)).toEqual(nothingAsked);

    await click(buttonByText(root, "HTML-Datei auswählen"));
    await waitFor(() => letterheadLine(root) === "HTML-Briefkopf gespeichert.");
    await waitFor(() => root.querySelector(".ProseMirror em"));
    expect(await leaveAnswering(root, null)).toEqual(nothingAsked);
  });

  const LETTERHEAD_QUESTION = "Die Änderungen an dem Briefkopf sind noch nicht gespeichert.";

  it.each([
    { answer: "Abbrechen", failing: false, mayLeave: false, stored: false },
    { answer: "Verwerfen", failing: false, mayLeave: true, stored: false },
    { answer: "Speichern", failing: false, mayLeave: true, stored: true },
    { answer: "Speichern", failing: true, mayLeave: false, stored: false },
  ])("letterhead: $answer (failing save: $failing)", async ({ answer, failing, mayLeave, stored }) => {
    const root = await openWithStoredLetterhead();
    await typeIntoLetterhead(root, "Meisterbetrieb ");
    if (failing) {
      page.db!.hook = async (command, args, next) => {
        if (callQuery({ command, args }).startsWith("INSERT INTO settings")) throw "database is locked";
        return next();
      };
    }
    const leaving = await leaveAnswering(root, answer);
    expect(leaving).toEqual({ mayLeave, questions: [expect.stringContaining(LETTERHEAD_QUESTION)] });
    page.db!.hook = null;
    const storedHtml = await getSetting("letterhead_html", "");
    expect(storedHtml.includes("Meisterbetrieb")).toBe(stored);
    if (!mayLeave) expect(root.querySelector(".ProseMirror")?.textContent).toContain("Meisterbetrieb");
    if (failing) expect(letterheadLine(root)).toBe("Briefkopf konnte nicht gespeichert werden: database is locked");
    if (!stored) expect(storedHtml).toBe(STORED_LETTERHEAD);

    // The shell shows another page and this one again: the stored letterhead, no question.
    page.view!.unmount();
    const again = await renderPage();
    await waitFor(() => again.querySelector(".ProseMirror")?.textContent?.includes("Hauptstraße 1"));
    expect(again.querySelector(".ProseMirror")?.textContent?.includes("Meisterbetrieb")).toBe(stored);
    expect(await leaveAnswering(again, null)).toEqual(nothingAsked);
  });

  const ALIGNMENT_QUESTION = "Die Änderungen an der Druckjustierung für Angebote sind noch nicht gespeichert.";

  it.each([
    { answer: "Abbrechen", typed: "5", mayLeave: false, storedX: 0, message: "" },
    { answer: "Verwerfen", typed: "5", mayLeave: true, storedX: 0, message: "" },
    { answer: "Speichern", typed: "5", mayLeave: true, storedX: 5, message: "Druckjustierung gespeichert." },
    { answer: "Speichern", typed: "60", mayLeave: false, storedX: 0, message: "Speichern fehlgeschlagen: Ungültige Druckjustierung: senderX" },
    { answer: "Speichern", typed: "fünf", mayLeave: false, storedX: 0, message: `„${SENDER_X}“ ist keine gültige Zahl: „fünf“.` },
  ])("print alignment: $answer with $typed", async ({ answer, typed, mayLeave, storedX, message }) => {
    const root = await openWithStoredLetterhead();
    await typeInto(fieldByLabel(root, SENDER_X)!, typed);
    const leaving = await leaveAnswering(root, answer);
    expect(leaving).toEqual({ mayLeave, questions: [expect.stringContaining(ALIGNMENT_QUESTION)] });
    expect((await getPrintAlignment("quote")).senderX).toBe(storedX);
    expect(alignmentLine(root)).toBe(message);
    if (!mayLeave) expect((fieldByLabel(root, SENDER_X) as HTMLInputElement).value).toBe(typed);

    page.view!.unmount();
    const again = await renderPage();
    await waitFor(() => !(fieldByLabel(again, SENDER_X) as HTMLInputElement).disabled);
    expect((fieldByLabel(again, SENDER_X) as HTMLInputElement).value).toBe(String(storedX));
    expect(await leaveAnswering(again, null)).toEqual(nothingAsked);
  });

  it("asks before the other document kind's values replace unsaved entries, and drops an unreadable text with them", async () => {
    const root = await openWithStoredLetterhead();
    await typeInto(fieldByLabel(root, SENDER_X)!, "fünf");
    await chooseKind(root, "invoice");
    const question = root.querySelector<HTMLElement>('[role="alertdialog"]');
    expect(question?.textContent).toContain(ALIGNMENT_QUESTION);
    await click(buttonByText(question!, "Abbrechen"));
    expect((fieldByLabel(root, "Dokumentart") as HTMLSelectElement).value).toBe("quote");
    expect((fieldByLabel(root, SENDER_X) as HTMLInputElement).value).toBe("fünf");

    await chooseKind(root, "invoice");
    await click(buttonByText(root.querySelector<HTMLElement>('[role="alertdialog"]')!, "Verwerfen"));
    await waitFor(() => (fieldByLabel(root, SENDER_X) as HTMLInputElement).value === "2");
    expect((fieldByLabel(root, "Dokumentart") as HTMLSelectElement).value).toBe("invoice");
    expect(await leaveAnswering(root, null)).toEqual(nothingAsked);
    expect(await getPrintAlignment("quote")).toEqual({ senderX: 0, senderY: 0, recipientX: 0, recipientY: 0 });
  });
});
