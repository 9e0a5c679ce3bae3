// "Projekt sichern" and "Projektarchiv wiederherstellen" of a large tender in
// the real program: a project of INVOICES progress invoices (default 40) over
// a tender of 400 positions, each with a long text of 4,500 characters, built
// with SQL. While each action runs, a timer due every 5 ms records its worst
// lateness (how long the window did not answer) and the web process's
// resident memory is sampled every 100 ms. Against them, in the same page, the
// one step neither can split: JSON.parse of the file's text. Prints the
// file's size, the times, the worst lateness, the peak memory and the ratio of
// the worst lateness to that parse; asserts nothing. Run under a display:
//
//   xvfb-run -a -s "-screen 0 1400x900x24" node bench/project_archive_tender.mjs   (INVOICES=40)
import fs from "node:fs";
import path from "node:path";
import { completeSetup, navigate } from "../tests/e2e/appFlows.mjs";
import { removeTenderProject, seedTenderProject, TENDER_PROJECT, tenderProjectRows } from "../tests/e2e/projectArchiveFlows.mjs";
import { makeProfile, startApp } from "../tests/e2e/webdriver.mjs";
import { startTimedAction } from "./projectsPageTimer.mjs";
import { webProcessMb } from "./webProcess.mjs";

const INVOICES = Number(process.env.INVOICES ?? 40);

// Starts the timer, runs `click` in the page, waits for a message starting
// with `done` and answers [ms, worst lateness ms, peak web process MB, message].
async function measured(session, profile, click, done) {
  await startTimedAction(session, click);
  let peak = webProcessMb(profile);
  const sampler = setInterval(() => {
    peak = Math.max(peak, webProcessMb(profile));
  }, 100);
  let result = null;
  try {
    while (!result) {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      result = await session.execute(
        `const bench = window.__archiveBench;
         const text = document.querySelector(".projects-page .error-box")?.textContent ?? "";
         if (text === bench.before || !text) return null;
         clearInterval(bench.timer);
         return [performance.now() - bench.started, bench.late, text];`,
      );
    }
  } finally {
    clearInterval(sampler);
  }
  if (!result[2].startsWith(done)) throw new Error(result[2]);
  return [result[0], result[1], peak];
}

const profile = makeProfile();
const session = await startApp(profile);
try {
  await completeSetup(session);
  await seedTenderProject(session, INVOICES);
  const stored = await tenderProjectRows(session);
  await navigate(session, "Projekte");
  await session.waitFor(`return !!document.querySelector('tr[data-project-id="${TENDER_PROJECT}"]');`);
  await session.setScriptTimeout(120000);
  const folder = path.join(profile.home, "Documents");
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(profile.dialogScript, `${JSON.stringify(folder)}\n`);
  const idle = webProcessMb(profile);
  const write = await measured(
    session,
    profile,
    `document.querySelector('tr[data-project-id="${TENDER_PROJECT}"] button[aria-label="Projekt sichern"]').click();`,
    "Projektsicherung erfolgreich",
  );
  const file = path.join(folder, fs.readdirSync(folder).find((name) => name.endsWith(".lasuro-project.json")));
  const bytes = fs.statSync(file).size;

  await removeTenderProject(session);
  fs.writeFileSync(profile.dialogScript, `${JSON.stringify(file)}\n`);
  const restore = await measured(
    session,
    profile,
    `[...document.querySelectorAll("button")].find((b) => b.textContent.includes("Projektarchiv wiederherstellen")).click();`,
    "Dokument-Restore erfolgreich",
  );
  if (JSON.stringify(await tenderProjectRows(session)) !== JSON.stringify(stored)) throw new Error("restore incomplete");

  const parse = await session.executeAsync(
    `const text = arguments[0]; const started = performance.now(); JSON.parse(text); return performance.now() - started;`,
    [fs.readFileSync(file, "utf8")],
  );
  console.log(`${INVOICES} invoices × 400 positions, archive of ${(bytes / 1024 / 1024).toFixed(1)} MB; web process idle ${idle.toFixed(0)} MB`);
  for (const [name, [ms, late, peak]] of [["write and verify", write], ["restore", restore]]) {
    console.log(`${name}: ${(ms / 1000).toFixed(1)} s, worst window lateness ${late.toFixed(0)} ms (${(late / parse).toFixed(2)}× JSON.parse), web process peak ${peak.toFixed(0)} MB`);
  }
  console.log(`JSON.parse of the file's text in the page: ${parse.toFixed(0)} ms`);
} finally {
  await session.close();
  await profile.remove();
}
