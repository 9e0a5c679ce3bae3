// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { todayIso } from "../../lib/format";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { STAMP, insertCustomerRow, insertProjectRow, insertQuoteRow, tableRows } from "../../test/repositoryFixtures";
import { setUpPageTests } from "../../test/pageTestSetup";
import { choiceField, choiceText, chooseOption, everyOption } from "../../test/choiceHarness";
import { callQuery } from "../../test/testDatabase";
import { material, seedMaterials, stockOf } from "./materialFixtures";
import { filterMaterialUsages } from "./materialUsageList";
import { saveMaterialUsage, type ListedMaterialUsage } from "./materialUsages";
import { MaterialUsagePage } from "./MaterialUsagePage";
import { germanDateText } from "../../components/DateField";

const page = setUpPageTests({ listHeight: 4000 });

describe("usage search", () => {
  const listed = (id: string, fields: Partial<ListedMaterialUsage>): ListedMaterialUsage => ({
    id,
    materialId: "m",
    projectId: null,
    usageDate: "2024-05-03",
    quantity: 1,
    costPrice: 0,
    note: "",
    createdAt: STAMP,
    updatedAt: STAMP,
    materialName: "1000 – Dispersionsfarbe",
    unit: "l",
    projectName: "Ohne Projekt",
    ...fields,
  });
  const usages = [
    listed("may", { projectName: "1002 – Treppenhaus Müller" }),
    listed("june", { usageDate: "2024-06-01", note: "Deckenanstrich", materialName: "2000 – Spachtel" }),
  ];

  it.each([
    ["2024-05", ["may"]],
    ["treppenhaus", ["may"]],
    ["ohne projekt", ["june"]],
    ["DECKEN", ["june"]],
    // Not trimmed: the blanks belong to the search.
    ["  2024", []],
    ["", ["may", "june"]],
  ])("search %j finds %j", (search, expected) => {
    expect(filterMaterialUsages(usages, search).map((usage) => usage.id)).toEqual(expected);
  });
});

describe("material usage page", () => {
  beforeEach(async () => {
    await seedMaterials(
      material("m0", { articleNumber: "900", name: "Altlack", active: false }),
      material("paint", { articleNumber: "1000", name: "Dispersionsfarbe", unit: "l", stockQuantity: 0.1 + 0.2 + 30 }),
      material("filler", { articleNumber: "1001", name: "Spachtel", unit: "kg", stockQuantity: 5 }),
    );
    await insertCustomerRow("c-1", 10001);
    const db = await getDb();
    await ensureItemTypeColumns(db);
    // 40 m² of a service that plans 0.25 l of paint per m².
    await insertQuoteRow("q-1", 1000, "c-1");
    await db.execute(
      `INSERT INTO quote_items (id, quote_id, position, item_type, quantity, service_snapshot, created_at, updated_at)
       VALUES ('qi-1', 'q-1', 1, 'position', 40, $1, $2, $2)`,
      [JSON.stringify({ serviceId: "s-1", materials: [{ materialId: "paint", quantityPerUnit: 0.25 }] }), STAMP],
    );
    await insertProjectRow("p-plain", 2001, "c-1", { title: "Ohne Angebot" });
    await insertProjectRow("p-quote", 2000, "c-1", { title: "Treppenhaus", quote_id: "q-1" });
  });

  async function openPage(): Promise<HTMLElement> {
    page.view = await render(<MaterialUsagePage />);
    await settle();
    return page.view.container;
  }

  const chooseProject = async (container: HTMLElement, start: string) => {
    await chooseOption(choiceField(container, "Projekt"), start);
    await settle();
  };
  const panel = (container: HTMLElement) => container.querySelector(".planning-hours-panel")?.textContent ?? null;
  const warning = (container: HTMLElement) => container.querySelector(".material-budget-warning")?.textContent ?? null;

  async function saveDialog(container: HTMLElement) {
    await click(buttonByText(container, "Verbrauch speichern"));
    await waitFor(() => !container.querySelector(".modal"));
  }

  it("checks usages against the quote's plan, saves past it anyway, and gives a deleted usage back", async () => {
    const container = await openPage();
    expect(container.textContent).toContain("Noch kein Materialverbrauch erfasst.");
    await click(buttonByText(container, "Verbrauch erfassen"));
    expect(choiceText(choiceField(container, "Material"))).toBe("1000 – Dispersionsfarbe (30.3 l verfügbar)");
    expect(await everyOption(choiceField(container, "Material"))).toEqual(["1000 – Dispersionsfarbe (30.3 l verfügbar)", "1001 – Spachtel (5 kg verfügbar)"]);
    expect(await everyOption(choiceField(container, "Projekt"))).toEqual(["Ohne Projekt", "2001 – Ohne Angebot", "2000 – Treppenhaus"]);
    // The highest project number comes first, and it has no quote.
    expect(choiceText(choiceField(container, "Projekt"))).toBe("2001 – Ohne Angebot");
    expect(panel(container)).toBeNull();
    expect((fieldByLabel(container, "Datum") as HTMLInputElement).value).toBe(germanDateText(todayIso()));
    expect((fieldByLabel(container, "Menge") as HTMLInputElement).value).toBe("1");

    await chooseProject(container, "2000 – Treppenhaus");
    await typeInto(fieldByLabel(container, "Menge")!, "9");
    expect(panel(container)).toBe("Kalkulierte Materialmenge10 lVerbrauchte Menge einschließlich dieser Buchung9 l");
    await chooseOption(choiceField(container, "Material"), "1001 – Spachtel");
    expect(panel(container)).toContain("Kalkulierte Materialmenge0 kg");
    await chooseOption(choiceField(container, "Material"), "1000 – Dispersionsfarbe");
    await typeInto(fieldByLabel(container, "Menge")!, "10.01");
    expect(warning(container)).toBe("⚠ Materialkalkulation überschritten! +0,01 l");
    await typeInto(fieldByLabel(container, "Menge")!, "9");
    expect(warning(container)).toBeNull();
    await saveDialog(container);

    await click(buttonByText(container, "Verbrauch erfassen"));
    await chooseProject(container, "2000 – Treppenhaus");
    await typeInto(fieldByLabel(container, "Menge")!, "1.5");
    expect(panel(container)).toContain("Verbrauchte Menge einschließlich dieser Buchung10,5 l");
    expect(warning(container)).toBe("⚠ Materialkalkulation überschritten! +0,5 l");
    await saveDialog(container);
    expect(await stockOf("paint")).toBeCloseTo(30.3 - 10.5, 10);
    expect(container.textContent).toContain("2 Buchungen");
    const cells = () => [...container.querySelectorAll("tbody tr")].map((row) => [...row.querySelectorAll("td")].slice(1, 5).map((cell) => cell.textContent));
    expect(cells()).toContainEqual(["1000 – Dispersionsfarbe", "2000 – Treppenhaus", "1.5 l", "—"]);

    // Editing a stored usage counts it once, with the dialog's quantity.
    const row = [...container.querySelectorAll("tbody tr")].find((entry) => entry.textContent?.includes("1.5 l"))!;
    await click(row.querySelector('button[title="Bearbeiten"]'));
    expect(choiceText(choiceField(container, "Projekt"))).toBe("2000 – Treppenhaus");
    expect(panel(container)).toContain("einschließlich dieser Buchung10,5 l");
    await typeInto(fieldByLabel(container, "Menge")!, "1");
    expect(panel(container)).toContain("einschließlich dieser Buchung10 l");
    expect(warning(container)).toBeNull();
    // A material the quote does not plan warns at any use.
    await chooseOption(choiceField(container, "Material"), "1001 – Spachtel");
    expect(panel(container)).toContain("Kalkulierte Materialmenge0 kg");
    expect(warning(container)).toBe("⚠ Materialkalkulation überschritten! +1 kg");
    await chooseProject(container, "Ohne Projekt");
    expect(panel(container)).toBeNull();
    await click(buttonByText(container, "Abbrechen"));

    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    const first = () => [...container.querySelectorAll("tbody tr")].find((entry) => entry.textContent?.includes("1.5 l"))!;
    await click(first().querySelector('button[title="Löschen"]'));
    expect(confirm).toHaveBeenLastCalledWith("Materialverbrauch wirklich löschen?");
    expect(await tableRows("material_usages")).toHaveLength(2);
    await click(first().querySelector('button[title="Löschen"]'));
    await waitFor(() => container.textContent?.includes("1 Buchungen"));
    expect(await stockOf("paint")).toBeCloseTo(30.3 - 9, 10);
  });

  it("books a usage without a project as none, and shows it so when edited", async () => {
    const container = await openPage();
    await click(buttonByText(container, "Verbrauch erfassen"));
    await chooseProject(container, "Ohne Projekt");
    expect(choiceText(choiceField(container, "Projekt"))).toBe("Ohne Projekt");
    await saveDialog(container);
    expect((await tableRows("material_usages")).map((row) => row.project_id)).toEqual([null]);
    expect(container.querySelector("tbody tr")?.textContent).toContain("Ohne Projekt");
    await click(container.querySelector('tbody tr button[title="Bearbeiten"]'));
    expect(choiceText(choiceField(container, "Projekt"))).toBe("Ohne Projekt");
  });

  it("refuses an empty or zero quantity in the dialog and writes nothing", async () => {
    const container = await openPage();
    await click(buttonByText(container, "Verbrauch erfassen"));
    for (const [entry, refusal] of [
      ["", "Die Menge muss größer als 0 sein."],
      ["0", "Die Menge muss größer als 0 sein."],
      ["-2", "„Menge“ darf nicht negativ sein."],
    ]) {
      await typeInto(fieldByLabel(container, "Menge")!, entry);
      await click(buttonByText(container, "Verbrauch speichern"));
      expect(container.querySelector(".modal .error-box")?.textContent).toBe(refusal);
    }
    expect(await tableRows("material_usages")).toEqual([]);
    expect(await stockOf("paint")).toBeCloseTo(30.3, 10);
  });

  it("without an active material shows the hint and opens nothing", async () => {
    await (await getDb()).execute("UPDATE materials SET active = 0");
    const container = await openPage();
    await click(buttonByText(container, "Verbrauch erfassen"));
    expect(container.querySelector(".modal")).toBeNull();
    expect(container.querySelector(".error-box")?.textContent).toBe("Bitte zuerst einen aktiven Materialartikel anlegen.");
  });

  it("a failed save keeps the dialog with its inputs and moves no stock; a failed delete stands in the page", async () => {
    await saveMaterialUsage({ id: "u-1", materialId: "filler", projectId: null, usageDate: "2024-05-02", quantity: 2, note: "", createdAt: STAMP, updatedAt: STAMP });
    const container = await openPage();
    await click(buttonByText(container, "Verbrauch erfassen"));
    await typeInto(fieldByLabel(container, "Menge")!, "5");
    await typeInto(fieldByLabel(container, "Hinweis")!, "Decke EG");
    page.db!.hook = (command, _args, next) => (command === "plugin:sql|batch" ? Promise.reject("database is locked") : next());
    await click(buttonByText(container, "Verbrauch speichern"));
    await waitFor(() => container.querySelector(".modal .error-box"));
    expect(container.querySelector(".modal .error-box")?.textContent).toBe("Materialverbrauch konnte nicht gespeichert werden: database is locked");
    expect((fieldByLabel(container, "Hinweis") as HTMLTextAreaElement).value).toBe("Decke EG");
    expect(await stockOf("paint")).toBeCloseTo(30.3, 10);
    await click(buttonByText(container, "Abbrechen"));

    vi.spyOn(window, "confirm").mockReturnValue(true);
    page.db!.hook = (command, _args, next) => (command === "plugin:sql|batch" ? Promise.reject("disk I/O error") : next());
    await click(container.querySelector('button[title="Löschen"]'));
    await waitFor(() => container.querySelector(".error-box"));
    expect(container.querySelector(".error-box")?.textContent).toBe("Materialverbrauch konnte nicht gelöscht werden: disk I/O error");
    expect(await tableRows("material_usages")).toHaveLength(1);
    expect(await stockOf("filler")).toBe(3);
  });

  it("reads a quote's items only when the dialog names its project, and each quote's once", async () => {
    // Another project from another quote, never chosen: its items stay unread.
    const db = await getDb();
    await insertQuoteRow("q-2", 1001, "c-1");
    await db.execute(
      `INSERT INTO quote_items (id, quote_id, position, item_type, quantity, material_snapshot, created_at, updated_at)
       VALUES ('qi-2', 'q-2', 1, 'position', 3, '{"materialId":"paint"}', $1, $1)`,
      [STAMP],
    );
    await insertProjectRow("p-other", 1999, "c-1", { title: "Fassade", quote_id: "q-2" });
    const itemReads = () => page.db!.calls.filter((call) => callQuery(call).includes("FROM quote_items")).map((call) => (call.args as { values: unknown[] }).values);
    const container = await openPage();
    await click(buttonByText(container, "Verbrauch erfassen"));
    expect(itemReads()).toEqual([]);
    await chooseProject(container, "2000 – Treppenhaus");
    await waitFor(() => panel(container));
    await chooseProject(container, "2001 – Ohne Angebot");
    await chooseProject(container, "2000 – Treppenhaus");
    expect(panel(container)).toContain("Kalkulierte Materialmenge10 l");
    expect(itemReads()).toEqual([["q-1"]]);
  });

  it("a failed budget shows its cause and no panel, and usages are still recorded", async () => {
    page.db!.hook = (command, args, next) =>
      callQuery({ command, args }).includes("FROM service_catalog") ? Promise.reject("no such column: x") : next();
    const container = await openPage();
    await click(buttonByText(container, "Verbrauch erfassen"));
    await chooseProject(container, "2000 – Treppenhaus");
    await typeInto(fieldByLabel(container, "Menge")!, "50");
    await settle();
    expect(panel(container)).toBeNull();
    await saveDialog(container);
    expect(await stockOf("paint")).toBeCloseTo(30.3 - 50, 10);
    await waitFor(() => container.querySelector(".error-box"));
    expect(container.querySelector(".error-box")?.textContent).toBe("Materialkalkulation konnte nicht berechnet werden: no such column: x");
  });

  describe("shortly after midnight in Germany", () => {
    const zone = process.env.TZ;
    afterEach(() => {
      vi.useRealTimers();
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    });

    it("a new usage is dated with the UTC day, as every stored date is", async () => {
      process.env.TZ = "Europe/Berlin";
      vi.useFakeTimers({ toFake: ["Date"] });
      // 00:30 on 2 March in Berlin.
      vi.setSystemTime(new Date(Date.UTC(2026, 2, 1, 23, 30)));
      expect(new Date().getDate()).toBe(2);
      const container = await openPage();
      await click(buttonByText(container, "Verbrauch erfassen"));
      expect((fieldByLabel(container, "Datum") as HTMLInputElement).value).toBe("01.03.2026");
    });
  });
});
