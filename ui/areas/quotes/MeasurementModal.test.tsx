// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { click, render, settle, typeInto, typeKeys, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { tableRows } from "../../test/repositoryFixtures";
import { requiredButton, requiredField } from "../services/pageTestSupport";
import { quoteDocumentKind, type DocumentKind } from "./documentKind";
import { invoiceDocumentKind, pendingInvoiceKind } from "../invoices/invoiceDocumentKind";
import type { DocumentItem } from "./documentItems";
import { createFieldProblems, type FieldProblems } from "../../components/fieldProblems";
import { MeasurementModal, measurementResultText, type MeasurementTakeOver } from "./MeasurementModal";
import { customerRow, failStatement, item, quote } from "./quoteFixtures";
import { listQuoteItems, listQuoteMeasurements, saveQuoteItems, type QuoteItem } from "./quoteItems";
import { listQuotes, saveQuote, type Quote } from "./quotes";

const page = setUpPageTests();

const dialog = () => page.view!.container.querySelector('[role="dialog"]')!;
const text = () => dialog().textContent ?? "";
const rowsShown = () => [...dialog().querySelectorAll<HTMLElement>(".measurement-row")];

interface Opened {
  applied: ReturnType<typeof vi.fn<(takeOver: MeasurementTakeOver<Quote, QuoteItem>, info: string) => void>>;
  errors: string[];
  closed: ReturnType<typeof vi.fn>;
}

async function open(
  document: Quote,
  items: DocumentItem[],
  measured: DocumentItem,
  kind: DocumentKind = quoteDocumentKind,
  formProblems?: FieldProblems,
): Promise<Opened> {
  const opened: Opened = { applied: vi.fn(), errors: [], closed: vi.fn() };
  page.view?.unmount();
  page.view = await render(
    <MeasurementModal
      kind={kind as typeof quoteDocumentKind}
      document={document}
      items={items}
      item={measured}
      formProblems={formProblems}
      onApplied={opened.applied}
      onError={(message) => opened.errors.push(message)}
      onClose={opened.closed}
    />,
  );
  await settle();
  return opened;
}

async function addRow(fields: { type?: string; length?: string; width?: string; height?: string; sign?: string; formula?: string }) {
  await click(requiredButton(dialog(), "Aufmaßzeile"));
  const row = rowsShown().at(-1)!;
  if (fields.type) await typeInto(requiredField(row, "Berechnung"), fields.type);
  if (fields.length) await typeInto(requiredField(row, "Länge"), fields.length);
  if (fields.width) await typeInto(requiredField(row, "Breite"), fields.width);
  if (fields.height) await typeInto(requiredField(row, "Höhe"), fields.height);
  if (fields.sign) await typeInto(requiredField(row, "+ / -"), fields.sign);
  if (fields.formula) await typeInto(requiredField(row, "Freie Formel"), fields.formula);
}

describe("measurement dialog", () => {
  it("takes an area less a door over: quote, items and rows in one write, and names the quantity", async () => {
    await customerRow();
    const head = quote("q-1", { title: "" });
    const items = [item("text", { itemType: "text", description: "Wohnzimmer", quantity: 0, position: 4 }), item("wall", { position: 9, quantity: 3 })];
    const opened = await open(head, items, items[1]);
    expect(text()).toContain("Position 9 – Position wall");
    expect(text()).toContain("Noch keine Aufmaßzeilen vorhanden.");

    await addRow({ length: "5", width: "2.5" });
    await addRow({ type: "wall", length: "1.01", height: "2.01", sign: "-1" });
    const door = rowsShown()[1];
    expect(requiredField(door, "Breite").disabled).toBe(true);
    expect(requiredField(door, "Höhe").disabled).toBe(false);
    expect(rowsShown().map((row) => row.querySelector(".measurement-result strong")!.textContent)).toEqual(["12,500", "-2,030"]);
    expect(dialog().querySelector(".measurement-sum")!.textContent).toBe("Aufmaßsumme10,470 m²");

    const before = page.db!.calls.length;
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await waitFor(() => opened.applied.mock.calls.length > 0);
    const [takeOver, info] = opened.applied.mock.calls[0];
    expect(info).toBe("Aufmaß übernommen: 10,47 m²");
    expect(takeOver.quantity).toBe(10.47);

    // A quote without title is stored all the same: the take-over checks nothing.
    expect((await listQuotes()).map((q) => q.id)).toEqual(["q-1"]);
    const stored = await listQuoteItems("q-1");
    expect(stored.map((entry) => [entry.id, entry.position, entry.quantity])).toEqual([["text", 1, 0], ["wall", 2, 10.47]]);
    expect(takeOver.items.map((entry) => entry.position)).toEqual([1, 2]);
    const rows = await listQuoteMeasurements("wall");
    expect(rows.map((row) => [row.sortOrder, row.calculationType, row.sign, row.result])).toEqual([[1, "area", 1, 12.5], [2, "wall", -1, -2.03]]);

    // One transaction: the quote is never stored without its items and rows.
    const writes = page.db!.calls.slice(before).map((call) => JSON.stringify(call.args)).filter((args) => /INSERT INTO quote/.test(args));
    expect(writes).toHaveLength(1);
    expect([...writes[0].matchAll(/INSERT INTO (quotes|quote_items|quote_measurements)\b/g)].map((match) => match[1])).toEqual([
      "quotes",
      "quote_items",
      "quote_measurements",
    ]);
  });

  it("names an unreadable formula on its row and counts it 0; an unreadable length holds the take-over", async () => {
    await customerRow();
    const head = quote("q-1");
    const measured = item("it-1");
    const opened = await open(head, [measured], measured);
    await addRow({ length: "4,25", width: "2" });
    for (const formula of ["2*(3", "abc", "1/0", "Wand: 2*3\nTür: 1,5*"]) await addRow({ type: "formula", formula });
    const problemsShown = rowsShown().map((row) => row.querySelector(".measurement-formula .field-problem")?.textContent ?? null);
    expect(problemsShown).toEqual([
      null,
      "Formel nicht lesbar (Klammer fehlt); die Zeile zählt mit 0.",
      "Formel nicht lesbar (Ungültige Zeichen); die Zeile zählt mit 0.",
      "Formel nicht lesbar (Division durch 0); die Zeile zählt mit 0.",
      "Formel nicht lesbar (Zeile 2: Zahl erwartet); die Zeile zählt mit 0.",
    ]);
    expect(dialog().querySelector(".measurement-sum")!.textContent).toBe("Aufmaßsumme8,500 m²");

    await typeInto(requiredField(rowsShown()[0], "Länge"), "4,2x");
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    expect(dialog().querySelector(".error-box")!.textContent).toBe("„Länge“ ist keine gültige Zahl: „4,2x“.");
    expect(opened.applied).not.toHaveBeenCalled();
    expect(await listQuoteMeasurements("it-1")).toEqual([]);
  });

  // Typed a key at a time, an entry refused at its last key leaves the row
  // with the value of the text before it.
  it("counts no row whose field holds a refused text: no result, the sum without it and a note naming it", async () => {
    await customerRow();
    const head = quote("q-1");
    const measured = item("it-1");
    const opened = await open(head, [measured], measured);
    for (const [length, width] of [["3", "2"], ["12,5x", "2"], ["2.500", "4"]]) {
      await addRow({});
      const row = rowsShown().at(-1)!;
      await typeKeys(requiredField(row, "Länge"), length);
      await typeKeys(requiredField(row, "Breite"), width);
    }
    const results = () => rowsShown().map((row) => row.querySelector(".measurement-result strong")!.textContent);
    const note = () => dialog().querySelector(".totals-incomplete")?.textContent ?? null;
    const sum = () => dialog().querySelector(".measurement-sum")!.textContent;
    expect(rowsShown().map((row) => row.querySelector(".field-problem")?.textContent)).toEqual([
      undefined,
      "„Länge“ ist keine gültige Zahl: „12,5x“.",
      "„Länge“: „2.500“ ist nicht eindeutig. Bitte „2,5“ oder „2500“ schreiben.",
    ]);
    expect(results()).toEqual(["6,000", "—", "—"]);
    expect(sum()).toBe("Aufmaßsumme6,000 m²");
    expect(note()).toBe("Summen unvollständig: „Länge“ in Aufmaßzeile 2 ist nicht lesbar.");

    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    expect(dialog().querySelector(".error-box")!.textContent).toBe("„Länge“ ist keine gültige Zahl: „12,5x“.");
    expect(document.activeElement).toBe(requiredField(rowsShown()[1], "Länge"));
    expect(opened.applied).not.toHaveBeenCalled();

    await typeInto(requiredField(rowsShown()[1], "Länge"), "12,5");
    expect(results()).toEqual(["6,000", "25,000", "—"]);
    expect(sum()).toBe("Aufmaßsumme31,000 m²");
    expect(note()).toBe("Summen unvollständig: „Länge“ in Aufmaßzeile 3 ist nicht lesbar.");

    await typeInto(requiredField(rowsShown()[2], "Länge"), "2500");
    expect(results()).toEqual(["6,000", "25,000", "10.000,000"]);
    expect(sum()).toBe("Aufmaßsumme10.031,000 m²");
    expect(note()).toBeNull();
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await waitFor(() => opened.applied.mock.calls.length === 1);
    expect(opened.applied.mock.calls[0][0].quantity).toBe(10031);
  });

  // Höhe typed on a wall, then the row turned into an area: the area reads
  // Länge, Breite and Faktor only, so the unread Höhe holds nothing back, and
  // what it could not read is not stored as the value it stood on.
  it.each<[string, DocumentKind]>([
    ["quote", quoteDocumentKind],
    ["invoice", pendingInvoiceKind(new Map(), () => {}) as unknown as DocumentKind],
  ])("counts and takes over a row whose unread field holds a refused text (%s)", async (_kind, kind) => {
    await customerRow();
    const head = quote("q-1");
    const measured = item("it-1");
    const opened = await open(head, [measured], measured, kind);
    await addRow({ type: "wall" });
    const row = () => rowsShown()[0];
    await typeKeys(requiredField(row(), "Länge"), "4");
    await typeKeys(requiredField(row(), "Höhe"), "2,5x");
    expect(row().querySelector(".measurement-result strong")!.textContent).toBe("—");
    await typeInto(requiredField(row(), "Berechnung"), "area");
    await typeKeys(requiredField(row(), "Breite"), "3");
    expect(requiredField(row(), "Höhe").disabled).toBe(true);
    expect(row().querySelector(".measurement-result strong")!.textContent).toBe("12,000");
    expect(dialog().querySelector(".measurement-sum")!.textContent).toBe("Aufmaßsumme12,000 m²");
    expect(dialog().querySelector(".totals-incomplete")).toBeNull();

    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await waitFor(() => opened.applied.mock.calls.length === 1);
    expect(dialog().querySelector(".error-box")).toBeNull();
    const takeOver = opened.applied.mock.calls[0][0];
    expect(takeOver.quantity).toBe(12);
    expect(takeOver.rows.map(({ calculationType, length, width, height, result }) => ({ calculationType, length, width, height, result }))).toEqual([
      { calculationType: "area", length: 4, width: 3, height: 0, result: 12 },
    ]);
  });

  // A refused entry belongs to the field only while the row reads it: turned
  // into a type that does not, the field shows nothing, the box and the sums
  // name nothing and the take-over stores 0 for it; turned back, the typed
  // text and its refusal are there again. The quote keeps Länge open on a
  // piece row, the invoice closes it: neither shows nor blocks.
  const unreadFields = {
    Höhe: {
      key: "height",
      readingType: "wall",
      notReadingType: "area",
      typed: "12.000",
      refusal: "„Höhe“: „12.000“ ist nicht eindeutig. Bitte „12“ oder „12000“ schreiben.",
      width: "3",
      quantity: 12,
    },
    Länge: { key: "length", readingType: "length", notReadingType: "piece", typed: "2,5x", refusal: "„Länge“ ist keine gültige Zahl: „2,5x“.", width: null, quantity: 1 },
  } as const;
  it.each<["quote" | "invoice", keyof typeof unreadFields]>([
    ["quote", "Höhe"],
    ["invoice", "Höhe"],
    ["quote", "Länge"],
    ["invoice", "Länge"],
  ])("drops and brings back the refusal of a field the row stops and starts reading (%s, %s)", async (documentType, label) => {
    const { key, readingType, notReadingType, typed, refusal, width, quantity } = unreadFields[label];
    const kind = documentType === "quote" ? quoteDocumentKind : (pendingInvoiceKind(new Map(), () => {}) as unknown as DocumentKind);
    await customerRow();
    const head = quote("q-1");
    const measured = item("it-1");
    const opened = await open(head, [measured], measured, kind);
    await addRow({ type: readingType, length: "4" });
    const row = () => rowsShown()[0];
    const field = () => requiredField(row(), label);
    const fieldProblem = () => field().parentElement!.querySelector(".field-problem")?.textContent ?? null;
    const box = () => dialog().querySelector(".error-box")?.textContent ?? null;
    const note = () => dialog().querySelector(".totals-incomplete")?.textContent ?? null;
    await typeKeys(field(), typed);
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    expect(box()).toBe(refusal);

    await typeInto(requiredField(row(), "Berechnung"), notReadingType);
    if (width) await typeKeys(requiredField(row(), "Breite"), width);
    expect([field().value, fieldProblem(), field().getAttribute("aria-invalid"), box(), note()]).toEqual([typed, null, null, null, null]);
    expect(row().querySelector(".measurement-result strong")!.textContent).toBe(measurementResultText(quantity));

    await typeInto(requiredField(row(), "Berechnung"), readingType);
    expect([field().value, fieldProblem(), note()]).toEqual([typed, refusal, `Summen unvollständig: „${label}“ in Aufmaßzeile 1 ist nicht lesbar.`]);
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    expect(box()).toBe(refusal);
    expect(document.activeElement).toBe(field());
    expect(opened.applied).not.toHaveBeenCalled();

    await typeInto(requiredField(row(), "Berechnung"), notReadingType);
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await waitFor(() => opened.applied.mock.calls.length === 1);
    const takeOver = opened.applied.mock.calls[0][0];
    expect(takeOver.quantity).toBe(quantity);
    expect(takeOver.rows[0][key]).toBe(0);
    if (documentType === "quote") {
      expect((await listQuoteMeasurements("it-1")).map((stored) => [stored.result, stored[key]])).toEqual([[quantity, 0]]);
    }
  });

  // Two refusals typed from the foot up: the take-over, its box and the sums
  // note name the upper one, and a mended field's refusal leaves at once.
  it("names and focuses the first refused field in the dialog's order and drops its refusal once mended", async () => {
    await customerRow();
    const head = quote("q-1");
    const measured = item("it-1");
    await open(head, [measured], measured);
    await addRow({ length: "2", width: "2" });
    await addRow({ length: "3", width: "3" });
    await typeKeys(requiredField(rowsShown()[1], "Breite"), "3x");
    await typeKeys(requiredField(rowsShown()[0], "Länge"), "2O");
    const box = () => dialog().querySelector(".error-box")?.textContent ?? null;
    const note = () => dialog().querySelector(".totals-incomplete")?.textContent ?? null;
    expect(note()).toBe("Summen unvollständig: „Länge“ in Aufmaßzeile 1 ist nicht lesbar.");

    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    expect(box()).toBe("„Länge“ ist keine gültige Zahl: „2O“.");
    expect(document.activeElement).toBe(requiredField(rowsShown()[0], "Länge"));

    await typeInto(requiredField(rowsShown()[0], "Länge"), "2");
    expect(box()).toBeNull();
    expect(note()).toBe("Summen unvollständig: „Breite“ in Aufmaßzeile 2 ist nicht lesbar.");
  });

  // The take-over stores the whole document: another position's entry the
  // form still shows as typed must not be stored as its last readable value.
  it("refuses the take-over while the document's form holds an unreadable entry, storing nothing", async () => {
    await customerRow();
    const head = quote("q-1");
    const measured = item("it-1");
    const formProblems = createFieldProblems();
    formProblems.report("it-2 Menge", "„Menge“ ist keine gültige Zahl: „12,5x“.");
    const opened = await open(head, [measured, item("it-2")], measured, quoteDocumentKind, formProblems);
    await addRow({ length: "4", width: "2" });
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    expect(dialog().querySelector(".error-box")!.textContent).toBe("„Menge“ ist keine gültige Zahl: „12,5x“.");
    expect(opened.applied).not.toHaveBeenCalled();
    expect(await listQuoteMeasurements("it-1")).toEqual([]);
    expect(await listQuotes()).toEqual([]);

    formProblems.report("it-2 Menge", null);
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await waitFor(() => opened.applied.mock.calls.length === 1);
    expect(await listQuoteMeasurements("it-1")).toHaveLength(1);
  });

  // The sum becomes the position's quantity, so it keeps to what the
  // quantity field and the document's amount limit allow.
  it("refuses a sum below 0 or a position beyond the amount limit, storing nothing", async () => {
    const cases: [Parameters<typeof addRow>[0], string][] = [
      [{ length: "2", width: "1,5", sign: "-1" }, "Die Aufmaßsumme darf nicht negativ sein (-3,000 m²)."],
      [{ length: "999.999.999", width: "1000" }, "Position 1: Der Gesamtbetrag ist zu groß (höchstens 999.999.999,99\u00a0€)."],
    ];
    await customerRow();
    const head = quote("q-1");
    await saveQuote(head);
    const measured = item("it-1", { quantity: 7 });
    await saveQuoteItems("q-1", [measured]);
    for (const [row, message] of cases) {
      const opened = await open(head, [measured], measured);
      await addRow(row);
      await click(requiredButton(dialog(), "Aufmaß übernehmen"));
      await waitFor(() => dialog().querySelector(".error-box") !== null);
      expect(dialog().querySelector(".error-box")!.textContent).toBe(message);
      expect(opened.applied).not.toHaveBeenCalled();
      expect((await listQuoteItems("q-1")).map((entry) => entry.quantity)).toEqual([7]);
      expect(await listQuoteMeasurements("it-1")).toEqual([]);
    }
  });

  it("keeps the dialog and its rows when storing the rows fails, with the stored rows untouched", async () => {
    await customerRow();
    const head = quote("q-1");
    await saveQuote(head);
    const measured = item("it-1");
    await saveQuoteItems("q-1", [measured]);
    let opened = await open(head, [measured], measured);
    await addRow({ type: "formula", formula: "Wand Nord: 3,45*2,60" });
    expect(rowsShown()[0].querySelector(".measurement-result strong")!.textContent).toBe("8,970");
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await waitFor(() => opened.applied.mock.calls.length > 0);

    opened = await open(head, [measured], measured);
    await waitFor(() => rowsShown().length === 1);
    await addRow({ length: "2" });
    failStatement(page.db!, "INSERT INTO quote_measurements");
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await waitFor(() => opened.errors.includes("database or disk is full"));
    expect(opened.applied).not.toHaveBeenCalled();
    expect(rowsShown()).toHaveLength(2);
    expect(dialog().querySelector('[role="alert"]')!.textContent).toBe("database or disk is full");
    expect((await listQuoteMeasurements("it-1")).map((row) => row.result)).toEqual([8.97]);
  });

  // The take-over replaces the stored rows with the shown ones: until the
  // stored rows are shown, it would delete them and set the quantity to 0.
  it("offers no take-over while the stored rows are loading or could not be read, keeping them", async () => {
    await customerRow();
    const head = quote("q-1");
    await saveQuote(head);
    const measured = item("it-1", { quantity: 5 });
    await saveQuoteItems("q-1", [measured]);
    let opened = await open(head, [measured], measured);
    await addRow({ type: "length", length: "5" });
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await waitFor(() => opened.applied.mock.calls.length > 0);

    failStatement(page.db!, "SELECT id, quote_item_id", "disk I/O error");
    opened = await open(head, [measured], measured);
    await waitFor(() => dialog().querySelector(".error-box") !== null);
    expect(dialog().querySelector(".error-box")!.textContent).toBe("Aufmaßzeilen konnten nicht geladen werden: disk I/O error");
    expect(text()).not.toContain("Noch keine Aufmaßzeilen vorhanden.");
    expect(requiredButton(dialog(), "Aufmaßzeile").disabled).toBe(true);
    expect(requiredButton(dialog(), "Aufmaß übernehmen").disabled).toBe(true);
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await settle();

    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    page.db!.hook = async (command, args, next) => {
      if ((args as { query?: string }).query?.startsWith("SELECT id, quote_item_id")) await held;
      return next();
    };
    opened = await open(head, [measured], measured);
    expect(requiredButton(dialog(), "Aufmaß übernehmen").disabled).toBe(true);
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    release();
    await waitFor(() => rowsShown().length === 1);
    page.db!.hook = null;
    expect(requiredButton(dialog(), "Aufmaß übernehmen").disabled).toBe(false);

    expect(opened.applied).not.toHaveBeenCalled();
    expect((await listQuoteMeasurements("it-1")).map((row) => row.result)).toEqual([5]);
    expect((await listQuoteItems("q-1"))[0].quantity).toBe(5);
  });

  it("drops changes on Abbrechen, and a take-over without rows sets 0 and deletes the stored rows", async () => {
    await customerRow();
    const head = quote("q-1");
    await saveQuote(head);
    const measured = item("it-1", { quantity: 7 });
    await saveQuoteItems("q-1", [measured]);
    let opened = await open(head, [measured], measured);
    await addRow({ type: "piece" });
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await waitFor(() => opened.applied.mock.calls.length > 0);
    expect(opened.applied.mock.calls[0][1]).toBe("Aufmaß übernommen: 1 m²");

    opened = await open(head, [measured], measured);
    await waitFor(() => rowsShown().length === 1);
    await addRow({ length: "4" });
    await click(requiredButton(dialog(), "Abbrechen"));
    expect(opened.closed).toHaveBeenCalled();
    opened = await open(head, [measured], measured);
    await waitFor(() => rowsShown().length === 1);
    expect(rowsShown()).toHaveLength(1);

    await click(rowsShown()[0].querySelector('[aria-label="Aufmaßzeile löschen"]'));
    await click(requiredButton(dialog(), "Aufmaß übernehmen"));
    await waitFor(() => opened.applied.mock.calls.length > 0);
    expect(opened.applied.mock.calls[0][1]).toBe("Aufmaß übernommen: 0 m²");
    expect(await tableRows("quote_measurements")).toEqual([]);
    expect((await listQuoteItems("q-1"))[0].quantity).toBe(0);
  });
});

describe("measurement dialog of an invoice draft", () => {
  // Which of Länge, Breite, Höhe and Faktor take input for each row type.
  const fieldsByType: [string, boolean, boolean, boolean, boolean][] = [
    ["area", true, true, false, true],
    ["wall", true, false, true, true],
    ["length", true, false, false, true],
    ["piece", false, false, false, true],
    ["formula", false, false, false, false],
  ];

  it("opens the fields by row type, shows a stored 0 in the measures and closes with Schließen", async () => {
    await customerRow();
    const head = quote("q-1");
    const measured = item("wall", { position: 1, quantity: 0 });
    await open(head, [measured], measured, invoiceDocumentKind as unknown as DocumentKind);
    for (const [type, length, width, height, factor] of fieldsByType) {
      await addRow({ type });
      const row = rowsShown().at(-1)!;
      expect(
        ["Länge", "Breite", "Höhe", "Faktor"].map((label) => !requiredField(row, label).disabled),
        type,
      ).toEqual([length, width, height, factor]);
    }
    const first = rowsShown()[0];
    expect(["Länge", "Breite", "Höhe"].map((label) => requiredField(first, label).value)).toEqual(["0", "0", "0"]);
    expect(requiredButton(dialog(), "Schließen")).toBeTruthy();
    expect(dialog().querySelector(".modal-footer")!.textContent).not.toContain("Abbrechen");
  });

  it("keeps the quote's rules: Länge and Faktor always open, 0 shown empty, Abbrechen", async () => {
    await customerRow();
    const head = quote("q-1");
    const measured = item("wall", { position: 1, quantity: 0 });
    await open(head, [measured], measured);
    await addRow({ type: "formula" });
    const row = rowsShown()[0];
    expect(requiredField(row, "Länge").disabled).toBe(false);
    expect(requiredField(row, "Faktor").disabled).toBe(false);
    expect(requiredField(row, "Länge").value).toBe("");
    expect(dialog().querySelector(".modal-footer")!.textContent).toContain("Abbrechen");
  });
});
