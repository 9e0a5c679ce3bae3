// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { buttonByText, click, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { SuppliersPage } from "./SuppliersPage";
import { listSuppliers, saveSupplier, SUPPLIER_RENAME_TEXT } from "./suppliers";

const page = setUpPageTests({ listHeight: 2000 });

const container = () => page.view!.container;
const text = () => container().textContent ?? "";
const input = (placeholder: string) => container().querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`);

describe("suppliers page", () => {
  it("saves a new supplier as typed, hides the form and lists it; a blank name saves nothing", async () => {
    page.view = await render(<SuppliersPage />);
    await click(buttonByText(container(), "Lieferant"));
    await typeInto(input("Name")!, "   ");
    await click(buttonByText(container(), "Speichern"));
    expect(input("Name")).not.toBeNull();
    expect(text()).toContain("Bitte geben Sie den Namen des Lieferanten ein.");
    expect(await listSuppliers()).toEqual([]);

    const typed: Record<string, string> = {
      Name: "Farbenhandel Süd",
      Straße: "Hafenweg 3",
      PLZ: "89073",
      Ort: "Ulm",
      IBAN: "DE89370400440532013000",
      BIC: "COBADEFFXXX",
      "E-Mail": "info@farben.example",
      Kreditorenkonto: "70001",
    };
    await typeInto(input("IBAN")!, "DE89 3704 0044 0532 0130 01");
    expect(container().querySelector(".iban-warning")?.textContent).toContain("IBAN ungültig: Prüfziffer oder Aufbau stimmt nicht.");
    for (const [placeholder, value] of Object.entries(typed)) await typeInto(input(placeholder)!, value);
    expect(container().querySelector(".iban-warning")).toBeNull();
    await click(buttonByText(container(), "Speichern"));
    await waitFor(() => text().includes("89073 Ulm"));
    expect(input("Name")).toBeNull();
    expect(text()).toContain("70001");
    expect((await listSuppliers())[0]).toMatchObject({ name: "Farbenhandel Süd", street: "Hafenweg 3", countryCode: "DE", email: "info@farben.example" });
  });

  it("loads a clicked row into the form, keeps its country and refuses a rename in German", async () => {
    await saveSupplier({ name: "Lackwerk", city: "Wien", countryCode: "AT" });
    page.view = await render(<SuppliersPage />);
    await waitFor(() => buttonByText(container(), "Lackwerk"));
    await click(buttonByText(container(), "Lackwerk"));
    expect(input("Ort")!.value).toBe("Wien");
    await typeInto(input("IBAN")!, "AT611904300234573201");
    await click(buttonByText(container(), "Speichern"));
    await waitFor(() => text().includes("AT611904300234573201"));
    expect((await listSuppliers())[0]).toMatchObject({ countryCode: "AT", iban: "AT611904300234573201" });

    await click(buttonByText(container(), "Lackwerk"));
    await typeInto(input("Name")!, "Lackwerk Nord");
    await click(buttonByText(container(), "Speichern"));
    await waitFor(() => text().includes(`Lieferant konnte nicht gespeichert werden: ${SUPPLIER_RENAME_TEXT}`));
    expect(input("Name")!.value).toBe("Lackwerk Nord");
    expect((await listSuppliers()).map((s) => s.name)).toEqual(["Lackwerk"]);
  });

  it("asks before another supplier replaces a changed form, and stores the change on Speichern", async () => {
    await saveSupplier({ name: "Lackwerk", city: "Wien", countryCode: "AT" });
    await saveSupplier({ name: "Farbenhandel", city: "Ulm", countryCode: "DE" });
    page.view = await render(<SuppliersPage />);
    await waitFor(() => buttonByText(container(), "Lackwerk"));
    const question = () => container().querySelector('[role="alertdialog"]');
    const openSupplier = async (name: string, answer: string | null) => {
      await click(buttonByText(container().querySelector(".suppliers-table")!, name));
      await settle();
      if (answer === null) return expect(question()).toBeNull();
      expect(question()?.textContent).toContain("Die Änderungen an Lieferant Lackwerk sind noch nicht gespeichert.");
      await click(buttonByText(question()!, answer));
      await settle();
    };

    await openSupplier("Lackwerk", null);
    await openSupplier("Farbenhandel", null);
    await openSupplier("Lackwerk", null);
    await typeInto(input("Ort")!, "Graz");
    await openSupplier("Farbenhandel", "Abbrechen");
    expect(input("Ort")!.value).toBe("Graz");
    await openSupplier("Farbenhandel", "Verwerfen");
    expect(input("Ort")!.value).toBe("Ulm");
    await openSupplier("Lackwerk", null);
    await typeInto(input("Ort")!, "Linz");
    await openSupplier("Farbenhandel", "Speichern");
    await waitFor(() => text().includes("Linz"));
    expect(input("Ort")!.value).toBe("Ulm");
    expect((await listSuppliers()).map((s) => [s.name, s.city])).toEqual([
      ["Farbenhandel", "Ulm"],
      ["Lackwerk", "Linz"],
    ]);
  });
});
