import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { appBinary, makeProfile, PAGE_BRIDGE, startApp } from "./webdriver.mjs";

describe("host window", () => {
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

  it("shows the window title and renders the interface", async () => {
    assert.equal(await session.title(), "Lasuro-Ruvuva");
    const rendered = await session.execute("return document.getElementById('root').children.length;");
    assert.ok(rendered > 0);
    const shot = await session.screenshot("host-start");
    assert.ok(fs.statSync(shot).size > 1000);
  });

  it("serves the interface for unknown paths and answers commands over the scheme", async () => {
    const result = await session.executeAsync(`
      const fallback = await fetch("/irgendwo/tief");
      const page = await fallback.text();
      const script = document.querySelector("script[type=module]").getAttribute("src");
      const types = [fallback.headers.get("Content-Type"), (await fetch(script)).headers.get("Content-Type")];
      const own = await fetch("/__bridge/restore_restart_required_140", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }).then((r) => r.json());
      const unknown = await fetch("/__bridge/Restore_restart_required_140", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }).then((r) => r.json());
      const acl = await fetch("/__bridge/" + encodeURIComponent("plugin:fs|remove"), { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" }).then((r) => r.json());
      return { page: page.includes('id="root"'), types, own, unknown, acl, uuid: typeof crypto.randomUUID(), subtle: typeof crypto.subtle, session: typeof sessionStorage.setItem, local: (localStorage.setItem("e2e", "ä"), localStorage.getItem("e2e")) };
    `);
    assert.deepEqual(result, {
      page: true,
      types: ["text/html; charset=utf-8", "text/javascript; charset=utf-8"],
      own: { ok: false },
      unknown: { error: "Command Restore_restart_required_140 not found" },
      acl: { error: "Command plugin:fs|remove not allowed by ACL" },
      uuid: "string",
      subtle: "object",
      session: "function",
      local: "ä",
    });
  });

  it("sends a large answer compressed and a small one as it is, both arriving whole", async () => {
    const result = await session.executeAsync(`
      const post = (command, args) => fetch("/__bridge/" + encodeURIComponent(command), { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(args) });
      const db = (await (await post("plugin:sql|load", { db: "sqlite:kovarin.db" })).json()).ok;
      const answers = [];
      for (const size of [1000, 600000]) {
        const response = await post("plugin:sql|select", { db, query: "SELECT printf('%.*c', $1, 'ä') || char(34, 10) AS text", values: [size] });
        const packed = response.headers.get("X-Lasuro-Packed");
        const text = packed === "gzip" ? await new Response(response.body.pipeThrough(new DecompressionStream("gzip"))).text() : await response.text();
        const row = JSON.parse(text).ok[0];
        answers.push([packed, row.text.length, row.text.slice(-3)]);
      }
      return answers;
    `);
    assert.deepEqual(result, [
      [null, 1002, 'ä"\n'],
      ["gzip", 600002, 'ä"\n'],
    ]);
  });

  it("ends an answer past 256 MB with a German message and answers other requests meanwhile", async () => {
    const result = await session.executeAsync(`${PAGE_BRIDGE}
      const db = (await call("plugin:sql|load", { db: "sqlite:kovarin.db" })).ok;
      const started = performance.now();
      const huge = call("plugin:sql|select", {
        db,
        query: "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) SELECT printf('%.*c', 2000000, 'x') AS text FROM n",
        values: [],
      }).then((answer) => ({ answer, after: performance.now() - started }));
      const small = await call("restore_restart_required_140", {});
      const smallAfter = performance.now() - started;
      const { answer, after } = await huge;
      return { small, answer, smallFirst: smallAfter < after };
    `);
    assert.deepEqual(result, {
      small: { ok: false },
      answer: { error: "Das Ergebnis der Abfrage ist größer als 256 MB und wird nicht übertragen; bitte die Auswahl eingrenzen." },
      smallFirst: true,
    });
  });

  it("creates the database on the first query and answers many plugin requests in flight", async () => {
    const dbFile = path.join(profile.configDir, "kovarin.db");
    const result = await session.executeAsync(`${PAGE_BRIDGE}
      const db = (await call("plugin:sql|load", { db: "sqlite:kovarin.db" })).ok;
      await call("plugin:sql|execute", { db, query: "CREATE TABLE IF NOT EXISTS e2e_rows (id INTEGER PRIMARY KEY, label TEXT)", values: [] });
      const writes = await Promise.all(Array.from({ length: 50 }, (_, i) =>
        call("plugin:sql|execute", { db, query: "INSERT INTO e2e_rows (label, id) VALUES ($2, $1)", values: [i + 1, "Zeile " + (i + 1)] })));
      const count = await call("plugin:sql|select", { db, query: "SELECT COUNT(*) AS n, MAX(label) AS last FROM e2e_rows", values: [] });
      const twoStatements = await call("plugin:sql|execute", { db, query: "SELECT 1; DELETE FROM e2e_rows", values: [] });
      const after = await call("plugin:sql|select", { db, query: "SELECT COUNT(*) AS n FROM e2e_rows", values: [] });
      const constraint = await call("plugin:sql|execute", { db, query: "INSERT INTO e2e_rows (id, label) VALUES ($1, $2)", values: [1, "doppelt"] });
      return { db, writes: writes.every((w) => w.ok && w.ok[0] === 1), count: count.ok, twoStatements, after: after.ok, constraint };
    `);
    assert.equal(result.db, "sqlite:kovarin.db");
    assert.equal(result.writes, true);
    assert.deepEqual(result.count, [{ n: 50, last: "Zeile 9" }]);
    assert.ok(typeof result.twoStatements.error === "string" && result.twoStatements.error.length > 0);
    assert.deepEqual(result.after, [{ n: 50 }]);
    assert.deepEqual(result.constraint, { error: "UNIQUE constraint failed: e2e_rows.id" });
    assert.ok(fs.existsSync(dbFile), "kovarin.db lies in the configuration folder");
  });

  it("answers dialogs whatever options the page sends, and opens the chosen file to the file commands", async () => {
    const chosen = path.join(profile.home, "Auswahl", "liste.csv");
    fs.mkdirSync(path.dirname(chosen), { recursive: true });
    fs.writeFileSync(chosen, "Name;Ort\r\n");
    fs.writeFileSync(profile.dialogScript, `${JSON.stringify(chosen)}\nnull\n`);
    const result = await session.executeAsync(`${PAGE_BRIDGE}
      const before = await call("plugin:fs|read_text_file", { path: ${JSON.stringify(chosen)} });
      const open = await call("plugin:dialog|open", { options: { title: null, defaultPath: null, multiple: "nein", directory: 0, filters: [{ name: 7, extensions: "csv" }] } });
      const text = await call("plugin:fs|read_text_file", { path: ${JSON.stringify(chosen)} });
      const cancelled = await call("plugin:dialog|save", { options: { defaultPath: 42, filters: null } });
      const alive = await call("restore_restart_required_140", {});
      return { before: typeof before.error, open, text, cancelled, alive };
    `);
    assert.deepEqual(result, {
      before: "string",
      open: { ok: chosen },
      text: { bytes: "Name;Ort\r\n" },
      cancelled: { ok: null },
      alive: { ok: false },
    });
    const asked = fs.readFileSync(profile.dialogLog, "utf8").trim().split("\n").map((line) => JSON.parse(line).kind);
    assert.deepEqual(asked, ["open", "save"]);
  });

  it("refuses a clicked link to another server before any connection to it", async () => {
    // A listener on loopback that counts connections and closes each at once;
    // it stops with the test, or by itself after a minute.
    let connections = 0;
    const server = net.createServer((socket) => {
      connections += 1;
      socket.destroy();
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const stop = setTimeout(() => server.close(), 60000);
    stop.unref();
    try {
      const target = `http://127.0.0.1:${server.address().port}/verlassen`;
      // The page never holds such a link; injected content would. A hint to
      // connect ahead and a ping on the click come with it.
      await session.execute(
        `const hint = document.createElement("link");
         hint.id = "fremder-hinweis";
         hint.rel = "preconnect";
         hint.href = arguments[0];
         document.head.append(hint);
         const a = document.createElement("a");
         a.id = "fremder-link";
         a.href = arguments[0];
         a.ping = arguments[0] + "/ping";
         a.textContent = "Fremde Seite";
         a.style.cssText = "position: fixed; top: 40px; left: 40px; z-index: 99999; font-size: 30px; background: white";
         document.body.append(a);
         return true;`,
        [target],
      );
      await session.click("#fremder-link");
      await new Promise((r) => setTimeout(r, 1500));
      assert.match(await session.execute("return location.href;"), /^lasuro:/);
      assert.equal(connections, 0);
    } finally {
      clearTimeout(stop);
      await session.execute("for (const id of ['fremder-link', 'fremder-hinweis']) document.getElementById(id)?.remove(); return true;");
      await new Promise((resolve) => server.close(resolve));
    }
  });

  it("keeps the page on its own origin", async () => {
    await session.execute("window.location.href = 'https://example.invalid/'; return true;");
    await new Promise((r) => setTimeout(r, 500));
    const href = await session.execute("return location.href;");
    assert.match(href, /^lasuro:/);
  });
});

describe("start without a display", () => {
  it("exits 101 with the German start-up failure on stderr", () => {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(appBinary(), [], { env, encoding: "utf8", timeout: 30000 });
    assert.equal(run.status, 101);
    assert.match(run.stderr, /^Fehler beim Starten von Lasuro-Ruvuva: /);
  });
});
