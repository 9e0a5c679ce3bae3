import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { completeSetup, navigate, PAGE_FORM_HELPERS } from "./appFlows.mjs";
import { makeProfile, startApp } from "./webdriver.mjs";

// A firm's PC often runs with an English or plain system locale. The window
// must speak German all the same: dates as TT.MM.JJJJ, numbers with a
// decimal comma, and an impossible day refused with a message that names the
// field instead of an emptied field.

describe("the web view under LANG=C.UTF-8", () => {
  let profile;
  let session;

  before(async () => {
    profile = makeProfile();
    const english = { LANG: "C.UTF-8", LC_ALL: "C.UTF-8", LANGUAGE: "" };
    session = await startApp(profile, english);
    await completeSetup(session);
  });

  after(async () => {
    await session?.close();
    await profile?.remove();
  });

  it("shows dates as TT.MM.JJJJ and refuses 31.02.2026 with a German message", async () => {
    const language = await session.execute(
      `return { language: navigator.language, number: new Intl.NumberFormat().format(1234.5), date: new Date(2026, 2, 5).toLocaleDateString() };`,
    );
    assert.deepEqual(language, { language: "de-DE", number: "1.234,5", date: "5.3.2026" });

    await navigate(session, "Rückzahlungen");
    const field = 'input[aria-label="Datum"]';
    await session.waitFor(`return !!document.querySelector(${JSON.stringify(field)});`);
    const shown = await session.execute(`const input = document.querySelector(arguments[0]); return { placeholder: input.placeholder, value: input.value };`, [field]);
    assert.equal(shown.placeholder, "TT.MM.JJJJ");
    assert.match(shown.value, /^\d{2}\.\d{2}\.\d{4}$/);

    const enter = (text) => session.execute(`${PAGE_FORM_HELPERS} setValue(document.querySelector(arguments[0]), arguments[1]); return true;`, [field, text]);
    // Leaving the field shows the message. The page may still set its default
    // date from its first load and replace the typed text, so the entry is
    // typed again until the message stands.
    const message = "„Datum“ ist kein gültiges Datum: „31.02.2026“.";
    await session.waitFor(
      `${PAGE_FORM_HELPERS}
       if (document.body.innerText.includes(arguments[1])) return true;
       const input = document.querySelector(arguments[0]);
       setValue(input, "31.02.2026");
       input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
       return false;`.replace("arguments[0]", JSON.stringify(field)).replace("arguments[1]", JSON.stringify(message)),
    );
    assert.equal(await session.execute(`return document.querySelector(arguments[0]).value;`, [field]), "31.02.2026");
    await session.screenshot("date-field-c-utf8");

    await enter("28.02.2026");
    await session.execute(`document.querySelector(arguments[0]).dispatchEvent(new FocusEvent("focusout", { bubbles: true })); return true;`, [field]);
    await session.waitFor(`return !document.body.innerText.includes("kein gültiges Datum");`);
  });
});
