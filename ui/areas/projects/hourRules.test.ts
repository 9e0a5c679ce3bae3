import { describe, expect, it } from "vitest";
import { formatHoursText, formatMinutesText } from "../../lib/format";
import {
  INVALID_TIMES_TEXT,
  MISSING_TIMES_TEXT,
  NO_WORK_TIME_TEXT,
  actualHours,
  budgetState,
  calculatedProjectHours,
  minutesOfDay,
  timeEntryCheckText,
  timeEntryLaborCost,
  workMinutes,
  type HoursItem,
} from "./hourRules";

describe("workMinutes", () => {
  it.each([
    ["08:00", "16:30", 30, 480],
    ["16:00", "08:00", 0, 0],
    ["08:00", "08:30", 30, 0],
    ["08:00", "08:30", 45, 0],
    ["", "16:00", 0, 0],
    ["08:00", "", 0, 0],
    ["00:00", "23:59", 0, 1439],
    ["07:15", "12:05", null, 290],
    ["07:15", "12:05", "", 290],
    ["7:15", "12:05", 0, 290],
    ["07:15:59", "12:05:00", 0, 290],
    // Times a time field cannot show are worth nothing, never NaN.
    ["08:00", "24:30", 30, 0],
    ["8 Uhr", "16:00", 0, 0],
    ["08:00", "16:60", 0, 0],
    ["08:00", "16:00:5", 0, 0],
    ["08:00", "16:00", "abc", 480],
  ] as const)("%s to %s less %s is %s minutes", (start, end, pause, minutes) => {
    expect(workMinutes(start, end, pause as number | string | null)).toBe(minutes);
  });

  it("480 minutes read as 8 Std. 00 Min.", () => {
    expect(formatMinutesText(workMinutes("08:00", "16:30", 30))).toBe("8 Std. 00 Min.");
  });

  it("reads only times of the day", () => {
    expect([minutesOfDay("00:00"), minutesOfDay("23:59"), minutesOfDay("24:00"), minutesOfDay(undefined)]).toEqual([
      0,
      1439,
      null,
      null,
    ]);
  });

  it("sums the actual hours of entries", () => {
    const entries = [
      { startTime: "08:00", endTime: "16:30", breakMinutes: 30 },
      { startTime: "13:00", endTime: "13:30", breakMinutes: 0 },
      { startTime: "8 Uhr", endTime: "16:00", breakMinutes: 0 },
    ];
    expect(actualHours(entries)).toBe(8.5);
  });
});

describe("checks before a time entry is saved", () => {
  it.each([
    ["", "16:00", 0, MISSING_TIMES_TEXT],
    ["08:00", "  ", 0, MISSING_TIMES_TEXT],
    // Missing times are named before unreadable ones.
    ["", "24:30", 0, MISSING_TIMES_TEXT],
    ["08:00", "24:30", 30, INVALID_TIMES_TEXT],
    ["8 Uhr", "16:00", 0, INVALID_TIMES_TEXT],
    ["16:00", "08:00", 0, NO_WORK_TIME_TEXT],
    ["08:00", "08:30", 30, NO_WORK_TIME_TEXT],
    ["08:00", "16:30", 30, null],
    ["08:00", "08:01", 0, null],
  ] as const)("%s to %s less %s: %s", (startTime, endTime, breakMinutes, text) => {
    expect(timeEntryCheckText({ startTime, endTime, breakMinutes })).toBe(text);
  });
});

describe("calculated project hours", () => {
  const catalogue = [{ id: "svc-1", timePerUnit: 24 }];
  const snapshotItem: HoursItem = { itemType: "position", quantity: 12.5, serviceId: "svc-1", serviceSnapshot: { timePerUnit: 24 } };
  const catalogueItem: HoursItem = { itemType: "position", quantity: 12.5, serviceId: "svc-1", serviceSnapshot: null };

  it.each([
    ["snapshot item", [snapshotItem], 5, 5],
    ["catalogue service without snapshot", [catalogueItem], 0, 5],
    ["text row with a snapshot", [{ ...snapshotItem, itemType: "text" as const }], 5, 0],
    ["item of a deleted service", [{ ...catalogueItem, serviceId: "gone" }], 0, 0],
    ["free item", [{ itemType: "position" as const, quantity: 3, serviceId: null, serviceSnapshot: null }], 0, 0],
    ["snapshot without time", [{ ...snapshotItem, serviceSnapshot: {} }], 0, 0],
    ["both kinds together", [snapshotItem, catalogueItem], 5, 10],
    ["no items", [], 0, 0],
  ] as const)("%s: editor %s h, planning board %s h", (_name, items, editorHours, boardHours) => {
    expect(calculatedProjectHours(items)).toBeCloseTo(editorHours, 10);
    expect(calculatedProjectHours(items, catalogue)).toBeCloseTo(boardHours, 10);
  });

  it("a project without quote has 0 hours in the editor and no budget on the board", () => {
    expect(calculatedProjectHours(null)).toBe(0);
    expect(calculatedProjectHours(null, catalogue)).toBeNull();
  });

  it("takes the snapshot's time, not the catalogue's current one", () => {
    expect(calculatedProjectHours([snapshotItem], [{ id: "svc-1", timePerUnit: 60 }])).toBe(5);
  });
});

describe("budget warning", () => {
  const others = [
    { id: "a-1", projectId: "p-1", plannedHours: 8 },
    { id: "a-2", projectId: "p-1", plannedHours: 4 },
    { id: "a-3", projectId: "p-2", plannedHours: 40 },
  ];

  it.each([
    ["16 h planned of 16", 16, 4, 16, 0, false],
    ["16.5 h planned of 16", 16, 4.5, 16.5, -0.5, true],
    ["a form value as text", 16, "4", 16, 0, false],
    ["an empty form value", 16, "", 12, 4, false],
  ] as const)("%s", (_name, budget, formHours, total, remaining, exceeded) => {
    const state = budgetState(budget, others, { id: null, projectId: "p-1", plannedHours: formHours });
    expect(state.totalHours).toBe(total);
    expect(state.remainingHours).toBeCloseTo(remaining, 10);
    expect(state.exceeded).toBe(exceeded);
  });

  it("shows the overrun in hours and minutes", () => {
    const state = budgetState(16, others, { id: null, projectId: "p-1", plannedHours: 4.5 });
    expect(formatHoursText(-(state.remainingHours ?? 0))).toBe("0 Std. 30 Min.");
  });

  it("replaces the edited assignment's stored hours by the form's", () => {
    const state = budgetState(16, others, { id: "a-1", projectId: "p-1", plannedHours: 12 });
    expect(state).toEqual({ totalHours: 16, remainingHours: 0, exceeded: false });
  });

  it("tolerates the rounding of decimal sums", () => {
    const decimals = [{ id: "a-1", projectId: "p-1", plannedHours: 0.1 }];
    expect(budgetState(0.3, decimals, { id: null, projectId: "p-1", plannedHours: 0.2 }).exceeded).toBe(false);
    expect(budgetState(0.3, decimals, { id: null, projectId: "p-1", plannedHours: 0.2001 }).exceeded).toBe(true);
  });

  it("never warns without a budget", () => {
    expect(budgetState(null, others, { id: null, projectId: "p-1", plannedHours: 100 })).toEqual({
      totalHours: 112,
      remainingHours: null,
      exceeded: false,
    });
  });
});

describe("labour cost of a time entry", () => {
  const profiles = [{ id: "lr-1", laborCostHourly: 30, overheadCostHourly: 12.5 }];
  const entry = { startTime: "08:00", endTime: "16:30", breakMinutes: 30 };

  it.each([
    ["profile named", { laborRateProfileId: "lr-1" }, 340],
    ["no profile", { laborRateProfileId: null }, 0],
    ["deleted profile", { laborRateProfileId: "lr-gone" }, 0],
    ["unknown employee", null, 0],
  ] as const)("%s", (_name, employee, cost) => {
    expect(timeEntryLaborCost(entry, employee, profiles)).toBe(cost);
  });

  // 7.5 h at 30.10 + 15.23 €/h is exactly 339.975 €, which binary arithmetic
  // holds as 339.97499999…: the cost must still round half up.
  it.each([
    ["08:00", "16:00", 30, 30.1, 15.23, 339.98],
    ["08:00", "08:30", 0, 12.35, 0, 6.18],
    ["07:00", "08:30", 0, 10.05, 0, 15.08],
    ["08:00", "08:20", 0, 30.1, 15.23, 15.11],
    ["08:00", "08:01", 0, 0.29, 0, 0],
  ])("%s–%s less %i min at %d + %d €/h costs %d €, rounded to the cent", (startTime, endTime, breakMinutes, laborCostHourly, overheadCostHourly, cost) => {
    const rates = [{ id: "lr-1", laborCostHourly, overheadCostHourly }];
    expect(timeEntryLaborCost({ startTime, endTime, breakMinutes }, { laborRateProfileId: "lr-1" }, rates)).toBe(cost);
  });
});
