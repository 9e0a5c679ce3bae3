import Database from "better-sqlite3";
import path from "node:path";
import type { InvokeArgs } from "../app/bridge";

// Node implementation of the host's SQL plugin for tests: same commands,
// same answers, on a real SQLite file. (Minimal form; the contract work
// brings it to parity with the native plugin.)

export interface NodeSqlPlugin {
  invoke(command: string, args: InvokeArgs): Promise<unknown>;
  close(): void;
  readonly dir: string;
}

function bindable(values: unknown[]): Record<string, unknown> {
  const named: Record<string, unknown> = {};
  values.forEach((value, index) => {
    named[String(index + 1)] = typeof value === "boolean" ? (value ? 1 : 0) : value;
  });
  return named;
}

export function createNodeSqlPlugin(dir: string): NodeSqlPlugin {
  const pools = new Map<string, Database.Database>();
  const open = (db: string) => {
    let conn = pools.get(db);
    if (!conn) {
      conn = new Database(path.join(dir, db.replace(/^sqlite:/, "")));
      conn.pragma("foreign_keys = ON");
      conn.pragma("busy_timeout = 5000");
      pools.set(db, conn);
    }
    return conn;
  };
  return {
    dir,
    async invoke(command, rawArgs) {
      const args = rawArgs as Record<string, unknown>;
      const db = String(args.db);
      switch (command) {
        case "plugin:sql|load":
          open(db);
          return db;
        case "plugin:sql|execute": {
          const stmt = open(db).prepare(String(args.query));
          const info = stmt.run(bindable((args.values as unknown[]) ?? []));
          return [info.changes, Number(info.lastInsertRowid)];
        }
        case "plugin:sql|select": {
          const stmt = open(db).prepare(String(args.query));
          return stmt.all(bindable((args.values as unknown[]) ?? []));
        }
        case "plugin:sql|close":
          pools.get(db)?.close();
          pools.delete(db);
          return true;
        default:
          throw `Command ${command} not found`;
      }
    },
    close() {
      for (const conn of pools.values()) conn.close();
      pools.clear();
    },
  };
}
