import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ADMIN, completeSetup, navigate, signIn, waitForDashboard } from "./appFlows.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";
import { atEveryWindowSize, rowAtWindowSize } from "./windowSize.mjs";

describe("sign-in, lockout and user management", () => {
  let profile;
  let session;

  before(async () => {
    profile = makeProfile();
    session = await startApp(profile);
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
  });

  it("sets up the first administrator and signs out", async () => {
    await completeSetup(session);
    await session.clickText(".sidebar-user button", "Abmelden");
    await session.waitFor("return !!document.querySelector('.login-card');");
  });

  it("locks the account at the fifth wrong password", async () => {
    for (let attempt = 1; attempt <= 5; attempt++) {
      await signIn(session, ADMIN.username, `falsch-${attempt}-passwort`);
      await session.waitFor("return !!document.querySelector('.login-card .error-box');");
      const text = await session.execute("return document.querySelector('.login-card .error-box').textContent;");
      assert.doesNotMatch(text, /gesperrt/);
    }
    // From now on even the right password is refused while the lock lasts.
    await signIn(session, ADMIN.username, ADMIN.password);
    await session.waitForText("Konto vorübergehend gesperrt bis");
    await session.screenshot("users-locked");
  });

  it("keeps the lock when session storage asks for a later time", async () => {
    // The shift that tests of single pages use is no part of the shipped interface.
    await session.execute("sessionStorage.setItem('lasuro.test.now-offset-ms', String(16 * 60 * 1000)); return true;");
    // The refusal of this attempt replaces the one shown: counted when its box appears anew.
    await session.execute(
      `window.__errorBoxes = 0;
       new MutationObserver((changes) => {
         for (const change of changes) for (const node of change.addedNodes) if (node.classList?.contains("error-box")) window.__errorBoxes++;
       }).observe(document.querySelector(".login-card"), { childList: true, subtree: true });
       return true;`,
    );
    await signIn(session, ADMIN.username, ADMIN.password);
    await session.waitFor("return window.__errorBoxes > 0 || !!document.querySelector('.sidebar');");
    assert.equal(await session.execute("return !!document.querySelector('.sidebar');"), false);
    const text = await session.execute("return document.querySelector('.login-card .error-box').textContent;");
    assert.match(text, /^Konto vorübergehend gesperrt bis /);
  });

  it("signs in once the lock has run out", async () => {
    // As if the fifteen minutes had passed: the lock's end lies a minute back.
    await session.runSql([
      {
        query: "UPDATE app_users SET locked_until = $1 WHERE username = $2",
        values: [new Date(Date.now() - 60 * 1000).toISOString(), ADMIN.username],
      },
    ]);
    await signIn(session, ADMIN.username, ADMIN.password);
    await waitForDashboard(session);
  });

  it("creates a user on the user management page", async () => {
    await navigate(session, "Benutzer & Rollen");
    await session.clickText(".page-heading button", "Benutzer");
    await session.waitFor("return !!document.querySelector('.user-form-modal');");
    // Name, display name, role (prefilled), start password: typed as a user would.
    const entries = ["m.maler", "Martina Maler", "employee", "Pinsel-und-Rolle-7"];
    for (const [index, text] of entries.entries()) await session.type(".user-form-modal input", text, index);
    assert.equal(await session.execute("return document.querySelectorAll('.user-form-modal input[type=password]').length;"), 1);
    await session.screenshot("users-create-form");
    await session.clickText(".user-form-modal button", "Benutzer anlegen");
    await session.waitFor("return !document.querySelector('.user-form-modal');");
    await session.waitForText("m.maler");
    const rows = await session.execute("return document.querySelector('.table-card').innerText;");
    assert.match(rows, /Martina Maler/);
    await session.screenshot("users-management");
  });

  it("shows whose row it is beside the reset and deactivation buttons at both window sizes", async () => {
    await atEveryWindowSize(session, async (size) => {
      const row = `[...document.querySelectorAll(".booking-table tbody tr")].find((tr) => tr.textContent.includes("m.maler"))`;
      const shown = await rowAtWindowSize(session, row, [0, 1]);
      await session.screenshot(`users-list-${size}`);
      assert.deepEqual(
        shown,
        { whole: [["Martina Maler", true], ["m.maler", true]], buttons: [["Passwort zurücksetzen", true], ["Deaktivieren", true]] },
        size,
      );
      // However many users there are, the list scrolls inside a bounded box.
      const box = await session.execute(
        "const box = document.querySelector('.table-card.booking-table .list-table-scroll'); return [getComputedStyle(box).maxHeight, box.getBoundingClientRect().height <= 480];",
      );
      assert.deepEqual(box, ["480px", true], size);
    });
  });
});
