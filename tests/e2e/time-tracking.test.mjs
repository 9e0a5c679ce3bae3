import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { completeSetup, navigate, PAGE_FORM_HELPERS } from "./appFlows.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";

// The time tracking page in the real window: the entries of all projects
// with their figures, the search over the stored date, a new entry recorded
// for the only active employee, a refused one that writes nothing, and an
// entry of an archived project edited here.

const STAMP = "2026-03-02T08:15:00.000Z";

const SEED = [
  {
    query: `INSERT INTO customers (id, customer_number, customer_type, company, first_name, last_name, created_at, updated_at)
VALUES ('c-1', 10001, 'company', 'Nord & Süd GmbH', '', '', $1, $1)`,
    values: [STAMP],
  },
  {
    query: `INSERT INTO employees (id, employee_number, first_name, last_name, status, created_at, updated_at)
VALUES ('e-1', 100, 'Paul', 'Pinsel', 'active', $1, $1), ('e-2', 101, 'Ina', 'Inaktiv', 'inactive', $1, $1)`,
    values: [STAMP],
  },
  {
    query: `INSERT INTO projects (id, project_number, customer_id, title, status, created_at, updated_at)
VALUES ('p-1', 1000, 'c-1', 'Fassade', 'archived', $1, $1), ('p-2', 1001, 'c-1', 'Treppenhaus', 'active', $1, $1)`,
    values: [STAMP],
  },
  {
    query: `INSERT INTO time_entries (id, employee_id, project_id, work_date, start_time, end_time, break_minutes, note, created_at, updated_at)
VALUES ('t-1', 'e-1', 'p-1', '2025-03-10', '07:00', '15:30', 30, 'Sockel', $1, $1),
       ('t-2', 'e-2', 'p-2', '2025-03-11', '08:00', '15:30', 0, 'Decken streichen', $1, $1),
       ('t-3', 'e-1', NULL, '2025-04-01', '08:00', '08:30', 0, 'Werkstatt', $1, $1)`,
    values: [STAMP],
  },
];

const HELPERS = `${PAGE_FORM_HELPERS}
  const modal = () => document.querySelector(".modal");
`;
const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, scope, text) => run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]);
const fill = (session, scope, values) =>
  run(session, `const root = ${scope}; for (const [k, v] of Object.entries(arguments[0])) setValue(field(root, k), v); return true;`, [values]);
const figures = (session) => session.execute(`return [...document.querySelectorAll(".time-stats .stat-card strong")].map((node) => node.textContent);`);
const rows = (session) =>
  session.execute(`return [...document.querySelectorAll(".time-tracking-page tbody tr")].map((row) =>
    [...row.querySelectorAll("td")].slice(0, 7).map((cell) => cell.textContent.trim()));`);
const search = (session, text) =>
  session.execute(`const input = document.querySelector('input[placeholder="Arbeitszeiten suchen..."]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, arguments[0]);
    input.dispatchEvent(new Event("input", { bubbles: true })); return true;`, [text]);

describe("time tracking page", () => {
  let profile;
  let session;

  before(async () => {
    profile = makeProfile();
    session = await startApp(profile);
    await completeSetup(session);
    await session.runSql(SEED);
    await navigate(session, "Zeiterfassung");
    await session.waitForText("Fassade");
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
  });

  it("lists every entry with its figures and searches the stored date form", async () => {
    assert.deepEqual(await figures(session), ["16 Std. 00 Min.", "3", "5 Std. 20 Min."]);
    assert.deepEqual((await rows(session)).map((row) => row[0]), ["01.04.2025", "11.03.2025", "10.03.2025"]);
    assert.deepEqual(await rows(session).then((all) => all[2]), ["10.03.2025", "Paul Pinsel", "1000 – Fassade", "07:00", "15:30", "30 Min.", "8 Std. 00 Min."]);
    await search(session, "2025-03");
    await session.waitFor(`return document.querySelectorAll(".time-tracking-page tbody tr").length === 2;`);
    await search(session, "03.2025");
    await session.waitForText("Noch keine Arbeitszeiten erfasst.");
    assert.deepEqual(await figures(session), ["0 Std. 00 Min.", "0", "0:00 Std."]);
    await search(session, "");
    await session.waitFor(`return document.querySelectorAll(".time-tracking-page tbody tr").length === 3;`);
  });

  it("refuses an end before the start, records a new entry and edits one on an archived project", async () => {
    await press(session, "document", "Arbeitszeit erfassen");
    await session.waitFor(`return !!document.querySelector(".time-modal");`);
    const employees = await session.execute(`return [...document.querySelector(".time-modal select").options].map((o) => o.text);`);
    assert.deepEqual(employees, ["Paul Pinsel"]);
    await fill(session, "modal()", { Beginn: "16:00", Ende: "08:00" });
    await press(session, "modal()", "Arbeitszeit speichern");
    await session.waitForText("Die Arbeitszeit muss größer als 0 sein.");
    await fill(session, "modal()", { Beginn: "07:30", Ende: "16:00", "Hinweis / Tätigkeit": "Fenster lackieren" });
    await session.screenshot("time-tracking-form");
    await press(session, "modal()", "Arbeitszeit speichern");
    await session.waitFor(`return !document.querySelector(".modal") && document.querySelectorAll(".time-tracking-page tbody tr").length === 4;`);
    assert.deepEqual(await figures(session), ["24 Std. 00 Min.", "4", "6 Std. 00 Min."]);

    await run(session, `document.querySelector('[data-time-entry-id="t-1"] button[aria-label="Bearbeiten"]').click(); return true;`);
    await session.waitFor(`return !!document.querySelector(".time-modal");`);
    await fill(session, "modal()", { Ende: "16:30" });
    await press(session, "modal()", "Arbeitszeit speichern");
    await session.waitFor(`return !document.querySelector(".modal");`);
    assert.deepEqual(await session.selectSql("SELECT end_time, project_id FROM time_entries WHERE id = 't-1'"), [
      { end_time: "16:30", project_id: "p-1" },
    ]);
    await session.screenshot("time-tracking-page");
  });

  it("edits an entry of an inactive employee under his own name", async () => {
    await run(session, `document.querySelector('[data-time-entry-id="t-2"] button[aria-label="Bearbeiten"]').click(); return true;`);
    await session.waitFor(`return !!document.querySelector(".time-modal");`);
    const shown = await session.execute(`const select = document.querySelector(".time-modal select"); return [select.value, select.selectedOptions[0]?.text ?? ""];`);
    assert.deepEqual(shown, ["e-2", "Ina Inaktiv"]);
    await session.screenshot("time-tracking-inactive-employee");
    await fill(session, "modal()", { "Hinweis / Tätigkeit": "Decken und Wände" });
    await press(session, "modal()", "Arbeitszeit speichern");
    await session.waitFor(`return !document.querySelector(".modal");`);
    assert.deepEqual(await session.selectSql("SELECT employee_id, note FROM time_entries WHERE id = 't-2'"), [
      { employee_id: "e-2", note: "Decken und Wände" },
    ]);
  });

  it("keeps the form inside its frame when a project has a long title", async () => {
    await session.runSql([
      { query: "UPDATE projects SET title = $1 WHERE id = 'p-2'", values: ["Treppenhaus, Flure und Kellerabgänge im Hinterhaus mit Sockelleisten und Geländern"] },
    ]);
    await navigate(session, "Planung");
    await navigate(session, "Zeiterfassung");
    await session.waitForText("Kellerabgänge");
    await press(session, "document", "Arbeitszeit erfassen");
    await session.waitFor(`return !!document.querySelector(".time-modal");`);
    const widths = await session.execute(`const modal = document.querySelector(".time-modal"); return [modal.scrollWidth, modal.clientWidth];`);
    assert.ok(widths[0] <= widths[1], `Dialog breiter als sein Rahmen: ${widths.join(" > ")}`);
    await session.screenshot("time-tracking-long-title");
    await press(session, "modal()", "Abbrechen");
  });
});
