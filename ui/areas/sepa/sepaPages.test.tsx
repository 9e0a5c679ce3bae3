// @vitest-environment jsdom
import path from "node:path";
import fs from "node:fs";
import { describe, expect, it, vi } from "vitest";
import { createUserWithPassword, login, logout } from "../users/auth";
import { dbExecute, getDb } from "../../db/database";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { saveEInvoiceSettings } from "../invoices/eInvoiceSettings";
import { SepaExportSection } from "./SepaExportSection";
import { listSepaExports } from "./sepaExport";
import { DEBTOR, fileCommand, isFileCommand, PAIN_XSD, parse, PASSWORD, proposalRows, seedProposal, xmllint } from "./sepaFixtures";
import { SepaValidationPage } from "./SepaValidationPage";
import { listSepaProfiles, saveSepaProfile, saveSepaValidationReport } from "./sepaValidation";

const page = setUpPageTests({ listHeight: 2000 });

const rows = (container: HTMLElement, label: string) =>
  [...container.querySelectorAll(`[aria-label="${label}"] tbody tr`)].map((row) =>
    [...row.querySelectorAll("td")].map((td) => (td.textContent ?? "").replace(/\s/g, " ")),
  );
const note = (container: HTMLElement) => container.querySelector(".einvoice-note")?.textContent ?? "";
const errorBox = (container: HTMLElement) => container.querySelector(".error-box")?.textContent ?? "";
const info = (container: HTMLElement) => container.querySelector(".info-message")?.textContent ?? "";

describe("SEPA validation page", () => {
  it("lists profiles and reports and creates a profile through three prompts", async () => {
    const id = await saveSepaProfile({ name: "Volksbank", schemaVersion: "pain.001.001.03" });
    await saveSepaValidationReport({ profileId: id, valid: false, errorCount: 1, report: "Element 'IBAN': kaputt", xmlName: "SEPA.xml" });
    await saveSepaValidationReport({ valid: true, xmlName: "test.xml" });
    page.view = await render(<SepaValidationPage />);
    await settle();
    const { container } = page.view;
    expect(container.querySelector("h1")?.textContent).toBe("SEPA-Validierung");
    expect(rows(container, "Validierungsprofile")).toEqual([["Volksbank", "pain.001 · pain.001.001.03", "XSD-Pfad fehlt"]]);
    const reports = rows(container, "Prüfberichte");
    expect(reports).toHaveLength(2);
    expect(reports).toContainEqual(["Fehler · SEPA.xml", expect.stringMatching(/^Volksbank · \d{4}-/), "Element 'IBAN': kaputt"]);
    expect(reports).toContainEqual(["Gültig · test.xml", expect.stringMatching(/^ohne Profil · /), "Keine Meldung"]);
    expect(container.textContent).toContain("Die technische Prüfung verwendet lokal xmllint.");

    const answers = ["Hausbank pain.001", "pain.001.001.03", null];
    const prompt = vi.spyOn(window, "prompt").mockImplementation(() => answers.shift() ?? null);
    await click(buttonByText(container, "Profil"));
    await waitFor(() => note(container) === "SEPA-Profil gespeichert.");
    expect(prompt.mock.calls.map((call) => call[0])).toEqual([
      "Profilname, z. B. Hausbank pain.001",
      "Von Ihrer Bank geforderte pain.001/XSD-Version",
      "Lokaler Pfad zur von Ihrer Bank bereitgestellten XSD-Datei",
    ]);
    await waitFor(() => rows(container, "Validierungsprofile").length === 2);
    expect(rows(container, "Validierungsprofile")[0]).toEqual(["Hausbank pain.001", "pain.001 · pain.001.001.03", "XSD-Pfad fehlt"]);
    expect((await listSepaProfiles())[0].note).toBe("Bank-/Zahlungsdienstleisterprofil");
  });

  it("ends the creation on a cancelled or empty answer without saving", async () => {
    page.view = await render(<SepaValidationPage />);
    await settle();
    for (const answers of [[null], [""], ["Hausbank", null], ["Hausbank", ""]]) {
      vi.spyOn(window, "prompt").mockImplementation(() => answers.shift() ?? null);
      await click(buttonByText(page.view.container, "Profil"));
      await settle();
    }
    expect(await listSepaProfiles()).toEqual([]);
    expect(note(page.view.container)).toBe("");
  });
});

describe("collective export section", () => {
  it("exports with the chosen profile, shows the history and refuses the second export", async () => {
    await createUserWithPassword({ username: "chefin", displayName: "Chefin", role: "admin", password: PASSWORD });
    expect(await login("chefin", PASSWORD)).not.toBeNull();
    await saveEInvoiceSettings({ companyName: DEBTOR.name, iban: DEBTOR.iban, bic: "" });
    await seedProposal("a", { amount: 100.5 });
    await saveSepaProfile({ name: "Hausbank", schemaVersion: "pain.001.001.03", xsdPath: PAIN_XSD });
    const out = path.join(page.db!.root, "sammel.xml");
    const proposed: string[] = [];
    page.db!.hook = async (command, args, next) => (isFileCommand(command) ? fileCommand(command, args, out, proposed) : next());
    let reloaded = 0;
    try {
      page.view = await render(<SepaExportSection onExported={() => void (reloaded += 1)} />);
      await settle();
      const { container } = page.view;
      const profile = fieldByLabel(container, "SEPA-Profil") as HTMLSelectElement;
      await waitFor(() => profile.options.length === 2);
      expect([...profile.options].map((o) => o.text)).toEqual(["ohne XSD-Profil", "Hausbank · pain.001.001.03"]);
      expect(profile.selectedIndex).toBe(1);
      await typeInto(fieldByLabel(container, "Ausführungsdatum")!, "2026-04-01");

      await click(buttonByText(container, "Sammelzahlung exportieren"));
      await waitFor(() => info(container));
      expect(info(container)).toBe("Sammelzahlung exportiert und in der Historie gespeichert.");
      expect(errorBox(container)).toBe("");
      expect(reloaded).toBe(1);
      expect(proposed).toEqual(["Lasuro-Ruvuva-SEPA-2026-04-01.xml"]);
      const file = fs.readFileSync(out, "utf8");
      expect(xmllint(file).status).toBe(0);
      expect(parse(file).grp).toEqual(["1", "100.50"]);
      await waitFor(() => rows(container, "SEPA-Exporthistorie").length === 1);
      expect(rows(container, "SEPA-Exporthistorie")[0].slice(1)).toEqual([
        "Lasuro-Ruvuva-SEPA-2026-04-01.xml",
        "01.04.2026",
        "Hausbank",
        "1",
        "100,50 €",
      ]);
      expect(rows(container, "SEPA-Exporthistorie")[0][0]).toBe((await listSepaExports())[0].createdAt);

      await click(buttonByText(container, "Sammelzahlung exportieren"));
      await waitFor(() => errorBox(container));
      expect(errorBox(container)).toBe("Keine neue freigegebene Zahlung zum Export.");
      expect(info(container)).toBe("");
      expect(await listSepaExports()).toHaveLength(1);

      // Changing a field clears the messages.
      await typeInto(fieldByLabel(container, "Ausführungsdatum")!, "");
      expect(errorBox(container)).toBe("");
      await click(buttonByText(container, "Sammelzahlung exportieren"));
      await waitFor(() => errorBox(container));
      expect(errorBox(container)).toBe("Bitte ein gültiges Ausführungsdatum wählen.");
      expect((await proposalRows()).map((row) => row.status)).toEqual(["exported"]);
    } finally {
      await logout().catch(() => undefined);
    }
  });

  it("shows the lock note for proposals of the page's list that were exported already", async () => {
    await createUserWithPassword({ username: "chefin", displayName: "Chefin", role: "admin", password: PASSWORD });
    await login("chefin", PASSWORD);
    await saveEInvoiceSettings({ companyName: DEBTOR.name, iban: DEBTOR.iban });
    await seedProposal("a");
    await dbExecute(await getDb(), "UPDATE payment_proposals SET export_batch_id = 'alt' WHERE id = 'a'");
    const [row] = await proposalRows();
    try {
      page.view = await render(
        <SepaExportSection
          proposals={[{ id: row.id, invoiceId: "x", supplier: "F", invoiceNumber: "ER-a", amount: 1, iban: "", bic: "", purpose: "", status: "approved" }]}
        />,
      );
      await settle();
      await click(buttonByText(page.view.container, "Sammelzahlung exportieren"));
      const { container } = page.view;
      await waitFor(() => errorBox(container));
      expect(note(container)).toBe("1 bereits exportierte Zahlung(en) wurden gesperrt.");
      expect(errorBox(container)).toBe("Keine neue freigegebene Zahlung zum Export.");
    } finally {
      await logout().catch(() => undefined);
    }
  });
});
