import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ADMIN, completeSetup, navigate, PAGE_FORM_HELPERS, signIn, waitForDashboard } from "./appFlows.mjs";
import { printedJobText, startCupsServer } from "./cups.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";

// Employees, the planning board and the projects list in the real window:
// an employee created inactive through the page, two assignments above the
// quote's 16 hours, the board's printer kept across a restart, the week
// printed on the tests' CUPS queue with a title full of markup, then search,
// archive, reactivation, deletion and the list printout of the projects page.

const STAMP = "2026-03-02T08:15:00.000Z";
const TITLE = "<b>Nord & Süd</b>";

const run = (session, body, args = []) => session.execute(`${PAGE_FORM_HELPERS} ${body}`, args);

// The Monday of today's week as the board computes it (today is the UTC date).
function currentMonday() {
  const today = new Date();
  const noon = new Date(Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate(), 12));
  noon.setUTCDate(noon.getUTCDate() - ((noon.getUTCDay() + 6) % 7));
  return noon.toISOString().slice(0, 10);
}

function addDays(date, days) {
  const day = new Date(`${date}T12:00:00Z`);
  day.setUTCDate(day.getUTCDate() + days);
  return day.toISOString().slice(0, 10);
}


async function seed(session) {
  // A quote of 40 m² at 24 minutes per m² plans 16 hours.
  await session.runSql([
    { query: "INSERT INTO customers (id, customer_number, customer_type, first_name, last_name, created_at, updated_at) VALUES ('c1', 10001, 'private', 'Erika', 'Muster', $1, $1)", values: [STAMP] },
    { query: "INSERT INTO service_catalog (id, service_number, name, time_per_unit, created_at, updated_at) VALUES ('s1', '1', 'Wand streichen', 24, $1, $1)", values: [STAMP] },
    { query: "INSERT INTO quotes (id, quote_number, customer_id, title, created_at, updated_at) VALUES ('q1', 1000, 'c1', 'Fassade', $1, $1)", values: [STAMP] },
    { query: "INSERT INTO quote_items (id, quote_id, position, description, quantity, unit, service_id, created_at, updated_at) VALUES ('qi1', 'q1', 1, 'Wand streichen', 40, 'm²', 's1', $1, $1)", values: [STAMP] },
    { query: "INSERT INTO projects (id, project_number, customer_id, quote_id, status, title, created_at, updated_at) VALUES ('p1', 1000, 'c1', 'q1', 'active', $2, $1, $1)", values: [STAMP, TITLE] },
    { query: "INSERT INTO projects (id, project_number, customer_id, status, title, created_at, updated_at) VALUES ('p2', 1001, 'c1', 'planned', 'Treppenhaus', $1, $1)", values: [STAMP] },
    { query: "INSERT INTO employees (id, employee_number, first_name, last_name, role, status, created_at, updated_at) VALUES ('e1', 100, 'Paul', 'Pinsel', 'Malermeister', 'active', $1, $1)", values: [STAMP] },
    { query: "INSERT INTO employees (id, employee_number, first_name, last_name, status, created_at, updated_at) VALUES ('e2', 101, 'Anna', 'Quast', 'active', $1, $1)", values: [STAMP] },
  ]);
}

describe("projects, employees and planning", () => {
  let profile;
  let session;
  let cups;

  before(async () => {
    profile = makeProfile();
    cups = await startCupsServer("Planung_Test");
    session = await startApp(profile, { CUPS_SERVER: cups.address });
    await completeSetup(session);
    await seed(session);
  });

  after(async () => {
    await session?.close();
    await cups?.stop();
    await profile?.remove();
  });

  it("plans over the budget, keeps the board's printer across a restart and prints the week literally", async () => {
    // An employee created inactive through the page.
    await navigate(session, "Personal");
    await session.waitFor(`return document.querySelectorAll(".table-card tbody tr[data-employee-id]").length === 2;`);
    await run(session, `button(document, "Mitarbeiter anlegen").click(); return true;`);
    await session.waitFor(`return !!document.querySelector(".employee-modal");`);
    await run(
      session,
      `const m = document.querySelector(".employee-modal");
       setValue(field(m, "Vorname"), "Rita"); setValue(field(m, "Nachname"), "Roller"); setValue(field(m, "Status"), "inactive");
       return true;`,
    );
    await run(session, `button(document.querySelector(".employee-modal"), "Mitarbeiter speichern").click(); return true;`);
    await session.waitFor(`return !document.querySelector(".employee-modal") && document.querySelectorAll(".table-card tbody tr[data-employee-id]").length === 3;`);
    const rita = await session.selectSql("SELECT employee_number, status FROM employees WHERE last_name = 'Roller'");
    assert.deepEqual(rita, [{ employee_number: 102, status: "inactive" }]);
    await session.screenshot("employees-page");

    await navigate(session, "Planung");
    await session.waitFor(`return document.querySelectorAll(".planning-grid tbody tr").length === 2;`);
    const names = await session.execute(`return [...document.querySelectorAll(".planning-grid tbody tr strong")].map((s) => s.textContent);`);
    assert.deepEqual(names, ["Paul Pinsel", "Anna Quast"]);

    const monday = currentMonday();
    const plan = async (employeeId, day, hours) => {
      // The buttons stand once the employees are in, and take a click once the projects are too.
      await session.waitFor(`return document.querySelector('tr[data-employee-id="${employeeId}"] td[data-day="${day}"] .planning-add')?.disabled === false;`);
      await session.click(`tr[data-employee-id="${employeeId}"] td[data-day="${day}"] .planning-add`);
      await session.waitFor(`return !!document.querySelector(".planning-modal");`);
      await run(session, `setValue(field(document.querySelector(".planning-modal"), "Geplante Stunden"), arguments[0]); return true;`, [hours]);
    };
    await plan("e1", monday, "8");
    await run(session, `button(document.querySelector(".planning-modal"), "Einsatz speichern").click(); return true;`);
    await session.waitFor(`return !document.querySelector(".planning-modal") && document.querySelectorAll(".planning-chip").length === 1;`);

    await plan("e2", addDays(monday, 1), "8.5");
    const warning = await session.waitFor(`return document.querySelector(".planning-modal [role=alert]")?.textContent;`);
    assert.equal(warning, "⚠ Stundenbudget überschritten! +0 Std. 30 Min.");
    await session.screenshot("planning-budget-warning");
    await run(session, `button(document.querySelector(".planning-modal"), "Einsatz speichern").click(); return true;`);
    await session.waitFor(`return !document.querySelector(".planning-modal") && document.querySelectorAll(".planning-chip").length === 2;`);
    const stored = await session.selectSql("SELECT employee_id, work_date, planned_hours FROM project_assignments ORDER BY work_date");
    assert.deepEqual(stored, [
      { employee_id: "e1", work_date: monday, planned_hours: 8 },
      { employee_id: "e2", work_date: addDays(monday, 1), planned_hours: 8.5 },
    ]);
    await session.screenshot("planning-board");

    // The queue chosen on the board is remembered across a restart.
    await session.waitFor(`return [...document.querySelectorAll('select[aria-label="Drucker"] option')].some((o) => o.value === arguments[0]);`.replace("arguments[0]", JSON.stringify(cups.queue)));
    await run(session, `setValue(document.querySelector('select[aria-label="Drucker"]'), arguments[0]); return true;`, [cups.queue]);
    assert.equal(await session.execute(`return localStorage.getItem("planningPrinter");`), cups.queue);

    // The web view writes its local storage to disk a moment after the change;
    // the harness ends the program with a signal rather than the window's close.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    await session.close();
    session = await startApp(profile, { CUPS_SERVER: cups.address });
    await signIn(session, ADMIN.username, ADMIN.password);
    await waitForDashboard(session);
    await navigate(session, "Planung");
    await session.waitFor(`return document.querySelectorAll(".planning-chip").length === 2;`);
    assert.equal(await session.execute(`return localStorage.getItem("planningPrinter");`), cups.queue);
    await session.waitFor(`return document.querySelector('select[aria-label="Drucker"]').value === ${JSON.stringify(cups.queue)};`);

    await session.execute(`window.__alerts = []; window.alert = (text) => window.__alerts.push(text); return true;`);
    await run(session, `button(document, "Einsatzplanung drucken").click(); return true;`);
    const printed = await printedJobText(cups.output);
    assert.deepEqual(await session.execute(`return window.__alerts;`), ["Druckfunktion gestartet"]);
    assert.match(printed, /Einsatzplanung/);
    assert.match(printed, new RegExp(`Woche ab ${monday.split("-").reverse().join("\\.")}`));
    assert.ok(printed.includes(`1000 – ${TITLE}`), printed);
    assert.match(printed, /Anna Quast/);
    assert.match(printed, /8 Std\. 30 Min\./);
  });

  it("searches, archives, reactivates, deletes and prints the projects list", async () => {
    await navigate(session, "Projekte");
    await session.waitFor(`return document.querySelectorAll(".table-card tbody tr[data-project-id]").length === 2;`);
    await session.execute(`window.confirm = () => true; return true;`);
    const titles = () => session.execute(`return [...document.querySelectorAll(".table-card tbody tr[data-project-id] strong")].map((s) => s.textContent);`);

    await run(session, `setValue(document.querySelector('.table-card input[type="search"]'), "active"); return true;`);
    await session.waitFor(`return document.querySelectorAll(".table-card tbody tr[data-project-id]").length === 1;`);
    assert.deepEqual(await titles(), [TITLE]);
    await run(session, `setValue(document.querySelector('.table-card input[type="search"]'), ""); return true;`);
    await session.waitFor(`return document.querySelectorAll(".table-card tbody tr[data-project-id]").length === 2;`);
    await session.screenshot("projects-page");

    // A right click opens the overview with the project's quote.
    await session.execute(
      `document.querySelector('tr[data-project-id="p1"] td').dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })); return true;`,
    );
    const overview = await session.waitFor(`return document.querySelector(".project-overview-modal")?.textContent;`);
    assert.match(overview, /Angebot 1000 öffnen/);
    assert.match(overview, /Keine Rechnungen zu diesem Projekt vorhanden\./);
    await session.screenshot("projects-overview");
    await run(session, `button(document.querySelector(".project-overview-modal"), "Schließen").click(); return true;`);

    await session.click(`tr[data-project-id="p2"] button[aria-label="Archivieren"]`);
    await session.waitFor(`return document.querySelectorAll(".table-card tbody tr[data-project-id]").length === 1;`);
    assert.deepEqual(await session.selectSql("SELECT status FROM projects WHERE id = 'p2'"), [{ status: "archived" }]);
    await run(session, `button(document, "Archivierte Projekte anzeigen").click(); return true;`);
    await session.waitFor(`return !!document.querySelector('tr[data-project-id="p2"]');`);
    await session.click(`tr[data-project-id="p2"] button[aria-label="Reaktivieren"]`);
    await session.waitFor(`return document.body.textContent.includes("Keine archivierten Projekte vorhanden.");`);
    assert.deepEqual(await session.selectSql("SELECT status FROM projects WHERE id = 'p2'"), [{ status: "completed" }]);
    await run(session, `button(document, "Aktive Projekte anzeigen").click(); return true;`);

    // Backed up through the dialog seam, deleted, and brought back from the file.
    const folder = path.join(profile.home, "Documents");
    fs.writeFileSync(profile.dialogScript, JSON.stringify(folder) + "\n");
    await session.click(`tr[data-project-id="p2"] button[aria-label="Projekt sichern"]`);
    const backedUp = await session.waitFor(`return document.querySelector(".projects-page .error-box")?.textContent;`, { timeoutMs: 30000 });
    assert.match(backedUp, /^Projektsicherung erfolgreich geschrieben und geprüft: /);
    const archiveFile = fs.readdirSync(folder).find((name) => name.endsWith(".json"));
    assert.ok(archiveFile, fs.readdirSync(folder).join(", "));
    assert.deepEqual(await session.selectSql("SELECT status FROM projects WHERE id = 'p2'"), [{ status: "completed" }]);

    await session.click(`tr[data-project-id="p2"] button[aria-label="Projekt löschen"]`);
    await session.waitFor(`return !document.querySelector('tr[data-project-id="p2"]');`);
    assert.deepEqual(await session.selectSql("SELECT id FROM projects ORDER BY id"), [{ id: "p1" }]);

    fs.writeFileSync(profile.dialogScript, JSON.stringify(path.join(folder, archiveFile)) + "\n");
    await run(session, `button(document, "Projektarchiv wiederherstellen").click(); return true;`);
    await session.waitFor(`return !!document.querySelector('tr[data-project-id="p2"]');`, { timeoutMs: 30000 });
    assert.deepEqual(await session.selectSql("SELECT id, status, title FROM projects ORDER BY id"), [
      { id: "p1", status: "active", title: TITLE },
      { id: "p2", status: "completed", title: "Treppenhaus" },
    ]);
    await session.click(`tr[data-project-id="p2"] button[aria-label="Projekt löschen"]`);
    await session.waitFor(`return !document.querySelector('tr[data-project-id="p2"]');`);

    // The same file grown to 200 MB, its description cut by an escaped quote
    // every megabyte, is refused before it is read; grown by a text of 13
    // million characters without a quote, it is refused while it is read.
    // Nothing comes back.
    const archived = JSON.parse(fs.readFileSync(path.join(folder, archiveFile), "utf8"));
    const [head, tail] = JSON.stringify({ ...archived, project: { ...archived.project, description: "@" } }, null, 2).split('"@"');
    const megabyte = 1024 * 1024;
    for (const [name, pieces, piece, message] of [
      ["gross.lasuro-project.json", 200, `${"x".repeat(megabyte - 2)}\\"`, "Die ausgewählte Datei ist zu groß für ein Projektarchiv: mehr als 96 MB."],
      ["lang.lasuro-project.json", 13, "x".repeat(megabyte), "Die ausgewählte Datei ist kein gültiges Projektarchiv: sie enthält einen Text von mehr als 1.000.000 Zeichen."],
    ]) {
      const hostileFile = path.join(folder, name);
      const out = fs.openSync(hostileFile, "w");
      fs.writeSync(out, `${head}"`);
      const chunk = Buffer.from(piece);
      for (let i = 0; i < pieces; i += 1) fs.writeSync(out, chunk);
      fs.writeSync(out, `"${tail}`);
      fs.closeSync(out);
      const shown = await session.execute(`return document.querySelector(".projects-page .error-box")?.textContent ?? "";`);
      fs.writeFileSync(profile.dialogScript, JSON.stringify(hostileFile) + "\n");
      await run(session, `button(document, "Projektarchiv wiederherstellen").click(); return true;`);
      const refused = await session.waitFor(
        `const text = document.querySelector(".projects-page .error-box")?.textContent; return text && text !== ${JSON.stringify(shown)} ? text : false;`,
        { timeoutMs: 60000 },
      );
      assert.equal(refused, `Dokument-Restore fehlgeschlagen: Error: ${message}`);
      assert.deepEqual(await session.selectSql("SELECT id FROM projects ORDER BY id"), [{ id: "p1" }]);
      fs.rmSync(hostileFile);
    }

    fs.rmSync(cups.output, { force: true });
    await run(session, `button(document, "Liste drucken").click(); return true;`);
    await session.waitFor(`return document.querySelector(".projects-print-modal select")?.value === ${JSON.stringify(cups.queue)};`);
    await run(session, `button(document.querySelector(".projects-print-modal"), "Drucken").click(); return true;`);
    const answer = await session.waitFor(
      `const box = document.querySelector(".projects-print-modal .info-box");
       return box && /^Projektliste (wurde an|konnte)/.test(box.textContent) ? box.textContent : false;`,
      { timeoutMs: 60000 },
    );
    assert.match(answer, new RegExp(`^Projektliste wurde an ${cups.queue} gesendet\\.`));
    const listed = await printedJobText(cups.output);
    assert.match(listed, /Projektliste/);
    assert.ok(listed.includes(TITLE), listed);
    assert.doesNotMatch(listed, /Treppenhaus/);
  });
});
