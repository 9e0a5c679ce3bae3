// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { confirmLeavingAll } from "../../components/unsavedChanges";
import { printListReport, saveListReportPdf, type ListReportColumn } from "../../documents/listReport";
import { listPrinters } from "../../documents/printerCommands";
import { formatEuro } from "../../lib/format";
import { deferred } from "../../test/deferred";
import { click, render, settle, typeInto, typeKeys, waitFor, type Rendered } from "../../test/domHarness";
import { requiredButton, requiredField, rowButtons } from "./pageTestSupport";
import { setUpPageTests } from "../../test/pageTestSetup";
import { showsRefusalWithField } from "../../test/refusalSteps";
import { material, seedMaterials } from "../materials/materialFixtures";
import { ServicesPage } from "./ServicesPage";
import { saveLaborRateProfile } from "./laborRates";
import { profile, service } from "./serviceFixtures";
import { listServiceMaterials, listServices, saveService, saveServiceMaterial, type CatalogService } from "./services";
import { serviceReportColumns, serviceReportRows } from "./servicesList";

vi.mock("../../documents/listReport", () => ({ printListReport: vi.fn(), saveListReportPdf: vi.fn() }));
vi.mock("../../documents/printerCommands", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../documents/printerCommands")>()),
  listPrinters: vi.fn(),
}));

const page = setUpPageTests({
  listHeight: 40 * 60,
  clearMocks: true,
  beforeEachTest: () => {
    vi.mocked(listPrinters).mockResolvedValue(["Büro-Laser", "Werkstatt"]);
    vi.mocked(printListReport).mockResolvedValue("Auftrags-ID Büro-Laser-17");
    vi.mocked(saveListReportPdf).mockResolvedValue(true);
  },
});

const text = () => page.view!.container.textContent ?? "";
const field = (label: string, root: ParentNode = page.view!.container) => requiredField(root, label);
const button = (label: string, root: ParentNode = page.view!.container) => requiredButton(root, label);
const searchBox = () => page.view!.container.querySelector<HTMLInputElement>('input[type="search"]')!;
const row = (id: string) => page.view!.container.querySelector(`[data-service-id="${id}"]`)!;
const card = () => page.view!.container.querySelector(".service-editor")!;
const calcWindow = () => page.view!.container.querySelector('[aria-label="Kalkulation Leistung"]')!;

async function openPage(): Promise<void> {
  page.view = await render(<ServicesPage />);
  await settle(10);
}

describe("services page: editor card", () => {
  it("creates 1000 with the journeyman's profile, refuses lines before the first save, stores the rounded calculated price", async () => {
    await saveLaborRateProfile(profile("p0", { name: "geselle", active: false, calculatedHourlyRate: 10 }));
    await saveLaborRateProfile(profile("p1", { name: " Geselle ", baseHourlyWage: 20, laborBurdenPercent: 80, overheadPercent: 25, profitPercent: 10 }));
    await seedMaterials(material("m1000", { name: "Dispersion", calculationPurchasePrice: 4, calculatedSalePrice: 5.5 }));
    await openPage();
    await click(button("Leistung anlegen"));
    expect(card().textContent).toContain("Neue Leistung · Nr. 1000");
    expect(field("Lohnkalkulationsansatz", card()).value).toBe("p1");
    expect(field("Stunden-Verrechnungssatz (€)", card()).value).toBe("49,5");

    await typeInto(field("Material suchen", card()), "disp");
    await click(button("1000 · Dispersion · Kalk. VK: 5,50\u00a0€", card()));
    await typeInto(field("Verbrauch je m²", card()), "0,25");
    await click(button("Material hinzufügen", card()));
    // Beside the button, not at the page's top, which is out of sight by now.
    expect(card().querySelector('[role="status"]')?.textContent).toBe("Bitte die neue Leistung zuerst speichern.");
    expect(await listServices()).toEqual([]);

    await typeInto(field("Bezeichnung", card()), "Decke streichen");
    await typeInto(field("Zeitansatz je Einheit (Min.)", card()), "10");
    await click(button("Leistung speichern", card()));
    await waitFor(() => text().includes("Leistung gespeichert."));
    const [stored] = await listServices();
    expect(stored).toMatchObject({ serviceNumber: "1000", laborRateProfileId: "p1", salePrice: 8.25 });
    expect(stored.hourlyRate).toBeCloseTo(49.5, 10);

    await typeInto(field("Material suchen", card()), "disp");
    await click(button("1000 · Dispersion · Kalk. VK: 5,50\u00a0€", card()));
    await typeInto(field("Verbrauch je m²", card()), "0,25");
    await click(button("Material hinzufügen", card()));
    await waitFor(() => text().includes("Materialansatz gespeichert."));
    // The line shows the price the material cost sums: the calculated cost price.
    expect(card().querySelector(".service-lines tbody")!.textContent).toContain("1,00");
    expect(card().textContent).toContain("Kalk. EK");
    expect((await listServices())[0].materialCost).toBe(1);
  });

  it.each<[string, Partial<CatalogService>, number]>([
    ["calculated price 13.745", { timePerUnit: 10, hourlyRate: 82.47 }, 13.75],
    ["calculated price 2.135", { otherCost: 2.135 }, 2.13],
  ])("saving the card with %s stores %s whatever was entered", async (_, fields, expected) => {
    await saveService(service("s1", { name: "Lack", salePrice: 99, ...fields }));
    await openPage();
    await click(button("Bearbeiten", row("s1")));
    await click(button("Leistung speichern", card()));
    await waitFor(() => text().includes("Leistung gespeichert."));
    expect((await listServices())[0].salePrice).toBe(expected);
  });

  it("reports a number already in use and a blank name", async () => {
    await saveService(service("s1", { serviceNumber: "1000", name: "A" }));
    await openPage();
    await click(button("Leistung anlegen"));
    await click(button("Leistung speichern", card()));
    expect(text()).toContain("Bitte eine Leistungsbezeichnung eingeben.");
    await typeInto(field("Bezeichnung", card()), "B");
    // Another window of the program took 1001 meanwhile.
    await saveService(service("s2", { serviceNumber: "1001", name: "C" }));
    await click(button("Leistung speichern", card()));
    await waitFor(() => text().includes("Die Leistungsnummer 1001 ist bereits vergeben."));
    expect(await listServices()).toHaveLength(2);
  });
});

describe("services page: a refused save", () => {
  const bulkWindow = () => page.view!.container.querySelector(".service-bulk-modal")!;

  // An unticked field is not applied: what it holds refuses nothing and says
  // nothing. Ticked again, its refused text refuses the change once more
  // instead of the value read before its last key.
  it("of the mass change window holds an unticked field's refusal back and brings it back with its tick", async () => {
    await saveService(service("s1", { markupPercent: 10 }));
    await openPage();
    await click(row("s1").querySelector('input[type="checkbox"]'));
    await click(button("Massenänderung (1)"));
    const tick = () => click(bulkWindow().querySelector('[aria-label="Zuschlag (%) ändern"]'));
    const markup = () => field("Zuschlag (%)", bulkWindow());
    const shown = () => [markup().value, bulkWindow().querySelector(".field-problem")?.textContent ?? null];
    const refusal = "„Zuschlag (%)“ ist keine gültige Zahl: „15x“.";
    await tick();
    await typeKeys(markup(), "15x");
    await tick();
    expect(shown()).toEqual(["15x", null]);

    await tick();
    expect(shown()).toEqual(["15x", refusal]);
    await click(button("1 Leistungen ändern"));
    await settle();
    expect(bulkWindow().querySelector('[role="status"]')?.textContent).toBe(refusal);
    expect((await listServices())[0].markupPercent).toBe(10);
  });
  // Each form answers in its note; the card's stands beside its material
  // button, far below its first fields, the window's below its lines.
  it.each<[string, () => Promise<Element>, string]>([
    ["the editor card", async () => (await click(button("Bearbeiten", row("s1"))), card()), "Leistung speichern"],
    ["the calculation window", async () => (await click(button("Kalkulation", row("s1"))), waitFor(calcWindow)), "Kalkulation speichern"],
    [
      "the mass change window",
      async () => {
        await click(row("s1").querySelector('input[type="checkbox"]'));
        await click(button("Massenänderung (1)"));
        for (const label of ["Zeitansatz je Einheit (Min.)", "Zuschlag (%)"]) await click(bulkWindow().querySelector(`[aria-label="${label} ändern"]`));
        return bulkWindow();
      },
      "1 Leistungen ändern",
    ],
  ])("of %s brings its first refused field into view with the note naming it, which leaves once the field reads", async (_, open, saveLabel) => {
    await saveService(service("s1", { name: "Wand streichen", timePerUnit: 10, hourlyRate: 60, markupPercent: 10, salePrice: 12.1 }));
    await openPage();
    const form = await open();
    const note = () => [...form.querySelectorAll('[role="status"]')].find((element) => !element.matches(".totals-incomplete"));
    const save = () => click(button(saveLabel, form));
    const time = field("Zeitansatz je Einheit (Min.)", form);
    const markup = field("Zuschlag (%)", form);
    await typeInto(markup, "viel");
    await typeInto(time, "1O");
    await showsRefusalWithField(time, note, save);
    await typeInto(time, "12");
    expect(note()).toBeUndefined();
    await showsRefusalWithField(markup, note, save);
    await typeInto(markup, "15");
    expect(note()).toBeUndefined();
    expect((await listServices())[0]).toMatchObject({ timePerUnit: 10, markupPercent: 10 });
  });
});

describe("services page: the sale price shown is the stored one", () => {
  // 10 min at 60 €/h plus 10 % give 11,00; the catalogue holds 12,10 as the
  // price. 0,3 of a paint at 4 €/unit raise the calculated price to 12,32,
  // which a line write stores, but the sale price stays 12,10.
  const editors: Array<[string, string, () => Element]> = [
    ["the editor card", "Bearbeiten", card],
    ["the calculation window", "Kalkulation", calcWindow],
  ];

  // 10 min at 60 €/h and 3,00 € of other costs: 13,00, with 10 % 14,30.
  it.each<[string, string, () => Element, string, string]>([
    ["the editor card", "Bearbeiten", card, "Kalkulationsbasis (€)", "Leistung speichern"],
    ["the calculation window", "Kalkulation", calcWindow, "Grundkosten (€)", "Kalkulation speichern"],
  ])("%s computes no figure from a refused entry and stores nothing", async (_, opener, editor, baseLabel, saveLabel) => {
    await saveService(service("s1", { name: "Wand streichen", timePerUnit: 10, hourlyRate: 60, markupPercent: 10, salePrice: 12.1 }));
    await openPage();
    await click(button(opener, row("s1")));
    await waitFor(() => editor());
    const figures = () => [baseLabel, "Kalkulierter Preis (€)"].map((label) => field(label, editor()).value);
    await typeKeys(field("Sonstige Kosten (€)", editor()), "3x");
    expect(figures()).toEqual(["—", "—"]);
    expect(field("Lohnkosten (€)", editor()).value).toBe("10,00");
    expect(editor().querySelector(".totals-incomplete")!.textContent).toBe("Summen unvollständig: „Sonstige Kosten (€)“ ist nicht lesbar.");
    await click(button(saveLabel, editor()));
    expect(document.activeElement).toBe(field("Sonstige Kosten (€)", editor()));
    expect((await listServices())[0]).toMatchObject({ otherCost: 0, salePrice: 12.1 });

    await typeInto(field("Sonstige Kosten (€)", editor()), "3");
    expect(figures()).toEqual(["13,00", "14,30"]);
    expect(editor().querySelector(".totals-incomplete")).toBeNull();
  });

  it.each(editors)("%s shows the stored price after a line is added and removed", async (_, opener, editor) => {
    await seedMaterials(material("m1000", { name: "Wandfarbe", calculationPurchasePrice: 4, calculatedSalePrice: 6 }));
    await saveService(service("s1", { name: "Wand streichen", timePerUnit: 10, hourlyRate: 60, markupPercent: 10, salePrice: 12.1 }));
    await openPage();
    await click(button(opener, row("s1")));
    await waitFor(() => editor());
    expect(field("Verkaufspreis (€)", editor()).value).toBe("12,10");

    await typeInto(field("Material suchen", editor()), "wandfarbe");
    await click([...editor().querySelectorAll(".service-hit-buttons button")][0] as HTMLElement);
    await typeInto(field("Verbrauch je m²", editor()), "0,3");
    await click(button("Material hinzufügen", editor()));
    await waitFor(() => editor().textContent!.includes("Materialansatz gespeichert."));
    const [stored] = await listServices();
    expect(stored).toMatchObject({ salePrice: 12.1, materialCost: 1.2 });
    expect(stored.calculatedPrice).toBeCloseTo(12.32, 10);
    expect(field("Verkaufspreis (€)", editor()).value).toBe("12,10");
    expect(field("Kalkulierter Preis (€)", editor()).value).toBe("12,32");
    // The list shows what the line write stored too.
    expect(row("s1").textContent).toContain("12,32\u00a0€");

    await click(button("Entfernen", editor()));
    await waitFor(() => editor().textContent!.includes("Materialansatz entfernt."));
    expect(field("Verkaufspreis (€)", editor()).value).toBe("12,10");
    expect(row("s1").textContent).toContain("11,00\u00a0€");
  });

  it("keeps the unsaved entries of the card when a line write brings the stored figures", async () => {
    await seedMaterials(material("m1000", { name: "Wandfarbe", calculationPurchasePrice: 4 }));
    await saveService(service("s1", { name: "Wand streichen", timePerUnit: 10, hourlyRate: 60, markupPercent: 10, salePrice: 12.1 }));
    await openPage();
    await click(button("Bearbeiten", row("s1")));
    await typeInto(field("Bezeichnung", card()), "Wand zweimal streichen");
    await typeInto(field("Zuschlag (%)", card()), "20");
    await typeInto(field("Material suchen", card()), "wandfarbe");
    await click([...card().querySelectorAll(".service-hit-buttons button")][0] as HTMLElement);
    await typeInto(field("Verbrauch je m²", card()), "0,3");
    await click(button("Material hinzufügen", card()));
    await waitFor(() => card().textContent!.includes("Materialansatz gespeichert."));
    expect(field("Bezeichnung", card()).value).toBe("Wand zweimal streichen");
    expect(field("Zuschlag (%)", card()).value).toBe("20");
    // Live from the typed markup: (10 + 1,2) × 1,2.
    expect(field("Kalkulierter Preis (€)", card()).value).toBe("13,44");
    expect(field("Verkaufspreis (€)", card()).value).toBe("12,10");
    expect((await listServices())[0]).toMatchObject({ name: "Wand streichen", markupPercent: 10, salePrice: 12.1 });
  });
});

// The list's "kalk. Preis", the card's figure, the printed list and the sale
// price saved from the calculation all show the same cents, a calculator's:
// the calculated price is kept unrounded, and 1.203,9875 × 1,2 is held as
// 1444.7849999999999.
describe("services page: the calculated price shown is the one saved", () => {
  it.each<[string, string, Partial<CatalogService>]>([
    ["1.203,9875 € with 20 %", "1.444,79", { otherCost: 1203.9875, markupPercent: 20 }],
    ["1,005 € without markup", "1,01", { otherCost: 1.005 }],
    ["2,675 € without markup", "2,68", { otherCost: 2.675 }],
    ["3,30 € of equipment with 5 %", "3,47", { equipmentCost: 3.3, markupPercent: 5 }],
    ["7 Min. at 50 €/h", "5,83", { timePerUnit: 7, hourlyRate: 50 }],
  ])("%s: %s €", async (_, price, fields) => {
    await saveService(service("s1", { name: "Wand streichen", ...fields }));
    const [stored] = await listServices();
    await openPage();
    const priceCell = () => row("s1").querySelectorAll("td")[5];
    expect(priceCell().textContent).toBe(`${price}\u00a0€`);
    expect(serviceReportColumns[4].value(stored)).toBe(`${price}\u00a0€`);

    await click(button("Bearbeiten", row("s1")));
    await waitFor(() => card());
    expect(field("Kalkulierter Preis (€)", card()).value).toBe(price);
    await click(button("Leistung speichern", card()));
    await waitFor(() => text().includes("Leistung gespeichert."));
    const [saved] = await listServices();
    expect(formatEuro(saved.salePrice)).toBe(`${price}\u00a0€`);
    expect(priceCell().textContent).toBe(`${price}\u00a0€`);
    expect(row("s1").querySelectorAll("td")[6].textContent).toBe(`${price}\u00a0€`);
  });
});

// A stored sale price of half a cent (typed 1,005 or taken over from a
// catalogue) is held a hair beside the half in binary; the list, its printout
// and the calculated price beside it all show the cents it rounds to.
describe("services page: a half-cent sale price", () => {
  it.each<[number, string]>([
    [1.005, "1,01"],
    [2.675, "2,68"],
    [1.115, "1,12"],
  ])("%s shows as %s € in the list and on the printed list", async (price, shown) => {
    await saveService(service("s1", { name: "Wand streichen", salePrice: price, otherCost: price }));
    await openPage();
    const cells = [...row("s1").querySelectorAll("td")].map((cell) => cell.textContent);
    expect(cells.slice(5, 7)).toEqual([`${shown}\u00a0€`, `${shown}\u00a0€`]);

    await click(button("Liste drucken"));
    await waitFor(() => (field("Drucker") as unknown as HTMLSelectElement).value === "Büro-Laser");
    await click(button("Drucken"));
    await waitFor(() => vi.mocked(printListReport).mock.calls.length === 1);
    const [, title, rows, columns] = vi.mocked(printListReport).mock.calls[0];
    const { buildListReportHtml } = await vi.importActual<typeof import("../../documents/listReport")>("../../documents/listReport");
    const printed = buildListReportHtml(title, rows, columns);
    expect(printed.match(/\d+,\d\d\u00a0€/g)).toEqual([`${shown}\u00a0€`, `${shown}\u00a0€`]);
  });
});

describe("services page: list, marks, mass change, deletion", () => {
  async function seedTwenty(): Promise<void> {
    for (let i = 0; i < 20; i++) {
      await saveService(service(`s${i}`, { serviceNumber: String(1000 + i), name: i % 2 ? `Lasur ${i}` : `Wand ${i}`, salePrice: 10 + i, hourlyRate: 40, timePerUnit: 6 }));
    }
  }

  it("marks the whole catalogue under a search, prints the marked shown rows else the shown list", async () => {
    await seedTwenty();
    await openPage();
    await typeInto(searchBox(), "lasur");
    expect(page.view!.container.querySelectorAll("[data-service-id]")).toHaveLength(10);
    await click(button("Alle auswählen"));
    expect(text()).toContain("20 ausgewählt");
    expect(button("Alle abwählen")).toBeDefined();
    await click(button("Auswahl aufheben"));
    await click(row("s3").querySelector("input")!);
    await typeInto(searchBox(), "");
    await click(row("s4").querySelector("input")!);
    await typeInto(searchBox(), "lasur");
    await click(button("Liste drucken"));
    await waitFor(() => text().includes("Gedruckt werden die 2 markierten Leistungen."));
    expect(text()).toContain("1 Leistung(en)");
    await waitFor(() => (field("Drucker") as unknown as HTMLSelectElement).value === "Büro-Laser");
    await click(button("Drucken"));
    await waitFor(() => text().includes("Leistungsliste wurde an Büro-Laser gesendet. Auftrags-ID Büro-Laser-17"));
    const [printer, title, rows, , copies, orientation] = vi.mocked(printListReport).mock.calls[0];
    expect([printer, title, copies, orientation]).toEqual(["Büro-Laser", "Leistungsliste", 1, "landscape"]);
    expect((rows as CatalogService[]).map((s) => s.id)).toEqual(["s3"]);
    await click(button("Als PDF speichern"));
    await waitFor(() => text().includes("Leistungsliste wurde als PDF gespeichert."));
    expect(vi.mocked(saveListReportPdf).mock.calls[0][0]).toBe("leistungsliste.pdf");
  });

  it("mass change of the rate keeps sale prices and profiles; only Aktiv ticked deactivates", async () => {
    await seedTwenty();
    await saveService(service("s0", { serviceNumber: "1000", name: "Wand 0", salePrice: 10, hourlyRate: 40, timePerUnit: 6, laborRateProfileId: "p9" }));
    await openPage();
    await click(row("s0").querySelector("input")!);
    await click(row("s1").querySelector("input")!);
    await click(button("Massenänderung (2)"));
    await click(button("2 Leistungen ändern"));
    expect(text()).toContain("Bitte mindestens ein Feld für die Massenänderung aktivieren.");
    await click(page.view!.container.querySelector('[aria-label="Stunden-Verrechnungssatz (€) ändern"]')!);
    await typeInto(field("Stunden-Verrechnungssatz (€)", page.view!.container.querySelector(".service-bulk-modal")!), "60");
    await click(button("2 Leistungen ändern"));
    await waitFor(() => text().includes("2 Leistungen geändert."));
    expect(text()).toContain("0 ausgewählt");
    const byId = new Map((await listServices()).map((s) => [s.id, s]));
    expect(byId.get("s0")).toMatchObject({ hourlyRate: 60, salePrice: 10, laborRateProfileId: "p9", laborCost: 6 });
    expect(byId.get("s1")).toMatchObject({ hourlyRate: 60, salePrice: 11 });
    expect(byId.get("s2")).toMatchObject({ hourlyRate: 40 });

    await click(row("s2").querySelector("input")!);
    await click(button("Massenänderung (1)"));
    await click(page.view!.container.querySelector('[aria-label="Aktiv ändern"]')!);
    await typeInto(field("Aktiv"), "no");
    await click(button("1 Leistungen ändern"));
    await waitFor(() => text().includes("1 Leistungen geändert."));
    expect((await listServices()).find((s) => s.id === "s2")).toMatchObject({ active: false, salePrice: 12, hourlyRate: 40 });
  });

  describe.each([
    ["its close button", "close"],
    ["leaving the page", "leave"],
  ] as const)("mass change with entries not applied, dropped through %s", (_, road) => {
    it("asks; Abbrechen keeps the entries, Verwerfen drops them, Speichern applies them with the window's checks", async () => {
      await saveService(service("s1", { serviceNumber: "1001", markupPercent: 10 }));
      await saveService(service("s2", { serviceNumber: "1002", markupPercent: 12 }));
      await openPage();
      const bulkWindow = () => page.view!.container.querySelector(".service-bulk-modal");
      const question = () => page.view!.container.querySelector('[role="alertdialog"]');
      const markupField = () => field("Zuschlag (%)", bulkWindow()!);
      const markups = async () => (await listServices()).map((s) => s.markupPercent);
      const openBulk = async () => {
        if (!bulkWindow()) await click(button("Massenänderung (2)"));
      };
      // Drops the window the given way; answers the question when one comes.
      // Resolves whether the window (or the page) may go.
      const drop = async (answer: string | null): Promise<boolean> => {
        let mayGo: Promise<boolean> = Promise.resolve(true);
        if (road === "leave") {
          await act(async () => {
            mayGo = confirmLeavingAll();
          });
        } else await click(bulkWindow()!.querySelector('.modal-header button[aria-label="Schließen"]'));
        await settle();
        if (answer === null) expect(question()).toBeNull();
        else {
          expect(question()?.textContent).toContain("Die Änderungen an den 2 ausgewählten Leistungen sind noch nicht gespeichert.");
          await click(button(answer, question()!));
          await settle();
        }
        return road === "leave" ? mayGo : !bulkWindow();
      };
      await click(button("Alle auswählen"));

      await openBulk();
      expect(await drop(null)).toBe(true);

      await openBulk();
      await click(bulkWindow()!.querySelector('[aria-label="Zuschlag (%) ändern"]'));
      await typeInto(markupField(), "15");
      expect(await drop("Abbrechen")).toBe(false);
      expect(markupField().value).toBe("15");

      expect(await drop("Verwerfen")).toBe(true);
      expect(await markups()).toEqual([10, 12]);
      if (road === "close") {
        await openBulk();
        expect(markupField().disabled).toBe(true);
        expect(markupField().value).toBe("");
        await click(bulkWindow()!.querySelector('[aria-label="Zuschlag (%) ändern"]'));
      }

      // A refused apply keeps the window with its message.
      await typeInto(markupField(), "viel");
      expect(await drop("Speichern")).toBe(false);
      expect(bulkWindow()!.querySelector('[role="status"]')?.textContent).toBe("„Zuschlag (%)“ ist keine gültige Zahl: „viel“.");
      expect(await markups()).toEqual([10, 12]);

      await typeInto(markupField(), "15");
      expect(await drop("Speichern")).toBe(true);
      expect(await markups()).toEqual([15, 15]);
      expect(bulkWindow()).toBeNull();
      expect(text()).toContain("2 Leistungen geändert.");
    });
  });

  it("an unreadable entry left in the editor card neither holds up a mass change nor counts as one", async () => {
    await saveService(service("s1", { serviceNumber: "1001", markupPercent: 10 }));
    await saveService(service("s2", { serviceNumber: "1002", markupPercent: 12 }));
    await openPage();
    await click(button("Bearbeiten", row("s1")));
    await typeInto(field("Zuschlag (%)", card()), "viel");
    await click(row("s2").querySelector("input")!);
    await click(button("Massenänderung (1)"));
    const bulkWindow = () => page.view!.container.querySelector(".service-bulk-modal");
    await click(button("Abbrechen", bulkWindow()!));
    expect(page.view!.container.querySelector('[role="alertdialog"]')).toBeNull();
    expect(bulkWindow()).toBeNull();

    await click(button("Massenänderung (1)"));
    await click(bulkWindow()!.querySelector('[aria-label="Zuschlag (%) ändern"]'));
    await typeInto(field("Zuschlag (%)", bulkWindow()!), "20");
    await click(button("1 Leistungen ändern"));
    await waitFor(() => text().includes("1 Leistungen geändert."));
    expect((await listServices()).map((s) => s.markupPercent)).toEqual([10, 20]);
    expect(field("Zuschlag (%)", card()).value).toBe("viel");
  });

  it("deletes after confirmation and closes the card that showed the service", async () => {
    await seedMaterials(material("m1000"));
    await saveService(service("s1", { name: "Weg damit" }));
    await saveServiceMaterial({ serviceId: "s1", materialId: "m1000", quantityPerUnit: 1 });
    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValue(true);
    await openPage();
    expect(rowButtons(row("s1"))).toEqual([
      ["Bearbeiten", "secondary-button", ""],
      ["Kalkulation", "secondary-button", "Kalkulation"],
      ["Löschen", "secondary-button", ""],
    ]);
    await click(button("Bearbeiten", row("s1")));
    await waitFor(() => card()?.textContent?.includes("Artikel m1000"));
    await click(button("Löschen", row("s1")));
    expect(await listServices()).toHaveLength(1);
    await click(button("Löschen", row("s1")));
    await waitFor(() => !card());
    expect(confirm).toHaveBeenCalledWith("Leistung wirklich löschen?");
    expect(await listServices()).toEqual([]);
    expect(await listServiceMaterials("s1")).toEqual([]);
  });
});

describe("services page: calculation window", () => {
  it("uses the stored material cost until a line changes, then the lines; saves the rounded price", async () => {
    await seedMaterials(material("m1000", { name: "Spachtel", calculationPurchasePrice: 2 }));
    await saveService(service("s1", { name: "Spachteln", materialCost: 3, timePerUnit: 10, hourlyRate: 60, salePrice: 1 }));
    await openPage();
    await click(button("Kalkulation", row("s1")));
    await waitFor(() => calcWindow());
    expect(field("Materialkosten (€)", calcWindow()).value).toBe("3,00");
    expect(field("Grundkosten (€)", calcWindow()).value).toBe("13,00");
    await typeInto(field("Material suchen", calcWindow()), "spachtel");
    await click(button("1000 · Spachtel", calcWindow()));
    expect(calcWindow().textContent).toContain("Material ausgewählt: Spachtel");
    await typeInto(field("Verbrauch je m²", calcWindow()), "0,5");
    await click(button("Material hinzufügen", calcWindow()));
    await waitFor(() => calcWindow().textContent?.includes("Materialansatz gespeichert."));
    expect(field("Materialkosten (€)", calcWindow()).value).toBe("1,00");
    await typeInto(field("Zuschlag (%)", calcWindow()), "10.5");
    await click(button("Kalkulation speichern", calcWindow()));
    await waitFor(() => text().includes("Schnelländerung gespeichert."));
    expect(calcWindow()).toBeNull();
    const [stored] = await listServices();
    expect(stored.materialCost).toBe(1);
    expect(stored.salePrice).toBe(12.16); // 11 × 1.105 = 12.155
  });
});

describe("services page: closing the editors", () => {
  it("asks before the calculation window drops the price of a material line added in it", async () => {
    await seedMaterials(material("m1000", { name: "Farbe", calculationPurchasePrice: 2 }));
    await saveService(service("s1", { name: "Streichen", materialCost: 0, timePerUnit: 10, hourlyRate: 60, salePrice: 10 }));
    await openPage();
    const question = () => page.view!.container.querySelector<HTMLElement>('[role="alertdialog"]');
    const openCalc = async () => {
      await click(button("Kalkulation", row("s1")));
      await waitFor(() => calcWindow());
    };
    const closeCalc = async () => {
      await click(button("Abbrechen", calcWindow().querySelector(".modal-footer")!));
      await settle();
    };

    await openCalc();
    await closeCalc();
    expect(question()).toBeNull();
    expect(calcWindow()).toBeNull();

    await openCalc();
    await typeInto(field("Material suchen", calcWindow()), "farbe");
    await click(button("1000 · Farbe", calcWindow()));
    await typeInto(field("Verbrauch je m²", calcWindow()), "0,3");
    await click(button("Material hinzufügen", calcWindow()));
    await waitFor(() => calcWindow().textContent?.includes("Materialansatz gespeichert."));
    await closeCalc();
    expect(question()?.textContent).toMatch(/Die Änderungen an der Kalkulation von Leistung Nr\. \S+ sind noch nicht gespeichert\./);
    await click(button("Abbrechen", question()!));
    expect(calcWindow()).not.toBeNull();
    await closeCalc();
    await click(button("Speichern", question()!));
    await waitFor(() => text().includes("Schnelländerung gespeichert."));
    const [stored] = await listServices();
    expect(stored.materialCost).toBeCloseTo(0.6, 10);
    expect(stored.salePrice).not.toBe(10);
  });

  it("does not ask when the card closes after a material line, which is stored already", async () => {
    await seedMaterials(material("m1000", { name: "Farbe", calculationPurchasePrice: 2 }));
    await saveService(service("s1", { name: "Streichen", materialCost: 0, timePerUnit: 10, hourlyRate: 60, salePrice: 10 }));
    await openPage();
    await click(button("Bearbeiten", row("s1")));
    await waitFor(() => card());
    await typeInto(field("Material suchen", card()), "farbe");
    const hit = () => [...card().querySelectorAll<HTMLButtonElement>(".service-hit-buttons button")].find((b) => b.textContent?.startsWith("1000 · Farbe"));
    await waitFor(() => hit());
    await click(hit()!);
    await typeInto(field("Verbrauch je m²", card()), "0,3");
    await click(button("Material hinzufügen", card()));
    await waitFor(() => card().textContent?.includes("Materialansatz gespeichert.") ?? false);
    await click(button("Schließen", card().querySelector(".modal-footer")!));
    await settle();
    expect(page.view!.container.querySelector('[role="alertdialog"]')).toBeNull();
    expect(page.view!.container.querySelector(".service-editor")).toBeNull();
    expect((await listServices())[0].materialCost).toBeCloseTo(0.6, 10);
  });

  it("asks before the editor card or another service drops a changed name, and not for an untouched one", async () => {
    await saveService(service("s1", { name: "Streichen" }));
    await saveService(service("s2", { serviceNumber: "1001", name: "Lackieren" }));
    await openPage();
    const question = () => page.view!.container.querySelector<HTMLElement>('[role="alertdialog"]');
    await click(button("Bearbeiten", row("s1")));
    await waitFor(() => card());
    await click(button("Schließen", card().querySelector(".modal-footer")!));
    await settle();
    expect(question()).toBeNull();
    expect(card()).toBeNull();

    await click(button("Bearbeiten", row("s1")));
    await waitFor(() => card());
    await typeInto(field("Bezeichnung", card()), "Streichen innen");
    await click(button("Bearbeiten", row("s2")));
    await settle();
    await click(button("Abbrechen", question()!));
    expect(field("Bezeichnung", card()).value).toBe("Streichen innen");
    await click(button("Schließen", card().querySelector(".modal-footer")!));
    await settle();
    await click(button("Verwerfen", question()!));
    await settle();
    expect(card()).toBeNull();
    expect((await listServices()).map((entry) => entry.name).sort()).toEqual(["Lackieren", "Streichen"]);
  });
});

describe("service list report", () => {
  const columnText = (column: ListReportColumn<CatalogService>, s: CatalogService) => String(column.value(s));

  it("sorts naturally and writes time, dash and euro amounts as printed", () => {
    const rows = serviceReportRows(
      [service("a", { serviceNumber: "10000" }), service("b", { serviceNumber: "999", name: "", unit: "", timePerUnit: 12.5, calculatedPrice: 1234.5, salePrice: 7 }), service("c", { serviceNumber: "1000" })],
      new Set(),
    );
    expect(rows.map((s) => s.serviceNumber)).toEqual(["999", "1000", "10000"]);
    expect(serviceReportColumns.map((c) => columnText(c, rows[0]))).toEqual(["999", "—", "—", "12,5 Min.", "1.234,50\u00a0€", "7,00\u00a0€"]);
    expect(serviceReportColumns.map((c) => c.align ?? "left")).toEqual(["left", "left", "left", "right", "right", "right"]);
  });
});

describe("services page: failures", () => {
  type Step = (view: Rendered) => Promise<void>;
  const failing = (pattern: RegExp) => async (command: string, args: unknown, next: () => Promise<unknown>) => {
    // A single statement or any statement of a batch.
    const { query, statements } = args as { query?: unknown; statements?: Array<{ query?: unknown }> };
    const queries = statements ? statements.map((statement) => String(statement.query ?? "")) : [String(query ?? "")];
    if (queries.some((text) => pattern.test(text))) throw new Error("database is locked");
    return next();
  };

  it.each<[string, RegExp, Step, string]>([
    [
      "a line write of the calculation window",
      /^\s*INSERT INTO service_materials/,
      async () => {
        await click(button("Kalkulation", row("s1")));
        await typeInto(field("Material suchen", calcWindow()), "spachtel");
        await click(button("1000 · Spachtel", calcWindow()));
        await typeInto(field("Verbrauch je m²", calcWindow()), "1");
        await click(button("Material hinzufügen", calcWindow()));
      },
      "Material konnte nicht gespeichert werden: database is locked",
    ],
    [
      "a line write of the editor card",
      /^\s*INSERT INTO service_materials/,
      async () => {
        await click(button("Bearbeiten", row("s1")));
        await typeInto(field("Material suchen", card()), "spachtel");
        await click(button("1000 · Spachtel · Kalk. VK: 10,00\u00a0€", card()));
        await typeInto(field("Verbrauch je m²", card()), "1");
        await click(button("Material hinzufügen", card()));
      },
      "Materialansatz konnte nicht gespeichert werden: database is locked",
    ],
    [
      "loading the card's lines",
      /FROM service_materials sm JOIN/,
      async () => {
        await click(button("Bearbeiten", row("s1")));
      },
      "Materialansätze konnten nicht geladen werden.",
    ],
    [
      "a deletion",
      /^DELETE FROM service_catalog/,
      async () => {
        vi.spyOn(window, "confirm").mockReturnValue(true);
        await click(button("Löschen", row("s1")));
      },
      "Leistung konnte nicht gelöscht werden: database is locked",
    ],
    [
      "a mass change",
      /^UPDATE service_catalog/,
      async () => {
        await click(row("s1").querySelector("input")!);
        await click(button("Massenänderung (1)"));
        await click(page.view!.container.querySelector('[aria-label="Zuschlag (%) ändern"]')!);
        await click(button("1 Leistungen ändern"));
      },
      "Massenänderung fehlgeschlagen: database is locked",
    ],
  ])("%s is reported and changes nothing", async (_, pattern, step, expected) => {
    await seedMaterials(material("m1000", { name: "Spachtel" }));
    await saveService(service("s1", { name: "Spachteln", salePrice: 4 }));
    const before = await listServices();
    await openPage();
    page.db!.hook = failing(pattern);
    await step(page.view!);
    await waitFor(() => text().includes(expected));
    page.db!.hook = null;
    expect(await listServices()).toEqual(before);
    expect(await listServiceMaterials("s1")).toEqual([]);
  });
});

describe("services page: print window printers", () => {
  it("drops a chosen queue that is no longer listed, so nothing is sent to it", async () => {
    await saveService(service("s1", { serviceNumber: "1000", name: "Wand" }));
    await openPage();
    await click(button("Liste drucken"));
    await waitFor(() => (field("Drucker") as unknown as HTMLSelectElement).value === "Büro-Laser");
    await click(button("Abbrechen"));
    vi.mocked(listPrinters).mockResolvedValue([]);
    await click(button("Liste drucken"));
    await waitFor(() => text().includes("Keine Drucker gefunden."));
    expect(button("Drucken").disabled).toBe(true);
    expect(printListReport).not.toHaveBeenCalled();
  });
});

describe("services page: lines of an earlier service", () => {
  it("drops lines that arrive after the card was opened for another service", async () => {
    await seedMaterials(material("m1000", { name: "Altlack" }));
    await saveService(service("s1", { serviceNumber: "1000", name: "A" }));
    await saveService(service("s2", { serviceNumber: "1001", name: "B" }));
    await saveServiceMaterial({ serviceId: "s1", materialId: "m1000", quantityPerUnit: 1 });
    await openPage();
    const gate = deferred<void>();
    page.db!.hook = async (_command, args, next) => {
      const values = (args as { values?: unknown[] }).values ?? [];
      if (String((args as { query?: unknown }).query ?? "").includes("FROM service_materials sm JOIN") && values[0] === "s1") await gate.promise;
      return next();
    };
    await click(button("Bearbeiten", row("s1")));
    await click(button("Bearbeiten", row("s2")));
    await settle();
    gate.resolve();
    await settle(10);
    expect(card().textContent).toContain("B · Nr. 1001");
    expect(card().textContent).not.toContain("Altlack");
    expect(field("Materialkosten (€)", card()).value).toBe("");
  });
});
