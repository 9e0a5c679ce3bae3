// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, settle, type Rendered } from "../../test/domHarness";
import type { PickerMaterial } from "./materials";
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
  afterEach(() => {
    view?.unmount();
    view = null;
    vi.restoreAllMocks();
  });

  // A clock that runs fast: every look at it finds the stretch used up, so a
  // long list is built over several turns of the window, as 100,000 articles
  // would be.
  function slowWindow() {
    let now = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (now += 50));
  }
  const select = () => view!.container.querySelector("select")!;
  const labels = () => [...select().options].map((option) => option.textContent);

  it("holds the chosen article while the long list is built, then every article with the chosen one selected", async () => {
    slowWindow();
    const long = Array.from({ length: 1600 }, (_, index) => article(index));
    view = await render(<MaterialChoice value="m1203" choices={long} optionLabel={label} onChange={() => undefined} />);
    expect(labels()).toEqual(["2203 – Artikel 1203"]);
    expect(select().value).toBe("m1203");
    await settle();
    expect(labels()).toEqual(long.map(label));
    expect(select().value).toBe("m1203");
  });

  // An option put into a select already in the document costs WebKit far
  // more than one put into a select outside it: every list is built off the
  // document and shown whole, and the focus moves with it.
  it("fills every select before it joins the document and keeps the focus on the choice", async () => {
    slowWindow();
    const long = Array.from({ length: 1600 }, (_, index) => article(index));
    const additions: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) if (record.addedNodes.length > 0) additions.push((record.target as Element).tagName);
    });
    view = await render(<MaterialChoice value="m3" choices={long} optionLabel={label} onChange={() => undefined} />);
    observer.observe(view.container, { childList: true, subtree: true });
    select().focus();
    await settle();
    expect(labels()).toEqual(long.map(label));
    await view.rerender(<MaterialChoice value="m3" choices={long.slice(0, 10)} optionLabel={label} onChange={() => undefined} />);
    await settle();
    expect(labels()).toEqual(long.slice(0, 10).map(label));
    expect(document.activeElement).toBe(select());
    observer.disconnect();
    expect(additions).not.toContain("SELECT");
  });

  it("drops a build under way when the list changes, and follows the chosen article", async () => {
    slowWindow();
    const long = Array.from({ length: 1600 }, (_, index) => article(index));
    const onChange = vi.fn();
    view = await render(<MaterialChoice value="m7" choices={long} optionLabel={label} onChange={onChange} />);
    const narrowed = [article(7), article(1207)];
    await view.rerender(<MaterialChoice value="m1207" choices={narrowed} optionLabel={label} onChange={onChange} />);
    await settle(10);
    expect(labels()).toEqual(["1007 – Artikel 7", "2207 – Artikel 1207"]);
    expect(select().value).toBe("m1207");
    select().value = "m7";
    select().dispatchEvent(new Event("change", { bubbles: true }));
    expect(onChange).toHaveBeenCalledWith("m7");
  });
});
