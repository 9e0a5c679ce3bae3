import { afterEach, describe, expect, it } from "vitest";
import { getSetting, saveSetting } from "../db/settings";
import { openTestDatabase, type TestDatabase } from "../test/testDatabase";
import {
  defaultPrintAlignment,
  getLetterheadHtml,
  getLetterheadMode,
  getPrintAlignment,
  savePrintAlignment,
  setLetterheadHtml,
  type PrintAlignment,
} from "./documentSettingsStore";

let t: TestDatabase | null = null;
afterEach(() => {
  t?.dispose();
  t = null;
});

async function open(): Promise<TestDatabase> {
  t = await openTestDatabase({ migrate: true });
  return t;
}

describe("letterhead settings", () => {
  it("keeps the letterhead HTML exactly as given, broken markup and edge blanks included", async () => {
    await open();
    expect(await getLetterheadHtml()).toBe("");
    const html = "  <div style=\"display:none\"><!-- offen \n";
    await setLetterheadHtml(html);
    expect(await getLetterheadHtml()).toBe(html);
    expect(await getSetting("letterhead_html")).toBe(html);
  });

  it.each([
    ["preprinted", "preprinted"],
    ["Preprinted", "digital"],
    ["", "digital"],
    ["preprinted ", "digital"],
  ])("a stored mode %j reads as %j", async (stored, expected) => {
    await open();
    await saveSetting("letterhead_mode", stored);
    expect(await getLetterheadMode()).toBe(expected);
  });
});

describe("print alignment", () => {
  it.each<[string, string, PrintAlignment]>([
    ["no row", "", defaultPrintAlignment()],
    ["not JSON", "{senderX: 3", defaultPrintAlignment()],
    ["a JSON list", "[1,2,3,4]", defaultPrintAlignment()],
    ["JSON null", "null", defaultPrintAlignment()],
    ["a field out of range beside a good one", '{"senderX":80,"senderY":3}', { senderX: 0, senderY: 3, recipientX: 0, recipientY: 0 }],
    [
      "numeric strings, junk, a list and extra keys",
      '{"senderX":"-4.5","senderY":"abc","recipientX":[7],"recipientY":50,"other":9}',
      { senderX: -4.5, senderY: 0, recipientX: 0, recipientY: 50 },
    ],
    ["an empty string counts 0, a boolean 1", '{"senderX":"","senderY":true,"recipientX":-50,"recipientY":-50.01}', { senderX: 0, senderY: 1, recipientX: -50, recipientY: 0 }],
  ])("reads %s", async (_name, stored, expected) => {
    await open();
    if (stored !== "") await saveSetting("print_alignment_quote", stored);
    expect(await getPrintAlignment("quote")).toEqual(expected);
  });

  it("stores the four numbers in their order without spaces and leaves the other kind alone", async () => {
    await open();
    await saveSetting("print_alignment_invoice", '{"senderX":1,"senderY":2,"recipientX":3,"recipientY":4}');
    await savePrintAlignment("quote", { recipientY: 50, recipientX: 5, senderY: -3, senderX: "" as unknown as number });
    expect(await getSetting("print_alignment_quote")).toBe('{"senderX":0,"senderY":-3,"recipientX":5,"recipientY":50}');
    expect(await getSetting("print_alignment_invoice")).toBe('{"senderX":1,"senderY":2,"recipientX":3,"recipientY":4}');
    expect(await getPrintAlignment("quote")).toEqual({ senderX: 0, senderY: -3, recipientX: 5, recipientY: 50 });
  });

  it.each<[string, Record<string, unknown>, string]>([
    ["50.5 mm", { senderX: 0, senderY: 0, recipientX: 0, recipientY: 50.5 }, "recipientY"],
    ["NaN", { senderX: Number.NaN, senderY: 0, recipientX: 0, recipientY: 0 }, "senderX"],
    ["text before an out-of-range field", { senderX: 1, senderY: "3 mm", recipientX: 99, recipientY: 0 }, "senderY"],
    ["a missing field", { senderX: 1, senderY: 2, recipientX: 3 }, "recipientY"],
    ["Infinity", { senderX: 0, senderY: 0, recipientX: Infinity, recipientY: 0 }, "recipientX"],
  ])("refuses %s naming the first failing field and stores nothing", async (_name, alignment, field) => {
    await open();
    await saveSetting("print_alignment_quote", "kaputt");
    await expect(savePrintAlignment("quote", alignment as unknown as PrintAlignment)).rejects.toThrow(`Ungültige Druckjustierung: ${field}`);
    expect(await getSetting("print_alignment_quote")).toBe("kaputt");
  });

  it("overwrites unreadable stored data on saving", async () => {
    await open();
    await saveSetting("print_alignment_invoice", "kaputt");
    await savePrintAlignment("invoice", { senderX: 1.25, senderY: 0, recipientX: 0, recipientY: -2 });
    expect(await getPrintAlignment("invoice")).toEqual({ senderX: 1.25, senderY: 0, recipientX: 0, recipientY: -2 });
  });
});
