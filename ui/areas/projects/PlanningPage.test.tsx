// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { confirmLeavingAll } from "../../components/unsavedChanges";
import { getDb } from "../../db/database";
import { ensureItemTypeColumns } from "../../db/ensureTables";
import { listPrinters, printHtml } from "../../documents/printerCommands";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, typeKeys, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { followsFirstRefusal } from "../../test/refusalSteps";
import { insertCustomerRow, insertEmployeeRow, insertProjectRow, insertQuoteRow, STAMP, tableRows } from "../../test/repositoryFixtures";
import { listEmployees, type Employee } from "./employees";
import { PlanningPage, type PlanningPageProps } from "./PlanningPage";

vi.mock("../../documents/printerCommands", () => ({ listPrinters: vi.fn(), printHtml: vi.fn() }));

const page = setUpPageTests({
  clearMocks: true,
  beforeEachTest: () => {
    vi.mocked(listPrinters).mockResolvedValue(["Büro-Laser", "Werkstatt"]);
    vi.mocked(printHtml).mockResolvedValue("Auftrags-ID 3");
  },
});

beforeEach(() => {
  // Wednesday, 5 March 2025: the board opens on Monday the 3rd.
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2025-03-05T10:00:00Z"));
  window.localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

// Two active employees and an inactive one; project 1000 has a quote of
// 40 m² at 24 minutes (16 h), project 1001 none. Paul is planned 8 h on
// Monday and Rita (inactive) 4 h on Tuesday for project 1000.
async function seed(): Promise<Employee[]> {
  await insertEmployeeRow("e1", 100, { first_name: "Paul", last_name: "Pinsel", role: "Malermeister" });
  await insertEmployeeRow("e2", 101, { first_name: "Anna", last_name: "Quast" });
  await insertEmployeeRow("e3", 102, { first_name: "Rita", last_name: "Roller", status: "inactive" });
  await insertCustomerRow("c1", 10001);
  await insertQuoteRow("q1", 1000, "c1");
  await insertProjectRow("p1", 1000, "c1", { status: "active", title: "<b>Nord & Süd</b>", quote_id: "q1" });
  await insertProjectRow("p2", 1001, "c1", { status: "planned", title: "Treppenhaus" });
  const db = await getDb();
  await ensureItemTypeColumns(db);
  await db.execute(
    "INSERT INTO service_catalog (id, service_number, name, time_per_unit, created_at, updated_at) VALUES ('s1', '1', 'Streichen', 24, $1, $1)",
    [STAMP],
  );
  await db.execute(
    "INSERT INTO quote_items (id, quote_id, position, quantity, service_id, created_at, updated_at) VALUES ('i1', 'q1', 1, 40, 's1', $1, $1)",
    [STAMP],
  );
  const assignments: [string, string, string, number][] = [
    ["a1", "e1", "2025-03-03", 8],
    ["a2", "e3", "2025-03-04", 4],
  ];
  for (const [id, employeeId, day, hours] of assignments) {
    await db.execute(
      "INSERT INTO project_assignments (id, project_id, employee_id, work_date, planned_hours, created_at, updated_at) VALUES ($1, 'p1', $2, $3, $4, $5, $5)",
      [id, employeeId, day, hours, STAMP],
    );
  }
  return listEmployees();
}

async function show(overrides: Partial<PlanningPageProps> = {}) {
  const employees = overrides.employees ?? (await seed());
  page.view = await render(<PlanningPage employees={employees} confirm={() => true} {...overrides} />);
  const container = page.view.container;
  await waitFor(() => container.querySelector(".planning-chip"));
  await waitFor(() => container.querySelector<HTMLSelectElement>('select[aria-label="Drucker"]')?.value);
  return container;
}

function dialog(container: HTMLElement): HTMLElement {
  const element = container.querySelector<HTMLElement>(".planning-modal");
  if (!element) throw new Error("Dialog fehlt");
  return element;
}

function budgetLines(container: HTMLElement): string[] {
  return [...dialog(container).querySelectorAll(".planning-hours-panel > *")].map((line) => line.textContent ?? "");
}

describe("planning board", () => {
  it("shows the week of today for the active employees only", async () => {
    const container = await show();
    const heads = [...container.querySelectorAll(".planning-grid thead th")].map((cell) => cell.textContent);
    expect(heads).toEqual(["Mitarbeiter", "Mo., 03.03.", "Di., 04.03.", "Mi., 05.03.", "Do., 06.03.", "Fr., 07.03.", "Sa., 08.03.", "So., 09.03."]);
    expect(container.textContent).toContain("Woche ab 03.03.2025");
    const rows = [...container.querySelectorAll(".planning-grid tbody tr")].map((row) => row.querySelector("strong")!.textContent);
    expect(rows).toEqual(["Paul Pinsel", "Anna Quast"]);
    expect(container.querySelector('tr[data-employee-id="e1"] .planning-employee small')!.textContent).toBe("Malermeister");
    expect(container.querySelector('tr[data-employee-id="e2"] .planning-employee small')!.textContent).toBe("Mitarbeiter");
    const chip = container.querySelector('tr[data-employee-id="e1"] td[data-day="2025-03-03"] .planning-chip')!;
    expect(chip.textContent).toBe("1000 – <b>Nord & Süd</b>8 Std. 00 Min.");
    // The inactive employee's assignment stays stored.
    expect((await tableRows("project_assignments")).map((row) => row.id)).toEqual(["a1", "a2"]);

    await click(buttonByText(container, "Nächste Woche →"));
    expect(container.textContent).toContain("Woche ab 10.03.2025");
    expect(container.querySelector(".planning-chip")).toBeNull();
    await click(buttonByText(container, "← Vorige Woche"));
    await click(buttonByText(container, "← Vorige Woche"));
    expect(container.textContent).toContain("Woche ab 24.02.2025");
  });

  it("asks for an active employee, then for a project, before anything can be planned", async () => {
    page.view = await render(<PlanningPage employees={[]} />);
    await settle();
    expect(page.view.container.textContent).toContain("Bitte zuerst mindestens einen aktiven Mitarbeiter anlegen.");
    expect(buttonByText(page.view.container, "Einsatz planen")!.disabled).toBe(true);
    await insertEmployeeRow("e1", 100);
    await page.view.rerender(<PlanningPage employees={await listEmployees()} />);
    expect(page.view.container.textContent).toContain("Bitte zuerst mindestens ein Projekt anlegen.");
  });

  // "4,5x" typed a key at a time leaves the field with 4,5 read before.
  it("counts no refused planned hours in the budget panel and says so", async () => {
    const container = await show();
    await click(container.querySelector('tr[data-employee-id="e2"] td[data-day="2025-03-06"] .planning-add'));
    const form = dialog(container);
    await typeKeys(fieldByLabel(form, "Geplante Stunden")!, "4,5x");
    expect(budgetLines(container)).toEqual([
      "Kalkulierte Projektstunden16 Std. 00 Min.",
      "Verplante Stunden (alle Mitarbeiter)—",
      "Verbleibende Stunden—",
      "Summen unvollständig: „Geplante Stunden“ ist nicht lesbar.",
    ]);
    await typeInto(fieldByLabel(form, "Geplante Stunden")!, "4,5");
    expect(budgetLines(container).slice(1)).toEqual([
      "Verplante Stunden (alle Mitarbeiter)16 Std. 30 Min.",
      "Verbleibende Stunden0 Std. 30 Min. überschritten",
      "⚠ Stundenbudget überschritten! +0 Std. 30 Min.",
    ]);
  });

  it("focuses the first refused field of \"Einsatz planen\" and drops a mended field's refusal at once", async () => {
    const container = await show();
    await click(container.querySelector('tr[data-employee-id="e2"] td[data-day="2025-03-06"] .planning-add'));
    const form = dialog(container);
    await followsFirstRefusal(form, [
      [fieldByLabel(form, "Datum")!, "31.02.2025", "06.03.2025"],
      [fieldByLabel(form, "Geplante Stunden")!, "4,5x", "4,5"],
    ], () => click(buttonByText(form, "Einsatz speichern")));
  });

  it("plans from a day cell with the budget panel, warns above the budget and refuses hours beyond the day", async () => {
    const container = await show();
    await click(container.querySelector('tr[data-employee-id="e2"] td[data-day="2025-03-06"] .planning-add'));
    const form = dialog(container);
    expect((fieldByLabel(form, "Mitarbeiter") as HTMLSelectElement).value).toBe("e2");
    expect((fieldByLabel(form, "Projekt") as HTMLSelectElement).value).toBe("p1");
    expect((fieldByLabel(form, "Datum") as HTMLInputElement).value).toBe("06.03.2025");
    expect((fieldByLabel(form, "Geplante Stunden") as HTMLInputElement).value).toBe("8");
    expect([...(fieldByLabel(form, "Mitarbeiter") as HTMLSelectElement).options].map((option) => option.textContent)).toEqual([
      "Paul Pinsel",
      "Anna Quast",
    ]);
    // 8 h of Paul, 4 h of the inactive Rita and the form's 8 h: 20 of 16.
    expect(budgetLines(container)).toEqual([
      "Kalkulierte Projektstunden16 Std. 00 Min.",
      "Verplante Stunden (alle Mitarbeiter)20 Std. 00 Min.",
      "Verbleibende Stunden4 Std. 00 Min. überschritten",
      "⚠ Stundenbudget überschritten! +4 Std. 00 Min.",
    ]);
    await typeInto(fieldByLabel(form, "Geplante Stunden")!, "4");
    expect(budgetLines(container)).toEqual([
      "Kalkulierte Projektstunden16 Std. 00 Min.",
      "Verplante Stunden (alle Mitarbeiter)16 Std. 00 Min.",
      "Verbleibende Stunden0 Std. 00 Min.",
    ]);
    await typeInto(fieldByLabel(form, "Geplante Stunden")!, "4,5");
    expect(form.querySelector('[role="alert"]')!.textContent).toBe("⚠ Stundenbudget überschritten! +0 Std. 30 Min.");

    await typeInto(fieldByLabel(form, "Projekt")!, "p2");
    expect(budgetLines(container)).toEqual([
      "Kalkulierte ProjektstundenNicht verfügbar",
      "Verplante Stunden (alle Mitarbeiter)4 Std. 30 Min.",
      "Für dieses Projekt ist kein Angebot mit kalkulierten Stunden hinterlegt.",
    ]);

    await typeInto(fieldByLabel(form, "Geplante Stunden")!, "30");
    await click(buttonByText(form, "Einsatz speichern"));
    expect(form.textContent).toContain("„Geplante Stunden“ darf höchstens 24 sein.");
    expect(container.querySelector(".planning-modal")).not.toBeNull();
    await typeInto(fieldByLabel(form, "Geplante Stunden")!, "24");
    await click(buttonByText(form, "Einsatz speichern"));
    await waitFor(() => !container.querySelector(".planning-modal"));
    const stored = (await tableRows("project_assignments")).find((row) => row.employee_id === "e2")!;
    expect(stored).toMatchObject({ project_id: "p2", work_date: "2025-03-06", planned_hours: 24 });
    expect(container.querySelector('tr[data-employee-id="e2"] td[data-day="2025-03-06"] .planning-chip')!.textContent).toBe(
      "1001 – Treppenhaus24 Std. 00 Min.",
    );
  });

  it("counts an edited assignment once and deletes after the confirmation", async () => {
    const asked: string[] = [];
    let answer = false;
    const container = await show({ confirm: (text) => (asked.push(text), answer) });
    await click(container.querySelector(".planning-chip"));
    const form = dialog(container);
    await typeInto(fieldByLabel(form, "Geplante Stunden")!, "6");
    // 6 + Rita's 4, not 8 + 6 + 4.
    expect(budgetLines(container)[1]).toBe("Verplante Stunden (alle Mitarbeiter)10 Std. 00 Min.");

    await click(buttonByText(form, "Löschen"));
    expect(asked).toEqual(["Einsatz wirklich löschen?"]);
    expect(container.querySelector(".planning-modal")).not.toBeNull();
    answer = true;
    await click(buttonByText(form, "Löschen"));
    await waitFor(() => !container.querySelector(".planning-modal"));
    expect((await tableRows("project_assignments")).map((row) => row.id)).toEqual(["a2"]);
    expect(container.querySelector(".planning-chip")).toBeNull();
  });

  it("asks before typed hours are dropped, keeps them on Abbrechen and saves through the dialog's own checks", async () => {
    const container = await show();
    const question = () => container.querySelector<HTMLElement>('[role="alertdialog"]');
    const hours = () => fieldByLabel(dialog(container), "Geplante Stunden") as HTMLInputElement;
    const answer = async (text: string) => {
      await waitFor(() => question());
      expect(question()!.textContent).toContain("Die Änderungen an diesem Einsatz sind noch nicht gespeichert.");
      await click(buttonByText(question()!, text));
      await settle();
    };
    const stored = async () => (await tableRows("project_assignments")).find((row) => row.id === "a1")!.planned_hours;

    // Untouched, or the stored 8 typed again in German notation: closing asks nothing.
    await click(container.querySelector(".planning-chip"));
    await typeInto(hours(), "8,0");
    expect(await confirmLeavingAll()).toBe(true);
    await click(buttonByText(dialog(container), "Abbrechen"));
    expect(question()).toBeNull();
    expect(container.querySelector(".planning-modal")).toBeNull();

    await click(container.querySelector(".planning-chip"));
    await typeInto(hours(), "6,5");
    const leaving = confirmLeavingAll();
    await answer("Abbrechen");
    expect(await leaving).toBe(false);
    expect(hours().value).toBe("6,5");
    await click(container.querySelector('.planning-modal [aria-label="Schließen"]'));
    await answer("Verwerfen");
    expect(container.querySelector(".planning-modal")).toBeNull();
    expect(await stored()).toBe(8);

    await click(container.querySelector(".planning-chip"));
    // Text the field refuses leaves the stored hours as they were, yet it is typed: leaving asks too.
    await typeInto(hours(), "30");
    const refused = confirmLeavingAll();
    await answer("Speichern");
    expect(await refused).toBe(false);
    expect(dialog(container).textContent).toContain("„Geplante Stunden“ darf höchstens 24 sein.");
    expect(await stored()).toBe(8);
    await typeInto(hours(), "6,5");
    const saved = confirmLeavingAll();
    await answer("Speichern");
    expect(await saved).toBe(true);
    expect(container.querySelector(".planning-modal")).toBeNull();
    expect(await stored()).toBe(6.5);
  });

  it("refuses an emptied date: an assignment without a day would stand in no week yet block the completion", async () => {
    const container = await show();
    await click(container.querySelector(".planning-chip"));
    await typeInto(fieldByLabel(dialog(container), "Datum")!, "");
    await click(buttonByText(dialog(container), "Einsatz speichern"));
    expect(dialog(container).querySelector(".error-box")?.textContent).toBe("Bitte „Datum“ ausfüllen.");
    expect((await tableRows("project_assignments")).find((row) => row.id === "a1")).toMatchObject({ work_date: "2025-03-03" });
  });

  it("reports a failed save in the dialog and keeps it open", async () => {
    const container = await show();
    await click(container.querySelector(".planning-chip"));
    page.db!.hook = (command, _args, next) => (command === "plugin:sql|execute" ? Promise.reject(new Error("database is locked")) : next());
    await click(buttonByText(dialog(container), "Einsatz speichern"));
    const alert = await waitFor(() => dialog(container).querySelector(".error-box"));
    expect(alert.textContent).toBe("Einsatz konnte nicht gespeichert werden: database is locked");
  });
});

describe("planning printer", () => {
  function printerSelect(container: HTMLElement): HTMLSelectElement {
    return container.querySelector<HTMLSelectElement>('select[aria-label="Drucker"]')!;
  }

  it("takes the stored printer, and writes the choice only when chosen or refreshed", async () => {
    window.localStorage.setItem("planningPrinter", "Werkstatt");
    let container = await show();
    expect(printerSelect(container).value).toBe("Werkstatt");
    page.view!.unmount();

    window.localStorage.setItem("planningPrinter", "Abgebaut");
    page.view = await render(<PlanningPage employees={await listEmployees()} />);
    container = page.view.container;
    await waitFor(() => printerSelect(container).value);
    expect(printerSelect(container).value).toBe("Büro-Laser");
    expect(window.localStorage.getItem("planningPrinter")).toBe("Abgebaut");

    await click(buttonByText(container, "🔄"));
    expect(window.localStorage.getItem("planningPrinter")).toBe("Büro-Laser");

    await typeInto(printerSelect(container), "Werkstatt");
    expect(window.localStorage.getItem("planningPrinter")).toBe("Werkstatt");

    vi.mocked(listPrinters).mockResolvedValue(["Büro-Laser"]);
    await click(buttonByText(container, "🔄"));
    expect(printerSelect(container).value).toBe("Büro-Laser");
    expect(window.localStorage.getItem("planningPrinter")).toBe("Büro-Laser");

    vi.mocked(listPrinters).mockResolvedValue([]);
    await click(buttonByText(container, "🔄"));
    expect([...printerSelect(container).options].map((option) => option.textContent)).toEqual(["Keine Drucker"]);
  });

  it("prints the week escaped on the chosen printer and reports a failed job", async () => {
    const alerts: string[] = [];
    const container = await show({ alert: (text) => alerts.push(text) });
    await click(buttonByText(container, "Einsatzplanung drucken"));
    await settle();
    expect(alerts).toEqual(["Druckfunktion gestartet"]);
    expect(container.querySelectorAll("[role=status], .error-box")).toHaveLength(0);
    const [printer, html, copies, orientation, options] = vi.mocked(printHtml).mock.calls[0];
    expect([printer, copies, orientation, options]).toEqual(["Büro-Laser", 1, "portrait", {}]);
    expect(html).toContain("<td>1000 – &lt;b&gt;Nord &amp; Süd&lt;/b&gt;</td>");
    expect(html).toContain("Woche ab 03.03.2025");
    expect(html).not.toMatch(/\d{4}-\d{2}-\d{2}/);
    // The inactive employee's assignment of this week is printed too.
    expect(html).toContain("<td>Rita Roller</td>");

    alerts.length = 0;
    vi.mocked(printHtml).mockRejectedValue(new Error("CUPS-Druckauftrag fehlgeschlagen: lp: Destination \"Büro-Laser\" is not accepting jobs."));
    await click(buttonByText(container, "Einsatzplanung drucken"));
    await settle();
    expect(alerts).toEqual(["Druckfunktion gestartet", 'CUPS-Druckauftrag fehlgeschlagen: lp: Destination "Büro-Laser" is not accepting jobs.']);
  });

  it("says so when there is no printer to print on", async () => {
    vi.mocked(listPrinters).mockResolvedValue([]);
    const employees = await seed();
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    page.view = await render(<PlanningPage employees={employees} />);
    await waitFor(() => page.view!.container.querySelector(".planning-chip"));
    await click(buttonByText(page.view.container, "Einsatzplanung drucken"));
    expect(alert.mock.calls).toEqual([["Druckfunktion gestartet"], ["Kein Drucker gefunden"]]);
    expect(page.view.container.querySelector(".error-box")).toBeNull();
    expect(printHtml).not.toHaveBeenCalled();
    alert.mockRestore();
  });
});
