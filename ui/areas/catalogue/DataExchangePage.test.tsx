// @vitest-environment jsdom
import { File as NodeFile } from "node:buffer";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { documentTotals, lineCents } from "../../lib/money";
import { customerInsertBatches, generateCustomers } from "../../test/customerFixtures";
import { deferred } from "../../test/deferred";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, typeKeys, waitFor } from "../../test/domHarness";
import { letBoxesScrollThemselves, scrollBox, sizeDrawnRows, sizeListScrollBoxes, typeThenScrollAway } from "../../test/listTableHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { tableRows } from "../../test/repositoryFixtures";
import type { Customer } from "../customers/customers";
import { material, seedMaterials } from "../materials/materialFixtures";
import { listMaterials } from "../materials/materials";
import { TENDER_NAME_CHARS, TENDER_WORD_CHARS } from "./dataExchange";
import { DataExchangePage } from "./DataExchangePage";
import { PAINTER_LONG_TEXT_LINES } from "./tenderFixtures";

// Every amount the page asks for is counted: a tender of many positions
// must not have them all worked out again on each drawing.
vi.mock("../../lib/money", async (importOriginal) => {
  const money = await importOriginal<typeof import("../../lib/money")>();
  return { ...money, lineCents: vi.fn(money.lineCents), documentTotals: vi.fn(money.documentTotals) };
});
const amountsWorkedOut = () =>
  vi.mocked(lineCents).mock.calls.length + vi.mocked(documentTotals).mock.calls.reduce((count, [items]) => count + items.length, 0);

const FIXTURES = join(__dirname, "..", "..", "test", "fixtures", "catalogue");
const page = setUpPageTests({ listHeight: 20000 });

// Chooses a file the way the browser hands it over: the input's files and a
// change event. Node's File, since the test DOM's cannot give out its bytes.
async function chooseFile(input: Element, bytes: Uint8Array, name: string): Promise<void> {
  const file = new NodeFile([bytes], name);
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle(10);
}

const fixture = (name: string) => new Uint8Array(readFileSync(join(FIXTURES, name)));
const latin = (text: string) => new Uint8Array([...text].map((c) => c.charCodeAt(0)));

function fileInput(container: HTMLElement, label: string): HTMLInputElement {
  return container.querySelector(`input[type=file][aria-label="${label}: Datei auswählen"]`)!;
}

const message = (container: HTMLElement) => container.querySelector(".data-exchange-message")?.textContent ?? "";
const countLine = (container: HTMLElement) => container.querySelector(".import-preview-count")?.textContent ?? "";
const previewNumbers = (container: HTMLElement) =>
  [...container.querySelectorAll(".import-preview tbody tr")].map((row) => row.querySelectorAll("td")[2].textContent);

async function seedCustomers(): Promise<Customer[]> {
  const customers = generateCustomers(2);
  const db = await getDb();
  for (const batch of customerInsertBatches(customers)) await db.execute(batch.query, batch.values);
  return customers;
}

describe("data exchange page: catalogues", () => {
  it("reads a DATANORM file into the preview, marks all matches and takes them over", async () => {
    await seedMaterials(material("m1", { articleNumber: "100300", name: "Vlies" }));
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    expect(container.textContent).toContain("Keine Datei ausgewählt");

    await chooseFile(fileInput(container, "Material Import"), fixture("datanorm4-artikel.001"), "ARTIKEL.001");
    await waitFor(() => countLine(container));
    expect(container.textContent).toContain("ARTIKEL.001");
    expect(message(container)).toBe("Importvorschau erstellt · 5 Datensätze · 2 Warnungen · 1 fehlerhafte Zeile");
    expect(countLine(container)).toBe("4 von 5 ausgewählt · 5 angezeigt");
    expect([...container.querySelectorAll(".import-preview th")].map((th) => th.textContent)).toEqual([
      "Auswahl",
      "Quelle",
      "Material-Nr.",
      "Bezeichnung",
      "EK",
      "VK",
      "Status",
    ]);

    await click(buttonByText(container, "Alle Treffer auswählen"));
    expect(countLine(container)).toBe("5 von 5 ausgewählt · 5 angezeigt");
    await click(buttonByText(container, "Ausgewählte übernehmen"));
    await waitFor(() => message(container).startsWith("Übernommen"));
    expect(message(container)).toBe("Übernommen: 4, aktualisiert: 0, übersprungen: 1");
    const names = (await listMaterials()).map((entry) => `${entry.articleNumber} ${entry.name}`);
    expect(names).toEqual([
      "100200 Dispersionsfarbe weiß",
      "100300 Vlies",
      "100400 100400",
      "100500 Tiefgrund LF",
      "100700 Spachtelmasse",
    ]);
    // The rows taken over are in the catalogue now: the preview says so and
    // cannot be taken over a second time.
    expect(countLine(container)).toBe("0 von 5 ausgewählt · 5 angezeigt");
    expect([...container.querySelectorAll(".import-decision")].map((cell) => cell.textContent)).toEqual(Array(5).fill("duplicate"));
    const taken = buttonByText(container, "Übernommen")!;
    expect(taken.disabled).toBe(true);
    await click(buttonByText(container, "Alle Treffer auswählen"));
    await click(taken);
    expect(message(container)).toBe("Übernommen: 4, aktualisiert: 0, übersprungen: 1");
    expect(await listMaterials()).toHaveLength(5);

    // The next file replaces the whole preview.
    await chooseFile(fileInput(container, "Leistung Import"), fixture("leistungsliste.txt"), "leistungen.txt");
    await waitFor(() => previewNumbers(container)[0] === "L-10");
    expect(container.querySelector(".import-preview th:nth-child(3)")?.textContent).toBe("Leistungs-Nr.");
    expect(container.querySelector<HTMLInputElement>(".import-preview-toolbar input")?.placeholder).toBe(
      "Leistungsnummer oder Bezeichnung suchen",
    );
  });

  it("shows 200 of 250 matches and marks all 250", async () => {
    const lines = Array.from({ length: 250 }, (_, index) => `A-${index};Artikel ${index};;Stk;1,00;2,00`);
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "Material Import"), latin(lines.join("\r\n")), "liste.txt");
    await waitFor(() => countLine(container));
    await click(buttonByText(container, "Auswahl aufheben"));
    expect(countLine(container)).toBe("0 von 250 ausgewählt · 200 angezeigt (max. 200)");
    expect(container.querySelectorAll(".import-preview tbody tr").length).toBe(200);

    await typeInto(container.querySelector(".import-preview-toolbar input")!, " A-24 ");
    expect(countLine(container)).toBe("0 von 250 ausgewählt · 11 Treffer · 11 angezeigt");
    await click(buttonByText(container, "Alle Treffer auswählen"));
    expect(countLine(container)).toBe("11 von 250 ausgewählt · 11 Treffer · 11 angezeigt");

    await typeInto(container.querySelector(".import-preview-toolbar input")!, "");
    await click(buttonByText(container, "Alle Treffer auswählen"));
    expect(countLine(container)).toBe("250 von 250 ausgewählt · 200 angezeigt (max. 200)");
  });

  it("shows a failed takeover as a German sentence with the cause after it, keeps the preview and locks it", async () => {
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "Material Import"), fixture("materialliste.txt"), "liste.txt");
    await waitFor(() => countLine(container));
    const before = countLine(container);
    page.db!.hook = (command, _args, next) => (command === "plugin:sql|batch" ? Promise.reject("database is locked") : next());
    await click(buttonByText(container, "Ausgewählte übernehmen"));
    await waitFor(() => message(container).startsWith("Die Übernahme wurde abgebrochen"));
    expect(message(container)).toMatch(
      /^Die Übernahme wurde abgebrochen; gespeichert wurden 0 von \d+ Einträgen, die übrigen nicht\. Für die übrigen Zeilen die Datei bitte erneut einlesen\. \(Ursache: database is locked\)$/,
    );
    expect(countLine(container)).toBe(before);
    expect(buttonByText(container, "Ausgewählte übernehmen")?.disabled).toBe(true);

    page.db!.hook = null;
    await chooseFile(fileInput(container, "Material Import"), fixture("materialliste.txt"), "liste.txt");
    await waitFor(() => buttonByText(container, "Ausgewählte übernehmen")?.disabled === false);
  });

  it("while a takeover runs, a new file waits, and the rows the run took are the ones marked taken", async () => {
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "Material Import"), fixture("materialliste.txt"), "liste.txt");
    await waitFor(() => countLine(container));
    const decisions = () => [...container.querySelectorAll(".import-decision")].map((cell) => cell.textContent);
    const boxes = () => [...container.querySelectorAll<HTMLInputElement>(".import-preview tbody input[type=checkbox]")];
    const selectedAtStart = boxes().map((box) => box.checked);
    expect(selectedAtStart.filter(Boolean).length).toBeGreaterThan(1);
    const numbersBefore = previewNumbers(container);

    const held = deferred<void>();
    page.db!.hook = async (command, _args, next) => {
      if (command === "plugin:sql|batch") await held.promise;
      return next();
    };
    await click(buttonByText(container, "Ausgewählte übernehmen"));
    await waitFor(() => buttonByText(container, "Import läuft…"));
    // A mark changed meanwhile does not change what the run writes.
    await click(boxes()[0]);
    await chooseFile(fileInput(container, "Material Import"), latin("N-1;Neuer Artikel;;Stk;1,00;2,00"), "neu.txt");
    expect(message(container)).toBe("Bitte warten, bis die laufende Übernahme abgeschlossen ist.");
    expect(previewNumbers(container)).toEqual(numbersBefore);
    held.resolve();
    await waitFor(() => message(container).startsWith("Übernommen"));
    const written = selectedAtStart.filter(Boolean).length;
    expect(message(container)).toBe(`Übernommen: ${written}, aktualisiert: 0, übersprungen: 0`);
    expect(await listMaterials()).toHaveLength(written);
    expect(decisions()).toEqual(selectedAtStart.map((selected) => (selected ? "duplicate" : "new")));

    page.db!.hook = null;
    await chooseFile(fileInput(container, "Material Import"), latin("N-1;Neuer Artikel;;Stk;1,00;2,00"), "neu.txt");
    await waitFor(() => previewNumbers(container)[0] === "N-1");
    expect(buttonByText(container, "Ausgewählte übernehmen")?.disabled).toBe(false);
  });

  it.each([
    ["Material Import", "Importfehler: Datei nicht lesbar"],
    ["GAEB-Ausschreibung öffnen", "GAEB-Ausschreibung konnte nicht geöffnet werden."],
  ])("reports a file that cannot be read, chosen in %s", async (label, expected) => {
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    const input = fileInput(container, label);
    const broken = { name: "kaputt.001", arrayBuffer: () => Promise.reject(new Error("Datei nicht lesbar")) };
    Object.defineProperty(input, "files", { value: [broken], configurable: true });
    await act(async () => {
      input.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await waitFor(() => message(container));
    expect(message(container)).toBe(expected);
  });
});

// A DA 83 tender of `count` positions "Position 1", … of 1,000 m² each.
function tenderOf(count: number): Uint8Array {
  const record = (text: string) => text.padEnd(80, " ");
  const lines = Array.from({ length: count }, (_, i) => [
    record(`21${String(i + 1).padStart(9, "0")}`.padEnd(23, " ") + "       1000m2"),
    record(`25Position ${i + 1}`),
  ]).flat();
  return latin(lines.join("\r\n"));
}

describe("data exchange page: tenders", () => {
  // Every position was a row of the document: ten thousand of them took the
  // window thirteen seconds and most of a gigabyte to draw.
  it("draws only the positions near the table's scroll box of a tender of 10,000", async () => {
    // jsdom lays nothing out: a row measures as high as a drawn one.
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.tagName === "TR" ? 64 : 0;
    });
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), tenderOf(10_000), "gross.d83");
    await waitFor(() => container.querySelector(".tender-table tbody tr"));
    expect(message(container)).toBe("GAEB-Ausschreibung geöffnet: 10000 Position(en)");
    const drawn = container.querySelectorAll(".tender-table tbody tr");
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(500);
    expect(drawn[0].querySelector("strong")?.textContent).toBe("Position 1");
  });

  it("works out each amount of a tender of 2,000 positions once, and a typed price or all marks work out none of the others", async () => {
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.tagName === "TR" ? 64 : 0;
    });
    page.view = await render(<DataExchangePage customers={await seedCustomers()} />);
    const { container } = page.view;
    const opening = amountsWorkedOut();
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), tenderOf(2_000), "lv.d83");
    await waitFor(() => container.querySelector(".tender-table tbody tr"));
    expect(amountsWorkedOut() - opening).toBe(2_000);

    const typing = amountsWorkedOut();
    await typeInto(container.querySelector<HTMLInputElement>('input[aria-label="Einheitspreis Position 000000001"]')!, "2,5");
    expect(container.querySelector(".tender-sum strong")?.textContent).toBe("2,50\u00a0€");
    expect(amountsWorkedOut() - typing).toBeLessThan(20);

    const marking = amountsWorkedOut();
    await click(buttonByText(container, "Alle für Leistungsstamm auswählen / abwählen"));
    await click(container.querySelector<HTMLInputElement>('input[aria-label="Position 000000002 in Leistungsstamm übernehmen"]')!);
    expect(container.querySelectorAll(".tender-table tbody input[type=checkbox]:checked").length).toBeGreaterThan(1);
    expect(container.querySelector(".tender-sum strong")?.textContent).toBe("2,50\u00a0€");
    expect(amountsWorkedOut() - marking).toBe(0);
  });

  // Cut to 12 lines, a painter's long text of 16 lost its billing rules. Each
  // row shows every line, and the table stands each row as high as its
  // whole text, the rows after it below: scrolled through, the table is as
  // tall as all rows together.
  it("shows every line of the long texts, in rows as high as their texts", async () => {
    const linesHigh = (row: HTMLElement) => 40 + 18 * row.querySelectorAll(".tender-long-text").length;
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.tagName === "TR" ? linesHigh(this) : 0;
    });
    // The window measures each row drawn while the box scrolls once it is
    // laid out; jsdom has nothing that watches sizes.
    class SizeWatch {
      constructor(private readonly report: ResizeObserverCallback) {}
      observe(target: Element) {
        setTimeout(() => this.report([{ target } as unknown as ResizeObserverEntry], this as unknown as ResizeObserver), 0);
      }
      unobserve() {}
      disconnect() {}
    }
    vi.stubGlobal("ResizeObserver", SizeWatch);
    try {
      const paragraphs = PAINTER_LONG_TEXT_LINES.map((line) => `<p><span>${line}</span></p>`).join("\n");
      const items = Array.from(
        { length: 300 },
        (_, i) => `<Item RNoPart="${i + 1}"><Qty>1</Qty><Description><DetailTxt><Text>${paragraphs}</Text></DetailTxt><OutlineText>Wand ${i + 1}</OutlineText></Description></Item>`,
      );
      const xml = `<?xml version="1.0" encoding="UTF-8"?><GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"><Award><BoQ><BoQBody><Itemlist>${items.join("")}</Itemlist></BoQBody></BoQ></Award></GAEB>`;
      page.view = await render(<DataExchangePage customers={[]} />);
      const { container } = page.view;
      await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), new TextEncoder().encode(xml), "lv.x83");
      await waitFor(() => container.querySelector(".tender-table tbody tr"));
      const rows = () => [...container.querySelectorAll<HTMLElement>(".tender-table tbody tr")];
      const lines = (row: HTMLElement) => [...row.querySelectorAll(".tender-long-text")].map((line) => line.textContent);
      expect(lines(rows()[0])).toEqual(PAINTER_LONG_TEXT_LINES);

      const box = container.querySelector(".tender-table-scroll")!;
      const room = box.firstElementChild as HTMLElement;
      const rowHigh = 40 + 18 * PAINTER_LONG_TEXT_LINES.length;
      for (let top = 0; top < 300 * rowHigh; top += 5_000) {
        await scrollBox(box, top);
        await settle(2);
      }
      await scrollBox(box, 300 * rowHigh);
      await settle(2);
      const drawn = rows();
      expect(drawn[drawn.length - 1].querySelector("strong")?.textContent).toBe("Wand 300");
      expect(drawn.every((row) => lines(row).length === PAINTER_LONG_TEXT_LINES.length)).toBe(true);
      const tall = parseFloat(room.style.paddingTop) + drawn.reduce((sum, row) => sum + linesHigh(row), 0) + parseFloat(room.style.paddingBottom);
      expect(tall).toBe(300 * rowHigh);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  // A crafted position of 40,000 one-letter spans held the window for
  // seconds while the table laid its text out whole.
  it("shows the beginning of a position's long and short texts, cut with an ellipsis", async () => {
    const xml = new TextDecoder()
      .decode(fixture("ausschreibung-3.3.x84"))
      .replace("<span>Untergrund prüfen,</span>", "<span>a</span>".repeat(40_000))
      .replace("<span>Wandflächen streichen</span>", `<span>${"Wand".repeat(10_000)}</span>`);
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), new TextEncoder().encode(xml), "lv.x84");
    await waitFor(() => container.querySelector(".tender-table tbody tr"));
    expect(message(container)).toBe("GAEB-Ausschreibung geöffnet: 2 Position(en)");
    const [first, second] = [...container.querySelectorAll(".tender-table tbody tr")].map((row) => row.querySelectorAll("td")[1]);
    expect(first.querySelector("strong")?.textContent).toBe(`${"Wand".repeat(TENDER_NAME_CHARS / 4)}…`);
    expect([...first.querySelectorAll(".tender-long-text")].map((line) => line.textContent)).toEqual([
      `${"a".repeat(TENDER_WORD_CHARS)}…`,
    ]);
    expect([...second.querySelectorAll(".tender-long-text")].map((line) => line.textContent)).toEqual(["Außenfenster aus Holz, Lasur erneuern."]);
  });

  it("prices a tender, creates one quote from it and locks the customer", async () => {
    const customers = await seedCustomers();
    page.view = await render(<DataExchangePage customers={customers} />);
    const { container } = page.view;

    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), fixture("leistungsverzeichnis.d83"), "Neubau Schule.D83");
    await waitFor(() => container.querySelector(".tender-table"));
    expect(message(container)).toBe("GAEB-Ausschreibung geöffnet: 4 Position(en)");
    expect(container.querySelector(".tender-table tbody td strong")?.textContent).toBe("Wandflächen streichen");
    const customer = fieldByLabel(container, "Kunde für Angebot") as HTMLSelectElement;
    expect(customer.value).toBe(customers[0].id);

    const price = (ordinal: string) =>
      container.querySelector<HTMLInputElement>(`input[aria-label="Einheitspreis Position ${ordinal}"]`)!;
    await typeInto(price("1.1.10"), "2");
    await typeInto(price("1.2.10"), "5");
    const sum = () => container.querySelector(".tender-sum strong")?.textContent;
    expect(sum()).toBe("266,00\u00a0€");
    await typeInto(price("1.2.10"), "");
    expect(sum()).toBe("251,00\u00a0€");

    await typeInto(price("1.1.10"), "2x");
    await click(buttonByText(container, "Angebot erstellen"));
    expect(message(container)).toBe("„Einheitspreis Position 1.1.10“ ist keine gültige Zahl: „2x“.");
    expect(await tableRows("quotes")).toEqual([]);
    // The quote shows and prints its prices in whole cents; a tenth of a cent
    // more would be charged on every unit without being seen.
    await typeInto(price("1.1.10"), "2,005");
    await click(buttonByText(container, "Angebot erstellen"));
    expect(message(container)).toBe("„Einheitspreis Position 1.1.10“ darf höchstens 2 Nachkommastellen haben.");
    expect(await tableRows("quotes")).toEqual([]);
    await typeInto(price("1.1.10"), "2,00");

    await click(buttonByText(container, "Angebot erstellen"));
    await waitFor(() => container.querySelector(".tender-quote-status"));
    expect(message(container)).toBe("Angebot Nr. 1000 wurde aus der GAEB-Ausschreibung erstellt.");
    expect(container.querySelector(".tender-quote-status")?.textContent).toBe("Angebot Nr. 1000 erstellt");
    expect(buttonByText(container, "Angebot erstellen")).toBeUndefined();
    expect(customer.disabled).toBe(true);
    const quotes = await tableRows("quotes");
    expect(quotes.map((quote) => [quote.quote_number, quote.title])).toEqual([[1000, "Neubau Schule"]]);
    const items = await tableRows("quote_items", "position");
    expect(items.map((item) => [item.description, item.unit_price])).toEqual([
      ["1.1.10 – Wandflächen streichen\nUntergrund prüfen und grundieren\nZweimal deckend streichen", 2],
      ["1.1.20 – Decke spachteln, Q2", 0],
      ["1.2.10 – Fenster lackieren", 0],
      ["1.2.20 – GAEB-Position", 0],
    ]);

    // A new tender file forgets the quote and unlocks the choice.
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), fixture("ausschreibung-latin1.x83"), "lv.x83");
    await waitFor(() => buttonByText(container, "Angebot erstellen"));
    expect(customer.disabled).toBe(false);
    expect(container.textContent).toContain("Außenfenster aus Holz");
  });

  it("counts no position whose price holds a refused text: no amount, the sum without it and a note naming it", async () => {
    page.view = await render(<DataExchangePage customers={await seedCustomers()} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), fixture("leistungsverzeichnis.d83"), "Neubau Schule.D83");
    await waitFor(() => container.querySelector(".tender-table"));
    const price = (ordinal: string) =>
      container.querySelector<HTMLInputElement>(`input[aria-label="Einheitspreis Position ${ordinal}"]`)!;
    const amount = (ordinal: string) => price(ordinal).closest("tr")!.querySelector("td:nth-child(6) strong")!.textContent;
    const sum = () => container.querySelector(".tender-sum strong")?.textContent;
    const note = () => container.querySelector(".totals-incomplete")?.textContent ?? null;
    await typeKeys(price("1.1.10"), "2");
    await typeKeys(price("1.2.10"), "5x");
    expect([amount("1.1.10"), amount("1.2.10")]).toEqual(["251,00\u00a0€", "—"]);
    expect(sum()).toBe("251,00\u00a0€");
    expect(note()).toBe("Summen unvollständig: „Einheitspreis Position 1.2.10“ ist nicht lesbar.");

    await typeInto(price("1.2.10"), "5");
    expect([amount("1.1.10"), amount("1.2.10")]).toEqual(["251,00\u00a0€", "15,00\u00a0€"]);
    expect(sum()).toBe("266,00\u00a0€");
    expect(note()).toBeNull();
  });

  // The refusal stood until the next press, beside figures that already
  // counted the mended price.
  it.each(["Angebot erstellen", "Auswahl für Leistungsstamm vorbereiten"])(
    "drops the refusal %s gave the moment the refused price reads",
    async (press) => {
      page.view = await render(<DataExchangePage customers={await seedCustomers()} />);
      const { container } = page.view;
      await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), fixture("leistungsverzeichnis.d83"), "Neubau Schule.D83");
      await waitFor(() => container.querySelector(".tender-table"));
      const price = () => container.querySelector<HTMLInputElement>('input[aria-label="Einheitspreis Position 1.1.10"]')!;
      await click(container.querySelector('input[aria-label="Position 1.1.10 in Leistungsstamm übernehmen"]'));
      await typeKeys(price(), "2x");
      await click(buttonByText(container, press));
      expect(message(container)).toBe("„Einheitspreis Position 1.1.10“ ist keine gültige Zahl: „2x“.");
      expect(document.activeElement).toBe(price());

      await typeInto(price(), "2");
      expect(message(container)).toBe("");
      expect(container.querySelector(".tender-sum strong")?.textContent).toBe("251,00\u00a0€");
      expect(await tableRows("quotes")).toEqual([]);
    },
  );

  // The table draws only the positions near its view; a price a position
  // scrolled away could not read stays with the page.
  it("refuses a quote while a price scrolled out of the table cannot be read, and brings it into view", async () => {
    const POSITIONS = 200;
    const ROW = 64;
    const customers = await seedCustomers();
    sizeListScrollBoxes(20 * ROW);
    sizeDrawnRows(ROW, (element) => element.tagName === "TR" && element.dataset.index !== undefined);
    letBoxesScrollThemselves();
    page.view = await render(<DataExchangePage customers={customers} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), tenderOf(POSITIONS), "lv.d83");
    await waitFor(() => container.querySelector(".tender-table tbody tr"));
    const price = () => container.querySelector<HTMLInputElement>('.tender-table tr[data-index="0"] input[aria-label^="Einheitspreis"]');
    const problem = `„${price()!.getAttribute("aria-label")}“ ist keine gültige Zahl: „ca. 15“.`;
    await typeThenScrollAway(container.querySelector(".tender-table-scroll")!, price, "ca. 15", problem, POSITIONS * ROW);

    await click(buttonByText(container, "Angebot erstellen"));
    expect(message(container)).toBe(problem);
    expect(await tableRows("quotes")).toEqual([]);
    await waitFor(() => price());
    expect(price()!.value).toBe("ca. 15");
    expect(document.activeElement).toBe(price());
  });

  // The amount was worked out while the table was drawn, and its failure
  // took the whole page away.
  it("refuses a tender whose quantity and price give an amount beyond what can be computed, naming the position", async () => {
    const xml = new TextDecoder()
      .decode(fixture("ausschreibung-3.3.x84"))
      .replace("<Qty>3</Qty>", "<Qty>99999999999999</Qty>")
      .replace("<UP>45,50</UP>", "<UP>99999999</UP>");
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), new TextEncoder().encode(xml), "lv.x84");
    await waitFor(() => message(container));
    expect(message(container)).toBe("Position 02.0010: Betrag nicht berechenbar: Der Betrag ist zu groß.");
    expect(container.querySelector(".tender-table")).toBeNull();
    expect(container.textContent).toContain("Datenaustausch");
  });

  // The amount of a typed price was worked out while the row was drawn, and
  // its failure took the whole page away.
  it("refuses a typed price whose amount with the file's quantity cannot be computed, like an unreadable one", async () => {
    const xml = new TextDecoder().decode(fixture("ausschreibung-3.3.x84")).replace("<Qty>3</Qty>", "<Qty>1000000000000</Qty>");
    page.view = await render(<DataExchangePage customers={await seedCustomers()} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), new TextEncoder().encode(xml), "lv.x84");
    await waitFor(() => container.querySelector(".tender-table"));
    const price = () => container.querySelector<HTMLInputElement>('input[aria-label="Einheitspreis Position 02.0010"]')!;
    const amount = () => price().closest("tr")!.querySelector("td:nth-child(6) strong")!.textContent;
    const shown = () => ({
      text: price().value,
      problem: price().closest("td")!.querySelector(".field-problem")?.textContent ?? null,
      amount: amount(),
      sum: container.querySelector(".tender-sum strong")?.textContent,
      note: container.querySelector(".totals-incomplete")?.textContent ?? null,
    });
    const problem = "„Einheitspreis Position 02.0010“: Betrag nicht berechenbar: Der Betrag ist zu groß.";
    expect(amount()).toBe("45.500.000.000.000,00\u00a0€");

    await typeKeys(price(), "99999999");
    expect(shown()).toEqual({
      text: "99999999",
      problem,
      amount: "—",
      sum: "0,00\u00a0€",
      note: "Summen unvollständig: „Einheitspreis Position 02.0010“ ist nicht lesbar.",
    });

    await click(container.querySelector('input[aria-label="Position 02.0010 in Leistungsstamm übernehmen"]'));
    for (const takeover of ["Angebot erstellen", "Auswahl für Leistungsstamm vorbereiten"]) {
      await click(buttonByText(container, takeover));
      expect(message(container)).toBe(problem);
    }
    expect(await tableRows("quotes")).toEqual([]);
    expect(container.querySelector(".import-preview")).toBeNull();

    await typeInto(price(), "0,5");
    expect(shown()).toEqual({ text: "0,5", problem: null, amount: "500.000.000.000,00\u00a0€", sum: "500.000.000.000,00\u00a0€", note: null });
    await click(buttonByText(container, "Auswahl für Leistungsstamm vorbereiten"));
    await waitFor(() => countLine(container));
    expect(previewNumbers(container)).toEqual(["02.0010"]);
  });

  it("clears the tender view when a file cannot be opened", async () => {
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), fixture("ausschreibung-3.3.x84"), "lv.x84");
    await waitFor(() => container.querySelector(".tender-table"));
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), fixture("entitaeten-bombe.x83"), "bombe.x83");
    await waitFor(() => !container.querySelector(".tender-table"));
    expect(message(container)).not.toBe("");
    expect(container.textContent).not.toContain("lv.x84");
  });

  it("prepares marked positions for the catalogue and shows the GAEB progress while taking them over", async () => {
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, "GAEB-Ausschreibung öffnen"), fixture("leistungsverzeichnis.d83"), "lv.d83");
    await waitFor(() => container.querySelector(".tender-table"));

    await click(buttonByText(container, "Auswahl für Leistungsstamm vorbereiten"));
    expect(message(container)).toBe("Bitte mindestens eine LV-Position für den Leistungsstamm auswählen.");
    await click(container.querySelector('input[aria-label="Position 1.1.10 in Leistungsstamm übernehmen"]'));
    await click(container.querySelector('input[aria-label="Position 1.2.10 in Leistungsstamm übernehmen"]'));
    await click(buttonByText(container, "Auswahl für Leistungsstamm vorbereiten"));
    await waitFor(() => countLine(container));
    expect(message(container)).toBe("2 LV-Position(en) für den Leistungsstamm vorbereitet. Bitte Importvorschau prüfen.");
    expect(previewNumbers(container)).toEqual(["1.1.10", "1.2.10"]);

    const held = deferred<void>();
    page.db!.hook = async (command, args, next) => {
      if (command === "plugin:sql|execute" && String((args as { query?: string }).query).includes("service_catalog")) {
        await held.promise;
      }
      return next();
    };
    await click(buttonByText(container, "Ausgewählte übernehmen"));
    const card = await waitFor(() => container.querySelector(".import-progress"));
    expect(card.querySelector("h2")?.textContent).toBe("GAEB-Import");
    expect(card.textContent).toContain("0 / 2 Datensätze verarbeitet · 0 %");
    expect(buttonByText(container, "Import läuft…")?.disabled).toBe(true);
    held.resolve();
    await waitFor(() => message(container).startsWith("Übernommen"));
    expect(message(container)).toBe("Übernommen: 2, aktualisiert: 0, übersprungen: 0");
    expect(container.querySelector(".import-progress")).toBeNull();
    const services = await tableRows("service_catalog", "service_number");
    expect(services.map((entry) => [entry.service_number, entry.name])).toEqual([
      ["1.1.10", "Wandflächen streichen"],
      ["1.2.10", "Fenster lackieren"],
    ]);
  });
});

// A field of 50 MB took the window minutes and gigabytes to lay out; each
// reader now refuses such a file within moments, naming where the field is,
// and shows nothing of it.
describe("data exchange page: a field of 50 MB", () => {
  const HUGE = 50_000_000;
  const withHugeField = (before: string, after = "") =>
    new Uint8Array(Buffer.concat([Buffer.from(before, "latin1"), Buffer.alloc(HUGE, "x"), Buffer.from(after, "latin1")]));
  const V_RECORD = "V 010125Malerbedarf Nord GmbH                 Farben und Lacke                        04EUR";
  const refusal = (place: string) => `${place}: Ein Feld ist länger als 100.000 Zeichen; die Datei wird nicht eingelesen.`;
  const tenderRefusal = (place: string) => `${refusal(place)} Bitte beim Absender die Ausschreibung mit gekürztem Text oder ohne eingebettete Bilder anfordern.`;

  it.each([
    ["Material Import", "ARTIKEL.001", withHugeField(`${V_RECORD}\r\nA;N;100200;00;`, ";;1;0;Eimer;1234\r\n"), `Importfehler: ${refusal("Zeile 2")}`],
    ["Leistung Import", "leistungen.txt", withHugeField("L1;Wand;;m2\r\nL2;", ";;m2\r\n"), `Importfehler: ${refusal("Zeile 2")}`],
    [
      "GAEB-Ausschreibung öffnen",
      "lv.x83",
      withHugeField(
        '<?xml version="1.0"?><GAEB xmlns="http://www.gaeb.de/GAEB_DA_XML/DA83/3.3"><Award><BoQ><BoQBody><Itemlist><Item RNoPart="10"><Description><OutlineText>',
        "</OutlineText></Description></Item></Itemlist></BoQBody></BoQ></Award></GAEB>",
      ),
      tenderRefusal("Position 10"),
    ],
    ["GAEB-Ausschreibung öffnen", "lv.d83", withHugeField(`21 1 1  10                  125500m2\r\n25`), tenderRefusal("Zeile 2")],
  ])("%s: %s is refused with a message", async (label, name, bytes, expected) => {
    page.view = await render(<DataExchangePage customers={[]} />);
    const { container } = page.view;
    await chooseFile(fileInput(container, label), bytes, name);
    await waitFor(() => message(container), 20000);
    expect(message(container)).toBe(expected);
    expect(container.querySelector(".import-preview, .tender-table")).toBeNull();
    expect(container.textContent!.length).toBeLessThan(10_000);
  }, 60000);
});
