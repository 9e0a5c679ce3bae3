// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { callQuery } from "../../test/testDatabase";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { leaveAnswering } from "../../test/leavingHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { EInvoiceSettingsPage } from "./EInvoiceSettingsPage";
import { EInvoiceValidationPage } from "./EInvoiceValidationPage";
import { getEInvoiceSettings } from "./eInvoiceSettings";
import { ZugferdInfoPage } from "./ZugferdInfoPage";

const page = setUpPageTests();
const text = () => page.view!.container.textContent ?? "";
const field = (label: string) => {
  const found = fieldByLabel(page.view!.container, label);
  if (!found) throw new Error(`no field ${label}`);
  return found;
};

async function openSettings(): Promise<void> {
  page.view = await render(<EInvoiceSettingsPage />);
  await waitFor(() => fieldByLabel(page.view!.container, "Firmenname"));
}

describe("e-invoice settings page", () => {
  it("shows the stored record in its sections and saves every field", async () => {
    await openSettings();
    expect(Array.from(page.view!.container.querySelectorAll("h2"), (h) => h.textContent)).toEqual([
      "Unternehmensdaten",
      "Steuerdaten",
      "Bankverbindung",
      "Zahlung & öffentliche Auftraggeber",
    ]);
    expect(field("Ländercode").value).toBe("DE");
    expect((field("Ländercode") as HTMLInputElement).placeholder).toBe("DE");
    expect((field("USt-IdNr.") as HTMLInputElement).placeholder).toBe("DE...");
    expect(field("Zahlungsbedingungen").tagName).toBe("TEXTAREA");
    expect(field("Zahlungsbedingungen").value).toBe("Zahlbar ohne Abzug.");

    await typeInto(field("Firmenname"), "Maler & Söhne");
    await typeInto(field("IBAN"), "DE89 3704 0044 0532 0130 00");
    await typeInto(field("Standard-Leitweg-ID / Buyer Reference"), "04011000-1234512345-06");
    await click(buttonByText(page.view!.container, "Speichern"));
    await waitFor(() => text().includes("gespeichert"));
    expect(await getEInvoiceSettings()).toMatchObject({
      companyName: "Maler & Söhne",
      iban: "DE89 3704 0044 0532 0130 00",
      buyerReferenceDefault: "04011000-1234512345-06",
      countryCode: "DE",
    });

    // Any edit hides the mark again.
    await typeInto(field("Ort"), "Köln");
    expect(page.view!.container.querySelector(".saved-note")).toBeNull();
  });

  it("says so when saving fails and shows no mark", async () => {
    await openSettings();
    page.db!.hook = async (command, args, next) => {
      if (/^\s*UPDATE einvoice_settings/.test(callQuery({ command, args }))) throw "database is locked";
      return next();
    };
    await click(buttonByText(page.view!.container, "Speichern"));
    await waitFor(() => page.view!.container.querySelector('[role="alert"]'));
    expect(text()).toContain("E-Rechnungs-Einstellungen konnten nicht gespeichert werden: database is locked");
    expect(page.view!.container.querySelector(".saved-note")).toBeNull();
  });

  it("keeps the loading text when the record cannot be read", async () => {
    let refused = false;
    page.db!.hook = async (command, args, next) => {
      if (/einvoice_settings/.test(callQuery({ command, args }))) {
        refused = true;
        throw "no such table";
      }
      return next();
    };
    page.view = await render(<EInvoiceSettingsPage />);
    // What the page does with the refused read, once it had it.
    await waitFor(() => refused);
    await settle();
    expect(text()).toBe("Lade E-Rechnungs-Einstellungen…");
  });
});

describe("e-invoice settings page: leaving with unsaved entries", () => {
  const failSaving = () => {
    page.db!.hook = async (command, args, next) => {
      if (/^\s*UPDATE einvoice_settings/.test(callQuery({ command, args }))) throw "database is locked";
      return next();
    };
  };

  it("lets an untouched page and one just saved go without a question", async () => {
    await openSettings();
    expect(await leaveAnswering(page.view!.container, null)).toEqual({ mayLeave: true, questions: [] });
    await typeInto(field("Ort"), "Köln");
    await click(buttonByText(page.view!.container, "Speichern"));
    await waitFor(() => page.view!.container.querySelector(".saved-note"));
    expect(await leaveAnswering(page.view!.container, null)).toEqual({ mayLeave: true, questions: [] });
    expect((await getEInvoiceSettings()).city).toBe("Köln");
  });

  it("answers by the button chosen: stays with the text, drops it, stores it, or stays with the failure", async () => {
    const cases: { answer: string; typed: string; failing?: boolean; mayLeave: boolean; storedCity: string }[] = [
      { answer: "Abbrechen", typed: "Bonn", mayLeave: false, storedCity: "" },
      { answer: "Verwerfen", typed: "Bonn", mayLeave: true, storedCity: "" },
      { answer: "Speichern", typed: "Aachen", mayLeave: true, storedCity: "Aachen" },
      { answer: "Speichern", typed: "Trier", failing: true, mayLeave: false, storedCity: "Aachen" },
    ];
    for (const { answer, typed, failing, mayLeave, storedCity } of cases) {
      const label = `${answer} ${typed}`;
      page.db!.hook = null;
      await openSettings();
      await typeInto(field("Ort"), typed);
      if (failing) failSaving();
      const leaving = await leaveAnswering(page.view!.container, answer);
      expect(leaving.mayLeave, label).toBe(mayLeave);
      expect(leaving.questions, label).toEqual([
        expect.stringContaining("Die Änderungen an den E-Rechnungs-Einstellungen sind noch nicht gespeichert."),
      ]);
      page.db!.hook = null;
      expect((await getEInvoiceSettings()).city, label).toBe(storedCity);
      if (!mayLeave) {
        expect(field("Ort").value, label).toBe(typed);
        if (failing) expect(text(), label).toContain("E-Rechnungs-Einstellungen konnten nicht gespeichert werden: database is locked");
      }
      // The shell shows another page; coming back shows what is stored.
      page.view!.unmount();
      await openSettings();
      expect(field("Ort").value, label).toBe(storedCity);
      page.view!.unmount();
      page.view = null;
    }
  });
});

describe("static e-invoice pages", () => {
  it("shows the versions and the production checklist", async () => {
    page.view = await render(<ZugferdInfoPage />);
    expect(text()).toContain("ZUGFeRD2.5.2");
    expect(text()).toContain("Factur-X1.09.2");
    expect(Array.from(page.view.container.querySelectorAll("ol li"), (li) => li.textContent)).toEqual([
      "CII-XML erzeugen und fachlich validieren",
      "Sichtrechnung als PDF/A-3 erzeugen",
      "factur-x.xml mit korrekten AF-/XMP-Metadaten einbetten",
      "PDF/A-3 mit veraPDF prüfen",
      "ZUGFeRD-Schematron/XSD-Prüfung durchführen",
    ]);
    expect(page.view.container.querySelector("code")?.textContent).toBe("failed-assert");
  });

  it("lists the four gates of the check centre in order", async () => {
    page.view = await render(<EInvoiceValidationPage />);
    expect(text()).toContain("Versandsperre aktiv");
    expect(Array.from(page.view.container.querySelectorAll(".validation-gate"), (gate) => gate.textContent)).toEqual([
      "1PflichtdatenRechnungs-, Firmen-, Steuer- und Empfängerdaten",
      "2XSDXML-Struktur des gewählten ZUGFeRD-Profils",
      "3SchematronGeschäftsregeln / EN 16931",
      "4PDF/A-3Hybrid-PDF einschließlich technischer Archivkonformität",
    ]);
  });
});
