import { execFile } from "node:child_process";
import path from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  addDays,
  escapeHtml,
  escapeXml,
  formatDisplayDate,
  formatDisplayDateLenient,
  formatEuro,
  formatHoursText,
  formatMinutesText,
  nowIso,
  quoteCsvField,
  quoteCsvFieldSingleLine,
  todayIso,
} from "./format";

// This file runs once in the machine's zone and, from the last block, again in
// child runs under zones east and west of UTC: the date helpers must give the
// same calendar answers everywhere.
const CHILD_ZONE = process.env.LASURO_FORMAT_TZ_CHILD;

const NBSP = "\u00a0";

// An amount shows the cents it is saved with (roundPrice): a half cent held a
// hair below the half in binary (1.005 is 1.00499999999999989…) still goes
// up, and a price worked out in binary arithmetic shows a calculator's
// cents: 1.203,9875 × 1,2 is held as 1444.7849999999999. A negative amount
// rounds as its positive counterpart.
describe("formatEuro", () => {
  it.each<[string, unknown, string]>([
    ["0", 0, "0,00"],
    ["nothing", null, "0,00"],
    ["undefined", undefined, "0,00"],
    ["the empty text", "", "0,00"],
    ["false", false, "0,00"],
    ["1234,5", 1234.5, "1.234,50"],
    ["−7", -7, "-7,00"],
    ["0,125", 0.125, "0,13"],
    ["−0,125", -0.125, "-0,13"],
    ["1,005", 1.005, "1,01"],
    ["−1,005", -1.005, "-1,01"],
    ["2,675", 2.675, "2,68"],
    ["−2,675", -2.675, "-2,68"],
    ["1,115", 1.115, "1,12"],
    ["0,285", 0.285, "0,29"],
    ["10,235", 10.235, "10,24"],
    ["8,345", 8.345, "8,35"],
    ["the text 1.005", "1.005", "1,01"],
    ["the text 12.5", "12.5", "12,50"],
    ["1000000", 1000000, "1.000.000,00"],
    ["1.234.567,895", 1234567.895, "1.234.567,90"],
    ["−1.234.567,895", -1234567.895, "-1.234.567,90"],
    ["−1.234.567,891", -1234567.891, "-1.234.567,89"],
    ["999,995", 999.995, "1.000,00"],
    ["0,1 + 0,2", 0.1 + 0.2, "0,30"],
    ["1.203,9875 × 1,2", 1203.9875 * 1.2, "1.444,79"],
    ["−1.203,9875 × 1,2", -1203.9875 * 1.2, "-1.444,79"],
    ["33,335 × 3", 33.335 * 3, "100,01"],
    ["7 Min. at 50 €/h", 7 * (50 / 60), "5,83"],
    ["whole cents", 1444.79, "1.444,79"],
    ["below half a cent, negative", -0.004, "0,00"],
    ["NaN", Number.NaN, "0,00"],
    ["infinity", Number.POSITIVE_INFINITY, "0,00"],
  ])("%s (%s) → %s €", (_, value, figure) => {
    expect(formatEuro(value as number)).toBe(`${figure}${NBSP}€`);
  });
});

describe("durations", () => {
  it.each<[unknown, string]>([
    [1.5, "1 Std. 30 Min."],
    [0.25, "0 Std. 15 Min."],
    [26, "26 Std. 00 Min."],
    [-0.75, "-0 Std. 45 Min."],
    [-0.001, "-0 Std. 00 Min."],
    [0.999, "1 Std. 00 Min."],
    ["2.5", "2 Std. 30 Min."],
    [null, "0 Std. 00 Min."],
    [undefined, "0 Std. 00 Min."],
    ["keine Zahl", "0 Std. 00 Min."],
    [Infinity, "0 Std. 00 Min."],
    [2 + 59.5 / 60, "3 Std. 00 Min."],
  ])("formatHoursText(%s) = %s", (value, text) => {
    expect(formatHoursText(value as number)).toBe(text);
  });

  it.each<[unknown, string]>([
    [90, "1 Std. 30 Min."],
    [179.5, "3 Std. 00 Min."],
    [-45, "-0 Std. 45 Min."],
    ["x", "0 Std. 00 Min."],
    [-Infinity, "0 Std. 00 Min."],
  ])("formatMinutesText(%s) = %s", (value, text) => {
    expect(formatMinutesText(value as number)).toBe(text);
  });
});

describe("escaping and quoting", () => {
  it("escapes HTML once more over existing entities and leaves the single quote", () => {
    expect(escapeHtml(`<a href="x">Tom & 'Jerry' &amp;</a>`)).toBe(
      "&lt;a href=&quot;x&quot;&gt;Tom &amp; 'Jerry' &amp;amp;&lt;/a&gt;",
    );
    expect(escapeHtml(null)).toBe("");
    expect(escapeHtml(undefined)).toBe("");
    expect(escapeHtml(0)).toBe("0");
  });

  it("escapes the single quote as well for XML", () => {
    expect(escapeXml(`O'Neill & "Söhne" <GmbH>`)).toBe("O&apos;Neill &amp; &quot;Söhne&quot; &lt;GmbH&gt;");
    expect(escapeXml(null)).toBe("");
  });

  it.each<[unknown, string]>([
    [null, '""'],
    [undefined, '""'],
    ["", '""'],
    ['Maler "Meister"', '"Maler ""Meister"""'],
    ["a;b\r\nc ", '"a;b\r\nc "'],
    [12.5, '"12.5"'],
    ["=1+1", `"'=1+1"`],
    ["+4930", `"'+4930"`],
    ["@A1", `"'@A1"`],
    ["-x", `"'-x"`],
    ["\tx", `"'\tx"`],
    ["\rx", `"'\rx"`],
    ["-1320,92", '"-1320,92"'],
    [-84.03, '"-84.03"'],
    ["a=b", '"a=b"'],
  ])("quoteCsvField(%j) = %s", (value, field) => {
    expect(quoteCsvField(value)).toBe(field);
  });

  it("puts multi-line values of the single-line variant on one line", () => {
    expect(quoteCsvFieldSingleLine('Hof 2\r\nHinterhaus\n"EG"')).toBe('"Hof 2 Hinterhaus ""EG"""');
  });
});

describe("time stamps", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("writes the instant in UTC with milliseconds, 24 characters", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(Date.UTC(2026, 2, 5, 9, 7, 3, 45)));
    expect(nowIso()).toBe("2026-03-05T09:07:03.045Z");
    expect(todayIso()).toBe("2026-03-05");
  });

  it("still answers the previous day right after midnight in a German winter", () => {
    vi.useFakeTimers();
    // 00:30 on 16 January in Berlin.
    vi.setSystemTime(new Date(Date.UTC(2026, 0, 15, 23, 30)));
    expect(todayIso()).toBe("2026-01-15");
  });
});

describe(`calendar dates in zone ${CHILD_ZONE ?? process.env.TZ ?? "of the machine"}`, () => {
  it.each<[string, string]>([
    ["2026-03-05", "05.03.2026"],
    ["2026-12-31", "31.12.2026"],
    ["2026-01-01", "01.01.2026"],
    ["2026-03-29", "29.03.2026"],
  ])("formatDisplayDate(%s) = %s", (value, text) => {
    expect(formatDisplayDate(value)).toBe(text);
  });

  it("shows an em dash for an empty date", () => {
    expect(formatDisplayDate("")).toBe("\u2014");
    expect(formatDisplayDate(null)).toBe("\u2014");
    expect(formatDisplayDate(undefined)).toBe("\u2014");
  });

  it("reads plain dates and stored date-times leniently", () => {
    expect(formatDisplayDateLenient(" 2026-03-05 ")).toBe("05.03.2026");
    expect(formatDisplayDateLenient("2026-03-05 12:00:00")).toBe("05.03.2026");
    expect(formatDisplayDateLenient("kein Datum")).toBe("\u2014");
    expect(formatDisplayDateLenient("")).toBe("\u2014");
  });

  it.each<[string, number, string]>([
    ["2026-02-26", 3, "2026-03-01"],
    ["2026-01-10", -14, "2025-12-27"],
    ["2024-02-28", 1, "2024-02-29"],
    ["2026-03-28", 1, "2026-03-29"],
    ["2026-03-29", 1, "2026-03-30"],
    ["2026-10-24", 2, "2026-10-26"],
    ["2026-12-31", 1, "2027-01-01"],
    ["2026-04-05", 0, "2026-04-05"],
  ])("addDays(%s, %d) = %s", (date, days, result) => {
    expect(addDays(date, days)).toBe(result);
  });

  if (CHILD_ZONE) {
    it("really runs in the requested zone", () => {
      expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(CHILD_ZONE);
    });
  }
});

if (!CHILD_ZONE) {
  describe("in other time zones", () => {
    const uiRoot = path.resolve(__dirname, "..");
    const vitestBin = path.join(uiRoot, "node_modules", "vitest", "vitest.mjs");

    // The child run takes half a minute and more on a busy machine; waited
    // for without blocking, so that this worker keeps answering Vitest.
    it.each(["Pacific/Auckland", "America/New_York", "UTC", "Pacific/Pago_Pago"])(
      "gives the same answers under TZ=%s",
      async (zone) => {
        const run = await new Promise<{ status: number | null; stdout: string; stderr: string }>((resolve) => {
          execFile(
            process.execPath,
            [vitestBin, "run", "lib/format.test.ts"],
            { cwd: uiRoot, env: { ...process.env, TZ: zone, LASURO_FORMAT_TZ_CHILD: zone, CI: "1" }, encoding: "utf8", maxBuffer: 64 * 1024 * 1024 },
            (error, stdout, stderr) => resolve({ status: error ? (typeof error.code === "number" ? error.code : null) : 0, stdout, stderr }),
          );
        });
        expect(run.status, `${run.stdout}\n${run.stderr}`).toBe(0);
        expect(run.stdout).toMatch(/passed/);
      },
      180000,
    );
  });
}
