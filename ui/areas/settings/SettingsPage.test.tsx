// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { emptyCompanySettings } from "../../app/AppRoot";
import type { CompanySettings } from "../../db/companySettings";
import { getPrintAlignment } from "../../documents/documentSettingsStore";
import { getSetting } from "../../db/settings";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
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

async function renderPage(onCompanySettingsChange = vi.fn()) {
  page.view = await render(
    <SettingsPage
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

    await typeInto(fieldByLabel(root, "Dokumentart")!, "invoice");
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
