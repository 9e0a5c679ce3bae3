// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { choiceField, choiceText, everyOption, highlightedOption, pressKey } from "../../test/choiceHarness";
import { click, render, type Rendered } from "../../test/domHarness";
import { sizeListScrollBoxes } from "../../test/listTableHarness";
import type { PickerMaterial } from "./pickerMaterials";
import { MaterialChoice } from "./stockRecordParts";

const article = (index: number): PickerMaterial => ({
  id: `m${index}`,
  articleNumber: String(1000 + index),
  name: `Artikel ${index}`,
  description: "",
  unit: "l",
  supplier: "",
  stockQuantity: index,
  salePrice: 0,
  calculatedSalePrice: 0,
  active: true,
});
const label = (material: PickerMaterial) => `${material.articleNumber} – ${material.name}`;

describe("the material choice of the booking dialogs", () => {
  let view: Rendered | null = null;
  beforeEach(() => sizeListScrollBoxes(600));
  afterEach(() => {
    view?.unmount();
    view = null;
    vi.restoreAllMocks();
  });

  const field = () => choiceField(view!.container, "Material");

  it("shows the chosen article of a long list at once, and follows the chosen article and a narrowed list", async () => {
    const long = Array.from({ length: 1600 }, (_, index) => article(index));
    const onChange = vi.fn();
    view = await render(<MaterialChoice value="m1203" choices={long} optionLabel={label} onChange={onChange} />);
    expect(choiceText(field())).toBe("2203 – Artikel 1203");
    expect(field().getAttribute("aria-expanded")).toBe("false");

    const narrowed = [article(7), article(1207)];
    await view.rerender(<MaterialChoice value="m1207" choices={narrowed} optionLabel={label} onChange={onChange} />);
    expect(choiceText(field())).toBe("2207 – Artikel 1207");
    expect(await everyOption(field())).toEqual(["1007 – Artikel 7", "2207 – Artikel 1207"]);
    expect(onChange).not.toHaveBeenCalled();
  });

  it("reports the id of the article taken by keyboard or mouse", async () => {
    const long = Array.from({ length: 400 }, (_, index) => article(index));
    const onChange = vi.fn();
    view = await render(<MaterialChoice value="m300" choices={long} optionLabel={label} onChange={onChange} />);
    await click(field());
    expect(highlightedOption(field())).toBe("1300 – Artikel 300");
    await pressKey(field(), "ArrowDown");
    await pressKey(field(), "Enter");
    expect(onChange).toHaveBeenLastCalledWith("m301");

    await click(field());
    const option = [...document.querySelectorAll('[role="option"]')].find((entry) => entry.textContent === "1295 – Artikel 295");
    await click(option);
    expect(onChange).toHaveBeenLastCalledWith("m295");
  });
});
