// @vitest-environment jsdom
import Database from "better-sqlite3";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { render, type Rendered } from "../../test/domHarness";
import { loadDashboardStatistics, type DashboardMaterial } from "./dashboard";
import { openTestDatabase, type TestDatabase } from "../../test/testDatabase";
import { AboutPage } from "../../app/AboutPage";
import { chartMonthLabel, DashboardPage, deriveDashboardView } from "./DashboardPage";

const NBSP = "\u00a0";
const NOW = "2026-03-05T10:00:00.000Z";

let t: TestDatabase | null = null;
let rendered: Rendered | null = null;
afterEach(() => {
  rendered?.unmount();
  rendered = null;
  t?.dispose();
  t = null;
  vi.restoreAllMocks();
});

function withFile(work: (db: Database.Database) => void) {
  const db = new Database(t!.databasePath);
  try {
    work(db);
  } finally {
    db.close();
  }
}

async function show(node: JSX.Element): Promise<HTMLElement> {
  rendered = await render(node);
  return rendered.container;
}

async function renderDashboard(): Promise<HTMLElement> {
  const view = await show(<DashboardPage />);
  await vi.waitFor(() => expect(view.querySelector(".empty-state")).toBeNull(), { timeout: 20000 });
  return view;
}

// A small firm: one customer, staff, projects, materials, invoices and times.
function seed(db: Database.Database) {
  db.prepare(
    `INSERT INTO customers (id, customer_number, customer_type, last_name, created_at, updated_at)
     VALUES ('c1', 10001, 'private', 'Muster', ?, ?)`,
  ).run(NOW, NOW);
  const employee = db.prepare(
    `INSERT INTO employees (id, employee_number, first_name, last_name, status, created_at, updated_at)
     VALUES (?, ?, 'Vor', ?, ?, ?, ?)`,
  );
  employee.run("e1", 100, "Aktiv", "active", NOW, NOW);
  employee.run("e2", 101, "Weg", "inactive", NOW, NOW);

  const project = db.prepare(
    `INSERT INTO projects (id, project_number, customer_id, status, title, start_date, end_date, created_at, updated_at)
     VALUES (?, ?, 'c1', ?, ?, ?, ?, ?, ?)`,
  );
  project.run("p1", 501, "planned", "Fassade", "", "", NOW, NOW);
  project.run("p2", 502, "active", "Treppenhaus", "2026-02-01", "2026-04-30", NOW, NOW);
  project.run("p3", 503, "paused", "Büro", "2026-01-10", "2026-03-01", NOW, NOW);
  project.run("p4", 504, "completed", "Alt", "2025-01-10", "2025-03-01", NOW, NOW);

  const time = db.prepare(
    `INSERT INTO time_entries (id, employee_id, work_date, start_time, end_time, break_minutes, created_at, updated_at)
     VALUES (?, 'e1', ?, ?, ?, ?, ?, ?)`,
  );
  time.run("t1", "2026-02-03", "07:00", "15:30", 30, NOW, NOW); // 480 min
  time.run("t2", "2026-02-04", "22:00", "06:00", 0, NOW, NOW); // across midnight: 0
  time.run("t3", "2026-03-02", "08:00", "09:00", 90, NOW, NOW); // break longer than span: 0
  time.run("t4", "2026-03-03", "08:00", "", 0, NOW, NOW); // no end: 0
  time.run("t5", "2026-03-04", "13:15", "14:00", 0, NOW, NOW); // 45 min

  const material = db.prepare(
    `INSERT INTO materials (id, article_number, name, unit, stock_quantity, minimum_stock, is_stock_item, active, created_at, updated_at)
     VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  );
  material.run("m1", "1", "Tiefgrund", "l", 4.5, 5, 1, 1, NOW, NOW); // below minimum
  material.run("m2", "2", "Dispersion", "l", 10, 10, 1, 1, NOW, NOW); // equal: warns
  material.run("m3", "3", "Abdeckfolie", "Stk.", 0, 0, 1, 1, NOW, NOW); // no minimum
  material.run("m4", "4", "Leihgerüst", "Stk.", 0, 2, 0, 1, NOW, NOW); // no stock item
  material.run("m5", "5", "Altlack", "kg", 0, 3, 1, 0, NOW, NOW); // inactive

  const invoice = db.prepare(
    `INSERT INTO invoices (id, invoice_number, customer_id, status, invoice_date, vat_rate, created_at, updated_at)
     VALUES (?, ?, 'c1', ?, ?, ?, ?, ?)`,
  );
  const item = db.prepare(
    `INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at)
     VALUES (?, ?, ?, ?, ?, ?, ?)`,
  );
  invoice.run("i1", 1000, "paid", "2026-02-10", 19, NOW, NOW);
  item.run("i1a", "i1", 1, 2, 50, NOW, NOW);
  item.run("i1b", "i1", 2, 1, 100, NOW, NOW); // net 200 → 238
  invoice.run("i2", 1001, "sent", "2026-03-01", 19, NOW, NOW);
  item.run("i2a", "i2", 1, 10, 10, NOW, NOW); // 119
  invoice.run("i3", 1002, "overdue", "2026-03-15", 7, NOW, NOW);
  item.run("i3a", "i3", 1, 1, 100, NOW, NOW); // 107
  invoice.run("i4", 1003, "draft", "2026-03-20", 19, NOW, NOW);
  item.run("i4a", "i4", 1, 1, 1000, NOW, NOW);
  invoice.run("i5", 1004, "sent", "2026-03-21", 19, NOW, NOW); // no items: gross 0
}

describe("dashboard figures", () => {
  it("counts, sums and lists from the database", async () => {
    t = await openTestDatabase({ migrate: true });
    withFile(seed);
    const stats = await loadDashboardStatistics();

    expect(stats).toMatchObject({
      customerCount: 1,
      employeeCount: 1,
      activeProjectCount: 1,
      materialCount: 4,
      invoiceCount: 5,
      paidCount: 1,
      sentCount: 2,
      overdueCount: 1,
      totalHours: 525 / 60,
    });
    expect(stats.projects.map((p) => p.id)).toEqual(["p2", "p3", "p1"]);
    // only the warnings cross: no minimum, no stock item and inactive stay out
    expect(stats.materials.map((m) => m.name)).toEqual(["Tiefgrund", "Dispersion"]);
    expect(stats.hours).toEqual([
      { month: "2026-02", hours: 8 },
      { month: "2026-03", hours: 0.75 },
    ]);
    // one row per month and status: the two sent March invoices (119 and 0) are one
    expect(stats.invoices).toEqual([
      { month: "2026-02", status: "paid", gross: 238 },
      { month: "2026-03", status: "draft", gross: 1190 },
      { month: "2026-03", status: "overdue", gross: 107 },
      { month: "2026-03", status: "sent", gross: 119 },
    ]);

    const view = deriveDashboardView(stats);
    expect(view.paidTotal).toBeCloseTo(238, 9);
    expect(view.openTotal).toBeCloseTo(226, 9);
    expect(view.overdueTotal).toBeCloseTo(107, 9);
    expect(view.stockWarnings.map((m) => m.name)).toEqual(["Tiefgrund", "Dispersion"]);
  });

  // Binary arithmetic gives 4.407,44 € for the first invoice and lets the
  // three tenths of the others drift; the printed invoices say 4.407,45 €
  // (rounded line 3.703,74 €, VAT 703,71 €) and 0,10 € each.
  it("sums the gross amounts the printed invoices show", async () => {
    t = await openTestDatabase({ migrate: true });
    withFile((db) => {
      db.prepare(
        `INSERT INTO customers (id, customer_number, customer_type, last_name, created_at, updated_at)
         VALUES ('c1', 10001, 'private', 'Muster', ?, ?)`,
      ).run(NOW, NOW);
      const invoice = db.prepare(
        `INSERT INTO invoices (id, invoice_number, customer_id, status, invoice_date, vat_rate, created_at, updated_at)
         VALUES (?, ?, 'c1', ?, '2026-03-01', ?, ?, ?)`,
      );
      const item = db.prepare(
        `INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, ?)`,
      );
      invoice.run("i1", 1000, "paid", 19, NOW, NOW);
      item.run("i1a", "i1", 1, 40.6, 91.225, NOW, NOW);
      for (const n of [1, 2, 3]) {
        invoice.run(`s${n}`, 1000 + n, "sent", 0, NOW, NOW);
        item.run(`s${n}a`, `s${n}`, 1, 1, 0.1, NOW, NOW);
      }
    });
    const view = await renderDashboard();
    expect([...view.querySelectorAll(".finance-summary strong")].map((s) => s.textContent)).toEqual([
      `4.407,45${NBSP}€`,
      `0,30${NBSP}€`,
      `0,00${NBSP}€`,
    ]);
    const stats = await loadDashboardStatistics();
    expect(deriveDashboardView(stats).openTotal).toBe(0.3);
  });

  // The loader reads only the warnings; the page's own rule over every active
  // article, as it once got them, must find the same rows in the same order.
  it("reads the stock warnings the page's rule finds among all active articles", async () => {
    t = await openTestDatabase({ migrate: true });
    const cases: Array<[name: string, stock: number, minimum: number, stockItem: number, active: number]> = [
      ["below", 1.5, 2, 1, 1],
      ["equal", 3, 3, 1, 1],
      ["a hair above", 3.001, 3, 1, 1],
      ["negative stock", -4, 1, 1, 1],
      ["negative minimum", -5, -1, 1, 1],
      ["zero minimum", 0, 0, 1, 1],
      ["stock item flag 2", 0, 0.5, 2, 1],
      ["no stock item", 0, 9, 0, 1],
      ["inactive", 0, 9, 1, 0],
    ];
    withFile((db) => {
      const insert = db.prepare(
        `INSERT INTO materials (id, article_number, name, unit, stock_quantity, minimum_stock, is_stock_item, active, created_at, updated_at)
         VALUES (?, ?, ?, 'l', ?, ?, ?, ?, ?, ?)`,
      );
      cases.forEach(([name, stock, minimum, stockItem, active], index) =>
        insert.run(`m${index}`, String(index + 1), name, stock, minimum, stockItem, active, NOW, NOW),
      );
    });
    const stats = await loadDashboardStatistics();
    let everyActive: DashboardMaterial[] = [];
    withFile((db) => {
      everyActive = db
        .prepare("SELECT article_number, name, stock_quantity, minimum_stock, is_stock_item, unit FROM materials WHERE active = 1 ORDER BY stock_quantity ASC")
        .all() as DashboardMaterial[];
    });
    const byRule = deriveDashboardView({ ...stats, materials: everyActive }).stockWarnings;
    expect(stats.materials).toEqual(byRule);
    expect(stats.materials.map((m) => m.name)).toEqual(["negative stock", "stock item flag 2", "below", "equal"]);
  });

  it("keeps the last eight months for the charts and all invoices for the totals", () => {
    const months = Array.from({ length: 11 }, (_, i) => `2025-${String(i + 1).padStart(2, "0")}`);
    const view = deriveDashboardView({
      customerCount: 0, employeeCount: 0, activeProjectCount: 0, materialCount: 0, invoiceCount: 11,
      paidCount: 11, sentCount: 0, overdueCount: 0, totalHours: 0,
      invoices: months.map((month) => ({ month, status: "paid", gross: 10 })),
      materials: [], projects: [],
      hours: [{ month: "2025-02", hours: 3 }, { month: "2025-11", hours: 2 }],
    });
    expect(view.chartMonths.map((m) => m.month)).toEqual(months.slice(3));
    expect(view.paidTotal).toBe(110);
    expect(view.chartMonths[view.chartMonths.length - 1]).toEqual({ month: "2025-11", paid: 10, open: 0, hours: 2 });
    expect(view.moneyScale).toBe(10);
    expect(view.hoursScale).toBe(2);
    expect(chartMonthLabel("2025-11")).toBe("11/25");
  });
});

describe("dashboard page", () => {
  it("shows zeros and the empty texts on an empty database", async () => {
    t = await openTestDatabase({ migrate: true });
    const view = await renderDashboard();
    const text = view.textContent ?? "";
    expect(text).toContain("0 Std. 00 Min.");
    expect(view.querySelectorAll(".finance-summary strong")).toHaveLength(3);
    for (const figure of view.querySelectorAll(".finance-summary strong")) expect(figure.textContent).toBe(`0,00${NBSP}€`);
    expect(text).toContain("Noch keine Rechnungsdaten vorhanden.");
    expect(text).toContain("Noch keine Arbeitszeiten vorhanden.");
    expect(text).toContain("Keine offenen Projekte vorhanden.");
    expect(text).toContain("Alle Lagerbestände liegen über dem Mindestbestand.");
    expect([...view.querySelectorAll(".kpi-card strong")].map((s) => s.textContent)).toEqual([
      "0", "0", "0 Std. 00 Min.", "0",
    ]);
  });

  it("shows the figures, charts, projects and warnings of a filled database", async () => {
    t = await openTestDatabase({ migrate: true });
    withFile(seed);
    const view = await renderDashboard();

    expect(view.querySelector(".page-heading h1")?.textContent).toBe("Dashboard & Auswertungen");
    expect([...view.querySelectorAll(".finance-summary strong")].map((s) => s.textContent)).toEqual([
      `238,00${NBSP}€`,
      `226,00${NBSP}€`,
      `107,00${NBSP}€`,
    ]);
    expect(view.querySelector(".finance-summary .danger-summary")).not.toBeNull();
    expect([...view.querySelectorAll('[data-chart="invoices"] .bar-label')].map((l) => l.textContent)).toEqual([
      "02/26",
      "03/26",
    ]);
    expect(view.querySelector('[data-chart="invoices"] .bar')?.getAttribute("title")).toBe(`Bezahlt: 238,00${NBSP}€`);

    const projects = [...view.querySelectorAll(".dashboard-grid.lower .dashboard-card:first-child .dashboard-list-row")];
    expect(projects.map((row) => row.querySelector("strong")?.textContent)).toEqual([
      "502 – Treppenhaus",
      "503 – Büro",
      "501 – Fassade",
    ]);
    expect(projects[2].querySelector("small")?.textContent).toBe("Kein Startdatum · geplant bis —");
    expect(projects[0].querySelector(".status")?.className).toBe("status status-active");
    expect(projects.map((row) => row.querySelector(".status")?.textContent)).toEqual(["Aktiv", "Pausiert", "Geplant"]);

    const warnings = [...view.querySelectorAll(".warning-row")];
    expect(warnings.map((row) => row.querySelector("strong")?.textContent)).toEqual(["1 – Tiefgrund", "2 – Dispersion"]);
    expect(warnings[0].querySelector("small")?.textContent).toBe("Mindestbestand: 5 l");
    expect(warnings[0].lastElementChild?.textContent).toBe("4,5 l");
    expect(view.textContent).toContain("2 mit Lagerwarnung");
    expect(view.textContent).toContain("3 offene / geplante insgesamt");
    expect(view.textContent).toContain("8 Std. 45 Min.");
  });

  it("replaces the page by its error box and loads again on request", async () => {
    t = await openTestDatabase({ migrate: true });
    let failing = true;
    t.hook = async (command, args, next) => {
      if (failing && String((args as { query?: string }).query).includes("FROM customers")) throw "no such table: customers";
      return next();
    };
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    const view = await renderDashboard();
    expect(view.querySelector(".error-box h2")?.textContent).toBe("Dashboard konnte nicht geladen werden");
    expect(view.querySelector(".error-box p")?.textContent).toBe("no such table: customers");
    expect(consoleError).toHaveBeenCalledWith("Dashboard konnte nicht geladen werden:", "no such table: customers");

    failing = false;
    await act(async () => (view.querySelector(".error-box button") as HTMLElement).click());
    await vi.waitFor(() => expect(view.querySelector(".page-heading h1")).not.toBeNull(), { timeout: 20000 });
  });
});

describe("about page", () => {
  it("shows version and channel", async () => {
    const view = await show(<AboutPage />);
    expect(view.querySelector(".table-card strong")?.textContent).toBe("Lasuro-Ruvuva 29.93.0");
    expect(view.textContent).toContain("Release-Kanal: stable");
    expect(view.querySelector(".einvoice-note")?.textContent).toContain(
      "Updates werden in 5.2 noch nicht automatisch aus dem Internet installiert.",
    );
  });
});
