import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { completeSetup, navigate, PAGE_FORM_HELPERS, scriptPrompts } from "./appFlows.mjs";
import { artifactDir, useApp } from "./webdriver.mjs";

// The cash book in the real window: today's movements, a daily closing typed
// in German notation and the month's cash book saved as PDF through the save
// dialog.

const HELPERS = `
${PAGE_FORM_HELPERS}
  const control = (label) => document.querySelector('[aria-label="' + label + '"]');
  const figure = (name) => document.querySelector('[data-figure="' + name + '"]').textContent;
`;
const run = (session, body, args = []) => session.execute(`${HELPERS} ${body}`, args);
const press = (session, text) => run(session, "button(document, arguments[0]).click(); return true;", [text]);

const MONTHS = ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November", "Dezember"];

describe("cash book", () => {
  const app = useApp();

  it("saves a closing typed as 150,50 and the month's cash book as PDF", async () => {
    const { session, profile } = app;
    await completeSetup(session);
    await navigate(session, "Bank & Kasse");
    await scriptPrompts(session, ["Hauptkasse", "1000"]);
    await press(session, "Kasse");
    await session.waitFor(`${HELPERS} return control("Konto").value !== "";`);
    for (const [amount, text, count] of [["20,00", "Barverkauf Farbe", "1"], ["-5,50", "Porto", "2"]]) {
      await run(session, "setValue(control('Betrag'), arguments[0]); setValue(control('Buchungstext'), arguments[1]); return true;", [amount, text]);
      await press(session, "Buchen");
      await session.waitFor(`${HELPERS} return figure("movements") === ${JSON.stringify(count)};`);
    }

    await navigate(session, "Kassenbuch");
    await session.waitForText("Tagesbewegungen und Kassenabschluss dokumentieren.");
    await session.waitFor(`${HELPERS} return figure("income") === "20,00\u00a0€";`);
    await run(session, "setValue(control('Anfangsbestand'), '150,50'); setValue(control('Gezählter Bestand'), '165,50'); setValue(control('Notiz'), 'Wechselgeld'); return true;");
    await session.waitFor(`${HELPERS} return figure("calculated") === "165,00\u00a0€";`);
    await press(session, "Tagesabschluss speichern");
    await session.waitFor(`return document.querySelectorAll(".cash-book-closings tbody tr").length === 1;`);
    const closing = await run(session, "return [...document.querySelectorAll('.cash-book-closings tbody td')].slice(1).map((c) => c.textContent);");
    assert.deepEqual(closing, ["150,50\u00a0€", "20,00\u00a0€", "5,50\u00a0€", "165,00\u00a0€", "165,50\u00a0€", "0,50\u00a0€"]);
    await session.screenshot("cashbook-page");

    const pdfPath = path.join(profile.home, "Documents", "kassenbuch.pdf");
    fs.writeFileSync(profile.dialogScript, JSON.stringify(pdfPath) + "\n");
    await press(session, "Kassenbuch als PDF");
    const message = await session.waitFor(
      `const box = document.querySelector(".cash-book-message"); return box && !box.textContent.endsWith("...") ? box.textContent : false;`,
      { timeoutMs: 60000 },
    );
    const today = new Date().toISOString().slice(0, 10);
    const monthLabel = `${MONTHS[Number(today.slice(5, 7)) - 1]} ${today.slice(0, 4)}`;
    assert.equal(message, `Kassenbuch ${monthLabel} wurde als PDF gespeichert.`);
    const asked = fs.readFileSync(profile.dialogLog, "utf8").trim().split("\n").map((line) => JSON.parse(line));
    assert.equal(asked.at(-1).options.defaultPath, `kassenbuch_${today.slice(0, 7)}.pdf`);

    const text = spawnSync("pdftotext", ["-layout", pdfPath, "-"], { encoding: "utf8" }).stdout;
    assert.match(text, new RegExp(`Kassenbuch ${monthLabel} – Hauptkasse – Anfangsbestand 150,50 €`));
    assert.match(text, new RegExp(`${today}\\s+Porto\\s+5,50 €\\s+`));
    assert.match(text, /SUMMEN\s+20,00 €\s+5,50 €\s+165,00 €/);
    fs.mkdirSync(artifactDir, { recursive: true });
    const shot = spawnSync("pdftoppm", ["-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", pdfPath, path.join(artifactDir, "cashbook-pdf")]);
    assert.equal(shot.status, 0, String(shot.stderr));
  });
});
