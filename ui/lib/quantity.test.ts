import { describe, expect, it } from "vitest";
import { plainQuantityText } from "./quantity";

describe("plainQuantityText", () => {
  it.each<[number | string | null | undefined, string]>([
    [0.1 + 0.2, "0.3"],
    [10.5 - 10.2, "0.3"],
    [12, "12"],
    [1234567.25, "1234567.25"],
    [0.000001, "0.000001"],
    [0.0000004, "0"],
    [-1e-12, "0"],
    [-2.5, "-2.5"],
    [3.1000000000000005, "3.1"],
    [1.23456789, "1.234568"],
    [0, "0"],
    [null, "0"],
    [undefined, "0"],
    ["", "0"],
    ["4.50", "4.5"],
    [Number.NaN, "0"],
    [Number.POSITIVE_INFINITY, "0"],
  ])("%s → %s", (value, expected) => {
    expect(plainQuantityText(value)).toBe(expected);
  });

  it("writes the stock after many small receipts without binary noise", () => {
    let stock = 0;
    for (let i = 0; i < 10; i += 1) stock += 0.1;
    expect(String(stock)).not.toBe("1");
    expect(plainQuantityText(stock)).toBe("1");
  });
});
