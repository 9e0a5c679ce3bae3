// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { click, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { leaveAnswering } from "../../test/leavingHarness";
import { letBoxesScrollThemselves, sizeDrawnRows, typeThenScrollAway } from "../../test/listTableHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { insertProjectRow, tableRows } from "../../test/repositoryFixtures";
import { listCustomers } from "../customers/customers";
import { material, seedMaterials, stockOf } from "../materials/materialFixtures";
import { ensureAllPaymentTables, insertAllocation, insertReversal } from "../payments/paymentFixtures";
import { listProjects, type Project } from "../projects/projects";
import { newMeasurementRow } from "../quotes/MeasurementModal";
import { item, quote } from "../quotes/quoteFixtures";
import { replaceQuoteMeasurements, saveQuoteItems } from "../quotes/quoteItems";
import { saveQuote } from "../quotes/quotes";
import { requiredButton, requiredField } from "../services/pageTestSupport";
import { listInvoiceAudit } from "./invoiceAudit";
import { itemRecord, seedCustomer, seedInvoice } from "./invoiceFixtures";
import * as invoiceItems from "./invoiceItems";
import { createCancellationInvoice } from "./invoiceReversals";
import { listInvoices } from "./invoices";
import { InvoicesPage } from "./InvoicesPage";

// Loads of chosen invoices wait for the test to release them.
const held = new Map<string, Promise<void>>();
vi.mock("./invoiceItems", async (original) => {
  const actual = await original<typeof import("./invoiceItems")>();
  return {
    ...actual,
    listInvoiceItems: async (id: string) => {
      const rows = await actual.listInvoiceItems(id);
      await held.get(id);
      return rows;
    },
  };
});

const page = setUpPageTests({ listHeight: 40 * 60, clearMocks: true });
const root = () => page.view!.container;
const text = () => root().textContent ?? "";
const button = (label: string, scope: ParentNode = root()) => requiredButton(scope, label);
const field = (label: string) => requiredField(root(), label);
const editor = () => root().querySelector(".invoice-editor");

// The browser alerts the page gave since the last visit.
let alerts: string[] = [];

async function visit(fields: { invoiceFromProject?: Project | null; now?: Date } = {}) {
  page.view?.unmount();
  alerts = [];
  page.view = await render(
    <InvoicesPage
      customers={await listCustomers()}
      standardVatRate={19}
      invoiceFromProject={fields.invoiceFromProject ?? null}
      invoiceToOpen={null}
      letterheadMode="digital"
      confirm={() => true}
      alert={(shown) => alerts.push(shown)}
      now={() => fields.now ?? new Date("2026-06-01T10:00:00")}
    />,
  );
  await settle(10);
}

async function openRow(id: string) {
  await click(root().querySelector(`[data-invoice-id="${id}"] [aria-label="Rechnung öffnen"]`));
  await waitFor(() => editor() !== null);
  await settle(10);
}

const statusField = () => field("Status") as unknown as HTMLSelectElement;

// Invoice 1000: sent, due 2026-05-01, one position of 100 at 19 % = 119.00.
async function sentInvoice(fields: Record<string, unknown> = {}) {
  await seedCustomer();
  await seedInvoice("i-1", 1000, { status: "sent", title: "Fassade", due_date: "2026-05-01", vat_rate: 19, ...fields });
  await invoiceItems.saveInvoiceItems("i-1", [itemRecord("it-1", 1, 1, 100)]);
}

describe("invoices page: list", () => {
  it.each([
    ["the invoices", /FROM invoices i/, "Rechnungen konnten nicht geladen werden: disk I/O error"],
    ["the projects", /FROM projects p\s+JOIN customers/, "Projekte konnten nicht geladen werden: disk I/O error"],
    // The projects are read meanwhile, but only the invoices' failure is named.
    ["both", /FROM invoices i|FROM projects p\s+JOIN customers/, "Rechnungen konnten nicht geladen werden: disk I/O error"],
  ])("a failed first load of %s is named instead of showing an empty list", async (_what, fromClause, message) => {
    await sentInvoice();
    page.db!.hook = (command, args, next) =>
      command === "plugin:sql|select" && fromClause.test(String((args as { query?: string }).query))
        ? Promise.reject(new Error("disk I/O error"))
        : next();
    await visit();
    const alert = await waitFor(() => root().querySelector(".error-box"));
    expect(alert.textContent).toBe(message);
  });

  it("an invoice that cannot be opened says so and the list stays", async () => {
    await sentInvoice();
    await visit();
    page.db!.hook = (command, args, next) =>
      command === "plugin:sql|select" && String((args as { query?: string }).query).includes("FROM invoice_items")
        ? Promise.reject(new Error("disk I/O error"))
        : next();
    await click(root().querySelector('[data-invoice-id="i-1"] [aria-label="Rechnung öffnen"]'));
    const alert = await waitFor(() => root().querySelector(".error-box"));
    expect(alert.textContent).toBe("disk I/O error");
    expect(editor()).toBeNull();
    expect(root().querySelector('[data-invoice-id="i-1"]')).not.toBeNull();
  });

  // The list reads no texts; the editor shows and saves the stored ones.
  it("opens a row with the stored texts and keeps them on saving", async () => {
    const texts = {
      description: "Hinweis zur Fassade",
      header_text: "Sehr geehrte Damen und Herren,",
      closing_text: "Mit freundlichen Grüßen",
      payment_terms: "Sofort zahlbar",
    };
    await sentInvoice(texts);
    await visit();
    await openRow("i-1");
    expect([field("Kopftext").value, field("Hinweis / Beschreibung").value, field("Abschlusstext").value, field("Zahlungsbedingungen").value]).toEqual([
      texts.header_text,
      texts.description,
      texts.closing_text,
      texts.payment_terms,
    ]);
    await click(button("Rechnung speichern"));
    await settle(10);
    const [stored] = await (await getDb()).select("SELECT description, header_text, closing_text, payment_terms FROM invoices WHERE id = 'i-1'");
    expect(stored).toEqual(texts);
  });

  it("searches the status key, counts, numbers a new invoice from the list and refuses to delete an issued one", async () => {
    await seedCustomer();
    await seedInvoice("i-1", 1000, { status: "paid", title: "Flur" });
    await seedInvoice("i-2", 1004, { status: "sent", title: "Bad" });
    await seedInvoice("i-3", 1002, { status: "draft", title: "Küche" });
    await visit();
    expect(text()).toContain("3 Rechnung(en)");
    const search = root().querySelector<HTMLInputElement>('input[type="search"]')!;
    for (const [needle, ids] of [
      ["paid", ["i-1"]],
      ["Bezahlt", []],
      ["bad", ["i-2"]],
    ] as const) {
      await typeInto(search, needle);
      expect([...root().querySelectorAll("[data-invoice-id]")].map((row) => row.getAttribute("data-invoice-id"))).toEqual(ids);
    }
    await typeInto(search, "");
    expect(root().querySelector(".invoice-counters")!.textContent).toBe("Rechnungen3Bezahlt1Versendet1");

    await click(root().querySelector('[data-invoice-id="i-2"] [aria-label="Rechnung löschen"]'));
    await waitFor(() => text().includes("Ausgestellte Rechnungen dürfen nicht direkt gelöscht werden."));
    expect((await listInvoiceAudit("i-2")).map((entry) => entry.title)).toEqual(["Löschen verhindert"]);
    await click(root().querySelector('[data-invoice-id="i-3"] [aria-label="Rechnung löschen"]'));
    await waitFor(() => !root().querySelector('[data-invoice-id="i-3"]'));

    await click(button("Neue Rechnung"));
    await waitFor(() => editor() !== null);
    expect(text()).toContain("Rechnung Nr. 1005");
    expect(await listInvoices()).toHaveLength(2);
  });
});

describe("invoices page: a new invoice's number", () => {
  // The page's list can lag behind the file: still loading right after the
  // page opened, or written meanwhile by another road (a quote converted).
  it("follows the stored invoices, not the list the page shows", async () => {
    await seedCustomer();
    await seedInvoice("i-1", 1000, { status: "draft", title: "Flur" });
    await visit();
    await seedInvoice("i-2", 1007, { status: "draft", title: "Bad" });
    await click(button("Neue Rechnung"));
    await waitFor(() => editor() !== null);
    expect(text()).toContain("Rechnung Nr. 1008");
  });
});

describe("invoices page: opening", () => {
  it("shows the invoice opened last when the first one's data arrive later", async () => {
    await sentInvoice();
    await seedInvoice("i-2", 1001, { status: "draft", title: "Zweite" });
    let release = () => {};
    held.set("i-1", new Promise<void>((resolve) => (release = resolve)));
    await visit();
    await click(root().querySelector('[data-invoice-id="i-1"] [aria-label="Rechnung öffnen"]'));
    await click(root().querySelector('[data-invoice-id="i-2"] [aria-label="Rechnung öffnen"]'));
    await waitFor(() => text().includes("Rechnung Nr. 1001"));
    release();
    held.clear();
    await settle(10);
    expect(text()).toContain("Rechnung Nr. 1001");
    expect(text()).not.toContain("Rechnung Nr. 1000");
  });

  it.each([
    // [allocated, reversed, shown status, Bezahlt, Offen]
    [119, 0, "paid", "119,00", "0,00"],
    [119, 119, "overdue", "0,00", "119,00"],
    [50, 0, "overdue", "50,00", "69,00"],
  ])("allocated %s, reversed %s: opens as %s", async (allocated, reversed, status, paid, open) => {
    await sentInvoice();
    await ensureAllPaymentTables();
    await insertAllocation("a-1", "manual-1", "i-1", allocated);
    if (reversed > 0) await insertReversal("r-1", "a-1", reversed);
    await visit();
    await openRow("i-1");
    expect(statusField().value).toBe(status);
    const figures = root().querySelector(".invoice-payment-figures")!.textContent!;
    expect(figures).toBe(`Bezahlt ${paid}\u00a0€Offen ${open}\u00a0€`);
    // Shown only; the list keeps the stored status.
    expect((await listInvoices())[0].status).toBe("sent");
  });
});

describe("invoices page: saving", () => {
  it("refuses a blank title and an empty item list, writing nothing", async () => {
    await seedCustomer();
    await visit();
    await click(button("Neue Rechnung"));
    await waitFor(() => editor() !== null);
    await click(button("Rechnung speichern"));
    expect(text()).toContain("Bitte eine Rechnungsbezeichnung eingeben.");
    await typeInto(field("Rechnungsbezeichnung"), "Abschlag");
    await click(button("Rechnung speichern"));
    expect(text()).toContain("Bitte mindestens eine Rechnungsposition anlegen.");
    expect(await listInvoices()).toEqual([]);
  });

  // The print refusal named an entry mended since: the stored invoice shows
  // no box; the open amount is not computed from the refused entry meanwhile.
  it("stores a mended entry and drops the print refusal that named it", async () => {
    await seedCustomer();
    await seedInvoice("i-1", 1000, { status: "draft", title: "Fassade", vat_rate: 19 });
    await invoiceItems.saveInvoiceItems("i-1", [itemRecord("it-1", 1, 1, 20.1)]);
    await visit();
    await openRow("i-1");
    const figures = () => root().querySelector(".invoice-payment-figures")!.textContent;
    const quantity = () => root().querySelector<HTMLInputElement>('[data-item-id="it-1"] [aria-label="Menge"]')!;
    await typeInto(quantity(), "ca. 15");
    expect(figures()).toBe("Bezahlt 0,00\u00a0€Offen —");
    await click(button("PDF / Drucken", root().querySelector(".quote-editor-footer")!));
    const boxes = () => [...root().querySelectorAll(".error-box")].map((box) => box.textContent);
    await waitFor(() => boxes().length > 0);
    expect(boxes()).toEqual(["Druckoptionen konnten nicht geöffnet werden: Position 1: „Menge“ ist keine gültige Zahl: „ca. 15“."]);

    await typeInto(quantity(), "15");
    expect(figures()).toBe("Bezahlt 0,00\u00a0€Offen 358,79\u00a0€");
    await click(button("Rechnung speichern"));
    await settle(10);
    expect((await invoiceItems.listInvoiceItems("i-1")).map((stored) => stored.quantity)).toEqual([15]);
    expect(boxes()).toEqual([]);
    expect(root().querySelector(".print-options-modal")).toBeNull();
  });

  it("books stock for a sent invoice once, and never for a cancelled original", async () => {
    await seedCustomer();
    await seedMaterials(material("paint", { articleNumber: "1000", stockQuantity: 20 }));
    const snapshot = { materialId: "paint", name: "Farbe", unit: "l", purchasePrice: 1, freightPercent: 0, materialMarkupPercent: 0 };
    await seedInvoice("i-1", 1000, { status: "sent", title: "Fassade", due_date: "2027-01-01" });
    await invoiceItems.saveInvoiceItems("i-1", [itemRecord("it-1", 1, 5, 10, { materialSnapshot: snapshot as never })]);
    await seedInvoice("i-2", 1001, { status: "sent", title: "Storniert", due_date: "2027-01-01" });
    await invoiceItems.saveInvoiceItems("i-2", [itemRecord("it-2", 1, 3, 10, { materialSnapshot: snapshot as never })]);
    await createCancellationInvoice({ id: "i-2" });
    await visit();
    await openRow("i-1");
    await click(button("Rechnung speichern"));
    await settle(10);
    await click(button("Rechnung speichern"));
    await settle(10);
    expect(await stockOf("paint")).toBe(15);
    await click(button("Schließen"));
    await openRow("i-2");
    expect(statusField().value).toBe("sent");
    await click(button("Rechnung speichern"));
    await settle(10);
    expect(text()).not.toContain("Bitte");
    expect(await stockOf("paint")).toBe(15);
  });

  it("stores an issued invoice only together with the stock it books", async () => {
    await seedCustomer();
    await seedMaterials(material("paint", { articleNumber: "1000", stockQuantity: 20 }));
    const snapshot = { materialId: "paint", name: "Farbe", unit: "l", purchasePrice: 1, freightPercent: 0, materialMarkupPercent: 0 };
    await seedInvoice("i-1", 1000, { status: "sent", title: "Fassade", due_date: "2027-01-01" });
    await invoiceItems.saveInvoiceItems("i-1", [itemRecord("it-1", 1, 5, 10, { materialSnapshot: snapshot as never })]);
    const db = await getDb();
    await db.execute("CREATE TRIGGER refuse_stock BEFORE UPDATE OF stock_quantity ON materials BEGIN SELECT RAISE(ABORT, 'Lager gesperrt'); END");
    const before = await Promise.all([tableRows("invoices"), tableRows("invoice_items")]);
    await visit();
    await openRow("i-1");
    await typeInto(field("Rechnungsbezeichnung"), "Fassade Nord");
    await click(button("Rechnung speichern"));
    await settle(10);
    expect(text()).toContain("Lager gesperrt");
    expect(await Promise.all([tableRows("invoices"), tableRows("invoice_items")])).toEqual(before);
    expect(await db.select("SELECT * FROM invoice_material_usages")).toEqual([]);
    await db.execute("DROP TRIGGER refuse_stock");
    await click(button("Rechnung speichern"));
    await settle(10);
    expect(await stockOf("paint")).toBe(15);
    expect((await listInvoices())[0].title).toBe("Fassade Nord");
  });

  it("prepares an invoice from a project's quote and writes items and rows only on saving", async () => {
    await seedCustomer();
    await saveQuote(quote("q-1", { quoteNumber: 500, title: "Angebot" }));
    await saveQuoteItems("q-1", [item("qi-1", { position: 1, quantity: 3 }), item("qi-2", { position: 2, quantity: 2 })]);
    await replaceQuoteMeasurements("qi-2", [0, 1, 2].map((index) => ({ ...newMeasurementRow("qi-2", index), length: index + 1, factor: 1 })));
    await insertProjectRow("p-1", 7, "c-1", { title: "Haus Nord", quote_id: "q-1" });
    const [project] = await listProjects();
    await visit({ invoiceFromProject: project });
    await waitFor(() => editor() !== null);
    expect(root().querySelectorAll(".item-row")).toHaveLength(2);
    expect((field("Rechnungsbezeichnung") as HTMLInputElement).value).toBe("Haus Nord");
    expect(await listInvoices()).toEqual([]);
    await click(button("Rechnung speichern"));
    await settle(10);
    const [stored] = await listInvoices();
    expect(stored).toMatchObject({ invoiceNumber: 1000, projectId: "p-1" });
    const items = await invoiceItems.listInvoiceItems(stored.id);
    expect(items.map((entry) => entry.quantity)).toEqual([3, 2]);
    expect(await tableRows("invoice_measurements")).toHaveLength(3);
    expect((await tableRows("invoices"))[0]).toMatchObject({ source_quote_id: null });
  });

  it("stores a new invoice and its items before its print options open, without status rule", async () => {
    await seedCustomer();
    await visit();
    await click(button("Neue Rechnung"));
    await waitFor(() => editor() !== null);
    await click(button("PDF / Drucken"));
    expect(text()).toContain("Bitte geben Sie zuerst eine Rechnungsbezeichnung ein.");
    await typeInto(field("Rechnungsbezeichnung"), "Abschlag");
    await click(button("PDF / Drucken"));
    expect(text()).toContain("Die Rechnung enthält keine Positionen.");
    await click(button("Position", root().querySelector(".document-items-toolbar")!));
    await typeInto(statusField(), "sent");
    await typeInto(field("Fälligkeitsdatum"), "2026-01-01");
    await click(button("PDF / Drucken"));
    await waitFor(() => root().querySelector(".print-options-modal") !== null);
    const [stored] = await listInvoices();
    // Overdue by the rule, but printing stores the status as shown.
    expect(stored).toMatchObject({ title: "Abschlag", status: "sent" });
    expect(await invoiceItems.listInvoiceItems(stored.id)).toHaveLength(1);
    expect(root().querySelector(".print-options-modal .modal-header p")!.textContent).toBe("Rechnung Nr. 1000 · 1 Position(en)");
  });

  it("takes over a quote into a new invoice by saving it first, replacing all items", async () => {
    await seedCustomer();
    await saveQuote(quote("q-1", { quoteNumber: 500, title: "Malerarbeiten" }));
    await saveQuoteItems("q-1", [item("qi-1", { position: 1 }), item("qi-2", { position: 2 })]);
    await visit();
    await click(button("Neue Rechnung"));
    await waitFor(() => editor() !== null);
    for (let i = 0; i < 4; i++) await click(button("Position", root().querySelector(".document-items-toolbar")!));
    await click(button("Angebot übernehmen", root().querySelector(".quote-editor-footer")!));
    await waitFor(() => text().includes("Angebot Nr. 500 Malerarbeiten"));
    await click(button("Angebot Nr. 500 Malerarbeiten"));
    await waitFor(() => text().includes("Angebot übernommen."));
    expect(root().querySelectorAll(".item-row")).toHaveLength(2);
    const [stored] = await listInvoices();
    expect(await invoiceItems.listInvoiceItems(stored.id)).toHaveLength(2);
  });
});

describe("invoices page: each action's answer replaces the refusals before it", () => {
  const boxes = () => [...root().querySelectorAll(".error-box")].map((box) => box.textContent);
  const quantity = () => root().querySelector<HTMLInputElement>('[data-item-id="it-1"] [aria-label="Menge"]')!;
  const unitPrice = () => root().querySelector<HTMLInputElement>('[data-item-id="it-1"] [aria-label="Einzelpreis"]')!;
  const footer = () => root().querySelector(".quote-editor-footer")!;

  async function draftWithRefusal(action: string) {
    await seedCustomer();
    await seedInvoice("i-1", 1000, { status: "draft", title: "Fassade", vat_rate: 19 });
    await invoiceItems.saveInvoiceItems("i-1", [itemRecord("it-1", 1, 1, 20)]);
    await visit();
    await openRow("i-1");
    await typeInto(quantity(), "2.500");
    await click(button(action, footer()));
    await waitFor(() => boxes().length > 0);
  }

  it("shows the refusal of a save after a print refusal, not both", async () => {
    await draftWithRefusal("PDF / Drucken");
    expect(boxes()).toEqual([
      "Druckoptionen konnten nicht geöffnet werden: Position 1: „Menge“: „2.500“ ist nicht eindeutig. Bitte „2,5“ oder „2500“ schreiben.",
    ]);
    await typeInto(quantity(), "2500");
    await typeInto(unitPrice(), "ca. 15");
    await click(button("Rechnung speichern", footer()));
    await settle(5);
    expect(boxes()).toEqual(["Position 1: „Einzelpreis“ ist keine gültige Zahl: „ca. 15“."]);
    expect((await invoiceItems.listInvoiceItems("i-1")).map((stored) => [stored.quantity, stored.unitPrice])).toEqual([[1, 20]]);
  });

  // Both store the invoice: the refusal of the save before holds no longer.
  it.each([
    [
      "Aufmaß übernehmen",
      async () => {
        await replaceInvoiceMeasurementsFor("it-1");
        await click(button("Aufmaß / Massenberechnung"));
        await click(button("Aufmaß übernehmen"));
        await waitFor(() => text().includes("Aufmaß übernommen"));
      },
    ],
    [
      "Angebot übernehmen",
      async () => {
        await saveQuote(quote("q-1", { quoteNumber: 500, title: "Malerarbeiten" }));
        await saveQuoteItems("q-1", [item("qi-1", { position: 1 })]);
        await click(button("Angebot übernehmen", footer()));
        await waitFor(() => text().includes("Angebot Nr. 500 Malerarbeiten"));
        await click(button("Angebot Nr. 500 Malerarbeiten"));
        await waitFor(() => text().includes("Angebot übernommen."));
      },
    ],
  ])("%s drops the refusal of a save whose entry was mended since", async (_action, takeOver) => {
    await draftWithRefusal("Rechnung speichern");
    expect(boxes()).toEqual(["Position 1: „Menge“: „2.500“ ist nicht eindeutig. Bitte „2,5“ oder „2500“ schreiben."]);
    await typeInto(quantity(), "2500");
    await takeOver();
    await settle(5);
    expect(boxes()).toEqual([]);
  });
});

describe("invoices page: an entry in a row scrolled out of the item box", () => {
  // "12,5" on the way to "12,5x" was read and handed on; the "x" is refused,
  // also once the row has left the drawn ones.
  it.each([
    ["„Rechnung speichern“", () => click(button("Rechnung speichern"))],
    ["„Speichern“ of the question before leaving", async () => expect((await leaveAnswering(root(), "Speichern")).mayLeave).toBe(false)],
  ])("is refused by %s, and the row comes back into view with it", async (_action, press) => {
    const ITEMS = 60;
    const ROW = 120;
    await seedCustomer();
    await seedInvoice("i-1", 1000, { status: "draft", title: "Fassade" });
    await invoiceItems.saveInvoiceItems("i-1", Array.from({ length: ITEMS }, (_, i) => itemRecord(`p${i + 1}`, i + 1, 1, 10)));
    sizeDrawnRows(ROW, (element) => element.tagName === "TBODY" && element.dataset.index !== undefined);
    letBoxesScrollThemselves();
    await visit();
    await openRow("i-1");
    const quantity = () => root().querySelector<HTMLInputElement>('[data-item-id="p1"] [aria-label="Menge"]');
    await typeInto(quantity()!, "12,5");
    const problem = "„Menge“ ist keine gültige Zahl: „12,5x“.";
    await typeThenScrollAway(root().querySelector(".document-items-scroll")!, quantity, "12,5x", problem, ITEMS * ROW);

    await press();
    expect([...root().querySelectorAll(".error-box")].map((box) => box.textContent)).toEqual([`Position 1: ${problem}`]);
    expect((await invoiceItems.listInvoiceItems("i-1")).map((stored) => stored.quantity)).toEqual(Array(ITEMS).fill(1));
    await waitFor(() => quantity());
    expect(quantity()!.value).toBe("12,5x");
    expect(document.activeElement).toBe(quantity());
  });
});

describe("invoices page: payments, cancellation and measurement", () => {
  it("refuses a payment of 0 or text, shows the native refusal for a draft and reloads the paid amount", async () => {
    await sentInvoice();
    await seedInvoice("i-2", 1001, { status: "draft", title: "Entwurf" });
    await invoiceItems.saveInvoiceItems("i-2", [itemRecord("it-2", 1, 1, 10)]);
    // A fresh file: the booking from the editor makes the tables it needs.
    await visit();
    await openRow("i-1");
    for (const bad of ["0", ""]) {
      await typeInto(field("Betrag"), bad);
      await click(button("Zahlung erfassen"));
      expect(text()).toContain("Bitte einen gültigen Zahlungsbetrag eingeben.");
    }
    await typeInto(field("Betrag"), "19");
    await typeInto(field("Notiz"), "Überweisung");
    await click(button("Zahlung erfassen"));
    await waitFor(() => text().includes("Bezahlt 19,00\u00a0€"));
    expect(text()).toContain("Offen 100,00\u00a0€");
    expect(text()).toMatch(/19,00\u00a0€ am \d\d\.\d\d\.\d{4}/);
    expect((field("Betrag") as HTMLInputElement).value).toBe("");

    await click(button("Schließen"));
    await openRow("i-2");
    await typeInto(field("Betrag"), "5");
    await click(button("Zahlung erfassen"));
    await waitFor(() => root().querySelector(".error-box, [role='alert']") !== null);
    expect((field("Betrag") as HTMLInputElement).value).toBe("5");
    expect(await tableRows("invoice_payments")).toHaveLength(1);
  });

  it("cancels an issued invoice, lists the link, and shows its measurement read-only", async () => {
    await sentInvoice();
    await replaceInvoiceMeasurementsFor("it-1");
    await visit();
    await openRow("i-1");
    await click(button("Stornieren"));
    await waitFor(() => text().includes("Storno – Rechnung Nr. 1001"));
    expect(alerts).toEqual(["Stornorechnung Nr. 1001 wurde erstellt."]);
    expect(text()).not.toContain("wurde erstellt");
    expect(text()).toContain("Rechnung Nr. 1000");

    // A second cancellation is refused on the page, not in an alert.
    await click(button("Stornieren"));
    await waitFor(() => root().querySelector(".error-box") !== null);
    expect(root().querySelector(".error-box")!.textContent).toBe("Rechnung Nr. 1000 ist bereits storniert (Stornorechnung Nr. 1001).");
    expect(alerts).toHaveLength(1);

    await click(button("Aufmaß / Massenberechnung"));
    await waitFor(() => text().includes("Das Aufmaß einer bereits ausgestellten Rechnung wird nur angezeigt."));
    const dialog = root().querySelector('[aria-label="Aufmaß / Massenberechnung"]')!;
    expect(dialog.querySelector("fieldset")!.disabled).toBe(true);
    expect([...dialog.querySelectorAll("button")].map((entry) => entry.textContent)).not.toContain("Aufmaß übernehmen");
    expect(dialog.querySelector('[aria-label="Aufmaßzeile löschen"]')).toBeNull();
  });

  it("a correction is announced in an alert and the editor stays on the corrected invoice", async () => {
    await sentInvoice();
    await visit();
    await openRow("i-1");
    await click(button("Korrektur"));
    await waitFor(() => text().includes("Korrektur – Rechnung Nr. 1001"));
    expect(alerts).toEqual(["Korrekturrechnung Nr. 1001 wurde als Entwurf angelegt."]);
    expect(text()).not.toContain("wurde als Entwurf angelegt");
    expect(text()).toContain("Rechnung Nr. 1000");
  });
});

async function replaceInvoiceMeasurementsFor(itemId: string) {
  await invoiceItems.replaceInvoiceMeasurements(itemId, [{ ...newMeasurementRow(itemId, 0), length: 2, factor: 1 }]);
  const db = await getDb();
  expect(await db.select("SELECT id FROM invoice_measurements")).toHaveLength(1);
}
