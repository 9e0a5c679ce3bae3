import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { makeProfile, startApp } from "./webdriver.mjs";

const REFUSALS = [
  "Wiederherstellungsstatus wird geprüft.",
  "Wiederherstellungsstatus konnte nicht geprüft werden.",
  "Die Anmeldung konnte nicht vorbereitet werden",
  "Die Lasuro-Ruvuva-Datenbank konnte nicht geöffnet werden",
];

describe("start-up", () => {
  it("twenty fresh starts in a row reach the setup screen without a refusal", async () => {
    for (let start = 1; start <= 20; start++) {
      const profile = makeProfile();
      const session = await startApp(profile);
      try {
        await session.waitFor(
          `const t = document.body.innerText; return t.includes("Lasuro-Ruvuva einrichten") || ${JSON.stringify(REFUSALS)}.some((r) => t.includes(r));`,
          { timeoutMs: 30000 },
        );
        const text = await session.bodyText();
        for (const refusal of REFUSALS) assert.ok(!text.includes(refusal), `start ${start}: ${refusal}`);
        assert.ok(fs.existsSync(path.join(profile.configDir, "kovarin.db")), `start ${start}: kovarin.db created`);
      } finally {
        await session.close();
        await profile.remove();
      }
    }
  });
});
