import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ADMIN, completeSetup, navigate, PAGE_FORM_HELPERS, signIn, waitForDashboard } from "./appFlows.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";

// The project editor in the real window: a new project saved twice gets one
// draft quote, its tasks are stored with it; with a sent final invoice and a
// planned day still open, "Projekt erledigt" prepares the time entry from the
// plan, the project is completed (and locked) and reopened; the invoice's
// material is taken over without lowering the stock a second time, and the
// post-calculation is saved as a PDF.

const STAMP = "2026-03-02T08:15:00.000Z";

const HELPERS = `${PAGE_FORM_HELPERS}
  const editor = () => document.querySelector(".project-editor");
  const section = (name) => editor().querySelector('section[aria-label="' + name + '"]');
`;
const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, scope, text) => run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]);
const waitIn = (session, body, options) => session.waitFor(`${HELPERS} ${body}`, options);
async function waitForRows(session, query, values, test) {
  const deadline = Date.now() + 20000;
  for (;;) {
    const rows = await session.selectSql(query, values);
    if (test(rows)) return rows;
    if (Date.now() > deadline) throw new Error(`Zeitüberschreitung: ${query} ${JSON.stringify(rows)} (${await message(session)})`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}
// "Als PDF speichern" of an editor section, the file chosen through the
// dialog seam; answers the PDF's text.
async function savedPdfText(session, profile, pdfPath, sectionName) {
  fs.writeFileSync(profile.dialogScript, JSON.stringify(pdfPath) + "\n");
  await press(session, `section(${JSON.stringify(sectionName)})`, "Als PDF speichern");
  const deadline = Date.now() + 60000;
  while (!(fs.existsSync(pdfPath) && fs.statSync(pdfPath).size > 0) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await new Promise((resolve) => setTimeout(resolve, 500));
  return spawnSync("pdftotext", ["-layout", pdfPath, "-"], { encoding: "utf8" }).stdout;
}
const message = (session) => session.execute(`return document.querySelector(".project-editor .error-box")?.textContent ?? "";`);

describe("project editor", () => {
  let profile;
  let session;
  let projectId;

  before(async () => {
    profile = makeProfile();
    session = await startApp(profile);
    await completeSetup(session);
    // The paint's stock after the sent invoice booked 3.8 l of the 100 l.
    await session.runSql([
      { query: "INSERT INTO customers (id, customer_number, customer_type, first_name, last_name, created_at, updated_at) VALUES ('c1', 10001, 'private', 'Erika', 'Muster', $1, $1)", values: [STAMP] },
      { query: "INSERT INTO employees (id, employee_number, first_name, last_name, status, created_at, updated_at) VALUES ('e1', 100, 'Paul', 'Pinsel', 'active', $1, $1)", values: [STAMP] },
      {
        query: `INSERT INTO materials (id, article_number, name, unit, purchase_price, stock_quantity, is_stock_item, created_at, updated_at)
VALUES ('m1', 'FA-1', 'Dispersionsfarbe', 'l', 4.5, 96.2, 1, $1, $1)`,
        values: [STAMP],
      },
    ]);
    // The window reads its customers and staff when it starts.
    await session.close();
    session = await startApp(profile);
    await signIn(session, ADMIN.username, ADMIN.password);
    await waitForDashboard(session);
    await navigate(session, "Projekte");
    await session.waitForText("Neues Projekt");
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
  });

  it("saves a new project twice with one draft quote and its tasks", async () => {
    await press(session, "document", "Neues Projekt");
    await session.waitFor(`return !!document.querySelector(".project-editor");`);
    assert.equal(await session.execute(`return document.querySelector("#project-editor-title").textContent;`), "Neues Projekt");

    // A blank title is refused and writes nothing.
    await run(session, `setValue(field(editor(), "Kunde"), "c1"); setValue(field(editor(), "Projektbezeichnung"), "   "); return true;`);
    await press(session, "editor()", "Projekt speichern");
    await session.waitFor(`return document.querySelector(".project-editor .error-box")?.textContent === "Bitte geben Sie eine Projektbezeichnung ein.";`);
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM projects"), [{ n: 0 }]);

    await run(session, `setValue(field(editor(), "Projektbezeichnung"), "Küche & Flur"); return true;`);
    await press(session, "section('Aufgaben & Arbeitsschritte')", "Aufgabe");
    await press(session, "section('Aufgaben & Arbeitsschritte')", "Aufgabe");
    await waitIn(session, `return editor().querySelectorAll(".task-card").length === 2;`);
    await run(
      session,
      `const cards = editor().querySelectorAll(".task-card");
       setValue(cards[0].querySelector(".task-title"), "Abkleben");
       setValue(cards[0].querySelector(".hours-field input"), "1.5");
       cards[0].querySelector(".task-check").click();
       setValue(cards[1].querySelector(".task-title"), "Decke streichen");
       setValue(cards[1].querySelector("textarea"), "zweimal");
       return true;`,
    );
    await waitIn(session, `return editor().textContent.includes("1/2 erledigt · 50%");`);
    await press(session, "editor().querySelector('.project-editor-actions')", "Projekt speichern");
    await waitForRows(session, "SELECT id FROM projects", [], (rows) => rows.length === 1);

    const [stored] = await session.selectSql("SELECT id, project_number, customer_id, quote_id, title, status FROM projects");
    projectId = stored.id;
    assert.equal(stored.customer_id, "c1");
    assert.equal(stored.title, "Küche & Flur");
    const quotes = await session.selectSql("SELECT id, quote_number, status, customer_id, title FROM quotes");
    assert.deepEqual(quotes, [{ id: stored.quote_id, quote_number: 1000, status: "draft", customer_id: "c1", title: "Küche & Flur" }]);

    // The second save (from the footer) stores no further quote.
    await run(session, `setValue(field(editor(), "Projektbeschreibung"), "Wände und Decken"); return true;`);
    await press(session, "editor().querySelector('.modal-footer')", "Projekt speichern");
    await session.waitFor(`return document.querySelector(".project-editor .error-box") === null || document.querySelector(".project-editor .error-box").textContent === "";`);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(await session.selectSql("SELECT description FROM projects"), [{ description: "Wände und Decken" }]);
    assert.deepEqual(await session.selectSql("SELECT quote_number FROM quotes"), [{ quote_number: 1000 }]);
    assert.deepEqual(await session.selectSql("SELECT title, description, planned_hours, done FROM project_tasks WHERE project_id = $1 ORDER BY title", [projectId]), [
      { title: "Abkleben", description: "", planned_hours: 1.5, done: 1 },
      { title: "Decke streichen", description: "zweimal", planned_hours: 0, done: 0 },
    ]);
    const header = await run(session, `return [editor().querySelector("#project-editor-title").textContent, button(editor(), "Angebot bearbeiten").textContent];`);
    assert.deepEqual(header, ["Küche & Flur", "Angebot bearbeiten"]);
  });

  it("completes the project after the planned day is recorded, locks it and reopens it", async () => {
    // A sent final invoice (its 3.8 l already taken from stock) and a planned
    // day without its actual hours, written behind the open editor.
    await session.runSql([
      {
        query: `INSERT INTO invoices (id, invoice_number, customer_id, project_id, status, invoice_kind, title, invoice_date, created_at, updated_at)
VALUES ('i1', 2000, 'c1', $2, 'sent', 'final', 'Schlussrechnung', '2026-03-20', $1, $1)`,
        values: [STAMP, projectId],
      },
      {
        query: `INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, material_snapshot, created_at, updated_at)
VALUES ('ii1', 'i1', 1, 'Dispersionsfarbe', 3.8, 'l', 9.9, $2, $1, $1)`,
        values: [
          STAMP,
          JSON.stringify({ materialId: "m1", articleNumber: "FA-1", name: "Dispersionsfarbe", description: "", unit: "l", purchasePrice: 4.5, freightPercent: 0, calculationPurchasePrice: 0, materialMarkupPercent: 0, calculatedSalePrice: 0, salePrice: 9.9 }),
        ],
      },
      { query: "INSERT INTO invoice_material_usages (invoice_id, material_id, quantity, created_at, updated_at) VALUES ('i1', 'm1', 3.8, $1, $1)", values: [STAMP] },
      {
        query: "INSERT INTO project_assignments (id, project_id, employee_id, work_date, planned_hours, note, created_at, updated_at) VALUES ('a1', $2, 'e1', '2026-03-16', 6, 'Decke', $1, $1)",
        values: [STAMP, projectId],
      },
    ]);
    // The editor reads invoices and plans on opening.
    await press(session, "editor().querySelector('.modal-footer')", "Schließen");
    await session.waitFor(`return !document.querySelector(".project-editor");`);
    await session.click(`tr[data-project-id="${projectId}"] button[aria-label="Projekt bearbeiten"]`);
    await waitIn(session, `return editor()?.textContent.includes("Dispersionsfarbe (3,8 l)");`);

    await press(session, "editor()", "Projekt erledigt");
    await session.waitFor(`return document.querySelector(".project-editor .error-box")?.textContent.startsWith("1 Planungseintrag(e)");`);
    assert.equal(
      await message(session),
      "1 Planungseintrag(e) müssen vor dem Projektabschluss noch in die Zeiterfassung übernommen werden. Die Planung vom 2026-03-16 wurde geöffnet. Bitte Arbeitszeit prüfen und speichern.",
    );
    const draft = await run(session, `const form = editor().querySelector('[aria-label="Arbeitszeit"]');
      return ["Datum", "Beginn", "Ende", "Pause (Minuten)", "Hinweis / Tätigkeit"].map((name) => field(form, name).value);`);
    assert.deepEqual(draft, ["16.03.2026", "08:00", "14:30", "30", "Decke"]);
    await press(session, "editor().querySelector('[aria-label=\"Arbeitszeit\"]')", "Arbeitszeit speichern");
    await session.waitFor(`return !document.querySelector('.project-editor [aria-label="Arbeitszeit"]') && document.querySelectorAll(".project-editor .time-entry-line").length === 1;`);
    assert.deepEqual(await session.selectSql("SELECT employee_id, project_id, project_assignment_id, work_date, start_time, end_time, break_minutes FROM time_entries"), [
      { employee_id: "e1", project_id: projectId, project_assignment_id: "a1", work_date: "2026-03-16", start_time: "08:00", end_time: "14:30", break_minutes: 30 },
    ]);

    await press(session, "editor()", "Projekt erledigt");
    await session.waitFor(`return !!document.querySelector(".project-confirm-modal");`);
    assert.match(await session.execute(`return document.querySelector(".project-confirm-modal").textContent;`), /2000/);
    await press(session, "document.querySelector('.project-confirm-modal')", "Projekt endgültig abschließen");
    await waitIn(session, `return !document.querySelector(".project-confirm-modal") && !!editor() && [...editor().querySelectorAll("button")].some((b) => b.textContent.trim() === "Projekt wieder öffnen");`);
    const [completed] = await session.selectSql("SELECT status, completed_at FROM projects WHERE id = $1", [projectId]);
    assert.equal(completed.status, "completed");
    assert.ok(completed.completed_at);

    // Locked: no saving, time, material or task controls; every field disabled.
    const lockedView = await run(
      session,
      `const texts = [...editor().querySelectorAll("button")].map((b) => b.textContent.trim());
       const fields = [...editor().querySelectorAll(".form-grid input, .form-grid select, .form-grid textarea, .task-card input, .task-card textarea")];
       return { texts, enabled: fields.filter((f) => !f.disabled).length, status: field(editor(), "Status").value };`,
    );
    for (const hidden of ["Projekt speichern", "Arbeitszeit erfassen", "Material aus Rechnung übernehmen", "Aufgabe", "Bearbeiten", "Löschen", "Projekt erledigt"]) {
      assert.ok(!lockedView.texts.includes(hidden), hidden);
    }
    for (const shown of ["Vorschau", "Als PDF speichern", "Drucken", "Projekt wieder öffnen", "Schließen"]) assert.ok(lockedView.texts.includes(shown), shown);
    assert.equal(lockedView.enabled, 0);
    assert.equal(lockedView.status, "Abgeschlossen");
    await session.screenshot("project-editor-locked");

    await press(session, "editor()", "Projekt wieder öffnen");
    await session.waitFor(`return !!document.querySelector(".project-confirm-modal");`);
    await press(session, "document.querySelector('.project-confirm-modal')", "Projekt wieder öffnen");
    await waitIn(session, `return !document.querySelector(".project-confirm-modal") && [...editor().querySelectorAll("button")].some((b) => b.textContent.trim() === "Projekt speichern");`);
    assert.deepEqual(await session.selectSql("SELECT status, completed_at FROM projects WHERE id = $1", [projectId]), [{ status: "active", completed_at: null }]);
  });

  it("takes the invoice's material over without a second stock booking and saves the post-calculation", async () => {
    await session.execute(`window.__confirms = []; window.confirm = (text) => { window.__confirms.push(text); return true; }; return true;`);
    await press(session, "section('Materialverbrauch')", "Material aus Rechnung übernehmen");
    await session.waitFor(`return !!document.querySelector('.project-editor [data-used-material-id="m1"]');`);
    assert.deepEqual(await session.execute(`return window.__confirms;`), ["Material aus Rechnung als Verbrauch übernehmen?"]);
    assert.deepEqual(await session.selectSql("SELECT material_id, project_id, quantity, cost_price, note FROM material_usages"), [
      { material_id: "m1", project_id: projectId, quantity: 3.8, cost_price: 4.5, note: "Aus Rechnung übernommen" },
    ]);
    assert.deepEqual(await session.selectSql("SELECT stock_quantity FROM materials WHERE id = 'm1'"), [{ stock_quantity: 96.2 }]);
    assert.equal(await message(session), "");

    // A second take-over is refused and books nothing.
    await press(session, "section('Materialverbrauch')", "Material aus Rechnung übernehmen");
    await session.waitFor(`return document.querySelector(".project-editor .error-box")?.textContent === "Material aus Rechnung wurde bereits übernommen.";`);
    assert.deepEqual(await session.selectSql("SELECT COUNT(*) AS n FROM material_usages"), [{ n: 1 }]);
    assert.deepEqual(await session.selectSql("SELECT stock_quantity FROM materials WHERE id = 'm1'"), [{ stock_quantity: 96.2 }]);

    const folder = path.join(profile.home, "Documents");
    fs.mkdirSync(folder, { recursive: true });
    const postCalculation = await savedPdfText(session, profile, path.join(folder, "Nachkalkulation.pdf"), "Nachkalkulation");
    assert.match(postCalculation, /Küche & Flur/);
    assert.match(postCalculation, /Dispersionsfarbe\s+l\s+0\.00\s+3\.80\s+-3\.80\s+17,10 €/);
    assert.match(postCalculation, /6 Std\. 00 Min\./);
    assert.match(postCalculation, /Rechnungsumsatz: 37,62 €/);
    const workPlan = await savedPdfText(session, profile, path.join(folder, "Arbeitsplan.pdf"), "Aufgaben & Arbeitsschritte");
    assert.match(workPlan, /Abkleben/);
    assert.match(workPlan, /Decke streichen/);
    assert.match(workPlan, /Geplante Arbeitszeit gesamt: 1,5/);

    // The dialog scrolls as a whole; one picture per screenful.
    for (const [index, name] of ["project-editor", "project-editor-2", "project-editor-3", "project-editor-4"].entries()) {
      await run(session, `editor().scrollTop = arguments[0]; return true;`, [index * 700]);
      await session.screenshot(name);
    }
    await press(session, "editor().querySelector('.modal-footer')", "Schließen");
    await session.waitFor(`return !document.querySelector(".project-editor");`);
    await session.screenshot("projects-page-editor-closed");
  });
});
