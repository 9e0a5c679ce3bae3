// A FIFO named like a backup in the backups folder, and an honest backup whose
// log beside it is a FIFO: neither is listed, "Wiederherstellen" refuses each
// at once with a message naming it (in the window and through the command
// tool), and "Sicherung erstellen" afterwards gets its answer. Before, the
// restore waited for ever in the FIFO's open while holding the lock of the
// backup commands, so the backup after it never answered either. A link in
// the folder to a backup elsewhere is listed, and refused on the page before
// any question. Every wait here is bounded.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { completeSetup, navigate } from "./appFlows.mjs";
import { PAGE_BRIDGE, useApp } from "./webdriver.mjs";

const NOT_RESTORED = "; sie wird nicht wiederhergestellt. Die aktuelle Datenbank bleibt unverändert.";
const FIFO_NAME = "kovarin-20260101-120000-fifo.db";
const ANSWER_WAIT_MS = 30000;

function commandCli() {
  const tool = process.env.LASURO_COMMAND_CLI ?? path.resolve("build", "lasuro-command-cli");
  assert.ok(fs.existsSync(tool), `${tool} fehlt (cmake --build build)`);
  return tool;
}

describe("a backup that is no file", () => {
  const app = useApp();

  // Starts a command on the page and waits a bounded time for its answer.
  async function answerOf(command, args) {
    const { session } = app;
    await session.executeAsync(
      `${PAGE_BRIDGE}
      window.__answer = undefined;
      call(arguments[0], arguments[1]).then((answer) => { window.__answer = answer; });
      return true;`,
      [command, args],
    );
    return session.waitFor("return window.__answer;", { timeoutMs: ANSWER_WAIT_MS });
  }

  it("is refused at once, is not listed, and the next backup is made", async () => {
    const backups = path.join(app.profile.dataDir, "backups");
    const loaded = await answerOf("plugin:sql|load", { db: "sqlite:kovarin.db" });
    assert.ok("ok" in loaded, JSON.stringify(loaded));
    const honest = await answerOf("create_sqlite_backup", { label: "ehrlich" });
    assert.ok(honest.ok, JSON.stringify(honest));
    const fifo = path.join(backups, FIFO_NAME);
    assert.equal(spawnSync("mkfifo", [fifo]).status, 0);
    const honestName = path.basename(honest.ok.path);
    const withFifoLog = path.join(backups, "kovarin-20260101-120000-protokoll.db");
    fs.copyFileSync(honest.ok.path, withFifoLog);
    assert.equal(spawnSync("mkfifo", [`${withFifoLog}-wal`]).status, 0);

    const listed = await answerOf("list_sqlite_backups", {});
    assert.deepEqual(
      listed.ok.map((entry) => path.basename(entry.path)),
      [honestName],
    );

    const refusals = [
      [fifo, `Die Sicherung „${FIFO_NAME}“ ist keine gewöhnliche Datei, sondern eine benannte Pipe (FIFO)${NOT_RESTORED}`],
      [
        withFifoLog,
        `Die Sicherung „${path.basename(withFifoLog)}“ ist unbrauchbar: „${path.basename(withFifoLog)}-wal“ neben ihr ist keine ` +
          `gewöhnliche Datei, sondern eine benannte Pipe (FIFO)${NOT_RESTORED}`,
      ],
    ];
    for (const [backupPath, message] of refusals) {
      const restored = await answerOf("restore_sqlite_backup", { backupPath, confirmation: "WIEDERHERSTELLEN" });
      assert.deepEqual(restored, { error: message });
      const created = await answerOf("create_sqlite_backup", { label: "danach" });
      assert.ok(created.ok && created.ok.bytes > 0, JSON.stringify(created));
    }

    // The command tool answers alike, and in time.
    for (const [backupPath, message] of refusals) {
      const run = spawnSync(commandCli(), ["restore_sqlite_backup"], {
        input: JSON.stringify({ backupPath, confirmation: "WIEDERHERSTELLEN" }),
        env: { ...process.env, ...app.profile.env },
        encoding: "utf8",
        timeout: ANSWER_WAIT_MS,
      });
      assert.equal(run.error, undefined, "the command tool gave no answer in time");
      assert.deepEqual(JSON.parse(run.stdout), { error: message });
    }
    const toolList = spawnSync(commandCli(), ["list_sqlite_backups"], {
      input: "{}",
      env: { ...process.env, ...app.profile.env },
      encoding: "utf8",
      timeout: ANSWER_WAIT_MS,
    });
    const names = JSON.parse(toolList.stdout).ok.map((entry) => path.basename(entry.path));
    assert.ok(names.includes(honestName), names.join(", "));
    assert.ok(!names.includes(FIFO_NAME) && !names.includes(path.basename(withFifoLog)), names.join(", "));
  });

  // A link in the folder to a backup kept elsewhere is listed like that
  // backup; "Wiederherstellen" refuses it at once, before either question,
  // saying what to do instead, and the database stays as it was.
  it("refuses a backup linked from outside the folder before asking anything", async () => {
    const { session } = app;
    await completeSetup(session);
    await session.runSql([{ query: "INSERT INTO settings (key, value) VALUES ($1, $2)", values: ["e2e_marker", "vorher"] }]);
    const made = await answerOf("create_sqlite_backup", { label: "stick" });
    assert.ok(made.ok, JSON.stringify(made));
    const outside = path.join(fs.realpathSync(app.profile.dataDir), "usb-stick", "alte Sicherung.db");
    fs.mkdirSync(path.dirname(outside));
    fs.renameSync(made.ok.path, outside);
    const link = path.join(path.dirname(made.ok.path), "vom-stick.db");
    fs.symlinkSync(outside, link);
    await session.runSql([{ query: "UPDATE settings SET value = $1 WHERE key = $2", values: ["nachher", "e2e_marker"] }]);
    const before = fs.readdirSync(path.dirname(link)).sort();

    await navigate(session, "Datensicherung");
    const row = `.backup-page tr[data-backup-path=${JSON.stringify(link)}]`;
    await session.waitFor(`return !!document.querySelector(${JSON.stringify(row)});`);
    await session.execute(`
      window.__asked = [];
      window.confirm = (text) => { window.__asked.push(["confirm", text]); return true; };
      window.prompt = (text) => { window.__asked.push(["prompt", text]); return "WIEDERHERSTELLEN"; };
      return true;`);
    await session.click(`${row} button[data-action=restore]`);
    const shown = await session.waitFor(
      `const m = document.querySelector("[data-testid=backup-message]"); return m && { kind: m.className, text: m.textContent };`,
      { timeoutMs: ANSWER_WAIT_MS },
    );
    await session.screenshot("backup-linked-refused");

    assert.deepEqual(await session.execute("return window.__asked;"), []);
    assert.deepEqual(shown, {
      kind: "error-box",
      text:
        `Die Aktion konnte nicht ausgeführt werden. Die Sicherung „vom-stick.db“ ist eine symbolische Verknüpfung auf „${outside}“` +
        `${NOT_RESTORED} Nur interne Lasuro-Ruvuva-Backups sind zulässig. Bitte die Datei, auf die sie verweist, in den ` +
        "Sicherungsordner kopieren und die Kopie wiederherstellen.",
    });
    assert.deepEqual(await session.selectSql("SELECT value FROM settings WHERE key = $1", ["e2e_marker"]), [{ value: "nachher" }]);
    assert.deepEqual(fs.readdirSync(path.dirname(link)).sort(), before);
    assert.deepEqual(await answerOf("restore_restart_required_140", {}), { ok: false });
    assert.equal(await session.execute(`return document.querySelector(${JSON.stringify(`${row} button`)}).disabled;`), false);
  });
});
