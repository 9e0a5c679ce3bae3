// @vitest-environment jsdom
import { act, useEffect, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { getDb } from "../../db/database";
import { printListReport, saveListReportPdf } from "../../documents/listReport";
import { listPrinters } from "../../documents/printerCommands";
import { buttonByText, click, render, settle, typeInto, waitFor } from "../../test/domHarness";
import { setUpPageTests } from "../../test/pageTestSetup";
import { insertCustomerRow, insertInvoiceRow, insertProjectRow, insertQuoteRow, STAMP, tableRows } from "../../test/repositoryFixtures";
import type { Customer } from "../customers/customers";
import { ProjectsPage, type ProjectEditorSession, type ProjectsPageProps } from "./ProjectsPage";
import { filterProjects } from "./ProjectsPageList";
import type { Project } from "./projects";

vi.mock("../../documents/listReport", () => ({ printListReport: vi.fn(), saveListReportPdf: vi.fn() }));
vi.mock("../../documents/printerCommands", () => ({ listPrinters: vi.fn() }));

const page = setUpPageTests({
  listHeight: 4000,
  clearMocks: true,
  beforeEachTest: () => {
    vi.mocked(listPrinters).mockResolvedValue(["Büro-Laser", "Werkstatt"]);
    vi.mocked(printListReport).mockResolvedValue("Auftrags-ID Büro-Laser-17");
    vi.mocked(saveListReportPdf).mockResolvedValue(true);
  },
});

const CUSTOMER = { id: "c1", customerNumber: 10001, firstName: "Erika", lastName: "Muster" } as Customer;

// Three projects of one customer: one active with quote 1000, one planned,
// one already archived.
async function seed() {
  await insertCustomerRow("c1", 10001);
  await insertQuoteRow("q1", 1000, "c1");
  await insertProjectRow("p1", 1000, "c1", { status: "active", title: "Fassade Nord", quote_id: "q1" });
  await insertProjectRow("p2", 1001, "c1", { status: "planned", title: "Treppenhaus" });
  await insertProjectRow("p3", 1002, "c1", { status: "archived", title: "Altbau Süd" });
}

function props(overrides: Partial<ProjectsPageProps> = {}): ProjectsPageProps {
  return {
    customers: [CUSTOMER],
    projectToOpen: null,
    onOpenQuote: vi.fn(),
    onOpenInvoice: vi.fn(),
    confirm: () => true,
    ...overrides,
  };
}

function rowTitles(container: HTMLElement): string[] {
  return [...container.querySelectorAll("tbody tr[data-project-id]")].map((row) => row.querySelector("strong")?.textContent ?? "");
}

async function show(overrides: Partial<ProjectsPageProps> = {}) {
  page.view = await render(<ProjectsPage {...props(overrides)} />);
  await waitFor(() => rowTitles(page.view!.container).length > 0);
  return page.view.container;
}

function rowButton(container: HTMLElement, projectId: string, label: string): HTMLButtonElement {
  const button = container.querySelector<HTMLButtonElement>(`tr[data-project-id="${projectId}"] button[aria-label="${label}"]`);
  if (!button) throw new Error(`Knopf ${label} fehlt`);
  return button;
}

async function statusOf(id: string): Promise<string> {
  const rows = await tableRows("projects");
  return String(rows.find((row) => row.id === id)?.status);
}

describe("projects list", () => {
  it("searches the stored status word, hides archived projects and clears the search on switching views", async () => {
    await seed();
    const container = await show();
    expect(rowTitles(container)).toEqual(["Treppenhaus", "Fassade Nord"]);
    expect(container.textContent).toContain("2 Projekt(e)");

    const search = container.querySelector<HTMLInputElement>('input[type="search"]')!;
    await typeInto(search, "active");
    expect(rowTitles(container)).toEqual(["Fassade Nord"]);
    await typeInto(search, "Aktiv");
    expect(rowTitles(container)).toEqual([]);
    expect(container.textContent).toContain("Noch keine Projekte vorhanden.");
    await typeInto(search, "angebot");
    expect(rowTitles(container)).toEqual([]);
    await typeInto(search, "1000");
    expect(rowTitles(container)).toEqual(["Fassade Nord"]);

    await click(buttonByText(container, "Archivierte Projekte anzeigen"));
    expect(search.value).toBe("");
    expect(search.placeholder).toBe("Archivierte Projekte suchen...");
    expect(rowTitles(container)).toEqual(["Altbau Süd"]);
    await typeInto(search, "nichts");
    expect(container.textContent).toContain("Keine archivierten Projekte vorhanden.");
  });

  it("filters by the searched fields joined with blanks", () => {
    const project = (fields: Partial<Project>): Project =>
      ({ id: "x", projectNumber: 1005, title: "Dach", customerName: "Erika Muster", status: "paused", quoteNumber: 1010, ...fields }) as Project;
    const list = [project({}), project({ id: "y", status: "archived" })];
    const cases: [string, boolean, string[]][] = [
      ["muster", false, ["x"]],
      ["1005 dach", false, ["x"]],
      ["paused", false, ["x"]],
      ["1010", false, ["x"]],
      ["pausiert", false, []],
      ["", true, ["y"]],
      ["archived", true, ["y"]],
    ];
    for (const [search, archived, ids] of cases) {
      expect(filterProjects(list, search, archived).map((entry) => entry.id), search).toEqual(ids);
    }
  });

  it("archives after the confirmation and reactivates any archived project as completed", async () => {
    await seed();
    const asked: string[] = [];
    const container = await show({ confirm: (text) => (asked.push(text), true) });

    await click(rowButton(container, "p2", "Archivieren"));
    await waitFor(() => !rowTitles(container).includes("Treppenhaus"));
    expect(asked).toEqual([
      "Projekt 1001 – Treppenhaus archivieren?\n\nDas Projekt bleibt vollständig gespeichert und wird nur aus der normalen Projektansicht ausgeblendet.",
    ]);
    expect(await statusOf("p2")).toBe("archived");

    await click(buttonByText(container, "Archivierte Projekte anzeigen"));
    await click(rowButton(container, "p2", "Reaktivieren"));
    await waitFor(() => !rowTitles(container).includes("Treppenhaus"));
    // No question before a reactivation.
    expect(asked).toHaveLength(1);
    expect(await statusOf("p2")).toBe("completed");
  });

  it("keeps the project when the archiving is not confirmed", async () => {
    await seed();
    const container = await show({ confirm: () => false });
    await click(rowButton(container, "p1", "Archivieren"));
    await settle();
    expect(await statusOf("p1")).toBe("active");
  });

  it("deletes after the confirmation and reports a failed delete in the message line", async () => {
    await seed();
    const container = await show();
    await click(rowButton(container, "p2", "Projekt löschen"));
    await waitFor(() => !rowTitles(container).includes("Treppenhaus"));
    expect((await tableRows("projects")).map((row) => row.id)).toEqual(["p1", "p3"]);

    page.db!.hook = (command, args, next) => {
      if (command === "plugin:sql|execute" && String((args as { query?: string }).query).startsWith("DELETE FROM projects")) {
        return Promise.reject(new Error("database is locked"));
      }
      return next();
    };
    await click(rowButton(container, "p1", "Projekt löschen"));
    const alert = await waitFor(() => container.querySelector(".error-box"));
    expect(alert.textContent).toBe("Projekt konnte nicht gelöscht werden: database is locked");
    expect(rowTitles(container)).toContain("Fassade Nord");
  });

  it("reports a failed archiving with the error's kind", async () => {
    await seed();
    const container = await show();
    page.db!.hook = (command, _args, next) => (command === "plugin:sql|execute" ? Promise.reject(new Error("disk I/O error")) : next());
    await click(rowButton(container, "p1", "Archivieren"));
    const alert = await waitFor(() => container.querySelector(".error-box"));
    expect(alert.textContent).toBe("Projekt konnte nicht archiviert werden: Error: disk I/O error");
  });

  it("shows a failed first load in the message line", async () => {
    await seed();
    page.db!.hook = (command, args, next) =>
      command === "plugin:sql|select" && String((args as { query?: string }).query).includes("FROM projects p")
        ? Promise.reject(new Error("no such table: projects"))
        : next();
    page.view = await render(<ProjectsPage {...props()} />);
    const alert = await waitFor(() => page.view!.container.querySelector(".error-box"));
    expect(alert.textContent).toBe("Projekte konnten nicht geladen werden: no such table: projects");
  });
});

describe("the lists read on opening", () => {
  // The lists after the projects are read together; the message still names
  // the first failed list in the order quotes, employees, profiles, materials.
  it("reports the earlier list's failure though a later one failed first, and shows the projects", async () => {
    await seed();
    page.db!.hook = async (command, args, next) => {
      const query = String((args as { query?: string }).query);
      if (query.includes("FROM employees")) {
        await new Promise((resolve) => setTimeout(resolve, 50));
        throw "database is locked";
      }
      if (query.includes("FROM materials")) throw "disk I/O error";
      return next();
    };
    const container = await show();
    // The first message shown is the one that stays.
    await waitFor(() => container.querySelector(".error-box"));
    await settle();
    expect(container.querySelector(".error-box")?.textContent).toBe("Mitarbeiter konnten nicht geladen werden: database is locked");
    expect(rowTitles(container)).toEqual(["Treppenhaus", "Fassade Nord"]);
  });
});

describe("project overview", () => {
  it("lists the project's invoices by number with their nets, kinds and statuses", async () => {
    await seed();
    const db = await getDb();
    await insertInvoiceRow("i3", 5003, "c1", { project_id: "p1", status: "overdue", title: "Restarbeiten" });
    await insertInvoiceRow("i1", 5001, "c1", { project_id: "p1", status: "paid", invoice_kind: "partial", title: "Abschlag 1" });
    await insertInvoiceRow("i2", 5002, "c1", { project_id: "p1", status: "cancelled" });
    await insertInvoiceRow("i9", 5009, "c1", { project_id: "p2", status: "sent" });
    const items: [string, string, number, number][] = [
      ["a", "i1", 3, 33.335],
      ["b", "i1", 1, 0.1],
      ["c", "i3", 2.5, 40],
      ["d", "i2", -1, 100],
    ];
    for (const [id, invoiceId, quantity, unitPrice] of items) {
      await db.execute(
        "INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at) VALUES ($1, $2, 1, $3, $4, $5, $5)",
        [id, invoiceId, quantity, unitPrice, STAMP],
      );
    }
    const onOpenInvoice = vi.fn();
    const container = await show({ onOpenInvoice });
    const row = container.querySelector('tr[data-project-id="p1"]')!;
    expect(row.getAttribute("title")).toBe("Rechtsklick: Projektübersicht");
    let prevented = false;
    await act(async () => {
      const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      row.querySelector("td")!.dispatchEvent(event);
      prevented = event.defaultPrevented;
    });
    const dialog = await waitFor(() => container.querySelector(".project-overview-modal"));
    expect(prevented).toBe(true);
    expect(dialog.textContent).toContain("Projekt 1000 – Fassade Nord");
    const lines = [...dialog.querySelectorAll("tbody tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent));
    expect(lines).toEqual([
      ["5001", "Teil-/Abschlagsrechnung", "Bezahlt", "Abschlag 1", "100,11 €"],
      ["5002", "Stornorechnung", "Storniert", "—", "-100,00 €"],
      ["5003", "Schlussrechnung", "overdue", "Restarbeiten", "100,00 €"],
    ]);
    expect(dialog.querySelector(".project-overview-sum")!.textContent).toBe("Rechnungssumme saldiert 100,11 €");

    await click(buttonByText(dialog, "5003"));
    expect(onOpenInvoice).toHaveBeenCalledWith(expect.objectContaining({ id: "i3", invoiceNumber: 5003 }));
    expect(container.querySelector(".project-overview-modal")).toBeNull();
  });

  it("opens the linked quote from the page's quote list", async () => {
    await seed();
    const onOpenQuote = vi.fn();
    const container = await show({ onOpenQuote });
    await act(async () => {
      container.querySelector('tr[data-project-id="p1"] td')!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    });
    const dialog = await waitFor(() => container.querySelector(".project-overview-modal"));
    expect(dialog.textContent).toContain("Keine Rechnungen zu diesem Projekt vorhanden.");
    await click(buttonByText(dialog, "Angebot 1000 öffnen"));
    expect(onOpenQuote).toHaveBeenCalledWith(expect.objectContaining({ id: "q1", quoteNumber: 1000 }));
  });
});

describe("list print", () => {
  it("prints and saves the shown list ordered by number", async () => {
    await seed();
    const container = await show();
    await click(buttonByText(container, "Liste drucken"));
    const dialog = await waitFor(() => container.querySelector(".projects-print-modal"));
    await waitFor(() => dialog.querySelector("option"));
    await click(buttonByText(dialog, "Drucken"));
    await waitFor(() => dialog.textContent?.includes("gesendet"));
    expect(dialog.textContent).toContain("Projektliste wurde an Büro-Laser gesendet. Auftrags-ID Büro-Laser-17");
    const [printer, title, rows, columns, copies, orientation] = vi.mocked(printListReport).mock.calls[0];
    expect([printer, title, copies, orientation]).toEqual(["Büro-Laser", "Projektliste", 1, "landscape"]);
    const cells = (rows as Project[]).map((project) => (columns as readonly { value: (p: Project) => unknown }[]).map((column) => column.value(project)));
    expect(cells).toEqual([
      [1000, "Fassade Nord", "Erika Muster", "Angebot 1000", "Aktiv"],
      [1001, "Treppenhaus", "Erika Muster", "—", "Geplant"],
    ]);

    await click(buttonByText(dialog, "Als PDF speichern"));
    await waitFor(() => dialog.textContent?.includes("Projektliste wurde als PDF gespeichert."));
    expect(vi.mocked(saveListReportPdf).mock.calls[0].slice(0, 2)).toEqual(["projektliste.pdf", "Projektliste"]);
  });
});

describe("open requests and the editor", () => {
  function editorProbe() {
    const sessions: ProjectEditorSession[] = [];
    const renderEditor = (session: ProjectEditorSession) => {
      sessions.push(session);
      return <div className="editor-probe">{session.project.title || "neu"}</div>;
    };
    return { sessions, renderEditor };
  }

  it("opens a requested project once the list has arrived, and only once per request", async () => {
    await seed();
    const probe = editorProbe();
    const request = { projectId: "p2", openRequestId: "r-1" };
    page.view = await render(<ProjectsPage {...props({ renderEditor: probe.renderEditor, projectToOpen: request })} />);
    const editor = await waitFor(() => page.view!.container.querySelector(".editor-probe"));
    expect(editor.textContent).toBe("Treppenhaus");

    // A reload after closing does not act on the request again.
    const last = probe.sessions[probe.sessions.length - 1];
    await act(async () => {
      last.close();
    });
    await act(async () => {
      await last.reload();
    });
    await settle();
    expect(page.view.container.querySelector(".editor-probe")).toBeNull();

    // Nor does a new visit that is handed the same request.
    page.view.unmount();
    page.view = await render(<ProjectsPage {...props({ renderEditor: probe.renderEditor, projectToOpen: request })} />);
    await waitFor(() => rowTitles(page.view!.container).length > 0);
    expect(page.view.container.querySelector(".editor-probe")).toBeNull();

    // A new request for the same project opens it again.
    await page.view.rerender(
      <ProjectsPage {...props({ renderEditor: probe.renderEditor, projectToOpen: { projectId: "p2", openRequestId: "r-2" } })} />,
    );
    await waitFor(() => page.view!.container.querySelector(".editor-probe"));
  });

  it("keeps the list behind the open editor and builds a fresh editor for every opening", async () => {
    await seed();
    const mounts: string[] = [];
    function Probe({ session }: { session: ProjectEditorSession }) {
      const [edited, setEdited] = useState("");
      useEffect(() => {
        mounts.push(session.project.id);
      }, []);
      return (
        <div className="editor-probe">
          <input aria-label="probe" value={edited} onChange={(event) => setEdited(event.target.value)} />
          <button type="button" onClick={session.close}>
            Zu
          </button>
        </div>
      );
    }
    const container = await show({ renderEditor: (session) => <Probe session={session} /> });
    const titles = rowTitles(container);
    await click(rowButton(container, "p2", "Projekt bearbeiten"));
    await typeInto(container.querySelector<HTMLInputElement>('input[aria-label="probe"]')!, "ungespeichert");
    expect(rowTitles(container)).toEqual(titles);

    await click(buttonByText(container, "Zu"));
    expect(container.querySelector(".editor-probe")).toBeNull();
    await click(rowButton(container, "p2", "Projekt bearbeiten"));
    expect(container.querySelector<HTMLInputElement>('input[aria-label="probe"]')!.value).toBe("");
    expect(mounts).toEqual(["p2", "p2"]);
  });

  it("prepares a new project only when there is a customer", async () => {
    await seed();
    const probe = editorProbe();
    const container = await show({ renderEditor: probe.renderEditor, customers: [] });
    await click(buttonByText(container, "Neues Projekt"));
    expect(container.querySelector(".error-box")!.textContent).toBe("Bitte legen Sie zuerst mindestens einen Kunden an.");

    await page.view!.rerender(<ProjectsPage {...props({ renderEditor: probe.renderEditor })} />);
    await click(buttonByText(page.view!.container, "Neues Projekt"));
    const session = probe.sessions[probe.sessions.length - 1];
    expect(session.isNew).toBe(true);
    expect(session.project).toMatchObject({ projectNumber: 1003, customerId: "c1", status: "planned", title: "", quoteId: null });
    expect(session.message).toBe("");
    expect(await tableRows("projects")).toHaveLength(3);
  });

  it("offers neither editing nor a new project without an editor, and the archive file actions in any case", async () => {
    await seed();
    const container = await show();
    expect(buttonByText(container, "Neues Projekt")).toBeUndefined();
    expect(container.querySelector('button[aria-label="Projekt bearbeiten"]')).toBeNull();
    expect(buttonByText(container, "Projektarchiv wiederherstellen")).toBeDefined();
    const labels = [...container.querySelectorAll('tr[data-project-id="p1"] button')].map((button) => button.getAttribute("aria-label"));
    expect(labels).toEqual(["Projekt sichern", "Projekt auslagern", "Archivieren", "Projekt löschen"]);
  });
});
