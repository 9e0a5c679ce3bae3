import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { pathToFileURL } from "node:url";
import { closeCustomerFile, PAGE_FORM_HELPERS } from "./appFlows.mjs";
import { printedJobText, startCupsServer } from "./cups.mjs";
import { LONG_CUSTOMERS, longCustomerInserts } from "./longCustomers.mjs";
import { makeProfile, repoRoot, startApp } from "./webdriver.mjs";
import { WINDOW_SIZES, resizeWindow } from "./windowSize.mjs";

// The customers page in the real window: a customer with a contact and two
// addresses, search, editing with its history, the good-customers file and
// the list PDF through the dialog seam, the refused delete of a customer with
// a project, the list with 2,000 customers, and row buttons that stay
// reachable beside very long names.

const ADMIN_PASSWORD = "Pinselstrich-2026";

// The fixture generator is TypeScript; esbuild of the interface bundles it into
// a module Node can load, so tests and screenshots share one data set.
async function loadCustomerFixtures() {
  const require = createRequire(path.join(repoRoot, "ui", "package.json"));
  const esbuild = require("esbuild");
  // Bundled, so the fixture's imports from the repositories come along.
  const { outputFiles } = esbuild.buildSync({
    entryPoints: [path.join(repoRoot, "ui", "test", "customerFixtures.ts")],
    bundle: true,
    format: "esm",
    platform: "node",
    write: false,
  });
  const code = outputFiles[0].text;
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-fixtures-"));
  const file = path.join(folder, "customerFixtures.mjs");
  fs.writeFileSync(file, code, { flag: "wx" });
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// Sets a control's value the way React notices it and fires its event.
const SET_VALUE = `
${PAGE_FORM_HELPERS}
  const file = () => document.querySelector(".customer-file");
`;

async function fill(session, scope, values) {
  const result = await session.execute(
    `${SET_VALUE}
     const root = ${scope};
     for (const [label, value] of Object.entries(arguments[0])) setValue(field(root, label), value);
     return true;`,
    [values],
  );
  assert.equal(result, true);
}

async function press(session, scope, text) {
  await session.execute(`${SET_VALUE} button(${scope}, arguments[0]).click(); return true;`, [text]);
}

async function openTab(session, tab) {
  await session.execute(`document.querySelector('.customer-file [data-tab="${tab}"]').click(); return true;`);
}


// Switches to the history tab and waits for its entries; answers their titles.
async function waitForHistory(session, count) {
  await openTab(session, "history");
  await session.waitFor(`return document.querySelectorAll(".customer-file .history-entry").length === ${count};`);
}

function historyTitles(session) {
  return session.execute(`return [...document.querySelectorAll(".customer-file .history-entry strong")].map((n) => n.textContent);`);
}

// Setup on a fresh profile, the login after a reload, then the frame. Answers
// why the page cannot be reached when the frame is not wired yet.
async function enterApplication(session) {
  const state = await session.waitFor(
    `if (document.querySelector(".setup-card")) return "setup";
     if (document.querySelector(".login-card input")) return "login";
     if (document.querySelector(".app-shell")) return "app";
     if (document.querySelector(".start-screen")) return "start";
     return false;`,
    { timeoutMs: 30000 },
  );
  if (state === "start") return "ui/app/main.tsx zeigt noch den Startbildschirm statt LasuroApp (Anmeldung und Anwendungsrahmen)";
  if (state === "setup") {
    await fill(session, `document.querySelector(".setup-card")`, {
      Passwort: ADMIN_PASSWORD,
      "Passwort wiederholen": ADMIN_PASSWORD,
    });
    await session.execute(`document.querySelector(".setup-card").requestSubmit(); return true;`);
  } else if (state === "login") {
    await session.execute(
      `${SET_VALUE}
       const inputs = document.querySelectorAll(".login-card input");
       setValue(inputs[0], "admin"); setValue(inputs[1], arguments[0]);
       document.querySelector(".login-card").requestSubmit(); return true;`,
      [ADMIN_PASSWORD],
    );
  }
  await session.waitFor(`return !!document.querySelector(".app-shell") && !document.querySelector(".loading-state");`, { timeoutMs: 30000 });
  return null;
}

async function openCustomersPage(session) {
  await session.execute(
    `const entry = [...document.querySelectorAll(".app-shell .nav-item")].find((b) => b.textContent.trim() === "Kunden");
     entry.click(); return true;`,
  );
  const shown = await session.waitFor(
    `if (document.querySelector(".customer-heading")) return "page";
     if (document.querySelector(".placeholder-page")) return "placeholder";
     return false;`,
  );
  return shown === "page" ? null : "die Seitentabelle in ui/app/pages.tsx zeigt für 'customers' noch den Platzhalter statt CustomersPage";
}

describe("customers page", () => {
  let profile;
  let session;
  let missing = null;

  let cups;

  before(async () => {
    profile = makeProfile();
    cups = await startCupsServer("Kundenliste_Test");
    session = await startApp(profile, { CUPS_SERVER: cups.address });
    missing = await enterApplication(session);
    if (!missing) missing = await openCustomersPage(session);
  });

  after(async () => {
    await session?.close();
    await cups?.stop();
    await profile?.remove();
  });

  it("creates, finds, edits and exports a customer, and refuses to delete one with a project", async (t) => {
    if (missing) {
      t.skip(`Kundenseite nicht erreichbar: ${missing}`);
      return;
    }

    // A new customer: master data first, the other tabs open after the save.
    await press(session, "document", "Neuer Kunde");
    await session.waitFor(`return !!document.querySelector(".customer-file");`);
    assert.equal(await session.execute(`return document.querySelector('.customer-file [data-tab="contacts"]').disabled;`), true);
    await fill(session, "file()", {
      Anrede: "Frau",
      Vorname: "Erika",
      Nachname: "Musterfrau",
      Straße: "Lindenweg",
      Hausnummer: "12",
      PLZ: "37073",
      Ort: "Göttingen",
      "E-Mail": "erika@musterfrau.example",
    });
    await press(session, "file()", "Speichern");
    await session.waitFor(`return !document.querySelector('.customer-file [data-tab="contacts"]').disabled;`);

    await openTab(session, "contacts");
    await session.execute(`document.querySelector(".customer-file .submodule-head button").click(); return true;`);
    await fill(session, `file().querySelector(".nested-card")`, { Vorname: "Klaus", Nachname: "Kelle", Funktion: "Bauleiter", Telefon: "0551 998877" });
    await press(session, `file().querySelector(".nested-card")`, "Speichern");
    await waitForHistory(session, 2);
    assert.equal((await historyTitles(session))[0], "Ansprechpartner gespeichert: Klaus Kelle");

    for (const [kind, label, city, entries] of [["site", "Neubau Musterfrau", "Kassel", 3], ["billing", "", "Göttingen", 4]]) {
      await openTab(session, "addresses");
      const cards = await session.execute(`return document.querySelectorAll(".customer-file .nested-card").length;`);
      await session.execute(`document.querySelector(".customer-file .submodule-head button").click(); return true;`);
      // The new card must be there before the last card is filled.
      await session.waitFor(`return document.querySelectorAll(".customer-file .nested-card").length === ${cards + 1};`);
      await fill(session, `[...file().querySelectorAll(".nested-card")].at(-1)`, { Art: kind, Bezeichnung: label, Straße: "Am Markt", PLZ: "34117", Ort: city });
      await press(session, `[...file().querySelectorAll(".nested-card")].at(-1)`, "Speichern");
      await waitForHistory(session, entries);
    }
    await openTab(session, "addresses");
    const kinds = await session.execute(`return [...document.querySelectorAll(".customer-file .nested-card select")].map((s) => s.value);`);
    assert.deepEqual(kinds, ["billing", "site"]);
    await closeCustomerFile(session);

    // A second customer elsewhere: the search, the list PDF and the printout
    // must leave it out.
    await press(session, "document", "Neuer Kunde");
    await session.waitFor(`return !!document.querySelector(".customer-file");`);
    await fill(session, "file()", { Vorname: "Bernd", Nachname: "Zweitkunde", Ort: "Kassel" });
    await press(session, "file()", "Speichern");
    await session.waitFor(`return !document.querySelector('.customer-file [data-tab="contacts"]').disabled;`);
    await closeCustomerFile(session);
    await session.waitFor(`return document.querySelector(".table-toolbar .muted").textContent === "2 Kunde(n)";`);

    // Found by its city.
    await session.execute(`${SET_VALUE} setValue(document.querySelector(".customer-search input"), "göttingen"); return true;`);
    await session.waitFor(`return document.querySelector(".table-toolbar .muted").textContent === "1 Kunde(n)";`);
    assert.equal(
      await session.execute(`return document.querySelector(".table-card tbody tr td:nth-child(2)").textContent;`),
      "Erika Musterfrau",
    );

    // Edited: the history names the creation and the change.
    await session.execute(`document.querySelector('.table-card tbody tr button[title="Kundenakte öffnen"]').click(); return true;`);
    await session.waitFor(`return !!document.querySelector(".customer-file");`);
    await fill(session, "file()", { Telefon: "0551 4711" });
    await session.execute(`${SET_VALUE} const box = file().querySelector('input[type="checkbox"]'); if (!box.checked) box.click(); return true;`);
    await press(session, "file()", "Speichern");
    await waitForHistory(session, 5);
    await session.screenshot("customers-file-history");
    const titles = await historyTitles(session);
    assert.equal(titles[0], "Kundendaten geändert");
    assert.equal(titles.at(-1), "Kunde angelegt");
    assert.deepEqual(titles.slice(1, 4).sort(), ["Adresse gespeichert", "Adresse gespeichert", "Ansprechpartner gespeichert: Klaus Kelle"]);
    await openTab(session, "contacts");
    await session.waitFor(`return document.querySelectorAll(".customer-file .nested-card").length === 1;`);
    await openTab(session, "master");
    await session.screenshot("customers-file");
    await closeCustomerFile(session);

    // The good-customers file through the dialog seam, byte for byte.
    const csvPath = path.join(profile.home, "Documents", "gute-kunden.csv");
    fs.writeFileSync(profile.dialogScript, JSON.stringify(csvPath) + "\n");
    await press(session, "document", "Gute Kunden als CSV");
    const deadline = Date.now() + 10000;
    while (!fs.existsSync(csvPath) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    const expectedCsv =
      "\uFEFF" +
      [
        '"Kundennummer";"Kundenart";"Firma";"Vorname";"Nachname";"Straße";"Hausnummer";"PLZ";"Ort";"E-Mail"',
        '"10001";"Privat";"";"Erika";"Musterfrau";"Lindenweg";"12";"37073";"Göttingen";"erika@musterfrau.example"',
      ].join("\r\n");
    assert.deepEqual(fs.readFileSync(csvPath), Buffer.from(expectedCsv, "utf8"));
    // An independent reader sees the same fields.
    const reader = [
      "import csv, json, sys",
      "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:",
      "    print(json.dumps(list(csv.reader(f, delimiter=';', strict=True))))",
    ].join("\n");
    const parsed = spawnSync("python3", ["-c", reader, csvPath], { encoding: "utf8" });
    assert.equal(parsed.status, 0, parsed.stderr);
    assert.deepEqual(JSON.parse(parsed.stdout), [
      ["Kundennummer", "Kundenart", "Firma", "Vorname", "Nachname", "Straße", "Hausnummer", "PLZ", "Ort", "E-Mail"],
      ["10001", "Privat", "", "Erika", "Musterfrau", "Lindenweg", "12", "37073", "Göttingen", "erika@musterfrau.example"],
    ]);
    const asked = fs.readFileSync(profile.dialogLog, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    assert.deepEqual(asked.at(-1), {
      kind: "save",
      options: { defaultPath: "gute-kunden.csv", filters: [{ name: "CSV-Datei", extensions: ["csv"] }] },
    });

    // The list PDF holds the search matches only.
    const pdfPath = path.join(profile.home, "Documents", "kundenliste.pdf");
    fs.writeFileSync(profile.dialogScript, JSON.stringify(pdfPath) + "\n");
    await press(session, "document", "Liste drucken");
    await session.waitFor(`return !!document.querySelector(".modal:not(.customer-file)");`);
    await press(session, `document.querySelector(".modal")`, "Als PDF speichern");
    await session.waitFor(
      `const box = document.querySelector(".modal .info-box");
       return !!box && /^(Kundenliste wurde als PDF|PDF konnte)/.test(box.textContent);`,
      { timeoutMs: 60000 },
    );
    assert.equal(await session.execute(`return document.querySelector(".modal .info-box").textContent;`), "Kundenliste wurde als PDF gespeichert.");
    const pdfText = spawnSync("pdftotext", ["-layout", pdfPath, "-"], { encoding: "utf8" }).stdout;
    assert.match(pdfText, /Kundenliste/);
    assert.match(pdfText, /1 Einträge/);
    assert.match(pdfText, /Erika Musterfrau/);
    assert.doesNotMatch(pdfText, /Zweitkunde/);

    // The same matches printed on the CUPS queue: the job completes and its
    // output holds only them.
    await session.waitFor(`return document.querySelector(".modal select").value === ${JSON.stringify(cups.queue)};`);
    await press(session, `document.querySelector(".modal")`, "Drucken");
    const printed = await session.waitFor(
      `const box = document.querySelector(".modal .info-box");
       return box && /^(Kundenliste wurde an|Drucken fehlgeschlagen|Druck)/.test(box.textContent) ? box.textContent : false;`,
      { timeoutMs: 60000 },
    );
    assert.match(printed, new RegExp(`^Kundenliste wurde an ${cups.queue} gesendet\\.`));
    const printedText = await printedJobText(cups.output);
    assert.match(printedText, /Erika Musterfrau/);
    assert.match(printedText, /1 Einträge/);
    assert.doesNotMatch(printedText, /Zweitkunde/);
    await press(session, `document.querySelector(".modal")`, "Abbrechen");

    // A project refers to the customer: the delete is refused and said so.
    const customerId = await session.execute(`return document.querySelector(".table-card tbody tr").dataset.customerId;`);
    await session.runSql([
      {
        query:
          "INSERT INTO projects (id, project_number, customer_id, status, title, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
        values: ["e2e-project-1", 1000, customerId, "active", "Treppenhaus streichen", "2026-03-02T08:15:00.000Z", "2026-03-02T08:15:00.000Z"],
      },
    ]);
    await session.execute(`window.confirm = () => true; document.querySelector('.table-card tbody tr button[title="Löschen"]').click(); return true;`);
    const refusal = await session.waitFor(`const box = document.querySelector(".customers-page > .error-box"); return box ? box.textContent : false;`);
    assert.equal(
      refusal,
      "Kunde konnte nicht gelöscht werden: Auf diesen Kunden verweisen noch Angebote, Projekte oder Rechnungen. Der Kunde und seine Akte bleiben unverändert.",
    );
    assert.equal(await session.execute(`return document.querySelectorAll(".table-card tbody tr").length;`), 1);
    assert.equal(await session.execute(`return document.querySelector(".table-card tbody tr").dataset.customerId;`), customerId);
    await session.screenshot("customers-delete-refused");
  });

  it("lists 2,000 customers and searches them", async (t) => {
    if (missing) {
      t.skip(`Kundenseite nicht erreichbar: ${missing}`);
      return;
    }
    const { generateCustomers, customerInsertBatches } = await loadCustomerFixtures();
    const crowd = generateCustomers(2000, { firstNumber: 10003 });
    await session.runSql(customerInsertBatches(crowd));
    // The root loads the list at start; a reload shows the new rows.
    await session.execute(`location.reload(); return true;`);
    await session.waitFor(`return document.readyState === "complete" && !!document.querySelector("#root > *");`);
    const reason = (await enterApplication(session)) ?? (await openCustomersPage(session));
    assert.equal(reason, null);
    await session.waitFor(`return document.querySelector(".table-toolbar .muted").textContent === "2002 Kunde(n)";`, { timeoutMs: 30000 });
    await session.screenshot("customers-list-2000");

    await session.execute(`${SET_VALUE} setValue(document.querySelector(".customer-search input"), "Köln"); return true;`);
    const expected = crowd.filter((c) => c.city === "Köln").length;
    await session.waitFor(`return document.querySelector(".table-toolbar .muted").textContent === "${expected} Kunde(n)";`);
    await session.execute(`document.querySelector('.table-card tbody tr button[title="Kundenakte öffnen"]').click(); return true;`);
    await session.waitFor(`return !!document.querySelector(".customer-file");`);
    await session.screenshot("customers-file-from-2000");
  });

  it("keeps every row's buttons in the window and clickable beside long names, and the search in view", async (t) => {
    if (missing) {
      t.skip(`Kundenseite nicht erreichbar: ${missing}`);
      return;
    }
    await session.runSql(longCustomerInserts);
    await session.execute(`location.reload(); return true;`);
    await session.waitFor(`return document.readyState === "complete" && !!document.querySelector("#root > *");`);
    assert.equal((await enterApplication(session)) ?? (await openCustomersPage(session)), null);
    await session.waitFor(`return !!document.querySelector('tr[data-customer-id="pasted-name"]');`, { timeoutMs: 30000 });

    for (const size of WINDOW_SIZES) {
      await resizeWindow(session, size);
      // Every row fully inside the list's box: both buttons inside the
      // window, and the button itself is what a click there meets.
      const buttons = await session.execute(`
        const box = document.querySelector(".list-table-scroll").getBoundingClientRect();
        const found = [];
        for (const row of document.querySelectorAll(".table-card tbody tr")) {
          const r = row.getBoundingClientRect();
          if (r.top < box.top || r.bottom > box.bottom) continue;
          for (const button of row.querySelectorAll("button")) {
            const b = button.getBoundingClientRect();
            const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
            found.push({
              id: row.dataset.customerId,
              title: button.title,
              inside: b.left >= 0 && b.top >= 0 && b.right <= window.innerWidth && b.bottom <= window.innerHeight,
              reached: !!hit && button.contains(hit),
            });
          }
        }
        return found;`);
      const label = `${size.width} × ${size.height}`;
      for (const { id } of LONG_CUSTOMERS) {
        assert.deepEqual(
          buttons.filter((b) => b.id === id).map((b) => b.title),
          ["Kundenakte öffnen", "Löschen"],
          `${label}: Knöpfe von ${id}`,
        );
      }
      assert.ok(buttons.length >= 2 * LONG_CUSTOMERS.length);
      assert.deepEqual(buttons.filter((b) => !b.inside || !b.reached), [], label);
      // The customer numbers (five digits and more) are read whole.
      const cutNumbers = await session.execute(`
        return [...document.querySelectorAll(".table-card tbody tr")].map((row) => row.children[0])
          .filter((cell) => cell.scrollWidth > cell.clientWidth).map((cell) => cell.textContent);`);
      assert.deepEqual(cutNumbers, [], `${label}: abgeschnittene Kundennummern`);
      // The driver's own click refuses an element that is covered or outside.
      await session.click('tr[data-customer-id="pasted-name"] button[title="Kundenakte öffnen"]');
      await session.waitFor(`return document.querySelector(".customer-file .customer-number")?.textContent === "Kunde Nr. 3";`);
      await closeCustomerFile(session);
      await session.execute(`window.confirm = () => false; return true;`);
      await session.click('tr[data-customer-id="long-firm"] button[title="Löschen"]');
      assert.equal(await session.execute(`return !!document.querySelector('tr[data-customer-id="long-firm"]');`), true);

      // Scripts scroll whatever they find: the list, a row at its end, the
      // card and the page. The search box must still be there to type into.
      const searchReached = await session.execute(`
        document.querySelector(".list-table-scroll").scrollTop = 1e7;
        [...document.querySelectorAll(".table-card tbody tr")].at(-1).querySelector("button").scrollIntoView();
        const card = document.querySelector(".table-card");
        card.scrollTop = 1e4;
        card.scrollLeft = 1e4;
        window.scrollTo(1e4, 1e4);
        const input = document.querySelector(".customer-search input");
        const r = input.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.top >= 0 && r.bottom <= window.innerHeight && hit === input;`);
      assert.equal(searchReached, true, `${label}: Suchfeld nach dem Scrollen`);
      await session.type(".customer-search input", "Hoffmann-Schulze");
      await session.waitFor(`return document.querySelector(".table-toolbar .muted").textContent === "2 Kunde(n)";`);
      await session.screenshot(`customers-long-names-${size.width}x${size.height}`);
      await session.execute(`${SET_VALUE} setValue(document.querySelector(".customer-search input"), ""); return true;`);
      await session.waitFor(`return document.querySelector(".table-toolbar .muted").textContent === "${2002 + LONG_CUSTOMERS.length} Kunde(n)";`);
      await session.execute(`document.querySelector(".list-table-scroll").scrollTop = 0; window.scrollTo(0, 0); return true;`);
      await session.waitFor(`return !!document.querySelector('tr[data-customer-id="long-firm"]');`);
    }
  });
});
