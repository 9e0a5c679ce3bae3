// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, typeKeys, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { followsFirstRefusal } from "../../test/refusalSteps";
import {
  insertCustomerRow,
  insertEmployeeRow,
  insertProjectRow,
  insertTimeEntryRow,
  STAMP,
  tableRows,
} from "../../test/repositoryFixtures";
import type { Employee } from "./employees";
import { matchingTimeEntries, timeFigures, TimeTrackingPage } from "./TimeTrackingPage";
import type { TimeEntry } from "./timeEntries";

const page = setUpPageTests({ listHeight: 2000 });

function employee(id: string, firstName: string, status: Employee["status"] = "active"): Employee {
  return {
    id,
    employeeNumber: 100,
    firstName,
    lastName: "Pinsel",
    phone: "",
    email: "",
    role: "",
    weeklyHours: 40,
    laborRateProfileId: null,
    status,
    createdAt: STAMP,
    updatedAt: STAMP,
  };
}

function entry(fields: Partial<TimeEntry>): TimeEntry {
  return {
    id: "t",
    employeeId: "e1",
    projectId: null,
    projectAssignmentId: null,
    workDate: "2025-03-10",
    startTime: "08:00",
    endTime: "16:00",
    breakMinutes: 0,
    note: "",
    createdAt: STAMP,
    updatedAt: STAMP,
    employeeName: "Paul Pinsel",
    projectName: "Ohne Projekt",
    ...fields,
  };
}

const rowTexts = (container: HTMLElement) =>
  [...container.querySelectorAll("tbody tr")].map((row) => [...row.querySelectorAll("td")].slice(0, 7).map((cell) => cell.textContent ?? ""));
const figureTexts = (container: HTMLElement) => [...container.querySelectorAll(".stat-card strong")].map((node) => node.textContent);
const alertText = (container: HTMLElement) => container.querySelector('[role="alert"]')?.textContent ?? "";
const dialog = (container: HTMLElement) => container.querySelector<HTMLElement>('[role="dialog"]');

async function seed() {
  await insertCustomerRow("c1", 1);
  await insertEmployeeRow("e1", 100, { first_name: "Paul" });
  await insertEmployeeRow("e2", 101, { first_name: "Ina", status: "inactive" });
  await insertProjectRow("p1", 1000, "c1", { title: "Fassade", status: "archived" });
  await insertProjectRow("p2", 1001, "c1", { title: "Treppenhaus" });
}

describe("time figures and search", () => {
  it("three entries of 480, 450 and 30 minutes total 16 hours with an average of 5:20", () => {
    const figures = timeFigures([
      entry({ startTime: "08:00", endTime: "16:00" }),
      entry({ startTime: "08:00", endTime: "16:00", breakMinutes: 30 }),
      entry({ startTime: "08:00", endTime: "08:30" }),
    ]);
    expect(figures).toEqual({ totalMinutes: 960, count: 3, averageText: "5 Std. 20 Min." });
    expect(timeFigures([]).averageText).toBe("0:00 Std.");
  });

  it.each([
    ["2025-03", ["march"]],
    ["03.2025", []],
    ["FASSADE", ["april"]],
    ["decke", ["march"]],
    ["paul", ["march", "april"]],
  ])("searching %s finds %o", (search, ids) => {
    const entries = [
      entry({ id: "march", workDate: "2025-03-10", note: "Decken streichen" }),
      entry({ id: "april", workDate: "2025-04-01", projectName: "1000 – Fassade" }),
    ];
    expect(matchingTimeEntries(entries, search).map((found) => found.id)).toEqual(ids);
  });
});

describe("time tracking page", () => {
  it("records a new entry for the first active employee and the newest project, edits one on an archived project and deletes after asking", async () => {
    await seed();
    await insertTimeEntryRow("t1", "e1", "p1", { work_date: "2025-03-10", start_time: "07:00", end_time: "15:30", break_minutes: 30 });
    page.view = await render(<TimeTrackingPage employees={[employee("e2", "Ina", "inactive"), employee("e1", "Paul")]} />);
    const { container } = page.view;
    await waitFor(() => rowTexts(container).length === 1);
    expect(rowTexts(container)[0]).toEqual(["10.03.2025", "Paul Pinsel", "1000 – Fassade", "07:00", "15:30", "30 Min.", "8 Std. 00 Min."]);

    await click(buttonByText(container, "Arbeitszeit erfassen"));
    const form = dialog(container)!;
    expect((fieldByLabel(form, "Mitarbeiter") as HTMLSelectElement).value).toBe("e1");
    expect([...(fieldByLabel(form, "Mitarbeiter") as HTMLSelectElement).options].map((o) => o.text)).toEqual(["Paul Pinsel"]);
    expect((fieldByLabel(form, "Projekt") as HTMLSelectElement).value).toBe("p2");
    expect(form.querySelector(".time-preview")?.textContent).toContain("8 Std. 00 Min.08:00 bis 16:30 · 30 Min. Pause");
    await typeInto(fieldByLabel(form, "Ende")!, "12:00");
    await click(buttonByText(form, "Arbeitszeit speichern"));
    await waitFor(() => rowTexts(container).length === 2);
    expect(dialog(container)).toBeNull();
    const stored = await tableRows("time_entries", "created_at");
    expect(stored.find((row) => row.id !== "t1")).toMatchObject({ employee_id: "e1", project_id: "p2", end_time: "12:00", break_minutes: 30 });

    // An archived project takes edits here; the editor is the one that locks.
    const firstRow = container.querySelector('[data-time-entry-id="t1"]')!;
    await click(firstRow.querySelector('button[aria-label="Bearbeiten"]'));
    await typeInto(fieldByLabel(dialog(container)!, "Hinweis / Tätigkeit")!, "Sockel");
    await click(buttonByText(dialog(container)!, "Arbeitszeit speichern"));
    await waitFor(() => dialog(container) === null);
    expect((await tableRows("time_entries")).find((row) => row.id === "t1")).toMatchObject({ note: "Sockel", project_id: "p1" });

    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    await click(container.querySelector('[data-time-entry-id="t1"] button[aria-label="Löschen"]'));
    expect(await tableRows("time_entries")).toHaveLength(2);
    await click(container.querySelector('[data-time-entry-id="t1"] button[aria-label="Löschen"]'));
    await waitFor(() => rowTexts(container).length === 1);
    expect(confirm).toHaveBeenCalledWith("Arbeitszeiteintrag wirklich löschen?");
    expect(figureTexts(container)).toEqual(["3 Std. 30 Min.", "1", "3 Std. 30 Min."]);
  });

  it("shows no working time from a refused break, says so, and stores nothing", async () => {
    await seed();
    page.view = await render(<TimeTrackingPage employees={[employee("e1", "Paul")]} />);
    const { container } = page.view;
    await click(await waitFor(() => buttonByText(container, "Arbeitszeit erfassen")));
    const form = dialog(container)!;
    await typeKeys(fieldByLabel(form, "Pause (Minuten)")!, "45x");
    expect(form.querySelector(".time-preview")?.textContent).toContain("Berechnete Arbeitszeit—08:00 bis 16:30 · — Min. Pause");
    expect(form.querySelector(".totals-incomplete")?.textContent).toBe("Summen unvollständig: „Pause (Minuten)“ ist nicht lesbar.");
    await click(buttonByText(form, "Arbeitszeit speichern"));
    expect(await tableRows("time_entries")).toEqual([]);

    await typeInto(fieldByLabel(form, "Pause (Minuten)")!, "45");
    expect(form.querySelector(".time-preview")?.textContent).toContain("7 Std. 45 Min.08:00 bis 16:30 · 45 Min. Pause");
    expect(form.querySelector(".totals-incomplete")).toBeNull();
  });

  // Pause typed wrong first, then Datum above it: the save names and
  // focuses Datum, and each refusal leaves the moment its field reads.
  it("focuses the first refused field in the form's order and drops a mended field's refusal at once", async () => {
    await seed();
    page.view = await render(<TimeTrackingPage employees={[employee("e1", "Paul")]} />);
    const { container } = page.view;
    await click(await waitFor(() => buttonByText(container, "Arbeitszeit erfassen")));
    const form = dialog(container)!;
    await followsFirstRefusal(form, [
      [fieldByLabel(form, "Datum")!, "31.02.2025", "2025-03-10"],
      [fieldByLabel(form, "Pause (Minuten)")!, "3O", "30"],
    ], () => click(buttonByText(form, "Arbeitszeit speichern")));
    expect(await tableRows("time_entries")).toEqual([]);
  });

  it("edits an entry of an employee who has become inactive under his own name, offering the active ones beside him", async () => {
    await seed();
    await insertTimeEntryRow("t1", "e2", "p2", { work_date: "2025-03-10", start_time: "07:00", end_time: "15:30" });
    page.view = await render(<TimeTrackingPage employees={[employee("e2", "Ina", "inactive"), employee("e1", "Paul")]} />);
    const { container } = page.view;
    await waitFor(() => rowTexts(container).length === 1);
    await click(container.querySelector('[data-time-entry-id="t1"] button[aria-label="Bearbeiten"]'));
    const select = fieldByLabel(dialog(container)!, "Mitarbeiter") as HTMLSelectElement;
    expect(select.value).toBe("e2");
    expect(select.selectedOptions[0].text).toBe("Ina Pinsel");
    expect([...select.options].map((option) => option.text)).toEqual(["Paul Pinsel", "Ina Pinsel"]);
    await typeInto(fieldByLabel(dialog(container)!, "Hinweis / Tätigkeit")!, "Sockel");
    await click(buttonByText(dialog(container)!, "Arbeitszeit speichern"));
    await waitFor(() => dialog(container) === null);
    expect(await tableRows("time_entries")).toMatchObject([{ id: "t1", employee_id: "e2", note: "Sockel" }]);
  });

  it.each([
    ["", "16:30", "2025-03-10", "Bitte Beginn und Ende eingeben."],
    ["08:00", "07:00", "2025-03-10", "Die Arbeitszeit muss größer als 0 sein."],
    ["08:00", "16:30", "", "Bitte „Datum“ ausfüllen."],
  ])("refuses start %j, end %j and date %j with its text and writes nothing", async (start, end, date, text) => {
    await seed();
    page.view = await render(<TimeTrackingPage employees={[employee("e1", "Paul")]} />);
    const { container } = page.view;
    await settle();
    await click(buttonByText(container, "Arbeitszeit erfassen"));
    await typeInto(fieldByLabel(dialog(container)!, "Datum")!, date);
    await typeInto(fieldByLabel(dialog(container)!, "Beginn")!, start);
    await typeInto(fieldByLabel(dialog(container)!, "Ende")!, end);
    await click(buttonByText(dialog(container)!, "Arbeitszeit speichern"));
    expect(alertText(dialog(container)!)).toBe(text);
    expect(await tableRows("time_entries")).toEqual([]);
  });

  it("without active employee refuses to open the form; without project a new entry starts without one", async () => {
    await insertEmployeeRow("e1", 100);
    page.view = await render(<TimeTrackingPage employees={[employee("e2", "Ina", "inactive")]} />);
    await settle();
    await click(buttonByText(page.view.container, "Arbeitszeit erfassen"));
    expect(alertText(page.view.container)).toBe("Bitte zuerst einen aktiven Mitarbeiter anlegen.");
    expect(dialog(page.view.container)).toBeNull();
    expect(page.view.container.textContent).toContain("Noch keine Arbeitszeiten erfasst.");
    expect(figureTexts(page.view.container)).toEqual(["0 Std. 00 Min.", "0", "0:00 Std."]);
    page.view.unmount();

    page.view = await render(<TimeTrackingPage employees={[employee("e1", "Paul")]} />);
    await settle();
    await click(buttonByText(page.view.container, "Arbeitszeit erfassen"));
    const project = fieldByLabel(dialog(page.view.container)!, "Projekt") as HTMLSelectElement;
    expect(project.value).toBe("");
    expect(project.selectedOptions[0].text).toBe("Ohne Projekt");
    await click(buttonByText(dialog(page.view.container)!, "Arbeitszeit speichern"));
    await waitFor(() => rowTexts(page.view!.container).length === 1);
    expect(rowTexts(page.view.container)[0][2]).toBe("Ohne Projekt");
  });

  it.each([
    ["saving", /^INSERT INTO time_entries/, "Arbeitszeit konnte nicht gespeichert werden: disk I/O error"],
    ["deleting", /^DELETE FROM time_entries/, "Arbeitszeit konnte nicht gelöscht werden: disk I/O error"],
    ["loading", /FROM time_entries t/, "Arbeitszeiten konnten nicht geladen werden: disk I/O error"],
  ])("a failure of %s stands in the message line with its cause", async (step, pattern, expected) => {
    await seed();
    await insertTimeEntryRow("t1", "e1", null);
    page.db!.hook = (command, args, next) => {
      const query = (args as { query?: string }).query ?? "";
      if (command.startsWith("plugin:sql|") && pattern.test(query.trim())) return Promise.reject("disk I/O error");
      return next();
    };
    vi.spyOn(window, "confirm").mockReturnValue(true);
    page.view = await render(<TimeTrackingPage employees={[employee("e1", "Paul")]} />);
    const { container } = page.view;
    await settle();
    if (step === "saving") {
      await click(buttonByText(container, "Arbeitszeit erfassen"));
      await click(buttonByText(dialog(container)!, "Arbeitszeit speichern"));
      // The form stays open with what was typed.
      await waitFor(() => alertText(dialog(container)!) !== "");
      expect(alertText(dialog(container)!)).toBe(expected);
      return;
    }
    if (step === "deleting") await click(container.querySelector('button[aria-label="Löschen"]'));
    await waitFor(() => alertText(container) !== "");
    expect(alertText(container)).toBe(expected);
  });

  // Projects and entries are read together; the messages stand as if read
  // one after the other: the entries' failure is the one left.
  it.each([
    ["the projects", [/FROM projects p\s+JOIN customers/], "Projekte konnten nicht geladen werden: disk I/O error"],
    ["both", [/FROM projects p\s+JOIN customers/, /FROM time_entries t/], "Arbeitszeiten konnten nicht geladen werden: disk I/O error"],
  ])("a failed load of %s leaves the message of the later step", async (_, patterns, expected) => {
    await seed();
    await insertTimeEntryRow("t1", "e1", null);
    page.db!.hook = (command, args, next) => {
      const query = (args as { query?: string }).query ?? "";
      if (command.startsWith("plugin:sql|") && patterns.some((pattern) => pattern.test(query))) return Promise.reject("disk I/O error");
      return next();
    };
    page.view = await render(<TimeTrackingPage employees={[employee("e1", "Paul")]} />);
    await settle();
    await waitFor(() => alertText(page.view!.container) !== "");
    await settle();
    expect(alertText(page.view.container)).toBe(expected);
  });
});
