// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFieldProblems } from "../../components/fieldProblems";
import { render, type Rendered } from "../../test/domHarness";
import { sizeListScrollBoxes } from "../../test/listTableHarness";
import { TENDER_WORD_CHARS } from "./dataExchange";
import type { TenderPosition } from "./gaebTender";
import { dataSheetLink, PAINTER_LINKS_LINES } from "./tenderFixtures";
import { TenderTable } from "./tenderTable";

const position = (ordinal: string, lines: readonly string[]): TenderPosition => ({
  id: ordinal,
  ordinal,
  name: `Position ${ordinal}`,
  description: lines.join("\n"),
  unit: "m2",
  quantity: 1,
  unitPrice: 0,
  totalPrice: 0,
  selectedForServiceCatalog: false,
});

// A painter's text linking 14 data sheets had its last line cut: its links
// alone passed the bound meant for crafted texts.
describe("the long texts of the tender table", () => {
  let view: Rendered | null = null;
  beforeEach(() => sizeListScrollBoxes(20_000));
  afterEach(() => {
    view?.unmount();
    view = null;
    vi.restoreAllMocks();
  });

  const forty = Array.from({ length: 40 }, (_, index) => `Merkblatt ${index + 1}: ${dataSheetLink(index, 200)}`);
  // Laid out, it held the window for some 130 ms.
  const crafted = "a".repeat(20_000);
  it.each([
    ["a painter's text of 30 lines linking 14 data sheets", PAINTER_LINKS_LINES, PAINTER_LINKS_LINES],
    ["a text linking 40 data sheets of 200 characters", forty, forty],
    ["a crafted text of 20,000 letters without a blank, cut", ["Wand streichen.", crafted, "weiter"], ["Wand streichen.", `${crafted.slice(0, TENDER_WORD_CHARS)}…`]],
  ])("shows %s", async (_case, lines, shown) => {
    view = await render(<TenderTable positions={[position("0010", lines)]} onPrice={() => {}} onMark={() => {}} problems={createFieldProblems()} />);
    const cell = view.container.querySelectorAll(".tender-table tbody td")[1];
    expect(cell.querySelector("strong")?.textContent).toBe("Position 0010");
    expect([...cell.querySelectorAll(".tender-long-text")].map((line) => line.textContent)).toEqual(shown);
  });
});
