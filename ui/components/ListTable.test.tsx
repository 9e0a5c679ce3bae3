// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../test/domHarness";
import { sizeListScrollBoxes } from "../test/listTableHarness";
import { LIST_ROW_HEIGHT, ListTable, listTableMinWidth, type ListTableColumn } from "./ListTable";

interface Entry {
  id: string;
  number: number;
  name: string;
}

const entries = (count: number): Entry[] =>
  Array.from({ length: count }, (_, index) => ({ id: `e${index}`, number: index, name: `Eintrag ${index}` }));

const nameCell = vi.fn((entry: Entry) => entry.name);
const COLUMNS: ListTableColumn<Entry>[] = [
  { header: "Nr.", width: "80px", cell: (entry) => entry.number },
  { header: "Name", cell: nameCell, title: (entry) => entry.name },
  { header: "", ariaLabel: "Aktionen", width: "90px", kind: "actions", cell: (entry) => <button type="button">{`Öffnen ${entry.number}`}</button> },
];
const rowKey = (entry: Entry) => entry.id;
const rowAttributes = (entry: Entry) => ({ "data-entry-id": entry.id });

// A box of ten rows; the table keeps a few more beyond each edge.
const BOX = 10 * LIST_ROW_HEIGHT;

let view: Rendered | null = null;

afterEach(() => {
  view?.unmount();
  view = null;
  vi.restoreAllMocks();
  nameCell.mockClear();
});

function table(rows: Entry[]) {
  return <ListTable rows={rows} columns={COLUMNS} rowKey={rowKey} rowAttributes={rowAttributes} label="Einträge" />;
}

function shownNumbers(): number[] {
  return [...view!.container.querySelectorAll("tbody tr")].map((row) => Number(row.querySelector("td")?.textContent));
}

// The space the padding stands in for, above and below the rendered rows.
function padding(): { top: number; bottom: number } {
  const spacer = view!.container.querySelector(".list-table-scroll > div") as HTMLElement;
  return { top: parseFloat(spacer.style.paddingTop), bottom: parseFloat(spacer.style.paddingBottom) };
}

async function scrollTo(top: number) {
  const box = view!.container.querySelector(".list-table-scroll") as HTMLElement;
  await act(async () => {
    box.scrollTop = top;
    box.dispatchEvent(new Event("scroll"));
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe("list table", () => {
  it("renders only the rows near the window, while the padding keeps the whole list's height", async () => {
    sizeListScrollBoxes(BOX);
    const rows = entries(50_000);
    view = await render(table(rows));
    const shown = shownNumbers();
    expect(shown[0]).toBe(0);
    expect(shown.length).toBeGreaterThanOrEqual(10);
    expect(shown.length).toBeLessThan(40);
    expect(shown).toEqual(shown.map((_, index) => index));
    expect(padding()).toEqual({ top: 0, bottom: (rows.length - shown.length) * LIST_ROW_HEIGHT });
    expect(view.container.querySelector("table")?.getAttribute("aria-rowcount")).toBe("50001");
  });

  it.each([
    ["the middle", 25_000],
    ["the last row", 49_999],
  ])("scrolled to %s, shows the rows there and none from the top", async (_, target) => {
    sizeListScrollBoxes(BOX);
    view = await render(table(entries(50_000)));
    await scrollTo(target * LIST_ROW_HEIGHT);
    const shown = shownNumbers();
    expect(shown).toContain(target);
    expect(shown).not.toContain(0);
    expect(shown).toEqual(shown.map((_, index) => shown[0] + index));
    expect(padding().top).toBe(shown[0] * LIST_ROW_HEIGHT);
    expect(padding().top + padding().bottom + shown.length * LIST_ROW_HEIGHT).toBe(50_000 * LIST_ROW_HEIGHT);
    const row = view.container.querySelector(`tr[data-entry-id="e${target}"]`);
    expect(row?.getAttribute("aria-rowindex")).toBe(String(target + 2));
  });

  it("shows a short list from its first row when it replaces a long one scrolled far down", async () => {
    sizeListScrollBoxes(BOX);
    const rows = entries(50_000);
    view = await render(table(rows));
    await scrollTo(30_000 * LIST_ROW_HEIGHT);
    await view.rerender(table(rows.filter((entry) => entry.number % 10_000 === 7)));
    expect(shownNumbers()).toEqual([7, 10_007, 20_007, 30_007, 40_007]);
    expect(padding()).toEqual({ top: 0, bottom: 0 });
  });

  it("re-renders only rows that are new in the window when the list is narrowed", async () => {
    sizeListScrollBoxes(BOX);
    const rows = entries(1_000);
    view = await render(table(rows));
    const before = new Set(shownNumbers());
    nameCell.mockClear();
    // Every second row stays: the ones already shown keep their rendering.
    await view.rerender(table(rows.filter((entry) => entry.number % 2 === 0)));
    const rendered = nameCell.mock.calls.map(([entry]) => entry.number);
    expect(rendered.length).toBeGreaterThan(0);
    expect(rendered.filter((number) => before.has(number))).toEqual([]);
  });

  // A page redrawn for a typed letter or a scroll must not pass over every
  // one of 50,000 rows, whatever key function it hands in each time.
  it("asks the keys of the rows near the window only, when redrawn with the same rows", async () => {
    sizeListScrollBoxes(BOX);
    const rows = entries(50_000);
    view = await render(table(rows));
    const keyed = vi.fn((entry: Entry) => entry.id);
    const drawn = (key: (entry: Entry) => string, shown = rows) => (
      <ListTable rows={shown} columns={COLUMNS} rowKey={key} rowAttributes={rowAttributes} label="Einträge" />
    );
    await view.rerender(drawn((entry) => keyed(entry)));
    await view.rerender(drawn((entry) => keyed(entry)));
    await scrollTo(25_000 * LIST_ROW_HEIGHT);
    expect(shownNumbers()).toContain(25_000);
    expect(keyed.mock.calls.length).toBeLessThan(200);
    // A new list of rows is keyed afresh.
    await view.rerender(drawn((entry) => keyed(entry), [...rows]));
    expect(keyed.mock.calls.length).toBeGreaterThanOrEqual(50_000);
    expect(shownNumbers()).toContain(25_000);
  });

  it("puts the full text of a cut cell on its tooltip and keeps the buttons in the action cell", async () => {
    sizeListScrollBoxes(BOX);
    const long = { id: "long", number: 1, name: "Malerfachbetrieb Hoffmann-Schulze ".repeat(150) };
    view = await render(table([long]));
    const cells = view.container.querySelectorAll("tbody td");
    expect(cells[1].getAttribute("title")).toBe(long.name);
    expect(cells[2].className).toBe("row-actions");
    expect(cells[2].querySelector("button")?.textContent).toBe("Öffnen 1");
    expect([...view.container.querySelectorAll("th")].map((th) => [th.textContent, th.getAttribute("aria-label")])).toEqual([
      ["Nr.", null],
      ["Name", null],
      ["", "Aktionen"],
    ]);
  });

  it("pins the action heading with its cells and holds the table no narrower than a shared column's minimum needs", async () => {
    sizeListScrollBoxes(BOX);
    const kept: ListTableColumn<Entry>[] = [COLUMNS[0], { ...COLUMNS[1], minWidth: 150 }, COLUMNS[2]];
    view = await render(<ListTable rows={entries(1)} columns={kept} rowKey={rowKey} label="Einträge" />);
    expect(view.container.querySelector<HTMLElement>("table")!.style.minWidth).toBe("320px");
    expect(view.container.querySelector('th[aria-label="Aktionen"]')!.className).toBe("row-actions");
    view.unmount();
    view = await render(table(entries(1)));
    expect(view.container.querySelector<HTMLElement>("table")!.style.minWidth).toBe("");
  });

  it.each([
    ["no minimum: the table fills its box", [{ width: "80px" }, {}], undefined],
    ["pixel columns and the minimum add up", [{ width: "48px" }, { minWidth: 160 }, { width: "290px" }], 498],
    ["several shared columns each keep theirs", [{ minWidth: 190 }, { minWidth: 130 }, { width: "110px" }], 430],
    ["percentages take their share of the whole", [{ minWidth: 150 }, { width: "25%" }, { width: "150px" }], 400],
    ["a minimum beside a set width counts only the width", [{ width: "90px", minWidth: 300 }, { minWidth: 10 }], 100],
    ["percentages of the whole leave no room to keep", [{ minWidth: 100 }, { width: "60%" }, { width: "40%" }], undefined],
  ])("narrowest table: %s", (_, columns, expected) => {
    expect(listTableMinWidth(columns)).toBe(expected);
  });
});
