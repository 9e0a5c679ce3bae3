import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { setInvokeImplementation } from "../db/bridge";
import { dbExecute, getDb, resetDbHandle } from "../db/database";
import { createNodeSqlPlugin } from "./nodeSqlPlugin";

describe("test database through the Node SQL plugin", () => {
  afterEach(() => {
    setInvokeImplementation(null);
    resetDbHandle();
  });

  it("writes and reads back with $N placeholders", async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-sql-"));
    const plugin = createNodeSqlPlugin(dir);
    setInvokeImplementation((command, args, options) => plugin.invoke(command, args, options));
    const db = await getDb();
    await dbExecute(db, "CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)");
    await dbExecute(db, "INSERT INTO t (n, id) VALUES ($2, $1)", ["a", 7]);
    expect(await db.select("SELECT id, n FROM t")).toEqual([{ id: "a", n: 7 }]);
    plugin.close();
  });

  // The page sends its values as JSON; the host's parser takes a NUL but
  // refuses the escape of a lone surrogate half, and so does the twin.
  it("refuses a value holding a lone surrogate half and keeps a NUL", async () => {
    const plugin = createNodeSqlPlugin(fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-sql-")));
    setInvokeImplementation((command, args, options) => plugin.invoke(command, args, options));
    const db = await getDb();
    for (const value of ["\ud800", "a\udc00", "\ud83c\ud83c"]) {
      await expect(db.select("SELECT $1 AS v", [value])).rejects.toBe("Ungültige Anfrage an das SQL-Modul.");
    }
    expect(await db.select("SELECT $1 AS v, length(CAST($1 AS BLOB)) AS n", ["a\0\u{1F3A8}"])).toEqual([{ v: "a\0\u{1F3A8}", n: 6 }]);
    plugin.close();
  });
});
