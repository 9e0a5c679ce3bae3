// @vitest-environment jsdom
import Database from "better-sqlite3";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getDb } from "../db/database";
import { getSetting, saveSetting } from "../db/settings";
import { setFooterText } from "../documents/documentSettingsStore";
import { click, render, type Rendered } from "../test/domHarness";
import { callQuery, openTestDatabase, type TestDatabase } from "../test/testDatabase";
import {
  ApplicationRoot,
  LOADING_TEXT,
  STARTUP_ERROR_PREFIX,
  UiErrorBoundary,
  emptyCompanySettings,
  pageRegistry,
  type PageContext,
  type PageRenderer,
} from "./AppRoot";
import { getCompanySettings } from "../db/companySettings";
import { navigationItems, settingsNavigationItem } from "./navigation";
import type { Quote } from "../areas/quotes/quotes";
import type { Project } from "../areas/projects/projects";
import { listCustomers } from "../areas/customers/customers";
import { errorText } from "../lib/errorText";

// The pages under test hand their context out through the registry.
const registry = pageRegistry as Record<string, PageRenderer>;
const originalRegistry = { ...registry };
const seen: Record<string, PageContext[]> = {};
function capture(page: string): PageContext[] {
  seen[page] = [];
  registry[page] = (context) => {
    seen[page].push(context);
    return <div data-testid={`page-${page}`}>{page}</div>;
  };
  return seen[page];
}
const latest = (page: string) => seen[page][seen[page].length - 1];

let t: TestDatabase | null = null;
let rendered: Rendered | null = null;

afterEach(() => {
  rendered?.unmount();
  rendered = null;
  t?.dispose();
  t = null;
  Object.assign(registry, originalRegistry);
  vi.restoreAllMocks();
});

async function mount(beforeStart: () => Promise<void> = async () => {}) {
  rendered = await render(<ApplicationRoot beforeStart={beforeStart} />);
  return rendered.container;
}

async function startedApp(beforeStart?: () => Promise<void>) {
  const view = await mount(beforeStart);
  await vi.waitFor(() => expect(view.querySelector(".loading-state")).toBeNull(), { timeout: 20000 });
  return view;
}

function navButton(view: HTMLElement, label: string): HTMLButtonElement {
  const button = [...view.querySelectorAll("aside button")].find((b) => b.textContent === label);
  if (!button) throw new Error(`Kein Knopf ${label}`);
  return button as HTMLButtonElement;
}

async function press(key: string) {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  await act(async () => {
    document.body.dispatchEvent(event);
  });
  return event;
}

function withFile(work: (db: Database.Database) => void) {
  const db = new Database(t!.databasePath);
  try {
    work(db);
  } finally {
    db.close();
  }
}

const NOW = "2026-03-05T10:00:00.000Z";
function insertCustomer(db: Database.Database, id: string, number: number, lastName: string) {
  db.prepare(
    `INSERT INTO customers (id, customer_number, customer_type, last_name, created_at, updated_at)
     VALUES (?, ?, 'private', ?, ?, ?)`,
  ).run(id, number, lastName, NOW, NOW);
}

describe("page registry", () => {
  it("has a page for every navigation id and the settings entry, and none for unknown ids", () => {
    for (const item of [...navigationItems, settingsNavigationItem]) {
      expect(Object.prototype.hasOwnProperty.call(pageRegistry, item.id), item.id).toBe(true);
    }
    expect(Object.prototype.hasOwnProperty.call(pageRegistry, "bank-id-conflicts")).toBe(false);
  });
});

describe("start-up", () => {
  it("migrates after the restore answer, loads the shared data at once and shows the dashboard", async () => {
    t = await openTestDatabase();
    const order: string[] = [];
    const inFlight = new Set<string>();
    let maxInFlight = 0;
    t.hook = async (command, args, next) => {
      const query = callQuery({ command, args });
      if (/FROM settings|FROM customers|FROM employees/.test(query)) {
        inFlight.add(query);
        maxInFlight = Math.max(maxInFlight, inFlight.size);
        // Hold each load a moment so that concurrent ones overlap.
        await new Promise((resolve) => setTimeout(resolve, 5));
        try {
          return await next();
        } finally {
          inFlight.delete(query);
        }
      }
      if (query.startsWith("CREATE TABLE IF NOT EXISTS schema_migrations")) order.push("migration");
      return next();
    };
    const view = await startedApp(async () => {
      order.push("restore-answer");
    });

    expect(order.slice(0, 2)).toEqual(["restore-answer", "migration"]);
    expect(maxInFlight).toBeGreaterThanOrEqual(4);
    await vi.waitFor(() => expect(view.textContent).toContain("Dashboard & Auswertungen"), { timeout: 20000 });
    expect(view.querySelector(".error-box")).toBeNull();
    expect(view.querySelector(".nav-item.active")?.textContent).toBe("Dashboard");
  });

  it("shows the migration's failure behind the German prefix, and the page below it", async () => {
    t = await openTestDatabase();
    t.hook = async (command, args, next) => {
      if (callQuery({ command, args }).startsWith("CREATE TABLE IF NOT EXISTS schema_migrations")) {
        throw "disk I/O error";
      }
      return next();
    };
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const view = await startedApp();

    expect(view.querySelector(".content > .error-box")?.textContent).toBe(`${STARTUP_ERROR_PREFIX}disk I/O error`);
    expect(consoleError).toHaveBeenCalledWith("Lasuro-Ruvuva Datenbankfehler:", "disk I/O error");
    // The dashboard is shown anyway and reports its own state.
    await vi.waitFor(() => expect(view.textContent).toMatch(/Dashboard/), { timeout: 20000 });
  });
});

describe("pages and help", () => {
  it("switches pages by id, shows the placeholder for a page that has no area", async () => {
    t = await openTestDatabase({ migrate: true });
    const view = await startedApp();

    await click(navButton(view, "Über Lasuro-Ruvuva"));
    expect(view.querySelector(".page-heading h1")?.textContent).toBe("Über Lasuro-Ruvuva");
    expect(view.textContent).toContain("Lasuro-Ruvuva 29.93.0");
    expect(view.querySelector(".nav-item.active")?.textContent).toBe("Über Lasuro-Ruvuva");

    await click(navButton(view, "Bank-ID-Konflikte"));
    expect(view.querySelector(".placeholder-page h2")?.textContent).toBe("Dieser Bereich wird als Nächstes gebaut");
    expect(view.querySelector(".placeholder-page p")?.textContent).toBe(
      "Das Datenbank-Grundgerüst von Lasuro-Ruvuva ist bereits vorbereitet.",
    );
    expect(view.querySelectorAll(".nav-item.active")).toHaveLength(0);
    await press("F1");
    expect(document.querySelector(".modal-header h2")?.textContent).toBe("Hilfe – Lasuro-Ruvuva");

    await press("Escape");
    await click(navButton(view, "Einstellungen"));
    expect(view.querySelector(".nav-item.active")?.textContent).toBe("Einstellungen");
  });

  it("opens the help of the current page with F1 even while the database is opening, and closes it", async () => {
    t = await openTestDatabase();
    let release: () => void = () => {};
    const view = await mount(() => new Promise<void>((resolve) => (release = resolve)));
    expect(view.querySelector(".loading-state")?.textContent).toBe(LOADING_TEXT);

    const f1 = await press("F1");
    expect(f1.defaultPrevented).toBe(true);
    expect(document.querySelector(".modal-header h2")?.textContent).toBe("Hilfe – Dashboard");
    expect(document.querySelectorAll(".modal-body > p")).toHaveLength(7);

    // A press inside the dialog keeps it, one on the backdrop closes it.
    await act(async () => {
      document.querySelector(".modal-body")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(document.querySelector(".modal")).not.toBeNull();
    await act(async () => {
      document.querySelector(".modal-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(document.querySelector(".modal")).toBeNull();

    await press("F1");
    await press("Escape");
    expect(document.querySelector(".modal")).toBeNull();

    await click(view.querySelector('button[title="Hilfe (F1)"]')!);
    expect(document.querySelector(".modal-header h2")?.textContent).toBe("Hilfe – Dashboard");
    await click(document.querySelector('button[title="Schließen"]')!);
    expect(document.querySelector(".modal")).toBeNull();

    await act(async () => release());
  });
});

describe("requests between pages", () => {
  it("gives every request a fresh id and hands the kept request again on each visit", async () => {
    t = await openTestDatabase({ migrate: true });
    capture("projects");
    capture("sales");
    capture("finance");
    capture("customers");
    const view = await startedApp();

    await click(navButton(view, "Projekte"));
    const quote: Quote = {
      id: "q-1",
      quoteNumber: 1001,
      customerId: "c-1",
      siteAddressId: null,
      status: "draft",
      title: "Treppenhaus",
      description: "",
      headerText: "",
      closingText: "",
      validUntil: "",
      vatRate: 19,
      createdAt: "2026-03-02T08:15:00.000Z",
      updatedAt: "2026-03-02T08:15:00.000Z",
    };
    await act(async () => latest("projects").onOpenQuote(quote));
    expect(view.querySelector(".nav-item.active")?.textContent).toBe("Angebote");
    const first = latest("sales").quoteToOpen!;
    expect(first).toMatchObject(quote);

    await click(navButton(view, "Projekte"));
    await act(async () => latest("projects").onOpenQuote(quote));
    const second = latest("sales").quoteToOpen!;
    expect(second.openRequestId).not.toBe(first.openRequestId);
    expect(second.openRequestId).toMatch(/^[0-9a-f-]{36}$/);

    const project = { id: "p-1", projectNumber: 5 } as unknown as Project;
    await click(navButton(view, "Projekte"));
    await act(async () => latest("projects").onCreateQuote(project!));
    await click(navButton(view, "Dashboard"));
    await click(navButton(view, "Angebote"));
    expect(latest("sales").quoteToOpen).toBe(second);
    const fromProject = latest("sales").quoteFromProject!;
    expect(fromProject).toMatchObject(project);
    expect(fromProject.openRequestId).toMatch(/^[0-9a-f-]{36}$/);

    await click(navButton(view, "Projekte"));
    await act(async () => latest("projects").onCreateInvoice(project!));
    expect(view.querySelector(".nav-item.active")?.textContent).toBe("Rechnungen");
    expect(latest("finance").invoiceFromProject).toBe(project);

    await click(navButton(view, "Kunden"));
    await act(async () => latest("customers").onOpenProject("p-1"));
    expect(view.querySelector(".nav-item.active")?.textContent).toBe("Projekte");
    expect(latest("projects").projectToOpen).toMatchObject({ projectId: "p-1" });
  });

  it("loads the staff again each time planning or time tracking is opened", async () => {
    t = await openTestDatabase({ migrate: true });
    const planning = capture("planning");
    const time = capture("time");
    const view = await startedApp();

    withFile((db) =>
      db
        .prepare(
          `INSERT INTO employees (id, employee_number, first_name, last_name, created_at, updated_at)
           VALUES ('e-1', 100, 'Erika', 'Muster', ?, ?)`,
        )
        .run(NOW, NOW),
    );
    await click(navButton(view, "Planung"));
    await vi.waitFor(() => expect(planning.length).toBeGreaterThan(0), { timeout: 20000 });
    expect(planning[0].employees.map((e) => e.id)).toEqual(["e-1"]);

    withFile((db) =>
      db
        .prepare(
          `INSERT INTO employees (id, employee_number, first_name, last_name, created_at, updated_at)
           VALUES ('e-2', 101, 'Anna', 'Albers', ?, ?)`,
        )
        .run(NOW, NOW),
    );
    await click(navButton(view, "Zeiterfassung"));
    await vi.waitFor(() => expect(time.length).toBeGreaterThan(0), { timeout: 20000 });
    expect(time[0].employees.map((e) => e.id)).toEqual(["e-2", "e-1"]);
  });
});

describe("saving customers through the root", () => {
  async function history(customerId: string): Promise<string[]> {
    const db = await getDb();
    const rows = await db.select<{ title: string }>(
      "SELECT title FROM customer_history WHERE customer_id = $1 ORDER BY rowid",
      [customerId],
    );
    return rows.map((r) => r.title);
  }

  it("tells new from existing customers by the database, also after a failed start-up load", async () => {
    t = await openTestDatabase({ migrate: true });
    withFile((db) => insertCustomer(db, "c-old", 10001, "Altkunde"));
    let failCustomerList = true;
    t.hook = async (command, args, next) => {
      if (failCustomerList && callQuery({ command, args }).includes("FROM customers ORDER BY")) {
        throw "database is locked";
      }
      return next();
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    const customers = capture("customers");
    const view = await startedApp();
    expect(view.textContent).toContain(`${STARTUP_ERROR_PREFIX}database is locked`);
    failCustomerList = false;

    await click(navButton(view, "Kunden"));
    expect(latest("customers").customers).toEqual([]);

    const [stored] = await (await import("../areas/customers/customers")).listCustomers();
    await act(async () => latest("customers").onSave({ ...stored, lastName: "Altkunde-Neu", updatedAt: NOW }));
    expect(await history("c-old")).toEqual(["Kundendaten geändert"]);

    const fresh = { ...stored, id: "c-new", customerNumber: 10002, lastName: "Neukunde" };
    await act(async () => latest("customers").onSave(fresh));
    await act(async () => latest("customers").onSave({ ...fresh, city: "Kassel" }));
    expect(await history("c-new")).toEqual(["Kunde angelegt", "Kundendaten geändert"]);

    expect(latest("customers").customers.map((c) => [c.id, c.lastName])).toEqual([
      ["c-old", "Altkunde-Neu"],
      ["c-new", "Neukunde"],
    ]);
    expect(customers.length).toBeGreaterThan(1);
  });

  it("writes no history and keeps the list when the save fails", async () => {
    t = await openTestDatabase({ migrate: true });
    withFile((db) => {
      insertCustomer(db, "c-1", 10001, "Erster");
      insertCustomer(db, "c-2", 10002, "Zweiter");
    });
    capture("customers");
    const view = await startedApp();
    await click(navButton(view, "Kunden"));
    const [first] = latest("customers").customers;

    // Another record's number: the unique number refuses the insert.
    const clash = { ...first, id: "c-3", customerNumber: 10002 };
    let failure: unknown = null;
    await act(async () => {
      await latest("customers").onSave(clash).catch((error: unknown) => (failure = error));
    });
    expect(String(failure)).toMatch(/UNIQUE/);
    expect(await history("c-3")).toEqual([]);
    expect(latest("customers").customers).toHaveLength(2);
  });
});

describe("deleting and saving customers when only the list read afterwards fails", () => {
  it("keeps the write, shows the list as stored and rejects with the reading failure", async () => {
    t = await openTestDatabase({ migrate: true });
    withFile((db) => {
      insertCustomer(db, "c-1", 10001, "Erster");
      insertCustomer(db, "c-2", 10002, "Zweiter");
    });
    let failCustomerList = false;
    t.hook = async (command, args, next) => {
      if (failCustomerList && callQuery({ command, args }).includes("FROM customers ORDER BY")) throw "database is locked";
      return next();
    };
    capture("customers");
    const view = await startedApp();
    await click(navButton(view, "Kunden"));
    const [first] = latest("customers").customers;
    failCustomerList = true;

    const failures: unknown[] = [];
    const run = (write: () => Promise<void>) =>
      act(async () => {
        await write().catch((error: unknown) => failures.push(error));
      });
    await run(() => latest("customers").onDelete("c-2"));
    await run(() => latest("customers").onSave({ ...first, id: "c-0", customerNumber: 10000, lastName: "Neu" }));
    await run(() => latest("customers").onSave({ ...first, lastName: "Erster-Neu" }));

    expect(failures.map((failure) => [(failure as Error).name, errorText(failure)])).toEqual([
      ["CustomerListNotReloadedError", "database is locked"],
      ["CustomerListNotReloadedError", "database is locked"],
      ["CustomerListNotReloadedError", "database is locked"],
    ]);
    expect(latest("customers").customers.map((c) => [c.id, c.lastName])).toEqual([
      ["c-0", "Neu"],
      ["c-1", "Erster-Neu"],
    ]);
    failCustomerList = false;
    expect((await listCustomers()).map((c) => [c.id, c.lastName])).toEqual([
      ["c-0", "Neu"],
      ["c-1", "Erster-Neu"],
    ]);
  });
});

describe("settings changes from the settings page", () => {
  // The real SQL plugin answers from a pool of connections, so statements sent
  // one after another can finish in another order. Earlier writes are held
  // longer here, the way a busy pool would.
  function reorderWrites(db: TestDatabase, key: string) {
    let sent = 0;
    db.hook = async (command, args, next) => {
      const values = (args as { values?: unknown[] }).values;
      if (callQuery({ command, args }).startsWith("INSERT INTO settings") && values?.[0] === key) {
        const delay = Math.max(0, 40 - sent * 2);
        sent += 1;
        await new Promise((resolve) => setTimeout(resolve, delay));
      }
      return next();
    };
  }

  it("stores none of the root's settings while the start-up could not read them", async () => {
    t = await openTestDatabase({ migrate: true });
    await saveSetting("company_name", "Malerbetrieb Kern");
    await saveSetting("company_iban", "DE02120300000000202051");
    await saveSetting("footer_text", "Sparkasse Kassel");
    t.hook = async (command, args, next) => {
      if (callQuery({ command, args }).includes("FROM customers ORDER BY")) throw "database is locked";
      return next();
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    capture("settings");
    const view = await startedApp();
    await click(navButton(view, "Einstellungen"));
    expect(latest("settings").settingsLoaded).toBe(false);

    await act(async () => {
      latest("settings").onCompanySettingsChange({ ...latest("settings").companySettings, companyName: "M" });
      latest("settings").onFooterTextChange("S");
      latest("settings").onLetterheadModeChange("preprinted");
      latest("settings").onCompanyLogoChange("data:image/png;base64,AA==");
    });
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(await getCompanySettings()).toMatchObject({ companyName: "Malerbetrieb Kern", iban: "DE02120300000000202051" });
    expect([await getSetting("footer_text"), await getSetting("letterhead_mode", "digital"), await getSetting("company_logo_path")]).toEqual([
      "Sparkasse Kassel",
      "digital",
      "",
    ]);
    expect(latest("settings").footerText).toBe("");
  });

  it("stores the last of 20 quick footer changes, although earlier writes would finish later", async () => {
    t = await openTestDatabase({ migrate: true });
    capture("settings");
    const view = await startedApp();
    await click(navButton(view, "Einstellungen"));
    reorderWrites(t, "footer_text");

    await act(async () => {
      for (let i = 1; i <= 20; i += 1) latest("settings").onFooterTextChange(`Fußzeile ${i}`);
    });
    expect(latest("settings").footerText).toBe("Fußzeile 20");
    await vi.waitFor(async () => expect(await getSetting("footer_text")).toBe("Fußzeile 20"), { timeout: 20000 });
    // Nothing else is still on its way to overwrite it.
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(await getSetting("footer_text")).toBe("Fußzeile 20");
  });

  it("the same burst stored side by side ends with an older value (the fixture shows the fault)", async () => {
    t = await openTestDatabase({ migrate: true });
    reorderWrites(t, "footer_text");
    await Promise.all(Array.from({ length: 20 }, (_, i) => setFooterText(`Fußzeile ${i + 1}`)));
    expect(await getSetting("footer_text")).not.toBe("Fußzeile 20");
  });

  it("stores the whole last company record of 20 quick changes", async () => {
    t = await openTestDatabase({ migrate: true });
    capture("settings");
    const view = await startedApp();
    await click(navButton(view, "Einstellungen"));
    reorderWrites(t, "company_name");

    await act(async () => {
      for (let i = 1; i <= 20; i += 1) {
        latest("settings").onCompanySettingsChange({
          ...emptyCompanySettings,
          companyName: `Maler ${i}`,
          city: `Ort ${i}`,
          standardVatRate: i,
        });
      }
    });
    await vi.waitFor(async () => expect((await getCompanySettings()).companyName).toBe("Maler 20"), {
      timeout: 20000,
    });
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(await getCompanySettings()).toMatchObject({ companyName: "Maler 20", city: "Ort 20", standardVatRate: 20 });
  });

  it("keeps the shown value and reports a refused write only to the console", async () => {
    t = await openTestDatabase({ migrate: true });
    capture("settings");
    const view = await startedApp();
    await click(navButton(view, "Einstellungen"));
    t.hook = async (command, args, next) => {
      if (callQuery({ command, args }).startsWith("INSERT INTO settings")) throw "attempt to write a readonly database";
      return next();
    };
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    await act(async () => latest("settings").onLetterheadModeChange("preprinted"));
    expect(latest("settings").letterheadMode).toBe("preprinted");
    await vi.waitFor(
      () =>
        expect(consoleError).toHaveBeenCalledWith(
          "Einstellung konnte nicht gespeichert werden:",
          "attempt to write a readonly database",
        ),
      { timeout: 20000 },
    );
  });
});

describe("error boundary", () => {
  function Broken({ error }: { error: unknown }): JSX.Element {
    throw error;
  }

  it.each<[unknown, string]>([
    [new Error("Cannot read properties of undefined"), "Cannot read properties of undefined"],
    ["nur ein Text", "nur ein Text"],
    ["", "Unbekannter Fehler"],
  ])("replaces the interface by the German card for %j", async (error, message) => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const reload = vi.fn();
    rendered = await render(
      <UiErrorBoundary reload={reload}>
        <Broken error={error} />
      </UiErrorBoundary>,
    );
    const container = rendered.container;
    expect(container.querySelector("h1")?.textContent).toBe("Lasuro-Ruvuva konnte die Ansicht nicht laden");
    expect(container.querySelector("pre")?.textContent).toBe(message);
    expect(consoleError).toHaveBeenCalledWith("Lasuro-Ruvuva UI-Fehler:", error);
    expect(consoleError.mock.calls.some((call) => call[0] === "React component stack:")).toBe(true);
    await click([...container.querySelectorAll("button")].find((b) => b.textContent === "Lasuro-Ruvuva neu laden")!);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
