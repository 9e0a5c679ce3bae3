// One running instance per user: a second start on the same session bus hands
// over to the running window and ends with 0, without a window of its own.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { describe, it } from "node:test";
import { appBinary, useApp } from "./webdriver.mjs";

describe("single instance", () => {
  const app = useApp();

  it("a second start ends with 0 on its own and the first window goes on working", async () => {
    const { session } = app;
    // A second instance that opened a window of its own would run until the
    // time limit ends it, and would end without an exit status.
    const second = spawnSync(appBinary(), [], { env: session.env, encoding: "utf8", timeout: 30000 });
    assert.equal(second.signal, null, second.stderr);
    assert.equal(second.status, 0, second.stderr);
    assert.equal(await session.title(), "Lasuro-Ruvuva");
    assert.deepEqual(await session.bridge("restore_restart_required_140"), { ok: false });
  });
});
