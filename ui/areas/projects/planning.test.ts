import { spawnSync } from "node:child_process";
import { afterAll, describe, expect, it } from "vitest";
import { getDb } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { insertCustomerRow, insertEmployeeRow, insertProjectRow, insertQuoteRow, STAMP } from "../../test/repositoryFixtures";
import { openTestDatabase } from "../../test/testDatabase";
import type { Employee, ProjectAssignment } from "./employees";
import {
  buildWeekPlanHtml,
  choosePlanningPrinter,
  clampPlannedHours,
  formatWeekdayDate,
  formatWeekStart,
  loadProjectBudgets,
  weekDays,
  weekStart,
} from "./planning";
import type { Project } from "./projects";
import { listQuoteItemHoursByQuote, listQuoteItemsByQuote } from "../quotes/quoteItems";
import { calculatedProjectHours } from "./hourRules";

// Python's calendar as the outside reference: every day of 2024–2026 with
// the Monday of its ISO week.
function pythonMondays(): [string, string][] {
  const script = [
    "import datetime",
    "d = datetime.date(2024, 1, 1)",
    "while d.year < 2027:",
    "    y, w, wd = d.isocalendar()",
    "    print(d.isoformat(), (d - datetime.timedelta(days=wd - 1)).isoformat())",
    "    d += datetime.timedelta(days=1)",
  ].join("\n");
  const run = spawnSync("python3", ["-c", script], { encoding: "utf8" });
  if (run.status !== 0) throw new Error(run.stderr);
  return run.stdout
    .trim()
    .split("\n")
    .map((line) => line.split(" ") as [string, string]);
}

const ZONES = ["Europe/Berlin", "America/New_York", "Pacific/Kiritimati", "Pacific/Pago_Pago"];
const originalZone = process.env.TZ;

afterAll(() => {
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});

describe("week of a date", () => {
  const expected = pythonMondays();

  it.each(ZONES)("gives Python's Monday for every day of 2024–2026 in %s", (zone) => {
    process.env.TZ = zone;
    // The zone is really in force: Kiritimati is UTC+14, Pago Pago UTC−11.
    const offsets: Record<string, number> = { "Pacific/Kiritimati": -840, "Pacific/Pago_Pago": 660 };
    if (zone in offsets) expect(new Date(2025, 5, 1).getTimezoneOffset()).toBe(offsets[zone]);
    expect(expected).toHaveLength(366 + 365 + 365);
    const wrong = expected.filter(([day, monday]) => weekStart(day) !== monday);
    expect(wrong).toEqual([]);
    for (const monday of ["2025-03-24", "2025-10-20", "2024-03-25", "2026-10-19"]) {
      const days = weekDays(monday);
      expect(new Set(days).size).toBe(7);
      expect(days.map(formatWeekdayDate).map((text) => text.slice(0, 3))).toEqual(["Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa.", "So."]);
    }
    expect(weekDays("2025-03-24")).toEqual(["2025-03-24", "2025-03-25", "2025-03-26", "2025-03-27", "2025-03-28", "2025-03-29", "2025-03-30"]);
    expect(formatWeekdayDate("2025-03-03")).toBe("Mo., 03.03.");
    expect(formatWeekStart("2025-10-20")).toBe("20.10.2025");
  });

  it("puts a Sunday in the week of the Monday six days before", () => {
    expect(weekStart("2026-03-08")).toBe("2026-03-02");
    expect(weekStart("2026-03-02")).toBe("2026-03-02");
  });
});

describe("planned hours field", () => {
  it.each([
    ["8", 8],
    ["24", 24],
    ["25", 24],
    ["-3", 0],
    ["7,5", 7.5],
    ["abc", 0],
    ["", 0],
    [Number.NaN, 0],
    [1e9, 24],
  ])("%s is stored as %s", (entry, stored) => {
    expect(clampPlannedHours(entry)).toBe(stored);
  });
});

describe("printer memory", () => {
  it("keeps a stored printer that is still offered, else takes the first", () => {
    expect(choosePlanningPrinter(["A", "B"], "B")).toBe("B");
    expect(choosePlanningPrinter(["A", "B"], "Weg")).toBe("A");
    expect(choosePlanningPrinter([], "B")).toBe("");
  });
});

describe("week printout", () => {
  const employees = [{ id: "e1", firstName: "Paul", lastName: "<i>Pinsel</i>" } as Employee];
  const projects = [{ id: "p1", projectNumber: 1000, title: '<b>Nord & Süd</b> <img src="file:///etc/passwd">' } as Project];
  const assignment = (id: string, workDate: string, employeeId = "e1"): ProjectAssignment =>
    ({ id, projectId: "p1", employeeId, workDate, plannedHours: 7.5, note: "" }) as ProjectAssignment;

  it("escapes every value and lists only the shown week", () => {
    const html = buildWeekPlanHtml(
      "2025-03-24",
      [assignment("a0", "2025-03-23"), assignment("a1", "2025-03-24"), assignment("a2", "2025-03-30", "gone"), assignment("a3", "2025-03-31")],
      employees,
      projects,
    );
    expect(html).not.toContain("<img");
    expect(html).not.toContain("<b>");
    expect(html).toContain("1000 – &lt;b&gt;Nord &amp; Süd&lt;/b&gt; &lt;img src=&quot;file:///etc/passwd&quot;&gt;");
    expect(html).toContain("<td>Paul &lt;i&gt;Pinsel&lt;/i&gt;</td>");
    expect(html).toContain("Woche ab 24.03.2025");
    const rows = [...html.matchAll(/<tr><td>([^<]*)<\/td><td>([^<]*)<\/td>/g)].map((match) => [match[1], match[2]]);
    expect(rows).toEqual([
      ["24.03.2025", "Paul &lt;i&gt;Pinsel&lt;/i&gt;"],
      ["30.03.2025", ""],
    ]);
    expect(html).toContain("<td>7 Std. 30 Min.</td>");
  });
});

describe("project budgets", () => {
  it("counts every non-text item with the snapshot's minutes, else the catalogue's, and gives no budget without quote", async () => {
    const t = await openTestDatabase({ migrate: true });
    try {
      await insertCustomerRow("c1", 10001);
      await insertEmployeeRow("e1", 100);
      await insertQuoteRow("q1", 1000, "c1");
      await insertQuoteRow("q2", 1001, "c1");
      await insertProjectRow("p1", 1000, "c1", { quote_id: "q1" });
      await insertProjectRow("p2", 1001, "c1");
      await insertProjectRow("p3", 1002, "c1", { quote_id: "q2" });
      const db = await getDb();
      await ensureItemTypeColumns(db);
      await db.execute(
        "INSERT INTO service_catalog (id, service_number, name, unit, time_per_unit, created_at, updated_at) VALUES ('s1', '1', 'Streichen', 'm²', 12, $1, $1)",
        [STAMP],
      );
      // 40 m² × 12 min (catalogue), 10 m² × 30 min (snapshot), a text item
      // with a quantity and a free item without service: 8 h + 5 h.
      const items: [string, string, string, number, string | null, string | null][] = [
        ["i1", "q1", "position", 40, "s1", null],
        ["i2", "q1", "position", 10, "s1", JSON.stringify({ timePerUnit: 30 })],
        ["i3", "q1", "text", 99, "s1", null],
        ["i4", "q1", "position", 5, null, null],
        ["i5", "q2", "text", 3, "s1", null],
      ];
      for (const [id, quoteId, itemType, quantity, serviceId, snapshot] of items) {
        await db.execute(
          `INSERT INTO quote_items (id, quote_id, position, item_type, quantity, service_id, service_snapshot, created_at, updated_at)
           VALUES ($1, $2, 1, $3, $4, $5, $6, $7, $7)`,
          [id, quoteId, itemType, quantity, serviceId, snapshot, STAMP],
        );
      }
      const projects = [
        { id: "p1", quoteId: "q1" },
        { id: "p2", quoteId: null },
        { id: "p3", quoteId: "q2" },
      ] as Project[];
      const budgets = await loadProjectBudgets(projects);
      expect([...budgets.entries()]).toEqual([
        ["p1", 13],
        ["p2", null],
        ["p3", 0],
      ]);
    } finally {
      t.dispose();
    }
  });
});

// The budgets read only the hours' columns of the quotes' items; for every
// form a stored snapshot may take they must give the hours and items the
// whole items give.
describe("budget items read narrowly", () => {
  const snapshots: [string, string | null][] = [
    ["a number", JSON.stringify({ timePerUnit: 30, name: "Streichen" })],
    ["a decimal", JSON.stringify({ timePerUnit: 7.25 })],
    ["a numeric text", JSON.stringify({ timePerUnit: "12" })],
    ["a German decimal text", JSON.stringify({ timePerUnit: "1,5" })],
    ["true", JSON.stringify({ timePerUnit: true })],
    ["false", JSON.stringify({ timePerUnit: false })],
    ["null", JSON.stringify({ timePerUnit: null })],
    ["an array of one number", JSON.stringify({ timePerUnit: [5] })],
    ["an object", JSON.stringify({ timePerUnit: { minutes: 5 } })],
    ["no time at all", JSON.stringify({ name: "ohne Zeit" })],
    ["an array instead of an object", JSON.stringify([{ timePerUnit: 30 }])],
    ["unreadable JSON", "{timePerUnit: 30"],
    ["an empty text", ""],
    ["none", null],
  ];

  it("gives the whole items' hours and fields for every kind of snapshot", async () => {
    const t = await openTestDatabase({ migrate: true });
    try {
      await insertCustomerRow("c1", 10001);
      const db = await getDb();
      await ensureItemTypeColumns(db);
      await db.execute(
        "INSERT INTO service_catalog (id, service_number, name, unit, time_per_unit, created_at, updated_at) VALUES ('s1', '1', 'Streichen', 'm²', 12, $1, $1)",
        [STAMP],
      );
      const quoteIds: string[] = [];
      for (const [index, [, snapshot]] of snapshots.entries()) {
        const quoteId = `q${index}`;
        quoteIds.push(quoteId);
        await insertQuoteRow(quoteId, 1000 + index, "c1");
        // Positions stored out of order, a text item and an item without
        // service beside the snapshot's.
        const rows: [number, string, number, string | null, string | null][] = [
          [3, "position", 2.5, "s1", snapshot],
          [1, "text", 4, "s1", snapshot],
          [2, "position", 3, null, null],
        ];
        for (const [position, itemType, quantity, serviceId, stored] of rows) {
          await db.execute(
            `INSERT INTO quote_items (id, quote_id, position, item_type, quantity, service_id, service_snapshot, created_at, updated_at)
             VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8)`,
            [`${quoteId}-${position}`, quoteId, position, itemType, quantity, serviceId, stored, STAMP],
          );
        }
      }
      const catalogue = [{ id: "s1", timePerUnit: 12 }];
      const whole = await listQuoteItemsByQuote(quoteIds);
      const narrow = await listQuoteItemHoursByQuote(quoteIds);
      expect([...narrow.keys()].sort()).toEqual([...whole.keys()].sort());
      for (const [index, [label]] of snapshots.entries()) {
        const quoteId = `q${index}`;
        const items = whole.get(quoteId)!;
        const hours = narrow.get(quoteId)!;
        expect({ label, hours: calculatedProjectHours(hours, catalogue) }).toEqual({ label, hours: calculatedProjectHours(items, catalogue) });
        expect(hours).toEqual(
          items.map((item) => ({
            itemType: item.itemType,
            quantity: item.quantity,
            serviceId: item.serviceId,
            serviceSnapshot: item.serviceSnapshot ? { timePerUnit: item.serviceSnapshot.timePerUnit } : null,
          })),
        );
      }
      expect(await listQuoteItemHoursByQuote([])).toEqual(new Map());
    } finally {
      t.dispose();
    }
  });
});
