// A long own command (a backup of a database of some tens of megabytes) runs
// beside the window: a one-row query and a key press are answered while it is
// still copying. Checked by the order in which the answers arrive, not by time.
import assert from "node:assert/strict";
import { before, describe, it } from "node:test";
import { PAGE_BRIDGE, useApp } from "./webdriver.mjs";

describe("long commands beside the window", () => {
  const app = useApp();

  before(async () => {
    // About 60 MB: the copy pauses between steps, so it takes seconds.
    await app.session.runSql([
      { query: "CREATE TABLE ballast (id INTEGER PRIMARY KEY, body BLOB)" },
      {
        query:
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) INSERT INTO ballast (body) SELECT randomblob(1000) FROM n",
      },
    ]);
  });

  it("answers a query and a key press while a backup runs", async () => {
    const { session } = app;
    await session.executeAsync(`${PAGE_BRIDGE}
      window.__order = [];
      addEventListener("keydown", () => window.__order.push("taste"), { once: true });
      window.__backup = call("create_sqlite_backup", { label: "lang" }).then((answer) => {
        window.__order.push("backup");
        return answer;
      });
      const row = await call("plugin:sql|select", { db: "sqlite:kovarin.db", query: "SELECT 1 AS eins", values: [] });
      window.__order.push(row.ok && row.ok[0].eins === 1 ? "abfrage" : "abfrage fehlgeschlagen");
      return true;
    `);
    await session.pressKey("\uE008");
    await session.waitFor("return window.__order.includes('taste');");
    const during = await session.execute("return window.__order.slice();");
    assert.deepEqual(during, ["abfrage", "taste"]);

    const backup = await session.executeAsync("return window.__backup;");
    assert.ok(backup.ok && backup.ok.bytes > 50_000_000, JSON.stringify(backup));
    assert.deepEqual(await session.execute("return window.__order;"), ["abfrage", "taste", "backup"]);
  });
});
