import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { completeSetup, KEY, navigate } from "./appFlows.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";

const NBSP = "\u00a0";
const STAMP = "2026-03-20T09:00:00.000Z";


const row = (query, values) => ({ query, values });

// A painting firm after some months of work: customers, staff, projects in
// every open status, invoices over ten months, time sheets and a stock with
// a few articles at or below their minimum.
function firmFixture() {
  const statements = [];
  const customers = [
    ["c1", 10001, "company", "Wohnbau Nordstadt GmbH", "", ""],
    ["c2", 10002, "private", "", "Anna", "Becker"],
    ["c3", 10003, "company", "Praxis Dr. Yilmaz", "", ""],
    ["c4", 10004, "private", "", "Jörg", "Hoffmann"],
    ["c5", 10005, "company", "Stadtwerke Lindenau", "", ""],
  ];
  for (const [id, number, type, company, first, last] of customers) {
    statements.push(
      row(
        `INSERT INTO customers (id, customer_number, customer_type, company, first_name, last_name, created_at, updated_at)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $7)`,
        [id, number, type, company, first, last, STAMP],
      ),
    );
  }
  const employees = [
    ["e1", 100, "Marco", "Richter", "active"],
    ["e2", 101, "Svenja", "Krüger", "active"],
    ["e3", 102, "Tobias", "Wendt", "active"],
    ["e4", 103, "Heinz", "Albers", "inactive"],
  ];
  for (const [id, number, first, last, status] of employees) {
    statements.push(
      row(
        `INSERT INTO employees (id, employee_number, first_name, last_name, status, created_at, updated_at)
         VALUES ($1, $2, $3, $4, $5, $6, $6)`,
        [id, number, first, last, status, STAMP],
      ),
    );
  }
  const projects = [
    ["p1", 1000, "c1", "completed", "Treppenhäuser Haus A–C", "2025-08-04", "2025-09-12"],
    ["p2", 1001, "c2", "active", "Wohnzimmer und Flur streichen", "2026-03-02", "2026-03-27"],
    ["p3", 1002, "c3", "active", "Praxisräume renovieren", "2026-02-16", "2026-04-10"],
    ["p4", 1003, "c1", "paused", "Fassade Haus D", "2026-01-12", "2026-05-29"],
    ["p5", 1004, "c4", "planned", "Tapezierarbeiten Dachgeschoss", "", ""],
    ["p6", 1005, "c5", "planned", "Korrosionsschutz Geländer", "2026-04-13", ""],
  ];
  for (const [id, number, customer, status, title, start, end] of projects) {
    statements.push(
      row(
        `INSERT INTO projects (id, project_number, customer_id, status, title, start_date, end_date, created_at, updated_at)
         VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8)`,
        [id, number, customer, status, title, start, end, STAMP],
      ),
    );
  }
  // Invoices over nine months; only the last eight reach the charts.
  const invoices = [
    ["i01", 1000, "c1", "paid", "2025-06-20", [[1, 1840.5]]],
    ["i02", 1001, "c2", "paid", "2025-07-11", [[3, 412.75]]],
    ["i03", 1002, "c1", "paid", "2025-09-15", [[1, 6230], [42.5, 18.4]]],
    ["i04", 1003, "c3", "paid", "2025-10-02", [[1, 980]]],
    ["i05", 1004, "c5", "paid", "2025-11-21", [[120, 14.9]]],
    ["i06", 1005, "c4", "paid", "2025-12-08", [[1, 2150]]],
    ["i07", 1006, "c1", "overdue", "2026-01-16", [[1, 3480.25]]],
    ["i08", 1007, "c3", "sent", "2026-02-27", [[1, 1250], [16, 52]]],
    ["i09", 1008, "c2", "paid", "2026-02-05", [[1, 720]]],
    ["i10", 1009, "c5", "sent", "2026-03-13", [[1, 4100]]],
    ["i11", 1010, "c4", "draft", "2026-03-18", [[1, 990]]],
  ];
  for (const [id, number, customer, status, date, items] of invoices) {
    statements.push(
      row(
        `INSERT INTO invoices (id, invoice_number, customer_id, status, invoice_date, vat_rate, created_at, updated_at)
         VALUES ($1, $2, $3, $4, $5, 19, $6, $6)`,
        [id, number, customer, status, date, STAMP],
      ),
    );
    items.forEach(([quantity, price], index) =>
      statements.push(
        row(
          `INSERT INTO invoice_items (id, invoice_id, position, quantity, unit_price, created_at, updated_at)
           VALUES ($1, $2, $3, $4, $5, $6, $6)`,
          [`${id}-${index + 1}`, id, index + 1, quantity, price, STAMP],
        ),
      ),
    );
  }
  const days = [
    ["2025-09-08", "07:00", "16:00", 45],
    ["2025-10-14", "07:00", "15:30", 30],
    ["2025-11-20", "07:30", "16:00", 30],
    ["2025-12-03", "07:00", "12:00", 0],
    ["2026-01-13", "07:00", "15:45", 45],
    ["2026-02-17", "06:45", "16:15", 60],
    ["2026-02-18", "07:00", "15:30", 30],
    ["2026-03-03", "07:00", "16:00", 45],
    ["2026-03-04", "07:15", "15:45", 30],
  ];
  days.forEach(([date, start, end, pause], index) => {
    for (const employee of ["e1", "e2", "e3"]) {
      statements.push(
        row(
          `INSERT INTO time_entries (id, employee_id, project_id, work_date, start_time, end_time, break_minutes, created_at, updated_at)
           VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $8)`,
          [`t${index}-${employee}`, employee, "p3", date, start, end, pause, STAMP],
        ),
      );
    }
  });
  const materials = [
    ["m1", "20001", "Dispersionsfarbe weiß 12,5 l", "Eimer", 3, 6, 1],
    ["m2", "20002", "Tiefgrund LF", "l", 12.5, 12.5, 1],
    ["m3", "20003", "Malerkrepp 38 mm", "Rolle", 48, 20, 1],
    ["m4", "20004", "Acryl-Dichtstoff weiß", "Kartusche", 2, 10, 1],
    ["m5", "20005", "Raufaser 52", "Rolle", 40, 15, 1],
    ["m6", "20006", "Abdeckvlies 1 m", "m", 0, 0, 1],
    ["m7", "20007", "Fassadenfarbe Siloxan", "l", 0, 30, 0],
  ];
  for (const [id, number, name, unit, stock, minimum, stockItem] of materials) {
    statements.push(
      row(
        `INSERT INTO materials (id, article_number, name, unit, stock_quantity, minimum_stock, is_stock_item, active, created_at, updated_at)
         VALUES ($1, $2, $3, $4, $5, $6, $7, 1, $8, $8)`,
        [id, number, name, unit, stock, minimum, stockItem, STAMP],
      ),
    );
  }
  return statements;
}

describe("application frame", () => {
  let profile;
  let session;

  before(async () => {
    profile = makeProfile();
    // A zone far east of Germany: a calendar date must not move on its way
    // through the view's own date formatting.
    session = await startApp(profile, { TZ: "Pacific/Auckland" });
    await completeSetup(session);
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
  });

  it("reaches the dashboard after the first-administrator setup", async () => {
    const heading = await session.execute("return document.querySelector('.page-heading h1')?.textContent;");
    assert.equal(heading, "Dashboard & Auswertungen");
    // Amounts are formatted in the web view itself: "0,00" and "€" joined by a no-break space.
    const text = await session.bodyText();
    assert.ok(text.includes(`0,00${NBSP}€`), "amount with no-break space");
    assert.ok(text.includes("0 Std. 00 Min."), "empty worked time");
    await session.screenshot("frame-dashboard-empty");
  });

  it("shows the figures of a working firm", async () => {
    await session.runSql(firmFixture());
    await session.clickText(".page-heading button", "Aktualisieren");
    await session.waitFor("return document.querySelectorAll('.warning-row').length > 0;");

    const kpis = await session.execute(
      "return [...document.querySelectorAll('.kpi-card')].map((card) => card.innerText.replace(/\\s+/g, ' ').trim());",
    );
    assert.deepEqual(kpis, [
      "Kunden 5 3 aktive Mitarbeiter",
      "Laufende Projekte 2 5 offene / geplante insgesamt",
      "Erfasste Arbeitszeit 210 Std. 00 Min. aus allen Zeiteinträgen",
      "Materialartikel 7 3 mit Lagerwarnung",
    ]);
    const boxes = await session.execute(
      "return [...document.querySelectorAll('.finance-summary strong')].map((node) => node.textContent);",
    );
    // Each invoice's gross is rounded to the cent before the sum, as printed:
    // 1,473.5175 € of invoice 1001 counts as 1.473,52 €.
    assert.deepEqual(boxes, [`18.717,22${NBSP}€`, `11.498,08${NBSP}€`, `4.141,50${NBSP}€`]);
    const labels = await session.execute(
      "return [...document.querySelectorAll('[data-chart=invoices] .bar-label')].map((node) => node.textContent);",
    );
    assert.deepEqual(labels, ["07/25", "09/25", "10/25", "11/25", "12/25", "01/26", "02/26", "03/26"]);
    // Quantities go through the view's own number formatting (de-DE).
    const warnings = await session.execute(
      "return [...document.querySelectorAll('.warning-row')].map((node) => node.innerText.replace(/\\s+/g, ' ').trim());",
    );
    assert.deepEqual(warnings, [
      "20004 – Acryl-Dichtstoff weiß Mindestbestand: 10 Kartusche 2 Kartusche",
      "20001 – Dispersionsfarbe weiß 12,5 l Mindestbestand: 6 Eimer 3 Eimer",
      "20002 – Tiefgrund LF Mindestbestand: 12,5 l 12,5 l",
    ]);
    await session.screenshot("frame-dashboard");
    await session.execute("window.scrollTo(0, document.body.scrollHeight); return true;");
    await session.screenshot("frame-dashboard-lower");
    await session.execute("window.scrollTo(0, 0); return true;");
  });

  it("formats calendar dates in the view without moving the day", async () => {
    const zone = await session.execute("return Intl.DateTimeFormat().resolvedOptions().timeZone;");
    assert.equal(zone, "Pacific/Auckland");
    const shown = await session.execute(
      `return ["2026-12-31", "2026-03-29", "2026-01-01"].map((day) =>
         new Date(day + "T12:00:00").toLocaleDateString("de-DE", { day: "2-digit", month: "2-digit", year: "numeric" }));`,
    );
    assert.deepEqual(shown, ["31.12.2026", "29.03.2026", "01.01.2026"]);
  });

  it("switches pages from the sidebar", async () => {
    await navigate(session, "Kunden");
    const active = await session.execute("return document.querySelector('.sidebar .nav-item.active').textContent.trim();");
    assert.equal(active, "Kunden");
    await navigate(session, "Dashboard");
  });

  it("opens the help of the current page with F1 and closes it with Escape", async () => {
    await session.pressKey(KEY.F1);
    await session.waitFor("return !!document.querySelector('.modal[role=dialog]');");
    const title = await session.execute("return document.querySelector('.modal h2').textContent;");
    assert.equal(title, "Hilfe – Dashboard");
    await session.screenshot("frame-help");
    await session.pressKey(KEY.ESCAPE);
    await session.waitFor("return !document.querySelector('.modal[role=dialog]');");
  });

  it("shows the version on the about page", async () => {
    await navigate(session, "Über Lasuro-Ruvuva");
    await session.waitForText("29.93.0");
    await session.screenshot("frame-about");
  });
});
