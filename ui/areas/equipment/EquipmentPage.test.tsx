// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor, type Rendered } from "../../test/domHarness";
import { deferred } from "../../test/deferred";
import { sizeListScrollBoxes } from "../../test/listTableHarness";
import { tableRows } from "../../test/repositoryFixtures";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { listEquipment, newEquipmentRecord, saveEquipment } from "./equipment";
import { EquipmentPage, manufacturerAndModel } from "./EquipmentPage";

let t: TestDatabase | null = null;
let view: Rendered | null = null;

beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  sizeListScrollBoxes(2000);
  t = await openTestDatabase();
});

afterEach(() => {
  view?.unmount();
  view = null;
  t?.dispose();
  t = null;
  vi.restoreAllMocks();
});

function rowTexts(container: HTMLElement): string[][] {
  return [...container.querySelectorAll("tbody tr")].map((row) =>
    [...row.querySelectorAll("td")].slice(0, 6).map((cell) => cell.textContent ?? ""),
  );
}

const note = (container: HTMLElement) => container.querySelector(".einvoice-note")?.textContent ?? "";

describe("equipment page", () => {
  it.each([
    [{ manufacturer: "Wagner", model: "Finish 230" }, "Wagner Finish 230"],
    [{ manufacturer: "", model: "Finish 230" }, "Finish 230"],
    [{ manufacturer: "Wagner", model: "" }, "Wagner"],
    [{ manufacturer: "", model: "" }, "–"],
  ])("maker and model %o read %s", (fields, expected) => {
    expect(manufacturerAndModel(fields)).toBe(expected);
  });

  it("creates an asset from blanks around the name, edits it and deletes it after asking", async () => {
    view = await render(<EquipmentPage />);
    await settle();
    const { container } = view;
    expect(container.querySelector("h2")?.textContent).toBe("Betriebsmittel anlegen");

    await click(buttonByText(container, "Betriebsmittel speichern"));
    expect(note(container)).toBe("Bezeichnung fehlt.");
    expect(await tableRows("equipment_assets")).toEqual([]);

    await typeInto(fieldByLabel(container, "Bezeichnung")!, "  Airless-Gerät  ");
    await typeInto(fieldByLabel(container, "Kategorie")!, "Maschine");
    await typeInto(fieldByLabel(container, "Modell")!, "Finish 230");
    await click(buttonByText(container, "Betriebsmittel speichern"));
    await waitFor(() => container.querySelectorAll("tbody tr").length === 1);
    expect(note(container)).toBe("Betriebsmittel gespeichert.");
    expect(rowTexts(container)).toEqual([["Airless-Gerät", "Maschine", "–", "Finish 230", "–", "active"]]);
    expect((fieldByLabel(container, "Bezeichnung") as HTMLInputElement).value).toBe("");

    await click(buttonByText(container, "Bearbeiten"));
    expect(note(container)).toBe("");
    expect(container.querySelector("h2")?.textContent).toBe("Betriebsmittel bearbeiten");
    await typeInto(fieldByLabel(container, "Status")!, "maintenance");
    await typeInto(fieldByLabel(container, "Kennzeichen")!, "GÖ-LR 7");
    await click(buttonByText(container, "Änderungen speichern"));
    await waitFor(() => rowTexts(container)[0]?.[5] === "maintenance");
    expect(rowTexts(container)[0][4]).toBe("GÖ-LR 7");
    expect(await tableRows("equipment_assets")).toHaveLength(1);

    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    await click(buttonByText(container, "Löschen"));
    expect(await tableRows("equipment_assets")).toHaveLength(1);
    await click(buttonByText(container, "Löschen"));
    await waitFor(() => container.querySelectorAll("tbody tr").length === 0);
    expect(confirm).toHaveBeenCalledWith("Betriebsmittel wirklich löschen?");
    expect(note(container)).toBe("Betriebsmittel gelöscht.");
  });

  it("deleting the asset open in the form empties the form, so a later save cannot bring it back", async () => {
    await saveEquipment({ ...newEquipmentRecord, id: "a-1", name: "Leiter" });
    await saveEquipment({ ...newEquipmentRecord, id: "a-2", name: "Gerüst" });
    view = await render(<EquipmentPage />);
    await waitFor(() => view!.container.querySelectorAll("tbody tr").length === 2);
    const { container } = view;
    const rowOf = (asset: string) => [...container.querySelectorAll("tbody tr")].find((row) => row.textContent?.includes(asset))!;
    vi.spyOn(window, "confirm").mockReturnValue(true);

    // Another asset's delete leaves the form as it is.
    await click(buttonByText(rowOf("Leiter"), "Bearbeiten"));
    await click(buttonByText(rowOf("Gerüst"), "Löschen"));
    await waitFor(() => container.querySelectorAll("tbody tr").length === 1);
    expect((fieldByLabel(container, "Bezeichnung") as HTMLInputElement).value).toBe("Leiter");

    await click(buttonByText(rowOf("Leiter"), "Löschen"));
    await waitFor(() => container.querySelectorAll("tbody tr").length === 0);
    expect(note(container)).toBe("Betriebsmittel gelöscht.");
    expect(container.querySelector("h2")?.textContent).toBe("Betriebsmittel anlegen");
    expect((fieldByLabel(container, "Bezeichnung") as HTMLInputElement).value).toBe("");
    await click(buttonByText(container, "Betriebsmittel speichern"));
    expect(note(container)).toBe("Bezeichnung fehlt.");
    expect(await tableRows("equipment_assets")).toEqual([]);
  });

  it("a second click on save while the first save runs stores the new asset once", async () => {
    view = await render(<EquipmentPage />);
    await settle();
    const { container } = view;
    const held = deferred<void>();
    t!.hook = async (command, args, next) => {
      if (/^INSERT INTO equipment_assets/.test((args as { query?: string }).query ?? "")) await held.promise;
      return next();
    };
    await typeInto(fieldByLabel(container, "Bezeichnung")!, "Hubsteiger");
    await click(buttonByText(container, "Betriebsmittel speichern"));
    await click(buttonByText(container, "Betriebsmittel speichern"));
    held.resolve();
    await waitFor(() => note(container) === "Betriebsmittel gespeichert.");
    await settle();
    expect((await tableRows("equipment_assets")).map((row) => row.name)).toEqual(["Hubsteiger"]);
    expect(container.querySelectorAll("tbody tr")).toHaveLength(1);
  });

  it("names the whole entry of every text column on hover, where narrow columns cut it short", async () => {
    await saveEquipment({ ...newEquipmentRecord, name: "Hubsteiger", inventoryNumber: "INV-2026-000000123456", licensePlate: "GÖ-LR 2026 E" });
    view = await render(<EquipmentPage />);
    await waitFor(() => view!.container.querySelectorAll("tbody tr").length === 1);
    const cells = [...view.container.querySelectorAll("tbody td")];
    expect(cells.slice(0, 6).map((cell) => cell.getAttribute("title"))).toEqual([
      "Hubsteiger",
      "Gerät",
      "INV-2026-000000123456",
      "–",
      "GÖ-LR 2026 E",
      "active",
    ]);
  });

  it("cancel while editing puts back the empty form", async () => {
    await saveEquipment({ ...newEquipmentRecord, name: "Leiter" });
    view = await render(<EquipmentPage />);
    await waitFor(() => buttonByText(view!.container, "Bearbeiten"));
    await click(buttonByText(view.container, "Bearbeiten"));
    expect((fieldByLabel(view.container, "Bezeichnung") as HTMLInputElement).value).toBe("Leiter");
    await click(buttonByText(view.container, "Abbrechen"));
    expect((fieldByLabel(view.container, "Bezeichnung") as HTMLInputElement).value).toBe("");
    expect(buttonByText(view.container, "Abbrechen")).toBeUndefined();
    expect(buttonByText(view.container, "Betriebsmittel speichern")).toBeDefined();
  });

  it("asks before another asset or the empty form replaces typed entries, and keeps them on Abbrechen", async () => {
    await saveEquipment({ ...newEquipmentRecord, id: "a-1", name: "Leiter" });
    await saveEquipment({ ...newEquipmentRecord, id: "a-2", name: "Gerüst" });
    view = await render(<EquipmentPage />);
    await waitFor(() => view!.container.querySelectorAll("tbody tr").length === 2);
    const container = view.container;
    const name = () => fieldByLabel(container, "Bezeichnung") as HTMLInputElement;
    const question = () => container.querySelector('[role="alertdialog"]');
    const editRow = async (asset: string) => {
      const row = [...container.querySelectorAll("tbody tr")].find((candidate) => candidate.textContent?.includes(asset));
      await click(buttonByText(row!, "Bearbeiten"));
      await settle();
    };

    await typeInto(name(), "Spritzgerät");
    await editRow("Leiter");
    expect(question()?.textContent).toContain("Die Änderungen an Betriebsmittel Spritzgerät sind noch nicht gespeichert.");
    await click(buttonByText(question()!, "Abbrechen"));
    expect(name().value).toBe("Spritzgerät");
    await editRow("Leiter");
    await click(buttonByText(question()!, "Verwerfen"));
    await settle();
    expect(name().value).toBe("Leiter");

    await editRow("Gerüst");
    expect(question()).toBeNull();
    await typeInto(name(), "Gerüst groß");
    await click(buttonByText(container, "Abbrechen"));
    await click(buttonByText(question()!, "Speichern"));
    await settle();
    expect(name().value).toBe("");
    expect((await listEquipment()).map((asset) => asset.name).sort()).toEqual(["Gerüst groß", "Leiter"]);
  });

  it.each([
    ["loading", /^SELECT \* FROM equipment_assets/, "Betriebsmittel konnten nicht geladen werden: disk I/O error"],
    ["saving", /^INSERT INTO equipment_assets/, "Betriebsmittel konnte nicht gespeichert werden: disk I/O error"],
    ["deleting", /^DELETE FROM equipment_assets/, "Betriebsmittel konnte nicht gelöscht werden: disk I/O error"],
  ])("a failure of %s stands in the message line with its cause", async (_step, pattern, expected) => {
    await saveEquipment({ ...newEquipmentRecord, name: "Leiter" });
    t!.hook = (command, args, next) => {
      const query = (args as { query?: string }).query ?? "";
      if (command.startsWith("plugin:sql|") && pattern.test(query)) return Promise.reject("disk I/O error");
      return next();
    };
    vi.spyOn(window, "confirm").mockReturnValue(true);
    view = await render(<EquipmentPage />);
    await settle();
    const { container } = view;
    if (pattern.source.includes("INSERT")) {
      await click(buttonByText(container, "Bearbeiten"));
      await click(buttonByText(container, "Änderungen speichern"));
      // The form stays as it was, so nothing typed is lost.
      expect((fieldByLabel(container, "Bezeichnung") as HTMLInputElement).value).toBe("Leiter");
    }
    if (pattern.source.includes("DELETE")) await click(buttonByText(container, "Löschen"));
    await waitFor(() => note(container) !== "");
    expect(note(container)).toBe(expected);
  });
});
