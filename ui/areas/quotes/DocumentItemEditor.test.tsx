// @vitest-environment jsdom
import { act, useState } from "react";
import { createFieldProblems } from "../../components/fieldProblems";
import { describe, expect, it, vi } from "vitest";
import { click, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { getDb } from "../../db/database";
import { setUpPageTests } from "../../test/pageTestSetup";
import { STAMP } from "../../test/repositoryFixtures";
import { material, seedMaterials } from "../materials/materialFixtures";
import { requiredButton, requiredField } from "../services/pageTestSupport";
import { service } from "../services/serviceFixtures";
import { saveService, saveServiceMaterial } from "../services/services";
import { quoteDocumentKind, type DocumentKind } from "./documentKind";
import { invoiceDocumentKind } from "../invoices/invoiceDocumentKind";
import type { DocumentItem } from "./documentItems";
import { DocumentItemEditor } from "./DocumentItemEditor";
import { VatRateField } from "./documentHeadFields";
import { materialSnapshotOf, serviceSnapshotOf } from "./itemEditing";
import { failStatement, item, quote } from "./quoteFixtures";
import type { Quote } from "./quotes";
import { saveTextBlock } from "./textBlocks";

const page = setUpPageTests({ listHeight: 40 * 60 });

let current: DocumentItem[] = [];
let errors: string[] = [];
// The error box as the host shows it: the last text handed on.
let errorBox = "";
let problems = createFieldProblems();

// With its head's VAT rate field where asked, as the pages show it.
function Host({ initial, document, kind = quoteDocumentKind, vatField = false }: { initial: DocumentItem[]; document: Quote; kind?: DocumentKind; vatField?: boolean }) {
  const [items, setItems] = useState<DocumentItem[]>(initial);
  const [vatRate, setVatRate] = useState(document.vatRate);
  current = items;
  return (
    <>
      {vatField && <VatRateField value={vatRate} onValue={setVatRate} problems={problems} />}
      <DocumentItemEditor
        kind={kind as typeof quoteDocumentKind}
        document={{ ...document, vatRate }}
        items={items}
        setItems={setItems}
        onError={(text) => {
          errorBox = text;
          if (text) errors.push(text);
        }}
        problems={problems}
        onMeasurementApplied={() => {}}
      />
    </>
  );
}

async function openEditor(initial: DocumentItem[] = [], document = quote("q-1"), kind?: DocumentKind, vatField = false) {
  current = [];
  errors = [];
  errorBox = "";
  problems = createFieldProblems();
  page.view = await render(<Host initial={initial} document={document} kind={kind} vatField={vatField} />);
  await settle();
}

const root = () => page.view!.container;
const text = () => root().textContent ?? "";
const button = (label: string, scope: ParentNode = root()) => requiredButton(scope, label);
const dialog = (label: string) => root().querySelector(`[role="dialog"][aria-label="${label}"]`)!;
const rowOf = (id: string) => root().querySelector<HTMLElement>(`[data-item-id="${id}"]`)!;
const shownNumbers = () => [...root().querySelectorAll(".item-row .item-number")].map((cell) => cell.textContent);
const totalsText = () => root().querySelector(".document-totals")!.textContent!.replace(/\u00a0/g, " ");

async function takeService(name: string) {
  const entry = [...dialog("Leistung suchen").querySelectorAll(".picker-entry")].find((node) => node.textContent!.includes(name))!;
  await click(button("Übernehmen", entry));
  await settle();
}

describe("item editor: a long list", () => {
  it("draws only the rows in view, totals every item, and one typed quantity moves the totals", async () => {
    // Each item's rows as tall as in the window; jsdom lays nothing out.
    const measured = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!.get!;
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.tagName === "TBODY" && this.dataset.index !== undefined ? 120 : measured.call(this);
    });
    const ITEMS = 300;
    await openEditor(Array.from({ length: ITEMS }, (_, i) => item(`p${i}`, { position: i + 1, quantity: 2, unitPrice: 1.5 })));
    const drawn = root().querySelectorAll(".item-row").length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(ITEMS / 4);
    expect(totalsText()).toBe("Netto900,00 €Mehrwertsteuer171,00 €Brutto1.071,00 €");

    await typeInto(rowOf("p0").querySelector('[aria-label="Menge"]')!, "4");
    expect(current[0].quantity).toBe(4);
    expect(totalsText()).toBe("Netto903,00 €Mehrwertsteuer171,57 €Brutto1.074,57 €");
  });
});

describe("item editor: the invoice's VAT line", () => {
  it.each([
    [19, "Netto10,00 €MwSt. (19 %)1,90 €Brutto11,90 €"],
    [7.5, "Netto10,00 €MwSt. (7.5 %)0,75 €Brutto10,75 €"],
  ])("names the rate %s as stored", async (vatRate, totals) => {
    await openEditor([item("a", { quantity: 4, unitPrice: 2.5 })], { ...quote("q-1"), vatRate }, invoiceDocumentKind as unknown as DocumentKind);
    expect(totalsText()).toBe(totals);
  });
});

describe("item editor: a box as tall as its content", () => {
  // Laid out, the item box has only a max-height: it is as tall as what it
  // holds (the room kept for undrawn rows, the drawn rows of 40 px each and
  // the column heads, if shown).
  function sizeItemBoxByContent() {
    const ROW = 40;
    const measured = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!.get!;
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.tagName === "TBODY" && this.dataset.index !== undefined ? ROW : measured.call(this);
    });
    vi.spyOn(Element.prototype, "clientHeight", "get").mockImplementation(function (this: Element) {
      if (!this.classList.contains("document-items-scroll")) return 0;
      const room = (this.firstElementChild as HTMLElement).style;
      const head = this.querySelector("thead:not([hidden])") ? 40 : 0;
      const rows = this.querySelectorAll("tbody[data-index]").length * ROW;
      return Math.min(600, (parseFloat(room.paddingTop) || 0) + (parseFloat(room.paddingBottom) || 0) + head + rows);
    });
  }

  it.each([
    ["quote with column heads", quoteDocumentKind],
    ["invoice without column heads", invoiceDocumentKind],
  ])("a stored %s opens with its 14 positions drawn and the 14th editable", async (_name, kind) => {
    sizeItemBoxByContent();
    await openEditor(
      Array.from({ length: 14 }, (_, i) => item(`p${i + 1}`, { position: i + 1 })),
      quote("q-1"),
      kind as DocumentKind,
    );
    expect(root().querySelector(".document-items-scroll")!.clientHeight).toBeGreaterThan(0);
    expect(root().querySelectorAll(".item-row")).toHaveLength(14);
    await typeInto(rowOf("p14").querySelector('[aria-label="Menge"]')!, "3");
    expect(current[13].quantity).toBe(3);
  });
});

describe("item editor: inserting, numbering, moving", () => {
  it("appends hand-made rows without renumbering, renumbers for materials and services, shows numbers on positions only", async () => {
    await saveService(service("s1000", { name: "Wand streichen", description: "", unit: "", salePrice: 8.5 }));
    await seedMaterials(material("m1", { name: "Dispersion", description: "   ", calculatedSalePrice: 0, salePrice: 7 }));
    // Stored places with gaps, as an older list may hold them.
    await openEditor([item("a", { position: 3 }), item("b", { position: 7 })]);

    await click(button("Textzeile"));
    await click(button("Position"));
    await click(button("Textzeile"));
    expect(current.map((entry) => entry.position)).toEqual([3, 7, 3, 4, 5]);
    expect(current.slice(2).map((entry) => [entry.itemType, entry.quantity, entry.unit])).toEqual([
      ["text", 0, ""],
      ["position", 1, "Stk."],
      ["text", 0, ""],
    ]);
    expect(shownNumbers()).toEqual(["1", "2", "", "3", ""]);

    // Delete does not renumber; the page renumbers when it stores.
    await click(rowOf(current[2].id).querySelector('[aria-label="Textzeile löschen"]'));
    expect(current.map((entry) => entry.position)).toEqual([3, 7, 4, 5]);

    await click(button("Material suchen"));
    await waitFor(() => dialog("Material suchen").textContent!.includes("1 Material(ien) gefunden"));
    await click(button("Übernehmen", dialog("Material suchen")));
    expect(root().querySelector('[aria-label="Material suchen"]')).toBeNull();
    expect(current.map((entry) => entry.position)).toEqual([1, 2, 3, 4, 5]);
    expect(current.every((entry) => entry.updatedAt !== STAMP)).toBe(true);
    expect(current[4]).toMatchObject({ description: "Dispersion", unitPrice: 7, unit: "l" });
    expect(current[4].materialSnapshot).toMatchObject({ materialId: "m1", salePrice: 7, calculatedSalePrice: 0 });

    // "Kalkulierte Leistung darunter einfügen" of the first row.
    await click(rowOf("a").querySelector('[aria-label="Kalkulierte Leistung darunter einfügen"]'));
    await waitFor(() => dialog("Leistung suchen").textContent!.includes("1 Leistung(en) gefunden"));
    await takeService("Wand streichen");
    expect(current.map((entry) => entry.description)).toEqual(["Position a", "Wand streichen", "Position b", "", "", "Dispersion"]);
    expect(current.map((entry) => entry.position)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(current[1]).toMatchObject({ unit: "Stk.", unitPrice: 8.5, serviceId: "s1000" });
    expect(current[1].serviceSnapshot!.materials).toEqual([]);
    expect(rowOf(current[1].id).textContent).not.toContain("Material bearbeiten");

    // From the toolbar the service goes to the end.
    await click(button("Leistung suchen"));
    await waitFor(() => dialog("Leistung suchen").textContent!.includes("Wand streichen"));
    await takeService("Wand streichen");
    expect(current.at(-1)!.serviceId).toBe("s1000");
    expect(current).toHaveLength(7);

    const moves: [string, string, string[]][] = [
      [current[0].id, "Position nach oben verschieben", current.map((entry) => entry.id)],
      [current[6].id, "Position nach unten verschieben", current.map((entry) => entry.id)],
    ];
    for (const [id, label, expected] of moves) {
      expect(rowOf(id).querySelector<HTMLButtonElement>(`[aria-label="${label}"]`)!.disabled).toBe(true);
      expect(current.map((entry) => entry.id)).toEqual(expected);
    }
    const [first, second] = current.map((entry) => entry.id);
    await click(rowOf(first).querySelector('[aria-label="Position nach unten verschieben"]'));
    expect(current.slice(0, 2).map((entry) => [entry.id, entry.position])).toEqual([[second, 1], [first, 2]]);
  });
});

describe("item editor: snapshots and calculations", () => {
  it("freezes a per-document calculation into the item; one item's consumption leaves the other item of the service alone", async () => {
    await saveService(service("s1000", { name: "Decke streichen", description: "weiß, zweimal", unit: "m²", salePrice: 12 }));
    await seedMaterials(material("m1", { name: "Dispersion", unit: "l", calculatedSalePrice: 4 }));
    await saveServiceMaterial({ serviceId: "s1000", materialId: "m1", quantityPerUnit: 0.25 });
    await openEditor();
    await click(button("Leistung suchen"));
    await waitFor(() => dialog("Leistung suchen").textContent!.includes("Decke streichen"));
    await click(button("Bearbeiten/Kalkulieren"));
    const calc = await waitFor(() => root().querySelector('[aria-label="Leistung bearbeiten / kalkulieren"]'));
    await waitFor(() => calc.textContent!.includes("Dispersion"));
    await typeInto(requiredField(calc, "Verkaufspreis (€)"), "13.5");
    await click(button("Leistung speichern", calc));
    await waitFor(() => !root().querySelector('[aria-label="Leistung bearbeiten / kalkulieren"]'));
    await takeService("Decke streichen");
    await click(button("Leistung suchen"));
    await waitFor(() => dialog("Leistung suchen").textContent!.includes("Decke streichen"));
    await takeService("Decke streichen");
    expect(current.map((entry) => entry.description)).toEqual(["Decke streichen\nweiß, zweimal", "Decke streichen\nweiß, zweimal"]);
    // The calculation was for this document only: the second opening of the
    // picker starts from the catalogue again, which kept its price.
    expect(current.map((entry) => [entry.unitPrice, entry.serviceSnapshot!.salePrice])).toEqual([[13.5, 13.5], [12, 12]]);

    await click(button("Material bearbeiten", rowOf(current[0].id)));
    await typeInto(requiredField(root().querySelector('[aria-label="Material der Leistung"]')!, "Verbrauch je m²"), "0.5");
    expect(current.map((entry) => entry.serviceSnapshot!.materials[0].quantityPerUnit)).toEqual([0.5, 0.25]);
    expect(current[0].unitPrice).toBe(13.5);
    // The line's price is the material's calculated cost price.
    expect(current[0].serviceSnapshot!.materials[0]).toEqual({ materialId: "m1", name: "Dispersion", unit: "l", quantityPerUnit: 0.5, price: 10 });
  });

  it("calculates a material position 10 / 5 % / 20 %: Schließen keeps the inputs, Übernehmen the unrounded price", async () => {
    await seedMaterials(material("m1", { name: "Lasur", purchasePrice: 8, calculatedSalePrice: 9 }));
    await openEditor();
    await click(button("Material suchen"));
    await waitFor(() => dialog("Material suchen").textContent!.includes("Lasur"));
    await click(button("Übernehmen", dialog("Material suchen")));
    const id = current[0].id;
    await click(button("Material kalkulieren", rowOf(id)));
    const panel = () => root().querySelector<HTMLElement>('[aria-label="Material kalkulieren"]')!;
    await typeInto(requiredField(panel(), "Einkaufspreis"), "10");
    await typeInto(requiredField(panel(), "Fracht %"), "5");
    await typeInto(requiredField(panel(), "Materialaufschlag %"), "20");
    const figures = () => [...panel().querySelectorAll("p")].map((line) => line.textContent);
    expect(figures()).toEqual(["Kalkulations-EK: 10.50 €", "Verkaufspreis: 12.60 €"]);
    await click(button("Schließen", panel()));
    expect(current[0].unitPrice).toBe(9);
    expect(current[0].materialSnapshot).toMatchObject({ purchasePrice: 10, freightPercent: 5, materialMarkupPercent: 20, calculatedSalePrice: 9 });

    await click(button("Material kalkulieren", rowOf(id)));
    await click(button("Übernehmen", panel()));
    const expected = 10 * (1 + 5 / 100) * (1 + 20 / 100);
    expect(current[0].unitPrice).toBe(expected);
    expect(current[0].materialSnapshot).toMatchObject({ calculationPurchasePrice: 10.5, calculatedSalePrice: expected, salePrice: expected });
    expect(root().querySelector('[aria-label="Material kalkulieren"]')).toBeNull();
    expect(rowOf(id).querySelector(".item-total")!.textContent).toBe("12,60\u00a0€");
  });

  // What a panel's field could not read stays with the form when the panel
  // is closed, as it does for a row scrolled away: the calculation takes no
  // earlier entry, and a save brings the panel back with the entry as typed.
  // A field gone for good takes it along: it would refuse every save.
  const lasur = () => item("m", { unitPrice: 9, materialSnapshot: materialSnapshotOf(material("m1", { name: "Lasur", purchasePrice: 8, calculatedSalePrice: 9 })) });
  const deckenfarbe = () =>
    item("s", {
      unit: "m²",
      unitPrice: 12,
      serviceSnapshot: serviceSnapshotOf(service("s1000", { name: "Decke streichen" }), [
        { id: "l1", serviceId: "s1000", materialId: "m1", quantityPerUnit: 0.25, materialName: "Dispersion", materialUnit: "l", materialPrice: 4, calculatedCost: 1, createdAt: STAMP, updatedAt: STAMP },
      ]),
    });
  it.each([
    { panel: "Material kalkulieren", opener: "Material kalkulieren", row: lasur, field: "Einkaufspreis", typed: "ca. 15", mended: "15", read: () => current[1].materialSnapshot!.purchasePrice },
    { panel: "Material der Leistung", opener: "Material bearbeiten", row: deckenfarbe, field: "Verbrauch je m²", typed: "0,5x", mended: "0,5", read: () => current[1].serviceSnapshot!.materials[0].quantityPerUnit },
  ])("keeps a refused entry of $panel closed with the form and shows it again on saving", async ({ panel: label, opener, row, field, typed, mended, read }) => {
    await openEditor([item("a", { quantity: 1, unitPrice: 10 }), row()]);
    const id = current[1].id;
    const panel = () => root().querySelector<HTMLElement>(`[aria-label="${label}"]`);
    const message = `„${field}“ ist keine gültige Zahl: „${typed}“.`;
    const before = read();
    await click(button(opener, rowOf(id)));
    await typeInto(requiredField(panel()!, field), typed);
    await click(button("Schließen", panel()!));
    await settle(1);
    expect(panel()).toBeNull();
    expect(read()).toBe(before);
    expect(problems.first()).toBe(message);

    // What a save does first: the panel opens with the entry, focused.
    act(() => void problems.showFirst());
    await settle(1);
    const shown = requiredField(panel()!, field);
    expect([shown.value, document.activeElement === shown, shown.parentElement!.querySelector(".field-problem")?.textContent]).toEqual([typed, true, message]);

    await typeInto(shown, mended);
    await click(button("Schließen", panel()!));
    await settle(1);
    expect(problems.first()).toBeNull();
    expect(read()).not.toBe(before);

    await click(button(opener, rowOf(id)));
    await typeInto(requiredField(panel()!, field), typed);
    await click(rowOf(id).querySelector('[aria-label="Position löschen"]'));
    await settle(1);
    expect(current.map((entry) => entry.id)).toEqual(["a"]);
    expect(problems.first()).toBeNull();
  });

  it("takes no calculation from a refused entry: „Übernehmen“ refuses with the field's message and the panel shows no figures", async () => {
    await openEditor([lasur()]);
    const panel = () => root().querySelector<HTMLElement>('[aria-label="Material kalkulieren"]');
    const figures = () => [...panel()!.querySelectorAll("p")].map((line) => line.textContent);
    await click(button("Material kalkulieren", rowOf("m")));
    await typeInto(requiredField(panel()!, "Fracht %"), "5");
    await typeInto(requiredField(panel()!, "Einkaufspreis"), "ca. 15");
    expect(figures()).toEqual(["Kalkulations-EK: —", "Verkaufspreis: —"]);
    await click(button("Übernehmen", panel()!));
    expect(errors).toEqual(["Position 1: „Einkaufspreis“ ist keine gültige Zahl: „ca. 15“."]);
    expect(panel()).not.toBeNull();
    expect(document.activeElement).toBe(requiredField(panel()!, "Einkaufspreis"));
    expect([current[0].unitPrice, current[0].materialSnapshot!.purchasePrice]).toEqual([9, 8]);

    await typeInto(requiredField(panel()!, "Einkaufspreis"), "15");
    expect(figures()).toEqual(["Kalkulations-EK: 15.75 €", "Verkaufspreis: 15.75 €"]);
    await click(button("Übernehmen", panel()!));
    expect(panel()).toBeNull();
    expect(current[0].unitPrice).toBe(15.75);
    // The refusal of the first try holds no longer: the host's box empties.
    expect(errorBox).toBe("");
  });

  // The panel shows the cents the row shows once the price is taken over,
  // though the price itself is kept unrounded: 0,95 with 10 % freight is
  // 1,045, held a hair below the half cent, and 1,15 with 10 % markup 1,265.
  it.each<[string, string, string, string, string, string]>([
    ["0,95", "10", "0", "1.05", "1.05", "1,05"],
    ["1,15", "0", "10", "1.15", "1.27", "1,27"],
    ["2,05", "10", "0", "2.26", "2.26", "2,26"],
  ])("shows %s € with %s %% freight and %s %% markup in the cents the row will: %s € and %s €", async (purchase, freight, markup, calculation, sale, rowPrice) => {
    await openEditor([lasur()]);
    const panel = () => root().querySelector<HTMLElement>('[aria-label="Material kalkulieren"]')!;
    await click(button("Material kalkulieren", rowOf("m")));
    await typeInto(requiredField(panel(), "Einkaufspreis"), purchase);
    await typeInto(requiredField(panel(), "Fracht %"), freight);
    await typeInto(requiredField(panel(), "Materialaufschlag %"), markup);
    expect([...panel().querySelectorAll("p")].map((line) => line.textContent)).toEqual([`Kalkulations-EK: ${calculation} €`, `Verkaufspreis: ${sale} €`]);
    await click(button("Übernehmen", panel()));
    expect(rowOf("m").querySelector(".item-total")!.textContent).toBe(`${rowPrice}\u00a0€`);
  });

  it.each([
    { rows: [item("a", { quantity: 2, unitPrice: 10 }), item("b", { quantity: 1, unitPrice: 5 }), item("t", { itemType: "text", quantity: 0, unitPrice: 0 })], shown: "Netto25,00 €Mehrwertsteuer4,75 €Brutto29,75 €" },
    { rows: [item("a", { quantity: 1.5, unitPrice: 2.21 }), item("b", { quantity: 1, unitPrice: 10.005 })], shown: "Netto13,33 €Mehrwertsteuer2,53 €Brutto15,86 €" },
    { rows: [item("a", { quantity: Number.NaN, unitPrice: 4 }), item("b", { quantity: 1, unitPrice: 1 })], shown: "Netto1,00 €Mehrwertsteuer0,19 €Brutto1,19 €" },
  ])("totals at 19 % are cents of the printed document: $shown", async ({ rows, shown }) => {
    await openEditor(rows);
    expect(totalsText()).toBe(shown);
  });

  it("shows a quantity of 0 as an empty field, stores 0 for an emptied one and keeps a typed 0", async () => {
    await openEditor([item("a", { quantity: 3, unitPrice: 0 })]);
    const quantity = rowOf("a").querySelector<HTMLInputElement>('[aria-label="Menge"]')!;
    const price = rowOf("a").querySelector<HTMLInputElement>('[aria-label="Einzelpreis"]')!;
    expect(price.value).toBe("");
    await typeInto(quantity, "");
    expect(current[0].quantity).toBe(0);
    expect(quantity.value).toBe("");
    // A "0" typed on the way to "0.25" stays in the field.
    await typeInto(quantity, "0");
    expect(quantity.value).toBe("0");
    await typeInto(quantity, "0.25");
    expect(current[0].quantity).toBe(0.25);
  });

  it("takes German entries and keeps an unreadable or negative one as typed, unstored and named", async () => {
    await openEditor([item("a", { quantity: 1, unitPrice: 10 })]);
    const quantity = rowOf("a").querySelector<HTMLInputElement>('[aria-label="Menge"]')!;
    const price = rowOf("a").querySelector<HTMLInputElement>('[aria-label="Einzelpreis"]')!;
    await typeInto(quantity, "123,45");
    await typeInto(price, "33,33");
    expect([current[0].quantity, current[0].unitPrice]).toEqual([123.45, 33.33]);
    expect(rowOf("a").querySelector(".item-total")!.textContent).toBe("4.114,59\u00a0€");

    await typeInto(quantity, "-3");
    expect(quantity.value).toBe("-3");
    expect(current[0].quantity).toBe(123.45);
    expect(problems.first()).toBe("„Menge“ darf nicht negativ sein.");
    await typeInto(quantity, "12,5");
    await typeInto(price, "4,5x");
    expect(current[0].unitPrice).toBe(33.33);
    expect(problems.first()).toBe("„Einzelpreis“ ist keine gültige Zahl: „4,5x“.");
  });

  // "12,5" on the way to "12,5x" was read; the figures must not show it.
  it.each([
    { label: "Menge", rowA: { quantity: 1, unitPrice: 20.1 } },
    { label: "Einzelpreis", rowA: { quantity: 20.1, unitPrice: 1 } },
  ])("shows no line amount from a refused $label and says the sums leave it out until it is mended", async ({ label, rowA }) => {
    await openEditor([item("t", { itemType: "text", quantity: 0, unitPrice: 0 }), item("b", { quantity: 2, unitPrice: 10 }), item("a", rowA)]);
    const entry = rowOf("a").querySelector<HTMLInputElement>(`[aria-label="${label}"]`)!;
    const lineAmount = () => rowOf("a").querySelector(".item-total")!.textContent;
    const note = () => root().querySelector(".totals-incomplete")?.textContent ?? null;
    await typeInto(entry, "12,5");
    expect([lineAmount(), totalsText(), note()]).toEqual(["251,25 €", "Netto271,25 €Mehrwertsteuer51,54 €Brutto322,79 €", null]);

    await typeInto(entry, "12,5x");
    expect(lineAmount()).toBe("—");
    expect(totalsText()).toBe("Netto20,00 €Mehrwertsteuer3,80 €Brutto23,80 €");
    expect(note()).toBe(`Summen unvollständig: „${label}“ in Position 2 ist nicht lesbar.`);

    await typeInto(entry, "12,5");
    expect([lineAmount(), totalsText(), note()]).toEqual(["251,25 €", "Netto271,25 €Mehrwertsteuer51,54 €Brutto322,79 €", null]);
  });

  it("shows no VAT and gross while the VAT rate is refused", async () => {
    await openEditor([item("a", { quantity: 2, unitPrice: 10 })], quote("q-1"), undefined, true);
    const rate = requiredField(root(), "Mehrwertsteuer (%)");
    await typeInto(rate, "7");
    expect(totalsText()).toBe("Netto20,00 €Mehrwertsteuer1,40 €Brutto21,40 €");
    await typeInto(rate, "7x");
    expect(totalsText()).toBe("Netto20,00 €Mehrwertsteuer—Brutto—");
    expect(root().querySelector(".totals-incomplete")!.textContent).toBe("Summen unvollständig: „Mehrwertsteuer (%)“ ist nicht lesbar.");
    await typeInto(rate, "7");
    expect(totalsText()).toBe("Netto20,00 €Mehrwertsteuer1,40 €Brutto21,40 €");
    expect(root().querySelector(".totals-incomplete")).toBeNull();
  });

  it("refuses a line beyond the limit with a message in the document instead of failing the page", async () => {
    await openEditor([item("a", { quantity: 1, unitPrice: 10 }), item("b", { quantity: 2, unitPrice: 3.2 })]);
    const quantity = rowOf("a").querySelector<HTMLInputElement>('[aria-label="Menge"]')!;
    const price = rowOf("a").querySelector<HTMLInputElement>('[aria-label="Einzelpreis"]')!;
    await typeInto(quantity, "1000000000");
    expect(problems.first()).toBe("„Menge“ darf höchstens 999.999.999,99 sein.");
    expect(current[0].quantity).toBe(1);

    await typeInto(quantity, "999999999");
    await typeInto(price, "99999.99");
    expect([current[0].quantity, current[0].unitPrice]).toEqual([999999999, 99999.99]);
    expect(problems.first()).toBeNull();
    expect(root().querySelector(".document-items [role=alert]")?.textContent).toBe(
      "Position 1: Der Gesamtbetrag ist zu groß (höchstens 999.999.999,99\u00a0€).",
    );
    expect(rowOf("a").querySelector(".item-total")!.textContent).toBe("—");
    expect(rowOf("b").querySelector(".item-total")!.textContent).toBe("6,40\u00a0€");
    expect(totalsText()).toBe("Netto—Mehrwertsteuer—Brutto—");

    await typeInto(quantity, "1");
    expect(root().querySelector(".document-items [role=alert]")).toBeNull();
  });
});

describe("item editor: pickers", () => {
  // An empty picker would claim that the catalogue holds nothing.
  it.each([
    ["Leistung suchen", "SELECT * FROM service_catalog", "Leistungen konnten nicht geladen werden: database or disk is full"],
    ["Material suchen", "SELECT count(*) AS n FROM materials", "Material konnte nicht geladen werden: database or disk is full"],
  ])("closes %s and names the failure when its list cannot be loaded", async (label, query, message) => {
    await openEditor([item("a")]);
    failStatement(page.db!, query);
    await click(button(label));
    await waitFor(() => errors.length > 0);
    expect(errors).toEqual([message]);
    expect(root().querySelector(`[role="dialog"][aria-label="${label}"]`)).toBeNull();
  });

  // The picker reads only what it shows; the item freezes the whole article
  // as stored when it is taken.
  it.each([
    ["deleted meanwhile", () => getDb().then((db) => db.execute("DELETE FROM materials WHERE id = 'm1'")), "Material 1 wurde inzwischen gelöscht."],
    ["unreadable", async () => failStatement(page.db!, "SELECT * FROM materials WHERE id IN", "disk I/O error"), "Material konnte nicht geladen werden: disk I/O error"],
  ])("takes no item of an article %s, and says why", async (_case, meanwhile, message) => {
    await seedMaterials(material("m1", { name: "Lasur", purchasePrice: 10 }));
    await openEditor([item("a")]);
    await click(button("Material suchen"));
    await waitFor(() => dialog("Material suchen").textContent!.includes("1 Material(ien) gefunden"));
    await meanwhile();
    await click(button("Übernehmen", dialog("Material suchen")));
    await waitFor(() => errors.length > 0);
    expect(errors).toEqual([message]);
    expect(current.map((entry) => entry.id)).toEqual(["a"]);
    expect(dialog("Material suchen")).not.toBeNull();
  });

  it("lists the first 100 of more matching materials, and searches number, name, description, unit and supplier", async () => {
    const many = Array.from({ length: 102 }, (_, index) => material(`m${2000 + index}`, { name: `Farbe ${index}`, supplier: "Malerbedarf Süd" }));
    await seedMaterials(...many, material("m1", { name: "Kleber", active: false }));
    await openEditor();
    await click(button("M+"));
    const picker = () => dialog("Material suchen");
    await waitFor(() => picker().textContent!.includes("102 Material(ien) gefunden"));
    expect(picker().querySelectorAll(".picker-entry")).toHaveLength(100);
    expect(picker().textContent).toContain("Es werden die ersten 100 Treffer angezeigt. Bitte Suche weiter eingrenzen.");
    await typeInto(picker().querySelector('input[type="search"]')!, "kleber");
    await waitFor(() => picker().textContent!.includes("Kein aktives Material gefunden."));
    expect(picker().textContent).toContain("0 Material(ien) gefunden");
    await typeInto(picker().querySelector('input[type="search"]')!, "  MALERBEDARF ");
    await waitFor(() => picker().textContent!.includes("102 Material(ien) gefunden"));
    expect(picker().querySelectorAll(".picker-entry")).toHaveLength(100);
  });

  it("takes a text block as a text row, and stays closed with the reason when the blocks cannot be read", async () => {
    await saveTextBlock({ title: "Hinweis", text: "Zeile 1\nZeile 2" });
    await openEditor([item("a")]);
    await click(button("Textbaustein"));
    const picker = dialog("Textbaustein auswählen");
    expect(picker.textContent).toContain("Gespeicherten Text als Position in das Angebot übernehmen");
    await click(button("Übernehmen", picker));
    expect(current.map((entry) => [entry.itemType, entry.description, entry.position])).toEqual([
      ["position", "Position a", 1],
      ["text", "Zeile 1\nZeile 2", 2],
    ]);

    page.db!.hook = async (command, args, next) => {
      if (JSON.stringify(args).includes("text_blocks")) throw new Error("database is locked");
      return next();
    };
    await click(button("T+"));
    await settle();
    expect(root().querySelector('[aria-label="Textbaustein auswählen"]')).toBeNull();
    expect(errors).toContain("Textbausteine konnten nicht geladen werden: database is locked");
    expect(text()).toContain("Positionen");
  });

  it("counts the text blocks for an invoice and names a search without match in its wording", async () => {
    await saveTextBlock({ title: "Hinweis", text: "Zeile 1" });
    await saveTextBlock({ title: "Gewährleistung", text: "Zeile 2" });
    await openEditor([item("a")], quote("q-1"), invoiceDocumentKind as unknown as DocumentKind);
    await click(button("Textbaustein"));
    const picker = () => dialog("Textbaustein auswählen");
    expect(picker().textContent).toContain("Gespeicherten Text als Position in die Rechnung übernehmen");
    expect(picker().textContent).toContain("2 Textbaustein(e) gefunden");
    await typeInto(picker().querySelector('input[type="search"]')!, "nichts");
    expect(picker().textContent).toContain("0 Textbaustein(e) gefunden");
    expect(picker().textContent).toContain("Keine passenden Textbausteine gefunden.");
  });
});
