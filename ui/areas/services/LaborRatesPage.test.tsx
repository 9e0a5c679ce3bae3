// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, typeKeys, waitFor, type Rendered } from "../../test/domHarness";
import { requiredButton, requiredField, rowButtons } from "./pageTestSupport";
import { setUpPageTests } from "../../test/pageTestSetup";
import { followsFirstRefusal, showsRefusalWithField } from "../../test/refusalSteps";
import { LaborRatesPage } from "./LaborRatesPage";
import { listLaborRateProfiles, saveLaborRateProfile } from "./laborRates";
import { profile, service } from "./serviceFixtures";
import { saveService } from "./services";

const page = setUpPageTests({ listHeight: 2000 });

const text = () => page.view!.container.textContent ?? "";
const field = (label: string, root: ParentNode = page.view!.container) => requiredField(root, label);

async function openNewEditor(): Promise<void> {
  page.view = await render(<LaborRatesPage />);
  await click(buttonByText(page.view.container, "Ansatz anlegen"));
}

describe("labour-rates page", () => {
  it("computes the rate live and saves the journeyman's profile", async () => {
    await openNewEditor();
    expect(text()).toContain("Neuer Lohnkalkulationsansatz");
    expect(field("Kalkulierter Verrechnungssatz (€ / Std.)").value).toBe("");
    await typeInto(field("Bezeichnung"), " Geselle ");
    await typeInto(field("Produktiver Stundenlohn (€)"), "20");
    await typeInto(field("Lohnnebenkosten (%)"), "80");
    await typeInto(field("Gemeinkosten (%)"), "25");
    await typeInto(field("Gewinn / Zuschlag (%)"), "10");
    expect(field("Lohnkosten je Stunde (€)").value).toBe("36,00");
    expect(field("Gemeinkosten je Stunde (€)").value).toBe("9,00");
    expect(field("Kalkulierter Verrechnungssatz (€ / Std.)").value).toBe("49,50");
    expect(field("Kalkulierte Lohnminute (€ / Min.)").value).toBe("0,82500");
    await typeInto(field("Gewinn / Zuschlag (%)"), "");
    expect(field("Kalkulierter Verrechnungssatz (€ / Std.)").value).toBe("45,00");
    await typeInto(field("Gewinn / Zuschlag (%)"), "10");
    await click(buttonByText(page.view!.container, "Ansatz speichern"));
    await waitFor(() => text().includes("Lohnkalkulationsansatz gespeichert."));
    expect(text()).toContain("49,50");
    expect(text()).toContain("80 %");
    expect(fieldByLabel(page.view!.container, "Bezeichnung")).toBeUndefined();
    const [stored] = await listLaborRateProfiles();
    expect(stored).toMatchObject({ name: "Geselle", active: true });
    expect(stored.calculatedHourlyRate).toBeCloseTo(49.5, 10);
  });

  // 1.203,9875 € with 20 % is held as 1444.7849999999999: the figure and the
  // list round it as a price worked out from it is saved, as a calculator does.
  it("shows a rate at a half cent as a calculator does, in the editor and the list", async () => {
    await openNewEditor();
    await typeInto(field("Bezeichnung"), "Meister");
    await typeInto(field("Produktiver Stundenlohn (€)"), "1.203,9875");
    await typeInto(field("Gewinn / Zuschlag (%)"), "20");
    expect(field("Kalkulierter Verrechnungssatz (€ / Std.)").value).toBe("1.444,79");
    await click(buttonByText(page.view!.container, "Ansatz speichern"));
    await waitFor(() => text().includes("Lohnkalkulationsansatz gespeichert."));
    expect(text()).toContain("1.444,79\u00a0€");
    expect(text()).not.toContain("1.444,78");
  });

  // Typed a key at a time, a refused entry leaves its field with the value
  // of the text before it: the figures built on it are not shown.
  it.each<[string, string, string[]]>([
    ["Produktiver Stundenlohn (€)", "20x", ["—", "—", "—", "—"]],
    ["Gemeinkosten (%)", "25,5x", ["36,00", "—", "—", "—"]],
    ["Gewinn / Zuschlag (%)", "1.000", ["36,00", "9,00", "—", "—"]],
  ])("computes no figure from a refused %s, names it, and saving focuses it", async (label, entry, shown) => {
    await openNewEditor();
    await typeInto(field("Bezeichnung"), "Geselle");
    for (const [typed, text] of [
      ["Produktiver Stundenlohn (€)", "20"],
      ["Lohnnebenkosten (%)", "80"],
      ["Gemeinkosten (%)", "25"],
      ["Gewinn / Zuschlag (%)", "10"],
    ]) {
      await typeKeys(field(typed), typed === label ? entry : text);
    }
    const figures = ["Lohnkosten je Stunde (€)", "Gemeinkosten je Stunde (€)", "Kalkulierter Verrechnungssatz (€ / Std.)", "Kalkulierte Lohnminute (€ / Min.)"];
    expect(figures.map((figure) => field(figure).value)).toEqual(shown);
    expect(page.view!.container.querySelector(".totals-incomplete")!.textContent).toBe(`Summen unvollständig: „${label}“ ist nicht lesbar.`);
    await click(buttonByText(page.view!.container, "Ansatz speichern"));
    expect(document.activeElement).toBe(field(label));
    expect(await listLaborRateProfiles()).toEqual([]);
  });

  // The refusal stood at the page's top, above the list of profiles: out of
  // view while the editor's field it named was focused below.
  it("names the first refused field in a box of the editor, brought into view with it, gone once the field reads", async () => {
    await openNewEditor();
    await typeInto(field("Bezeichnung"), "Geselle");
    const card = page.view!.container.querySelector<HTMLElement>(".labor-rate-editor")!;
    const save = () => click(buttonByText(card, "Ansatz speichern"));
    await typeKeys(field("Gewinn / Zuschlag (%)"), "1.000");
    await typeKeys(field("Lohnnebenkosten (%)"), "8O");
    await showsRefusalWithField(field("Lohnnebenkosten (%)"), () => card.querySelector(".error-box"), save);
    await typeInto(field("Lohnnebenkosten (%)"), "80");
    await followsFirstRefusal(card, [
      [field("Produktiver Stundenlohn (€)"), "20x", "20"],
      [field("Gemeinkosten (%)"), "25,5x", "25"],
      [field("Gewinn / Zuschlag (%)"), "1.000", "10"],
    ], save);
    expect(await listLaborRateProfiles()).toEqual([]);
    await save();
    await waitFor(() => text().includes("Lohnkalkulationsansatz gespeichert."));
    expect((await listLaborRateProfiles())[0].calculatedHourlyRate).toBeCloseTo(49.5, 10);
  });

  it.each<[string, string, string]>([
    ["blank name", "   ", "Bitte eine Bezeichnung eingeben."],
    ["name in use", "Geselle", "Ein Lohnkalkulationsansatz mit dieser Bezeichnung ist bereits vorhanden."],
  ])("refuses a %s and keeps the editor with its values", async (_, name, expected) => {
    await saveLaborRateProfile(profile("p1", { name: "Geselle" }));
    await openNewEditor();
    await typeInto(field("Bezeichnung"), name);
    await typeInto(field("Produktiver Stundenlohn (€)"), "21");
    await click(buttonByText(page.view!.container, "Ansatz speichern"));
    await waitFor(() => text().includes(expected));
    expect(field("Produktiver Stundenlohn (€)").value).toBe("21");
    expect(await listLaborRateProfiles()).toHaveLength(1);
  });

  it("edits a copy, keeps the flag of an inactive profile, deletes after confirmation or shows the refusal", async () => {
    await saveLaborRateProfile(profile("p1", { name: "Helfer", active: false, baseHourlyWage: 15 }));
    await saveLaborRateProfile(profile("p2", { name: "Meister", baseHourlyWage: 30 }));
    await saveService(service("s1", { laborRateProfileId: "p2" }));
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    page.view = await render(<LaborRatesPage />);
    await waitFor(() => text().includes("Meister"));
    const rows = [...page.view.container.querySelectorAll("tbody tr")];
    expect(rows.map(rowButtons)).toEqual(
      rows.map(() => [
        ["Bearbeiten", "secondary-button", ""],
        ["Löschen", "secondary-button", ""],
      ]),
    );
    const buttonsOf = (label: string) => [...page.view!.container.querySelectorAll<HTMLButtonElement>("tbody button")].filter((b) => b.textContent === label);
    await click(buttonsOf("Bearbeiten")[0]); // of Helfer
    await typeInto(field("Produktiver Stundenlohn (€)"), "16");
    await click(buttonByText(page.view.container, "Ansatz speichern"));
    await waitFor(() => text().includes("Lohnkalkulationsansatz gespeichert."));
    expect((await listLaborRateProfiles())[0]).toMatchObject({ name: "Helfer", active: false, calculatedHourlyRate: 16 });

    const deleteButtons = () => buttonsOf("Löschen");
    await click(deleteButtons()[1]);
    await waitFor(() => text().includes("Der Lohnkalkulationsansatz wird noch im Leistungsstamm verwendet."));
    expect(confirm).toHaveBeenCalledWith("Lohnkalkulationsansatz wirklich löschen?");
    await click(deleteButtons()[0]);
    await waitFor(() => text().includes("Lohnkalkulationsansatz gelöscht."));
    expect((await listLaborRateProfiles()).map((p) => p.name)).toEqual(["Meister"]);
  });

  it("asks before another profile replaces a changed wage, and keeps it on Abbrechen", async () => {
    await saveLaborRateProfile(profile("p1", { name: "Geselle", baseHourlyWage: 20 }));
    await saveLaborRateProfile(profile("p2", { name: "Meister", baseHourlyWage: 30 }));
    page.view = await render(<LaborRatesPage />);
    const container = page.view.container;
    await waitFor(() => text().includes("Meister"));
    const question = () => container.querySelector<HTMLElement>('[role="alertdialog"]');
    const editProfile = async (name: string) => {
      const row = [...container.querySelectorAll("tbody tr")].find((candidate) => candidate.textContent?.includes(name));
      await click(requiredButton(row!, "Bearbeiten"));
      await settle();
    };

    await editProfile("Geselle");
    await typeInto(field("Produktiver Stundenlohn (€)"), "20,00");
    await editProfile("Meister");
    expect(question()).toBeNull();
    expect(field("Bezeichnung").value).toBe("Meister");

    await typeInto(field("Produktiver Stundenlohn (€)"), "32");
    await editProfile("Geselle");
    expect(question()?.textContent).toContain("Die Änderungen an Lohnkalkulationsansatz Meister sind noch nicht gespeichert.");
    await click(buttonByText(question()!, "Abbrechen"));
    expect(field("Produktiver Stundenlohn (€)").value).toBe("32");
    await editProfile("Geselle");
    await click(buttonByText(question()!, "Verwerfen"));
    await settle();
    expect(field("Bezeichnung").value).toBe("Geselle");
    expect((await listLaborRateProfiles()).map((entry) => [entry.name, entry.baseHourlyWage])).toEqual([
      ["Geselle", 20],
      ["Meister", 30],
    ]);
  });
});
