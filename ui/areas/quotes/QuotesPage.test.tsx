// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { saveListReportPdf } from "../../documents/listReport";
import { deferred } from "../../test/deferred";
import { click, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { leaveAnswering } from "../../test/leavingHarness";
import { letBoxesScrollThemselves, scrollBox, sizeDrawnRows, typeThenScrollAway } from "../../test/listTableHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { STAMP, insertAddressRow, insertProjectRow, tableRows } from "../../test/repositoryFixtures";
import { listCustomers, type Customer } from "../customers/customers";
import { listProjects, type Project } from "../projects/projects";
import { requiredButton, requiredField } from "../services/pageTestSupport";
import { failStatement, customerRow, item, quote } from "./quoteFixtures";
import { listQuoteItems, replaceQuoteMeasurements, saveQuoteItems } from "./quoteItems";
import { listQuotes, saveQuote, type Quote } from "./quotes";
import { QuotesPage } from "./QuotesPage";
import { newMeasurementRow } from "./MeasurementModal";
import { materialSnapshotOf } from "./itemEditing";
import { material } from "../materials/materialFixtures";
import { saveDefaultDocumentTexts } from "./textBlocks";

vi.mock("../../documents/listReport", () => ({ printListReport: vi.fn(), saveListReportPdf: vi.fn() }));

const page = setUpPageTests({ listHeight: 40 * 60, clearMocks: true, beforeEachTest: () => vi.mocked(saveListReportPdf).mockResolvedValue(true) });

const root = () => page.view!.container;
const text = () => root().textContent ?? "";
const button = (label: string, scope: ParentNode = root()) => requiredButton(scope, label);
const field = (label: string) => requiredField(root(), label);
const editorOpen = () => root().querySelector(".quote-editor") !== null;
const optionTexts = (label: string) => [...(field(label) as unknown as HTMLSelectElement).options].map((option) => option.textContent);

let printed: [Quote, unknown[]][] = [];
let confirmAnswer = true;

interface Visit {
  customers?: Customer[];
  quoteFromProject?: (Project & { openRequestId: string }) | null;
  quoteToOpen?: (Quote & { openRequestId: string }) | null;
  // The page's own print options dialog instead of the recording handler.
  ownPrintDialog?: boolean;
}

async function visit({ customers, quoteFromProject = null, quoteToOpen = null, ownPrintDialog = false }: Visit = {}) {
  page.view?.unmount();
  printed = [];
  page.view = await render(
    <QuotesPage
      customers={customers ?? (await listCustomers())}
      standardVatRate={19}
      quoteFromProject={quoteFromProject}
      quoteToOpen={quoteToOpen}
      letterheadMode="digital"
      onOpenPrintOptions={ownPrintDialog ? undefined : (stored, items) => printed.push([stored, items])}
      confirm={() => confirmAnswer}
    />,
  );
  await settle(10);
}

async function openFromList(id: string) {
  await click(root().querySelector(`[data-quote-id="${id}"] [aria-label="Angebot öffnen"]`));
  await waitFor(() => editorOpen());
}

async function twoCustomersWithQuotes() {
  await customerRow("c-1", 10001, { last_name: "Muster" });
  await customerRow("c-2", 10002, { customer_type: "company", company: "Bau GmbH" });
  await saveQuote(quote("q-1", { quoteNumber: 1000, title: "Flur", status: "accepted" }));
  await saveQuote(quote("q-2", { quoteNumber: 1001, title: "Küche", customerId: "c-2", status: "draft" }));
  await saveQuote(quote("q-3", { quoteNumber: 1002, title: "Bad", status: "sent", validUntil: "2026-04-30" }));
}

describe("quotes page: list", () => {
  it("searches number, title, customer and status key, and prints the shown quotes ascending", async () => {
    await twoCustomersWithQuotes();
    await visit();
    expect(text()).toContain("3 Angebot(e)");
    const validUntil = (id: string) => root().querySelector(`[data-quote-id="${id}"]`)!.querySelectorAll("td")[4].textContent;
    expect([validUntil("q-3"), validUntil("q-1")]).toEqual(["2026-04-30", "—"]);
    const search = root().querySelector<HTMLInputElement>('input[type="search"]')!;
    const cases: [string, string[]][] = [
      ["accepted", ["q-1"]],
      ["Angenommen", []],
      ["bau gmbh", ["q-2"]],
      ["100", ["q-3", "q-2", "q-1"]],
      ["1002", ["q-3"]],
    ];
    for (const [needle, ids] of cases) {
      await typeInto(search, needle);
      expect([...root().querySelectorAll("[data-quote-id]")].map((row) => row.getAttribute("data-quote-id"))).toEqual(ids);
    }
    await typeInto(search, "a");
    await click(button("Liste drucken"));
    const dialog = root().querySelector('[aria-label="Angebotsliste drucken"]')!;
    await click(button("Als PDF speichern", dialog));
    await waitFor(() => dialog.textContent!.includes("Angebotsliste wurde als PDF gespeichert."));
    const [fileName, title, rows] = vi.mocked(saveListReportPdf).mock.calls[0];
    expect([fileName, title]).toEqual(["angebotsliste.pdf", "Angebotsliste"]);
    expect((rows as Quote[]).map((row) => row.quoteNumber)).toEqual([1000, 1001, 1002]);
  });

  it("deletes a quote after the confirmation, its items and measurement rows with it", async () => {
    await twoCustomersWithQuotes();
    await saveQuoteItems("q-1", [item("it-1")]);
    await replaceQuoteMeasurements("it-1", [newMeasurementRow("it-1", 0)]);
    await visit();
    confirmAnswer = false;
    await click(root().querySelector('[data-quote-id="q-1"] [aria-label="Angebot löschen"]'));
    expect((await listQuotes()).map((q) => q.id)).toContain("q-1");
    confirmAnswer = true;
    await click(root().querySelector('[data-quote-id="q-1"] [aria-label="Angebot löschen"]'));
    await waitFor(() => !root().querySelector('[data-quote-id="q-1"]'));
    expect(await tableRows("quote_items")).toEqual([]);
    expect(await tableRows("quote_measurements")).toEqual([]);
  });
});

describe("quotes page: a failed load", () => {
  // An empty list would tell the user there are no quotes at all.
  it.each([
    ["the quotes", "SELECT q.id, q.quote_number", "Angebote konnten nicht geladen werden: disk I/O error", []],
    ["the projects", "SELECT p.id, p.project_number", "Projekte konnten nicht geladen werden: disk I/O error", ["q-1", "q-2", "q-3"]],
  ])("of %s is named, not shown as an empty list", async (_case, prefix, message, shownAfterwards) => {
    await twoCustomersWithQuotes();
    vi.spyOn(console, "error").mockImplementation(() => {});
    failStatement(page.db!, prefix, "disk I/O error");
    await visit();
    expect(root().querySelector('[role="alert"]')?.textContent).toBe(message);
    const shown = [...root().querySelectorAll("[data-quote-id]")].map((row) => row.getAttribute("data-quote-id")).sort();
    expect(shown).toEqual(shownAfterwards);
    expect(text()).not.toContain("Noch keine Angebote vorhanden.");
  });
});

describe("quotes page: a new quote's number", () => {
  // The page's list can lag behind the file: still loading right after the
  // page opened, or written meanwhile by another road (a tender's quote).
  it("follows the stored quotes, not the list the page shows", async () => {
    await twoCustomersWithQuotes();
    await visit();
    await saveQuote(quote("q-9", { quoteNumber: 1006, title: "Treppenhaus" }));
    await click(button("Neues Angebot"));
    await waitFor(() => editorOpen());
    expect(text()).toContain("Angebot Nr. 1007");
  });
});

describe("quotes page: editor", () => {
  it("proposes 1000 twice without saving, refuses a blank title, stores an empty quote and keeps the editor open", async () => {
    await visit({ customers: [] });
    expect(text()).toContain("Noch keine Angebote vorhanden.");
    await click(button("Neues Angebot"));
    expect(text()).toContain("Bitte legen Sie zuerst mindestens einen Kunden an.");

    await customerRow();
    await saveDefaultDocumentTexts({ quoteHeaderText: "Sehr geehrte Damen und Herren,", quoteClosingText: "Mit freundlichen Grüßen" });
    await visit();
    for (let round = 0; round < 2; round++) {
      await click(button("Neues Angebot"));
      await waitFor(() => editorOpen());
      expect(text()).toContain("Angebot Nr. 1000");
      expect(root().querySelector("h1")!.textContent).toBe("Neues Angebot");
      await click(button("Schließen", root().querySelector(".quote-editor-footer")!));
    }
    await click(button("Neues Angebot"));
    await waitFor(() => editorOpen());
    expect(field("Kopftext").value).toBe("Sehr geehrte Damen und Herren,");
    expect(field("Mehrwertsteuer (%)").value).toBe("19");
    await typeInto(field("Bezeichnung"), "   ");
    await click(button("Angebot speichern"));
    expect(text()).toContain("Bitte geben Sie eine Angebotsbezeichnung ein.");
    expect(await listQuotes()).toEqual([]);

    await click(button("PDF / Drucken"));
    expect(text()).toContain("Bitte geben Sie zuerst eine Angebotsbezeichnung ein.");
    await typeInto(field("Bezeichnung"), "Renovierung Wohnzimmer");
    await click(button("PDF / Drucken"));
    expect(text()).toContain("Das Angebot enthält keine Positionen.");
    await click(button("Angebot speichern"));
    await waitFor(() => !text().includes("Das Angebot enthält keine Positionen."));
    expect(editorOpen()).toBe(true);
    expect((await listQuotes()).map((q) => [q.quoteNumber, q.title, q.vatRate])).toEqual([[1000, "Renovierung Wohnzimmer", 19]]);
    expect(root().querySelector("h1")!.textContent).toBe("Renovierung Wohnzimmer");
  });

  it("stays on the list when the editor is closed while its save still runs", async () => {
    await twoCustomersWithQuotes();
    await visit();
    await openFromList("q-2");
    const held = deferred<void>();
    page.db!.hook = async (command, args, next) => {
      const answer = await next();
      if (command === "plugin:sql|batch") await held.promise;
      return answer;
    };
    await click(button("Angebot speichern"));
    await click(button("Schließen", root().querySelector(".quote-editor-footer")!));
    expect(editorOpen()).toBe(false);
    held.resolve();
    await settle(10);
    expect(editorOpen()).toBe(false);
    expect(root().querySelector('[data-quote-id="q-2"]')).not.toBeNull();
  });

  it("clears project and site when the customer changes, offering only that customer's projects and sites", async () => {
    await twoCustomersWithQuotes();
    await insertAddressRow("a-site", "c-1", { kind: "site", street: "Gartenweg", house_number: "3", city: "Kassel" });
    await insertAddressRow("a-other", "c-1", { kind: "other", label: "Lager" });
    await insertAddressRow("a-bill", "c-1", { kind: "billing", label: "Rechnung" });
    await insertProjectRow("p-1", 7, "c-1", { title: "Umbau" });
    await insertProjectRow("p-2", 8, "c-2", { title: "Halle" });
    await visit();
    await openFromList("q-1");
    expect(optionTexts("Kunde")).toEqual(["Erika Muster", "Bau GmbH"]);
    await waitFor(() => optionTexts("Baustelle").length === 3);
    expect(optionTexts("Baustelle")).toEqual(["Keine / Kundenadresse", "Gartenweg 3, Kassel", "Lager"]);
    expect(optionTexts("Projekt")).toEqual(["Ohne Projekt", "7 – Umbau"]);
    await typeInto(field("Projekt"), "p-1");
    await typeInto(field("Baustelle"), "a-site");
    await typeInto(field("Kunde"), "c-2");
    expect(field("Projekt").value).toBe("");
    expect(field("Baustelle").value).toBe("");
    expect(optionTexts("Projekt")).toEqual(["Ohne Projekt", "8 – Halle"]);
    await waitFor(() => optionTexts("Baustelle").length === 1);
  });

  it("moves a project's link to the quote saved with it, and shows it as linked when reopened", async () => {
    await twoCustomersWithQuotes();
    await insertProjectRow("p-1", 7, "c-1", { title: "Umbau", quote_id: "q-1" });
    await visit();
    await openFromList("q-3");
    expect(field("Projekt").value).toBe("");
    await typeInto(field("Projekt"), "p-1");
    await click(button("Angebot speichern"));
    await waitFor(() => !root().querySelector(".quote-editor-footer button[disabled]"));
    expect((await listProjects()).map((project) => project.quoteId)).toEqual(["q-3"]);
    await click(button("Schließen", root().querySelector(".quote-editor-footer")!));
    await openFromList("q-3");
    expect(field("Projekt").value).toBe("p-1");
  });

  // These storing actions store the quote without the project step: the
  // project chosen meanwhile is still unstored, and closing must ask.
  it.each([
    ["Aufmaß übernehmen", async () => {
      await click(button("Aufmaß / Massenberechnung"));
      await click(button("Aufmaß übernehmen"));
      await waitFor(() => text().includes("Aufmaß übernommen"));
    }],
    ["PDF / Drucken", async () => {
      await click(button("PDF / Drucken"));
      await waitFor(() => printed.length === 1);
    }],
    ["In Rechnung umwandeln", async () => {
      confirmAnswer = true;
      await click(button("In Rechnung umwandeln"));
      await waitFor(() => text().includes("wurde aus Angebot Nr. 1002 erstellt."));
    }],
  ] as const)("keeps a project chosen before %s as an unsaved change", async (_action, store) => {
    await twoCustomersWithQuotes();
    await saveQuoteItems("q-3", [item("it-1")]);
    await insertProjectRow("p-1", 7, "c-1", { title: "Umbau" });
    await visit();
    await openFromList("q-3");
    await typeInto(field("Projekt"), "p-1");
    await store();
    expect((await listProjects()).map((project) => project.quoteId)).toEqual([null]);
    await click(button("Schließen", root().querySelector(".quote-editor-footer")!));
    await waitFor(() => text().includes("Ungespeicherte Änderungen"));
    expect(editorOpen()).toBe(true);
  });

  it("stores quote and renumbered items before handing them to the print options; a failing store hands nothing", async () => {
    await twoCustomersWithQuotes();
    await saveQuoteItems("q-1", [item("b", { position: 4 }), item("a", { position: 9, itemType: "text", quantity: 0 })]);
    await visit();
    await openFromList("q-1");
    await click(button("Position"));
    failStatement(page.db!, "INSERT INTO quote_items", "disk I/O error");
    await click(button("PDF / Drucken"));
    await waitFor(() => text().includes("disk I/O error"));
    expect(printed).toEqual([]);

    await click(button("PDF / Drucken"));
    await waitFor(() => printed.length === 1);
    const [stored, items] = printed[0];
    expect(stored.id).toBe("q-1");
    expect(stored.updatedAt).not.toBe(STAMP);
    expect((items as { id: string; position: number; quoteId: string }[]).map((entry) => [entry.position, entry.quoteId])).toEqual([
      [1, "q-1"],
      [2, "q-1"],
      [3, "q-1"],
    ]);
    expect((await listQuoteItems("q-1")).map((entry) => entry.id)).toEqual((items as { id: string }[]).map((entry) => entry.id));

    // From the list: the stored quote with its stored items.
    await click(button("Schließen", root().querySelector(".quote-editor-footer")!));
    await click(root().querySelector('[data-quote-id="q-1"] [aria-label="PDF / Drucken"]'));
    await waitFor(() => printed.length === 2);
    expect(printed[1][1]).toHaveLength(3);
  });

  it("opens its own print options dialog, whose refusals land in the page's error box", async () => {
    await twoCustomersWithQuotes();
    await visit({ ownPrintDialog: true });
    await click(root().querySelector('[data-quote-id="q-2"] [aria-label="PDF / Drucken"]'));
    await waitFor(() => root().querySelector(".print-options-modal") !== null);
    expect(root().querySelector("#print-options-title")?.textContent).toBe("Druckoptionen");
    await click(button("PDF erstellen", root().querySelector(".print-options-modal")!));
    await waitFor(() => text().includes("Das Angebot enthält keine gespeicherten Positionen."));
    await click(button("Abbrechen", root().querySelector(".print-options-modal")!));
    await waitFor(() => root().querySelector(".print-options-modal") === null);
    expect(printed).toEqual([]);
  });

  it("converts after the confirmation into a draft invoice, keeps the status and then shows the invoice's number", async () => {
    await twoCustomersWithQuotes();
    await saveQuoteItems("q-1", [item("b", { quantity: 2, unitPrice: 10 })]);
    await visit();
    await openFromList("q-1");
    confirmAnswer = false;
    await click(button("In Rechnung umwandeln"));
    expect(await tableRows("invoices")).toEqual([]);
    confirmAnswer = true;
    await click(button("In Rechnung umwandeln"));
    await waitFor(() => text().includes("wurde aus Angebot Nr. 1000 erstellt."));
    const [invoice] = await tableRows("invoices");
    expect(text()).toContain(`Rechnungsentwurf Nr. ${invoice.invoice_number} wurde aus Angebot Nr. 1000 erstellt.`);
    expect(text()).toContain(`Bereits in Rechnung Nr. ${invoice.invoice_number} übernommen`);
    expect((await listQuotes()).find((q) => q.id === "q-1")!.status).toBe("accepted");

    // A second conversion is refused by the invoicing side.
    await click(button("Schließen", root().querySelector(".quote-editor-footer")!));
    await openFromList("q-1");
    expect(text()).toContain(`Bereits in Rechnung Nr. ${invoice.invoice_number} übernommen`);
    expect(() => button("In Rechnung umwandeln")).toThrow();
  });
});

describe("quotes page: an entry in a row scrolled out of the item box", () => {
  // The item box draws only the rows near its view; what a row's field could
  // not read stays with the quote while the row is away.
  it.each([
    ["„Angebot speichern“", () => click(button("Angebot speichern"))],
    ["„Speichern“ of the question before leaving", async () => expect((await leaveAnswering(root(), "Speichern")).mayLeave).toBe(false)],
  ])("is refused by %s, and the row comes back into view with it", async (_action, press) => {
    const ITEMS = 60;
    const ROW = 120;
    await customerRow();
    await saveQuote(quote("q-1", { title: "Fassade" }));
    await saveQuoteItems("q-1", Array.from({ length: ITEMS }, (_, i) => item(`p${i + 1}`, { position: i + 1, quantity: 2 })));
    sizeDrawnRows(ROW, (element) => element.tagName === "TBODY" && element.dataset.index !== undefined);
    letBoxesScrollThemselves();
    await visit();
    await openFromList("q-1");
    const quantity = () => root().querySelector<HTMLInputElement>('[data-item-id="p1"] [aria-label="Menge"]');
    const problem = "„Menge“ ist keine gültige Zahl: „ca. 15“.";
    await typeThenScrollAway(root().querySelector(".document-items-scroll")!, quantity, "ca. 15", problem, ITEMS * ROW);

    await press();
    expect([...root().querySelectorAll(".error-box")].map((box) => box.textContent)).toEqual([`Position 1: ${problem}`]);
    expect((await listQuoteItems("q-1")).map((stored) => stored.quantity)).toEqual(Array(ITEMS).fill(2));
    await waitFor(() => quantity());
    expect(quantity()!.value).toBe("ca. 15");
    expect(document.activeElement).toBe(quantity());
    expect(editorOpen()).toBe(true);
  });

  // Scrolled to position 32, the entry of position 38 stands near the box's
  // lower edge: the refusal names its position, counted among positions
  // only, and the field is brought wholly into view with its message.
  it("is named by its position, and its field comes into view together with its message", async () => {
    const ITEMS = 62;
    const ROW = 120;
    await customerRow();
    await saveQuote(quote("q-1", { title: "Fassade" }));
    const positions = Array.from({ length: ITEMS }, (_, i) => item(`p${i + 1}`, { position: i + 2, quantity: 2 }));
    await saveQuoteItems("q-1", [item("t", { position: 1, itemType: "text", description: "Vorbemerkung" }), ...positions]);
    sizeDrawnRows(ROW, (element) => element.tagName === "TBODY" && element.dataset.index !== undefined);
    letBoxesScrollThemselves();
    const scrolledTo: { element: Element; options: unknown }[] = [];
    const withoutScroll = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element, options?: unknown) {
      scrolledTo.push({ element: this, options });
    } as Element["scrollIntoView"];
    try {
      await visit();
      await openFromList("q-1");
      const box = root().querySelector(".document-items-scroll")!;
      const quantity = () => root().querySelector<HTMLInputElement>('[data-item-id="p38"] [aria-label="Menge"]');
      await scrollBox(box, 32 * ROW);
      await typeInto(quantity()!, "12,5x");
      await click(button("Angebot speichern"));

      const problem = "„Menge“ ist keine gültige Zahl: „12,5x“.";
      expect([...root().querySelectorAll(".error-box")].map((entry) => entry.textContent)).toEqual([`Position 38: ${problem}`]);
      expect(document.activeElement).toBe(quantity());
      const message = quantity()!.parentElement!.querySelector(".field-problem");
      expect(message?.textContent).toBe(problem);
      await waitFor(() => scrolledTo.length > 0);
      const shown = scrolledTo.at(-1);
      expect(shown?.options).toMatchObject({ block: "nearest" });
      expect([shown?.element.contains(quantity()), shown?.element.contains(message ?? null)]).toEqual([true, true]);
    } finally {
      Element.prototype.scrollIntoView = withoutScroll;
    }
  });
});

describe("quotes page: a refused entry of a closed material panel", () => {
  // "ca. 15" left in „Einkaufspreis“ and the panel closed: the quote keeps
  // neither the earlier price nor a calculation from it.
  it("is refused by „Angebot speichern“, and the panel opens again with it", async () => {
    await customerRow();
    await saveQuote(quote("q-1", { title: "Fassade" }));
    const snapshot = materialSnapshotOf(material("m1", { name: "Lasur", purchasePrice: 8, calculatedSalePrice: 9 }));
    await saveQuoteItems("q-1", [item("m", { unitPrice: 9, materialSnapshot: snapshot })]);
    await visit();
    await openFromList("q-1");
    const panel = () => root().querySelector<HTMLElement>('[aria-label="Material kalkulieren"]');
    await click(button("Material kalkulieren"));
    await typeInto(requiredField(panel()!, "Einkaufspreis"), "ca. 15");
    await click(button("Schließen", panel()!));
    await settle(1);
    expect(panel()).toBeNull();

    await click(button("Angebot speichern"));
    const problem = "Position 1: „Einkaufspreis“ ist keine gültige Zahl: „ca. 15“.";
    expect([...root().querySelectorAll(".error-box")].map((box) => box.textContent)).toEqual([problem]);
    await waitFor(() => panel());
    expect(requiredField(panel()!, "Einkaufspreis").value).toBe("ca. 15");
    expect(document.activeElement).toBe(requiredField(panel()!, "Einkaufspreis"));
    const [stored] = await listQuoteItems("q-1");
    expect([stored.unitPrice, stored.materialSnapshot?.purchasePrice, stored.updatedAt]).toEqual([9, 8, STAMP]);
  });
});

describe("quotes page: requests of other pages", () => {
  it("prepares one quote per request however often the page is shown, and honours a second click", async () => {
    await customerRow();
    await insertAddressRow("a-site", "c-1", { kind: "site", label: "Baustelle Nord" });
    await insertProjectRow("p-1", 7, "c-1", { title: "Umbau", description: "Altbau", site_address_id: "a-site" });
    const [project] = await listProjects();
    const request = { ...project, openRequestId: crypto.randomUUID() };
    await visit({ quoteFromProject: request });
    await waitFor(() => editorOpen());
    expect(field("Bezeichnung").value).toBe("Umbau");
    expect(field("Projekt").value).toBe("p-1");
    await waitFor(() => field("Baustelle").value === "a-site");
    await click(button("Angebot speichern"));
    await waitFor(async () => (await listQuotes()).length === 1);

    for (let again = 0; again < 2; again++) {
      await visit({ quoteFromProject: request });
      expect(editorOpen()).toBe(false);
    }
    expect(await listQuotes()).toHaveLength(1);

    // The project names its quote now: a new click opens that one.
    const [linked] = await listProjects();
    await visit({ quoteFromProject: { ...linked, openRequestId: crypto.randomUUID() } });
    await waitFor(() => editorOpen());
    expect(text()).toContain("Angebot Nr. 1000");
    expect(field("Bezeichnung").value).toBe("Umbau");

    const missing = { ...linked, quoteId: "gone", openRequestId: crypto.randomUUID() };
    await visit({ quoteFromProject: missing });
    await waitFor(() => text().includes("Das mit dem Projekt verknüpfte Angebot wurde nicht gefunden."));
  });

  it("opens a quote asked for by another page once, with its linked project and items", async () => {
    await twoCustomersWithQuotes();
    await insertProjectRow("p-1", 7, "c-1", { quote_id: "q-3" });
    await saveQuoteItems("q-3", [item("x", { description: "Decke" })]);
    const [stored] = (await listQuotes()).filter((q) => q.id === "q-3");
    const request = { ...stored, openRequestId: crypto.randomUUID() };
    await visit({ quoteToOpen: request });
    await waitFor(() => editorOpen());
    expect(field("Projekt").value).toBe("p-1");
    expect(root().querySelector<HTMLTextAreaElement>('[data-item-id="x"] textarea')!.value).toBe("Decke");
    await visit({ quoteToOpen: request });
    expect(editorOpen()).toBe(false);
  });
});
