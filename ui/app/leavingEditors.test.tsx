// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoiceRecord, itemRecord } from "../areas/invoices/invoiceFixtures";
import { listInvoices, saveInvoiceWithItems } from "../areas/invoices/invoices";
import { customerRow, item, quote } from "../areas/quotes/quoteFixtures";
import { saveQuoteItems } from "../areas/quotes/quoteItems";
import { listQuotes, saveQuote } from "../areas/quotes/quotes";
import { UNSAVED_CHANGES_TITLE } from "../components/unsavedChanges";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor, type Rendered } from "../test/domHarness";
import { sizeListScrollBoxes } from "../test/listTableHarness";
import { openTestDatabase, type TestDatabase } from "../test/testDatabase";
import { ApplicationRoot } from "./AppRoot";
import { MAY_CLOSE_FUNCTION, mayCloseWindow } from "./windowClose";

// The quote and invoice editors inside the whole program, left through the
// sidebar and the window's close button.

let db: TestDatabase | null = null;
let view: Rendered | null = null;

beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  sizeListScrollBoxes(40 * 60);
  db = await openTestDatabase({ migrate: true });
  await customerRow("c-1", 10001, { last_name: "Muster" });
  await saveQuote(quote("q-1", { quoteNumber: 1000, title: "Flur" }));
  await saveQuoteItems("q-1", [item("qi-1")]);
  await saveInvoiceWithItems(invoiceRecord("i-1", 2026001, { title: "Küche" }), [itemRecord("ii-1", 1, 2, 10)]);
});

afterEach(() => {
  view?.unmount();
  view = null;
  db?.dispose();
  db = null;
  vi.restoreAllMocks();
  delete (window as unknown as Record<string, unknown>)[MAY_CLOSE_FUNCTION];
});

interface EditorCase {
  page: string;
  openButton: string;
  titleLabel: string;
  what: string;
  storedTitle: () => Promise<string | undefined>;
}

const editors: EditorCase[] = [
  {
    page: "Angebote",
    openButton: '[data-quote-id="q-1"] [aria-label="Angebot öffnen"]',
    titleLabel: "Bezeichnung",
    what: "Angebot Nr. 1000",
    storedTitle: async () => (await listQuotes()).find((stored) => stored.id === "q-1")?.title,
  },
  {
    page: "Rechnungen",
    openButton: '[data-invoice-id="i-1"] [aria-label="Rechnung öffnen"]',
    titleLabel: "Rechnungsbezeichnung",
    what: "Rechnung Nr. 2026001",
    storedTitle: async () => (await listInvoices()).find((stored) => stored.id === "i-1")?.title,
  },
];

const root = () => view!.container;
const dialog = () => root().querySelector('[role="alertdialog"]');
const activePage = () => root().querySelector(".nav-item.active")?.textContent;
const editorShown = () => root().querySelector(".quote-editor") !== null;

function sidebarButton(label: string): HTMLButtonElement {
  const found = [...root().querySelectorAll("aside button")].find((button) => button.textContent === label);
  if (!found) throw new Error(`Kein Knopf ${label}`);
  return found as HTMLButtonElement;
}

async function openEditor(editor: EditorCase) {
  if (!view) {
    view = await render(<ApplicationRoot beforeStart={async () => {}} />);
    await waitFor(() => root().querySelector(".loading-state") === null, 20000);
  }
  await click(sidebarButton(editor.page));
  const open = await waitFor(() => root().querySelector(editor.openButton), 20000);
  await click(open);
  await waitFor(() => editorShown());
  await settle(5);
}

async function field(label: string) {
  const found = fieldByLabel(root(), label);
  if (!found) throw new Error(`Feld ${label} fehlt`);
  return found;
}

async function leaveForCustomers() {
  await click(sidebarButton("Kunden"));
  await settle(5);
}

describe("leaving the quote and invoice editors through the sidebar", () => {
  it("asks nothing while the record is untouched, its VAT typed as the stored rate, or just saved", async () => {
    for (const editor of editors) {
      await openEditor(editor);
      await leaveForCustomers();
      expect(dialog(), editor.page).toBeNull();
      expect(activePage()).toBe("Kunden");

      await openEditor(editor);
      await typeInto(await field("Mehrwertsteuer (%)"), "19,00");
      await leaveForCustomers();
      expect(dialog(), `${editor.page}: 19,00`).toBeNull();
      expect(activePage()).toBe("Kunden");

      await openEditor(editor);
      await typeInto(await field(editor.titleLabel), "Gespeichert");
      await click(buttonByText(root(), editor.page === "Angebote" ? "Angebot speichern" : "Rechnung speichern"));
      await settle(10);
      expect(await editor.storedTitle()).toBe("Gespeichert");
      await leaveForCustomers();
      expect(dialog(), `${editor.page}: after saving`).toBeNull();
      expect(activePage()).toBe("Kunden");
    }
  }, 60000);

  it("stays with the typed text on Abbrechen, drops it on Verwerfen and stores it on Speichern", async () => {
    for (const editor of editors) {
      await openEditor(editor);
      await typeInto(await field(editor.titleLabel), "Geändert");
      await leaveForCustomers();
      expect(dialog()?.textContent).toContain(UNSAVED_CHANGES_TITLE);
      expect(dialog()?.textContent).toContain(`Die Änderungen an ${editor.what} sind noch nicht gespeichert.`);

      await click(buttonByText(dialog()!, "Abbrechen"));
      expect(dialog()).toBeNull();
      expect(activePage()).toBe(editor.page);
      expect((await field(editor.titleLabel)).value).toBe("Geändert");

      // The page already shown drops nothing and asks nothing.
      await click(sidebarButton(editor.page));
      await settle(3);
      expect(dialog()).toBeNull();
      expect((await field(editor.titleLabel)).value).toBe("Geändert");

      await leaveForCustomers();
      await click(buttonByText(dialog()!, "Verwerfen"));
      await settle(5);
      expect(activePage()).toBe("Kunden");
      expect(await editor.storedTitle(), `${editor.page}: discarded`).not.toBe("Geändert");

      await openEditor(editor);
      expect((await field(editor.titleLabel)).value).not.toBe("Geändert");
      await typeInto(await field(editor.titleLabel), "Übernommen");
      await leaveForCustomers();
      await click(buttonByText(dialog()!, "Speichern"));
      await waitFor(() => activePage() === "Kunden");
      expect(await editor.storedTitle(), `${editor.page}: saved`).toBe("Übernommen");
    }
  }, 60000);

  it("stays with the editor's own message when its save refuses an unreadable entry", async () => {
    const editor = editors[0];
    await openEditor(editor);
    await typeInto(await field(editor.titleLabel), "Geändert");
    await typeInto(await field("Mehrwertsteuer (%)"), "neunzehn");
    await leaveForCustomers();
    await click(buttonByText(dialog()!, "Speichern"));
    await settle(5);
    expect(dialog()).toBeNull();
    expect(activePage()).toBe(editor.page);
    expect(root().querySelector(".error-box, [role='alert']")?.textContent ?? "").toMatch(/Mehrwertsteuer/);
    expect(await editor.storedTitle()).toBe("Flur");
  }, 60000);
});

describe("closing the window", () => {
  it("lets the host close at once when nothing is unsaved, and otherwise closes only after the user let go", async () => {
    const editor = editors[0];
    await openEditor(editor);
    const asked = (window as unknown as Record<string, () => boolean>)[MAY_CLOSE_FUNCTION];
    expect(asked()).toBe(true);
    await typeInto(await field(editor.titleLabel), "Geändert");

    const cases: [string, number][] = [
      ["Abbrechen", 0],
      ["Verwerfen", 1],
    ];
    for (const [button, closings] of cases) {
      const close = vi.fn(async () => {});
      let mayClose = true;
      await act(async () => {
        mayClose = mayCloseWindow(close);
      });
      expect(mayClose, button).toBe(false);
      expect(dialog()?.textContent).toContain(UNSAVED_CHANGES_TITLE);
      await click(buttonByText(dialog()!, button));
      await settle(2);
      expect(close, button).toHaveBeenCalledTimes(closings);
      expect((await field(editor.titleLabel)).value).toBe("Geändert");
    }
  }, 60000);
});
