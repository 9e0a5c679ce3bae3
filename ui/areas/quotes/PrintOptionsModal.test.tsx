// @vitest-environment jsdom
import { spawnSync } from "node:child_process";
import path from "node:path";
import { useState } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { InvokeArgs } from "../../db/bridge";
import { deferred } from "../../test/deferred";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor, type Rendered } from "../../test/domHarness";
import { CUSTOMER, measuredQuote, seedCompany } from "../../test/documentFixtures";
import { invokeNativeAsync } from "../../test/nativeCliAsync";
import { checkPdf } from "../../test/pdfTestSupport";
import { startCupsTestServer, printedJobText, type CupsTestServer } from "../../test/cupsTestServer";
import { insertCustomerRow, STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { setFooterText } from "../../documents/documentSettingsStore";
import { PrintOptionsModal, type QuotePrintSettings } from "./PrintOptionsModal";
import { collectPrintMessages, lastMessage, printCheckbox, printDialogHook, printDialogOf, type PrintMessages } from "./printDialogTestSupport";
import { replaceQuoteMeasurements, saveQuoteItems } from "./quoteItems";
import { saveQuote, type Quote } from "./quotes";

// The print dialog on a seeded quote with a text row, a wall with a door
// deducted and a negative formula row: the documents go through the real
// converter and a real CUPS queue; only the save dialog and (where a test
// says so) the printer commands are answered here.

let t: TestDatabase | null = null;
let view: Rendered | null = null;
let cups: CupsTestServer | null = null;
const saveAnswers: string[] = [];
// Native commands a test answers itself, else they run for real.
let native: Partial<Record<string, (args: InvokeArgs) => Promise<unknown>>> = {};

const QUOTE: Quote = {
  id: "q1",
  quoteNumber: 1001,
  customerId: "c1",
  siteAddressId: null,
  status: "draft",
  title: "Renovierung Wohnzimmer",
  description: "",
  headerText: "",
  closingText: "",
  validUntil: "",
  vatRate: 19,
  createdAt: STAMP,
  updatedAt: STAMP,
};

beforeAll(async () => {
  cups = await startCupsTestServer("Angebot_Dialog");
}, 60000);
afterAll(async () => {
  await cups?.stop();
});

beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  t = await openTestDatabase({ migrate: true });
  await seedCompany();
  await insertCustomerRow("c1", 10001);
  await saveQuote(QUOTE);
  const { items, measurements } = measuredQuote();
  await saveQuoteItems("q1", items.map((entry, index) => ({ ...entry, position: index + 1, serviceId: null, serviceSnapshot: null, materialSnapshot: null, createdAt: STAMP, updatedAt: STAMP })));
  for (const [itemId, rows] of Object.entries(measurements)) await replaceQuoteMeasurements(itemId, rows.map((row, index) => ({ ...row, sortOrder: index })));
  saveAnswers.length = 0;
  native = {};
  t.hook = printDialogHook(t, cups!, saveAnswers, (command, args) => native[command]?.(args));
});
afterEach(() => {
  view?.unmount();
  view = null;
  t?.dispose();
  t = null;
  vi.restoreAllMocks();
});

async function open(quote: Quote = QUOTE, settings?: QuotePrintSettings): Promise<PrintMessages> {
  const { messages, ...callbacks } = collectPrintMessages();
  view = await render(
    <PrintOptionsModal quote={quote} items={[1, 2, 3]} customers={[CUSTOMER]} letterheadMode="digital" printSettings={settings} {...callbacks} />,
  );
  await settle();
  return messages;
}

const dialog = () => printDialogOf(view!.container);
const checkbox = (label: string) => printCheckbox(dialog(), label);
const last = lastMessage;

function pdfText(file: string): string {
  checkPdf(file);
  return spawnSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" }).stdout;
}

describe("print options dialog", () => {
  it("opens with the defaults, the queue chosen and its options, and switches letterhead and footer with the variant", async () => {
    const messages = await open();
    expect(dialog().querySelector("h2")!.textContent).toBe("Druckoptionen");
    expect(dialog().querySelector(".modal-header p")!.textContent).toBe("Angebot Nr. 1001 · 3 Position(en)");
    expect(messages.info).toEqual([""]);
    expect(messages.error).toEqual([""]);
    await waitFor(() => (fieldByLabel(dialog(), "Drucker") as HTMLSelectElement).value === cups!.queue);
    await waitFor(() => dialog().textContent!.includes("Die ausgewählten Einstellungen"));
    expect(checkbox("Briefkopf drucken").checked).toBe(true);
    expect(checkbox("Aufmaß als Anlage").checked).toBe(false);

    await click(checkbox("Bankverbindung drucken"));
    await click(dialog().querySelectorAll<HTMLInputElement>("input[type=radio]")[1]);
    expect(dialog().textContent).toContain("Beim Blankett sind Briefkopf und Bankverbindung standardmäßig ausgeschaltet.");
    expect([checkbox("Briefkopf drucken").checked, checkbox("Bankverbindung drucken").checked]).toEqual([false, false]);
    await click(checkbox("Briefkopf drucken"));
    await click(dialog().querySelectorAll<HTMLInputElement>("input[type=radio]")[0]);
    expect([checkbox("Briefkopf drucken").checked, checkbox("Bankverbindung drucken").checked]).toEqual([true, true]);
  }, 60000);

  it("saves the PDF from the stored items with the measurement annex, then reports and closes", async () => {
    await setFooterText("Sparkasse Köln");
    const messages = await open();
    const file = path.join(t!.root, "Angebot-1001.pdf");
    saveAnswers.push(file);
    await click(checkbox("Aufmaß als Anlage"));
    t!.calls.length = 0;
    await click(buttonByText(dialog(), "PDF erstellen"));
    await waitFor(() => messages.closed === 1, 30000);
    expect(last(messages.info)).toBe("Angebot Nr. 1001 wurde als PDF gespeichert.");
    // The rows of all items come in one query, not one per item.
    expect(t!.calls.filter((call) => JSON.stringify(call.args).includes("FROM quote_measurements"))).toHaveLength(1);
    const text = pdfText(file);
    expect(text).toMatch(/Angebotssumme\s+128,29 €/);
    expect(text).toMatch(/Aufmaßsumme\s+8,271 m²/);
    expect(text).toMatch(/Tür abziehen\s+-3\s+-3,000/);
  }, 60000);

  it("keeps the dialog open when the save dialog is cancelled, and after a measurement sheet with the annexes off", async () => {
    const messages = await open();
    await click(buttonByText(dialog(), "PDF erstellen"));
    await settle(20);
    expect(messages.closed).toBe(0);
    expect(last(messages.info)).toBeUndefined();
    const sheet = path.join(t!.root, "Aufmass-Angebot-1001.pdf");
    saveAnswers.push(sheet);
    expect(checkbox("Aufmaß als Anlage").checked).toBe(false);
    await click(buttonByText(dialog(), "Nur Aufmaß"));
    await waitFor(() => last(messages.info) === "Aufmaßblatt wurde als PDF gespeichert.", 30000);
    expect(messages.closed).toBe(0);
    expect(pdfText(sheet)).toMatch(/Aufmaßsumme\s+2,000 m/);
  }, 60000);

  it("prints directly to the queue with copies, orientation and every option value, then reports the answer", async () => {
    const sent: Array<Record<string, unknown>> = [];
    native.print_html = async (args) => {
      sent.push(args as Record<string, unknown>);
      return invokeNativeAsync("print_html", args, { ...t!.env, CUPS_SERVER: cups!.address });
    };
    const messages = await open();
    await waitFor(() => dialog().querySelector(".print-options-cups select"), 30000);
    await typeInto(fieldByLabel(dialog(), "Exemplare")!, "2");
    await typeInto(fieldByLabel(dialog(), "Ausrichtung")!, "landscape");
    await click(buttonByText(dialog(), "Direkt drucken"));
    await waitFor(() => messages.closed === 1, 60000);
    expect(last(messages.info)).toMatch(new RegExp(`^Angebot Nr\\. 1001 wurde an ${cups!.queue} gesendet\\. `));
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ printer: cups!.queue, copies: 2, orientation: "landscape" });
    expect(Object.keys(sent[0].options as object).length).toBeGreaterThan(0);
    const job = await printedJobText(cups!.output, /Angebotssumme/);
    expect(job).toMatch(/Angebotssumme\s+128,29 €/);
  }, 120000);

  it("shows the supported printer options with Duplex labels and sends the hidden ones too", async () => {
    native.list_printers = async () => ["Büro"];
    native.get_printer_options = async () =>
      "PageSize/Media Size: Letter *A4\nDuplex/2-Sided: *None DuplexNoTumble DuplexTumble\nColorModel/Farbe: Gray *RGB\nKCEcoprint/: On Off\n";
    const sent: Array<Record<string, unknown>> = [];
    native.print_html = async (args) => {
      sent.push(args as Record<string, unknown>);
      return "Auftrag Büro-7";
    };
    const messages = await open();
    await waitFor(() => fieldByLabel(dialog(), "2-Sided"));
    const duplex = fieldByLabel(dialog(), "2-Sided") as HTMLSelectElement;
    expect([...duplex.options].map((option) => option.textContent)).toEqual(["Einseitig", "Beidseitig – lange Kante", "Beidseitig – kurze Kante"]);
    expect(fieldByLabel(dialog(), "Farbe")).toBeUndefined();
    expect((fieldByLabel(dialog(), "KCEcoprint") as HTMLSelectElement).value).toBe("On");
    await typeInto(duplex, "DuplexTumble");
    await click(buttonByText(dialog(), "Direkt drucken"));
    await waitFor(() => messages.closed === 1, 60000);
    expect(sent[0].options).toEqual({ PageSize: "A4", Duplex: "DuplexTumble", ColorModel: "RGB", KCEcoprint: "On" });
    expect(last(messages.info)).toBe("Angebot Nr. 1001 wurde an Büro gesendet. Auftrag Büro-7");
  }, 60000);

  it("drops a printer's options that arrive after another printer was chosen", async () => {
    native.list_printers = async () => ["Alt", "Neu"];
    const slow = deferred<string>();
    native.get_printer_options = async (args) => ((args as { printer?: string }).printer === "Alt" ? slow.promise : "Duplex/Beidseitig: *None DuplexTumble\n");
    await open();
    await typeInto(fieldByLabel(dialog(), "Drucker")!, "Neu");
    await waitFor(() => fieldByLabel(dialog(), "Beidseitig"));
    slow.resolve("PageSize/Papier: *Letter\n");
    await settle(10);
    expect(fieldByLabel(dialog(), "Papier")).toBeUndefined();
    expect(fieldByLabel(dialog(), "Beidseitig")).toBeDefined();
  }, 60000);

  it.each([
    ["a quote without stored items", "leer", "PDF erstellen", "Angebots-PDF konnte nicht erstellt werden: Das Angebot enthält keine gespeicherten Positionen."],
    ["a quote without stored items, sheet", "leer", "Nur Aufmaß", "Aufmaßblatt konnte nicht erstellt werden: Das Angebot enthält keine gespeicherten Positionen."],
    ["the material list without any basis", "q1", "Vorschau", "Vorschau konnte nicht geöffnet werden: Für die zugeordneten Leistungen ist kein Materialansatz vorhanden."],
    ["a quote without measurements, sheet", "ohne", "Nur Aufmaß", "Aufmaßblatt konnte nicht erstellt werden: Für dieses Angebot ist kein Aufmaß vorhanden."],
    ["a quote without measurements, annex", "ohne", "PDF erstellen", "Angebots-PDF konnte nicht erstellt werden: Für dieses Angebot ist kein Aufmaß vorhanden."],
  ])("reports %s before any dialog", async (_name, quoteId, button, text) => {
    if (quoteId !== "q1") await saveQuote({ ...QUOTE, id: quoteId, quoteNumber: 1002 });
    if (quoteId === "ohne") {
      await saveQuoteItems("ohne", [{ id: "o1", position: 1, itemType: "position", description: "Decke", quantity: 3, unit: "m²", unitPrice: 5, createdAt: STAMP, updatedAt: STAMP }]);
    }
    const messages = await open({ ...QUOTE, id: quoteId });
    if (button === "Vorschau") await click(checkbox("Materialliste als Anlage"));
    if (quoteId === "ohne" && button === "PDF erstellen") await click(checkbox("Aufmaß als Anlage"));
    t!.calls.length = 0;
    await click(buttonByText(dialog(), button));
    await waitFor(() => last(messages.error) === text, 30000);
    // Nothing was asked of the user or the converter; the printer list and its
    // options, which the dialog loads on opening, may still be arriving.
    const printerQueries = ["list_printers", "get_printer_options"];
    expect(t!.calls.map((call) => call.command).filter((command) => !command.startsWith("plugin:sql") && !printerQueries.includes(command))).toEqual([]);
  }, 60000);

  it("previews over the dialog, releases each replaced address and runs one action at a time", async () => {
    const revoked: string[] = [];
    let made = 0;
    const createObjectURL = vi.fn(() => `blob:vorschau-${++made}`);
    Object.assign(URL, { createObjectURL, revokeObjectURL: (url: string) => revoked.push(url) });
    const gate = deferred<number[]>();
    let previews = 0;
    native.preview_html_pdf = async () => {
      previews += 1;
      return previews === 1 ? gate.promise : [37, 80, 68, 70];
    };
    await open();
    await click(buttonByText(dialog(), "Vorschau"));
    await waitFor(() => buttonByText(dialog(), "PDF wird erstellt…"));
    expect(buttonByText(dialog(), "Bitte warten…")!.disabled).toBe(true);
    // A second click while busy starts nothing.
    buttonByText(dialog(), "Bitte warten…")!.click();
    gate.resolve([37, 80, 68, 70]);
    await waitFor(() => view!.container.querySelector("iframe"));
    expect(previews).toBe(1);
    const frame = view!.container.querySelector("iframe")!;
    expect([frame.getAttribute("src"), frame.getAttribute("title")]).toEqual(["blob:vorschau-1", "Angebotsvorschau"]);
    await click(buttonByText(dialog(), "Vorschau"));
    await waitFor(() => view!.container.querySelector("iframe")?.getAttribute("src") === "blob:vorschau-2");
    expect(revoked).toEqual(["blob:vorschau-1"]);
    await click(buttonByText(view!.container.querySelector(".pdf-preview-modal")!, "Schließen"));
    expect(revoked).toEqual(["blob:vorschau-1", "blob:vorschau-2"]);
    expect(dialog()).not.toBeNull();
  }, 60000);

  it("asks for a printer when none is listed", async () => {
    native.list_printers = async () => [];
    const messages = await open();
    expect((fieldByLabel(dialog(), "Drucker") as HTMLSelectElement).textContent).toBe("Keine CUPS-Drucker gefunden");
    expect(buttonByText(dialog(), "Direkt drucken")!.disabled).toBe(true);
    expect(messages.error.filter(Boolean)).toEqual([]);
  }, 60000);

  it("keeps the page's printer settings across openings and prints no refused copies entry", async () => {
    native.list_printers = async () => ["A", "B"];
    native.get_printer_options = async () => "";
    const sent: unknown[] = [];
    native.print_html = async (args) => {
      sent.push(args);
      return "gesendet";
    };
    const errors: string[] = [];
    function Page() {
      const [settings, setSettings] = useState<QuotePrintSettings>({ printer: "B", orientation: "portrait", copies: 1 });
      const [shown, setShown] = useState(true);
      return (
        <>
          <button type="button" onClick={() => setShown((value) => !value)}>
            umschalten
          </button>
          {shown && (
            <PrintOptionsModal
              quote={QUOTE}
              items={[]}
              customers={[]}
              letterheadMode="digital"
              printSettings={settings}
              onPrintSettingsChange={setSettings}
              onClose={() => setShown(false)}
              onInfo={() => undefined}
              onError={(text) => errors.push(text)}
            />
          )}
        </>
      );
    }
    view = await render(<Page />);
    await settle();
    expect((fieldByLabel(dialog(), "Drucker") as HTMLSelectElement).value).toBe("B");
    await typeInto(fieldByLabel(dialog(), "Exemplare")!, "150");
    await click(buttonByText(dialog(), "Direkt drucken"));
    expect(errors.at(-1)).toBe("„Exemplare“ darf höchstens 99 sein.");
    expect(sent).toEqual([]);
    await typeInto(fieldByLabel(dialog(), "Exemplare")!, "12");
    await click(buttonByText(dialog(), "Abbrechen"));
    await click(buttonByText(view.container, "umschalten"));
    await settle();
    expect((fieldByLabel(dialog(), "Exemplare") as HTMLInputElement).value).toBe("12");
    expect((fieldByLabel(dialog(), "Drucker") as HTMLSelectElement).value).toBe("B");
  }, 60000);
});
