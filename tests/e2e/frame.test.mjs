import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { completeSetup, KEY, navigate } from "./appFlows.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";

describe("application frame", () => {
  let profile;
  let session;

  before(async () => {
    profile = makeProfile();
    session = await startApp(profile);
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
    assert.ok(text.includes("0,00\u00a0€"), "amount with no-break space");
    await session.screenshot("frame-dashboard");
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
    assert.ok(title.length > 0);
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
