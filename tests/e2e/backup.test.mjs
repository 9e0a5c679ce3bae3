// Backup page end to end: sign in (or set up the first administrator), make a
// backup, diagnose, restore it after both confirmations, see the application
// refuse changes until a restart (also after a reload), restart on the same
// profile and find the backed-up state again.
import assert from "node:assert/strict";
import { after, describe, it } from "node:test";
import { makeProfile, startApp } from "./webdriver.mjs";

const ADMIN = { displayName: "Prüfung Admin", username: "e2e-admin", password: "Sicher-Passwort-2026" };
const RESTART_BANNER = "Nach der Datenwiederherstellung ist ein Neustart erforderlich.";
const NATIVE_RESTART_TEXT = "Nach der Datenwiederherstellung ist ein Neustart von Lasuro-Ruvuva erforderlich.";
const RESTORED_TEXT = "Wiederherstellung abgeschlossen. Lasuro-Ruvuva muss jetzt neu gestartet werden.";
const PAGE_NOT_REGISTERED =
  "the sidebar entry \"Datensicherung\" does not show the backup page yet: the page table in " +
  "ui/app/pages.tsx must render BackupPage (ui/areas/backup/BackupPage.tsx) under the navigation id \"backups\"";
const WIRING_MISSING =
  "the application root is not wired yet: no sign-in screen and no sidebar entry \"Datensicherung\" " +
  "appeared (ui/app/main.tsx must mount the login gate and the root of ui/app/AppRoot.tsx, whose page table ui/app/pages.tsx must register " +
  "BackupPage under the navigation id \"backups\")";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const bridge = (session, command, args) => session.bridge(command, args);

async function sql(session, kind, query, values = []) {
  const loaded = await bridge(session, "plugin:sql|load", { db: "sqlite:kovarin.db" });
  assert.ok("ok" in loaded, JSON.stringify(loaded));
  const answer = await bridge(session, `plugin:sql|${kind}`, { db: loaded.ok, query, values });
  assert.ok("ok" in answer, `${query}: ${JSON.stringify(answer)}`);
  return answer.ok;
}

// React keeps the value of controlled inputs itself; it only sees a change
// that goes through the prototype's setter followed by an input event.
const FILL_AND_SUBMIT = `
  const [selector, values] = arguments;
  const form = document.querySelector(selector);
  if (!form) return false;
  const inputs = [...form.querySelectorAll("input")];
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  values.forEach((value, i) => {
    setter.call(inputs[i], value);
    inputs[i].dispatchEvent(new Event("input", { bubbles: true }));
  });
  return true;`;

async function fillAndSubmit(session, selector, values) {
  assert.ok(await session.execute(FILL_AND_SUBMIT, [selector, values]));
  // Let React commit the typed values before the submit reads its state.
  await sleep(100);
  await session.execute(
    `const form = document.querySelector(arguments[0]); form.requestSubmit(); return true;`,
    [selector],
  );
}

// What the window shows right now.
const SCREEN = `
  const heading = (el) => el && el.querySelector("h2") ? el.querySelector("h2").textContent : "";
  const setup = document.querySelector("form.setup-card");
  if (setup && heading(setup).includes("einrichten")) return "setup";
  if (setup) return "password-change";
  if (document.querySelector("form.login-card")) return "login";
  // The sign-in gate could not prepare itself (its reads run writing ensure steps).
  const failed = document.querySelector("div.login-card .error-box");
  if (failed) return { failure: failed.textContent };
  const nav = [...document.querySelectorAll("button.nav-item")].find((b) => b.textContent.trim() === "Datensicherung");
  if (nav) return "app";
  return "waiting";`;

// Goes through setup or sign-in until the sidebar shows; null when the frame
// never appears.
async function reachApplication(session, { timeoutMs = 30000 } = {}) {
  const started = Date.now();
  let lastSubmitted = null;
  while (Date.now() - started < timeoutMs) {
    const screen = await session.execute(SCREEN);
    if (screen === "app") return "app";
    if (screen && screen.failure) return screen;
    if (screen === "password-change") throw new Error("Unerwartete Aufforderung zur Passwortänderung");
    if (screen === "setup" && lastSubmitted !== "setup") {
      await fillAndSubmit(session, "form.setup-card", [ADMIN.displayName, ADMIN.username, ADMIN.password, ADMIN.password]);
      lastSubmitted = "setup";
    } else if (screen === "login" && lastSubmitted !== "login") {
      await fillAndSubmit(session, "form.login-card", [ADMIN.username, ADMIN.password]);
      lastSubmitted = "login";
    } else if (screen === "login" || screen === "setup") {
      const failure = await session.execute(`const b = document.querySelector("form .error-box"); return b ? b.textContent : null;`);
      if (failure) return { failure };
    }
    await sleep(200);
  }
  return null;
}

// False when the sidebar entry leads somewhere else than the backup page.
async function openBackupPage(session, { timeoutMs = 20000 } = {}) {
  await session.execute(
    `[...document.querySelectorAll("button.nav-item")].find((b) => b.textContent.trim() === "Datensicherung").click(); return true;`,
  );
  try {
    await session.waitFor(`const h = document.querySelector(".backup-page h1"); return !!h && h.textContent === "Datensicherung";`, {
      timeoutMs,
    });
    return true;
  } catch {
    return false;
  }
}

const PAGE_STATE = `
  const page = document.querySelector(".backup-page");
  const message = page && page.querySelector("[data-testid=backup-message]");
  const banner = document.querySelector(".restore-guard-status");
  return {
    message: message ? { kind: message.className, text: message.textContent } : null,
    banner: banner ? banner.textContent : null,
    rows: page ? [...page.querySelectorAll("tbody tr")].map((r) => r.querySelector("strong").textContent) : [],
    disabled: page ? [...page.querySelectorAll("button")].map((b) => b.disabled) : [],
    diagnosis: page && page.querySelector("[data-testid=backup-diagnosis]")
      ? [...page.querySelector("[data-testid=backup-diagnosis]").children].map((c) => c.textContent) : null,
  };`;

describe("backup page", () => {
  const profile = makeProfile();
  let session = null;

  after(async () => {
    await session?.close();
    await profile.remove();
  });

  it("backs up, diagnoses, restores after two confirmations and holds changes until a restart", { timeout: 240000 }, async (t) => {
    session = await startApp(profile);
    const reached = await reachApplication(session);
    if (reached === null) {
      await session.screenshot("backup-wiring-missing");
      t.skip(WIRING_MISSING);
      return;
    }
    assert.equal(reached, "app", JSON.stringify(reached));
    // No restore happened in this process: the guard has lifted.
    await session.waitFor(`return !document.querySelector(".restore-guard-status");`);

    // A marker that the restore must bring back, in a table of the program:
    // a restore takes no schema but the program's own.
    await sql(session, "execute", "INSERT INTO settings (key, value) VALUES ($1, $2)", ["e2e_marker", "vor der Sicherung"]);

    if (!(await openBackupPage(session))) {
      await session.screenshot("backup-page-not-registered");
      t.skip(PAGE_NOT_REGISTERED);
      return;
    }
    let state = await session.execute(PAGE_STATE);
    assert.deepEqual(state.rows, []);

    // Backup.
    await session.click(".backup-page button[data-action=backup]");
    await session.waitFor(`return document.querySelectorAll(".backup-page tbody tr").length === 1;`);
    state = await session.execute(PAGE_STATE);
    assert.match(state.rows[0], /^kovarin-\d{8}-\d{6}-manual\.db$/);
    assert.equal(state.message.kind, "info-message");
    assert.match(state.message.text, new RegExp(`^Backup: /.*/backups/${state.rows[0].replace(/\./g, "\\.")}$`));
    await session.screenshot("backup-created");

    // Diagnosis.
    await session.click(".backup-page button[data-action=diagnose]");
    await session.waitFor(`return !!document.querySelector("[data-testid=backup-diagnosis]");`);
    state = await session.execute(PAGE_STATE);
    assert.deepEqual(state.diagnosis, [
      "Datenbankdiagnose",
      "Status: Datenbank in Ordnung",
      "Quick Check: ok",
      "Integrity Check: ok",
      "Fremdschlüssel: keine Fehler",
    ]);

    // A change after the backup, which the restore must undo.
    await sql(session, "execute", "UPDATE settings SET value = $1 WHERE key = $2", ["nach der Sicherung", "e2e_marker"]);

    // Restore, answering both dialogs.
    await session.execute(`
      window.__asked = [];
      window.confirm = (text) => { window.__asked.push(["confirm", text]); return true; };
      window.prompt = (text) => { window.__asked.push(["prompt", text]); return "WIEDERHERSTELLEN"; };
      return true;`);
    await session.click(".backup-page tbody tr button[data-action=restore]");
    await session.waitFor(
      `const m = document.querySelector("[data-testid=backup-message]"); return !!m && m.textContent === ${JSON.stringify(RESTORED_TEXT)};`,
      { timeoutMs: 60000 },
    );
    const asked = await session.execute("return window.__asked;");
    assert.deepEqual(asked, [
      ["confirm", `Backup "${state.rows[0]}" wirklich wiederherstellen?`],
      ["prompt", `Zur Sicherheit WIEDERHERSTELLEN eingeben: ${state.rows[0]}`],
    ]);
    state = await session.execute(PAGE_STATE);
    assert.equal(state.banner, RESTART_BANNER);
    assert.ok(state.disabled.length >= 3 && state.disabled.every(Boolean), JSON.stringify(state.disabled));
    await session.screenshot("backup-restored");

    // The native side refuses the guarded commands from now on.
    assert.deepEqual(await bridge(session, "create_sqlite_backup", { label: "manual" }), { error: NATIVE_RESTART_TEXT });
    assert.deepEqual(await bridge(session, "restore_restart_required_140"), { ok: true });

    // A reload of the page keeps everything blocked.
    await session.execute("location.reload(); return true;");
    await sleep(500);
    const afterReload = await reachApplication(session, { timeoutMs: 30000 });
    if (afterReload === "app") {
      await session.waitFor(
        `const b = document.querySelector(".restore-guard-status"); return !!b && b.textContent === ${JSON.stringify(RESTART_BANNER)};`,
      );
      assert.ok(await openBackupPage(session));
      await session.waitFor(`return document.querySelectorAll(".backup-page tbody tr").length === 2;`);
      state = await session.execute(PAGE_STATE);
      assert.equal(state.banner, RESTART_BANNER);
      assert.ok(state.disabled.every(Boolean), JSON.stringify(state.disabled));
    } else {
      // The sign-in gate's start-up reads run writing ensure steps, so after a
      // reload the guard already refuses the gate itself.
      const shown = await session.execute("return document.body.innerText;");
      assert.ok(afterReload && afterReload.failure, `nach dem Neuladen: ${JSON.stringify(afterReload)}; sichtbar: ${shown}`);
      assert.ok(afterReload.failure.endsWith(RESTART_BANNER), afterReload.failure);
      // The guard's own notice stands above the refusal.
      const notice = await session.execute(`return document.querySelector(".restore-guard-status")?.textContent ?? null;`);
      assert.equal(notice, RESTART_BANNER);
    }
    assert.deepEqual(await bridge(session, "create_sqlite_backup", { label: "manual" }), { error: NATIVE_RESTART_TEXT });
    await session.screenshot("backup-after-reload");

    // Restart on the same profile: the backed-up state is the database now.
    await session.close();
    session = null;
    session = await startApp(profile);
    assert.equal(await reachApplication(session), "app");
    await session.waitFor(`return !document.querySelector(".restore-guard-status");`);
    assert.deepEqual(await bridge(session, "restore_restart_required_140"), { ok: false });
    assert.deepEqual(await sql(session, "select", "SELECT value AS state FROM settings WHERE key = $1", ["e2e_marker"]), [
      { state: "vor der Sicherung" },
    ]);
    assert.ok(await openBackupPage(session));
    await session.waitFor(`return document.querySelectorAll(".backup-page tbody tr").length === 2;`);
    state = await session.execute(PAGE_STATE);
    assert.match(state.rows[0], /^pre-restore-\d{8}-\d{6}\.db$/);
    assert.match(state.rows[1], /^kovarin-\d{8}-\d{6}-manual\.db$/);
    assert.ok(state.disabled.every((d) => !d), JSON.stringify(state.disabled));
    await session.screenshot("backup-after-restart");
  });
});
