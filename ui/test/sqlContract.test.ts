import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { createNodeSqlPlugin, type NodeSqlPlugin } from "./nodeSqlPlugin";

// The same table that the host's plugin is tested against: the Node twin must
// answer every step alike, or the web interface's tests prove nothing.

interface ContractStep {
  execute?: string;
  select?: string;
  batch?: unknown;
  pieces?: string[];
  piece?: unknown;
  command?: string;
  text?: string;
  values?: unknown[];
  rows?: unknown[];
  result?: unknown[];
  rowsAffected?: number;
  error?: string;
}

interface ContractCase {
  name: string;
  steps: ContractStep[];
}

const TABLE_PATH = path.resolve(__dirname, "..", "..", "tests", "contract", "sql_cases.json");
const table = JSON.parse(fs.readFileSync(TABLE_PATH, "utf8")) as { cases: ContractCase[] };
const DB = "sqlite:kovarin.db";

let plugin: NodeSqlPlugin | null = null;
let dir: string | null = null;

afterEach(() => {
  plugin?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
  plugin = null;
  dir = null;
});

// One piece of plugin:sql|<command>, its options in the header as the page sends them.
function sendPiece(sql: NodeSqlPlugin, options: unknown, text: string, command = "batch"): Promise<unknown> {
  return sql.invoke(`plugin:sql|${command}`, new TextEncoder().encode(text), { headers: { options: JSON.stringify(options) } });
}

// The pieces of one batch's request text: the first naming the database, the
// last completing it (empty when only one is given).
async function sendPieces(sql: NodeSqlPlugin, pieces: string[]): Promise<unknown> {
  const id = await sendPiece(sql, { piece: "first", db: DB }, pieces[0]);
  for (const piece of pieces.slice(1, -1)) await sendPiece(sql, { piece: "next", id }, piece);
  return sendPiece(sql, { piece: "last", id }, pieces.length > 1 ? pieces[pieces.length - 1] : "");
}

function freshPlugin(): NodeSqlPlugin {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "lasuro-sql-contract-"));
  plugin = createNodeSqlPlugin(dir);
  return plugin;
}

describe("SQL plugin contract (Node twin)", () => {
  it("has cases to run", () => {
    expect(table.cases.length).toBeGreaterThan(0);
  });

  // The table's heaviest case has the twin build a quarter of a gigabyte of
  // answer, which a busy machine takes a minute or more for.
  it.each(table.cases.map((c) => [c.name, c] as const))("%s", async (_name, contractCase) => {
    const sql = freshPlugin();
    await sql.invoke("plugin:sql|load", { db: DB });
    for (const [index, step] of contractCase.steps.entries()) {
      // The twin answers synchronously; a turn between the steps lets the
      // worker answer Vitest's own messages during a long case.
      await new Promise<void>((resolve) => setImmediate(resolve));
      const query = step.select ?? step.execute;
      const label = `step ${index + 1}: ${query ?? JSON.stringify(step.batch ?? step.pieces ?? step.piece)}`;
      const answer =
        step.batch !== undefined
          ? sql.invoke("plugin:sql|batch", { db: DB, statements: step.batch })
          : step.pieces !== undefined
            ? sendPieces(sql, step.pieces)
            : step.piece !== undefined
              ? sendPiece(sql, step.piece, step.text ?? "", step.command)
              : sql.invoke(step.select !== undefined ? "plugin:sql|select" : "plugin:sql|execute", {
              db: DB,
              query,
              values: step.values ?? [],
            });
      if (step.error !== undefined) {
        await expect(answer, label).rejects.toBe(step.error);
        continue;
      }
      const value = (await answer.catch((error) => {
        throw new Error(`${label} failed: ${String(error)}`);
      })) as unknown;
      if (step.rows !== undefined) expect(value, label).toEqual(step.rows);
      if (step.result !== undefined) expect(value, label).toEqual(step.result);
      if (step.rowsAffected !== undefined) expect((value as number[])[0], label).toBe(step.rowsAffected);
    }
  }, 240000);
});

describe("Node twin beyond the shared table", () => {
  it("rejects with plain strings like the bridge, and keeps the call log", async () => {
    const sql = freshPlugin();
    await sql.invoke("plugin:sql|load", { db: DB });
    await sql.invoke("plugin:sql|execute", { db: DB, query: "CREATE TABLE t (a)" });
    await expect(sql.invoke("plugin:sql|select", { db: DB, query: "SELECT * FROM nope" })).rejects.toBe("no such table: nope");
    await expect(sql.invoke("plugin:sql|drop", { db: DB })).rejects.toBe("Command plugin:sql|drop not found");
    await expect(sql.invoke("plugin:sql|select", { db: DB })).rejects.toBe(
      "invalid args `query` for command `select`: command select missing required key query",
    );
    await expect(sql.invoke("plugin:sql|select", { db: DB, query: "SELECT $1", values: "x" })).rejects.toBe(
      'invalid args `values` for command `select`: invalid type: string "x", expected a sequence',
    );
    expect(sql.log.map((entry) => entry.command)).toEqual([
      "plugin:sql|load",
      "plugin:sql|execute",
      "plugin:sql|select",
      "plugin:sql|drop",
      "plugin:sql|select",
      "plugin:sql|select",
    ]);
    expect(sql.log[1].query).toBe("CREATE TABLE t (a)");
  });

  it("sends values as JSON would: NaN and undefined become null", async () => {
    const sql = freshPlugin();
    const rows = await sql.invoke("plugin:sql|select", {
      db: DB,
      query: "SELECT typeof($1) AS a, typeof($2) AS b",
      values: [Number.NaN, undefined],
    });
    expect(rows).toEqual([{ a: "null", b: "null" }]);
  });

  it("keeps files inside its folder and creates the folder when missing", async () => {
    const sql = freshPlugin();
    const nested = createNodeSqlPlugin(path.join(sql.dir, "a", "b"));
    await expect(nested.invoke("plugin:sql|load", { db: DB })).resolves.toBe(DB);
    expect(fs.existsSync(path.join(sql.dir, "a", "b", "kovarin.db"))).toBe(true);
    await expect(nested.invoke("plugin:sql|load", { db: "sqlite:../x.db" })).rejects.toBe(
      'Ungültige Datenbankangabe "sqlite:../x.db": erwartet wird sqlite:<Dateiname> im Konfigurationsordner.',
    );
    await expect(nested.invoke("plugin:sql|close", { db: DB })).resolves.toBe(true);
    await expect(nested.invoke("plugin:sql|close", { db: DB })).resolves.toBe(false);
    nested.close();
  });
});
