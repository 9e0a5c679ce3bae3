// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { todayIso } from "../../lib/format";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor, type Rendered } from "../../test/domHarness";
import { STAMP, tableRows } from "../../test/repositoryFixtures";
import { setUpPageTests } from "../../test/pageTestSetup";
import { choiceField, choiceText, everyOption } from "../../test/choiceHarness";
import { material, seedMaterials, stockOf } from "./materialFixtures";
import { filterMaterialReceipts, receiptMaterialChoices } from "./materialReceiptList";
import { saveMaterialReceipt, type ListedMaterialReceipt } from "./materialReceipts";
import { MaterialReceiptPage } from "./MaterialReceiptPage";
import { germanDateText } from "../../components/DateField";

const page = setUpPageTests({ listHeight: 4000 });

function listed(id: string, fields: Partial<ListedMaterialReceipt>): ListedMaterialReceipt {
  return {
    id,
    materialId: "m",
    receiptDate: "2024-05-03",
    quantity: 1,
    reference: "",
    note: "",
    createdAt: STAMP,
    updatedAt: STAMP,
    materialName: "1000 – Tiefgrund",
    unit: "l",
    ...fields,
  };
}

describe("receipt searches", () => {
  const receipts = [
    listed("may", { receiptDate: "2024-05-03", reference: "LS 4711" }),
    listed("june", { receiptDate: "2024-06-01", note: "Nachlieferung Mai", materialName: "2000 – Spachtel" }),
  ];

  it.each([
    ["2024-05", ["may"]],
    ["ls 4711", ["may"]],
    ["SPACHTEL", ["june"]],
    ["mai", ["june"]],
    // Not trimmed: the blanks belong to the search.
    ["  2024", []],
    [" 2024-06", ["june"]],
    ["", ["may", "june"]],
  ])("search %j finds %j", (search, expected) => {
    expect(filterMaterialReceipts(receipts, search).map((receipt) => receipt.id)).toEqual(expected);
  });

  it("the material choice always lists the selected material, first when the search misses it", () => {
    const all = [material("a", { articleNumber: "1", name: "Lack" }), material("b", { articleNumber: "2", name: "Vlies" }), material("old", { articleNumber: "3", name: "Alt", active: false })];
    const active = all.slice(0, 2);
    const ids = (search: string, selected: string) => receiptMaterialChoices(active, all, search, selected).map((entry) => entry.id);
    expect(ids("vlies", "b")).toEqual(["b"]);
    expect(ids("vlies", "a")).toEqual(["a", "b"]);
    expect(ids("nichts", "a")).toEqual(["a"]);
    expect(ids("", "old")).toEqual(["old", "a", "b"]);
  });
});

describe("material receipt page", () => {
  beforeEach(async () => {
    await seedMaterials(
      material("m0", { articleNumber: "900", name: "Altlack", active: false }),
      material("m1", { articleNumber: "1000", name: "Tiefgrund", unit: "l", stockQuantity: 0.1 + 0.2, description: "lösemittelfrei" }),
      material("m2", { articleNumber: "1001", name: "Spachtel", unit: "kg", stockQuantity: 2, supplier: "Knauf" }),
    );
  });

  async function openPage(): Promise<HTMLElement> {
    page.view = await render(<MaterialReceiptPage />);
    await settle();
    return page.view.container;
  }

  const options = (container: HTMLElement) => everyOption(choiceField(container, "Material"));
  const chosen = (container: HTMLElement) => choiceText(choiceField(container, "Material"));

  it("books 10, changes it to 4 and moves it to another article, with both stocks following", async () => {
    const container = await openPage();
    expect(container.textContent).toContain("Noch kein Materialzugang erfasst.");
    await click(buttonByText(container, "Zugang erfassen"));
    expect(await options(container)).toEqual(["1000 – Tiefgrund (0.3 l Bestand)", "1001 – Spachtel (2 kg Bestand)"]);
    expect((fieldByLabel(container, "Datum") as HTMLInputElement).value).toBe(germanDateText(todayIso()));
    expect((fieldByLabel(container, "Menge") as HTMLInputElement).value).toBe("1");

    await typeInto(fieldByLabel(container, "Menge")!, "");
    await click(buttonByText(container, "Zugang speichern"));
    expect(container.querySelector(".modal .error-box")?.textContent).toBe("Die Menge muss größer als 0 sein.");
    expect(await tableRows("material_receipts")).toEqual([]);

    await typeInto(fieldByLabel(container, "Menge")!, "10");
    await typeInto(fieldByLabel(container, "Referenz / Lieferschein")!, "LS 4711");
    await click(buttonByText(container, "Zugang speichern"));
    await waitFor(() => !container.querySelector(".modal"));
    expect(await stockOf("m1")).toBeCloseTo(10.3, 10);
    const cells = () => [...container.querySelectorAll("tbody tr td")].slice(1, 5).map((cell) => cell.textContent);
    expect(cells()).toEqual(["1000 – Tiefgrund", "10 l", "LS 4711", "—"]);
    expect(container.textContent).toContain("1 Buchungen");

    await click(container.querySelector('button[title="Bearbeiten"]'));
    await typeInto(fieldByLabel(container, "Menge")!, "4");
    await click(buttonByText(container, "Zugang speichern"));
    await waitFor(() => !container.querySelector(".modal"));
    expect(await stockOf("m1")).toBeCloseTo(4.3, 10);

    await click(container.querySelector('button[title="Bearbeiten"]'));
    await typeInto(fieldByLabel(container, "Material suchen")!, "knauf");
    expect(chosen(container)).toBe("1001 – Spachtel (2 kg Bestand)");
    await click(buttonByText(container, "Zugang speichern"));
    await waitFor(() => !container.querySelector(".modal"));
    expect(await stockOf("m1")).toBeCloseTo(0.3, 10);
    expect(await stockOf("m2")).toBe(6);
    expect(cells()[1]).toBe("4 kg");

    // Deleted at once, without asking.
    const confirm = vi.spyOn(window, "confirm");
    await click(container.querySelector('button[title="Löschen"]'));
    await waitFor(() => container.textContent?.includes("Noch kein Materialzugang erfasst."));
    expect(confirm).not.toHaveBeenCalled();
    expect(await stockOf("m2")).toBe(2);
  });

  it("closing a booking asks only once its quantity changed, and Speichern books it", async () => {
    const container = await openPage();
    const question = () => container.querySelector<HTMLElement>('[role="alertdialog"]');
    const cancel = async () => {
      await click(buttonByText(container.querySelector(".modal-footer")!, "Abbrechen"));
      await settle();
    };
    await click(buttonByText(container, "Zugang erfassen"));
    await typeInto(fieldByLabel(container, "Menge")!, "1,0");
    await cancel();
    expect(question()).toBeNull();
    expect(container.querySelector(".modal")).toBeNull();

    await click(buttonByText(container, "Zugang erfassen"));
    await typeInto(fieldByLabel(container, "Menge")!, "2,5");
    await cancel();
    expect(question()?.textContent).toContain("Die Änderungen an dieser Buchung sind noch nicht gespeichert.");
    await click(buttonByText(question()!, "Abbrechen"));
    expect((fieldByLabel(container, "Menge") as HTMLInputElement).value).toBe("2,5");
    await cancel();
    await click(buttonByText(question()!, "Speichern"));
    await waitFor(() => !container.querySelector(".modal"));
    expect(await stockOf("m1")).toBeCloseTo(2.8, 10);
  });

  it("a material search without match keeps the selection and still lists it, so nothing hidden is booked", async () => {
    const container = await openPage();
    await click(buttonByText(container, "Zugang erfassen"));
    await typeInto(fieldByLabel(container, "Material suchen")!, "1001");
    expect(chosen(container)).toBe("1001 – Spachtel (2 kg Bestand)");
    await typeInto(fieldByLabel(container, "Material suchen")!, "gibt es nicht");
    expect(chosen(container)).toBe("1001 – Spachtel (2 kg Bestand)");
    expect(await options(container)).toEqual(["1001 – Spachtel (2 kg Bestand)"]);
    await typeInto(fieldByLabel(container, "Material suchen")!, "lösemittel");
    expect(chosen(container)).toBe("1000 – Tiefgrund (0.3 l Bestand)");
  });

  it("offers a new receipt only once the materials are read, so an early press is no false hint", async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    page.db!.hook = async (command, args, next) => {
      if (command === "plugin:sql|select" && /FROM materials/.test(String((args as { query?: string }).query))) await held;
      return next();
    };
    page.view = await render(<MaterialReceiptPage />);
    const container = page.view.container;
    const button = buttonByText(container, "Zugang erfassen") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    await click(button);
    expect(container.querySelector(".error-box")).toBeNull();
    release();
    await waitFor(() => !button.disabled);
    page.db!.hook = null;
    await click(button);
    expect(container.querySelector(".modal")).not.toBeNull();
    expect(chosen(container)).toBe("1000 – Tiefgrund (0.3 l Bestand)");
  });

  it("without an active material shows the hint and opens nothing", async () => {
    await (await getDb()).execute("UPDATE materials SET active = 0");
    const container = await openPage();
    await click(buttonByText(container, "Zugang erfassen"));
    expect(container.querySelector(".modal")).toBeNull();
    expect(container.querySelector(".error-box")?.textContent).toBe("Bitte zuerst einen aktiven Materialartikel anlegen.");
  });

  it("a failed save keeps the dialog with its inputs and moves no stock", async () => {
    const container = await openPage();
    await click(buttonByText(container, "Zugang erfassen"));
    await typeInto(fieldByLabel(container, "Menge")!, "5");
    await typeInto(fieldByLabel(container, "Hinweis")!, "Palette 2");
    page.db!.hook = (command, _args, next) => (command === "plugin:sql|batch" ? Promise.reject("database is locked") : next());
    await click(buttonByText(container, "Zugang speichern"));
    await waitFor(() => container.querySelector(".modal .error-box"));
    expect(container.querySelector(".modal .error-box")?.textContent).toBe("Materialzugang konnte nicht gespeichert werden: database is locked");
    expect((fieldByLabel(container, "Hinweis") as HTMLTextAreaElement).value).toBe("Palette 2");
    expect(await stockOf("m1")).toBeCloseTo(0.3, 10);
  });

  it("a failed delete stands in the page with its cause", async () => {
    await saveMaterialReceipt({ id: "r1", materialId: "m1", receiptDate: "2024-05-02", quantity: 3, reference: "", note: "", createdAt: STAMP, updatedAt: STAMP });
    const container = await openPage();
    page.db!.hook = (command, _args, next) => (command === "plugin:sql|batch" ? Promise.reject("disk I/O error") : next());
    await click(container.querySelector('button[title="Löschen"]'));
    await waitFor(() => container.querySelector(".error-box"));
    expect(container.querySelector(".error-box")?.textContent).toBe("Materialzugang konnte nicht gelöscht werden: disk I/O error");
    expect(await tableRows("material_receipts")).toHaveLength(1);
  });
});

describe("the receipt dialog's material choice over a catalogue of a few hundred articles", () => {
  // Numbers 1 to 300 written in a scattered order, every tenth inactive; each
  // article's description names another article's number, so a number typed
  // matches earlier articles before the one that carries it.
  const COUNT = 300;
  const numbers = Array.from({ length: COUNT }, (_, index) => ((index * 137) % COUNT) + 1);
  const inactive = (number: number) => number % 10 === 0;
  const partner = (number: number) => ((number * 7) % COUNT) + 1;
  const labelOf = (number: number) => `${number} – Artikel ${number} (0 l Bestand)`;

  beforeEach(async () => {
    await seedMaterials(
      ...numbers.map((number) =>
        material(`n${number}`, { articleNumber: String(number), name: `Artikel ${number}`, description: `passt zu ${partner(number)}`, active: !inactive(number) }),
      ),
    );
  });

  async function openDialog(): Promise<HTMLElement> {
    page.view = await render(<MaterialReceiptPage />);
    await settle();
    await click(buttonByText(page.view.container, "Zugang erfassen"));
    return page.view.container;
  }
  const field = (container: HTMLElement) => choiceField(container, "Material");
  const search = (container: HTMLElement, text: string) => typeInto(fieldByLabel(container, "Material suchen")!, text);
  // The catalogue's order: the numbers are stored as text.
  const activeInOrder = Array.from({ length: COUNT }, (_, index) => index + 1)
    .filter((number) => !inactive(number))
    .sort((a, b) => (String(a) < String(b) ? -1 : 1));

  it("offers the active articles in the catalogue's order, starting on the first", async () => {
    const container = await openDialog();
    expect(choiceText(field(container))).toBe(labelOf(activeInOrder[0]));
    expect(await everyOption(field(container))).toEqual(activeInOrder.map(labelOf));
  });

  it("a search takes the article whose number it is, else the first match, and without a match keeps the choice", async () => {
    const container = await openDialog();
    const matching = (text: string) => activeInOrder.filter((number) => `${number} artikel ${number} passt zu ${partner(number)}`.includes(text));
    // "12" stands in articles before article 12 itself.
    const earlier = matching("12");
    expect(earlier[0]).not.toBe(12);
    expect(earlier).toContain(12);
    await search(container, " 12 ");
    expect(choiceText(field(container))).toBe(labelOf(12));
    expect(await everyOption(field(container))).toEqual(earlier.map(labelOf));

    await search(container, "passt zu 12");
    const first = matching("passt zu 12");
    expect(choiceText(field(container))).toBe(labelOf(first[0]));
    expect(await everyOption(field(container))).toEqual(first.map(labelOf));

    await search(container, "gibt es nicht");
    expect(choiceText(field(container))).toBe(labelOf(first[0]));
    expect(await everyOption(field(container))).toEqual([labelOf(first[0])]);

    // The article 130 is inactive: its number typed finds only others.
    await search(container, "130");
    expect(choiceText(field(container))).toBe(labelOf(matching("130")[0]));

    await search(container, "");
    expect(choiceText(field(container))).toBe(labelOf(activeInOrder[0]));
    expect(await everyOption(field(container))).toHaveLength(activeInOrder.length);
  });
});
