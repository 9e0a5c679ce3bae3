// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { insertCustomerRow, insertEmployeeRow, insertProjectRow, insertTimeEntryRow, STAMP, tableRows } from "../../test/repositoryFixtures";
import { EmployeesPage, filterEmployees, profileOptionLabel } from "./EmployeesPage";
import type { Employee } from "./employees";

const page = setUpPageTests({ listHeight: 4000 });

async function seed() {
  await insertEmployeeRow("e1", 100, { first_name: "Paul", last_name: "Pinsel", role: "Malermeister", status: "active", phone: "0561 1" });
  await insertEmployeeRow("e2", 105, { first_name: "Rita", last_name: "Roller", role: "Geselle", status: "inactive" });
  const db = await getDb();
  await db.execute(
    `INSERT INTO labor_rate_profiles (id, name, calculated_hourly_rate, created_at, updated_at) VALUES ('lr1', 'Geselle', 52.5, $1, $1)`,
    [STAMP],
  );
}

function names(container: HTMLElement): string[] {
  return [...container.querySelectorAll("tbody tr[data-employee-id] strong")].map((cell) => cell.textContent ?? "");
}

async function show(confirm: (text: string) => boolean = () => true) {
  page.view = await render(<EmployeesPage confirm={confirm} />);
  await waitFor(() => names(page.view!.container).length > 0);
  return page.view.container;
}

function dialog(container: HTMLElement): HTMLElement {
  const element = container.querySelector<HTMLElement>(".employee-modal");
  if (!element) throw new Error("Dialog fehlt");
  return element;
}

describe("employees page", () => {
  it("lists the employees with their status and searches the stored status word", async () => {
    await seed();
    const container = await show();
    expect(names(container)).toEqual(["Paul Pinsel", "Rita Roller"]);
    const cells = [...container.querySelectorAll('tr[data-employee-id="e2"] td')].map((cell) => cell.textContent);
    expect(cells.slice(0, 6)).toEqual(["105", "Rita Roller", "Geselle", "—", "—", "Inaktiv"]);
    expect(container.querySelector('tr[data-employee-id="e2"] .status-paused')).not.toBeNull();

    const search = container.querySelector<HTMLInputElement>('input[type="search"]')!;
    await typeInto(search, "inactive");
    expect(names(container)).toEqual(["Rita Roller"]);
    await typeInto(search, "Inaktiv");
    expect(names(container)).toEqual([]);
    expect(container.textContent).toContain("0 Mitarbeiter");
  });

  it("matches number, names and role", () => {
    const list = [{ employeeNumber: 117, firstName: "Anna", lastName: "Beck", role: "Lackiererin", status: "active" } as Employee];
    for (const needle of ["117", "anna", "BECK", "lackier", "active", "anna beck"]) expect(filterEmployees(list, needle)).toHaveLength(1);
    expect(filterEmployees(list, "inactive")).toHaveLength(0);
  });

  it("creates an employee with the next number, refuses names of blanks and stores no profile for 'Kein Ansatz'", async () => {
    await seed();
    const container = await show();
    await click(buttonByText(container, "Mitarbeiter anlegen"));
    const form = dialog(container);
    expect(form.textContent).toContain("Neuer Mitarbeiter");
    expect(form.textContent).toContain("Mitarbeiter Nr. 106");
    expect((fieldByLabel(form, "Wochenstunden") as HTMLInputElement).value).toBe("40");
    const profile = fieldByLabel(form, "Lohnkalkulationsansatz") as HTMLSelectElement;
    expect([...profile.options].map((option) => option.textContent)).toEqual(["Kein Ansatz", "Geselle – 52,50 €/Std."]);

    await typeInto(fieldByLabel(form, "Vorname")!, "   ");
    await typeInto(fieldByLabel(form, "Nachname")!, "Neu");
    await click(buttonByText(form, "Mitarbeiter speichern"));
    expect(form.querySelector(".error-box")!.textContent).toBe("Bitte Vor- und Nachnamen eingeben.");
    expect(await tableRows("employees")).toHaveLength(2);

    await typeInto(fieldByLabel(form, "Vorname")!, "Nina");
    await typeInto(profile, "lr1");
    await typeInto(profile, "");
    await typeInto(fieldByLabel(form, "Wochenstunden")!, "");
    await click(buttonByText(form, "Mitarbeiter speichern"));
    await waitFor(() => !container.querySelector(".employee-modal"));
    const stored = (await tableRows("employees")).find((row) => row.last_name === "Neu")!;
    expect(stored).toMatchObject({ employee_number: 106, first_name: "Nina", labor_rate_profile_id: null, status: "active", weekly_hours: 0 });
    expect(names(container)).toContain("Nina Neu");
  });

  it("edits a copy: cancelling leaves the row as it was", async () => {
    await seed();
    const container = await show();
    await click(container.querySelector('tr[data-employee-id="e1"] button[aria-label="Mitarbeiter bearbeiten"]'));
    await typeInto(fieldByLabel(dialog(container), "Nachname")!, "Quast");
    expect(dialog(container).querySelector("h2")!.textContent).toBe("Paul Quast");
    expect(names(container)).toContain("Paul Pinsel");
    await click(buttonByText(dialog(container), "Abbrechen"));
    // The typed name is unsaved: closing asks, staying keeps it, discarding drops it.
    const question = () => container.querySelector<HTMLElement>('[role="alertdialog"]');
    expect(question()?.textContent).toContain("Die Änderungen an Mitarbeiter Nr. 100 sind noch nicht gespeichert.");
    await click(buttonByText(question()!, "Abbrechen"));
    expect((fieldByLabel(dialog(container), "Nachname") as HTMLInputElement).value).toBe("Quast");
    await click(buttonByText(dialog(container), "Abbrechen"));
    await click(buttonByText(question()!, "Verwerfen"));
    await settle();
    expect(container.querySelector(".employee-modal")).toBeNull();
    expect(names(container)).toEqual(["Paul Pinsel", "Rita Roller"]);

    // Untouched, it closes without a question.
    await click(container.querySelector('tr[data-employee-id="e1"] button[aria-label="Mitarbeiter bearbeiten"]'));
    await click(buttonByText(dialog(container), "Abbrechen"));
    await settle();
    expect(question()).toBeNull();
    expect(container.querySelector(".employee-modal")).toBeNull();

    await click(container.querySelector('tr[data-employee-id="e2"] button[aria-label="Mitarbeiter bearbeiten"]'));
    await typeInto(fieldByLabel(dialog(container), "Status")!, "active");
    await typeInto(fieldByLabel(dialog(container), "Lohnkalkulationsansatz")!, "lr1");
    await click(buttonByText(dialog(container), "Mitarbeiter speichern"));
    await waitFor(() => !container.querySelector(".employee-modal"));
    expect((await tableRows("employees")).find((row) => row.id === "e2")).toMatchObject({ status: "active", labor_rate_profile_id: "lr1", employee_number: 105 });
  });

  it("shows a failed save in the dialog and keeps it open", async () => {
    await seed();
    const container = await show();
    await click(container.querySelector('tr[data-employee-id="e1"] button[aria-label="Mitarbeiter bearbeiten"]'));
    page.db!.hook = (command, _args, next) => (command === "plugin:sql|execute" ? Promise.reject(new Error("database is locked")) : next());
    await click(buttonByText(dialog(container), "Mitarbeiter speichern"));
    await waitFor(() => dialog(container).querySelector(".error-box"));
    expect(dialog(container).querySelector(".error-box")!.textContent).toBe("Mitarbeiter konnte nicht gespeichert werden: database is locked");
  });

  it("deletes after the confirmation, taking the employee's assignments and time entries with him", async () => {
    await seed();
    await insertCustomerRow("c1", 10001);
    await insertProjectRow("p1", 1000, "c1");
    await insertTimeEntryRow("t1", "e1", "p1");
    await insertTimeEntryRow("t2", "e2", "p1");
    const db = await getDb();
    await db.execute(
      "INSERT INTO project_assignments (id, project_id, employee_id, work_date, planned_hours, created_at, updated_at) VALUES ('a1', 'p1', 'e1', '2026-03-02', 8, $1, $1)",
      [STAMP],
    );
    const asked: string[] = [];
    let answer = false;
    const container = await show((text) => (asked.push(text), answer));
    const bin = () => container.querySelector('tr[data-employee-id="e1"] button[aria-label="Mitarbeiter löschen"]');
    await click(bin());
    await settle();
    expect(asked).toEqual(["Mitarbeiter wirklich löschen?"]);
    expect(await tableRows("employees")).toHaveLength(2);

    answer = true;
    await click(bin());
    await waitFor(() => !names(container).includes("Paul Pinsel"));
    expect((await tableRows("time_entries")).map((row) => row.id)).toEqual(["t2"]);
    expect(await tableRows("project_assignments")).toEqual([]);
  });

  it("reports a failed delete in the page's message line", async () => {
    await seed();
    const container = await show();
    page.db!.hook = (command, _args, next) => (command === "plugin:sql|execute" ? Promise.reject(new Error("disk I/O error")) : next());
    await click(container.querySelector('tr[data-employee-id="e1"] button[aria-label="Mitarbeiter löschen"]'));
    const alert = await waitFor(() => container.querySelector(".error-box"));
    expect(alert.textContent).toBe("Mitarbeiter konnte nicht gelöscht werden: disk I/O error");
    expect(names(container)).toContain("Paul Pinsel");
  });

  it("formats a profile's rate with at least two decimals", () => {
    expect(profileOptionLabel({ name: "Meister", calculatedHourlyRate: 61.257 } as never)).toBe("Meister – 61,257 €/Std.");
    expect(profileOptionLabel({ name: "Azubi", calculatedHourlyRate: 20 } as never)).toBe("Azubi – 20,00 €/Std.");
  });
});
