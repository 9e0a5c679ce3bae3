import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ADMIN, navigate, pageFormActions, signIn, startSetUpApp, waitForDashboard } from "./appFlows.mjs";

// Unsaved entries in the real window: the quote editor left through the
// sidebar asks first (Abbrechen keeps the typed title, Verwerfen drops it),
// and the page's answer to the window's close question, with the page then
// closing the window through the host once the user discarded.

const { run, press, fill } = pageFormActions(`
  const editor = () => document.querySelector(".quote-editor");
  const question = () => document.querySelector('[role="alertdialog"]');
`);

const STAMP = "2026-03-02T08:15:00.000Z";

describe("unsaved changes", () => {
  let app;
  let session;

  before(async () => {
    app = await startSetUpApp();
    ({ session } = app);
    await session.runSql([
      {
        query: "INSERT INTO customers (id, customer_number, customer_type, last_name, created_at, updated_at) VALUES ('c-1', 10001, 'private', 'Musterfrau', $1, $1)",
        values: [STAMP],
      },
      {
        query: "INSERT INTO quotes (id, quote_number, customer_id, title, created_at, updated_at) VALUES ('q-1', 1000, 'c-1', 'Fassade', $1, $1)",
        values: [STAMP],
      },
    ]);
    // Signing out reloads the view, which reads the customer list afresh.
    await session.clickText(".sidebar-user button", "Abmelden");
    await signIn(session, ADMIN.username, ADMIN.password);
    await waitForDashboard(session);
  });

  after(() => app?.close());

  const storedTitles = async () => (await session.selectSql("SELECT title FROM quotes ORDER BY quote_number")).map((row) => row.title);
  const activePage = () => run(session, `return document.querySelector(".sidebar .nav-item.active")?.textContent.trim();`);

  it("asks before the sidebar leaves the quote editor with a changed title", async () => {
    await navigate(session, "Angebote");
    await session.waitFor(`return !!document.querySelector('[data-quote-id="q-1"] [aria-label="Angebot öffnen"]');`);
    await run(session, `document.querySelector('[data-quote-id="q-1"] [aria-label="Angebot öffnen"]').click(); return true;`);
    await session.waitFor(`return !!document.querySelector(".quote-editor");`);
    assert.equal(await run(session, `return field(editor(), "Bezeichnung").value;`), "Fassade");

    await fill(session, "editor()", { Bezeichnung: "Fassade und Sockel" });
    await session.clickText(".sidebar .nav-item", "Kunden");
    await session.waitFor(`return !!document.querySelector('[role="alertdialog"]');`);
    const asked = await run(session, `return question().textContent;`);
    assert.match(asked, /Ungespeicherte Änderungen/);
    assert.match(asked, /Die Änderungen an Angebot Nr\. \d+ sind noch nicht gespeichert\./);
    await session.screenshot("unsaved-changes-question");

    await press(session, "question()", "Abbrechen");
    await session.waitFor(`return !document.querySelector('[role="alertdialog"]');`);
    assert.equal(await activePage(), "Angebote");
    assert.equal(await run(session, `return field(editor(), "Bezeichnung").value;`), "Fassade und Sockel");

    await session.clickText(".sidebar .nav-item", "Kunden");
    await session.waitFor(`return !!document.querySelector('[role="alertdialog"]');`);
    await press(session, "question()", "Verwerfen");
    await session.waitFor(`return document.querySelector(".sidebar .nav-item.active")?.textContent.trim() === "Kunden";`);
    assert.deepEqual(await storedTitles(), ["Fassade"]);
  });

  it("answers the window's close question and closes the window itself once the user discarded", async () => {
    await navigate(session, "Angebote");
    await session.waitFor(`return !!document.querySelector('[aria-label="Angebot öffnen"]');`);
    assert.equal(await run(session, `return window.lasuroMayCloseWindow();`), true);
    await run(session, `document.querySelector('[aria-label="Angebot öffnen"]').click(); return true;`);
    await session.waitFor(`return !!document.querySelector(".quote-editor");`);
    assert.equal(await run(session, `return window.lasuroMayCloseWindow();`), true);

    await fill(session, "editor()", { Bezeichnung: "Nur Sockel" });
    assert.equal(await run(session, `return window.lasuroMayCloseWindow();`), false);
    await session.waitFor(`return !!document.querySelector('[role="alertdialog"]');`);
    await press(session, "question()", "Abbrechen");
    assert.equal(await run(session, `return field(editor(), "Bezeichnung").value;`), "Nur Sockel");

    assert.equal(await run(session, `return window.lasuroMayCloseWindow();`), false);
    await session.waitFor(`return !!document.querySelector('[role="alertdialog"]');`);
    // Clicked after the script has answered: the click takes the page away.
    // Should the window go before the driver has read the answer, the
    // driver reports an unreadable result; the loop below still sees it gone.
    await run(session, `const discard = button(question(), "Verwerfen"); setTimeout(() => discard.click(), 50); return true;`).catch((error) => {
      if (!/Could not parse script result/.test(String(error?.message))) throw error;
    });
    // The window goes, and the program with it: the driver loses its page.
    let gone = false;
    for (let tries = 0; tries < 100 && !gone; tries++) {
      gone = await session.execute("return 1;").then(
        () => false,
        () => true,
      );
      if (!gone) await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(gone, true);
  });
});
