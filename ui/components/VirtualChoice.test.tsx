// @vitest-environment jsdom
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { choiceField, choiceList, choiceText, drawnOptions, everyOption, highlightedOption, pressKey } from "../test/choiceHarness";
import { click, render, type Rendered } from "../test/domHarness";
import { sizeListScrollBoxes } from "../test/listTableHarness";
import { VirtualChoice } from "./VirtualChoice";

interface Article {
  id: string;
  label: string;
}

// A catalogue of a few hundred articles: far more than the open list draws.
const CATALOGUE: Article[] = Array.from({ length: 300 }, (_, index) => ({ id: `a${index}`, label: `${1000 + index} – Artikel ${index}` }));
const labelOf = (article: Article) => article.label;
const keyOf = (article: Article) => article.id;

// The choice in a form that keeps what was chosen, as the booking dialogs do.
function Form({ initial, onChoose }: { initial: string; onChoose: (id: string) => void }) {
  const [chosenId, setChosenId] = useState(initial);
  return (
    <div className="form-grid">
      <VirtualChoice
        label="Material"
        entries={CATALOGUE}
        chosen={CATALOGUE.find((article) => article.id === chosenId) ?? null}
        entryKey={keyOf}
        entryLabel={labelOf}
        onChoose={(article) => {
          setChosenId(article.id);
          onChoose(article.id);
        }}
      />
    </div>
  );
}

describe("the virtualised choice", () => {
  let view: Rendered | null = null;
  const onChoose = vi.fn();
  beforeEach(() => sizeListScrollBoxes(600));
  afterEach(() => {
    view?.unmount();
    view = null;
    onChoose.mockReset();
    vi.restoreAllMocks();
  });

  async function open(initial: string): Promise<HTMLElement> {
    view = await render(<Form initial={initial} onChoose={onChoose} />);
    return choiceField(view.container, "Material");
  }

  it("shows the chosen article closed, reads as a combobox with a listbox of options, and draws only the options near its view", async () => {
    const field = await open("a250");
    expect(choiceText(field)).toBe("1250 – Artikel 250");
    expect(field.getAttribute("aria-expanded")).toBe("false");
    expect(field.tabIndex).toBe(0);
    const list = choiceList(field);
    expect(list.getAttribute("role")).toBe("listbox");
    expect(document.getElementById(field.getAttribute("aria-labelledby")!)?.textContent).toBe("Material");
    expect(drawnOptions(field)).toEqual([]);

    await click(field);
    expect(field.getAttribute("aria-expanded")).toBe("true");
    // It opens on the chosen article, marked as selected.
    expect(highlightedOption(field)).toBe("1250 – Artikel 250");
    const selected = list.querySelector('[role="option"][aria-selected="true"]');
    expect(selected?.textContent).toBe("1250 – Artikel 250");
    expect(selected?.getAttribute("aria-setsize")).toBe("300");
    const drawn = drawnOptions(field);
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.length).toBeLessThan(50);
    expect(drawn.map((option) => option.position)).toContain(251);
  });

  it("moves with the arrow keys, Page Up/Down, Home and End, and takes the article on Enter", async () => {
    const field = await open("a20");
    field.focus();
    const steps: [string, string][] = [
      ["ArrowDown", "1020 – Artikel 20"],
      ["ArrowDown", "1021 – Artikel 21"],
      ["ArrowUp", "1020 – Artikel 20"],
      ["PageDown", "1030 – Artikel 30"],
      ["PageDown", "1040 – Artikel 40"],
      ["PageUp", "1030 – Artikel 30"],
      ["End", "1299 – Artikel 299"],
      ["ArrowUp", "1298 – Artikel 298"],
      ["Home", "1000 – Artikel 0"],
      ["PageDown", "1010 – Artikel 10"],
    ];
    for (const [key, highlighted] of steps) {
      await pressKey(field, key);
      expect([key, highlightedOption(field)]).toEqual([key, highlighted]);
    }
    expect(onChoose).not.toHaveBeenCalled();
    await pressKey(field, "Enter");
    expect(onChoose).toHaveBeenCalledWith("a10");
    expect(field.getAttribute("aria-expanded")).toBe("false");
    expect(choiceText(field)).toBe("1010 – Artikel 10");

    // Escape closes the list and keeps what was chosen.
    await pressKey(field, "End");
    expect(highlightedOption(field)).toBe("1299 – Artikel 299");
    await pressKey(field, "Escape");
    expect(field.getAttribute("aria-expanded")).toBe("false");
    expect(choiceText(field)).toBe("1010 – Artikel 10");
    expect(onChoose).toHaveBeenCalledTimes(1);
  });

  it("opens and closes with the mouse and takes the clicked article", async () => {
    const field = await open("a0");
    await click(field);
    const option = [...choiceList(field).querySelectorAll('[role="option"]')].find((entry) => entry.textContent === "1005 – Artikel 5");
    await click(option);
    expect(onChoose).toHaveBeenCalledWith("a5");
    expect(field.getAttribute("aria-expanded")).toBe("false");
    expect(choiceText(field)).toBe("1005 – Artikel 5");
    await click(field);
    expect(choiceList(field).querySelector('[aria-selected="true"]')?.textContent).toBe("1005 – Artikel 5");
    await click(field);
    expect(field.getAttribute("aria-expanded")).toBe("false");
    expect(onChoose).toHaveBeenCalledTimes(1);
  });

  it("offers every article once, in the order it was given", async () => {
    const field = await open("a150");
    expect(await everyOption(field)).toEqual(CATALOGUE.map(labelOf));
    expect(onChoose).not.toHaveBeenCalled();
    expect(choiceText(field)).toBe("1150 – Artikel 150");
  });
});
