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
    setInvokeImplementation((command, args) => plugin.invoke(command, args));
    const db = await getDb();
    await dbExecute(db, "CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)");
    await dbExecute(db, "INSERT INTO t (n, id) VALUES ($2, $1)", ["a", 7]);
    expect(await db.select("SELECT id, n FROM t")).toEqual([{ id: "a", n: 7 }]);
    plugin.close();
  });
});
