import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvokeImplementation } from "./bridge";
import { createNodeSqlPlugin, MULTIPLE_STATEMENTS_TEXT, type NodeSqlPlugin } from "../test/nodeSqlPlugin";
import {
  containsWriteStatement,
  dbExecute,
  dbTransaction,
  getDb,
  type SqlStatement,
  isWriteStatement,
  resetDbHandle,
  splitSqlStatements,
  stripLeadingSqlComments,
} from "./database";
import { applyRestoreStatusResult, markRestoreSyncPending, RestoreRestartRequiredError } from "./restoreGuard";

describe("write-statement classifier", () => {
  const cases: Array<[string, boolean]> = [
    ["SELECT 1; DELETE FROM customers", true],
    ["SELECT ';' AS x", false],
    ["SELECT 'a''; DROP'", false],
    ['SELECT "a;b" FROM t', false],
    ["  /* Kopf */ INSERT INTO t VALUES (1)", true],
    ["-- Zeile\nupdate t set a = 1", true],
    ["-- erste Zeile\n    -- zweite Zeile\n    DELETE FROM t", true],
    ["/* a */ /* b */\n-- c\n  REPLACE INTO t VALUES (1)", true],
    ["INSERT OR REPLACE INTO t VALUES (1)", true],
    ["create table t (a)", true],
    ["CREATE TABLE IF NOT EXISTS t (a)", true],
    ["INSERT OR IGNORE INTO t VALUES (1)", true],
    ["ALTER TABLE t ADD COLUMN b TEXT", true],
    ["INSERTED", false],
    ["Begin", true],
    ["SAVEPOINT s", true],
    ["PRAGMA foreign_keys = ON", true],
    ["PRAGMA main.user_version=3", true],
    ["PRAGMA table_info(quotes)", false],
    ["PRAGMA foreign_keys", false],
    ["WITH x AS (SELECT 1) SELECT * FROM x", false],
    ["WITH x AS (SELECT id FROM t) DELETE FROM t WHERE id IN x", true],
    ["WITH x AS (SELECT 'update' AS w) SELECT * FROM x", true],
    ["EXPLAIN DELETE FROM t", false],
    ["END", false],
    ["ANALYZE", false],
    ["SELECT * FROM t -- ; DELETE FROM t", false],
    ["SELECT 1 /* ; DELETE FROM t */", false],
    ["SELECT [a;b] FROM t; DELETE FROM t", true],
    ["", false],
    [" ;  ; \n", false],
    ["/* nie geschlossen DELETE FROM t", false],
  ];

  it.each(cases)("%j writes: %s", (sql, writing) => {
    expect(containsWriteStatement(sql)).toBe(writing);
  });

  it("splits at semicolons outside quotes and comments, keeping pieces untrimmed", () => {
    expect(splitSqlStatements("SELECT 1;  DELETE FROM t ;")).toEqual(["SELECT 1", "  DELETE FROM t "]);
    expect(splitSqlStatements("SELECT 'a;b' ; -- x;y\nSELECT 2")).toEqual(["SELECT 'a;b' ", " -- x;y\nSELECT 2"]);
    expect(splitSqlStatements("SELECT \"q\"\"; x\"; /* ; */ SELECT 3")).toEqual(['SELECT "q""; x"', " /* ; */ SELECT 3"]);
    expect(splitSqlStatements("SELECT `a;b`")).toEqual(["SELECT `a", "b`"]);
    expect(splitSqlStatements("SELECT 'offen; DELETE")).toEqual(["SELECT 'offen; DELETE"]);
    expect(splitSqlStatements(";;  ;")).toEqual([]);
  });

  it("strips leading whitespace and comments only", () => {
    expect(stripLeadingSqlComments("  -- a\n /* b */  SELECT 1 -- c")).toBe("SELECT 1 -- c");
    expect(stripLeadingSqlComments("-- nur Kommentar")).toBe("");
    expect(stripLeadingSqlComments("SELECT /* x */ 1")).toBe("SELECT /* x */ 1");
    expect(isWriteStatement("/* x */DELETE FROM t")).toBe(true);
  });
});

describe("shared handle and guarded writes", () => {
  let dir: string;
  let plugin: NodeSqlPlugin;

  beforeEach(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-db-"));
    plugin = createNodeSqlPlugin(dir);
    setInvokeImplementation((command, args, options) => plugin.invoke(command, args, options));
    applyRestoreStatusResult({ ok: true, restartRequired: false });
  });

  afterEach(() => {
    setInvokeImplementation(null);
    resetDbHandle();
    plugin.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  const loads = () => plugin.log.filter((entry) => entry.command === "plugin:sql|load").length;

  it("opens once for simultaneous callers and again after a reset", async () => {
    const [a, b] = await Promise.all([getDb(), getDb()]);
    expect(a).toBe(b);
    expect(a.path).toBe("sqlite:kovarin.db");
    expect(loads()).toBe(1);
    resetDbHandle();
    const c = await getDb();
    expect(c).not.toBe(a);
    expect(loads()).toBe(2);
  });

  it("keeps a failed open until reset", async () => {
    let attempts = 0;
    setInvokeImplementation(async (command, args) => {
      if (command === "plugin:sql|load" && ++attempts === 1) throw "unable to open database file";
      return plugin.invoke(command, args);
    });
    await expect(getDb()).rejects.toBe("unable to open database file");
    await expect(getDb()).rejects.toBe("unable to open database file");
    expect(attempts).toBe(1);
    resetDbHandle();
    await expect(getDb()).resolves.toMatchObject({ path: "sqlite:kovarin.db" });
  });

  it("refuses writes while blocked without sending them, and never refuses reads", async () => {
    const db = await getDb();
    await dbExecute(db, "CREATE TABLE customers (id TEXT PRIMARY KEY)");
    await dbExecute(db, "INSERT INTO customers VALUES ($1)", ["k1"]);
    markRestoreSyncPending();
    const sent = plugin.log.length;

    for (const sql of ["DELETE FROM customers", "SELECT 1; DELETE FROM customers", "CREATE TABLE IF NOT EXISTS x (a)"]) {
      const refusal = await dbExecute(db, sql).catch((error: unknown) => error);
      expect(refusal).toBeInstanceOf(RestoreRestartRequiredError);
      expect(refusal).toMatchObject({ reason: "sync-pending", message: "Wiederherstellungsstatus wird geprüft." });
    }
    expect(plugin.log.length).toBe(sent);

    await expect(db.select("SELECT id FROM customers")).resolves.toEqual([{ id: "k1" }]);
    await expect(dbExecute(db, "SELECT COUNT(*) FROM customers")).resolves.toMatchObject({ rowsAffected: 0 });
  });

  it("sends text and values unchanged once unblocked; the plugin refuses a hidden second statement", async () => {
    const db = await getDb();
    await dbExecute(db, "CREATE TABLE customers (id TEXT PRIMARY KEY, name TEXT)");
    await expect(dbExecute(db, "INSERT INTO customers (name, id) VALUES ($2, $1)", ["k1", "Müller"])).resolves.toEqual({
      rowsAffected: 1,
      lastInsertId: 1,
    });
    await expect(db.select("SELECT 1 AS one; DELETE FROM customers")).rejects.toBe(MULTIPLE_STATEMENTS_TEXT);
    await expect(db.select("SELECT id, name FROM customers")).resolves.toEqual([{ id: "k1", name: "Müller" }]);
    await expect(dbExecute(db, "INSERT INTO customers (id) VALUES ($1)", ["k1"])).rejects.toBe(
      "UNIQUE constraint failed: customers.id",
    );
  });

  it("writes a transaction whole, answering each statement's result, or not at all", async () => {
    const db = await getDb();
    await dbExecute(db, "CREATE TABLE invoices (id INTEGER PRIMARY KEY, number TEXT NOT NULL UNIQUE)");
    await dbExecute(db, "CREATE TABLE invoice_items (id INTEGER PRIMARY KEY, invoice_id INTEGER NOT NULL, cents INTEGER NOT NULL)");
    await expect(
      dbTransaction(db, [
        { query: "INSERT INTO invoices (number) VALUES ($1)", values: ["R-1"] },
        { query: "INSERT INTO invoice_items (invoice_id, cents) VALUES ($1, $2), ($1, $3)", values: [1, 1250, 99] },
        { query: "UPDATE invoices SET number = number WHERE id = 1" },
      ]),
    ).resolves.toEqual([
      { rowsAffected: 1, lastInsertId: 1 },
      { rowsAffected: 2, lastInsertId: 2 },
      { rowsAffected: 1, lastInsertId: 2 },
    ]);
    // Without a handle the shared one is used.
    await expect(
      dbTransaction([
        { query: "INSERT INTO invoices (number) VALUES ($1)", values: ["R-2"] },
        { query: "INSERT INTO invoice_items (invoice_id, cents) VALUES ($1, $2)", values: [2, 500] },
        { query: "INSERT INTO invoices (number) VALUES ($1)", values: ["R-1"] },
      ]),
    ).rejects.toBe("UNIQUE constraint failed: invoices.number");
    await expect(db.select("SELECT number FROM invoices")).resolves.toEqual([{ number: "R-1" }]);
    await expect(db.select("SELECT COUNT(*) AS n FROM invoice_items")).resolves.toEqual([{ n: 2 }]);
  });

  // A batch of some tens of megabytes goes out in pieces (here of a few
  // characters), cut inside its texts, escapes and surrogate pairs.
  const movements: SqlStatement[] = [
    { query: "CREATE TABLE moves (id INTEGER PRIMARY KEY, text TEXT NOT NULL UNIQUE, cents INTEGER)" },
    ...["Miete\nMärz \"2024\"", "Kaffee ☕ und 🥐", "x".repeat(40), "\u0001\\"].map((text, index) => ({
      query: "INSERT INTO moves (text, cents) VALUES ($1, $2)",
      values: [text, -1250 * (index + 1)],
    })),
  ];
  const pieceCalls = () =>
    plugin.log.filter((entry) => entry.command === "plugin:sql|batch").length;

  it.each([1, 7, 64])("sends a large batch in pieces of %i characters, stored whole as one", async (pieceChars) => {
    const db = await getDb();
    const before = pieceCalls();
    await expect(db.batch(movements, pieceChars)).resolves.toEqual([
      { rowsAffected: 0, lastInsertId: 0 },
      ...movements.slice(1).map((_, index) => ({ rowsAffected: 1, lastInsertId: index + 1 })),
    ]);
    expect(pieceCalls() - before).toBeGreaterThan(3);
    await expect(db.select("SELECT text, cents FROM moves ORDER BY id")).resolves.toEqual(
      movements.slice(1).map((statement) => ({ text: statement.values![0], cents: statement.values![1] })),
    );
    expect(plugin.stagedBytes).toBe(0);
  });

  it("keeps one call for a batch within a piece", async () => {
    const db = await getDb();
    const before = pieceCalls();
    await dbTransaction(db, movements);
    expect(pieceCalls() - before).toBe(1);
  });

  // Nothing is stored unless every piece arrived and every statement ran;
  // what the host staged is dropped.
  it.each([
    ["the third piece is lost on the way", 3, movements, "Verbindung unterbrochen"],
    ["the host refuses the second piece", 2, movements, "Die Sammelausführung wurde nicht begonnen oder schon abgebrochen; es wurde nichts ausgeführt."],
    ["a statement in the last piece fails", 0, [...movements, movements[2]], "UNIQUE constraint failed: moves.text"],
  ])("stores nothing when %s", async (_case, failingPiece, statements, message) => {
    const db = await getDb();
    await dbExecute(db, movements[0].query);
    let piece = 0;
    const options: string[] = [];
    setInvokeImplementation(async (command, args, invokeOptions) => {
      const named = invokeOptions?.headers?.options;
      if (named === undefined) return plugin.invoke(command, args, invokeOptions);
      options.push(JSON.parse(named).piece);
      piece += 1;
      if (piece === failingPiece && failingPiece === 3) {
        // The host got the piece; its answer never came back.
        await plugin.invoke(command, args, invokeOptions);
        throw "Verbindung unterbrochen";
      }
      if (piece === failingPiece) return plugin.invoke(command, args, { headers: { options: JSON.stringify({ piece: "next", id: "kein" }) } });
      return plugin.invoke(command, args, invokeOptions);
    });
    await expect(db.batch(statements.slice(1), 16)).rejects.toBe(message);
    await expect(db.select("SELECT count(*) AS n FROM moves")).resolves.toEqual([{ n: 0 }]);
    expect(plugin.stagedBytes).toBe(0);
    expect(options[0]).toBe("first");
    // A last piece that failed is abandoned too: its answer could have been lost.
    expect(options.slice(-2)).toEqual([failingPiece === 0 ? "last" : "next", "abandon"]);
  });

  // A refused piece ends its batch on the host's side by itself: when the
  // page's "abandon" is lost as well, a later last piece of that batch is
  // refused, and neither the pieces before the refused one nor after it are
  // stored.
  it("stores nothing of a batch whose piece was refused, not even when its last piece still comes", async () => {
    const db = await getDb();
    await dbExecute(db, movements[0].query);
    let id = "";
    let piece = 0;
    setInvokeImplementation(async (command, args, invokeOptions) => {
      const named = invokeOptions?.headers?.options;
      if (named === undefined) return plugin.invoke(command, args, invokeOptions);
      const options = JSON.parse(named) as { piece: string; id?: string };
      if (options.piece === "abandon") throw "Verbindung unterbrochen";
      piece += 1;
      const sent = piece === 2 ? { headers: { options: JSON.stringify({ piece: "weiter", id }) } } : invokeOptions;
      const answer = await plugin.invoke(command, args, sent);
      if (piece === 1) id = answer as string;
      return answer;
    });
    await expect(db.batch(movements.slice(1), 16)).rejects.toBe("Ungültige Anfrage an das SQL-Modul: piece.");
    expect(plugin.stagedBytes).toBe(0);
    const rest = new TextEncoder().encode('"]}]}');
    await expect(plugin.invoke("plugin:sql|batch", rest, { headers: { options: JSON.stringify({ piece: "last", id }) } })).rejects.toBe(
      "Die Sammelausführung wurde nicht begonnen oder schon abgebrochen; es wurde nichts ausgeführt.",
    );
    await expect(db.select("SELECT count(*) AS n FROM moves")).resolves.toEqual([{ n: 0 }]);
  });

  it("refuses a transaction with any writing statement while blocked, sending none of it", async () => {
    const db = await getDb();
    await dbExecute(db, "CREATE TABLE customers (id TEXT PRIMARY KEY)");
    markRestoreSyncPending();
    const sent = plugin.log.length;
    const statements = [
      { query: "SELECT COUNT(*) FROM customers" },
      { query: "-- Kopf\n  insert into customers VALUES ($1)", values: ["k1"] },
    ];
    for (const attempt of [() => dbTransaction(db, statements), () => dbTransaction(statements)]) {
      const refusal = await attempt().catch((error: unknown) => error);
      expect(refusal).toBeInstanceOf(RestoreRestartRequiredError);
      expect(refusal).toMatchObject({ reason: "sync-pending" });
    }
    expect(plugin.log.length).toBe(sent);
    // Reads alone are never refused.
    await expect(dbTransaction(db, [{ query: "SELECT 1" }])).resolves.toEqual([{ rowsAffected: 0, lastInsertId: 0 }]);
    applyRestoreStatusResult({ ok: true, restartRequired: false });
    await expect(dbTransaction(db, statements)).resolves.toHaveLength(2);
    await expect(db.select("SELECT id FROM customers")).resolves.toEqual([{ id: "k1" }]);
  });
});
