import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ADMIN, navigate, PAGE_FORM_HELPERS, signIn, startSetUpApp, waitForDashboard } from "./appFlows.mjs";
import { addTenderInvoices, removeTenderProject, seedTenderProject, TENDER_PROJECT, tenderProjectRows } from "./projectArchiveFlows.mjs";

// The document archive and the reports page in the real window: the newest
// invoice archived with its prefilled entry and found by its number, the
// invoice PDF through the dialog seam, and the reports' figures on a fresh
// database and in their PDF.

const STAMP = "2026-03-02T08:15:00.000Z";
const HELPERS = `${PAGE_FORM_HELPERS}
  const modal = () => document.querySelector(".modal");
`;
const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, scope, text) => run(session, `button(${scope}, arguments[0]).click(); return true;`, [text]);

async function sql(session, command, query, values = []) {
  const loaded = await session.bridge("plugin:sql|load", { db: "sqlite:kovarin.db" });
  const answer = await session.bridge(`plugin:sql|${command}`, { db: loaded.ok, query, values });
  assert.ok("ok" in answer, `${query}: ${JSON.stringify(answer)}`);
  return answer.ok;
}

async function waitForFile(file) {
  const deadline = Date.now() + 60000;
  while (!(fs.existsSync(file) && fs.statSync(file).size > 0) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
  assert.ok(fs.existsSync(file), `${file} fehlt`);
}

const cardFigures = (session) =>
  session.execute(
    `return [...document.querySelectorAll(".reports-page .stat-card")].map((c) => c.querySelector("span").textContent + " " + c.querySelector("strong").textContent.replace(/\\u00a0/g, " "));`,
  );

describe("reports and document archive", () => {
  let app;
  let profile;
  let session;

  before(async () => {
    app = await startSetUpApp();
    ({ profile, session } = app);
  });

  after(() => app?.close());

  it("shows seven zeros on a fresh database without an error", async () => {
    await navigate(session, "Auswertungen");
    await session.waitFor(`return !!document.querySelector(".reports-page") && ![...document.querySelectorAll("button")].find((b) => b.textContent.includes("Drucken / PDF")).disabled;`);
    assert.equal(await session.execute(`return document.querySelector(".reports-page .error-box")?.textContent ?? "";`), "");
    assert.deepEqual(await cardFigures(session), [
      "Kunden 0",
      "Projekte 0",
      "Mitarbeiter 0",
      "Betriebsmittel 0",
      "Offene Forderungen 0,00 €",
      "Ausgangsrechnungen brutto 0,00 €",
      "Eingangsrechnungen brutto 0,00 €",
    ]);
  });

  it("archives invoice 1001, finds it by its number and saves its PDF", async () => {
    await sql(
      session,
      "execute",
      "INSERT INTO customers (id, customer_number, customer_type, company, first_name, last_name, created_at, updated_at) VALUES ('c-1', 10001, 'business', 'Wohnbau Nord GmbH', '', '', $1, $1)",
      [STAMP],
    );
    for (const [id, number] of [["inv-1000", 1000], ["inv-1001", 1001]]) {
      await sql(
        session,
        "execute",
        "INSERT INTO invoices (id, invoice_number, customer_id, status, title, invoice_date, due_date, vat_rate, created_at, updated_at) VALUES ($1, $2, 'c-1', 'sent', $3, '2026-03-02', '2026-03-16', 19, $4, $4)",
        [id, number, `Treppenhaus ${number}`, STAMP],
      );
      await sql(
        session,
        "execute",
        "INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit, unit_price, created_at, updated_at) VALUES ($1, $2, 1, 'Wände streichen', 12.5, 'm²', 20, $3, $3)",
        [`${id}-1`, id, STAMP],
      );
    }
    // The page reads the customers the root loaded at start; a reload shows the new one.
    await session.execute(`window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true;`);
    const state = await session.waitFor(
      `if (window.__beforeReload) return false;
       if (document.querySelector(".login-card")) return "login";
       return document.querySelectorAll(".sidebar .nav-item").length > 10 && !document.querySelector(".loading-state") ? "app" : false;`,
      { timeoutMs: 30000 },
    );
    if (state === "login") {
      await signIn(session, ADMIN.username, ADMIN.password);
      await waitForDashboard(session);
    }

    await navigate(session, "Dokumente");
    await session.waitForText("Dokumente & PDF-Archiv");
    await press(session, "document", "Rechnung archivieren");
    await session.waitFor(`return !!document.querySelector(".archive-form");`);
    assert.deepEqual(
      await run(session, `return ["Dokumentnummer", "Titel", "Dateiname"].map((l) => field(modal(), l).value);`),
      ["1001", "Treppenhaus 1001", "Rechnung-1001.pdf"],
    );
    await press(session, "modal()", "Im Archiv speichern");
    await session.waitFor(`return !document.querySelector(".archive-form") && !!document.querySelector(".archive-page tbody tr");`);
    await run(session, `setValue(document.querySelector('input[aria-label="Dokumente suchen"]'), "1001"); return true;`);
    await session.waitFor(`return document.querySelector(".archive-count")?.textContent === "1 Dokument(e)";`);
    await session.screenshot("archive-page");

    const pdfPath = path.join(profile.home, "Documents", "Rechnung-1001.pdf");
    fs.mkdirSync(path.dirname(pdfPath), { recursive: true });
    fs.writeFileSync(profile.dialogScript, JSON.stringify(pdfPath) + "\n");
    await press(session, "document", "PDF / Drucken");
    await session.waitFor(`return /PDF wurde gespeichert|PDF konnte/.test(document.body.innerText);`, { timeoutMs: 60000 });
    assert.match(await session.bodyText(), /PDF wurde gespeichert\./);
    await waitForFile(pdfPath);
    const text = spawnSync("pdftotext", ["-layout", pdfPath, "-"], { encoding: "utf8" }).stdout;
    assert.match(text, /Rechnung 1001/);
    assert.match(text, /Kunde: 10001/);
    assert.match(text, /Wände streichen/);
  });

  it("writes the cards' figures into auswertungen.pdf", async () => {
    await navigate(session, "Auswertungen");
    await press(session, "document", "Aktualisieren");
    await session.waitFor(`return document.querySelector(".reports-page .stat-card strong")?.textContent === "1";`);
    const figures = await cardFigures(session);
    assert.deepEqual(figures.slice(4), ["Offene Forderungen 595,00 €", "Ausgangsrechnungen brutto 595,00 €", "Eingangsrechnungen brutto 0,00 €"]);
    await session.screenshot("reports-page");

    const pdfPath = path.join(profile.home, "Documents", "auswertungen.pdf");
    fs.writeFileSync(profile.dialogScript, JSON.stringify(pdfPath) + "\n");
    await press(session, "document", "Drucken / PDF");
    await session.waitForText("Auswertung wurde als PDF gespeichert.", { timeoutMs: 60000 });
    await waitForFile(pdfPath);
    const info = spawnSync("pdfinfo", [pdfPath], { encoding: "utf8" }).stdout;
    assert.match(info, /Pages:\s+1/);
    assert.match(info, /\(A4\)/);
    const rows = spawnSync("pdftotext", ["-layout", pdfPath, "-"], { encoding: "utf8" })
      .stdout.split("\n")
      .map((line) => line.trim().replace(/\s+/g, " "))
      .filter((line) => /^(Kunden|Projekte|Mitarbeiter|Betriebsmittel|Offene|Ausgangs|Eingangs)/.test(line));
    assert.deepEqual(rows, figures);
  });
});

// A project archive larger than any restore used to take: 20 progress
// invoices over a tender of 400 positions with their long texts, written by
// "Projekt sichern", the project deleted, and brought back from that very
// file by "Projektarchiv wiederherstellen".
describe("project archive of a large tender", () => {
  let app;

  before(async () => {
    app = await startSetUpApp();
  });

  after(() => app?.close());

  it("restores every position from the file 'Projekt sichern' wrote and verified", async () => {
    const { profile, session } = app;
    await seedTenderProject(session, 20);
    const stored = await tenderProjectRows(session);
    await navigate(session, "Projekte");
    await session.waitFor(`return !!document.querySelector('tr[data-project-id="${TENDER_PROJECT}"]');`);

    const folder = path.join(profile.home, "Documents");
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(profile.dialogScript, JSON.stringify(folder) + "\n");
    await session.click(`tr[data-project-id="${TENDER_PROJECT}"] button[aria-label="Projekt sichern"]`);
    const written = await session.waitFor(`return document.querySelector(".projects-page .error-box")?.textContent;`, { timeoutMs: 180000, intervalMs: 500 });
    const file = path.join(folder, "Lasuro-Projekt-1000-Sanierung_Wohnanlage.lasuro-project.json");
    assert.equal(written, `Projektsicherung erfolgreich geschrieben und geprüft: ${file}. Das Projekt wurde nicht verändert.`);
    const size = fs.statSync(file).size;
    // Beyond the 32 MB a restore used to refuse.
    assert.ok(size > 32 * 1024 * 1024, `${size} Bytes`);

    // The page's bound on the read reaches the host through the bridge.
    const bounded = await session.bridge("plugin:fs|read_text_file", { path: file, options: { maxBytes: size - 1 } });
    assert.match(bounded.error ?? "", /^Datei ist größer als erlaubt/, JSON.stringify(bounded).slice(0, 200));

    await removeTenderProject(session);
    fs.writeFileSync(profile.dialogScript, JSON.stringify(file) + "\n");
    await run(session, `button(document, "Projektarchiv wiederherstellen").click(); return true;`);
    const restored = await session.waitFor(
      `const text = document.querySelector(".projects-page .error-box")?.textContent; return text && text !== ${JSON.stringify(written)} ? text : false;`,
      { timeoutMs: 300000, intervalMs: 500 },
    );
    assert.equal(restored, "Dokument-Restore erfolgreich: Angebote und Rechnungen wurden wiederhergestellt. Das Projekt selbst wurde nicht verändert.");
    assert.deepEqual(await tenderProjectRows(session), stored);
  });
});

// A stick with little room left holds last week's archive; the project has
// grown since. Saving it again into the same folder fails for want of space,
// and the older archive must stay as it was, with nothing left beside it;
// "Projekt auslagern" fails the same way and leaves the project unmarked.
describe("project archive onto a nearly full disk", () => {
  let app;
  let stick;
  let mounted = false;

  before(async () => {
    app = await startSetUpApp();
    stick = path.join(app.profile.home, "Stick");
    fs.mkdirSync(stick, { recursive: true });
    // A file system of its own, 8 MB; only where this machine lets the test mount one.
    mounted = spawnSync("mount", ["-t", "tmpfs", "-o", "size=8m,mode=0755", "tmpfs", stick]).status === 0;
  });

  after(async () => {
    if (mounted) spawnSync("umount", ["-l", stick]);
    await app?.close();
  });

  it("keeps the older archive byte for byte and says so", async (t) => {
    if (!mounted) return t.skip("no tmpfs may be mounted here");
    const { profile, session } = app;
    await seedTenderProject(session, 1);
    await navigate(session, "Projekte");
    await session.waitFor(`return !!document.querySelector('tr[data-project-id="${TENDER_PROJECT}"]');`);
    const message = () => session.execute(`return document.querySelector(".projects-page .error-box")?.textContent ?? "";`);
    const archiveBy = async (label, before) => {
      fs.writeFileSync(profile.dialogScript, JSON.stringify(stick) + "\n");
      await session.click(`tr[data-project-id="${TENDER_PROJECT}"] button[aria-label="${label}"]`);
      return session.waitFor(
        `const text = document.querySelector(".projects-page .error-box")?.textContent; return text && text !== ${JSON.stringify(before)} ? text : false;`,
        { timeoutMs: 120000, intervalMs: 250 },
      );
    };

    const file = path.join(stick, "Lasuro-Projekt-1000-Sanierung_Wohnanlage.lasuro-project.json");
    const first = await archiveBy("Projekt sichern", await message());
    assert.equal(first, `Projektsicherung erfolgreich geschrieben und geprüft: ${file}. Das Projekt wurde nicht verändert.`);
    const older = fs.readFileSync(file);

    // Five more invoices, about 2 MB each: the new file no longer fits.
    await addTenderInvoices(session, 1, 5);
    const failed = await archiveBy("Projekt sichern", first);
    assert.ok(failed.startsWith(`Projekt konnte nicht gesichert werden: Datei konnte nicht geschrieben werden '${file}': `), failed);
    assert.ok(failed.endsWith(". Die bisherige Datei blieb unverändert erhalten."), failed);
    assert.ok(fs.readFileSync(file).equals(older), "die ältere Sicherung ist verändert");
    assert.deepEqual(fs.readdirSync(stick), [path.basename(file)]);

    const outsourced = await archiveBy("Projekt auslagern", failed);
    assert.ok(outsourced.startsWith(`Projekt konnte nicht ausgelagert werden: Datei konnte nicht geschrieben werden '${file}': `), outsourced);
    assert.ok(outsourced.endsWith(". Die bisherige Datei blieb unverändert erhalten."), outsourced);
    assert.ok(fs.readFileSync(file).equals(older), "die ältere Sicherung ist verändert");
    assert.deepEqual(fs.readdirSync(stick), [path.basename(file)]);
    const [{ status }] = await session.selectSql("SELECT status FROM projects WHERE id = $1", [TENDER_PROJECT]);
    assert.equal(status, "active");
  });
});
