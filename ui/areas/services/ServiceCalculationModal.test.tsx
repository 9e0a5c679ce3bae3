// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../../test/deferred";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, typeKeys, waitFor, type Rendered } from "../../test/domHarness";
import { requiredButton, requiredField } from "./pageTestSupport";
import { setUpPageTests } from "../../test/pageTestSetup";
import { tableRows } from "../../test/repositoryFixtures";
import { material, seedMaterials } from "../materials/materialFixtures";
import { ServiceCalculationModal, type ServiceCalculationModalProps } from "./ServiceCalculationModal";
import { saveLaborRateProfile } from "./laborRates";
import { profile, service } from "./serviceFixtures";
import { listServiceMaterials, listServices, saveService, saveServiceMaterial, type CatalogService, type ServiceMaterialLine } from "./services";

const page = setUpPageTests();

const text = () => page.view!.container.textContent ?? "";
const field = (label: string, root: ParentNode = page.view!.container) => requiredField(root, label);
const button = (label: string, root: ParentNode = page.view!.container) => requiredButton(root, label);

function dialog(props: Partial<ServiceCalculationModalProps> & { service: CatalogService | null }) {
  return <ServiceCalculationModal mode="edit" onClose={() => {}} {...props} />;
}

async function pick(search: string, label: string, consumption: string): Promise<void> {
  await typeInto(field("Material suchen"), search);
  await click(await waitFor(() => buttonByText(page.view!.container, label)));
  await typeInto(field("Verbrauch je m²"), consumption);
}

describe("service calculation dialog, master mode", () => {
  it("locks materials until the first save, rounds the sale price, then stores lines at once", async () => {
    await saveLaborRateProfile(profile("p1", { name: "Geselle", baseHourlyWage: 48, calculatedHourlyRate: 48 }));
    await seedMaterials(material("m1000", { name: "Dispersion weiß", calculationPurchasePrice: 4 }), material("m1001", { name: "Tiefgrund", calculationPurchasePrice: 0, purchasePrice: 2 }));
    const onSaved = vi.fn();
    const fresh = service("s1", { serviceNumber: "1000", name: "" });
    page.view = await render(dialog({ service: fresh, mode: "new", onSaved }));
    await waitFor(() => text().includes("Geselle · 48,00\u00a0€/Std."));
    expect(text()).toContain("Neue Leistung zuerst speichern, danach können Materialien hinzugefügt werden.");
    await pick("dispersion", "1000 · Dispersion weiß", "0,25");
    expect(button("Material hinzufügen").disabled).toBe(true);

    await click(button("Leistung speichern"));
    expect(text()).toContain("Bitte eine Leistungsbezeichnung eingeben.");
    expect(await listServices()).toEqual([]);

    await typeInto(field("Bezeichnung"), "Wand streichen");
    await typeInto(field("Zeitansatz je Einheit (Min.)"), "12");
    await typeInto(field("Lohnkalkulationsansatz"), "p1");
    expect(field("Stunden-Verrechnungssatz (€)").readOnly).toBe(true);
    expect(field("Lohnkosten (€)").value).toBe("9,60");
    await typeInto(field("Verkaufspreis (€)"), "12,345");
    await click(button("Leistung speichern"));
    await waitFor(() => text().includes("Leistung gespeichert. Materialansätze können jetzt bearbeitet werden."));
    const saved = onSaved.mock.calls[0][0] as CatalogService;
    expect(saved.salePrice).toBe(12.35);
    expect(saved.calculatedPrice).toBe(12 * (48 / 60));
    expect((await listServices())[0]).toMatchObject({ salePrice: 12.35, laborRateProfileId: "p1", hourlyRate: 48 });

    await click(button("Material hinzufügen"));
    await waitFor(() => text().includes("Materialansatz gespeichert."));
    expect((await listServices())[0].materialCost).toBe(1);

    // Changing the line to another material adds a line and keeps the first.
    await click(button("Bearbeiten"));
    expect(field("Verbrauch je m²").value).toBe("0,25");
    expect(text()).toContain("Materialansatz bearbeiten: Dispersion weiß");
    await pick("tiefgrund", "1001 · Tiefgrund", "0,5");
    await click(button("Änderung übernehmen"));
    await waitFor(() => text().includes("Materialansatz gespeichert."));
    const lines = await listServiceMaterials("s1");
    expect(lines.map((l) => [l.materialId, l.quantityPerUnit, l.materialPrice])).toEqual([
      ["m1000", 0.25, 4],
      ["m1001", 0.5, 2],
    ]);
    expect(field("Materialkosten (€)").value).toBe("2,00");
  });

  // A field refused at its last key still holds the value of the text
  // before it; no figure may be computed from that.
  it("computes no figure from a refused entry, names it, and saving focuses it and stores nothing", async () => {
    page.view = await render(dialog({ service: service("s1", { serviceNumber: "1000", name: "" }), mode: "new" }));
    await typeInto(field("Bezeichnung"), "Decke streichen");
    for (const [label, entry] of [
      ["Zeitansatz je Einheit (Min.)", "12,5"],
      ["Stunden-Verrechnungssatz (€)", "58,50"],
      ["Betriebsmittelkosten (€)", "0,35"],
      ["Sonstige Kosten (€)", "12,5x"],
      ["Zuschlag (%)", "2.500"],
    ]) {
      await typeKeys(field(label), entry);
    }
    const figures = () =>
      ["Lohnkosten (€)", "Kalkulationsbasis (€)", "Kalkulierter Preis (€)"].map((label) => field(label).value);
    const note = () => page.view!.container.querySelector(".totals-incomplete")?.textContent ?? null;
    expect(text()).toContain("„Sonstige Kosten (€)“ ist keine gültige Zahl: „12,5x“.");
    expect(text()).toContain("„Zuschlag (%)“: „2.500“ ist nicht eindeutig.");
    expect(figures()).toEqual(["12,19", "—", "—"]);
    expect(note()).toBe("Summen unvollständig: „Sonstige Kosten (€)“ ist nicht lesbar.");

    await click(button("Leistung speichern"));
    expect(page.view!.container.querySelector(".info-box")!.textContent).toBe("„Sonstige Kosten (€)“ ist keine gültige Zahl: „12,5x“.");
    expect(document.activeElement).toBe(field("Sonstige Kosten (€)"));
    expect(await listServices()).toEqual([]);

    await typeInto(field("Sonstige Kosten (€)"), "12,5");
    expect(figures()).toEqual(["12,19", "25,04", "—"]);
    expect(note()).toBe("Summen unvollständig: „Zuschlag (%)“ ist nicht lesbar.");
    await typeInto(field("Zuschlag (%)"), "2,5");
    expect(figures()).toEqual(["12,19", "25,04", "25,66"]);
    expect(note()).toBeNull();

    // A refused rate takes every figure of the labour down with it.
    await typeKeys(field("Stunden-Verrechnungssatz (€)"), "58,5x");
    expect(field("Kalkulierte Lohnminute (€ / Min.)").value).toBe("—");
    expect(figures()).toEqual(["—", "—", "—"]);
  });

  it("reports a failed save with the prefix and keeps the inputs", async () => {
    await saveService(service("other", { serviceNumber: "1000" }));
    page.view = await render(dialog({ service: service("s1", { serviceNumber: "1000", name: "Lack" }), mode: "new" }));
    await click(button("Leistung speichern"));
    await waitFor(() => text().includes("Leistung konnte nicht gespeichert werden: "));
    expect(field("Bezeichnung").value).toBe("Lack");
  });
});

describe("service calculation dialog, document mode", () => {
  const line = (fields: Partial<ServiceMaterialLine>): ServiceMaterialLine => ({
    id: "l1",
    serviceId: "s1",
    materialId: "m1000",
    quantityPerUnit: 1,
    materialName: "Alt",
    materialUnit: "l",
    materialPrice: 3,
    calculatedCost: 3,
    createdAt: "x",
    updatedAt: "x",
    ...fields,
  });

  it("prices new lines at the calculated sale price, else the sale price, and stores nothing", async () => {
    await seedMaterials(
      material("m1001", { name: "Lasur", calculatedSalePrice: 0, salePrice: 9 }),
      material("m1002", { name: "Spachtel", unit: "kg", calculatedSalePrice: 6, salePrice: 8 }),
    );
    const stored = service("s1", { name: "Lasieren", salePrice: 20 });
    await saveService(stored);
    const onDocumentSaved = vi.fn();
    const before = await tableRows("service_catalog");
    page.view = await render(dialog({ service: stored, storageMode: "document", initialMaterials: [line({})], onDocumentSaved }));
    await waitFor(() => text().includes("Alt"));
    await pick("lasur", "1001 · Lasur", "0,5");
    await click(button("Material hinzufügen"));
    expect(text()).toContain("Materialansatz im Beleg übernommen.");
    await click(page.view.container.querySelectorAll<HTMLButtonElement>(".service-lines button")[0]);
    await pick("spachtel", "1002 · Spachtel", "2");
    await click(button("Änderung übernehmen"));
    await click(button("Leistung speichern"));
    const [result, lines] = onDocumentSaved.mock.calls[0] as [CatalogService, ServiceMaterialLine[]];
    expect(lines.map((l) => [l.id, l.materialId, l.materialName, l.materialUnit, l.materialPrice, l.calculatedCost])).toEqual([
      ["l1", "m1002", "Spachtel", "kg", 6, 12],
      [expect.any(String), "m1001", "Lasur", "l", 9, 4.5],
    ]);
    expect(result.materialCost).toBe(16.5);
    expect(text()).toContain("Kalkulation für den Beleg übernommen.");
    expect(await tableRows("service_catalog")).toEqual(before);
    expect(await tableRows("service_materials")).toEqual([]);
  });

  // An entry the field cannot read is kept as typed and holds back saving;
  // one that reads to 0 adds nothing.
  it.each<[string, number | null | "refused"]>([
    ["abc", "refused"],
    ["0", null],
    ["1.234,5", 1234.5],
    [" 0,200 ", 0.2],
  ])("consumption %j is kept as typed and gives %s", async (typed, expected) => {
    await seedMaterials(material("m1001", { name: "Lasur" }));
    const onDocumentSaved = vi.fn();
    page.view = await render(dialog({ service: service("s1", { name: "X" }), storageMode: "document", initialMaterials: [], onDocumentSaved }));
    await pick("lasur", "1001 · Lasur", typed);
    expect(field("Verbrauch je m²").value).toBe(typed);
    expect(button("Material hinzufügen").disabled).toBe(typeof expected !== "number");
    await click(button("Material hinzufügen"));
    await click(button("Leistung speichern"));
    if (expected === "refused") {
      expect(onDocumentSaved).not.toHaveBeenCalled();
      expect(text()).toContain("„Verbrauch je m²“ ist keine gültige Zahl: „abc“.");
      return;
    }
    const lines = onDocumentSaved.mock.calls[0][1] as ServiceMaterialLine[];
    expect(lines.map((l) => l.quantityPerUnit)).toEqual(expected === null ? [] : [expected]);
  });

  it("drops lines that arrive for a service the dialog no longer shows", async () => {
    await seedMaterials(material("m1000", { name: "Altlack" }));
    const a = service("sa", { serviceNumber: "1000", name: "A" });
    const b = service("sb", { serviceNumber: "1001", name: "B" });
    await saveService(a);
    await saveService(b);
    await saveServiceMaterial({ serviceId: "sa", materialId: "m1000", quantityPerUnit: 1 });
    const gate = deferred<void>();
    page.db!.hook = async (command, args, next) => {
      const values = (args as { values?: unknown[] }).values ?? [];
      const query = String((args as { query?: unknown }).query ?? "");
      if (query.includes("FROM service_materials sm") && values[0] === "sa") await gate.promise;
      return next();
    };
    const onDocumentSaved = vi.fn();
    page.view = await render(dialog({ service: a, storageMode: "document", onDocumentSaved }));
    await page.view.rerender(dialog({ service: b, storageMode: "document", onDocumentSaved }));
    await settle();
    gate.resolve();
    await settle(10);
    expect(text()).not.toContain("Altlack");
    expect(text()).toContain("Noch kein Material hinterlegt.");
    await click(button("Leistung speichern"));
    expect(onDocumentSaved.mock.calls[0][0].id).toBe("sb");
    expect(onDocumentSaved.mock.calls[0][1]).toEqual([]);
  });
});

describe("service calculation dialog, closing", () => {
  const question = () => page.view!.container.querySelector('[role="alertdialog"]');

  // Closes through the footer's Abbrechen and answers the question, if one comes.
  async function closeAnswering(answer: string | null) {
    await click(button("Abbrechen", page.view!.container.querySelector(".modal-footer")!));
    await settle(2);
    if (answer === null) return expect(question()).toBeNull();
    expect(question()?.textContent).toContain("Die Änderungen an Leistung Nr. 1000 sind noch nicht gespeichert.");
    await click(button(answer, question()!));
    await settle(3);
  }

  it("asks before a material line added for the document is dropped, and stays with it on Abbrechen", async () => {
    await seedMaterials(material("m1001", { name: "Lasur" }));
    const cases: { answer: string; closed: boolean; handedOver: boolean }[] = [
      { answer: "Abbrechen", closed: false, handedOver: false },
      { answer: "Verwerfen", closed: true, handedOver: false },
      { answer: "Speichern", closed: true, handedOver: true },
    ];
    for (const { answer, closed, handedOver } of cases) {
      const onClose = vi.fn();
      const onDocumentSaved = vi.fn();
      page.view?.unmount();
      page.view = await render(dialog({ service: service("s1", { serviceNumber: "1000", name: "Streichen" }), storageMode: "document", initialMaterials: [], onClose, onDocumentSaved }));
      await settle(3);
      await pick("lasur", "1001 · Lasur", "0,3");
      await click(button("Material hinzufügen"));
      await closeAnswering(answer);
      expect(onClose.mock.calls.length, answer).toBe(closed ? 1 : 0);
      expect(onDocumentSaved.mock.calls.length, answer).toBe(handedOver ? 1 : 0);
      if (handedOver) expect((onDocumentSaved.mock.calls[0][1] as ServiceMaterialLine[]).map((l) => l.quantityPerUnit)).toEqual([0.3]);
      if (!closed) expect(page.view.container.querySelector(".service-lines")?.textContent).toContain("Lasur");
    }
  });

  it("closes without a question when the entries equal the stored service, and stores the service on Speichern", async () => {
    const stored = service("s1", { serviceNumber: "1000", name: "Streichen", salePrice: 2.5 });
    await saveService(stored);
    const onClose = vi.fn();
    page.view = await render(dialog({ service: stored, onClose }));
    await settle(3);
    await typeInto(field("Verkaufspreis (€)"), "2,50");
    await closeAnswering(null);
    expect(onClose).toHaveBeenCalledTimes(1);

    await typeInto(field("Bezeichnung"), "Streichen innen");
    await closeAnswering("Speichern");
    expect(onClose).toHaveBeenCalledTimes(2);
    expect((await listServices()).map((s) => s.name)).toEqual(["Streichen innen"]);
  });
});

describe("material search", () => {
  it.each<[number, number, string]>([
    [3, 3, "3 Treffer"],
    [100, 50, "Viele Treffer – Suche bitte weiter eingrenzen."],
    [130, 50, "Viele Treffer – Suche bitte weiter eingrenzen."],
  ])("%i matching articles show %i buttons and %j", async (count, buttons, note) => {
    const articles = Array.from({ length: count }, (_, i) => material(`m${2000 + i}`, { name: `Farbe ${i}` }));
    articles.push(material("m9000", { name: "Farbe inaktiv", active: false }), material("m9001", { name: "Pinsel" }));
    await seedMaterials(...articles);
    page.view = await render(dialog({ service: service("s1", { name: "X" }) }));
    await waitFor(() => field("Material suchen"));
    expect(text()).toContain("Zuerst Material suchen.");
    await settle();
    await typeInto(field("Material suchen"), " FARBE ");
    const hits = page.view.container.querySelectorAll(".service-hit-buttons button");
    expect(hits).toHaveLength(buttons);
    expect(text()).toContain(note);
    expect(text()).not.toContain("Farbe inaktiv");
    await typeInto(field("Material suchen"), "nichts");
    expect(text()).toContain("Keine Materialien gefunden.");
  });

  it("reports a failed search as the service's data not fully loaded", async () => {
    await seedMaterials(material("m2000", { name: "Farbe" }));
    page.view = await render(dialog({ service: service("s1", { name: "X" }) }));
    await waitFor(() => field("Material suchen"));
    await settle();
    page.db!.hook = (command, args, next) =>
      command === "plugin:sql|select" && String((args as { query?: string }).query).includes("FROM materials") ? Promise.reject("database is locked") : next();
    await typeInto(field("Material suchen"), "farbe");
    await waitFor(() => text().includes("Leistungsdaten konnten nicht vollständig geladen werden: database is locked"));
  });
});
