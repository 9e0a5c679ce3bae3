// @vitest-environment jsdom
import fs from "node:fs";
import path from "node:path";
import { spawnSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { setPdfOutputFolder } from "../../db/companySettings";
import { formatEuro } from "../../lib/format";
import { buttonByText, click, render, settle, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { checkPdf } from "../../test/pdfTestSupport";
import { insertCustomerRow } from "../../test/repositoryFixtures";
import { itemRecord, seedCustomer, seedInvoice } from "../invoices/invoiceFixtures";
import { saveInvoiceItems } from "../invoices/invoiceItems";
import { ReportsPage } from "./ReportsPage";

const page = setUpPageTests();

const cardValues = (root: HTMLElement) =>
  [...root.querySelectorAll(".stat-card")].map((card) => [card.querySelector("span")?.textContent, card.querySelector("strong")?.textContent]);
const errorBox = (root: HTMLElement) => root.querySelector(".error-box")?.textContent ?? "";
const infoMessage = (root: HTMLElement) => root.querySelector(".info-message")?.textContent ?? "";
const pdfButton = (root: HTMLElement) => buttonByText(root, "Drucken / PDF")!;

// Answers the save dialog with `target` (null: cancelled) and records the
// proposed path; the PDF itself is written by the real converter.
function answerSaveDialog(target: string | null, proposed: string[]) {
  page.db!.hook = async (command, args, next) => {
    if (command === "plugin:dialog|save") {
      proposed.push(String((args as { options: { defaultPath: string } }).options.defaultPath));
      return target;
    }
    return next();
  };
}

async function renderPage() {
  page.view = await render(<ReportsPage />);
  await settle(10);
  return page.view.container;
}

describe("reports page", () => {
  it("shows seven zeros on a fresh database and saves them only after that load succeeded", async () => {
    const proposed: string[] = [];
    const target = path.join(page.db!.root, "auswertungen.pdf");
    answerSaveDialog(target, proposed);
    const root = await renderPage();
    await waitFor(() => !pdfButton(root).disabled);
    expect(errorBox(root)).toBe("");
    expect(cardValues(root)).toEqual([
      ["Kunden", "0"],
      ["Projekte", "0"],
      ["Mitarbeiter", "0"],
      ["Betriebsmittel", "0"],
      ["Offene Forderungen", formatEuro(0)],
      ["Ausgangsrechnungen brutto", formatEuro(0)],
      ["Eingangsrechnungen brutto", formatEuro(0)],
    ]);
    await click(pdfButton(root));
    await waitFor(() => infoMessage(root));
    expect(infoMessage(root)).toBe("Auswertung wurde als PDF gespeichert.");
    expect(proposed).toEqual(["auswertungen.pdf"]);
    expect(checkPdf(target)).toMatch(/Page size:\s+595(\.\d+)? x 841(\.\d+)? pts \(A4\)/);
  });

  it("writes the figures of the cards into the PDF, with the folder's trailing slash dropped", async () => {
    await seedCustomer();
    await insertCustomerRow("c-2", 10002, { company: "Meier" });
    await seedInvoice("i-1", 1000, { status: "sent", vat_rate: 19 });
    await saveInvoiceItems("i-1", [itemRecord("it-1", 1, 12.5, 20)]);
    await setPdfOutputFolder(`${page.db!.root}/`);
    const proposed: string[] = [];
    const target = path.join(page.db!.root, "auswertungen.pdf");
    answerSaveDialog(target, proposed);
    const root = await renderPage();
    await waitFor(() => cardValues(root)[0][1] === "2");
    await click(pdfButton(root));
    await waitFor(() => infoMessage(root));
    expect(proposed).toEqual([target]);
    const text = spawnSync("pdftotext", ["-layout", "-enc", "UTF-8", target, "-"], { encoding: "utf8" }).stdout;
    const rows = text.split("\n").map((line) => line.trim().replace(/\s+/g, " "));
    for (const row of ["Kunden 2", "Projekte 0", "Mitarbeiter 0", "Betriebsmittel 0", "Offene Forderungen 297,50 €", "Ausgangsrechnungen brutto 297,50 €", "Eingangsrechnungen brutto 0,00 €"]) {
      expect(rows, row).toContain(row);
    }
    expect(text).toContain("Lasuro-Ruvuva – Auswertungen");
    expect(text).toMatch(/Stand: \d{2}\.\d{2}\.\d{4}, \d{2}:\d{2}/);
  });

  it("keeps the figures and the disabled PDF button when the load fails", async () => {
    page.db!.hook = async (command, args, next) =>
      command === "plugin:sql|select" && String((args as { query?: string }).query).includes("FROM customers")
        ? Promise.reject(new Error("database is locked"))
        : next();
    const root = await renderPage();
    await waitFor(() => errorBox(root));
    expect(errorBox(root)).toBe("database is locked");
    expect(cardValues(root)[0]).toEqual(["Kunden", "0"]);
    expect(pdfButton(root).disabled).toBe(true);
  });

  it("leaves the page without a message when the dialog is cancelled, and reports a refused path behind its prefix", async () => {
    const proposed: string[] = [];
    answerSaveDialog(null, proposed);
    const root = await renderPage();
    await waitFor(() => !pdfButton(root).disabled);
    await click(pdfButton(root));
    await settle(10);
    expect(proposed).toHaveLength(1);
    expect([errorBox(root), infoMessage(root)]).toEqual(["", ""]);

    const wrong = path.join(page.db!.root, "auswertungen.txt");
    answerSaveDialog(wrong, proposed);
    await click(pdfButton(root));
    await waitFor(() => errorBox(root));
    expect(errorBox(root)).toMatch(/^PDF konnte nicht erstellt werden: .+/);
    expect(fs.existsSync(wrong)).toBe(false);
  });
});
