// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { insertCustomerRow, insertProjectRow, tableRows } from "../../test/repositoryFixtures";
import { listCustomers } from "../customers/customers";
import { seedCustomer, seedInvoice } from "../invoices/invoiceFixtures";
import { DocumentArchivePage } from "./DocumentArchivePage";

const page = setUpPageTests({ listHeight: 2000 });

async function renderPage() {
  page.view = await render(<DocumentArchivePage customers={await listCustomers()} letterheadMode="digital" />);
  await settle(10);
  return page.view.container;
}

const form = (root: HTMLElement) => root.querySelector<HTMLElement>(".archive-form");
const errorBox = (root: ParentNode) => root.querySelector(".error-box")?.textContent ?? "";
const rowTexts = (root: HTMLElement) =>
  [...root.querySelectorAll("tbody tr")].map((row) => [...row.querySelectorAll("td")].slice(0, 6).map((cell) => cell.textContent));
const counters = (root: HTMLElement) =>
  [...root.querySelectorAll(".archive-counters .stat-card")].map((card) => `${card.querySelector("span")?.textContent} ${card.querySelector("strong")?.textContent}`);

describe("document archive page", () => {
  it("archives the newest invoice with its prefilled entry, and finds it by its number", async () => {
    await seedCustomer();
    await insertProjectRow("p-1", 7, "c-1", { title: "Fassade Süd" });
    await seedInvoice("inv-1000", 1000, { title: "Treppenhaus" });
    await seedInvoice("inv-1001", 1001, { title: "", project_id: "p-1" });
    const root = await renderPage();

    await click(buttonByText(root, "Rechnung archivieren"));
    const dialog = form(root)!;
    expect(dialog.querySelector("h2")?.textContent).toBe("Rechnung 1001");
    expect((fieldByLabel(dialog, "Dokumentnummer") as HTMLInputElement).value).toBe("1001");
    expect((fieldByLabel(dialog, "Dateiname") as HTMLInputElement).value).toBe("Rechnung-1001.pdf");
    expect((fieldByLabel(dialog, "Projekt") as HTMLSelectElement).value).toBe("p-1");
    await click(buttonByText(dialog, "Im Archiv speichern"));
    await waitFor(() => !form(root));

    const [stored] = await tableRows("archived_documents");
    expect(stored).toMatchObject({ type: "invoice", number: "1001", source_id: "inv-1001", customer_id: "c-1", project_id: "p-1", file_path: "" });
    expect(rowTexts(root)).toEqual([["Rechnung", "1001", "Rechnung 1001", "Wohnbau Nord GmbH", "7 – Fassade Süd", "Rechnung-1001.pdf"]]);
    expect(counters(root)).toEqual(["Dokumente 1", "Rechnungen 1", "Weitere Dateien 0"]);

    await typeInto(root.querySelector('input[aria-label="Dokumente suchen"]')!, "1001");
    expect(root.querySelector(".archive-count")?.textContent).toBe("1 Dokument(e)");
    await typeInto(root.querySelector('input[aria-label="Dokumente suchen"]')!, "1000");
    expect(root.querySelector(".archive-count")?.textContent).toBe("0 Dokument(e)");
    expect(root.textContent).toContain("Noch keine Dokumente im Archiv.");
  });

  it("shows an entry's file and path in a message box, on two lines", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    const root = await renderPage();
    for (const [title, fileName, filePath] of [
      ["Foto", "foto.pdf", ""],
      ["Aufmaß", "aufmass.pdf", "/home/benutzer/Dokumente/aufmass.pdf"],
    ]) {
      await click(buttonByText(root, "Dokument anlegen"));
      await typeInto(fieldByLabel(form(root)!, "Titel")!, title);
      await typeInto(fieldByLabel(form(root)!, "Dateiname")!, fileName);
      if (filePath) await typeInto(fieldByLabel(form(root)!, "Lokaler Speicherpfad (optional)")!, filePath);
      await click(buttonByText(form(root)!, "Im Archiv speichern"));
      await waitFor(() => !form(root));
    }
    await waitFor(() => rowTexts(root).length === 2);
    const rows = [...root.querySelectorAll("tbody tr")];
    for (const row of rows) await click(row.querySelector('button[aria-label="Vorschau"]'));
    expect(alert.mock.calls.map(([text]) => text).sort()).toEqual([
      "Dokument: aufmass.pdf\nPfad: /home/benutzer/Dokumente/aufmass.pdf",
      "Dokument: foto.pdf\nPfad: Noch kein lokaler Pfad hinterlegt.",
    ]);
    expect(root.querySelector(".info-message, [role=status]")).toBeNull();
  });

  it("without invoices refuses both invoice actions and opens nothing", async () => {
    const root = await renderPage();
    for (const action of ["PDF / Drucken", "Rechnung archivieren"]) {
      await click(buttonByText(root, action));
      expect(errorBox(root), action).toBe("Es sind noch keine Rechnungen vorhanden.");
      expect(form(root)).toBeNull();
    }
  });

  it("checks title, then file name, and keeps the form open with its input when saving fails", async () => {
    await seedCustomer();
    await insertCustomerRow("c-2", 10002, { company: "Meier Bau" });
    await insertProjectRow("p-1", 7, "c-1", { title: "Fassade Süd" });
    const root = await renderPage();
    await click(buttonByText(root, "Dokument anlegen"));
    const dialog = form(root)!;
    await typeInto(fieldByLabel(dialog, "Kunde")!, "c-1");
    await typeInto(fieldByLabel(dialog, "Projekt")!, "p-1");
    await typeInto(fieldByLabel(dialog, "Kunde")!, "c-2");
    expect((fieldByLabel(dialog, "Projekt") as HTMLSelectElement).value).toBe("");

    await typeInto(fieldByLabel(dialog, "Titel")!, "   ");
    await click(buttonByText(dialog, "Im Archiv speichern"));
    expect(errorBox(dialog)).toBe("Bitte einen Dokumenttitel eingeben.");
    await typeInto(fieldByLabel(dialog, "Titel")!, "Aufmaß Flur");
    await click(buttonByText(dialog, "Im Archiv speichern"));
    expect(errorBox(dialog)).toBe("Bitte einen Dateinamen eingeben.");

    await typeInto(fieldByLabel(dialog, "Dateiname")!, "aufmass.pdf");
    page.db!.hook = async (command, args, next) =>
      command === "plugin:sql|execute" && String((args as { query?: string }).query).includes("archived_documents")
        ? Promise.reject(new Error("database is locked"))
        : next();
    await click(buttonByText(dialog, "Im Archiv speichern"));
    await waitFor(() => errorBox(dialog).startsWith("Dokument konnte"));
    expect(errorBox(dialog)).toBe("Dokument konnte nicht gespeichert werden: database is locked");
    expect((fieldByLabel(form(root)!, "Titel") as HTMLInputElement).value).toBe("Aufmaß Flur");
    expect(await tableRows("archived_documents")).toEqual([]);
  });

  it("deletes an entry after the question and reports a failed delete", async () => {
    await seedCustomer();
    const root = await renderPage();
    await click(buttonByText(root, "Dokument anlegen"));
    await typeInto(fieldByLabel(form(root)!, "Titel")!, "Foto");
    await typeInto(fieldByLabel(form(root)!, "Dateiname")!, "foto.pdf");
    await click(buttonByText(form(root)!, "Im Archiv speichern"));
    await waitFor(() => rowTexts(root).length === 1);

    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    page.db!.hook = async (command, args, next) =>
      command === "plugin:sql|execute" && String((args as { query?: string }).query).startsWith("DELETE")
        ? Promise.reject(new Error("database is locked"))
        : next();
    await click(root.querySelector('button[aria-label="Löschen"]'));
    await waitFor(() => errorBox(root));
    expect(errorBox(root)).toBe("Dokument konnte nicht gelöscht werden: database is locked");
    expect(rowTexts(root)).toHaveLength(1);

    page.db!.hook = null;
    await click(root.querySelector('button[aria-label="Löschen"]'));
    await waitFor(() => rowTexts(root).length === 0);
    expect(confirm).toHaveBeenCalledWith("Dokumenteintrag wirklich löschen?");
    expect(await tableRows("archived_documents")).toEqual([]);
  });

  it("reports a failed list reload as such after a save or delete that happened", async () => {
    await seedCustomer();
    const root = await renderPage();
    const failListReads = () => {
      page.db!.hook = async (command, args, next) =>
        command === "plugin:sql|select" && String((args as { query?: string }).query).includes("FROM archived_documents")
          ? Promise.reject(new Error("disk I/O error"))
          : next();
    };

    await click(buttonByText(root, "Dokument anlegen"));
    await typeInto(fieldByLabel(form(root)!, "Titel")!, "Foto");
    await typeInto(fieldByLabel(form(root)!, "Dateiname")!, "foto.pdf");
    failListReads();
    await click(buttonByText(form(root)!, "Im Archiv speichern"));
    await waitFor(() => !form(root));
    expect(errorBox(root)).toBe("disk I/O error");
    page.db!.hook = null;
    expect((await tableRows("archived_documents")).map((row) => row.title)).toEqual(["Foto"]);

    page.view!.unmount();
    const again = await renderPage();
    await waitFor(() => rowTexts(again).length === 1);
    vi.spyOn(window, "confirm").mockReturnValue(true);
    failListReads();
    await click(again.querySelector('button[aria-label="Löschen"]'));
    await waitFor(() => errorBox(again));
    expect(errorBox(again)).toBe("disk I/O error");
    page.db!.hook = null;
    expect(await tableRows("archived_documents")).toEqual([]);
  });
});
