import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { chooseFileInput, closeCustomerFile, completeSetup, navigate, reachDashboard } from "./appFlows.mjs";
import { EMOJI_NAME, longCustomerInserts } from "./longCustomers.mjs";
import { tenderXml } from "./tenderFiles.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";
import { WINDOW_SIZES, resizeWindow } from "./windowSize.mjs";

// What a new user sees first, at the firm's screen size and at the window's
// minimum: the dashboard, the customer list with long names and the customer
// file. Each check reads the laid-out page; the screenshots land in
// test-artifacts/ so the screens can be looked at again after a change.

// A project named as long as a pasted description gets.
const LONG_PROJECT = "Instandsetzung der Fassade, der Treppenhäuser und aller Wohnungen ".repeat(5).slice(0, 300);

// Every control of a form or dialog (or of a part of it) lies inside its
// frame and the window, and the page does not scroll sideways. Returns what
// sticks out, by its field's label.
const STICKING_OUT = `
  function stickingOut(frameSelector, part = frameSelector) {
    const frame = document.querySelector(frameSelector).getBoundingClientRect();
    const name = (control) => (control.closest("label")?.firstChild?.textContent ?? control.textContent).trim().slice(0, 40);
    return {
      frame: frame.right <= window.innerWidth + 0.5,
      outside: [...document.querySelectorAll(part + " :is(select, input, button, textarea, [role=combobox])")]
        .filter((control) => { const box = control.getBoundingClientRect();
          return box.width > 0 && (box.right > frame.right + 0.5 || box.right > window.innerWidth + 0.5); })
        .map(name),
      overflows: document.documentElement.scrollWidth > window.innerWidth,
    };
  }
`;

// How many lines the text of `element` takes, from the boxes of its text.
const LINE_COUNT = `
  function lineCount(element) {
    const range = document.createRange();
    range.selectNodeContents(element);
    const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    return tops.size;
  }
`;

describe("layout at 1,280 × 800 and 1,000 × 700", () => {
  let profile;
  let session;
  let folder;

  before(async () => {
    folder = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-layout-"));
    fs.chmodSync(folder, 0o700);
    profile = makeProfile();
    session = await startApp(profile);
    await completeSetup(session);
    await session.runSql(longCustomerInserts);
    // A year's turnover of a large firm on one invoice: the journal's sums
    // then have the width a decade of invoices gives them.
    await session.runSql([
      {
        query:
          "INSERT INTO invoices (id, invoice_number, customer_id, status, vat_rate, invoice_date, due_date, created_at, updated_at) VALUES ('big', 1000, 'emoji-name', 'sent', 19, '2026-03-02', '2026-03-16', $1, $1)",
        values: ["2026-03-02T08:00:00.000Z"],
      },
      {
        query:
          "INSERT INTO invoice_items (id, invoice_id, position, description, quantity, unit_price, created_at, updated_at) VALUES ('big-1', 'big', 1, 'Fassaden', 1, 88888888.88, $1, $1)",
        values: ["2026-03-02T08:00:00.000Z"],
      },
      {
        query:
          "INSERT INTO projects (id, project_number, customer_id, status, title, created_at, updated_at) VALUES ('long-project', 1000, 'long-firm', 'active', $1, $2, $2)",
        values: [LONG_PROJECT, "2026-03-02T08:00:00.000Z"],
      },
      {
        query:
          "INSERT INTO materials (id, article_number, name, description, unit, purchase_price, sale_price, stock_quantity, created_at, updated_at) VALUES ('paint', 100, 'Dispersionsfarbe', '', 'l', 4, 6, 50, $1, $1)",
        values: ["2026-03-02T08:00:00.000Z"],
      },
      {
        query:
          "INSERT INTO employees (id, employee_number, first_name, last_name, status, created_at, updated_at) VALUES ('e-1', 100, 'Paul', 'Pinsel', 'active', $1, $1)",
        values: ["2026-03-02T08:00:00.000Z"],
      },
    ]);
    // The root reads the customers at start: a reload shows the seeded ones.
    await session.execute(`location.reload(); return true;`);
    await reachDashboard(session);
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  for (const size of WINDOW_SIZES) {
    const label = `${size.width}x${size.height}`;

    it(`dashboard and sidebar at ${label}`, async () => {
      await resizeWindow(session, size);
      await navigate(session, "Dashboard");
      await session.waitFor(`return !!document.querySelector(".dashboard-kpis");`);
      await session.screenshot(`dashboard-${label}`);
      const tile = await session.execute(`${LINE_COUNT}
        const card = [...document.querySelectorAll(".kpi-card")].find((c) => c.querySelector("span")?.textContent === "Erfasste Arbeitszeit");
        const figure = card.querySelector("strong");
        return { text: figure.textContent, lines: lineCount(figure), overflows: figure.scrollWidth > figure.clientWidth };`);
      assert.deepEqual(tile, { text: "0 Std. 00 Min.", lines: 1, overflows: false });

      // A clicked entry shows no focus ring and stays clear of the
      // scrollbar drawn over the right edge of the navigation.
      await session.clickText(".sidebar .nav-item", "Lohnkalkulation");
      const clicked = await session.execute(`
        const entry = document.activeElement;
        const nav = document.querySelector(".sidebar nav").getBoundingClientRect();
        return { entry: entry.textContent.trim(), outline: getComputedStyle(entry).outlineStyle, gap: nav.right - entry.getBoundingClientRect().right };`);
      assert.equal(clicked.entry, "Lohnkalkulation");
      assert.equal(clicked.outline, "none");
      assert.ok(clicked.gap >= 6, `Abstand zum Rollbalken: ${clicked.gap}`);
      await session.screenshot(`sidebar-clicked-${label}`);
      // The keyboard still shows where the focus is.
      await session.pressKey("\uE004");
      const keyed = await session.execute(`return { entry: document.activeElement.textContent.trim(), outline: getComputedStyle(document.activeElement).outlineStyle };`);
      assert.notEqual(keyed.entry, "Lohnkalkulation");
      assert.notEqual(keyed.outline, "none");
    });

    it(`invoice journal sums at ${label}`, async () => {
      await resizeWindow(session, size);
      await navigate(session, "Rechnungsausgangsbuch");
      await session.waitFor(`return !!document.querySelector(".invoice-journal-figures strong") && document.body.textContent.includes("105.777.777,77");`);
      await session.screenshot(`invoice-journal-${label}`);
      const cut = await session.execute(`
        const row = document.querySelector(".invoice-journal-figures").getBoundingClientRect();
        return [...document.querySelectorAll(".invoice-journal-figures .card")]
          .filter((card) => { const box = card.getBoundingClientRect(); const figure = card.querySelector("strong");
            return box.right > row.right + 0.5 || box.left < row.left - 0.5 || figure.scrollWidth > figure.clientWidth; })
          .map((card) => card.textContent);`);
      assert.deepEqual(cut, []);
      // The row's amounts are shown whole, not cut off by their column.
      const clipped = await session.execute(`
        return [...document.querySelectorAll(".table-card .amount")]
          .filter((amount) => amount.parentElement.scrollWidth > amount.parentElement.clientWidth)
          .map((amount) => amount.textContent);`);
      assert.deepEqual(clipped, []);
    });

    it(`customer choice of the quote and invoice editors at ${label}`, async () => {
      await resizeWindow(session, size);
      for (const { page, button, editor } of [
        { page: "Angebote", button: "Neues Angebot", editor: ".quote-editor" },
        { page: "Rechnungen", button: "Neue Rechnung", editor: ".invoice-editor" },
      ]) {
        await navigate(session, page);
        // Some pages offer the button once their lists are read.
        await session.waitFor(
          `return [...document.querySelectorAll(".page-heading button")].some((b) => b.textContent.trim() === "${button}" && !b.disabled);`,
        );
        await session.clickText(".page-heading button", button);
        await session.waitFor(`return !!document.querySelector("${editor} .quote-head-fields select");`);
        await session.screenshot(`${page.toLowerCase()}-editor-head-${label}`);
        // Every head field stays inside the form and the window, the customer
        // choice among them, however long the longest customer name is.
        const head = await session.execute(`
          const form = document.querySelector("${editor} .quote-head-fields");
          const frame = form.getBoundingClientRect();
          const customer = [...form.querySelectorAll("label")].find((l) => l.firstChild.textContent.trim() === "Kunde").querySelector("select");
          return {
            customer: customer.getBoundingClientRect().right <= frame.right + 0.5,
            outside: [...form.querySelectorAll("label")]
              .filter((l) => { const box = l.getBoundingClientRect(); return box.right > frame.right + 0.5 || box.right > window.innerWidth; })
              .map((l) => l.firstChild.textContent.trim()),
            overflows: document.documentElement.scrollWidth > window.innerWidth,
          };`);
        assert.deepEqual(head, { customer: true, outside: [], overflows: false }, page);
        await session.clickText(`${editor} .quote-editor-footer button`, "Schließen");
        await session.waitFor(`return !document.querySelector("${editor}");`);
      }
    });

    // The choices of customers and projects hold every name, the longest
    // too; the dialogs and forms keep their width.
    it(`customer and project choices of the other forms at ${label}`, async () => {
      await resizeWindow(session, size);
      const forms = [
        { page: "Projekte", button: "Neues Projekt", frame: ".project-editor", close: "Schließen" },
        { page: "Dokumente", button: "Dokument anlegen", frame: ".archive-form", close: "Abbrechen" },
        { page: "Materialverbrauch", button: "Verbrauch erfassen", frame: ".usage-modal", close: "Abbrechen" },
        { page: "Zeiterfassung", button: "Arbeitszeit erfassen", frame: ".time-modal", close: "Abbrechen" },
      ];
      for (const { page, button, frame, close } of forms) {
        await navigate(session, page);
        await session.clickText(".page-heading button", button);
        // A select lists every name; the usage dialog's project choice shows
        // the chosen project (the only one) in its field.
        await session.waitFor(`return !!document.querySelector("${frame} :is(select, [role=combobox])");`);
        const longest = await session.execute(
          `return Math.max(...[...document.querySelectorAll("${frame} :is(option, [role=combobox])")].map((option) => option.textContent.length));`,
        );
        assert.ok(longest >= 300, `${page}: längste Auswahl ${longest} Zeichen`);
        await session.screenshot(`${page.toLowerCase()}-form-${label}`);
        const laidOut = await session.execute(`${STICKING_OUT} return stickingOut("${frame}");`);
        // A choice's arrow keeps its size beside a name cut short.
        const arrows = await session.execute(`return [...document.querySelectorAll("${frame} [role=combobox] svg")].map((arrow) => arrow.getBoundingClientRect().width);`);
        await session.execute(
          `[...document.querySelectorAll("${frame} button")].find((b) => b.textContent.trim() === "${close}").click(); return true;`,
        );
        await session.waitFor(`return !document.querySelector("${frame}");`);
        assert.deepEqual(laidOut, { frame: true, outside: [], overflows: false }, page);
        assert.ok(arrows.every((width) => width >= 16), `${page}: Pfeile ${arrows.join(", ")} px breit`);
      }

      // The tender's customer choice appears once a tender is read.
      await navigate(session, "Datenaustausch");
      const file = path.join(folder, "Schule.x83");
      fs.writeFileSync(file, tenderXml([["0001", "Wände streichen", "10.000"]]));
      await chooseFileInput(session, 'input[type=file][aria-label="GAEB-Ausschreibung öffnen: Datei auswählen"]', file);
      await session.waitFor(`return !!document.querySelector(".tender-customer select");`);
      await session.execute(`document.querySelector(".tender-customer").scrollIntoView({ block: "center" }); return true;`);
      await session.screenshot(`data-exchange-tender-customer-${label}`);
      assert.deepEqual(await session.execute(`${STICKING_OUT} return stickingOut(".tender-boq", ".tender-actions");`), { frame: true, outside: [], overflows: false });
    });

    it(`customer list and file at ${label}`, async () => {
      await resizeWindow(session, size);
      await navigate(session, "Kunden");
      await session.waitFor(`return !!document.querySelector('tr[data-customer-id="emoji-name"]');`);
      await session.screenshot(`customers-list-${label}`);

      const heading = await session.execute(`${LINE_COUNT}
        return lineCount(document.querySelector(".customer-heading p"));`);
      assert.equal(heading, 1, "Untertitel auf einer Zeile");

      // A colour emoji font draws the emoji in colour; without one it is a
      // grey box or nothing.
      const coloured = await session.execute(`
        const cell = document.querySelector('tr[data-customer-id="emoji-name"] strong');
        const canvas = document.createElement("canvas");
        canvas.width = 64; canvas.height = 64;
        const g = canvas.getContext("2d");
        g.font = "40px " + getComputedStyle(cell).fontFamily;
        g.fillStyle = "#000";
        g.fillText("🎨", 4, 48);
        const data = g.getImageData(0, 0, 64, 64).data;
        let colourful = 0;
        for (let i = 0; i < data.length; i += 4) {
          if (data[i + 3] > 0 && Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]) > 60) colourful++;
        }
        return { text: cell.textContent, colourful };`);
      assert.equal(coloured.text, EMOJI_NAME);
      assert.ok(coloured.colourful > 50, `farbige Bildpunkte des Emoji: ${coloured.colourful}`);

      await session.click('tr[data-customer-id="long-firm"] button[title="Kundenakte öffnen"]');
      await session.waitFor(`return !!document.querySelector(".customer-file");`);
      await session.waitFor(`return !document.querySelector('.customer-file [data-tab="contacts"]').disabled;`);
      await session.screenshot(`customer-file-${label}`);

      // The check box stands beside its text, on the text's line.
      const box = await session.execute(`
        const label = [...document.querySelectorAll(".customer-file label")].find((l) => l.textContent.trim() === "Kunde gut");
        const input = label.querySelector("input").getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(label);
        const text = [...range.getClientRects()].filter((r) => r.width > 0 && r.left >= input.right);
        return { besides: text.length > 0 && text.every((r) => Math.abs((r.top + r.bottom) / 2 - (input.top + input.bottom) / 2) < 4) };`);
      assert.deepEqual(box, { besides: true });
      await session.execute(`[...document.querySelectorAll(".customer-file label")].find((l) => l.textContent.trim() === "Kunde gut").scrollIntoView({ block: "center" }); return true;`);
      await session.screenshot(`customer-file-good-customer-${label}`);

      const heights = [];
      for (const tab of ["master", "contacts", "addresses", "history", "projects"]) {
        await session.execute(`document.querySelector('.customer-file [data-tab="${tab}"]').click(); return true;`);
        await session.waitFor(`return document.querySelector('.customer-file [data-tab="${tab}"]').classList.contains("active-tab");`);
        heights.push(await session.execute(`return Math.round(document.querySelector(".customer-file").getBoundingClientRect().height);`));
      }
      assert.deepEqual(heights, heights.map(() => heights[0]), `Höhen der Reiter: ${heights}`);
      await closeCustomerFile(session);
    });
  }
});
