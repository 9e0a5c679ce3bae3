// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { confirmLeavingAll } from "../../components/unsavedChanges";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import { listPrinters } from "../../documents/printerCommands";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, typeKeys, waitFor, type Rendered } from "../../test/domHarness";
import { tableRows } from "../../test/repositoryFixtures";
import { setUpPageTests } from "../../test/pageTestSetup";
import { insertServiceLine, material, seedMaterials } from "./materialFixtures";
import { listMaterials } from "./materials";
import type { Material } from "./materialRecord";
import { listMaterialSearchEntries, listMaterialsByIds } from "./materialsPageQueries";
import { compareArticleNumbers, filterMaterialSearch, MATERIAL_PAGE_SIZE, materialPdfColumns, materialPrintColumns, materialReportRows, prepareMaterialSearch } from "./materialsList";
import { MaterialsPage } from "./MaterialsPage";

vi.mock("../../documents/listReport", () => ({ printListReport: vi.fn(), saveListReportPdf: vi.fn() }));
vi.mock("../../documents/printerCommands", () => ({ listPrinters: vi.fn() }));

const page = setUpPageTests({
  listHeight: 200 * 70,
  clearMocks: true,
  beforeEachTest: () => {
    vi.mocked(listPrinters).mockResolvedValue(["Büro-Laser", "Werkstatt"]);
    vi.mocked(printListReport).mockResolvedValue("Auftrags-ID Büro-Laser-17");
    vi.mocked(saveListReportPdf).mockResolvedValue(true);
  },
});

const numbers = (list: readonly Pick<Material, "articleNumber">[]) => list.map((entry) => entry.articleNumber);

function articleNumbersShown(container: HTMLElement): string[] {
  return [...container.querySelectorAll("tbody tr")].map((row) => row.querySelectorAll("td")[1]?.textContent ?? "");
}

function notice(container: HTMLElement): string {
  return container.querySelector(".info-message, .error-box")?.textContent ?? "";
}

async function openPage(): Promise<HTMLElement> {
  page.view = await render(<MaterialsPage />);
  await waitFor(() => !page.view!.container.textContent?.includes("Materialien werden geladen…"));
  return page.view.container;
}

// Types a search and waits until the page shows its first page: the count
// and the rows the stored articles give for it. The page prepares the
// articles for the search in stretches with turns between them, as many as
// the machine's speed asks for, so no fixed number of turns is enough.
async function search(container: HTMLElement, text: string) {
  const expected = await filtered(text);
  const firstPage = numbers(expected.slice(0, MATERIAL_PAGE_SIZE));
  await typeInto(container.querySelector('input[aria-label="Material suchen"]')!, text);
  await waitFor(
    () =>
      container.querySelector(".table-toolbar .muted")?.textContent?.startsWith(`${expected.length} Artikel ·`) &&
      JSON.stringify(articleNumbersShown(container)) === JSON.stringify(firstPage),
  );
  await settle();
}

function rowOf(container: HTMLElement, id: string): HTMLElement {
  return container.querySelector(`tr[data-material-id="${id}"]`) as HTMLElement;
}

// The page's filtered list: the search over every stored article as loaded,
// the records of the matches read.
async function filtered(text: string): Promise<Material[]> {
  const ordered = filterMaterialSearch(await prepareMaterialSearch(await listMaterialSearchEntries()), text);
  const entries = await listMaterialsByIds(ordered.map((entry) => entry.id));
  const stored = new Map((await listMaterials()).map((entry) => [entry.id, entry]));
  expect(entries.map((entry) => entry.id)).toEqual(ordered.map((entry) => entry.id));
  return entries.map((entry) => stored.get(entry.id)!);
}

describe("material search and order", () => {
  const list = [
    material("a", { articleNumber: "10000", name: "Dispersion", supplier: "Farbwerk" }),
    material("b", { articleNumber: "1000a", name: "Tiefgrund", unit: "kg" }),
    material("c", { articleNumber: "999", name: "Abdeckband 1000 mm" }),
    material("d", { articleNumber: "1000", name: "Vlies" }),
    material("e", { articleNumber: "2000", name: "Lasur", supplier: "Holzschutz AG" }),
    material("f", { articleNumber: "3000", name: "Öl für Außenholz", supplier: "ÜBERSEE" }),
  ];

  it.each([
    ["", ["1000", "10000", "1000a", "2000", "3000", "999"]],
    ["   ", ["1000", "10000", "1000a", "2000", "3000", "999"]],
    ["1000", ["1000", "999", "1000a", "10000"]],
    [" 1000A ", ["1000a"]],
    ["100", ["999", "1000", "1000a", "10000"]],
    ["holzschutz", ["2000"]],
    ["KG", ["1000a"]],
    ["öl für", ["3000"]],
    ["übersee", ["3000"]],
    ["%", []],
    ["nichts", []],
  ])("search %j lists %j", async (text, expected) => {
    await seedMaterials(...list);
    expect(numbers(await filtered(text))).toEqual(expected);
  });

  // The search's natural order is sorted in steps, merged between the
  // window's turns: it must be the order one stable sort gives, ties kept.
  it.each<[string, number, boolean]>([
    ["no article", 0, false],
    ["one article", 1, false],
    ["several steps' worth, with ties", 3 * 4096 + 17, false],
    ["several steps' worth in the order SQLite reads them", 3 * 4096 + 17, true],
  ])("sorts %s as one stable sort would", async (_, count, asStored) => {
    const numbers = ["1000A", "1000a", "999", "10000", "20", "1000", "4006000000123", "ä10", "a9", "01000", "0"];
    const entries = Array.from({ length: count }, (_, i) => ({
      id: `m${i}`,
      articleNumber: i % 3 === 0 ? numbers[i % numbers.length] : String((i * 7919) % 5000),
      isStockItem: false,
      text: "",
    }));
    if (asStored) entries.sort((a, b) => (a.articleNumber < b.articleNumber ? -1 : a.articleNumber > b.articleNumber ? 1 : 0));
    const prepared = await prepareMaterialSearch(entries, () => Promise.resolve());
    expect(prepared.natural.map((entry) => entry.id)).toEqual([...entries].sort(compareArticleNumbers).map((entry) => entry.id));
    expect(prepared.all).toBe(entries);
  });

  it("orders numbers naturally, ignoring case", () => {
    const mixed = ["10000", "12345678901234567890", "1000A", "999", "9007199254740993", "1000", "1000b", "20", "4006000000123"].map((articleNumber, i) =>
      material(`m${i}`, { articleNumber }),
    );
    expect(numbers(materialReportRows(mixed, new Set()))).toEqual([
      "20",
      "999",
      "1000",
      "1000A",
      "1000b",
      "10000",
      "4006000000123",
      "9007199254740993",
      "12345678901234567890",
    ]);
  });

  it("prints the selected among the filtered only, and all filtered without selection", async () => {
    await seedMaterials(...list);
    const rows = materialReportRows(await filtered("1000"), new Set(["a", "e", "d"]));
    expect(numbers(rows)).toEqual(["1000", "10000"]);
  });

  it("prints quantities in German form, prices as euro amounts right-aligned, EK/VK only in the PDF", () => {
    const entry = material("x", { articleNumber: "1", purchasePrice: 12.5, salePrice: 1234.5, stockQuantity: 0.1 + 0.2 + 12.3, minimumStock: 2, unit: "l", name: "" });
    const cells = (columns: typeof materialPrintColumns) => columns.map((column) => String(column.value(entry)));
    expect(materialPrintColumns.map((column) => column.label)).toEqual(["Art.-Nr.", "Artikel", "Einheit", "Lieferant", "Bestand", "Mindestbestand", "Einkauf", "Verkauf"]);
    expect(materialPdfColumns.map((column) => column.label).slice(6)).toEqual(["EK", "VK"]);
    expect(cells(materialPrintColumns)).toEqual(["1", "—", "l", "—", "12,6 l", "2 l", "12,50\u00a0€", "1.234,50\u00a0€"]);
    expect(cells(materialPdfColumns)).toEqual(cells(materialPrintColumns));
    expect(materialPdfColumns.filter((column) => column.align === "right").map((column) => column.label)).toEqual(["Bestand", "Mindestbestand", "EK", "VK"]);
  });
});

describe("materials page", () => {
  it("shows figures, the warning strip, amber rows and stock sums without binary noise", async () => {
    await seedMaterials(
      material("m1", { articleNumber: "1", stockQuantity: 0.1 + 0.2 + 12.3, minimumStock: 20, unit: "l" }),
      material("m2", { articleNumber: "2", stockQuantity: 5, minimumStock: 1, active: false }),
      material("m3", { articleNumber: "3", stockQuantity: 0, minimumStock: 0 }),
    );
    const container = await openPage();
    expect([...container.querySelectorAll(".stat-card")].map((card) => card.textContent)).toEqual([
      "Artikel3",
      "Aktive Artikel2",
      "Mindestbestand erreicht1",
    ]);
    expect(container.querySelector(".stock-warning")?.textContent).toBe("Lagerhinweis: 1 Artikel haben den Mindestbestand erreicht oder unterschritten.");
    expect(rowOf(container, "m1").className).toBe("low-stock-row");
    expect(rowOf(container, "m2").className).toBe("");
    expect(rowOf(container, "m1").querySelectorAll("td")[4].textContent).toBe("12.6 l");
  });

  it("pages 450 articles by 200, back to page 1 on a new search, and down to the last page when the list shrinks", async () => {
    const many = Array.from({ length: 450 }, (_, i) => material(`p${i}`, { articleNumber: String(5000 + i), name: i % 2 ? "Lack" : "Farbe" }));
    await seedMaterials(...many);
    const container = await openPage();
    const pager = () => container.querySelector(".pager span")?.textContent;
    expect(pager()).toBe("Seite 1 / 3 · 450 Artikel");
    expect(buttonByText(container, "Zurück")!.disabled).toBe(true);
    expect(container.querySelectorAll("tbody tr")).toHaveLength(200);
    await click(buttonByText(container, "Weiter"));
    await click(buttonByText(container, "Weiter"));
    expect(pager()).toBe("Seite 3 / 3 · 450 Artikel");
    expect(buttonByText(container, "Weiter")!.disabled).toBe(true);
    expect(articleNumbersShown(container)).toHaveLength(50);
    expect(articleNumbersShown(container)[0]).toBe("5400");

    await search(container, "farbe");
    expect(pager()).toBe("Seite 1 / 2 · 225 Artikel");
    await click(buttonByText(container, "Weiter"));
    expect(pager()).toBe("Seite 2 / 2 · 225 Artikel");

    // Deleting enough of the matches leaves one page: the pager goes, and
    // a wider search afterwards starts again on page 1 with "Zurück" locked.
    await click(buttonByText(container, "Alle Treffer auswählen"));
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await click(buttonByText(container, "Markierte löschen (225)"));
    await waitFor(() => notice(container) === "225 Materialien gelöscht.");
    expect(container.querySelector(".pager")).toBeNull();
    expect(container.textContent).toContain("Keine Materialartikel gefunden.");
    await search(container, "");
    expect(pager()).toBe("Seite 1 / 2 · 225 Artikel");
    await click(buttonByText(container, "Weiter"));
    expect(pager()).toBe("Seite 2 / 2 · 225 Artikel");
    await search(container, "lack");
    expect(pager()).toBe("Seite 1 / 2 · 225 Artikel");
    expect(articleNumbersShown(container)[0]).toBe("5001");
    // Pages of 200 rows drawn by jsdom and 225 deletions: long on a busy machine.
  }, 120000);

  it("reads the articles for its search once per load; a keystroke filters them and reads only the rows shown", async () => {
    await seedMaterials(...Array.from({ length: 5 }, (_, i) => material(`k${i}`, { articleNumber: String(100 + i), name: i % 2 ? "Lack" : "Lasur" })));
    const container = await openPage();
    const box = container.querySelector('input[aria-label="Material suchen"]')!;
    const queries = () => page.db!.calls.map((call) => String((call.args as { query?: string }).query));
    const searchReads = () => queries().filter((query) => query.includes("count(*) AS catalogue FROM materials")).length;
    for (const text of ["l", "la", "lac", "lack"]) await typeInto(box, text);
    await waitFor(() => container.textContent?.includes("2 Artikel · 0 ausgewählt"));
    expect(articleNumbersShown(container)).toEqual(["101", "103"]);
    expect(searchReads()).toBe(1);
    expect(queries().filter((query) => query.includes("instr("))).toEqual([]);
    // A change to the catalogue is searched at once.
    await click(rowOf(container, "k1").querySelector('button[title="Schnelländerung"]'));
    await click(buttonByText(container, "Schnelländerung speichern"));
    await typeInto(box, "lasur");
    await waitFor(() => container.textContent?.includes("3 Artikel · 0 ausgewählt"));
    expect(searchReads()).toBe(2);
  });

  it("keeps the page number within the list when a bulk delete shrinks it, so Zurück works at once", async () => {
    await seedMaterials(...Array.from({ length: 401 }, (_, i) => material(`q${i}`, { articleNumber: String(7000 + i) })));
    const container = await openPage();
    await click(buttonByText(container, "Weiter"));
    await click(buttonByText(container, "Weiter"));
    expect(articleNumbersShown(container)).toEqual(["7400"]);
    await click(buttonByText(container, "Alle sichtbaren auswählen"));
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await click(buttonByText(container, "Markierte löschen (1)"));
    await waitFor(() => notice(container) === "1 Materialien gelöscht.");
    expect(container.querySelector(".pager span")?.textContent).toBe("Seite 2 / 2 · 400 Artikel");
    await click(buttonByText(container, "Zurück"));
    expect(container.querySelector(".pager span")?.textContent).toBe("Seite 1 / 2 · 400 Artikel");
  });

  it("selects warnings whatever the search, prints only the visible ones, and a hand pick turns the list back", async () => {
    await seedMaterials(
      material("w1", { articleNumber: "100", name: "Lack weiß", stockQuantity: 1, minimumStock: 5 }),
      material("w2", { articleNumber: "200", name: "Spachtel", stockQuantity: 0, minimumStock: 2 }),
      material("ok", { articleNumber: "300", name: "Lack grau", stockQuantity: 9, minimumStock: 2 }),
    );
    const container = await openPage();
    await search(container, "lack");
    await click(buttonByText(container, "Lagerwarnungen auswählen"));
    expect(container.textContent).toContain("2 Artikel · 2 ausgewählt");
    await click(buttonByText(container, "Liste drucken"));
    await waitFor(() => (container.querySelector("select") as HTMLSelectElement | null)?.value === "Büro-Laser");
    expect(container.querySelector("#material-print-title")?.textContent).toBe("Lagerwarnungen drucken");
    expect(container.textContent).toContain("Gedruckt werden die 1 markierten Materialartikel.");
    await click(buttonByText(container, "Drucken"));
    await waitFor(() => vi.mocked(printListReport).mock.calls.length === 1);
    const [printer, title, rows, columns, copies, orientation] = vi.mocked(printListReport).mock.calls[0];
    expect([printer, title, numbers(rows as Material[]), copies, orientation]).toEqual(["Büro-Laser", "Lagerwarnungen", ["100"], 1, "landscape"]);
    expect(columns).toBe(materialPrintColumns);
    await waitFor(() => container.textContent?.includes("Lagerwarnungen wurde an Büro-Laser gesendet. Auftrags-ID Büro-Laser-17"));

    await click(buttonByText(container, "Als PDF speichern"));
    await waitFor(() => vi.mocked(saveListReportPdf).mock.calls.length === 1);
    expect(vi.mocked(saveListReportPdf).mock.calls[0].slice(0, 2)).toEqual(["lagerwarnungen.pdf", "Lagerwarnungen"]);
    expect(vi.mocked(saveListReportPdf).mock.calls[0][3]).toBe(materialPdfColumns);
    await click(buttonByText(container, "Abbrechen"));

    (rowOf(container, "ok").querySelector('input[type="checkbox"]') as HTMLInputElement).click();
    await settle(1);
    await click(buttonByText(container, "Liste drucken"));
    await waitFor(() => container.querySelector("#material-print-title"));
    expect(container.querySelector("#material-print-title")?.textContent).toBe("Materialliste drucken");
  });

  it("selects the visible page, its stock items or nothing, and the header box follows the page", async () => {
    await seedMaterials(
      material("s1", { articleNumber: "1", name: "Lack", isStockItem: true }),
      material("s2", { articleNumber: "2", name: "Lack matt", isStockItem: false }),
      material("s3", { articleNumber: "3", name: "Vlies", isStockItem: true }),
    );
    const container = await openPage();
    const header = () => container.querySelector('th input[type="checkbox"]') as HTMLInputElement;
    await search(container, "lack");
    await click(buttonByText(container, "Lagerliste auswählen"));
    expect(container.textContent).toContain("2 Artikel · 1 ausgewählt");
    expect(header().checked).toBe(false);
    await click(buttonByText(container, "Alle sichtbaren auswählen"));
    expect(container.textContent).toContain("2 Artikel · 2 ausgewählt");
    expect(header().checked).toBe(true);
    await click(buttonByText(container, "Sichtbare abwählen"));
    expect(container.textContent).toContain("2 Artikel · 0 ausgewählt");
    await click(header());
    expect(container.textContent).toContain("2 Artikel · 2 ausgewählt");
    await search(container, "vlies");
    expect(header().checked).toBe(false);
    await click(buttonByText(container, "Auswahl aufheben"));
    expect(container.textContent).toContain("1 Artikel · 0 ausgewählt");
    expect(buttonByText(container, "Markierte löschen (0)")!.disabled).toBe(true);
    await search(container, "matt");
    expect(buttonByText(container, "Lagerliste auswählen")!.disabled).toBe(true);
  });

  it.each([
    ["a cancelled save dialog shows nothing", () => vi.mocked(saveListReportPdf).mockResolvedValue(false), ""],
    ["a failed save names the list", () => vi.mocked(saveListReportPdf).mockRejectedValue("Zielordner fehlt"), "Materialliste konnte nicht als PDF gespeichert werden: Zielordner fehlt"],
  ])("%s", async (_case, arrange, expected) => {
    arrange();
    await seedMaterials(material("m1", { articleNumber: "1" }));
    const container = await openPage();
    await click(buttonByText(container, "Liste drucken"));
    await click(buttonByText(container, "Als PDF speichern"));
    await settle();
    expect(container.querySelector(".modal .info-message")?.textContent ?? "").toBe(expected);
  });

  it("shows no printer hint and a printer load failure in the print dialog", async () => {
    await seedMaterials(material("m1", { articleNumber: "1" }));
    vi.mocked(listPrinters).mockResolvedValueOnce([]).mockRejectedValueOnce("lpstat fehlt");
    const container = await openPage();
    await click(buttonByText(container, "Liste drucken"));
    await waitFor(() => container.querySelector(".modal .info-message"));
    expect(container.querySelector(".modal .info-message")?.textContent).toBe("Keine Drucker gefunden.");
    expect(buttonByText(container, "Drucken")!.disabled).toBe(true);
    await click(buttonByText(container, "Abbrechen"));
    await click(buttonByText(container, "Liste drucken"));
    await waitFor(() => container.querySelector(".modal .info-message")?.textContent?.startsWith("Drucker konnten"));
    expect(container.querySelector(".modal .info-message")?.textContent).toBe("Drucker konnten nicht geladen werden: lpstat fehlt");
  });

  it("creates an article with the calculated prices, empty boxes for 0 and an emptied box read as 0", async () => {
    await seedMaterials(material("m1", { articleNumber: "1041" }));
    const container = await openPage();
    await click(buttonByText(container, "Material anlegen"));
    expect(container.querySelector("#material-article-title")?.textContent).toBe("Neuer Materialartikel");
    expect(container.textContent).toContain("Artikel Nr. 1042");
    expect((fieldByLabel(container, "Einkaufspreis (€)") as HTMLInputElement).value).toBe("");
    expect((fieldByLabel(container, "Einheit") as HTMLInputElement).value).toBe("Stk.");

    await click(buttonByText(container, "Material speichern"));
    expect(container.querySelector(".modal .error-box")?.textContent).toBe("Bitte eine Materialbezeichnung eingeben.");

    await typeInto(fieldByLabel(container, "Materialbezeichnung")!, "Fassadenfarbe");
    await typeInto(fieldByLabel(container, "Einkaufspreis (€)")!, "10");
    await typeInto(fieldByLabel(container, "Bezugskosten (%)")!, "5");
    await typeInto(fieldByLabel(container, "Materialaufschlag (%)")!, "20");
    await typeInto(fieldByLabel(container, "Verkaufspreis (€)")!, "15");
    await typeInto(fieldByLabel(container, "Verkaufspreis (€)")!, "");
    expect((fieldByLabel(container, "Kalkulatorischer Einstandspreis (€)") as HTMLInputElement).value).toBe("10,50");
    expect((fieldByLabel(container, "Kalkulierter Verkaufspreis (€)") as HTMLInputElement).value).toBe("12,60");
    await click(buttonByText(container, "Material speichern"));
    await waitFor(() => !container.querySelector(".modal"));
    const stored = (await listMaterials()).find((entry) => entry.articleNumber === "1042")!;
    expect(stored).toMatchObject({ name: "Fassadenfarbe", purchasePrice: 10, calculationPurchasePrice: 10.5, salePrice: 0, unit: "Stk.", active: true, isStockItem: false });
    expect(stored.calculatedSalePrice).toBeCloseTo(12.6, 10);
  });

  it("the article dialog edits the whole stored record, not the list's columns", async () => {
    const stored = material("m1", { articleNumber: "1", name: "Tiefgrund", description: "lösemittelfrei, 10 l Gebinde", freightPercent: 5, materialMarkupPercent: 20 });
    await seedMaterials(stored);
    const container = await openPage();
    await click(rowOf(container, "m1").querySelector('button[title="Bearbeiten"]'));
    await waitFor(() => container.querySelector("#material-article-title"));
    expect((fieldByLabel(container, "Beschreibung") as HTMLTextAreaElement).value).toBe("lösemittelfrei, 10 l Gebinde");
    await typeInto(fieldByLabel(container, "Materialbezeichnung")!, "Tiefgrund LF");
    await click(buttonByText(container, "Material speichern"));
    await waitFor(() => !container.querySelector(".modal"));
    const [saved] = await listMaterials();
    const { calculatedSalePrice: _recomputed, updatedAt, ...kept } = stored;
    expect(saved).toMatchObject({ ...kept, name: "Tiefgrund LF", calculationPurchasePrice: 10.5 });
    expect(saved.calculatedSalePrice).toBeCloseTo(12.6, 10);
    expect(saved.updatedAt > updatedAt).toBe(true);
    expect(rowOf(container, "m1").querySelectorAll("td")[2].textContent).toBe("Tiefgrund LFl");
  });

  // 10,00 € with 5 % freight and 20 % markup: 10,50 and 12,60.
  it.each([
    ["Bearbeiten", "Kalkulatorischer Einstandspreis (€)", "Kalkulierter Verkaufspreis (€)", "Material speichern"],
    ["Schnelländerung", "Kalk. Einstandspreis (€)", "Kalk. Verkaufspreis (€)", "Schnelländerung speichern"],
  ])("%s computes no price from a refused entry, names it and stores nothing", async (action, purchaseLabel, saleLabel, saveLabel) => {
    await seedMaterials(material("m1", { articleNumber: "1", name: "Tiefgrund", purchasePrice: 10, freightPercent: 5, materialMarkupPercent: 20 }));
    const container = await openPage();
    await click(rowOf(container, "m1").querySelector(`button[title="${action}"]`));
    await waitFor(() => container.querySelector(".modal"));
    const prices = () => [purchaseLabel, saleLabel].map((label) => (fieldByLabel(container, label) as HTMLInputElement).value);
    const note = () => container.querySelector(".totals-incomplete")?.textContent ?? null;
    expect(prices()).toEqual(["10,50", "12,60"]);

    await typeKeys(fieldByLabel(container, "Materialaufschlag (%)")!, "25x");
    expect(prices()).toEqual(["10,50", "—"]);
    expect(note()).toBe("Summen unvollständig: „Materialaufschlag (%)“ ist nicht lesbar.");
    await typeKeys(fieldByLabel(container, "Bezugskosten (%)")!, "5,5x");
    expect(prices()).toEqual(["—", "—"]);
    expect(note()).toBe("Summen unvollständig: „Bezugskosten (%)“ ist nicht lesbar.");

    // The save, its box and the note name the first refused field in the
    // dialog's order, not the first typed.
    const box = () => container.querySelector(".modal .error-box")?.textContent ?? null;
    await click(buttonByText(container, saveLabel));
    expect(document.activeElement).toBe(fieldByLabel(container, "Bezugskosten (%)"));
    expect(box()).toBe("„Bezugskosten (%)“ ist keine gültige Zahl: „5,5x“.");
    expect((await listMaterials())[0]).toMatchObject({ freightPercent: 5, materialMarkupPercent: 20, updatedAt: material("m1").updatedAt });

    // A mended field's refusal leaves at once; the next save names the next.
    await typeInto(fieldByLabel(container, "Bezugskosten (%)")!, "5");
    expect(box()).toBeNull();
    expect(note()).toBe("Summen unvollständig: „Materialaufschlag (%)“ ist nicht lesbar.");
    await typeKeys(fieldByLabel(container, "Materialaufschlag (%)")!, "2O");
    await click(buttonByText(container, saveLabel));
    expect(document.activeElement).toBe(fieldByLabel(container, "Materialaufschlag (%)"));
    expect(box()).toBe("„Materialaufschlag (%)“ ist keine gültige Zahl: „2O“.");
    await typeInto(fieldByLabel(container, "Materialaufschlag (%)")!, "12,5");
    expect(box()).toBeNull();
    expect(prices()).toEqual(["10,50", "11,81"]);
    expect(note()).toBeNull();
  });

  // A price typed as 1,005 is stored as the double a hair below it; the
  // dialog shows 1,01 for it, and so do the list and its printout.
  it("shows half-cent prices in the list and the printed list with the cents the dialog shows", async () => {
    await seedMaterials(
      material("m1", { articleNumber: "1", purchasePrice: 1.005, salePrice: 2.675 }),
      material("m2", { articleNumber: "2", purchasePrice: 1.115, salePrice: -1.005 }),
    );
    const container = await openPage();
    const prices = (id: string) => [...rowOf(container, id).querySelectorAll("td")].slice(6, 8).map((cell) => cell.textContent);
    const printed = (entry: Material) => materialPrintColumns.slice(6).map((column) => column.value(entry));
    const expected = { m1: ["1,01\u00a0€", "2,68\u00a0€"], m2: ["1,12\u00a0€", "-1,01\u00a0€"] };
    expect({ m1: prices("m1"), m2: prices("m2") }).toEqual(expected);
    const [m1, m2] = await listMaterials();
    expect({ m1: printed(m1), m2: printed(m2) }).toEqual(expected);
  });

  // 1.203,9875 € with 20 % markup: held as 1444.7849999999999, shown and
  // taken into a quote as 1.444,79.
  it.each([
    ["Bearbeiten", "Kalkulierter Verkaufspreis (€)"],
    ["Schnelländerung", "Kalk. Verkaufspreis (€)"],
  ])("%s shows the calculated price in the cents it is taken with", async (action, saleLabel) => {
    await seedMaterials(material("m1", { articleNumber: "1", name: "Tiefgrund", purchasePrice: 1203.9875, freightPercent: 0, materialMarkupPercent: 20 }));
    const container = await openPage();
    await click(rowOf(container, "m1").querySelector(`button[title="${action}"]`));
    await waitFor(() => container.querySelector(".modal"));
    expect((fieldByLabel(container, saleLabel) as HTMLInputElement).value).toBe("1.444,79");
  });

  it("quick change saves without checks and recomputes the prices", async () => {
    await seedMaterials(material("m1", { articleNumber: "1", name: "", purchasePrice: 4, stockQuantity: 3 }));
    const container = await openPage();
    await click(rowOf(container, "m1").querySelector('button[title="Schnelländerung"]'));
    expect(container.querySelector("#material-quick-title")?.textContent).toBe("Schnelländerung Material");
    expect((fieldByLabel(container, "Kalk. Einstandspreis (€)") as HTMLInputElement).value).toBe("4,00");
    await typeInto(fieldByLabel(container, "Bezugskosten (%)")!, "50");
    await typeInto(fieldByLabel(container, "Bestand")!, "7.5");
    await click(buttonByText(container, "Schnelländerung speichern"));
    await waitFor(() => !container.querySelector(".modal"));
    expect((await listMaterials())[0]).toMatchObject({ name: "", freightPercent: 50, calculationPurchasePrice: 6, stockQuantity: 7.5 });
  });

  it("asks before an article dialog drops a changed price, not for a price typed as stored", async () => {
    await seedMaterials(material("m1", { articleNumber: "1", name: "Lasur", salePrice: 2.5 }));
    const container = await openPage();
    const question = () => container.querySelector('[role="alertdialog"]');
    const closeDialog = async () => {
      await click(container.querySelector('.modal-header button[aria-label="Schließen"]'));
      await settle();
    };
    const cases: { typed: string; answer: string | null; open: boolean; salePrice: number }[] = [
      { typed: "2,50", answer: null, open: false, salePrice: 2.5 },
      { typed: "3,10", answer: "Abbrechen", open: true, salePrice: 2.5 },
      { typed: "3,10", answer: "Verwerfen", open: false, salePrice: 2.5 },
      { typed: "3,10", answer: "Speichern", open: false, salePrice: 3.1 },
    ];
    for (const { typed, answer, open, salePrice } of cases) {
      if (!container.querySelector(".modal")) await click(rowOf(container, "m1").querySelector('button[title="Bearbeiten"]'));
      await typeInto(fieldByLabel(container, "Verkaufspreis (€)")!, typed);
      await closeDialog();
      if (answer === null) expect(question(), typed).toBeNull();
      else {
        expect(question()?.textContent).toContain("Die Änderungen an Material Nr. 1 sind noch nicht gespeichert.");
        await click(buttonByText(question()!, answer));
        await settle();
      }
      expect(container.querySelector(".modal:not(.unsaved-changes-modal)") !== null, `${typed} ${answer}`).toBe(open);
      if (open) expect((fieldByLabel(container, "Verkaufspreis (€)") as HTMLInputElement).value).toBe(typed);
      expect((await listMaterials())[0].salePrice, `${typed} ${answer}`).toBe(salePrice);
    }
  });

  it("mass change writes only the ticked field and keeps the applied ticks and values for the next opening", async () => {
    await seedMaterials(
      material("m1", { articleNumber: "1", supplier: "Alt", stockQuantity: 1, salePrice: 9 }),
      material("m2", { articleNumber: "2", supplier: "Alt", stockQuantity: 2, salePrice: 9 }),
      material("m3", { articleNumber: "3", supplier: "Alt", stockQuantity: 3, salePrice: 9 }),
      material("m4", { articleNumber: "4", supplier: "Alt", stockQuantity: 4, salePrice: 9 }),
    );
    const container = await openPage();
    for (const id of ["m1", "m2", "m4"]) (rowOf(container, id).querySelector('input[type="checkbox"]') as HTMLInputElement).click();
    await settle(1);
    await click(buttonByText(container, "Massenänderung (3)"));
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    await click(buttonByText(container, "3 Datensätze ändern"));
    expect(container.querySelector(".modal .error-box")?.textContent).toBe("Bitte mindestens ein Änderungsfeld aktivieren.");
    const tick = [...container.querySelectorAll(".modal .checkbox-label")].find((label) => label.textContent === " Bestand ändern")!;
    await click(tick.querySelector("input"));
    await typeInto(container.querySelector('input[aria-label="Bestand ändern"]')!, "12.5");
    await click(buttonByText(container, "3 Datensätze ändern"));
    expect(confirm).toHaveBeenLastCalledWith("3 Materialdatensätze wirklich ändern?");
    await waitFor(() => notice(container) === "3 Materialien geändert.");
    const stored = await listMaterials();
    expect(stored.map((entry) => [entry.id, entry.stockQuantity, entry.supplier, entry.salePrice])).toEqual([
      ["m1", 12.5, "Alt", 9],
      ["m2", 12.5, "Alt", 9],
      ["m3", 3, "Alt", 9],
      ["m4", 12.5, "Alt", 9],
    ]);
    expect(container.textContent).toContain("4 Artikel · 0 ausgewählt");

    (rowOf(container, "m3").querySelector('input[type="checkbox"]') as HTMLInputElement).click();
    await settle(1);
    await click(buttonByText(container, "Massenänderung (1)"));
    expect((container.querySelector('input[aria-label="Bestand ändern"]') as HTMLInputElement).value).toBe("12,5");
    // What was applied is no unsaved entry.
    await click(buttonByText(container, "Abbrechen"));
    expect(container.querySelector(".modal")).toBeNull();
  });

  // An unticked field is not applied: what it holds refuses nothing and says
  // nothing. Ticked again, its refused text refuses the change once more
  // instead of the value read before its last key.
  it("mass change holds an unticked field's refusal back and brings it back with its tick", async () => {
    await seedMaterials(material("m1", { articleNumber: "1", stockQuantity: 1 }));
    const container = await openPage();
    (rowOf(container, "m1").querySelector('input[type="checkbox"]') as HTMLInputElement).click();
    await settle(1);
    await click(buttonByText(container, "Massenänderung (1)"));
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    const tick = () => click([...container.querySelectorAll(".modal .checkbox-label")].find((label) => label.textContent === " Bestand ändern")!.querySelector("input"));
    const stockField = () => container.querySelector('input[aria-label="Bestand ändern"]') as HTMLInputElement;
    const shown = () => [stockField().value, container.querySelector(".modal .field-problem")?.textContent ?? null];
    const refusal = "„Bestand ändern“ ist keine gültige Zahl: „7x“.";
    await tick();
    await typeKeys(stockField(), "7x");
    await tick();
    expect(shown()).toEqual(["7x", null]);

    await tick();
    expect(shown()).toEqual(["7x", refusal]);
    await click(buttonByText(container, "1 Datensätze ändern"));
    await settle();
    expect(container.querySelector(".modal .error-box")?.textContent).toBe(refusal);
    expect(confirm).not.toHaveBeenCalled();
    expect((await listMaterials()).map((entry) => entry.stockQuantity)).toEqual([1]);
  });

  describe.each([
    ["its Abbrechen button", "close"],
    ["leaving the page", "leave"],
  ] as const)("mass change with entries not applied, dropped through %s", (_, road) => {
    it("asks; Abbrechen keeps the entries, Verwerfen drops them, Speichern applies them with the dialog's checks", async () => {
      await seedMaterials(material("m1", { articleNumber: "1", stockQuantity: 1 }), material("m2", { articleNumber: "2", stockQuantity: 2 }));
      const container = await openPage();
      const question = () => container.querySelector('[role="alertdialog"]');
      const massDialog = () => container.querySelector(".modal:not(.unsaved-changes-modal)");
      const stockField = () => container.querySelector('input[aria-label="Bestand ändern"]') as HTMLInputElement;
      const stocks = async () => (await listMaterials()).map((entry) => entry.stockQuantity);
      const openMass = async () => {
        if (!massDialog()) await click(buttonByText(container, "Massenänderung (2)"));
      };
      // Drops the dialog the given way; answers the question when one comes.
      // Resolves whether the dialog (or the page) may go.
      const drop = async (answer: string | null): Promise<boolean> => {
        let mayGo: Promise<boolean> = Promise.resolve(!massDialog());
        if (road === "leave") {
          await act(async () => {
            mayGo = confirmLeavingAll();
          });
        } else await click(buttonByText(massDialog()!, "Abbrechen"));
        await settle();
        if (answer === null) expect(question()).toBeNull();
        else {
          expect(question()?.textContent).toContain("Die Änderungen an den 2 ausgewählten Materialien sind noch nicht gespeichert.");
          await click(buttonByText(question()!, answer));
          await settle();
        }
        return road === "leave" ? mayGo : !massDialog();
      };
      const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
      await click(buttonByText(container, "Alle Treffer auswählen"));

      await openMass();
      expect(await drop(null)).toBe(true);

      await openMass();
      await click([...container.querySelectorAll(".modal .checkbox-label")].find((label) => label.textContent === " Bestand ändern")!.querySelector("input"));
      await typeInto(stockField(), "7");
      expect(await drop("Abbrechen")).toBe(false);
      expect(stockField().value).toBe("7");

      expect(await drop("Verwerfen")).toBe(true);
      expect(await stocks()).toEqual([1, 2]);
      if (road === "close") {
        await openMass();
        expect(stockField().disabled).toBe(true);
        expect(stockField().value).toBe("");
        await click([...container.querySelectorAll(".modal .checkbox-label")].find((label) => label.textContent === " Bestand ändern")!.querySelector("input"));
      }

      // A refused apply keeps the dialog with its message.
      await typeInto(stockField(), "sieben");
      expect(await drop("Speichern")).toBe(false);
      expect(container.querySelector(".modal .error-box")?.textContent).toBe("„Bestand ändern“ ist keine gültige Zahl: „sieben“.");
      expect(confirm).not.toHaveBeenCalled();
      expect(await stocks()).toEqual([1, 2]);

      await typeInto(stockField(), "7");
      expect(await drop("Speichern")).toBe(true);
      expect(confirm).toHaveBeenLastCalledWith("2 Materialdatensätze wirklich ändern?");
      expect(await stocks()).toEqual([7, 7]);
      expect(massDialog()).toBeNull();
      expect(notice(container)).toBe("2 Materialien geändert.");
    });
  });

  it("reports a failed mass change in red and keeps the dialog", async () => {
    await seedMaterials(material("m1", { articleNumber: "1" }));
    const container = await openPage();
    await click(buttonByText(container, "Alle Treffer auswählen"));
    await click(buttonByText(container, "Massenänderung (1)"));
    await click([...container.querySelectorAll(".modal .checkbox-label input")][0]);
    vi.spyOn(window, "confirm").mockReturnValue(true);
    page.db!.hook = (command, args, next) =>
      command === "plugin:sql|batch" &&
      (args as { statements: { query: string }[] }).statements.some((statement) => statement.query.startsWith("UPDATE materials"))
        ? Promise.reject("database is locked")
        : next();
    await click(buttonByText(container, "1 Datensätze ändern"));
    await waitFor(() => container.querySelector(".modal .error-box"));
    expect(container.querySelector(".modal .error-box")?.textContent).toBe("Massenänderung fehlgeschlagen: database is locked");
  });

  it("bulk delete runs in selection order and counts an article used by a service as still in use", async () => {
    await seedMaterials(material("m1", { articleNumber: "1" }), material("m2", { articleNumber: "2" }), material("m3", { articleNumber: "3" }), material("m4", { articleNumber: "4" }));
    await insertServiceLine("s1", "m2");
    const container = await openPage();
    for (const id of ["m3", "m2", "m1"]) (rowOf(container, id).querySelector('input[type="checkbox"]') as HTMLInputElement).click();
    await settle(1);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    const before = page.db!.calls.length;
    await click(buttonByText(container, "Markierte löschen (3)"));
    await waitFor(() => notice(container).startsWith("2 Materialien"));
    expect(confirm).toHaveBeenCalledWith("3 ausgewählte Materialien wirklich löschen?\n\nMaterialien, die noch in Leistungen verwendet werden, bleiben erhalten.");
    expect(notice(container)).toBe("2 Materialien gelöscht. 1 Materialien konnten nicht gelöscht werden, weil sie noch verwendet werden.");
    const deletes = page.db!.calls.slice(before).filter((call) => String((call.args as { query?: string }).query).startsWith("DELETE FROM materials"));
    expect(deletes.map((call) => (call.args as { values: unknown[] }).values[0])).toEqual(["m3", "m2", "m1"]);
    expect((await tableRows("materials")).map((row) => row.id)).toEqual(["m2", "m4"]);
    expect(await tableRows("service_materials")).toHaveLength(1);
  });

  it("a single delete refused by a service line says why, and the selection stays", async () => {
    await seedMaterials(material("m1", { articleNumber: "1" }), material("m2", { articleNumber: "2" }));
    await insertServiceLine("s1", "m1");
    const container = await openPage();
    await click(buttonByText(container, "Alle Treffer auswählen"));
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await click(rowOf(container, "m1").querySelector('button[title="Löschen"]'));
    await waitFor(() => notice(container) !== "");
    expect(notice(container)).toBe("Material kann nicht gelöscht werden, weil es noch in Leistungen verwendet wird.");
    await click(rowOf(container, "m2").querySelector('button[title="Löschen"]'));
    await waitFor(() => !rowOf(container, "m2"));
    expect(container.textContent).toContain("1 Artikel · 2 ausgewählt");
  });

  it.each(["Bearbeiten", "Schnelländerung"])("%s of an article that cannot be read opens no dialog and says why", async (action) => {
    await seedMaterials(material("m1", { articleNumber: "1" }));
    const container = await openPage();
    page.db!.hook = (command, args, next) =>
      command === "plugin:sql|select" && String((args as { query?: string }).query).includes("FROM materials WHERE id = $1") ? Promise.reject("disk I/O error") : next();
    await click(rowOf(container, "m1").querySelector(`button[title="${action}"]`));
    await waitFor(() => notice(container) !== "");
    expect(container.querySelector(".error-box")?.textContent).toBe("Material konnte nicht geladen werden: disk I/O error");
    expect(container.querySelector(".modal")).toBeNull();
  });

  it("a failed load names the materials and ends the loading mark", async () => {
    page.db!.hook = (command, args, next) =>
      command === "plugin:sql|select" && String((args as { query?: string }).query).includes("FROM materials") ? Promise.reject("disk I/O error") : next();
    const container = await openPage();
    expect(notice(container)).toBe("Materialien konnten nicht geladen werden: disk I/O error");
    expect(container.textContent).toContain("Keine Materialartikel gefunden.");
  });
});
