import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { ADMIN, completeSetup, navigate, PAGE_FORM_HELPERS, signIn, waitForDashboard } from "./appFlows.mjs";
import { startCupsServer } from "./cups.mjs";
import { makeProfile, repoRoot, startApp } from "./webdriver.mjs";

// The settings page in the real window: the firm name, a letterhead file with
// a picture and a hostile handler loaded through the dialog seam, a PNG
// inserted and then moved and shrunk with its handles, the letterhead saved,
// the invoice alignment stored, a test print to the tests' CUPS queue, and
// everything still there after a restart.

const PIXEL =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==";
const LETTERHEAD = `<p><strong>Malerbetrieb Kern</strong> · Pinselweg 3 · 37073 Göttingen</p><p><img src="${PIXEL}" width="60" onerror="window.hostileRan = 1"><img src="x" onerror="window.hostileRan = 2"></p><script>window.hostileRan = 3</script>`;

const HELPERS = `${PAGE_FORM_HELPERS}
  const card = () => document.querySelector(".settings-card");
  const pictures = () => [...document.querySelectorAll(".letterhead-editor .letterhead-resizable-image")];
  function drag(handle, dx) {
    const box = handle.getBoundingClientRect();
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const options = (clientX) => ({ bubbles: true, cancelable: true, clientX, clientY: y, pointerId: 1, isPrimary: true });
    handle.dispatchEvent(new PointerEvent("pointerdown", options(x)));
    window.dispatchEvent(new PointerEvent("pointermove", options(x + dx / 2)));
    window.dispatchEvent(new PointerEvent("pointermove", options(x + dx)));
    window.dispatchEvent(new PointerEvent("pointerup", options(x + dx)));
  }
`;

const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, text) => run(session, `button(document, arguments[0]).click(); return true;`, [text]);

async function stored(session, key) {
  const loaded = await session.bridge("plugin:sql|load", { db: "sqlite:kovarin.db" });
  const answer = await session.bridge("plugin:sql|select", { db: loaded.ok, query: "SELECT value FROM settings WHERE key = $1", values: [key] });
  assert.ok("ok" in answer, JSON.stringify(answer));
  return answer.ok[0]?.value ?? "";
}

async function openSettings(session) {
  await navigate(session, "Einstellungen");
  await session.waitForText("Grundlegende Einstellungen für Lasuro-Ruvuva.");
}

describe("settings page", () => {
  let profile;
  let session;
  let cups;

  before(async () => {
    profile = makeProfile();
    cups = await startCupsServer("Briefkopf_Test");
    session = await startApp(profile, { CUPS_SERVER: cups.address });
    await completeSetup(session);
  });

  after(async () => {
    await session?.close();
    await cups?.stop();
    await profile?.remove();
  });

  it("keeps firm name, edited letterhead and alignment across a restart and prints the letterhead", async () => {
    await openSettings(session);
    await run(session, `setValue(field(card(), "Firmenname"), "Malerbetrieb Kern GmbH"); return true;`);

    // A letterhead file with a picture and handlers that must never run.
    const htmlPath = path.join(profile.home, "briefkopf.html");
    fs.writeFileSync(htmlPath, LETTERHEAD);
    fs.writeFileSync(profile.dialogScript, JSON.stringify(htmlPath) + "\n");
    await press(session, "HTML-Datei auswählen");
    await session.waitForText("HTML-Briefkopf gespeichert.");
    // Both pictures reach the editor through its parser, without their handlers.
    await session.waitFor(`${HELPERS} return pictures().length === 2;`);
    assert.equal(await session.execute(`return window.hostileRan ?? null;`), null);
    assert.equal(await stored(session, "letterhead_html"), LETTERHEAD);

    // A PNG inserted at the end of the first line.
    const pngPath = path.join(profile.home, "logo.png");
    fs.copyFileSync(path.join(repoRoot, "icons", "32x32.png"), pngPath);
    await run(
      session,
      `const editor = document.querySelector(".letterhead-editor .ProseMirror"); editor.focus();
       const strong = editor.querySelector("strong"); const range = document.createRange();
       range.selectNodeContents(strong); range.collapse(false);
       const selection = window.getSelection(); selection.removeAllRanges(); selection.addRange(range); return true;`,
    );
    fs.writeFileSync(profile.dialogScript, JSON.stringify(pngPath) + "\n");
    await press(session, "Bild einfügen");
    await session.waitFor(`${HELPERS} return pictures().length === 3;`);

    // Select the new picture, move it 15 px left, then shrink it below 20 px.
    const inserted = `pictures().find((p) => p.querySelector("img").getAttribute("src").startsWith("data:image/png;base64,") && p.querySelector("img").getAttribute("src") !== ${JSON.stringify(PIXEL)})`;
    await run(session, `${inserted}.scrollIntoView({ block: "center" }); return true;`);
    await session.clickText(".letterhead-editor .letterhead-resizable-image img", "");
    await session.waitFor(`${HELPERS} return ${inserted}.classList.contains("is-selected");`);
    await run(session, `drag(${inserted}.querySelector(".letterhead-image-move-handle"), -15); return true;`);
    await session.waitFor(`${HELPERS} return ${inserted}.style.transform === "translateX(-15px)";`);
    await session.waitFor(`${HELPERS} return !!${inserted} && ${inserted}.classList.contains("is-selected");`);
    await run(session, `drag(${inserted}.querySelector(".letterhead-image-resize-handle"), -400); return true;`);
    await session.waitFor(`${HELPERS} return ${inserted}.querySelector("img").style.width === "20px";`);

    await press(session, "Briefkopf speichern");
    await session.waitFor(`return /^Briefkopf gespeichert · HTML: \\d+ Zeichen · Bilder: 3$/.test(document.querySelector(".letterhead-message")?.textContent ?? "");`);
    const saved = await stored(session, "letterhead_html");
    assert.match(saved, /width="20"[^>]*data-offset-x="-15"|data-offset-x="-15"[^>]*width="20"/);
    assert.match(saved, /transform: ?translateX\(-15px\)/);
    assert.doesNotMatch(saved, /onerror|<script/);

    // Alignment 5 / −3 for invoices.
    await run(session, `setValue(field(card(), "Dokumentart"), "invoice"); return true;`);
    await session.waitFor(`${HELPERS} return !field(card(), "Absender – links/rechts (mm)").disabled;`);
    await run(
      session,
      `setValue(field(card(), "Absender – links/rechts (mm)"), "5"); setValue(field(card(), "Absender – oben/unten (mm)"), "-3"); return true;`,
    );
    await press(session, "Druckjustierung speichern");
    await session.waitForText("Druckjustierung gespeichert.");
    assert.deepEqual(JSON.parse(await stored(session, "print_alignment_invoice")), { senderX: 5, senderY: -3, recipientX: 0, recipientY: 0 });
    // Saved, nothing is left to ask about: the editor's pictures and their
    // node views change nothing by being shown.
    assert.equal(await session.execute(`return window.lasuroMayCloseWindow();`), true);

    await run(session, `document.querySelector(".letterhead-editor-frame").scrollIntoView(); return true;`);
    await session.screenshot("settings-letterhead-card");
    await run(session, `document.querySelector(".letterhead-preview-sheet").scrollIntoView(); return true;`);
    await session.screenshot("settings-letterhead-preview");

    // The test print reaches the tests' CUPS queue and holds the letterhead.
    await session.waitFor(`return [...document.querySelectorAll(".settings-print select")].some((s) => s.value === ${JSON.stringify(cups.queue)});`);
    await press(session, "Briefkopf-Test drucken");
    await session.waitFor(`return /^(Testdruck gesendet|Druckfehler)/.test(document.querySelector(".printer-message")?.textContent ?? "");`, { timeoutMs: 60000 });
    assert.match(await session.execute(`return document.querySelector(".printer-message").textContent;`), /^Testdruck gesendet: /);
    const deadline = Date.now() + 60000;
    while (!(fs.existsSync(cups.output) && fs.statSync(cups.output).size > 0) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    const printed = spawnSync("pdftotext", ["-layout", cups.output, "-"], { encoding: "utf8" }).stdout;
    assert.match(printed, /Malerbetrieb Kern/);

    // Restart: everything is kept.
    await session.close();
    session = await startApp(profile, { CUPS_SERVER: cups.address });
    await signIn(session, ADMIN.username, ADMIN.password);
    await waitForDashboard(session);
    await openSettings(session);
    await session.waitFor(`${HELPERS} return field(card(), "Firmenname").value === "Malerbetrieb Kern GmbH";`);
    await session.waitFor(`${HELPERS} return pictures().length === 3;`);
    await run(session, `setValue(field(card(), "Dokumentart"), "invoice"); return true;`);
    await session.waitFor(
      `${HELPERS} const f = field(card(), "Absender – links/rechts (mm)"); return !f.disabled && f.value === "5" && field(card(), "Absender – oben/unten (mm)").value === "-3";`,
    );
    assert.equal(await stored(session, "letterhead_html"), saved);
    assert.equal(await session.execute(`return window.lasuroMayCloseWindow();`), true);

    // A word typed into the letterhead is asked about before the sidebar leaves.
    await run(session, `const editor = document.querySelector(".letterhead-editor .ProseMirror"); editor.focus(); return true;`);
    for (const key of "Neu ") await session.pressKey(key);
    await session.clickText(".sidebar .nav-item", "Kunden");
    await session.waitFor(`return /Die Änderungen an dem Briefkopf sind noch nicht gespeichert\\./.test(document.querySelector('[role="alertdialog"]')?.textContent ?? "");`);
    await session.screenshot("settings-letterhead-question");
    await session.clickText('[role="alertdialog"] button', "Verwerfen");
    await session.waitFor(`return document.querySelector(".sidebar .nav-item.active")?.textContent.trim() === "Kunden";`);
    assert.equal(await stored(session, "letterhead_html"), saved);
  });

  it("loads nothing from the network for a letterhead with a remote picture, in the page or in a sandboxed frame", async () => {
    const requests = [];
    const listener = http.createServer((request, response) => {
      requests.push(request.url);
      response.end("x");
    });
    await new Promise((resolve) => listener.listen(0, "127.0.0.1", resolve));
    const remote = `http://127.0.0.1:${listener.address().port}`;
    try {
      await session.runSql([
        {
          query: "INSERT INTO settings(key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
          values: ["letterhead_html", `<p>Malerbetrieb Fern</p><p><img src="${remote}/logo.png"><img src="${PIXEL}"></p>`],
        },
      ]);
      await navigate(session, "Kunden");
      await openSettings(session);
      await session.waitFor(`return document.body.textContent.includes("Malerbetrieb Fern");`);
      const outcome = await session.executeAsync(
        `const remote = arguments[0];
         const frame = document.createElement("iframe");
         frame.sandbox = "";
         frame.srcdoc = '<link rel="stylesheet" href="' + remote + '/style.css"><img src="' + remote + '/frame.png">';
         document.body.append(frame);
         const fetched = await fetch(remote + "/fetch").then(() => "geladen", () => "gesperrt");
         const blob = await (await fetch(URL.createObjectURL(new Blob(["blob-ok"])))).text();
         const data = await (await fetch("data:text/plain,data-ok")).text();
         await new Promise((resolve) => setTimeout(resolve, 1500));
         frame.remove();
         const local = [...document.querySelectorAll("img")].some((img) => img.getAttribute("src") === arguments[1] && img.naturalWidth === 1);
         return { fetched, blob, data, local };`,
        [remote, PIXEL],
      );
      assert.deepEqual(outcome, { fetched: "gesperrt", blob: "blob-ok", data: "data-ok", local: true });
      assert.deepEqual(requests, []);
    } finally {
      listener.close();
    }
  });
});
