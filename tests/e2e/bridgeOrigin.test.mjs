// Content that is not the application's own page reaches no command: frames
// with an opaque origin, requests that are not the page transport's POST,
// and other hosts under the application's scheme. Every probe would write
// something if it got through; afterwards nothing may have been written.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, it } from "node:test";
import { PAGE_BRIDGE, useApp } from "./webdriver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A script for a foreign frame: loads the database and creates `table` with
// no-cors text/plain POSTs (which need no preflight), then asks for a file
// dialog with a JSON POST (which needs one), then reports to the page.
function frameScript(table) {
  const bridge = "lasuro://localhost/__bridge/";
  return `<script>
    (async () => {
      const post = (name, body, init) => fetch(${JSON.stringify(bridge)} + encodeURIComponent(name),
        Object.assign({ method: "POST", body: JSON.stringify(body) }, init)).then(() => "sent", (e) => "failed: " + e);
      const plain = { mode: "no-cors", headers: { "Content-Type": "text/plain" } };
      const outcome = [];
      outcome.push(await post("plugin:sql|load", { db: "sqlite:kovarin.db" }, plain));
      outcome.push(await post("plugin:sql|execute",
        { db: "sqlite:kovarin.db", query: "CREATE TABLE ${table} (x)", values: [] }, plain));
      outcome.push(await post("plugin:dialog|open", { options: {} }, { headers: { "Content-Type": "application/json" } }));
      parent.postMessage({ probe: "${table}", outcome }, "*");
    })();
  </script>`;
}

describe("bridge for the application's own page only", () => {
  // A dialog that got asked would answer this path and log the request.
  const app = useApp({
    prepare: (profile) => fs.writeFileSync(profile.dialogScript, `${JSON.stringify(profile.home)}\n`.repeat(8)),
  });

  const tableExists = async (name) => {
    const answer = await app.session.bridge("plugin:sql|select", {
      db: "sqlite:kovarin.db",
      query: "SELECT name FROM sqlite_master WHERE name = $1",
      values: [name],
    });
    assert.ok(Array.isArray(answer.ok), JSON.stringify(answer));
    return answer.ok.length > 0;
  };
  const dialogsAsked = () => {
    const log = app.profile.dialogLog;
    return fs.existsSync(log) ? fs.readFileSync(log, "utf8").trim() : "";
  };

  it("refuses frames with an opaque origin: a sandboxed srcdoc frame and a data: frame", async () => {
    const { session } = app;
    const reports = await session.executeAsync(
      `
      const [srcdoc, data] = arguments;
      const reports = [];
      const finished = new Promise((resolve) => {
        addEventListener("message", (event) => {
          if (event.data && event.data.probe) reports.push(event.data);
          if (reports.length === 2) resolve();
        });
      });
      const sandboxed = document.createElement("iframe");
      sandboxed.setAttribute("sandbox", "allow-scripts");
      sandboxed.srcdoc = srcdoc;
      const dataFrame = document.createElement("iframe");
      dataFrame.src = "data:text/html;charset=utf-8," + encodeURIComponent(data);
      document.body.append(sandboxed, dataFrame);
      await Promise.race([finished, new Promise((r) => setTimeout(r, 10000))]);
      sandboxed.remove();
      dataFrame.remove();
      return reports;
      `,
      [frameScript("probe_srcdoc"), frameScript("probe_data")],
    );
    // Both frames ran their requests to the end: the refusal is the host's.
    assert.deepEqual(reports.map((r) => r.probe).sort(), ["probe_data", "probe_srcdoc"]);
    assert.equal(await tableExists("probe_srcdoc"), false);
    assert.equal(await tableExists("probe_data"), false);
    assert.equal(dialogsAsked(), "");
  });

  it("runs nothing for a GET, even from the own page, nor for a body the page transport never sends", async () => {
    const { session } = app;
    const result = await session.executeAsync(`
      const img = new Image();
      // Whatever the answer, it is no picture; waiting for it makes sure the request was made.
      const loaded = new Promise((resolve) => { img.onload = img.onerror = resolve; });
      img.src = "lasuro://localhost/__bridge/" + encodeURIComponent("plugin:dialog|open");
      await loaded;
      const get = await fetch("/__bridge/restore_restart_required_140").then((r) => r.json());
      const textPlain = await fetch("/__bridge/" + encodeURIComponent("plugin:sql|execute"), {
        method: "POST",
        headers: { "Content-Type": "text/plain" },
        body: JSON.stringify({ db: "sqlite:kovarin.db", query: "CREATE TABLE probe_text (x)", values: [] }),
      }).then((r) => r.json());
      return { get, textPlain };
    `);
    assert.ok(typeof result.get.error === "string" && !("ok" in result.get), JSON.stringify(result.get));
    assert.ok(typeof result.textPlain.error === "string", JSON.stringify(result.textPlain));
    assert.equal(await tableExists("probe_text"), false);
    assert.equal(dialogsAsked(), "");
  });

  it("shows only the application's own host and answers no other", async () => {
    const { session } = app;
    const answered = await session.executeAsync(`${PAGE_BRIDGE}
      try {
        const response = await fetch("lasuro://evil.example/__bridge/restore_restart_required_140", {
          method: "POST", headers: { "Content-Type": "application/json" }, body: "{}",
        });
        return await response.text();
      } catch (error) {
        return "failed";
      }
    `);
    assert.ok(!String(answered).includes('"ok"'), answered);

    await session.execute("window.location.href = 'lasuro://evil.example/'; return true;");
    await sleep(1000);
    assert.equal(await session.execute("return location.origin;"), "lasuro://localhost");
    // The page is still the application and its bridge still answers it.
    const own = await session.bridge("restore_restart_required_140");
    assert.deepEqual(own, { ok: false });
  });
});
