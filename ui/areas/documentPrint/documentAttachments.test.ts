// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { measuredQuantity } from "../quotes/measurements";
import { item, measuredQuote, measurement } from "../../test/documentFixtures";
import {
  buildCostSummaryAttachment,
  buildMaterialListAttachment,
  buildMeasurementAttachment,
  buildWorkTimeAttachment,
  measurementCalculationText,
} from "./documentAttachments";

// The annex sections alone: pure text builders, no database.

function parse(html: string): Document {
  return new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
}

function rows(section: Element): string[][] {
  return [...section.querySelectorAll("tbody tr")].map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent ?? ""));
}

describe("measurement annex", () => {
  it("heads each measured item with its place among all items and its first description line", () => {
    const items = [item("t", { itemType: "text" }), item("a", { description: "Wände\nzweifach" }), item("b")];
    const doc = parse(
      buildMeasurementAttachment(items, {
        a: [measurement("1", "a", { calculationType: "piece", factor: 10 }), measurement("2", "a", { calculationType: "piece", factor: 2, sign: -1 })],
        b: [],
      }),
    );
    const blocks = doc.querySelectorAll(".measurement-position");
    expect(blocks).toHaveLength(1);
    expect(blocks[0].querySelector("h3")!.textContent).toBe("Pos. 2 \u2013 Wände");
    expect(blocks[0].querySelector(".measurement-total")!.textContent).toBe("Aufmaßsumme8,000 m²");
    expect(doc.querySelector("h1")!.textContent).toBe("Aufmaß / Massenberechnung");
    expect(doc.querySelector(".measurement-note")!.textContent).toBe("Anlage zum Dokument");
  });

  it("prints and sums the stored signed results, so the annex sum is the billed quantity", () => {
    const { items, measurements } = measuredQuote();
    const doc = parse(buildMeasurementAttachment(items, measurements));
    const [wall, skirting] = [...doc.querySelectorAll(".measurement-position")];
    expect(rows(wall)).toEqual([
      ["1", "Wand Nord", "4.25 \u00d7 2.6 \u00d7 1", "11,050"],
      ["2", "Tür", "0.885 \u00d7 2.01 \u00d7 1", "-1,779"],
      ["3", "Nische", "1.0005 \u00d7 1 \u00d7 1", "-1,000"],
      ["4", "Fuge", "0.0005 \u00d7 1 \u00d7 1", "0,000"],
    ]);
    expect(rows(skirting)).toEqual([
      ["1", "Flur", "5 \u00d7 1", "5,000"],
      ["2", "Tür abziehen", "-3", "-3,000"],
    ]);
    const sums = [...doc.querySelectorAll(".measurement-total strong")].map((node) => node.textContent);
    expect(sums).toEqual(["8,271 m²", "2,000 m"]);
    expect([items[1].quantity, items[2].quantity]).toEqual([measuredQuantity(measurements.p1), measuredQuantity(measurements.p2)]);
    expect([items[1].quantity, items[2].quantity]).toEqual([8.271, 2]);
  });

  it.each([
    [{ calculationType: "area", length: 4.25, width: 3, factor: 1 }, "4.25 × 3 × 1"],
    [{ calculationType: "wall", length: 4, height: 2.5, factor: 2 }, "4 × 2.5 × 2"],
    [{ calculationType: "length", length: 12, factor: 0.5 }, "12 × 0.5"],
    [{ calculationType: "length", length: 1234.5, factor: 0.1 + 0.2 }, "1234.5 × 0.3"],
    [{ calculationType: "piece", factor: 3 }, "3"],
    [{ calculationType: "formula", formula: "3*2\n<b>" }, "3*2\n&lt;b&gt;"],
    [{ calculationType: "unknown", length: 1 }, ""],
    [{ calculationType: "area", length: '<img src="x">', width: Number.NaN, factor: Infinity }, "0 × 0 × 0"],
  ])("calculation text of %j is %j", (row, text) => {
    expect(measurementCalculationText(row as never)).toBe(text);
  });

  it("gives nothing when no item has rows", () => {
    expect(buildMeasurementAttachment([item("a")], {})).toBe("");
  });
});

describe("material list, cost overview and work plan", () => {
  it("lists materials with three decimals, escaped", () => {
    const doc = parse(buildMaterialListAttachment([{ name: "Lack <matt>", quantity: 1234.5, unit: "l" }]));
    expect(rows(doc.body)).toEqual([["1", "Lack <matt>", "1.234,500", "l"]]);
    expect(buildMaterialListAttachment([])).toBe("");
  });

  it.each([
    [{ materialTotal: 0, laborTotal: 0 }, null],
    [{ materialTotal: -5, laborTotal: 0 }, null],
    [{ materialTotal: 0, laborTotal: 50 }, ["0,00 €", "50,00 €", "50,00 €"]],
    // Each amount rounded before it is printed; the total adds the printed ones.
    [{ materialTotal: 10.005, laborTotal: 20.005 }, ["10,01 €", "20,01 €", "30,02 €"]],
    [{ materialTotal: 1234.5, laborTotal: Number.NaN }, ["1.234,50 €", "0,00 €", "1.234,50 €"]],
  ])("cost overview of %j", (summary, amounts) => {
    const html = buildCostSummaryAttachment(summary);
    if (amounts === null) {
      expect(html).toBe("");
      return;
    }
    expect(rows(parse(html).body).map((row) => row[1])).toEqual(amounts);
  });

  it("sums the hours of the work plan", () => {
    const doc = parse(
      buildWorkTimeAttachment([
        { description: "Streichen", quantity: 1234.5, unit: "m²", hours: 1.5 },
        { description: "Spachteln", quantity: Number.NaN, unit: "m", hours: 0.75 },
      ]),
    );
    expect(rows(doc.body)).toEqual([
      ["1", "Streichen", "1234.5", "m²", "1 Std. 30 Min."],
      ["2", "Spachteln", "0", "m", "0 Std. 45 Min."],
      ["Gesamtzeit", "2 Std. 15 Min."],
    ]);
    expect(doc.querySelector("section")!.getAttribute("style")).toContain("page-break-before: always");
    expect(buildWorkTimeAttachment([])).toBe("");
  });
});
