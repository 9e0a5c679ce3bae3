// @vitest-environment jsdom
import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { itemRecord, seedCustomer, seedInvoice } from "../invoices/invoiceFixtures";
import { saveInvoiceItems } from "../invoices/invoiceItems";
import { AccountingOverviewPage, firstOfLocalMonth } from "./AccountingOverviewPage";
import { saveIncomingInvoice } from "./incomingInvoices";

const page = setUpPageTests({ listHeight: 2000 });

describe("accounting overview page", () => {
  it("starts the range on the first of the local month", () => {
    expect(firstOfLocalMonth(new Date(2026, 0, 31, 23, 59))).toBe("2026-01-01");
  });

  it("evaluates a range and saves both files named after the evaluated range", async () => {
    await seedCustomer();
    await seedInvoice("i-1", 1001, { status: "sent", invoice_date: "2026-02-03" });
    await saveInvoiceItems("i-1", [itemRecord("a", 1, 4, 25)]);
    await saveIncomingInvoice({ invoiceNumber: "L-77", supplier: "Farbenwerk", invoiceDate: "2026-02-10", netAmount: 10.1, vatRate: 7 });
    const t = page.db!;
    const saved: string[] = [];
    let target = "";
    let failWrite = false;
    t.hook = async (command, args, next) => {
      if (command === "plugin:dialog|save") {
        const name = path.basename((args as { options: { defaultPath: string } }).options.defaultPath);
        saved.push(name);
        target = path.join(t.root, name);
        return target;
      }
      if (command === "plugin:fs|write_text_file") {
        if (failWrite) throw "Zugriff verweigert";
        fs.writeFileSync(target, args as unknown as Uint8Array);
        return null;
      }
      return next();
    };
    page.view = await render(<AccountingOverviewPage />);
    await settle();
    const { container } = page.view;
    const figures = () => [...container.querySelectorAll("[data-figure] strong")].map((node) => (node.textContent ?? "").replace(/\s/g, " "));
    const info = () => container.querySelector(".info-message")?.textContent ?? "";
    await typeInto(fieldByLabel(container, "Von")!, "2026-02-01");
    await typeInto(fieldByLabel(container, "Bis")!, "2026-02-28");
    await click(buttonByText(container, "Auswerten"));
    await waitFor(() => figures()[0] === "119,00 €");
    expect(figures()).toEqual(["119,00 €", "10,81 €", "19,00 €", "0,71 €"]);

    await click(buttonByText(container, "Steuerberater-CSV"));
    await waitFor(() => info() === "Steuerberater-CSV wurde gespeichert.");
    await typeInto(fieldByLabel(container, "Von")!, "2026-01-01");
    expect(info()).toBe("");
    await click(buttonByText(container, "DATEV-Vorbereitung"));
    await waitFor(() => info() === "DATEV-Vorbereitung wurde gespeichert.");
    expect(saved).toEqual(["Lasuro-Ruvuva-Steuerberater-2026-02-01-2026-02-28.csv", "Lasuro-Ruvuva-DATEV-Vorbereitung-2026-02-01-2026-02-28.csv"]);
    const datev = fs.readFileSync(path.join(t.root, saved[1]), "utf8");
    expect(datev.split("\r\n")[1]).toBe('"119,00";"S";"EUR";"20260203";"1001";"Ausgangsrechnung Wohnbau Nord GmbH";"19,00";"";""');
    const tax = fs.readFileSync(path.join(t.root, saved[0]), "utf8");
    expect(tax.split("\r\n")).toHaveLength(3);

    failWrite = true;
    await click(buttonByText(container, "Steuerberater-CSV"));
    await waitFor(() => container.querySelector('[role="alert"]')?.textContent === "CSV-Export fehlgeschlagen: Zugriff verweigert");
  });

  it("evaluates no range whose dates do not read, and says which date is wrong", async () => {
    await seedCustomer();
    for (const [id, number, date] of [["i-1", 1001, "2026-02-03"], ["i-2", 1002, "2026-01-20"]] as const) {
      await seedInvoice(id, number, { status: "sent", invoice_date: date });
      await saveInvoiceItems(id, [itemRecord(`${id}-a`, 1, 1, 100)]);
    }
    page.view = await render(<AccountingOverviewPage />);
    await settle();
    const { container } = page.view;
    const figures = () => [...container.querySelectorAll("[data-figure] strong")].map((node) => (node.textContent ?? "").replace(/\s/g, " "));
    const alert = () => container.querySelector('[role="alert"]')?.textContent ?? "";
    await typeInto(fieldByLabel(container, "Von")!, "01.02.2026");
    await typeInto(fieldByLabel(container, "Bis")!, "28.02.2026");
    await click(buttonByText(container, "Auswerten"));
    await waitFor(() => figures()[0] === "119,00 €");

    const cases: [string, string, string][] = [
      ["Von", "31.01.2026x", "„Von“ ist kein gültiges Datum: „31.01.2026x“. Bitte als TT.MM.JJJJ eingeben."],
      ["Bis", "31.02.2026", "„Bis“ ist kein gültiges Datum: „31.02.2026“."],
      ["Bis", "", "Bitte „Bis“ ausfüllen."],
    ];
    for (const [label, typed, message] of cases) {
      await typeInto(fieldByLabel(container, "Von")!, "01.01.2026");
      await typeInto(fieldByLabel(container, "Bis")!, "28.02.2026");
      await typeInto(fieldByLabel(container, label)!, typed);
      await click(buttonByText(container, "Auswerten"));
      await waitFor(() => alert() === message);
      expect(figures()[0]).toBe("119,00 €");
    }
    await typeInto(fieldByLabel(container, "Bis")!, "28.02.2026");
    await click(buttonByText(container, "Auswerten"));
    await waitFor(() => figures()[0] === "238,00 €");
    expect(alert()).toBe("");
  });
});
