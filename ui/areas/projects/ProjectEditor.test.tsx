// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { buttonByText, click, fieldByLabel, render, settle, typeInto, typeKeys, waitFor } from "../../test/domHarness";
import { sizeListScrollBoxes } from "../../test/listTableHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { followsFirstRefusal } from "../../test/refusalSteps";
import { confirmLeavingAll } from "../../components/unsavedChanges";
import {
  insertCustomerRow,
  insertEmployeeRow,
  insertMaterialRow,
  insertMaterialUsageRow,
  insertProjectRow,
  insertQuoteRow,
  insertTimeEntryRow,
  STAMP,
  tableRows,
} from "../../test/repositoryFixtures";
import { listCustomers } from "../customers/customers";
import { syncInvoiceStock } from "../materials/invoiceStock";
import { insertInvoiceWithItems, material, seedMaterials, stockOf } from "../materials/materialFixtures";
import { listQuotes } from "../quotes/quotes";
import { listEmployees } from "./employees";
import { editorProject } from "./projectCompletionFixtures";
import { ProjectEditor } from "./ProjectEditor";
import { useProjectOpenRequest } from "./projectOpenRequest";
import { listProjects, type Project } from "./projects";

const page = setUpPageTests({ listHeight: 4000 });

const alertText = (container: HTMLElement) => container.querySelector('.project-editor [role="alert"]')?.textContent ?? "";
const section = (container: HTMLElement, name: string) => container.querySelector<HTMLElement>(`section[aria-label="${name}"]`)!;

async function openEditor(project: Project, onSaved = vi.fn(), onClose = () => {}) {
  const [projects, quotes, customers, employees] = [await listProjects(), await listQuotes(), await listCustomers(), await listEmployees()];
  page.view = await render(
    <ProjectEditor
      project={project}
      projects={projects}
      quotes={quotes}
      customers={customers}
      employees={employees}
      standardVatRate={19}
      onSaved={onSaved}
      onClose={onClose}
      onCreateQuote={() => {}}
      onCreateInvoice={() => {}}
    />,
  );
  await settle();
  return page.view.container;
}

async function seedProject(fields: Record<string, unknown> = {}) {
  await insertCustomerRow("c-1", 1, { company: "Haus AG", customer_type: "company" });
  await insertEmployeeRow("e-1", 100, { first_name: "Paul" });
  await insertProjectRow("p-1", 1000, "c-1", { title: "Treppenhaus", status: "active", ...fields });
  return (await listProjects())[0];
}

describe("project editor", () => {
  it("closes untouched at once, asks once a task or the title changed, and stores the task through Speichern", async () => {
    const project = await seedProject();
    const onClose = vi.fn();
    const container = await openEditor(project, vi.fn(), onClose);
    const question = () => container.querySelector('[role="alertdialog"]');
    const close = async (answer: string | null) => {
      await click(buttonByText(container.querySelector(".project-editor .modal-footer")!, "Schließen"));
      await settle();
      if (answer === null) return;
      expect(question()?.textContent).toContain("Die Änderungen an Projekt Nr. 1000 sind noch nicht gespeichert.");
      await click(buttonByText(question()!, answer));
      await settle();
    };

    await close(null);
    expect(question()).toBeNull();
    expect(onClose).toHaveBeenCalledTimes(1);

    await click(buttonByText(container, "Aufgabe"));
    await typeInto(container.querySelector('input[placeholder="Aufgabe 1"]')!, "Abkleben");
    await close("Abbrechen");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(container.querySelector<HTMLInputElement>('input[placeholder="Aufgabe 1"]')?.value).toBe("Abkleben");
    await close("Speichern");
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(await tableRows("project_tasks")).toMatchObject([{ project_id: "p-1", title: "Abkleben" }]);

    await close(null);
    expect(onClose).toHaveBeenCalledTimes(3);
    await typeInto(fieldByLabel(container, "Projektbezeichnung")!, "Treppenhaus und Flur");
    await close("Verwerfen");
    expect(onClose).toHaveBeenCalledTimes(4);
    expect(await tableRows("projects")).toMatchObject([{ id: "p-1", title: "Treppenhaus" }]);
  });

  it("refuses a project without customer in words and stores neither it nor a draft quote", async () => {
    await insertCustomerRow("c-1", 1);
    const container = await openEditor(editorProject({ id: "p-new", title: "Fassade" }));
    await typeInto(fieldByLabel(container, "Kunde")!, "");
    await click(buttonByText(container, "Projekt speichern"));
    expect(alertText(container)).toBe("Bitte wählen Sie einen Kunden aus.");
    expect(await tableRows("quotes")).toEqual([]);
    expect(await tableRows("projects")).toEqual([]);
  });

  it("refuses a blank title, then saves a new project twice with one draft quote 1000 and its tasks", async () => {
    await insertCustomerRow("c-1", 1);
    const container = await openEditor(editorProject({ id: "p-new", title: "  " }));
    expect(container.querySelector("h2")?.textContent).toBe("  ");
    await click(buttonByText(container, "Aufgabe"));
    await typeInto(container.querySelector('input[placeholder="Aufgabe 1"]')!, "Abkleben");
    await click(buttonByText(container, "Projekt speichern"));
    expect(alertText(container)).toBe("Bitte geben Sie eine Projektbezeichnung ein.");
    expect(await tableRows("projects")).toEqual([]);

    await typeInto(fieldByLabel(container, "Projektbezeichnung")!, "Fassade");
    await click(buttonByText(container, "Projekt speichern"));
    await waitFor(() => buttonByText(container, "Angebot bearbeiten"));
    await click(buttonByText(container, "Projekt speichern"));
    await settle();
    const quotes = await tableRows("quotes");
    expect(quotes).toMatchObject([{ quote_number: 1000, status: "draft", title: "Fassade", vat_rate: 19 }]);
    expect(await tableRows("projects")).toMatchObject([{ id: "p-new", quote_id: quotes[0].id, title: "Fassade" }]);
    expect(await tableRows("project_tasks")).toMatchObject([{ project_id: "p-new", title: "Abkleben" }]);
  });

  it("after a failing first save the retry links the quote already stored instead of a second one", async () => {
    await insertCustomerRow("c-1", 1);
    const container = await openEditor(editorProject({ id: "p-new", title: "Fassade" }));
    page.db!.hook = (command, args, next) => {
      const statements = (args as { statements?: { query: string }[] }).statements ?? [];
      if (command === "plugin:sql|batch" && statements.some((statement) => statement.query.trim().startsWith("INSERT INTO projects"))) {
        page.db!.hook = null;
        return Promise.reject(new Error("database is locked"));
      }
      return next();
    };
    await click(buttonByText(container, "Projekt speichern"));
    await waitFor(() => alertText(container) === "database is locked");
    await click(buttonByText(container, "Projekt speichern"));
    await settle();
    expect(await tableRows("quotes")).toHaveLength(1);
    expect((await tableRows("projects"))[0].quote_id).toBe((await tableRows("quotes"))[0].id);
  });

  it("offers an accepted quote of another customer and takes its customer, keeping a title already typed", async () => {
    await insertCustomerRow("c-1", 1);
    await insertCustomerRow("c-2", 2, { first_name: "Otto", last_name: "Nord" });
    await insertQuoteRow("q-own", 1000, "c-1", { title: "Eigenes", status: "draft" });
    await insertQuoteRow("q-other", 1001, "c-2", { title: "Fremd", status: "accepted", description: "Aus dem Angebot" });
    await insertQuoteRow("q-hidden", 1002, "c-2", { title: "Nicht angeboten", status: "sent" });
    const container = await openEditor(editorProject({ id: "p-new", title: "Mein Titel" }));
    const quote = fieldByLabel(container, "Aus Angebot") as HTMLSelectElement;
    expect([...quote.options].map((option) => option.text).sort()).toEqual(["1000 – Eigenes", "1001 – Fremd", "Kein Angebot"]);
    await typeInto(quote, "q-other");
    expect((fieldByLabel(container, "Kunde") as HTMLSelectElement).value).toBe("c-2");
    expect((fieldByLabel(container, "Projektbezeichnung") as HTMLInputElement).value).toBe("Mein Titel");
    expect((fieldByLabel(container, "Projektbeschreibung") as HTMLTextAreaElement).value).toBe("Aus dem Angebot");
    await click(buttonByText(container, "Projekt speichern"));
    await settle();
    expect((await tableRows("quotes")).map((row) => row.id).sort()).toEqual(["q-hidden", "q-other", "q-own"]);
    // Choosing another customer drops the quote again.
    await typeInto(fieldByLabel(container, "Kunde")!, "c-1");
    expect((fieldByLabel(container, "Aus Angebot") as HTMLSelectElement).value).toBe("");
  });

  it("counts and sums every time entry of a long project, newest first, with only the lines in view in the document", async () => {
    const project = await seedProject();
    await insertProjectRow("p-2", 1001, "c-1", { title: "Fassade" });
    const db = await getDb();
    // 300 entries of 1 h 30 min in p-1 and one in another project.
    await db.execute(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
       INSERT INTO time_entries (id, employee_id, project_id, work_date, start_time, end_time, break_minutes, note, created_at, updated_at)
       SELECT 'te' || i, 'e-1', 'p-1', date('2025-01-01', '+' || i || ' days'), '07:00', '09:00', 30, '', $1, $1 FROM n`,
      [STAMP],
    );
    await insertTimeEntryRow("other", "e-1", "p-2", { work_date: "2030-01-01" });
    sizeListScrollBoxes(600);
    const container = await openEditor(project);
    const times = section(container, "Nachkalkulation");
    await waitFor(() => times.querySelector("[data-time-entry-id]"));
    expect(times.textContent).toContain("Zeiteinträge300");
    expect(times.textContent).toContain("Arbeitszeit Ist450 Std.");
    const lines = [...times.querySelectorAll("[data-time-entry-id]")];
    expect(lines[0].getAttribute("data-time-entry-id")).toBe("te300");
    expect(lines.length).toBeGreaterThan(10);
    expect(lines.length).toBeLessThan(100);
  });

  it("shows no working time from a refused break in the project's time form, and stores nothing", async () => {
    const container = await openEditor(await seedProject());
    await click(await waitFor(() => buttonByText(container, "Arbeitszeit erfassen")));
    const times = section(container, "Nachkalkulation");
    const worked = () => (fieldByLabel(times, "Berechnete Arbeitszeit") as HTMLInputElement).value;
    expect(worked()).toBe("8 Std. 00 Min.");
    await typeKeys(fieldByLabel(times, "Pause (Minuten)")!, "45x");
    expect(worked()).toBe("—");
    expect(times.querySelector(".totals-incomplete")?.textContent).toBe("Summen unvollständig: „Pause (Minuten)“ ist nicht lesbar.");
    await click(buttonByText(times, "Arbeitszeit speichern"));
    expect(await tableRows("time_entries")).toEqual([]);
    await typeInto(fieldByLabel(times, "Pause (Minuten)")!, "45");
    expect(worked()).toBe("7 Std. 45 Min.");
  });

  // The time form stands in the editor, whose box answers for it.
  it("focuses the first refused field of the project's time form and drops a mended field's refusal at once", async () => {
    const container = await openEditor(await seedProject());
    await click(await waitFor(() => buttonByText(container, "Arbeitszeit erfassen")));
    const times = section(container, "Nachkalkulation");
    await followsFirstRefusal(container, [
      [fieldByLabel(times, "Datum")!, "31.02.2025", "10.03.2025"],
      [fieldByLabel(times, "Pause (Minuten)")!, "3O", "30"],
    ], () => click(buttonByText(times, "Arbeitszeit speichern")));
    expect(await tableRows("time_entries")).toEqual([]);
  });

  it("shows task progress 2/3 and records, refuses and deletes time entries", async () => {
    const project = await seedProject();
    const db = await getDb();
    await db.execute(
      "INSERT INTO project_tasks (id, project_id, title, done, created_at, updated_at) VALUES ('t1','p-1','A',1,$1,$1),('t2','p-1','B',1,$1,$1),('t3','p-1','C',0,$1,$1)",
      [STAMP],
    );
    const container = await openEditor(project);
    await waitFor(() => container.textContent?.includes("2/3 erledigt · 67%"));

    await click(buttonByText(container, "Arbeitszeit erfassen"));
    const times = section(container, "Nachkalkulation");
    await typeInto(fieldByLabel(times, "Ende")!, "25:00");
    await click(buttonByText(times, "Arbeitszeit speichern"));
    expect(alertText(container)).toBe("Bitte Beginn und Ende eingeben.");
    await typeInto(fieldByLabel(times, "Ende")!, "07:00");
    await click(buttonByText(times, "Arbeitszeit speichern"));
    expect(alertText(container)).toBe("Die Arbeitszeit muss größer als 0 sein.");
    expect(await tableRows("time_entries")).toEqual([]);

    await typeInto(fieldByLabel(times, "Ende")!, "12:00");
    await click(buttonByText(times, "Arbeitszeit speichern"));
    await waitFor(() => times.querySelector("[data-time-entry-id]"));
    expect(times.querySelector("[data-time-entry-id]")?.textContent).toContain("Arbeitszeit 3 Std. 30 Min.");
    expect(await tableRows("time_entries")).toMatchObject([{ project_id: "p-1", employee_id: "e-1", end_time: "12:00" }]);

    const entryId = String((await tableRows("time_entries"))[0].id);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    await click(buttonByText(times, "Löschen"));
    await waitFor(() => !times.querySelector("[data-time-entry-id]"));
    expect(confirm.mock.calls[0][0]).toMatch(/^Arbeitszeiteintrag von Paul Pinsel am \d{2}\.\d{2}\.\d{4} wirklich löschen\?$/);
    expect(await tableRows("time_entries")).toEqual([]);
    expect(entryId).not.toBe("");
  });

  it("a failing time save stands in the message line with its cause and keeps the form", async () => {
    const container = await openEditor(await seedProject());
    page.db!.hook = (command, args, next) =>
      ((args as { query?: string }).query ?? "").trim().startsWith("INSERT INTO time_entries") ? Promise.reject("disk I/O error") : next();
    await click(buttonByText(container, "Arbeitszeit erfassen"));
    await click(buttonByText(container, "Arbeitszeit speichern"));
    await waitFor(() => alertText(container) !== "");
    expect(alertText(container)).toBe("Arbeitszeit konnte nicht gespeichert werden: disk I/O error");
    expect(buttonByText(container, "Arbeitszeit speichern")).toBeDefined();
  });

  it("takes the invoices' material over without booking the sent invoice's stock twice, once only", async () => {
    const project = await seedProject();
    await seedMaterials(material("paint", { articleNumber: "1000", name: "Wandfarbe", stockQuantity: 100 }));
    await insertInvoiceWithItems("inv-1", [
      { quantity: 12, serviceSnapshot: { materials: [{ materialId: "paint", name: "Wandfarbe", unit: "l", quantityPerUnit: 0.15, price: 4 }] } },
      { quantity: 2, materialSnapshot: { materialId: "paint", name: "Wandfarbe", unit: "l", calculationPurchasePrice: 10 } },
    ]);
    const db = await getDb();
    await db.execute("UPDATE invoices SET project_id = 'p-1' WHERE id = 'inv-1'");
    await syncInvoiceStock("inv-1");
    expect(await stockOf("paint")).toBeCloseTo(96.2, 9);

    const container = await openEditor(project);
    await waitFor(() => container.textContent?.includes("Wandfarbe (3,8 l)"));
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    await click(buttonByText(container, "Material aus Rechnung übernehmen"));
    await waitFor(() => container.querySelector('[data-used-material-id="paint"]'));
    expect(confirm).toHaveBeenCalledWith("Material aus Rechnung als Verbrauch übernehmen?");
    expect(container.querySelector('[data-used-material-id="paint"]')?.textContent).toContain("Tatsächlich eingesetzt 3,8 l");
    expect(await stockOf("paint")).toBeCloseTo(96.2, 9);

    await click(buttonByText(container, "Material aus Rechnung übernehmen"));
    expect(alertText(container)).toBe("Material aus Rechnung wurde bereits übernommen.");
    expect(await tableRows("material_usages")).toHaveLength(1);

    // A negative quantity is refused before anything is written.
    await click(buttonByText(container, "Ist-Menge ändern"));
    await typeInto(fieldByLabel(container, "Tatsächlich verbrauchte Menge")!, "-1");
    await click(buttonByText(container, "Ist-Menge speichern"));
    expect(alertText(container)).toBe("Die verbrauchte Menge darf nicht negativ sein.");
    expect(await stockOf("paint")).toBeCloseTo(96.2, 9);

    // 0 records that nothing was used; the 3.8 l the sent invoice booked
    // stay out of stock, since the invoice still holds them.
    await typeInto(fieldByLabel(container, "Tatsächlich verbrauchte Menge")!, "0");
    await click(buttonByText(container, "Ist-Menge speichern"));
    await waitFor(() => container.querySelector('[aria-label="Ist-Menge"]') === null);
    expect((await tableRows("material_usages")).map((row) => row.quantity)).toEqual([0]);
    expect(await stockOf("paint")).toBeCloseTo(96.2, 9);
    await click(buttonByText(container, "Ist-Menge ändern"));
    await typeInto(fieldByLabel(container, "Tatsächlich verbrauchte Menge")!, "2,5");
    await click(buttonByText(container, "Ist-Menge speichern"));
    await waitFor(() => container.querySelector('[aria-label="Ist-Menge"]') === null);
    expect((await tableRows("material_usages")).map((row) => row.quantity)).toEqual([2.5]);
    expect(await stockOf("paint")).toBeCloseTo(96.2, 9);
    // Beyond the invoice's share the usage takes the rest itself.
    await click(buttonByText(container, "Ist-Menge ändern"));
    await typeInto(fieldByLabel(container, "Tatsächlich verbrauchte Menge")!, "5");
    await click(buttonByText(container, "Ist-Menge speichern"));
    await waitFor(() => container.querySelector('[aria-label="Ist-Menge"]') === null);
    expect(await stockOf("paint")).toBeCloseTo(95, 9);
  });

  it("a second click while the take-over is still writing takes nothing over again", async () => {
    const project = await seedProject();
    await seedMaterials(material("paint", { articleNumber: "1000", name: "Wandfarbe", stockQuantity: 100 }));
    await insertInvoiceWithItems("inv-1", [{ quantity: 2, materialSnapshot: { materialId: "paint", name: "Wandfarbe", unit: "l", purchasePrice: 5 } }]);
    const db = await getDb();
    await db.execute("UPDATE invoices SET project_id = 'p-1', status = 'draft' WHERE id = 'inv-1'");

    const container = await openEditor(project);
    await waitFor(() => container.textContent?.includes("Wandfarbe (2 l)"));
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const takeOver = buttonByText(container, "Material aus Rechnung übernehmen")!;
    await act(async () => {
      takeOver.click();
      takeOver.click();
    });
    await waitFor(() => container.querySelector('[data-used-material-id="paint"]'));
    await settle();
    expect(await tableRows("material_usages")).toHaveLength(1);
    // Nothing of the draft invoice was booked yet: the take-over lowers the stock once.
    expect(await stockOf("paint")).toBeCloseTo(98, 9);
  });

  it("shows the revenue as the invoices round it, line by line, not a sum of unrounded products", async () => {
    const project = await seedProject();
    // Two lines of 1,5 × 0,01 €: each invoice line is 0,02 €, the bare
    // products add up to 0,03 €.
    await insertInvoiceWithItems("inv-1", [{ quantity: 1.5 }, { quantity: 1.5 }]);
    const db = await getDb();
    await db.execute("UPDATE invoices SET project_id = 'p-1' WHERE id = 'inv-1'");
    await db.execute("UPDATE invoice_items SET unit_price = 0.01 WHERE invoice_id = 'inv-1'");
    const container = await openEditor(project);
    const revenue = await waitFor(() =>
      [...container.querySelectorAll(".editor-figure")].find((figure) => figure.querySelector("span")?.textContent === "Rechnung Umsatz"),
    );
    const shown = () => revenue.querySelector("strong")?.textContent;
    await waitFor(() => shown() !== "0,00\u00a0€");
    expect(shown()).toBe("0,04\u00a0€");
  });

  // The time and quantity forms store on their own: leaving the page or the
  // editor asks for them, not only for the project's own entries.
  it.each([
    {
      form: "Arbeitszeit",
      seed: () => insertTimeEntryRow("t-1", "e-1", "p-1", { note: "Decke" }),
      open: "Bearbeiten",
      field: "Hinweis / Tätigkeit",
      unchanged: "Decke",
      typed: "Decke und Wände",
      refused: { field: "Ende", text: "07:00", message: "Die Arbeitszeit muss größer als 0 sein." },
      stored: async () => (await tableRows("time_entries"))[0].note,
      what: "der Arbeitszeit",
    },
    {
      form: "Ist-Menge",
      seed: async () => {
        await insertMaterialRow("m-1", "1000");
        await insertMaterialUsageRow("u-1", "m-1", "p-1");
      },
      open: "Ist-Menge ändern",
      field: "Tatsächlich verbrauchte Menge",
      // German notation of the stored 12.5.
      unchanged: "12,5",
      typed: "7,25",
      refused: { field: "Tatsächlich verbrauchte Menge", text: "-1", message: "Die verbrauchte Menge darf nicht negativ sein." },
      stored: async () => (await tableRows("material_usages"))[0].quantity,
      what: "der Ist-Menge",
    },
  ])("the $form form asks before typed entries are dropped and saves through its own checks", async (row) => {
    const project = await seedProject();
    await row.seed();
    const before = await row.stored();
    const onClose = vi.fn();
    const container = await openEditor(project, vi.fn(), onClose);
    const question = () => container.querySelector<HTMLElement>('[role="alertdialog"]');
    const form = () => container.querySelector<HTMLElement>(`.editor-form[aria-label="${row.form}"]`);
    const leave = async (answer: string) => {
      const asked = confirmLeavingAll();
      await waitFor(() => question());
      expect(question()!.textContent).toContain(`Die Änderungen an ${row.what} sind noch nicht gespeichert.`);
      await click(buttonByText(question()!, answer));
      await settle();
      return asked;
    };

    await waitFor(() => buttonByText(container, row.open));
    await click(buttonByText(container, row.open));
    expect(await confirmLeavingAll()).toBe(true);
    await typeInto(fieldByLabel(form()!, row.field)!, row.unchanged);
    expect(await confirmLeavingAll()).toBe(true);
    expect(question()).toBeNull();

    await typeInto(fieldByLabel(form()!, row.field)!, row.typed);
    expect(await leave("Abbrechen")).toBe(false);
    expect((fieldByLabel(form()!, row.field) as HTMLInputElement).value).toBe(row.typed);

    // Closing the editor asks too; Verwerfen closes without storing.
    await click(buttonByText(container.querySelector(".project-editor .modal-footer")!, "Schließen"));
    await waitFor(() => question());
    await click(buttonByText(question()!, "Verwerfen"));
    await settle();
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(await row.stored()).toBe(before);

    // Speichern runs the form's checks: a refused entry keeps the user there.
    await typeInto(fieldByLabel(form()!, row.refused.field)!, row.refused.text);
    expect(await leave("Speichern")).toBe(false);
    expect(alertText(container)).toBe(row.refused.message);
    expect(form()).not.toBeNull();
    expect(await row.stored()).toBe(before);

    await typeInto(fieldByLabel(form()!, row.refused.field)!, row.refused.field === row.field ? row.typed : "15:30");
    expect(await leave("Speichern")).toBe(true);
    expect(form()).toBeNull();
    expect(await row.stored()).toBe(row.form === "Ist-Menge" ? 7.25 : row.typed);
    expect(await confirmLeavingAll()).toBe(true);
  });

  // Saving writes the editor's task list as the project's whole list, and
  // the completion check trusts its planned days: after a failed load both
  // would act on empty lists.
  it("after a failed load neither saves over the stored tasks nor checks the completion", async () => {
    const project = await seedProject();
    await getDb().then((db) =>
      db.execute(
        "INSERT INTO project_tasks (id, project_id, title, description, planned_hours, done, created_at, updated_at) VALUES ('t-1', 'p-1', 'Abkleben', '', 2, 0, $1, $1)",
        [STAMP],
      ),
    );
    vi.spyOn(console, "error").mockImplementation(() => {});
    page.db!.hook = (command, args, next) => {
      if ((args as { query?: string }).query?.includes("json_array(t.id, t.employee_id")) {
        page.db!.hook = null;
        return Promise.reject(new Error("disk I/O error"));
      }
      return next();
    };
    const container = await openEditor(project);
    expect(alertText(container)).toBe("Projektdaten konnten nicht geladen werden: disk I/O error");

    for (const action of ["Projekt speichern", "Projekt erledigt"]) {
      await click(buttonByText(container, action));
      await settle();
      expect(alertText(container), action).toBe(
        "Die Projektdaten wurden nicht vollständig geladen. Bitte schließen Sie das Projekt und öffnen Sie es erneut; bis dahin wird nichts gespeichert.",
      );
    }
    expect(await tableRows("project_tasks")).toMatchObject([{ id: "t-1", title: "Abkleben" }]);
  });

  it("a completed project shows its figures and reopening, but no saving, time or material controls", async () => {
    const project = await seedProject({ status: "completed", completed_at: STAMP });
    const container = await openEditor(project);
    for (const label of ["Projekt speichern", "Arbeitszeit erfassen", "Aufgabe", "Projekt erledigt"]) {
      expect(buttonByText(container, label), label).toBeUndefined();
    }
    expect(buttonByText(container, "Projekt wieder öffnen")).toBeDefined();
    expect(buttonByText(container, "Vorschau")).toBeDefined();
    expect((fieldByLabel(container, "Status") as HTMLInputElement).value).toBe("Abgeschlossen");
    expect((fieldByLabel(container, "Projektbezeichnung") as HTMLInputElement).disabled).toBe(true);
    expect(container.textContent).toContain("Dieses Projekt ist keinem Angebot zugeordnet.");
    expect(container.textContent).toContain("Arbeitszeit Soll");
  });
});

describe("open requests", () => {
  function Opener({ request, projects, open }: { request: { projectId: string; openRequestId: string } | null; projects: Project[]; open: (p: Project) => void }) {
    useProjectOpenRequest(request, projects, open);
    return null;
  }

  it("acts on a request once per id, across visits, and waits until the list holds the project", async () => {
    const open = vi.fn();
    const project = editorProject();
    const request = { projectId: "p-1", openRequestId: "r-1" };
    page.view = await render(<Opener request={request} projects={[]} open={open} />);
    expect(open).not.toHaveBeenCalled();
    page.view.unmount();
    page.view = await render(<Opener request={request} projects={[project]} open={open} />);
    page.view.unmount();
    // The root repeats its last request on the next visit.
    page.view = await render(<Opener request={request} projects={[project]} open={open} />);
    page.view.unmount();
    page.view = await render(<Opener request={{ ...request, openRequestId: "r-2" }} projects={[project]} open={open} />);
    expect(open.mock.calls.map(([opened]) => opened.id)).toEqual(["p-1", "p-1"]);
    expect(open).toHaveBeenCalledTimes(2);
  });
});
