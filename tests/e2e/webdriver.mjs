// A small WebDriver client for the end-to-end tests: starts WebKitWebDriver,
// which launches the real executable with automation allowed, and speaks the
// W3C protocol over HTTP on loopback.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "..", "..");
export const artifactDir = path.join(repoRoot, "test-artifacts");

export function appBinary() {
  return process.env.LASURO_APP_BINARY ?? path.join(repoRoot, "build", "lasuro-office");
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fresh profile: HOME and the XDG folders in a temporary folder.
export function makeProfile() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-e2e-"));
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_DATA_HOME: path.join(home, ".local", "share"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_DOCUMENTS_DIR: path.join(home, "Documents"),
  };
  fs.mkdirSync(env.XDG_DOCUMENTS_DIR, { recursive: true });
  return {
    home,
    env,
    configDir: path.join(env.XDG_CONFIG_HOME, "de.kovarin.desktop"),
    dataDir: path.join(env.XDG_DATA_HOME, "de.kovarin.desktop"),
    dialogScript: path.join(home, "dialog-script.jsonl"),
    dialogLog: path.join(home, "dialog-log.jsonl"),
    // The web process may still be writing its caches for a moment after
    // the session ended; a folder that cannot be removed is left behind.
    async remove() {
      for (let attempt = 0; attempt < 20; attempt++) {
        try {
          fs.rmSync(home, { recursive: true, force: true });
          return;
        } catch {
          await sleep(250);
        }
      }
    },
  };
}

// In-page helpers for the scripts the tests run: `call` answers a command's
// envelope ({ok} or {error}; raw file bytes as {bytes}), `callOk` its value or
// throws with the command's error. The bundle exposes no globals, so scripts
// reach the bridge the way the page's own transport does.
export const PAGE_BRIDGE = `
  const call = async (name, args, init = {}) => {
    const response = await fetch("/__bridge/" + encodeURIComponent(name), {
      method: "POST",
      body: init.body ?? JSON.stringify(args),
      headers: init.headers ?? { "Content-Type": "application/json" },
    });
    if ((response.headers.get("Content-Type") ?? "").startsWith("application/octet-stream")) {
      return { bytes: await response.text() };
    }
    // Large answers come gzip-compressed, as ui/db/bridge.ts unpacks them.
    if (response.headers.get("X-Lasuro-Packed") === "gzip") {
      return new Response(response.body.pipeThrough(new DecompressionStream("gzip"))).json();
    }
    return response.json();
  };
  const callOk = async (name, args) => {
    const envelope = await call(name, args);
    if ("error" in envelope) throw new Error(name + ": " + envelope.error);
    return envelope.ok;
  };
`;

export class Session {
  constructor(base, id, driver) {
    this.base = base;
    this.id = id;
    this.driver = driver;
  }

  async command(method, suffix, body) {
    const response = await fetch(`${this.base}/session/${this.id}${suffix}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${suffix}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  title() {
    return this.command("GET", "/title");
  }

  // How long one script may run (the driver's default is 30 s); benchmarks of
  // large files need longer.
  setScriptTimeout(ms) {
    return this.command("POST", "/timeouts", { script: ms });
  }

  // Runs an async script in the page; the script calls `done(value)` at the end.
  executeAsync(body, args = []) {
    return this.command("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1]; (async () => { ${body} })().then(done, (e) => done({ __error: String(e && e.message ? e.message : e) }));`,
      args,
    });
  }

  // One own or plugin command over the page's bridge, answered as its envelope.
  bridge(command, args = {}) {
    return this.executeAsync(`${PAGE_BRIDGE} return call(arguments[0], arguments[1]);`, [command, args]);
  }

  // Runs [{query, values}] through the application's own SQL plugin, as the
  // interface does.
  async runSql(statements) {
    const result = await this.executeAsync(
      `${PAGE_BRIDGE}
       const db = await callOk("plugin:sql|load", { db: "sqlite:kovarin.db" });
       for (const { query, values } of arguments[0]) await callOk("plugin:sql|execute", { db, query, values: values ?? [] });
       return true;`,
      [statements],
    );
    if (result !== true) throw new Error(`SQL über die Brücke fehlgeschlagen: ${JSON.stringify(result)}`);
  }

  // The rows of one query through the same plugin.
  async selectSql(query, values = []) {
    const rows = await this.executeAsync(
      `${PAGE_BRIDGE}
       const db = await callOk("plugin:sql|load", { db: "sqlite:kovarin.db" });
       return callOk("plugin:sql|select", { db, query: arguments[0], values: arguments[1] });`,
      [query, values],
    );
    if (!Array.isArray(rows)) throw new Error(`SQL über die Brücke fehlgeschlagen: ${JSON.stringify(rows)}`);
    return rows;
  }

  execute(body, args = []) {
    return this.command("POST", "/execute/sync", { script: body, args });
  }

  async findCss(selector) {
    const found = await this.command("POST", "/elements", { using: "css selector", value: selector });
    return found.map((e) => Object.values(e)[0]);
  }

  async waitFor(predicateScript, { timeoutMs = 20000, intervalMs = 100 } = {}) {
    const started = Date.now();
    let last;
    while (Date.now() - started < timeoutMs) {
      try {
        last = await this.execute(predicateScript);
      } catch (error) {
        // A page that is being reloaded cannot answer yet; ask again.
        if (!/no such frame|unload/i.test(String(error?.message))) throw error;
        last = undefined;
      }
      if (last) return last;
      await sleep(intervalMs);
    }
    throw new Error(`Zeitüberschreitung beim Warten auf: ${predicateScript} (zuletzt ${JSON.stringify(last)})`);
  }

  // Runs `predicateScript` in a nested frame, reached through the first
  // frame element matching each selector in turn (a frame showing a PDF holds
  // the viewer in a frame of its own), until it answers something truthy.
  // The session is back in the top document afterwards, whatever happened.
  async waitInFrames(selectors, predicateScript, { timeoutMs = 20000, intervalMs = 100 } = {}) {
    const started = Date.now();
    let last;
    while (Date.now() - started < timeoutMs) {
      // A frame not there yet, or still loading, is asked again; its failure
      // is kept apart from the answers, so that an answer may be any value.
      let answered = false;
      try {
        for (const selector of selectors) {
          const [element] = await this.findCss(selector);
          if (!element) throw new Error(`Rahmen nicht gefunden: ${selector}`);
          await this.command("POST", "/frame", { id: { "element-6066-11e4-a52e-4f735466cecf": element } });
        }
        last = await this.execute(predicateScript);
        answered = true;
      } catch (error) {
        last = String(error?.message ?? error);
      } finally {
        await this.command("POST", "/frame", { id: null });
      }
      if (answered && last) return last;
      await sleep(intervalMs);
    }
    throw new Error(`Zeitüberschreitung beim Warten im Rahmen auf: ${predicateScript} (zuletzt ${JSON.stringify(last)})`);
  }

  async click(selector) {
    const [element] = await this.findCss(selector);
    if (!element) throw new Error(`Element nicht gefunden: ${selector}`);
    await this.command("POST", `/element/${element}/click`, {});
  }

  // Element reference of the first element matching `selector` whose trimmed
  // text equals `text` (or of the first match when text is undefined).
  async elementByText(selector, text) {
    const found = await this.execute(
      `const [sel, text] = arguments; return [...document.querySelectorAll(sel)].find((e) => text === undefined || e.textContent.trim() === text) || null;`,
      [selector, text],
    );
    if (!found) throw new Error(`Element nicht gefunden: ${selector} ${text ?? ""}`);
    return Object.values(found)[0];
  }

  async clickText(selector, text) {
    const element = await this.elementByText(selector, text);
    // Items in scrolled containers (the sidebar) must be in view to be clicked.
    await this.execute("arguments[0].scrollIntoView({ block: 'center' }); return true;", [
      { "element-6066-11e4-a52e-4f735466cecf": element },
    ]);
    await this.command("POST", `/element/${element}/click`, {});
  }

  // Types into the n-th element matching `selector` the way a user would.
  async type(selector, text, index = 0) {
    const found = await this.findCss(selector);
    if (!found[index]) throw new Error(`Eingabefeld nicht gefunden: ${selector} [${index}]`);
    await this.command("POST", `/element/${found[index]}/clear`, {});
    await this.command("POST", `/element/${found[index]}/value`, { text });
  }

  async pressKey(key) {
    await this.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
    });
  }

  bodyText() {
    return this.execute("return document.body.innerText;");
  }

  async waitForText(text, options) {
    return this.waitFor(`return document.body.innerText.includes(${JSON.stringify(text)});`, options);
  }

  async screenshot(name) {
    // Let the view paint what the last step changed before it is captured.
    await this.executeAsync("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;");
    await sleep(300);
    // Without GL compositing the driver captures at the view's next paint,
    // and a page that changes nothing never paints again: an invisible
    // outline is toggled until the capture arrives.
    let captured = false;
    const capture = this.command("GET", "/screenshot").finally(() => {
      captured = true;
    });
    for (let nudge = 0; !captured && nudge < 100; nudge++) {
      await this.execute(
        `document.documentElement.style.outline = ${nudge % 2 === 0 ? "'1px solid transparent'" : "''"}; return true;`,
      );
      await Promise.race([capture.catch(() => {}), sleep(100)]);
    }
    const base64 = await capture;
    await this.execute("document.documentElement.style.outline = ''; return true;");
    fs.mkdirSync(artifactDir, { recursive: true });
    const file = path.join(artifactDir, `${name}.png`);
    fs.writeFileSync(file, Buffer.from(base64, "base64"));
    return file;
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" });
    } catch {
      // the driver may already be gone
    }
    await this.driver.stop();
  }
}

// A D-Bus session bus of its own for one run of the application. The
// application is a single instance per session bus: the tests start one
// application after the other, and one still ending must not take the next
// start for a second instance and hand over to it.
async function startSessionBus() {
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let output = "";
  const address = await new Promise((resolve, reject) => {
    bus.stdout.on("data", (d) => {
      output += d;
      if (output.includes("\n")) resolve(output.split("\n")[0].trim());
    });
    bus.stderr.on("data", (d) => (output += d));
    bus.on("error", reject);
    bus.on("exit", (code) => reject(new Error(`dbus-daemon endete mit ${code}: ${output}`)));
  });
  return {
    address,
    stop() {
      try {
        process.kill(-bus.pid, "SIGTERM");
      } catch {
        // already gone
      }
    },
  };
}

// Starts WebKitWebDriver and a session running the application with `profile`.
export async function startApp(profile, extraEnv = {}) {
  const port = await freePort();
  const bus = await startSessionBus();
  const env = {
    ...process.env,
    ...profile.env,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    LASURO_E2E_AUTOMATION: "1",
    LASURO_TEST_DIALOG_SCRIPT: profile.dialogScript,
    LASURO_TEST_DIALOG_LOG: profile.dialogLog,
    ...extraEnv,
  };
  // The driver and the application it launches share a process group of
  // their own, so stopping the group leaves no application behind even when
  // the driver could not close it.
  const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const driver = {
    async stop() {
      const signalGroup = (signal) => {
        try {
          process.kill(-child.pid, signal);
        } catch {
          // the group is already gone
        }
      };
      signalGroup("SIGTERM");
      await Promise.race([exited, sleep(5000)]);
      // Whatever of the group is still there (the application) goes now.
      signalGroup("SIGKILL");
      bus.stop();
    },
    output: () => output,
  };
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {
      await sleep(100);
    }
  }
  const response = await fetch(`${base}/session`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: appBinary(), args: [] },
        },
      },
    }),
  });
  const json = await response.json();
  if (!response.ok) {
    await driver.stop();
    throw new Error(`Sitzung konnte nicht gestartet werden: ${JSON.stringify(json.value)}\n${output}`);
  }
  const session = new Session(base, json.value.sessionId, driver);
  // The environment the application runs with, for starting it once more.
  session.env = env;
  // The page loads the interface on its own; wait until React has rendered.
  await session.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *');");
  return session;
}

// For a suite that runs against one window: a fresh profile and the
// application are started before its tests and removed after them. `prepare`
// may put files into the profile first. The returned object's `profile` and
// `session` are set once the suite's tests run.
export function useApp({ prepare } = {}) {
  const app = { profile: undefined, session: undefined };
  before(async () => {
    app.profile = makeProfile();
    await prepare?.(app.profile);
    app.session = await startApp(app.profile);
  });
  after(async () => {
    await app.session?.close();
    await app.profile?.remove();
  });
  return app;
}
